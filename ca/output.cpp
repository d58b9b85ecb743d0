/*
 * Turns positions and figures of an analysed table into the text its writers print. A point
 * without a name of its own falls back to its number in the file, so no label comes out empty.
 */
#include "ca/output.h"

#include <charconv>
#include <cmath>

#include "ca/output_parts.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

// With a total of 0.5, an eigenvalue of 0.2 gives 40; a total of zero gives 0 instead of a
// division by zero.
double percentOf(const Result& r, double eig) {
  return r.totalInertia > 0 ? std::min(100.0, 100.0 * eig / r.totalInertia) : 0.0;
}

int factorCount(const Result& r) { return static_cast<int>(r.eigenvalues.size()); }

// An empty list means position and file number agree: i = 4 gives "5". With {0, 2, 5}, i = 2 gives
// "6".
std::string fileNumberText(const std::vector<Index>& numbers, Index i) {
  return std::to_string((numbers.empty() ? i : numbers[static_cast<std::size_t>(i)]) + 1);
}

std::string rowName(const Table& table, Index i) {
  const std::size_t at = static_cast<std::size_t>(i);
  return at < table.rowNames.size() && !table.rowNames[at].empty() ? table.rowNames[at] : fileNumberText(table.rowNumbers, i);
}

std::string columnName(const Table& table, Index j) {
  const std::size_t at = static_cast<std::size_t>(j);
  return at < table.columnNames.size() && !table.columnNames[at].empty() ? table.columnNames[at]
                                                                           : fileNumberText(table.columnNumbers, j);
}

std::string numberText(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

}  // namespace meridot::ca
