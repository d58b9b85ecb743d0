// Spreadsheets and the suite's files: a CSV table of numbers into a table
// file NAME.MAT (and its names into NAME.NOM), and the coordinates of a
// results file into a CSV.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/csv_reader.h"
#include "companion/factors.h"

namespace meridot::companion {

// What a table is read for.
enum class CsvReading {
  // A table file of the suite: at most 32767 rows and columns, every cell a
  // number of single precision.
  SuiteCounts,
  // The analysis in double precision: any size, every cell kept in double
  // precision (CsvTable::exactValues), any finite double read; a cell NA or
  // empty is a missing value, read as NaN.
  ExactValues,
};

struct CsvOptions {
  std::optional<char> separator;  // detected when not given: ';', then tab, then ','
  std::optional<bool> header;     // a first row of column names; detected when not given
  std::optional<bool> rowNames;   // a first column of row names; detected when not given
  bool transpose = false;         // rows become columns
  CsvReading reading = CsvReading::SuiteCounts;
};

// A CSV table of numbers: its shape and names, every cell checked. Its
// values are read from the file again when the table file is written, so
// that only a transposed table is held in memory.
struct CsvTable {
  int rows = 0, columns = 0;
  std::filesystem::path file;  // the CSV
  std::size_t skip = 0;        // bytes of a byte order mark at its start
  bool transposed = false;
  // For a transposed table only: the cells as read, row by row of the CSV,
  // which are the table's columns one after the other.
  std::vector<float> values;
  // Read as CsvReading::ExactValues: every cell in double precision, row by
  // row of the table (not transposed).
  std::vector<double> exactValues;
  // The digest of the table's values as the suite's reader gives them back
  // from the table file (see common/namesfile.h); not made as ExactValues.
  std::uint64_t digest = 0;
  // UTF-8, as every companion reads names (textToUtf8: a name that is not
  // UTF-8 is Windows-1252); empty when the file has none.
  std::vector<std::string> rowNames, columnNames;
  int unmappedNameBytes = 0;  // bytes of names that are no character, read as '?'
  char separator = ',';
  bool header = false, hasRowNames = false;
  bool byteOrderMarkSkipped = false;
  bool decimalComma = false;  // some number was written with a decimal comma
  bool negative = false;      // some value is below zero
  bool hasNames() const { return header || hasRowNames; }
};

// Reads a CSV file as a table of numbers. Refused with a Failure that says
// where and why: an empty file, UTF-16 text, ragged rows, a cell that is empty
// or not a number, a number too large. A UTF-8 byte order mark is skipped.
// With a separator other than ',' a number may have a decimal comma (12,5).
CsvTable readCsvTable(const std::filesystem::path& file, const CsvOptions& options, const std::string& source);

// The most values (margins included: (L + 1) x (C + 1)) a program of the suite
// sets aside for a table; a larger table no program of the suite can load.
bool fitsTheSuite(const CsvTable& table);

// The table file as the suite writes it (stacked header: L and C on lines of
// their own, then one value a line, each a number text and CR LF), through the
// suite's own file channel, which puts it in place once complete.
void writeTableFile(const CsvTable& table, const std::filesystem::path& path);

// The names file of the points 1 to L + C: the row names, then the column
// names, one a line, UTF-8, then the record of the table (common/namesfile.h).
// A missing name is an empty line.
std::string namesFileBytes(const CsvTable& table);

// Notes for the user about a table the analysis will refuse (its sizes,
// negative values); empty when there is nothing to say.
std::vector<std::string> analysisNotes(const CsvTable& table);

struct CoordinateCsvOptions {
  char separator = ',';
  bool decimalComma = false;
  bool byteOrderMark = false;
  // Names as they are; otherwise a name a spreadsheet would take for a
  // formula (it begins with = + - @, a tab or a carriage return) is written
  // after an apostrophe, which makes the spreadsheet show it as text.
  bool rawNames = false;
};

// A separator named on a command line: ',' or "comma", ';' or "semicolon",
// a tab, "tab" or "\\t"; nothing for any other text.
std::optional<char> separatorNamed(const std::string& s);

// Appends a CSV field: as it is, or in double quotes (its quotes doubled)
// when it holds the separator, a quote or a line end.
void appendCsvField(std::string& out, std::string_view field, char separator);

// The name as a spreadsheet shows it as text: an apostrophe before a name
// that begins with = + - @, a tab or a carriage return.
std::string guardedName(const std::string& name);

// The coordinates as CSV: a header line "kind,id,name,F1,F2,F3,F4", then one
// line per point (kind "row" or "column", its identifier, its name or nothing,
// its four coordinates as the shortest text that reads back as the same
// single-precision value). names: UTF-8, entry 0 for point 1, or empty; each
// guarded unless rawNames. CR LF line ends.
std::string coordinatesCsv(const FactorFile& file, const std::vector<std::string>& names,
                           const CoordinateCsvOptions& options);

}  // namespace meridot::companion
