// The points of one side as profiles over the active points of the other:
// their squared distances to the centroid and their principal coordinates,
// over every cell of a table held whole or the non-zero ones of a sparse one.
#include <Eigen/SparseCore>
#include <cmath>

#include "ca/core/steps.h"

namespace meridot::ca::steps {

using Eigen::MatrixXd;

namespace {

using RowMajorMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The mass of its zero cells below which a profile of a sparse table has
// them summed one by one (see overZeroCells).
constexpr Real directBelow = 0x1p-16L;

}  // namespace

Profiles profilesOf(const Side& side, const Side& other, const std::vector<Real>& totals,
                    const SupplementarySums& sup, const std::vector<bool>& placed, bool rows, int exponent) {
  Profiles p;
  p.rows = rows;
  p.other = &other;
  p.point.assign(side.position.size(), -1);
  for (Index i : side.active) {
    p.point[at(i)] = p.count();
    p.total.push_back(totals[at(i)]);
  }
  for (std::size_t k = 0; k < side.supplementary.size(); ++k)
    if (placed[k]) {
      p.point[at(side.supplementary[k])] = p.count();
      p.total.push_back(sup.kept[k]);
    }
  const Real unit = std::ldexp(Real{1}, -exponent);
  for (Real total : p.total) p.perCell.push_back(unit / total);
  return p;
}

namespace {

// Calls f(point, other, profile value) for the cells of the profiles: every
// cell of a table held whole, the non-zero ones of a sparse table.
// Each profile's cells are visited by one thread, in order.
template <typename F>
void forEachProfileCell(const Table& t, const Profiles& p, const CellShares& s, F&& f) {
  forEachCellShared(t, p.rows, !t.sparse, s, [&](int, Index i, Index j, double v) {
    const Index k = p.point[at(p.rows ? i : j)];
    const Index o = p.other->position[at(p.rows ? j : i)];
    if (k < 0 || o < 0) return;
    f(k, o, v * p.perCell[at(k)]);
  });
}

// A quantity of each active point of the other side, `width` numbers a point:
// its mass, or its mass times its coordinates (each product taken when it is
// wanted, in long double, rather than held).
struct PerOther {
  const std::vector<Real>& mass;
  const RowMajorMatrix* coordinates = nullptr;
  Index width() const { return coordinates ? coordinates->cols() : 1; }
  Real of(Index o, Index c) const { return coordinates ? mass[at(o)] * (*coordinates)(o, c) : mass[at(o)]; }
};

// The sum of `q` over every active point of the other side; that sum for
// each profile (`width` numbers a profile), for a pass over the cells to take
// off q at each of the profile's cells.
std::vector<Real> allOf(const PerOther& q) {
  std::vector<Real> all(at(q.width()), 0);
  for (std::size_t o = 0; o < q.mass.size(); ++o)
    for (Index c = 0; c < q.width(); ++c) all[at(c)] += q.of(static_cast<Index>(o), c);
  return all;
}

std::vector<Real> restOf(const Profiles& p, const PerOther& q) {
  const std::vector<Real> all = allOf(q);
  std::vector<Real> rest(at(p.count() * q.width()));
  for (std::size_t k = 0; k < at(p.count()); ++k)
    std::copy(all.begin(), all.end(), rest.begin() + static_cast<std::ptrdiff_t>(k * all.size()));
  return rest;
}

// Of a sparse table, for each profile, the sum of `q` over the other side's
// active points on which it is zero (width numbers a profile): the sum over
// every point less the sum over the profile's cells, which loses about 1e-19
// of the whole (long double), or, for a profile whose zero cells hold less
// than 2^-16 of the mass, where that would pass 1e-14 of the result, taken
// over those zero cells directly (a profile near full, so hardly more cells).
// The first way is the caller's, in its own pass over the cells, for every
// profile: `rest` as restOf gives it, each cell taking off q at its point.
// Here the profiles whose `covered` mass is near 1 are taken the
// second way instead.
void overZeroCells(const Table& t, const Profiles& p, const std::vector<Real>& covered, const PerOther& q,
                   std::vector<Real>& rest) {
  const Side& other = *p.other;
  const Index w = q.width();
  std::vector<char> direct(covered.size(), 0);
  bool anyDirect = false;
  for (std::size_t k = 0; k < covered.size(); ++k) {
    direct[k] = 1 - covered[k] < directBelow;
    if (direct[k]) {
      anyDirect = true;
      std::fill_n(rest.begin() + static_cast<std::ptrdiff_t>(k * at(w)), w, Real{0});
    }
  }
  if (!anyDirect) return;
  // The direct ones: each column of the table stamped with the latest row
  // that holds a cell there.
  const SparseTable& cells = t.sparseCells;
  std::vector<Index> stamp(at(t.columns), -1);
  auto add = [&](Index k, Index o) {
    for (Index c = 0; c < w; ++c) rest[at(k * w + c)] += q.of(o, c);
  };
  if (p.rows) {
    for (Index i = 0; i < t.rows; ++i) {
      const Index k = p.point[at(i)];
      if (k < 0 || !direct[at(k)]) continue;
      for (SparseTable::InnerIterator it(cells, i); it; ++it)
        if (it.value() != 0) stamp[at(it.col())] = i;
      for (std::size_t o = 0; o < other.active.size(); ++o)
        if (stamp[at(other.active[o])] != i) add(k, static_cast<Index>(o));
    }
    return;
  }
  std::vector<Index> directColumns;
  for (std::size_t j = 0; j < p.point.size(); ++j)
    if (p.point[j] >= 0 && direct[at(p.point[j])]) directColumns.push_back(static_cast<Index>(j));
  for (std::size_t o = 0; o < other.active.size(); ++o) {
    const Index i = other.active[o];
    for (SparseTable::InnerIterator it(cells, i); it; ++it)
      if (it.value() != 0) stamp[at(it.col())] = i;
    for (Index j : directColumns)
      if (stamp[at(j)] != i) add(p.point[at(j)], static_cast<Index>(o));
  }
}

}  // namespace

// The squared distance of each profile to the centroid (the other side's
// masses), the sum of (profile - mass)^2 / mass over the other side's active
// points; a zero cell adds its mass. Of a sparse table, `covered` is then the
// mass of the other side's active points on which each profile is not zero,
// summed in the same pass.
std::vector<Real> squaredDistances(const Table& t, const Profiles& p, const CellShares& s, std::vector<Real>& covered) {
  std::vector<Real> sum(at(p.count()), 0), rest;
  const PerOther mass{p.other->mass};
  if (t.sparse) {
    rest = restOf(p, mass);
    covered.assign(at(p.count()), 0);
  }
  forEachProfileCell(t, p, s, [&](Index k, Index o, Real a) {
    const Real m = p.other->mass[at(o)], d = a - m;
    sum[at(k)] += d * d / m;
    if (t.sparse) {
      covered[at(k)] += m;
      rest[at(k)] -= m;
    }
  });
  if (!t.sparse) return sum;  // every cell was seen
  overZeroCells(t, p, covered, mass, rest);
  for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += rest[k];
  return sum;
}

// The principal coordinates of the profiles by the transition formula: each
// profile, less the centroid, times the other side's standard coordinates
// (centred, so that a point near the centroid keeps its accuracy). Over a
// sparse table, a zero cell adds minus its mass times its coordinates
// (`covered` as squaredDistances gives it).
MatrixXd transitionCoordinates(const Table& t, const Profiles& p, const MatrixXd& otherStandard,
                               const std::vector<Real>& covered, const CellShares& s) {
  const RowMajorMatrix standard = otherStandard;
  const Index w = standard.cols();
  RowMajorMatrix f = RowMajorMatrix::Zero(p.count(), w);
  const bool zeroCells = t.sparse && w > 0;  // not seen by the pass
  const PerOther weighted{p.other->mass, &standard};
  std::vector<Real> rest;
  if (zeroCells) rest = restOf(p, weighted);
  forEachProfileCell(t, p, s, [&](Index k, Index o, Real a) {
    const Real m = p.other->mass[at(o)];
    f.row(k) += static_cast<double>(a - m) * standard.row(o);
    if (!zeroCells) return;
    Real* into = rest.data() + k * w;
    for (Index c = 0; c < w; ++c) into[c] -= m * standard(o, c);
  });
  if (!zeroCells) return f;  // every cell was seen
  overZeroCells(t, p, covered, weighted, rest);
  for (Index k = 0; k < p.count(); ++k)
    for (Index c = 0; c < w; ++c) f(k, c) -= static_cast<double>(rest[at(k * w + c)]);
  return f;
}

}  // namespace meridot::ca::steps
