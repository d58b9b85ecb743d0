/*
 * Settles what kind of table a path holds, brings its text to a form the readers can open by name,
 * and has the reader of that kind fill a Table. A plain regular file goes to its reader under its
 * own path. Standard input, compressed files and paths that are not regular files are first
 * written to a file in memory, whose /proc path is read in their place while messages keep the
 * source's own name. The rows and columns of the file that a table does not hold are worked out
 * afterwards from the numbers it keeps.
 */
#include "ca/table.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ca/matrix_market.h"
#include "ca/reading.h"
#include "ca/source.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;
using namespace reading;

namespace {

// The numbers must be ascending: each gap before a number becomes a range. Numbers {1, 2, 5} of a
// file of 8 give (0, 0), (3, 4) and (6, 7).
NumberRanges missingFrom(const std::vector<std::ptrdiff_t>& numbers, std::ptrdiff_t held, std::ptrdiff_t fileSize) {
  NumberRanges out;
  // A table holding every row may have no list of numbers (readSuiteTable sets none); without this
  // return an empty list would report the whole file as missing.
  if (held == fileSize) return out;
  std::ptrdiff_t next = 0;
  for (std::ptrdiff_t n : numbers) {
    if (n > next) out.emplace_back(next, n - 1);
    next = n + 1;
  }
  if (next < fileSize) out.emplace_back(next, fileSize - 1);
  return out;
}

}  // namespace

// Takes off one extension at most: x.csv.gz.gz becomes x.csv.gz, which tableKindOf then does not
// know.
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

// Never answers SuiteTable: such a table on standard input is read as CSV unless the caller gives
// its kind.
TableKind tableKindOfText(std::string_view start) {
  const std::string banner = "%%matrixmarket";
  if (start.size() >= banner.size() && lower(std::string(start.substr(0, banner.size()))) == banner)
    return TableKind::MatrixMarket;
  return TableKind::Csv;
}

Table readSuiteTable(std::string_view bytes, const std::string& source) {
  Table t;
  t.source = source;
  WordReader words(bytes, true);
  Word w;
  if (!words.next(w)) throw companion::Failure(companion::fill(_("{}: the file is empty: there is no table in it"), {source}));
  t.rows = countOf(w, source, "rows");
  if (!words.next(w)) throw companion::Failure(companion::fill(_("{}: the file ends after the count of rows"), {source}));
  t.columns = countOf(w, source, "columns");
  // Multiplied as doubles, since the product of two huge counts could overflow an integer. 20000 x
  // 20000 still passes; one row more is refused.
  if (static_cast<double>(t.rows) * static_cast<double>(t.columns) > 4e8)
    throw companion::Failure(
        companion::fill(_("{}: a table of {} x {} values is too large to be held whole; write it as a sparse table (.mtx)"),
                        {source, std::to_string(t.rows), std::to_string(t.columns)}));
  t.fileRows = t.rows;
  t.fileColumns = t.columns;
  // A value takes two bytes at least, itself and a separator: a table larger
  // than the file can hold is not made, the file surely ends before it.
  const bool room = static_cast<double>(t.rows) * static_cast<double>(t.columns) <= static_cast<double>(bytes.size()) / 2 + 1;
  // Without room the loop still reads and checks the values, so that a bad one is reported before
  // the early end. A file of 20 bytes has room for 11 values at most.
  if (room) t.dense.resize(t.rows, t.columns);
  for (std::ptrdiff_t i = 0; i < t.rows; ++i)
    for (std::ptrdiff_t j = 0; j < t.columns; ++j) {
      if (!words.next(w))
        throw companion::Failure(
            companion::fill(_("{}: the file ends after {} of the {} values of a table of {} rows and {} columns"),
                            {source, std::to_string(i * t.columns + j), std::to_string(t.rows * t.columns),
                             std::to_string(t.rows), std::to_string(t.columns)}));
      double v = numberOf(w, source);
      checkCellAt(v, [&] { return cellPlace(source, w.line, w.column, i, j); });
      if (room) t.dense(i, j) = v;
    }
  // A number left over means the counts do not match the body, so the values may have been put in
  // the wrong rows.
  if (words.next(w))
    throw companion::Failure(companion::fill(_("{}: more numbers than the {} x {} values the table holds"),
                                             {place(source, w.line, w.column), std::to_string(t.rows),
                                              std::to_string(t.columns)}));
  return t;
}

