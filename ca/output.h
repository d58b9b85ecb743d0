// What meridot-ca writes: the report (in the user's language), the CSV files,
// the JSON document, the results and names files the factor map reads, and
// the scree plot.
#pragma once
#include "ca/core/ellipses.h"
#include <filesystem>
#include <string>

#include "ca/core/analysis.h"
#include "ca/table.h"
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

// The report in the user's language (companion::useUsersLanguage taken
// first), its lines of points formatted on `threads` threads (0: every core).
std::string reportText(const Table& table, const Result& result, const Reading& reading = {}, int threads = 0);
// The text with no blanks at the ends of its lines.
std::string withoutTrailingBlanks(const std::string& text);

// The shortest text that reads back as the same double.
std::string numberText(double v);
// A CSV field, quoted where it must be; a JSON string.
std::string csvField(const std::string& s);
std::string jsonString(const std::string& s);

std::string eigenvaluesCsv(const Result& result);
// A name that a spreadsheet would run as a formula is written after an
// apostrophe, as meridot-fac2csv writes it, unless rawNames.
std::string rowsCsv(const Table& table, const Result& result, bool rawNames = false);
std::string columnsCsv(const Table& table, const Result& result, bool rawNames = false);
// With the ellipses of the points when given: a member "ellipses" holding
// {"resamples", "seed", "level", "factors", "rows": [...], "columns": [...]},
// each point {"index", "samples", "mean": [...], "covariance": [[...], ...]}.
std::string jsonDocument(const Table& table, const Result& result, const Ellipses* ellipses = nullptr,
                         const Reading& reading = {});

// The results file of the first four factors, as the factor map reads it: the
// rows placed (active and supplementary, in the order of the table), then the
// columns placed. Its names file: the names of those points and the record of
// the table they name, as the suite keeps them.
std::string factorFileBytes(const Table& table, const Result& result);
std::string namesFileBytes(const Table& table, const Result& result);

// The eigenvalues as bars, in per cent of the total inertia.
void writeScreePlot(const Result& result, companion::ImageFormat format, companion::Output& output);

}  // namespace meridot::ca
