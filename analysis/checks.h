// Recognition of the tables the analysis cannot treat, before anything of the
// report is printed. Each check returns nothing for a table it accepts, and
// otherwise a short French sentence naming the cause, in code page 437 bytes.
//
// Use: findCountProblem as soon as the two counts are read (before any value is
// stored, so that nothing is written outside the arrays); findTableProblem once
// the values are loaded (before computeMasses); findSpectrumProblem after
// jacobiEigen (before computeFactors and the report).
#pragma once
#include <optional>
#include <string>

#include "analysis/run.h"

namespace meridot {

// Row and column counts as read: 5 to 50 rows and 5 to 30 columns.
std::optional<std::string> findCountProblem(int rowCount, int columnCount);

// The raw table in run.freq: a negative value, a row or column whose total is
// zero, a total too large for single precision, or a row or column whose mass
// (its total divided by the grand total) is too small to be held.
std::optional<std::string> findTableProblem(const AnalysisRun& run);

// After jacobiEigen: a table that falls apart into independent blocks (second
// eigenvalue 1 within rounding), or fewer than four eigenvalues after the first
// that are non-zero beyond rounding.
std::optional<std::string> findSpectrumProblem(const AnalysisRun& run);

}  // namespace meridot
