#include "ca/table.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <limits>
#include <memory>
#include <charconv>
#include <cmath>
#include <string_view>

#include "ca/core/parallel.h"
#include "ca/source.h"
#include "common/namesfile.h"
#include "companion/factors.h"
#include "companion/numberform.h"
#include "companion/spreadsheet.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string shown(std::string_view token) {
  std::string out;
  for (char c : token.substr(0, 30)) out.push_back(static_cast<unsigned char>(c) < 32 ? ' ' : c);
  return "\"" + out + (token.size() > 30 ? "...\"" : "\"");
}

std::string place(const std::string& source, long line, long column) {
  return source + ": line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A value of a contingency table: a count or a weight, finite and not negative.
void checkCell(double v, const std::string& where) {
  if (std::isnan(v)) throw companion::Failure(where + ": NaN is no count: the table must hold counts");
  if (std::isinf(v)) throw companion::Failure(where + ": an infinite value is no count: the table must hold counts");
  if (v < 0)
    throw companion::Failure(where + ": negative value " + companion::shortestText(static_cast<float>(v)) +
                  ": a contingency table holds counts, none below zero");
}

// The same, the place told only for a value refused.
template <typename Where>
void checkCellAt(double v, Where&& where) {
  if (!(v >= 0) || std::isinf(v)) checkCell(v, where());
}

// A plain decimal number as writers of tables put it: digits, maybe a point
// and more digits, maybe an exponent. False for anything else (a sign, a
// decimal comma, blanks, a name), which the careful readers take in hand.
bool plainNumber(const char* first, const char* last, double& v) {
  const char* p = first;
  auto digits = [&]() {
    const char* start = p;
    while (p < last && *p >= '0' && *p <= '9') ++p;
    return p > start;
  };
  if (!digits()) return false;
  if (p < last && *p == '.') {
    ++p;
    if (!digits()) return false;
  }
  if (p < last && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < last && (*p == '-' || *p == '+')) ++p;
    if (!digits()) return false;
  }
  if (p != last) return false;
  auto [end, ec] = std::from_chars(first, last, v);
  return ec == std::errc() && end == last;
}

// A CSV file in its plainest form, read quickly: a first line of column names
// after an empty corner, then on each line a row name and its numbers, all
// separated by commas; no quotes, no other separator, no blank line within.
// nullopt for any other file, which the spreadsheet reader then reads.
std::optional<Table> readPlainCsv(std::string_view bytes, const std::string& source) {
  if (bytes.empty() || static_cast<unsigned char>(bytes[0]) >= 0xEF) return std::nullopt;
  for (char c : bytes)
    if (c == '"' || c == '\t' || c == ';' || c == '\r' || c == '\x1A') return std::nullopt;
  while (!bytes.empty() && bytes.back() == '\n') bytes.remove_suffix(1);
  std::size_t pos = 0;
  auto nextLine = [&]() {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    pos = end + 1;
    return line;
  };
  const std::string_view header = nextLine();
  if (header.empty() || header[0] != ',') return std::nullopt;
  Table t;
  t.source = source;
  for (std::size_t p = 1; p <= header.size();) {
    std::size_t q = header.find(',', p);
    if (q == std::string_view::npos) q = header.size();
    t.columnNames.push_back(companion::textToUtf8(header.substr(p, q - p), t.unmappedNameBytes));
    p = q + 1;
  }
  t.columns = static_cast<std::ptrdiff_t>(t.columnNames.size());
  std::vector<double> values;
  while (pos <= bytes.size()) {
    const std::string_view line = nextLine();
    std::size_t comma = line.find(',');
    if (comma == std::string_view::npos || comma == 0) return std::nullopt;
    if (t.rowNames.empty()) {
      // The first row's name must be text beyond doubt, so that the file
      // surely has names down its side.
      const unsigned char c = static_cast<unsigned char>(line[0]);
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80 || c == '_';
      if (!letter || std::string_view("iInN").find(line[0]) != std::string_view::npos) return std::nullopt;
    }
    t.rowNames.push_back(companion::textToUtf8(line.substr(0, comma), t.unmappedNameBytes));
    std::ptrdiff_t cells = 0;
    for (std::size_t p = comma + 1; p <= line.size(); ++cells) {
      std::size_t q = p;
      while (q < line.size() && line[q] != ',') ++q;
      double v = 0;
      if (cells >= t.columns || !plainNumber(line.data() + p, line.data() + q, v)) return std::nullopt;
      values.push_back(v);
      p = q + 1;
    }
    if (cells != t.columns) return std::nullopt;
  }
  t.rows = static_cast<std::ptrdiff_t>(t.rowNames.size());
  if (t.rows < 1 || t.columns < 1) return std::nullopt;
  t.dense = Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(values.data(), t.rows, t.columns);
  t.fileRows = t.rows;
  t.fileColumns = t.columns;
  return t;
}

