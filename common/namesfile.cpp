#include "common/namesfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <map>

#include "common/numbers.h"
#include "common/terminal.h"

namespace meridot {

// ---- the digest ----

namespace {
constexpr std::uint64_t fnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;
}  // namespace

TableDigest::TableDigest(int rows, int columns) : rows_(rows), columns_(columns), hash_(fnvOffset) {
  addWord(static_cast<std::uint32_t>(rows));
  addWord(static_cast<std::uint32_t>(columns));
}

void TableDigest::addWord(std::uint32_t word) {
  for (int byte = 0; byte < 4; ++byte) {
    hash_ ^= (word >> (8 * byte)) & 0xFF;
    hash_ *= fnvPrime;
  }
}

void TableDigest::add(float value) { addWord(std::bit_cast<std::uint32_t>(value)); }

TableRecord recordOfTable(int rows, int columns, std::span<const float> values) {
  TableDigest d(rows, columns);
  for (float v : values) d.add(v);
  return d.record();
}

std::string digestText(std::uint64_t digest) {
  std::string out(16, '0');
  for (int k = 15; k >= 0; --k, digest >>= 4) out[static_cast<std::size_t>(k)] = "0123456789abcdef"[digest & 15];
  return out;
}

// ---- the record line ----

namespace {
constexpr std::string_view recordStart = "# table ";
constexpr std::string_view recordMiddle = " x ";
constexpr std::string_view recordDigest = ", digest ";

// A count of the record: 1 to 6 decimal digits, not 0, no leading zero.
bool takeCount(std::string_view& s, int& count) {
  std::size_t n = 0;
  while (n < s.size() && n < 7 && s[n] >= '0' && s[n] <= '9') ++n;
  if (n == 0 || n > 6 || s[0] == '0') return false;
  std::from_chars(s.data(), s.data() + n, count);
  s.remove_prefix(n);
  return true;
}

bool takeText(std::string_view& s, std::string_view text) {
  if (!s.starts_with(text)) return false;
  s.remove_prefix(text.size());
  return true;
}
}  // namespace

std::string recordLine(const TableRecord& t) {
  return std::string(recordStart) + std::to_string(t.rows) + std::string(recordMiddle) +
         std::to_string(t.columns) + std::string(recordDigest) + digestText(t.digest);
}

std::optional<TableRecord> parseRecordLine(std::string_view s) {
  TableRecord t;
  if (!takeText(s, recordStart) || !takeCount(s, t.rows) || !takeText(s, recordMiddle) ||
      !takeCount(s, t.columns) || !takeText(s, recordDigest) || s.size() != 16)
    return std::nullopt;
  for (char c : s) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) return std::nullopt;
    t.digest = (t.digest << 4) | static_cast<std::uint64_t>(v);
  }
  return t;
}

// ---- the file ----

std::string namesFileBytes(const TableRecord& table, const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    for (char c : name) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
    out += "\r\n";
  }
  return out + recordLine(table) + "\r\n";
}

NamesFile parseNamesFile(std::string_view bytes) {
  NamesFile file;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  file.codePage437 = !isUtf8(bytes);
  std::vector<std::string>& lines = file.names;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    std::string_view line = bytes.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(file.codePage437 ? utf8FromCp437(line) : std::string(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!lines.empty()) {
    std::optional<TableRecord> t = parseRecordLine(lines.back());
    if (t && static_cast<std::size_t>(t->rows) + static_cast<std::size_t>(t->columns) == lines.size() - 1) {
      file.table = t;
      lines.pop_back();
    }
  }
  return file;
}

void writeNamesFile(FileChannels& files, int channel, std::string_view fileName, const TableRecord& table,
                    const std::vector<std::string>& names) {
  files.open(channel, fileName, 'O');
  files.printText(channel, namesFileBytes(table, names));
  files.close(channel);
}

std::optional<NamesFile> readNamesFile(std::string_view fileName) {
  // Far more than the names of the largest table the suite takes.
  constexpr off_t mostBytes = 16 << 20;
  std::string name = resolveFileName(fileName);
  if (name.empty()) return std::nullopt;
  // Opening never waits (a named pipe under the name), and only a plain file is read.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::string bytes;
  bool whole = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= mostBytes;
  if (whole) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    whole = got == bytes.size();
  }
  ::close(fd);
  if (!whole) return std::nullopt;
  return parseNamesFile(bytes);
}

TableRecord readTableRecord(std::string_view fileName, int rows, int columns) {
  FileChannels files;
  files.open(1, fileName, 'I');
  TableRecord found{toWhole(files.readFileNumber(1)), 0, 0};
  found.columns = toWhole(files.readFileNumber(1));
  if (found.rows != rows || found.columns != columns) return found;
  TableDigest d(rows, columns);
  for (long n = 0; n < static_cast<long>(rows) * columns; ++n) d.add(files.readFileNumber(1));
  return d.record();
}

// ---- text ----

namespace {

// The code point of the UTF-8 sequence at text[i], moving i past it; -1 (and
// i unchanged) when the bytes there are not a valid sequence.
long decodeAt(std::string_view text, std::size_t& i) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  const int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra)) return -1;
  long cp = b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((c & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr long least[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

// The bytes 128 to 255 of code page 437 by the code point of their glyph.
const std::map<long, char>& highBytes() {
  static const std::map<long, char> table = [] {
    std::map<long, char> t;
    for (int b = 128; b <= 255; ++b) {
      std::string_view glyph = cp437ToUtf8(static_cast<unsigned char>(b));
      std::size_t i = 0;
      t.emplace(decodeAt(glyph, i), static_cast<char>(b));
    }
    return t;
  }();
  return table;
}

// The letter without its accent of U+00C0 to U+017F, for those code page 437 lacks.
constexpr std::string_view latinLetters =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

// The plain form of a character code page 437 lacks; empty when there is none.
std::string_view plainForm(long cp) {
  switch (cp) {
    case 0x152: return "OE";
    case 0x153: return "oe";
    case 0x132: return "IJ";
    case 0x133: return "ij";
    case 0xDE: return "Th";
    case 0xFE: return "th";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return "-";
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: return "\"";
    case 0x2039: return "<";
    case 0x203A: return ">";
    case 0x2026: return "...";
    case 0x2002: case 0x2003: case 0x2009: case 0x200A: case 0x202F: return " ";
    default: break;
  }
  if (cp >= 0xC0 && cp < 0x180) return latinLetters.substr(static_cast<std::size_t>(cp - 0xC0), 1);
  return {};
}

}  // namespace

std::string utf8FromCp437(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += cp437ToUtf8(static_cast<unsigned char>(c));
  return out;
}

bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (decodeAt(text, i) < 0) return false;
  return true;
}

std::string screenFormOf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    long cp = decodeAt(text, i);
    if (cp < 0) {  // a byte that starts no character
      ++i;
      out.push_back('?');
      continue;
    }
    if (cp == '\t' || cp == '\r' || cp == '\n') cp = ' ';
    if (cp >= 32 && cp < 127) {
      out.push_back(static_cast<char>(cp));
    } else if (auto it = highBytes().find(cp); it != highBytes().end()) {
      out.push_back(it->second);
    } else if (std::string_view plain = plainForm(cp); !plain.empty()) {
      out += plain;
    } else {
      out.push_back('?');
    }
  }
  return out;
}

}  // namespace meridot
