/*
 * Works out, from a table of counts and the coordinates of its points, how much of the table's
 * inertia each factor carries, and the mass and squared distance of each point. inertiaBeside
 * finds and reads the table next to a results file, then passes the counts to inertiaOf, which
 * does the arithmetic and rejects a table that does not agree with the coordinates. Points are
 * kept in one sequence throughout, the rows first and then the columns. An empty result still lets
 * the caller go on, with a warning where a table was found but could not be used.
 */
#include "companion/inertia.h"

#include <cmath>

#include "common/errors.h"
#include "common/files.h"
#include "common/numbers.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::companion {

namespace fs = std::filesystem;

namespace {

// A string of blanks alone gives npos from both searches, so it must become the empty string
// before z - a is used.
std::string trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(' '), z = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, z - a + 1);
}

}  // namespace

// The values are in units of inertia, not per cent. Over the rows they add up to the eigenvalues
// of the two factors, and over the columns to nearly the same.
std::vector<double> FactorInertia::contributions(const FactorFile& file, int axisX, int axisY) const {
  std::vector<double> out;
  for (std::size_t k = 0; k < file.coords.size() && k < masses.size(); ++k) {
    // Axes count from 1 and the stored coordinates from 0.
    const double x = file.coords[k][static_cast<std::size_t>(axisX - 1)];
    const double y = file.coords[k][static_cast<std::size_t>(axisY - 1)];
    out.push_back(masses[k] * (x * x + y * y));
  }
  return out;
}

// With the counts 30, 10 / 10, 30, every expected count is 20, the chi-square is 4 x 100 / 20 = 20
// and the inertia 20 / 80 = 0.25.
std::optional<FactorInertia> inertiaOf(const FactorFile& file, int rows, int columns,
                                       const std::vector<double>& counts) {
  if (rows != file.rows || columns != file.columns ||
      counts.size() != static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns))
    return std::nullopt;
  const std::size_t L = static_cast<std::size_t>(rows), C = static_cast<std::size_t>(columns);
  std::vector<double> rowTotal(L, 0), columnTotal(C, 0);
  double total = 0;
  for (std::size_t i = 0; i < L; ++i)
    for (std::size_t j = 0; j < C; ++j) {
      const double v = counts[i * C + j];
      // One negative or non-finite count rejects the whole table, since it would spoil the totals
      // that everything below divides by.
      if (!std::isfinite(v) || v < 0) return std::nullopt;
      rowTotal[i] += v;
      columnTotal[j] += v;
      total += v;
    }
  if (!(total > 0)) return std::nullopt;
  double chi2 = 0;  // over the total: the total inertia
  for (std::size_t i = 0; i < L; ++i)
    for (std::size_t j = 0; j < C; ++j) {
      const double expected = rowTotal[i] * columnTotal[j] / total;
      // An empty row or column has an expected count of 0; its cells are passed over to avoid
      // dividing by zero.
      if (expected > 0) chi2 += (counts[i * C + j] - expected) * (counts[i * C + j] - expected) / expected;
    }
  const double inertia = chi2 / total;
  // A table whose rows are all proportional has no inertia, and the shares below divide by it.
  if (!(inertia > 0)) return std::nullopt;
  FactorInertia f;
  for (double r : rowTotal) f.masses.push_back(r / total);
  for (double c : columnTotal) f.masses.push_back(c / total);
  // Each factor's inertia from the rows and from the columns: the same for
  // the coordinates of this table, to the single precision they are kept in.
  double sum = 0;
  for (std::size_t a = 0; a < factorsInFile; ++a) {
    double byRows = 0, byColumns = 0;
    for (std::size_t k = 0; k < L + C; ++k) {
      const double v = double(file.coords[k][a]);
      (k < L ? byRows : byColumns) += f.masses[k] * v * v;
    }
    // The tolerance follows the size of the inertia: for 0.25 the two sums may differ by 0.00025.
    if (std::fabs(byRows - byColumns) > 1e-3 * inertia) return std::nullopt;
    f.eigenvalues[a] = byRows;
    f.shares[a] = 100 * byRows / inertia;
    sum += f.shares[a];
  }
  // The half point above 100 leaves room for the rounding of the coordinates.
  if (sum > 100.5) return std::nullopt;
  // Distances of the profiles: sum over the other side of (profile - mass)^2 / mass.
  f.dist2.assign(L + C, 0);
  for (std::size_t i = 0; i < L; ++i)
    for (std::size_t j = 0; j < C; ++j) {
      const double v = counts[i * C + j], cj = columnTotal[j] / total, ri = rowTotal[i] / total;
      // For the row 30, 10 of the example, the profile is 0.75, 0.25 against masses of 0.5, which
      // gives 0.0625 / 0.5 twice, or 0.25. Empty rows and columns keep the distance 0.
      if (rowTotal[i] > 0 && cj > 0) f.dist2[i] += (v / rowTotal[i] - cj) * (v / rowTotal[i] - cj) / cj;
      if (columnTotal[j] > 0 && ri > 0) f.dist2[L + j] += (v / columnTotal[j] - ri) * (v / columnTotal[j] - ri) / ri;
    }
  return f;
}

std::optional<FactorInertia> inertiaBeside(const fs::path& factorFile, const FactorFile& file,
                                           std::string& warning, bool namesRecordTheTable) {
  const fs::path table = findIgnoringCase(withExtension(factorFile, ".MAT"));
  std::error_code ec;
  if (!fs::is_regular_file(table, ec)) return std::nullopt;
  FileChannels files;
  int rows = 0, columns = 0;
  std::vector<double> counts;
  try {
    files.open(1, table.string(), 'I');
    const float r = files.readFileNumber(1), c = files.readFileNumber(1);
    // The two sizes at the head of the file are compared before any count is read, so a table of
    // another size costs no further reading.
    if (r == file.rows && c == file.columns) {
      rows = file.rows;
      columns = file.columns;
      for (long k = 0; k < static_cast<long>(rows) * columns; ++k) counts.push_back(files.readFileNumber(1));
    } else {
      warning = fill(_("{} beside the results is not their table ({} x {}, not {} x {}): the axis titles give no share of the inertia"),
                     {table.string(), trimmed(numberText(r)), trimmed(numberText(c)), std::to_string(file.rows),
                      std::to_string(file.columns)});
    }
    files.close(1);
  } catch (const ErrorStop&) {
    files.abandonAll();
    warning = fill(_("{} beside the results cannot be read as a table: the axis titles give no share of the inertia"),
                   {table.string()});
    return std::nullopt;
  }
  // Also the way out after a size mismatch, whose warning is already set and must not be replaced
  // by those below.
  if (counts.empty()) return std::nullopt;
  std::optional<FactorInertia> inertia = inertiaOf(file, rows, columns, counts);
  if (!inertia && namesRecordTheTable)
    // The table is the one analysed, as the names file says: the results
    // hold points that were not in the analysis, and nothing in them says
    // which.
    warning = fill(_("{} beside the results is the table analysed, but the results also place points that were "
                     "not part of the analysis (supplementary rows or columns): the axis titles give no share of "
                     "the inertia"),
                   {table.string()});
  else if (!inertia)
    warning = fill(_("{} beside the results does not give their inertia (was the table changed after the analysis?): "
                     "the axis titles give no share of the inertia"),
                   {table.string()});
  return inertia;
}

}  // namespace meridot::companion