// Words of a text file separated by blanks, tabs, commas and line ends, each
// with the line and the column (1-based) it starts at.
struct Word {
  std::string_view text;
  long line = 0, column = 0;
};

class WordReader {
 public:
  WordReader(std::string_view text, bool commas, long firstLine = 1)
      : text_(text), commas_(commas), line_(firstLine) {}
  // False at the end of the text (or at the end-of-text mark 26).
  bool next(Word& w) {
    while (pos_ < text_.size() && isGap(text_[pos_])) advance();
    if (pos_ >= text_.size() || text_[pos_] == '\x1A') return false;
    w.line = line_;
    w.column = column_;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !isGap(text_[pos_]) && text_[pos_] != '\x1A') advance();
    w.text = text_.substr(start, pos_ - start);
    return true;
  }
  long line() const { return line_; }
  // Skips the rest of the current line.
  void skipLine() {
    while (pos_ < text_.size() && text_[pos_] != '\n') advance();
  }
  bool atLineEnd() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r')) advance();
    return pos_ >= text_.size() || text_[pos_] == '\n';
  }

 private:
  bool isGap(char c) const { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || (commas_ && c == ','); }
  void advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++pos_;
  }
  std::string_view text_;
  bool commas_;
  long line_;
  std::size_t pos_ = 0;
  long column_ = 1;
};

