/*
 * Writes and reads a text file that holds one name per line and ends with a record line tying the
 * names to a table by its two counts and a digest of its values. Writing goes through
 * FileChannels, while reading uses POSIX calls, then splits the bytes into lines and turns those
 * that are not UTF-8 from code page 437. The digest depends on order: rows, columns, then the
 * values, so records made from memory and from a table file agree only if both give the values in
 * the same sequence.
 */
#include "common/namesfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>

#include "common/numbers.h"

namespace meridot {

// ---- the digest ----

namespace {
constexpr std::uint64_t fnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;
}  // namespace

// The counts are hashed before any value, so a 2 x 3 and a 3 x 2 table with the same values start
// from different states.
TableDigest::TableDigest(int rows, int columns) : rows_(rows), columns_(columns), hash_(fnvOffset) {
  addWord(static_cast<std::uint32_t>(rows));
  addWord(static_cast<std::uint32_t>(columns));
}

// FNV-1a, XOR before multiply, modulo 2^64. The shifts take the low byte first whatever the
// machine's byte order, so digests stored in files stay comparable.
void TableDigest::addWord(std::uint32_t word) {
  for (int byte = 0; byte < 4; ++byte) {
    hash_ ^= (word >> (8 * byte)) & 0xFF;
    hash_ *= fnvPrime;
  }
}

// Hashes the bit pattern, not the numeric value: 0.0 and -0.0 give different digests.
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
  // Counting goes on to a seventh digit so that 1234567 is refused, not cut to 123456.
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
    // A line break inside a name would add a line, and the count check in parseNamesFile would
    // then reject the record.
    for (char c : name) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
    out += "\r\n";
  }
  return out + recordLine(table) + "\r\n";
}

NamesFile parseNamesFile(std::string_view bytes) {
  NamesFile file;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::vector<std::string>& lines = file.names;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    std::string_view line = bytes.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool older = !isValidUtf8(line);
    file.codePage437 = file.codePage437 || older;
    lines.push_back(older ? cp437ToUtf8Text(line) : std::string(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!lines.empty()) {
    std::optional<TableRecord> t = parseRecordLine(lines.back());
    // A 2 x 3 table needs five names before the record, six lines in all. Otherwise the last line
    // stays among the names and no table is set.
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
  // The text carries its own line ends; one more would make an empty last line and hide the record
  // from parseNamesFile.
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
  // The size limit is checked before the buffer is allocated. An empty file passes and gives no
  // names and no table, not nullopt.
  bool whole = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= mostBytes;
  if (whole) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // An error or an early end leaves got short, so a partly read file is refused.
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
  // With other counts the values are not read and the digest stays 0, so it means nothing unless
  // the counts match.
  if (found.rows != rows || found.columns != columns) return found;
  TableDigest d(rows, columns);
  for (long n = 0; n < static_cast<long>(rows) * columns; ++n) d.add(files.readFileNumber(1));
  return d.record();
}

}  // namespace meridot
