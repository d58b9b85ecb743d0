// The tables meridot-ca reads: a table file of the suite (NAME.MAT), a CSV
// file of a spreadsheet, or a sparse table in Matrix Market coordinate form
// (NAME.mtx), with the names of its rows and columns, into the table the
// analysis takes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ca/core/table.h"

namespace meridot::ca {

// Sorted, disjoint ranges of 0-based numbers of a file's rows or columns,
// first and last included.
using NumberRanges = std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>>;
// The rows (or columns) of the file that the table does not hold, in ranges:
// those with no entry.
NumberRanges emptyRowsOf(const Table& table);
NumberRanges emptyColumnsOf(const Table& table);
// Names read for every row (or column) of the file, kept for those the table holds.
// held: the table's rows (or columns).
void keepHeldNames(std::vector<std::string>& names, const std::vector<std::ptrdiff_t>& numbers, std::ptrdiff_t held);

enum class TableKind { SuiteTable, Csv, MatrixMarket };
// The kind a path names by its extension (.MAT, .csv/.tsv/.txt, .mtx, any letter case),
// under a compression one (x.mtx.gz, x.csv.zst); nullopt for another one.
std::optional<TableKind> tableKindOf(const std::filesystem::path& path);
// The path without a compression extension (.gz, .zst, .zstd): x.mtx.gz is x.mtx.
std::filesystem::path withoutCompressionExtension(const std::filesystem::path& path);
// The kind of a table told by the start of its text: a Matrix Market banner, else CSV.
TableKind tableKindOfText(std::string_view start);

// What a CSV file's missing values (NA or an empty cell) become: NaN, which
// the analysis takes as a missing value, or 0 when the user asks for it.
enum class Missing { Kept, AsZero };

// The readers. Each refuses (companion::Failure) a value that is not a
// number, negative, NaN or infinite, naming the line and the column of the
// file; a CSV file's missing values aside. Any finite double is read.
Table readSuiteTable(const std::string& bytes, const std::string& source);
Table readCsvFile(const std::filesystem::path& path, const std::string& source, Missing missing = Missing::Kept);
Table readMatrixMarket(const std::string& bytes, const std::string& source);
// The cells of a sparse table (0-based row and column, a value that is not
// zero) made its compressed rows, a cell given twice summed; the table
// (its rows, columns and source set) then holds only the rows and columns
// with an entry, numbered by rowNumbers and columnNumbers.
using TableCell = Eigen::Triplet<double, std::ptrdiff_t>;
void setSparseCells(Table& table, std::vector<TableCell>& cells);
// A plain coordinate table is read in two passes over the file, shared
// between `threads` (0: every core), never held whole. The file may be gzip
// or zstd compressed (told by its first bytes), or "-", standard input.
// kind: the table's kind; when not given, told by the extension, or for
// standard input by the text.
Table readTable(const std::filesystem::path& path, int threads = 0, Missing missing = Missing::Kept,
                std::optional<TableKind> kind = std::nullopt);

// The opening of a general coordinate table in its plainest form, for a reader
// that takes the body in byte ranges of its own: the sizes announced and where
// the entries begin. nullopt for any other file (the careful reader names its fault).
struct PlainCoordinateHeader {
  int rows = 0, columns = 0, entries = 0;
  std::uint64_t bodyStart = 0;
};
std::optional<PlainCoordinateHeader> plainCoordinateHeader(const std::filesystem::path& path);
// The same of the start of a table's text (its first block, decompressed):
// bodyStart is then where the entries begin in the text.
std::optional<PlainCoordinateHeader> plainCoordinateHeaderOf(std::string_view text);
// One entry "i j value" of the body in that form (1-based indices, a plain
// number), p moved past its line end; false for any other line.
bool plainCoordinateEntry(const char*& p, const char* end, int& i, int& j, double& v);

// Names, one a line (LF or CR LF; text after the last line end is one more),
// read as UTF-8 as the CSV names are; `unmapped` counts the bytes read as '?'.
std::vector<std::string> readNameLines(const std::filesystem::path& path, int& unmapped);
// A names file of the suite (NAME.NOM): the row names, then the column names,
// one for every row and column of the file (keepHeldNames then keeps those of
// the table); one recorded for a table of other counts is refused.
void applySuiteNames(Table& table, const std::filesystem::path& path);

}  // namespace meridot::ca