double numberOf(const Word& w, const std::string& source) {
  const std::string l = lower(std::string(w.text));
  const std::string_view t = l;
  const std::string_view body = !t.empty() && (t[0] == '-' || t[0] == '+') ? t.substr(1) : t;
  if (body == "nan") return std::nan("");
  if (body == "inf" || body == "infinity") return t[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  std::optional<double> v = companion::parseNumberText(w.text);
  if (!v) throw companion::Failure(place(source, w.line, w.column) + ": " + shown(w.text) + " is not a number");
  return *v;
}

std::ptrdiff_t countOf(const Word& w, const std::string& source, const char* what) {
  double v = numberOf(w, source);
  if (!(v >= 1) || v != std::floor(v) || v > 1e9)
    throw companion::Failure(place(source, w.line, w.column) + ": " + shown(w.text) + " is no count of " + what);
  return static_cast<std::ptrdiff_t>(v);
}

std::string withoutLineEnd(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

// The table's compressed rows without the rows and the columns that hold no
// entry, moved in place: nothing is allocated for the lines left out.
void holdLinesWithEntries(Table& t) {
  SparseTable& m = t.sparseCells;
  const int* outer = m.outerIndexPtr();
  int* inner = m.innerIndexPtr();
  std::vector<char> held(static_cast<std::size_t>(t.columns), 0);
  std::ptrdiff_t rowsHeld = 0;
  for (std::ptrdiff_t i = 0; i < t.rows; ++i) {
    if (outer[i + 1] > outer[i]) ++rowsHeld;
    for (int c = outer[i]; c < outer[i + 1]; ++c) held[static_cast<std::size_t>(inner[c])] = 1;
  }
  const auto columnsHeld = static_cast<std::ptrdiff_t>(std::count(held.begin(), held.end(), 1));
  t.fileRows = t.rows;
  t.fileColumns = t.columns;
  if (rowsHeld == t.rows && columnsHeld == t.columns) return;
  if (columnsHeld < t.columns) {
    std::vector<int> position(static_cast<std::size_t>(t.columns), -1);
    for (std::ptrdiff_t j = 0; j < t.columns; ++j)
      if (held[static_cast<std::size_t>(j)]) {
        position[static_cast<std::size_t>(j)] = static_cast<int>(t.columnNumbers.size());
        t.columnNumbers.push_back(j);
      }
    for (int c = 0; c < outer[t.rows]; ++c) inner[c] = position[static_cast<std::size_t>(inner[c])];
  }
  if (rowsHeld < t.rows) {
    int* start = m.outerIndexPtr();
    std::ptrdiff_t k = 0;
    for (std::ptrdiff_t i = 0; i < t.rows; ++i)
      if (start[i + 1] > start[i]) {
        t.rowNumbers.push_back(i);
        start[++k] = start[i + 1];
      }
  }
  m.conservativeResize(rowsHeld, columnsHeld);
  m.makeCompressed();
  t.rows = rowsHeld;
  t.columns = columnsHeld;
}

template <typename Triplet>
void numberHeld(std::vector<Triplet>& cells, std::ptrdiff_t& rows, std::ptrdiff_t& columns,
                std::vector<std::ptrdiff_t>& rowNumbers, std::vector<std::ptrdiff_t>& columnNumbers) {
  auto numbersOf = [&](auto side) {
    std::vector<std::ptrdiff_t> numbers;
    numbers.reserve(cells.size());
    for (const Triplet& c : cells) numbers.push_back(side(c));
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    numbers.shrink_to_fit();
    return numbers;
  };
  rowNumbers = numbersOf([](const Triplet& c) { return c.row(); });
  columnNumbers = numbersOf([](const Triplet& c) { return c.col(); });
  auto positionOf = [](const std::vector<std::ptrdiff_t>& numbers, std::ptrdiff_t n) {
    return std::lower_bound(numbers.begin(), numbers.end(), n) - numbers.begin();
  };
  for (Triplet& c : cells) c = Triplet(positionOf(rowNumbers, c.row()), positionOf(columnNumbers, c.col()), c.value());
  // Every line held: numbered as in the file, no list needed.
  auto held = [](std::vector<std::ptrdiff_t>& numbers, std::ptrdiff_t& size) {
    const auto count = static_cast<std::ptrdiff_t>(numbers.size());
    if (count == size) numbers.clear();
    size = count;
  };
  held(rowNumbers, rows);
  held(columnNumbers, columns);
}

NumberRanges missingFrom(const std::vector<std::ptrdiff_t>& numbers, std::ptrdiff_t held, std::ptrdiff_t fileSize) {
  NumberRanges out;
  if (held == fileSize) return out;
  std::ptrdiff_t next = 0;
  for (std::ptrdiff_t n : numbers) {
    if (n > next) out.emplace_back(next, n - 1);
    next = n + 1;
  }
  if (next < fileSize) out.emplace_back(next, fileSize - 1);
  return out;
}


// The words of the banner line of a Matrix Market file, in small letters, as
// both readers take them: separated by blanks and tabs.
std::vector<std::string> bannerWords(const std::string& line) {
  const std::string banner = lower(withoutLineEnd(line));
  std::vector<std::string> parts;
  for (std::size_t p = 0; p < banner.size();) {
    std::size_t q = banner.find_first_of(" \t", p);
    if (q == std::string::npos) q = banner.size();
    if (q > p) parts.push_back(banner.substr(p, q - p));
    p = q + 1;
  }
  return parts;
}

// The body of a coordinate table in blocks of whole lines, read in pieces of
// a fixed size (never the whole file at once); each block is cut into parts at
// line ends for the threads. False when a part says so.
class LineBlocks {
 public:
  LineBlocks(const fs::path& path, std::uint64_t start, WorkerPool& pool) : path_(path), start_(start), pool_(pool) {}
  template <typename Part>
  bool each(Part&& part) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path_.c_str(), "rb"), &std::fclose);
    if (!file || std::fseek(file.get(), static_cast<long>(start_), SEEK_SET) != 0) return false;
    constexpr std::size_t piece = std::size_t{8} << 20;
    std::vector<char> buffer(piece);
    std::size_t held = 0;
    std::atomic<bool> ok{true};
    for (;;) {
      if (held == buffer.size()) buffer.resize(buffer.size() * 2);  // a line longer than a piece
      const std::size_t got = std::fread(buffer.data() + held, 1, buffer.size() - held, file.get());
      const bool last = got == 0;
      held += got;
      std::size_t end = held;
      if (!last) {
        while (end > 0 && buffer[end - 1] != '\n') --end;
        if (end == 0) continue;
      }
      const int parts = end > (std::size_t{1} << 20) ? pool_.size() : 1;
      std::vector<std::size_t> cut{0};
      for (int k = 1; k < parts; ++k) {
        std::size_t at = std::max(cut.back(), end * static_cast<std::size_t>(k) / static_cast<std::size_t>(parts));
        while (at < end && at > 0 && buffer[at - 1] != '\n') ++at;
        cut.push_back(at);
      }
      cut.push_back(end);
      pool_.run(parts, [&](int k) {
        if (!part(buffer.data() + cut[static_cast<std::size_t>(k)], buffer.data() + cut[static_cast<std::size_t>(k) + 1]))
          ok = false;
      });
      if (!ok) return false;
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(end), buffer.begin() + static_cast<std::ptrdiff_t>(held),
                buffer.begin());
      held -= end;
      if (last) return held == 0;
    }
  }

 private:
  fs::path path_;
  std::uint64_t start_;
  WorkerPool& pool_;
};

