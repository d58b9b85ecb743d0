// The tables meridot-ca reads: a table file of the suite (NAME.MAT), a CSV
// file of a spreadsheet, or a sparse table in Matrix Market coordinate form
// (NAME.mtx), with the names of its rows and columns. Values are kept in
// double precision; a sparse table stays sparse.
#pragma once
#include <Eigen/Dense>
#include <Eigen/SparseCore>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace meridot::ca {

using DenseTable = Eigen::MatrixXd;
// Compressed rows with 32-bit column indices and row starts: a table of up
// to 2^31 - 1 non-zero cells.
using SparseTable = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

struct Table {
  std::ptrdiff_t rows = 0, columns = 0;
  bool sparse = false;
  DenseTable dense;         // when !sparse
  SparseTable sparseCells;  // when sparse
  // UTF-8, as every companion reads names (a name that is not UTF-8 is
  // Windows-1252); empty when the file has none.
  std::vector<std::string> rowNames, columnNames;
  int unmappedNameBytes = 0;  // bytes of names that are no character, read as '?'
  std::string source;       // the path, for messages
  // A sparse table holds only the rows and columns of its file that hold an
  // entry, whatever the sizes the file declares: rowNumbers[i] is the 0-based
  // number in the file of row i (empty when the table holds every row of the
  // file), fileRows the rows the file declares. Likewise for the columns.
  std::vector<std::ptrdiff_t> rowNumbers, columnNumbers;
  std::ptrdiff_t fileRows = 0, fileColumns = 0;
  std::ptrdiff_t rowNumber(std::ptrdiff_t i) const { return rowNumbers.empty() ? i : rowNumbers[static_cast<std::size_t>(i)]; }
  std::ptrdiff_t columnNumber(std::ptrdiff_t j) const {
    return columnNumbers.empty() ? j : columnNumbers[static_cast<std::size_t>(j)];
  }
};

// Sorted, disjoint ranges of 0-based numbers of a file's rows or columns,
// first and last included.
using NumberRanges = std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>>;
// The rows (or columns) of the file that the table does not hold, in ranges:
// those with no entry.
NumberRanges emptyRowsOf(const Table& table);
NumberRanges emptyColumnsOf(const Table& table);
// Names read for every row (or column) of the file, kept for those the table holds.
void keepHeldNames(std::vector<std::string>& names, const std::vector<std::ptrdiff_t>& numbers);

enum class TableKind { SuiteTable, Csv, MatrixMarket };
// The kind a path names by its extension (.MAT, .csv/.tsv/.txt, .mtx, any letter case);
// nullopt for another one.
std::optional<TableKind> tableKindOf(const std::filesystem::path& path);

// The readers. Each refuses (companion::Failure) a value that is not a
// number, negative, NaN or infinite, naming the line and the column of the file.
Table readSuiteTable(const std::string& bytes, const std::string& source);
Table readCsvFile(const std::filesystem::path& path, const std::string& source);
Table readMatrixMarket(const std::string& bytes, const std::string& source);
// A plain coordinate table is read in two passes over the file, shared
// between `threads` (0: every core), never held whole.
Table readTable(const std::filesystem::path& path, int threads = 0);

// Names, one a line (LF or CR LF; text after the last line end is one more),
// read as UTF-8 as the CSV names are; `unmapped` counts the bytes read as '?'.
std::vector<std::string> readNameLines(const std::filesystem::path& path, int& unmapped);
// A names file of the suite (NAME.NOM): the row names, then the column names,
// one for every row and column of the file (keepHeldNames then keeps those of
// the table); one recorded for a table of other counts is refused.
void applySuiteNames(Table& table, const std::filesystem::path& path);

}  // namespace meridot::ca
