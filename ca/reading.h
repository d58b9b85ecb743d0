// What the table readers of meridot-ca share: the places and the checks their
// messages name, the number forms they read, the words of a text, and text
// read and cut at line ends into parts for the threads.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ca/core/parallel.h"
#include "ca/table.h"

namespace meridot::ca::reading {

std::string lower(std::string s);
// A token as a message shows it: quoted, its control characters as blanks, cut after 30 bytes.
std::string shown(std::string_view token);
// "SOURCE: line L, column C", in the user's language.
std::string place(const std::string& source, long line, long column);
// The same, with the row and the column of the table (from 0) the value is in.
std::string cellPlace(const std::string& source, long line, long column, std::ptrdiff_t row, std::ptrdiff_t col);
// "WHERE: TOKEN is no count of rows" (what: rows, columns or entries).
std::string noCountText(const std::string& where, std::string_view token, std::string_view what);
std::string withoutLineEnd(std::string s);

// A value of a contingency table: a count or a weight, finite and not
// negative; refused (companion::Failure) at `where` otherwise.
void checkCell(double v, const std::string& where);
// The same, the place told only for a value refused.
template <typename Where>
void checkCellAt(double v, Where&& where) {
  if (!(v >= 0) || std::isinf(v)) checkCell(v, where());
}

// A plain decimal number as writers of tables put it: digits, maybe a point
// and more digits, maybe an exponent (e or E, maybe a sign, digits). False
// for anything else (a sign, a decimal comma, blanks, a name) and for a
// number out of the range of a double or too small for one, which the
// careful readers take in hand; the value otherwise is the nearest double,
// the one std::from_chars gives. plainDecimal: the same but for the count of
// digits alone, which plainNumber reads itself.
bool plainDecimal(const char* first, const char* last, double& v);
inline bool plainNumber(const char* first, const char* last, double& v) {
  // Digits alone, at most 15 of them: a count, below 2^53, which a double
  // holds exactly.
  if (first < last && last - first <= 15) {
    std::uint64_t whole = 0;
    const char* p = first;
    while (p < last && static_cast<unsigned char>(*p - '0') < 10) whole = whole * 10 + static_cast<std::uint64_t>(*p++ - '0');
    if (p == last) {
      v = static_cast<double>(whole);
      return true;
    }
  }
  return plainDecimal(first, last, v);
}
inline bool plainNumber(std::string_view text, double& v) {
  return plainNumber(text.data(), text.data() + text.size(), v);
}

// Words of a text separated by blanks, tabs, carriage returns, line ends
// (and commas when asked), each with the line and the column (1-based) it
// starts at; the end-of-text mark 26 ends the text.
struct Word {
  std::string_view text;
  long line = 0, column = 0;
};

class WordReader {
 public:
  // The text starts at line firstLine, column firstColumn.
  WordReader(std::string_view text, bool commas, long firstLine = 1, long firstColumn = 1)
      : text_(text), commas_(commas), line_(firstLine), column_(firstColumn) {}
  // False at the end of the text.
  bool next(Word& w);
  long line() const { return line_; }
  long column() const { return column_; }
  std::size_t offset() const { return pos_; }
  // Blanks skipped up to the end of the line: true when nothing else stands
  // before it (or before the end of the text).
  bool atLineEnd();

 private:
  bool isGap(char c) const { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || (commas_ && c == ','); }
  void advance();
  std::string_view text_;
  bool commas_;
  long line_;
  long column_;
  std::size_t pos_ = 0;
};

// The number a word of a table file of the suite or of a Matrix Market file
// is: a number text of the suite's files (companion::parseNumberText), or
// nan, inf, infinity in any letter case with an optional sign; refused
// (companion::Failure, naming its place) otherwise.
double numberOf(const Word& w, const std::string& source);
// A whole number from 1 to 1e9 counting `what` (rows, columns).
std::ptrdiff_t countOf(const Word& w, const std::string& source, const char* what);

// The parts a text of `bytes` is cut into for `threads`.
std::size_t partsFor(std::size_t bytes, std::size_t threads, const Sharing& sharing);

// part(0) .. part(parts - 1) on the threads of the pool; a single part on
// this thread, the others left asleep.
void runParts(WorkerPool& pool, std::size_t parts, const std::function<void(int)>& part);

// Where a text is cut into `parts` pieces of whole lines, each about as long
// as the others: parts + 1 offsets, the first 0 and the last text.size(); a
// piece may be empty. A line longer than a piece stays whole in one.
std::vector<std::size_t> cutAtLineEnds(std::string_view text, std::size_t parts);

// A regular file read whole by the threads of the pool, a slice each;
// nullopt for any other file, or one that cannot be read (which the readers
// then read their own way, naming the fault).
struct WholeText {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::string_view text() const { return {bytes.get(), size}; }
};
std::optional<WholeText> readWholeRegularFile(const std::filesystem::path& path, WorkerPool& pool);
// The threads for a text of `bytes`: those asked for; else every core, but one
// below 4 MB, where starting more costs more than it saves.
int threadsForText(std::uintmax_t bytes, const Sharing& sharing);

// Text in blocks of whole lines, each block cut at line ends into parts for
// the threads of a pool: each(block, part) calls part(k, first, last) for the
// parts of every block, on the threads, the parts of a block numbered from 0
// in their order, after block(parts) on the calling thread. False when the
// text cannot be read or a part says false. Each call reads the text anew.
class LineBlocks {
 public:
  using Block = std::function<void(std::size_t parts)>;
  using Part = std::function<bool(std::size_t part, const char* first, const char* last)>;
  virtual ~LineBlocks() = default;
  virtual bool each(const Block& block, const Part& part) = 0;
};

// Text in memory, one block.
class TextBlocks : public LineBlocks {
 public:
  TextBlocks(std::string_view text, WorkerPool& pool, const Sharing& sharing);
  bool each(const Block& block, const Part& part) override;

 private:
  std::string_view text_;
  WorkerPool& pool_;
  std::size_t partBytes_;
};

// The bytes of a regular file from an offset on, in blocks of whole lines
// (the last one ends where the file does, line end or not), each block read
// by the threads of the pool in slices: never the whole file at once.
class FileBlocks : public LineBlocks {
 public:
  FileBlocks(std::filesystem::path path, std::uint64_t start, WorkerPool& pool, const Sharing& sharing);
  bool each(const Block& block, const Part& part) override;

 private:
  std::filesystem::path path_;
  std::uint64_t start_;
  WorkerPool& pool_;
  std::size_t blockBytes_, partBytes_;
};

}  // namespace meridot::ca::reading