bool blank(char c) { return c == ' ' || c == '\t'; }

// A whole number of digits alone, at most nine of them.
bool plainIndex(const char*& p, const char* end, int& v) {
  const char* start = p;
  v = 0;
  while (p < end && *p >= '0' && *p <= '9' && p - start < 9) v = v * 10 + (*p++ - '0');
  return p > start && (p == end || !(*p >= '0' && *p <= '9'));
}

// One entry "i j value" of a line in the plainest form, moving p past its line end.
bool plainEntry(const char*& p, const char* end, int& i, int& j, double& v, bool valueToo) {
  while (p < end && blank(*p)) ++p;
  if (!plainIndex(p, end, i) || p == end || !blank(*p)) return false;
  if (!valueToo) {
    const char* e = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    p = e ? e + 1 : end;
    return true;
  }
  while (p < end && blank(*p)) ++p;
  if (!plainIndex(p, end, j) || p == end || !blank(*p)) return false;
  while (p < end && blank(*p)) ++p;
  const char* first = p;
  while (p < end && !blank(*p) && *p != '\r' && *p != '\n') ++p;
  if (!plainNumber(first, p, v)) return false;
  while (p < end && (blank(*p) || *p == '\r')) ++p;
  if (p < end && *p != '\n') return false;
  if (p < end) ++p;
  return true;
}

}  // namespace

namespace {

std::optional<PlainCoordinateHeader> plainCoordinateHeaderIn(std::istream& in) {
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  {
    const std::vector<std::string> parts = bannerWords(line);
    if (parts.size() != 5 || parts[0] != "%%matrixmarket" || parts[1] != "matrix" || parts[2] != "coordinate" ||
        (parts[3] != "real" && parts[3] != "integer" && parts[3] != "double") || parts[4] != "general")
      return std::nullopt;
  }
  while (std::getline(in, line) && !line.empty() && line[0] == '%') {}
  if (!in) return std::nullopt;
  PlainCoordinateHeader h;
  h.bodyStart = static_cast<std::uint64_t>(in.tellg());
  int sizes[3] = {0, 0, 0};
  line = withoutLineEnd(line);
  const char* p = line.data();
  const char* end = p + line.size();
  for (int& size : sizes) {
    while (p < end && blank(*p)) ++p;
    if (!plainIndex(p, end, size)) return std::nullopt;
  }
  while (p < end && blank(*p)) ++p;
  if (p != end) return std::nullopt;
  h.rows = sizes[0];
  h.columns = sizes[1];
  h.entries = sizes[2];
  return h;
}

}  // namespace

std::optional<PlainCoordinateHeader> plainCoordinateHeader(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return plainCoordinateHeaderIn(in);
}

std::optional<PlainCoordinateHeader> plainCoordinateHeaderOf(std::string_view text) {
  std::istringstream in{std::string(text)};
  return plainCoordinateHeaderIn(in);
}

bool plainCoordinateEntry(const char*& p, const char* end, int& i, int& j, double& v) {
  return plainEntry(p, end, i, j, v, true);
}