namespace {

// The text of a compressed file or of standard input, decompressed into an
// unnamed file in memory that the readers of files read by its /proc name,
// so that the quick readers read it in parallel as they read any file.
class TextInMemory {
 public:
  explicit TextInMemory(TextSource& source) : fd_(::memfd_create("meridot-ca-table", MFD_CLOEXEC)) {
    if (fd_ < 0)
      throw companion::Failure(
          companion::fill(_("{}: no room in memory for its text: {}"), {source.name(), std::strerror(errno)}));
    while (std::optional<TextBlock> block = source.next())
      for (std::string_view text = block->text; !text.empty();) {
        // A write may take only part of the text: what it took is cut off and the rest is offered
        // again.
        const ssize_t k = ::write(fd_, text.data(), text.size());
        if (k < 0 && errno == EINTR) continue;
        // A write of nothing ends here too, or the loop would never finish.
        if (k <= 0) throw std::bad_alloc();
        text.remove_prefix(static_cast<std::size_t>(k));
      }
  }
  TextInMemory(const TextInMemory&) = delete;
  TextInMemory& operator=(const TextInMemory&) = delete;
  ~TextInMemory() { ::close(fd_); }
  // Good only while this object lives, as the destructor closes the descriptor. Opening this path
  // starts at the first byte, wherever the writes above left off.
  fs::path path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

// A table file read by its kind into t; `source` names it in the messages.
void readTableOfKind(const fs::path& path, TableKind kind, const std::string& source, const Sharing& sharing,
                     Missing missing, Table& t) {
  switch (kind) {
    case TableKind::SuiteTable: t = readSuiteTable(companion::readWholeFile(path), source); break;
    case TableKind::Csv: t = readCsvFile(path, source, missing, sharing); break;
    case TableKind::MatrixMarket: readMatrixMarketFile(path, source, sharing, t); break;
  }
}

}  // namespace

Table readTable(const fs::path& path, const Sharing& sharing, Missing missing, std::optional<TableKind> kind) {
  // A kind given by the caller wins over the extension.
  if (!kind && !isStandardInput(path)) kind = tableKindOf(path);
  if (!kind && !isStandardInput(path))
    throw companion::Failure(companion::fill(
        _("{}: not a table this program reads (NAME.MAT, a CSV file .csv/.tsv/.txt, or NAME.mtx)"), {path.string()}));
  Table t;
  std::unique_ptr<TextSource> source = openTextSource(path);
  std::error_code ec;
  // A pipe is not a regular file and can be read only once, so it takes the way through memory,
  // where a reader may go over the text twice.
  if (source->compression() == Compression::None && !isStandardInput(path) && fs::is_regular_file(path, ec)) {
    // Opened only to learn the compression; the reader opens the path itself.
    source.reset();
    readTableOfKind(path, *kind, path.string(), sharing, missing, t);
    return t;
  }
  // Only standard input gets here without a kind. The block peeked at is given again by next(), so
  // the copy below misses nothing.
  if (!kind) kind = tableKindOfText(source->peek());
  const TextInMemory text(*source);
  readTableOfKind(text.path(), *kind, source->name(), sharing, missing, t);
  return t;
}

Table readTable(const fs::path& path, int threads, Missing missing, std::optional<TableKind> kind) {
  Sharing sharing;
  sharing.threads = threads;
  return readTable(path, sharing, missing, kind);
}

NumberRanges emptyRowsOf(const Table& table) { return missingFrom(table.rowNumbers, table.rows, table.fileRows); }
NumberRanges emptyColumnsOf(const Table& table) {
  return missingFrom(table.columnNumbers, table.columns, table.fileColumns);
}

}  // namespace meridot::ca
