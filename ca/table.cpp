#include "ca/table.h"

#include <algorithm>

#include "ca/matrix_market.h"
#include "ca/reading.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;
using namespace reading;

namespace {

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

}  // namespace

std::optional<TableKind> tableKindOf(const fs::path& path) {
  const std::string ext = lower(path.extension().string());
  if (ext == ".mat") return TableKind::SuiteTable;
  if (ext == ".csv" || ext == ".tsv" || ext == ".txt") return TableKind::Csv;
  if (ext == ".mtx") return TableKind::MatrixMarket;
  return std::nullopt;
}

Table readSuiteTable(std::string_view bytes, const std::string& source) {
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

Table readTable(const fs::path& path, const Sharing& sharing, Missing missing) {
  std::optional<TableKind> kind = tableKindOf(path);
  if (!kind)
    throw companion::Failure(path.string() + ": not a table this program reads (NAME.MAT, a CSV file .csv/.tsv/.txt, or NAME.mtx)");
  Table t;
  switch (*kind) {
    case TableKind::SuiteTable: t = readSuiteTable(companion::readWholeFile(path), path.string()); break;
    case TableKind::Csv: t = readCsvFile(path, path.string(), missing, sharing); break;
    case TableKind::MatrixMarket: readMatrixMarketFile(path, sharing, t); break;
  }
  return t;
}

Table readTable(const fs::path& path, int threads, Missing missing) {
  Sharing sharing;
  sharing.threads = threads;
  return readTable(path, sharing, missing);
}

NumberRanges emptyRowsOf(const Table& table) { return missingFrom(table.rowNumbers, table.rows, table.fileRows); }
NumberRanges emptyColumnsOf(const Table& table) {
  return missingFrom(table.columnNumbers, table.columns, table.fileColumns);
}

}  // namespace meridot::ca