namespace {

// A general coordinate table in its plainest form (one entry a line, plain
// numbers), read in two passes over the file: the entries of each row
// counted, then put in place, so that only the compressed rows are ever held.
// nullopt at the first thing out of the ordinary: the careful reader then
// reads the file and names the fault with its line and column.
std::optional<Table> readPlainMatrixMarket(const fs::path& path, int threads) {
  const std::optional<PlainCoordinateHeader> header = plainCoordinateHeader(path);
  if (!header) return std::nullopt;
  const std::uint64_t bodyStart = header->bodyStart;
  const int rows = header->rows, columns = header->columns, entries = header->entries;
  std::error_code ec;
  const auto bytes = fs::file_size(path, ec);
  // A line for each row and column of the declared sizes would be held below:
  // sizes out of proportion with the file go to the careful reader, which
  // holds only the lines with entries.
  if (ec || static_cast<std::uintmax_t>(rows) + static_cast<std::uintmax_t>(columns) > bytes / 4) return std::nullopt;
  WorkerPool pool(!ec && bytes > (std::uintmax_t{4} << 20) ? threadsFor(threads) : 1);
  LineBlocks blocks(path, bodyStart, pool);

  // The entries of each row.
  std::vector<int> count(static_cast<std::size_t>(rows) + 1, 0);
  std::atomic<long long> lines{0};
  if (!blocks.each([&](const char* p, const char* end) {
        long long seen = 0;
        while (p < end) {
          int i = 0, j = 0;
          double v = 0;
          if (!plainEntry(p, end, i, j, v, false) || i < 1 || i > rows) return false;
          std::atomic_ref<int>(count[static_cast<std::size_t>(i)]).fetch_add(1, std::memory_order_relaxed);
          ++seen;
        }
        lines += seen;
        return true;
      }) ||
      lines != entries)
    return std::nullopt;

  Table t;
  t.source = path.string();
  t.sparse = true;
  t.rows = rows;
  t.columns = columns;
  SparseTable& m = t.sparseCells;
  m.resize(rows, columns);
  m.resizeNonZeros(entries);
  int* outer = m.outerIndexPtr();
  int* inner = m.innerIndexPtr();
  double* value = m.valuePtr();
  outer[0] = 0;
  for (int i = 0; i < rows; ++i) outer[i + 1] = outer[i] + count[static_cast<std::size_t>(i) + 1];
  std::vector<int> next(outer, outer + rows);
  if (!blocks.each([&](const char* p, const char* end) {
        while (p < end) {
          int i = 0, j = 0;
          double v = 0;
          if (!plainEntry(p, end, i, j, v, true) || i < 1 || i > rows || j < 1 || j > columns) return false;
          if (v == 0) continue;
          const int at = std::atomic_ref<int>(next[static_cast<std::size_t>(i) - 1]).fetch_add(1, std::memory_order_relaxed);
          if (at >= outer[i]) return false;  // the file changed between the passes
          inner[at] = j - 1;
          value[at] = v;
        }
        return true;
      }))
    return std::nullopt;

  // Each row in the order of its columns, a column given twice summed.
  std::vector<int> kept(static_cast<std::size_t>(rows), 0);
  const int shares = pool.size();
  pool.run(shares, [&](int share) {
    std::vector<std::pair<int, double>> cells;
    for (int i = static_cast<int>(static_cast<long long>(rows) * share / shares);
         i < static_cast<int>(static_cast<long long>(rows) * (share + 1) / shares); ++i) {
      const int first = outer[i], last = next[static_cast<std::size_t>(i)];
      bool ordered = true;
      for (int c = first + 1; c < last && ordered; ++c) ordered = inner[c - 1] < inner[c];
      if (!ordered) {
        cells.clear();
        for (int c = first; c < last; ++c) cells.emplace_back(inner[c], value[c]);
        std::sort(cells.begin(), cells.end());
        int to = first;
        for (std::size_t c = 0; c < cells.size(); ++c) {
          if (to > first && inner[to - 1] == cells[c].first) {
            value[to - 1] += cells[c].second;
          } else {
            inner[to] = cells[c].first;
            value[to++] = cells[c].second;
          }
        }
        kept[static_cast<std::size_t>(i)] = to - first;
      } else {
        kept[static_cast<std::size_t>(i)] = last - first;
      }
    }
  });
  int to = 0;
  for (int i = 0; i < rows; ++i) {
    const int first = outer[i], n = kept[static_cast<std::size_t>(i)];
    if (to != first) {
      std::memmove(inner + to, inner + first, static_cast<std::size_t>(n) * sizeof(int));
      std::memmove(value + to, value + first, static_cast<std::size_t>(n) * sizeof(double));
    }
    outer[i] = to;
    to += n;
  }
  outer[rows] = to;
  m.data().resize(to);
  holdLinesWithEntries(t);
  return t;
}

}  // namespace

fs::path withoutCompressionExtension(const fs::path& path) {
  const std::string ext = lower(path.extension().string());
  if (ext == ".gz" || ext == ".zst" || ext == ".zstd") return fs::path(path).replace_extension();
  return path;
}

std::optional<TableKind> tableKindOf(const fs::path& path) {
  const std::string ext = lower(withoutCompressionExtension(path).extension().string());
  if (ext == ".mat") return TableKind::SuiteTable;
  if (ext == ".csv" || ext == ".tsv" || ext == ".txt") return TableKind::Csv;
  if (ext == ".mtx") return TableKind::MatrixMarket;
  return std::nullopt;
}

TableKind tableKindOfText(std::string_view start) {
  const std::string banner = "%%matrixmarket";
  if (start.size() >= banner.size() && lower(std::string(start.substr(0, banner.size()))) == banner)
    return TableKind::MatrixMarket;
  return TableKind::Csv;
}

