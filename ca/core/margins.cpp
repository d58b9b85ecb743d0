// The margins of the table and its two sides: which points are
// supplementary, the totals of the rows and the columns, the active points.
#include <Eigen/SparseCore>
#include <algorithm>
#include <cmath>

#include "ca/core/steps.h"

namespace meridot::ca {

SupplementarySets supplementarySets(std::ptrdiff_t rows, std::ptrdiff_t columns, const Options& options) {
  SupplementarySets m;
  m.rows.assign(steps::at(rows), 0);
  m.columns.assign(steps::at(columns), 0);
  for (std::ptrdiff_t i : options.supRows) {
    if (i < 0 || i >= rows) throw Failure(FailureKind::SupplementaryRowOutside, i, rows);
    m.rows[steps::at(i)] = 1;
  }
  for (std::ptrdiff_t j : options.supColumns) {
    if (j < 0 || j >= columns) throw Failure(FailureKind::SupplementaryColumnOutside, j, columns);
    m.columns[steps::at(j)] = 1;
  }
  if (std::find(m.rows.begin(), m.rows.end(), 0) == m.rows.end()) throw Failure(FailureKind::NoActiveRows);
  if (std::find(m.columns.begin(), m.columns.end(), 0) == m.columns.end()) throw Failure(FailureKind::NoActiveColumns);
  return m;
}

}  // namespace meridot::ca

namespace meridot::ca::steps {

namespace {

// The exponent e of the table's largest value (2^e <= largest < 2^(e+1)):
// the cells are analysed as x 2^-e, exactly, so that the figures do not
// depend on the table's scale.
int scaleExponent(const Table& t, const CellShares& s) {
  std::vector<double> largest(at(s.rowShares()) + 1, 0.0);
  forEachCellShared(t, true, false, s, [&](int p, Index, Index, double v) {
    if (v > largest[at(p)]) largest[at(p)] = v;
  });
  const double most = *std::max_element(largest.begin(), largest.end());
  return most > 0 ? std::ilogb(most) : 0;
}

}  // namespace

// The rows' totals and the missing values by shares of rows, the columns'
// totals by shares of columns: each total summed in the order of its cells.
// A missing value among the active cells fails the analysis, the first one
// in the order of the rows named.
Margins margins(const Table& t, const SupplementarySets& m, const CellShares& s) {
  Margins g;
  g.exponent = scaleExponent(t, s);
  g.row.assign(at(t.rows), 0);
  g.column.assign(at(t.columns), 0);
  const Real unit = std::ldexp(Real{1}, -g.exponent);
  const std::size_t shares = at(s.rowShares()) + 1;
  std::vector<std::vector<std::pair<Index, Index>>> missing(shares), active(shares);
  forEachCellShared(t, true, false, s, [&](int p, Index i, Index j, double v) {
    const bool supRow = m.rows[at(i)], supColumn = m.columns[at(j)];
    if (std::isnan(v)) {
      if (!supRow && !supColumn) active[at(p)].emplace_back(i, j);
      else if (supRow != supColumn) missing[at(p)].emplace_back(i, j);
      else missing[at(p)].emplace_back(-1, -1);  // a missing value where two supplementary points meet
      return;
    }
    if (!supColumn) g.row[at(i)] += v * unit;
  });
  std::pair<Index, Index> first{-1, -1};
  for (std::size_t p = 0; p < shares; ++p) {
    for (const auto& cell : active[p])
      if (first.first < 0 || cell < first) first = cell;
    for (const auto& cell : missing[p]) {
      g.anyMissing = true;
      if (cell.first >= 0) g.missing.push_back(cell);
    }
  }
  if (first.first >= 0) throw Failure(FailureKind::MissingActiveCell, first.first, first.second);
  forEachCellShared(t, false, false, s, [&](int, Index i, Index j, double v) {
    if (!std::isnan(v) && !m.rows[at(i)]) g.column[at(j)] += v * unit;
  });
  return g;
}

Side sideOf(const std::vector<Real>& totals, const std::vector<char>& sup) {
  Side s;
  s.position.assign(totals.size(), -1);
  for (std::size_t i = 0; i < totals.size(); ++i) {
    const Index point = static_cast<Index>(i);
    if (sup[i]) {
      s.supplementary.push_back(point);
    } else if (totals[i] > 0) {
      s.position[i] = static_cast<Index>(s.active.size());
      s.active.push_back(point);
      s.total += totals[i];
    } else {
      s.zero.push_back(point);
    }
  }
  for (Index i : s.active) s.mass.push_back(totals[at(i)] / s.total);
  return s;
}

}  // namespace meridot::ca::steps
