// What meridot-ca writes: the report (French, like the suite), the CSV files,
// the JSON document, the results and names files the factor map reads, and
// the scree plot.
#pragma once
#include "ca/core/ellipses.h"
#include <filesystem>
#include <functional>
#include <string>

#include "ca/core/analysis.h"
#include "ca/table.h"
#include "ca/text_blocks.h"
#include "ca/words/messages.h"
#include "companion/factormap.h"

namespace meridot::ca {

// The name of a row or a column: its own, or its number in the table (1-based).
std::string rowName(const Table& table, std::ptrdiff_t i);
std::string columnName(const Table& table, std::ptrdiff_t j);

// What meridot-ca found in reading the table, beside the analysis's results:
// the lines of a sparse file with no entry that are left out (as numbered in
// the file), and its notes, worded.
struct Reading {
  NumberRanges emptyRows, emptyColumns;
  std::vector<std::string> notes;
};

std::string reportText(const Table& table, const Result& result, const Reading& reading = {});
// The text with no blanks at the ends of its lines.
std::string withoutTrailingBlanks(const std::string& text);

// The shortest text that reads back as the same double.
std::string numberText(double v);
// A CSV field with the separator ',', quoted where it must be; a JSON string.
std::string csvField(const std::string& s);
std::string jsonString(const std::string& s);

// How the CSV files are written. With a separator other than ',' the numbers
// may have a decimal comma, as a spreadsheet set for French reads them. A
// name that a spreadsheet would run as a formula is written after an
// apostrophe, as meridot-fac2csv writes it, unless rawNames. The lines of the
// points are made by `threads` threads (0: every core), the same bytes for any.
struct CsvFormat {
  char separator = ',';
  bool decimalComma = false;
  bool rawNames = false;
  int threads = 1;
};
// Why a separator cannot be used ("" when it can): one that a figure, a
// heading or a quoted name holds (a letter, a digit, a point, a sign, '_', a
// quote, a line end, a control character), or ',' with the decimal comma.
std::string csvSeparatorFault(char separator, bool decimalComma);
// Appends a CSV field in the format: quoted where it must be, guarded unless raw.
void appendCsvName(std::string& out, const std::string& name, const CsvFormat& format);
// Appends a figure of a CSV file in the format.
void appendCsvNumber(std::string& out, double v, const CsvFormat& format);

std::string eigenvaluesCsv(const Result& result, const CsvFormat& format = {});
std::string rowsCsv(const Table& table, const Result& result, const CsvFormat& format = {});
std::string columnsCsv(const Table& table, const Result& result, const CsvFormat& format = {});
// The same in pieces, for a large table (see text_blocks.h).
Text rowsCsvText(const Table& table, const Result& result, const CsvFormat& format);
Text columnsCsvText(const Table& table, const Result& result, const CsvFormat& format);

// The parts of rowsCsv and jsonDocument, for a program that holds the rows in
// several places (meridot-ca-mpi, each rank its own) and puts the lines of
// each together in the order of the table: the header of the CSV file of k
// factors; the lines of active points; of supplementary points (with ',' and
// the point).
using NameOf = std::function<std::string(std::ptrdiff_t)>;
std::string pointsCsvHeader(int k);
std::string activePointsCsv(const Points& p, const NameOf& nameOf, const std::vector<std::ptrdiff_t>& numbers,
                            bool rawNames = false);
std::string supplementaryPointsCsv(const SupplementaryPoints& p, const NameOf& nameOf,
                                   const std::vector<std::ptrdiff_t>& numbers, bool rawNames = false);
// The entries of points in the JSON document, each after a comma but the
// first of the whole list (`first`).
std::string jsonPointEntries(const Points& p, const NameOf& nameOf, const std::vector<std::ptrdiff_t>& numbers,
                             bool first);
std::string jsonSupplementaryEntries(const SupplementaryPoints& p, const NameOf& nameOf,
                                     const std::vector<std::ptrdiff_t>& numbers, bool first);
// The document around the entries of the rows, of `activeRows` active and
// `supRows` supplementary ones (the rows of the result are not read): what
// comes before the active ones, between them and the supplementary ones, after.
struct JsonFrame {
  std::string beforeRows, betweenRows, afterRows;
};
// With the ellipses of the points when given: a member "ellipses" holding
// {"resamples", "seed", "level", "factors", "rows": [...], "columns": [...]},
// each point {"index", "samples", "mean": [...], "covariance": [[...], ...]}.
// The document is described by meridot-ca.schema.json (JSON Schema). The
// lists of points are made by `threads` threads, the same bytes for any.
std::string jsonDocument(const Table& table, const Result& result, const Ellipses* ellipses = nullptr,
                         const Reading& reading = {}, int threads = 1);
Text jsonText(const Table& table, const Result& result, const Ellipses* ellipses, const Reading& reading, int threads);
JsonFrame jsonDocumentFrame(const Table& table, const Result& result, std::size_t activeRows, std::size_t supRows,
                            const Ellipses* ellipses = nullptr, const Reading& reading = {});

// The results file of the first four factors, as the factor map reads it: the
// rows placed (active and supplementary, in the order of the table), then the
// columns placed. Its names file: the names of those points and the record of
// the table they name, as the suite keeps them.
std::string factorFileBytes(const Table& table, const Result& result);
std::string namesFileBytes(const Table& table, const Result& result);

// The eigenvalues as bars, in per cent of the total inertia.
void writeScreePlot(const Result& result, companion::ImageFormat format, companion::Output& output);

}  // namespace meridot::ca