Table readSuiteTable(const std::string& bytes, const std::string& source) {
  Table t;
  t.source = source;
  WordReader words(bytes, true);
  Word w;
  if (!words.next(w)) throw companion::Failure(source + ": the file is empty: there is no table in it");
  t.rows = countOf(w, source, "rows");
  if (!words.next(w)) throw companion::Failure(source + ": the file ends after the count of rows");
  t.columns = countOf(w, source, "columns");
  if (static_cast<double>(t.rows) * static_cast<double>(t.columns) > 4e8)
    throw companion::Failure(source + ": a table of " + std::to_string(t.rows) + " x " + std::to_string(t.columns) +
                  " values is too large to be held whole; write it as a sparse table (.mtx)");
  t.fileRows = t.rows;
  t.fileColumns = t.columns;
  // A value takes two bytes at least, itself and a separator: a table larger
  // than the file can hold is not made, the file surely ends before it.
  const bool room = static_cast<double>(t.rows) * static_cast<double>(t.columns) <= static_cast<double>(bytes.size()) / 2 + 1;
  if (room) t.dense.resize(t.rows, t.columns);
  for (std::ptrdiff_t i = 0; i < t.rows; ++i)
    for (std::ptrdiff_t j = 0; j < t.columns; ++j) {
      if (!words.next(w))
        throw companion::Failure(source + ": the file ends after " + std::to_string(i * t.columns + j) + " of the " +
                      std::to_string(t.rows * t.columns) + " values of a table of " + std::to_string(t.rows) +
                      " rows and " + std::to_string(t.columns) + " columns");
      double v = numberOf(w, source);
      checkCellAt(v, [&] {
        return place(source, w.line, w.column) + " (row " + std::to_string(i + 1) + ", column " +
               std::to_string(j + 1) + ")";
      });
      if (room) t.dense(i, j) = v;
    }
  if (words.next(w))
    throw companion::Failure(place(source, w.line, w.column) + ": more numbers than the " + std::to_string(t.rows) + " x " +
                  std::to_string(t.columns) + " values the table holds");
  return t;
}

Table readCsvFile(const fs::path& path, const std::string& source, Missing missing) {
  // A plain table of numbers is read whole and at once; anything else (quotes,
  // decimal commas, faults to name) by the spreadsheet reader, a block at a time.
  if (std::optional<Table> plain = readPlainCsv(companion::readWholeFile(path), source)) return std::move(*plain);
  companion::CsvOptions options;
  options.suiteCounts = false;
  options.exactValues = true;
  options.missingValues = true;
  companion::CsvTable csv = companion::readCsvTable(path, options, source);
  Table t;
  t.source = source;
  t.rows = csv.rows;
  t.columns = csv.columns;
  t.dense.resize(t.rows, t.columns);
  for (std::ptrdiff_t i = 0; i < t.rows; ++i)
    for (std::ptrdiff_t j = 0; j < t.columns; ++j) {
      double v = csv.exactValues[static_cast<std::size_t>(i * t.columns + j)];
      if (std::isnan(v)) {
        // A missing value: the analysis tells whether it may stand there.
        t.dense(i, j) = missing == Missing::AsZero ? 0.0 : v;
        continue;
      }
      // Records span one line each unless a quoted name holds a line end.
      checkCellAt(v, [&] {
        return place(source, i + 1 + (csv.header ? 1 : 0), j + 1 + (csv.hasRowNames ? 1 : 0)) + " (row " +
               std::to_string(i + 1) + ", column " + std::to_string(j + 1) + ")";
      });
      t.dense(i, j) = v;
    }
  t.rowNames = std::move(csv.rowNames);
  t.columnNames = std::move(csv.columnNames);
  t.unmappedNameBytes = csv.unmappedNameBytes;
  t.fileRows = t.rows;
  t.fileColumns = t.columns;
  return t;
}

