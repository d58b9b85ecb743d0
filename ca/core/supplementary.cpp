// The supplementary points: their totals over the active points of the
// other side, which of them are placed (with the notes of those that are
// not), and their figures once placed.
#include <cmath>

#include "ca/core/steps.h"

namespace meridot::ca {

namespace steps {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// One pass over the cells fills both totals. Sharing it by the side being summed keeps each
// point's cells with one thread, so the additions need no lock.
SupplementarySums supplementarySums(const Table& t, const Side& side, const Side& other, bool rows,
                                    const Margins& g, const CellShares& shares) {
  SupplementarySums s;
  const std::size_t n = side.supplementary.size();
  s.kept.assign(n, 0);
  s.outside.assign(n, 0);
  s.missing.assign(n, 0);
  s.number.assign(side.position.size(), -1);
  for (std::size_t k = 0; k < n; ++k) s.number[at(side.supplementary[k])] = static_cast<Index>(k);
  if (n == 0) return s;
  const Real unit = std::ldexp(Real{1}, -g.exponent);
  // A missing value is skipped here, as adding it would turn the whole total into NaN; the loop
  // over g.missing flags its point instead.
  forEachCellShared(t, rows, false, shares, [&](int, Index i, Index j, double v) {
    const Index k = s.number[at(rows ? i : j)];
    if (k < 0 || std::isnan(v)) return;
    // The same scale as the margins: with exponent 3, a cell of 12 counts as 1.5. profilesOf
    // relies on it when it divides the unit by kept.
    const Real x = v * unit;
    (other.position[at(rows ? j : i)] >= 0 ? s.kept : s.outside)[at(k)] += x;
  });
  // A pair whose supplementary point is on the other side gives k = -1 and is passed over. A
  // missing value facing a point left out for its zero total does not count against placement.
  for (auto [i, j] : g.missing) {
    const Index k = s.number[at(rows ? i : j)];
    if (k >= 0 && other.position[at(rows ? j : i)] >= 0) s.missing[at(k)] = 1;
  }
  return s;
}

void supplementaryFigures(SupplementaryPoints& sp, const Side& side, const SupplementarySums& sums,
                          const std::vector<bool>& placed, const MatrixXd& principal, const std::vector<Real>& dist2,
                          Index k) {
  const Index n = static_cast<Index>(side.supplementary.size()), first = static_cast<Index>(side.active.size());
  const double none = std::nan("");
  sp.index = side.supplementary;
  sp.placed = placed;
  sp.dist2 = VectorXd::Constant(n, none);
  sp.outside.resize(n);
  sp.principal = MatrixXd::Constant(n, k, none);
  // The profiles hold the active points first, then only the placed ones, so row moves on only
  // past a placed point: with 5 active points and the second of three not placed, s = 0 reads row
  // 5 and s = 2 reads row 6.
  for (Index s = 0, row = first; s < n; ++s) {
    const Real known = sums.kept[at(s)] + sums.outside[at(s)];
    // Kept 3 and outside 1 give 0.25; a point with no known total gets NaN rather than 0/0.
    sp.outside[s] = known > 0 ? static_cast<double>(sums.outside[at(s)] / known) : none;
    if (!placed[at(s)]) continue;
    sp.dist2[s] = static_cast<double>(dist2[at(row)]);
    sp.principal.row(s) = principal.row(row);
    ++row;
  }
  sp.cos2 = squaredCosines(sp.principal, sp.dist2);
  sp.quality = qualities(sp.cos2);
  // Done after both calls above, which assign cos2 and quality whole.
  for (Index s = 0; s < n; ++s)
    if (!placed[at(s)]) {
      sp.cos2.row(s).setConstant(none);
      sp.quality[s] = none;
    }
}

}  // namespace steps

using Index = std::ptrdiff_t;

// Which supplementary points of one side are placed, with the notes of those
// that are not and of those with part of their total off the active points.
std::vector<bool> placement(const std::vector<Index>& points, const SupplementaryTotals& sums, bool rows,
                            const std::function<void(Note)>& note) {
  std::vector<bool> placed(points.size());
  Note empty, missing, outside;
  empty.kind = rows ? NoteKind::SupplementaryRowsEmpty : NoteKind::SupplementaryColumnsEmpty;
  missing.kind = rows ? NoteKind::SupplementaryRowsMissing : NoteKind::SupplementaryColumnsMissing;
  outside.kind = rows ? NoteKind::SupplementaryRowsOutside : NoteKind::SupplementaryColumnsOutside;
  for (std::size_t s = 0; s < placed.size(); ++s) {
    const Index point = points[s];
    // kept must be above zero because profilesOf divides by it. A point with a missing value is
    // noted as missing even when its kept total is zero too.
    placed[s] = !sums.missing[s] && sums.kept[s] > 0;
    if (sums.missing[s]) missing.points.push_back(point);
    else if (!placed[s]) empty.points.push_back(point);
    else if (sums.outside[s] > 0) {
      outside.points.push_back(point);
      outside.shares.push_back(static_cast<double>(sums.outside[s] / (sums.kept[s] + sums.outside[s])));
    }
  }
  for (const Note* n : {&empty, &missing, &outside})
    if (!n->points.empty()) note(*n);
  return placed;
}

}  // namespace meridot::ca