Table readMatrixMarket(const std::string& bytes, const std::string& source) {
  Table t;
  t.source = source;
  t.sparse = true;
  const std::size_t firstEnd = bytes.find('\n');
  const std::vector<std::string> parts = bannerWords(bytes.substr(0, firstEnd));
  if (parts.size() != 5 || parts[0] != "%%matrixmarket" || parts[1] != "matrix")
    throw companion::Failure(source + ": line 1: no Matrix Market banner (%%MatrixMarket matrix coordinate real general)");
  if (parts[2] != "coordinate")
    throw companion::Failure(source + ": line 1: a Matrix Market table in " + parts[2] +
                  " form; only the coordinate (sparse) form is read");
  if (parts[3] != "real" && parts[3] != "integer" && parts[3] != "double")
    throw companion::Failure(source + ": line 1: values of the field " + parts[3] + "; a table holds real or integer counts");
  const bool symmetric = parts[4] == "symmetric";
  if (parts[4] != "general" && !symmetric)
    throw companion::Failure(source + ": line 1: a " + parts[4] + " table; only general and symmetric ones are read");

  // Comment lines start with '%' right after the banner.
  std::size_t pos = firstEnd == std::string::npos ? bytes.size() : firstEnd + 1;
  long line = 2;
  while (pos < bytes.size() && (bytes[pos] == '%' || bytes[pos] == '\n' || bytes[pos] == '\r')) {
    std::size_t e = bytes.find('\n', pos);
    pos = e == std::string::npos ? bytes.size() : e + 1;
    ++line;
  }
  WordReader words(std::string_view(bytes).substr(pos), false, line);
  auto where = [&](const Word& w) { return place(source, w.line, w.column); };
  Word w;
  if (!words.next(w)) throw companion::Failure(source + ": the file ends before the sizes of the table");
  auto count = [&](const char* what) {
    double v = numberOf(w, source);
    if (!(v >= 0) || v != std::floor(v) || v > 9e15)
      throw companion::Failure(where(w) + ": " + shown(w.text) + " is no count of " + what);
    return static_cast<std::ptrdiff_t>(v);
  };
  t.rows = count("rows");
  if (!words.next(w)) throw companion::Failure(source + ": the file ends in the sizes of the table");
  t.columns = count("columns");
  if (!words.next(w)) throw companion::Failure(source + ": the file ends in the sizes of the table");
  const std::ptrdiff_t entries = count("entries");
  if (symmetric && t.rows != t.columns) throw companion::Failure(source + ": a symmetric table that is not square");
  std::vector<TableCell> cells;
  // An entry takes six bytes at least ("1 1 1" and its line end).
  cells.reserve(static_cast<std::size_t>(std::min<std::ptrdiff_t>(entries, static_cast<std::ptrdiff_t>(bytes.size() / 6) + 1)) *
                (symmetric ? 2 : 1));
  for (std::ptrdiff_t k = 0; k < entries; ++k) {
    Word wi, wj, wv;
    if (!words.next(wi) || !words.next(wj) || !words.next(wv))
      throw companion::Failure(source + ": the file ends after " + std::to_string(k) + " of its " + std::to_string(entries) +
                    " entries");
    if (wj.line != wi.line || wv.line != wi.line)
      throw companion::Failure(where(wi) + ": an entry is a row, a column and a value on one line");
    w = wi;
    const std::ptrdiff_t i = count("rows");
    w = wj;
    const std::ptrdiff_t j = count("columns");
    if (i < 1 || i > t.rows || j < 1 || j > t.columns)
      throw companion::Failure(where(wi) + ": the entry (" + std::to_string(i) + ", " + std::to_string(j) +
                    ") is outside the table of " + std::to_string(t.rows) + " x " + std::to_string(t.columns));
    const double v = numberOf(wv, source);
    checkCell(v, where(wv));
    if (!words.atLineEnd()) {
      Word extra;
      words.next(extra);
      throw companion::Failure(where(extra) + ": more than a row, a column and a value on the line");
    }
    if (v == 0) continue;
    cells.emplace_back(i - 1, j - 1, v);
    if (symmetric && i != j) cells.emplace_back(j - 1, i - 1, v);
  }
  if (words.next(w)) throw companion::Failure(where(w) + ": more entries than the " + std::to_string(entries) + " announced");
  setSparseCells(t, cells);
  return t;
}

void setSparseCells(Table& t, std::vector<TableCell>& cells) {
  t.sparse = true;
  t.fileRows = t.rows;
  t.fileColumns = t.columns;
  numberHeld(cells, t.rows, t.columns, t.rowNumbers, t.columnNumbers);
  if (t.rows > std::numeric_limits<int>::max() || t.columns > std::numeric_limits<int>::max())
    throw companion::Failure(t.source + ": more than 2147483647 rows or columns hold entries");
  t.sparseCells.resize(t.rows, t.columns);
  t.sparseCells.setFromTriplets(cells.begin(), cells.end());  // duplicates are summed
  t.sparseCells.makeCompressed();
}

namespace {

// A table file read by its kind; `source` names it in the messages.
Table readTableOfKind(const fs::path& path, TableKind kind, const std::string& source, int threads, Missing missing) {
  if (kind == TableKind::MatrixMarket && fs::is_regular_file(path))
    if (std::optional<Table> plain = readPlainMatrixMarket(path, threads)) {
      plain->source = source;
      return std::move(*plain);
    }
  if (kind == TableKind::Csv) return readCsvFile(path, source, missing);
  const std::string bytes = companion::readWholeFile(path);
  switch (kind) {
    case TableKind::SuiteTable: return readSuiteTable(bytes, source);
    case TableKind::MatrixMarket: return readMatrixMarket(bytes, source);
    case TableKind::Csv: break;
  }
  return {};
}

// The text of a compressed file or of standard input, decompressed into an
// unnamed file in memory that the readers of files read by its /proc name.
class TextInMemory {
 public:
  explicit TextInMemory(TextSource& source) : fd_(::memfd_create("meridot-ca-table", MFD_CLOEXEC)) {
    if (fd_ < 0) throw companion::Failure(source.name() + ": no room in memory for its text: " + std::strerror(errno));
    while (std::optional<TextBlock> block = source.next())
      for (std::string_view text = block->text; !text.empty();) {
        const ssize_t k = ::write(fd_, text.data(), text.size());
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) throw std::bad_alloc();
        text.remove_prefix(static_cast<std::size_t>(k));
      }
  }
  TextInMemory(const TextInMemory&) = delete;
  TextInMemory& operator=(const TextInMemory&) = delete;
  ~TextInMemory() { ::close(fd_); }
  fs::path path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace

Table readTable(const fs::path& path, int threads, Missing missing, std::optional<TableKind> kind) {
  if (!kind && !isStandardInput(path)) kind = tableKindOf(path);
  if (!kind && !isStandardInput(path))
    throw companion::Failure(path.string() + ": not a table this program reads (NAME.MAT, a CSV file .csv/.tsv/.txt, or NAME.mtx)");
  std::unique_ptr<TextSource> source = openTextSource(path);
  std::error_code ec;
  if (source->compression() == Compression::None && !isStandardInput(path) && fs::is_regular_file(path, ec)) {
    source.reset();
    return readTableOfKind(path, *kind, path.string(), threads, missing);
  }
  if (!kind) kind = tableKindOfText(source->peek());
  const TextInMemory text(*source);
  return readTableOfKind(text.path(), *kind, source->name(), threads, missing);
}

NumberRanges emptyRowsOf(const Table& table) { return missingFrom(table.rowNumbers, table.rows, table.fileRows); }
NumberRanges emptyColumnsOf(const Table& table) {
  return missingFrom(table.columnNumbers, table.columns, table.fileColumns);
}

void keepHeldNames(std::vector<std::string>& names, const std::vector<std::ptrdiff_t>& numbers, std::ptrdiff_t held) {
  if (names.empty() || (numbers.empty() && static_cast<std::ptrdiff_t>(names.size()) == held)) return;
  std::vector<std::string> kept;
  kept.reserve(numbers.size());
  for (std::ptrdiff_t n : numbers) kept.push_back(std::move(names[static_cast<std::size_t>(n)]));
  names = std::move(kept);
}

std::vector<std::string> readNameLines(const fs::path& path, int& unmapped) {
  const std::string bytes = companion::readWholeFile(path);
  std::vector<std::string> names;
  std::size_t p = 0;
  while (p < bytes.size()) {
    std::size_t e = bytes.find('\n', p);
    if (e == std::string::npos) e = bytes.size();
    names.push_back(companion::textToUtf8(withoutLineEnd(bytes.substr(p, e - p)), unmapped));
    p = e + 1;
  }
  return names;
}

void applySuiteNames(Table& table, const fs::path& path) {
  NamesFile file = parseNamesFile(companion::readWholeFile(path));
  std::vector<std::string>& lines = file.names;
  const std::size_t points = static_cast<std::size_t>(table.fileRows + table.fileColumns);
  if (file.table && (file.table->rows != table.fileRows || file.table->columns != table.fileColumns))
    throw companion::Failure(path.string() + ": the names of a table of " + std::to_string(file.table->rows) + " x " +
                  std::to_string(file.table->columns) + ", not of this one");
  if (lines.size() == points + 1 && lines.back().empty()) lines.pop_back();
  if (lines.size() != points)
    throw companion::Failure(path.string() + ": " + std::to_string(lines.size()) + " names for the " +
                  std::to_string(points) + " rows and columns of the table");
  table.rowNames.clear();
  table.columnNames.clear();
  for (std::size_t k = 0; k < points; ++k) {
    std::string name = std::move(lines[k]);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    (k < static_cast<std::size_t>(table.fileRows) ? table.rowNames : table.columnNames).push_back(std::move(name));
  }
}

}  // namespace meridot::ca
