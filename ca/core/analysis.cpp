#include "ca/core/analysis.h"

#include <Eigen/SparseCore>
#include <algorithm>
#include <cmath>
#include <new>

#include "ca/core/cells.h"
#include "ca/core/chisquare.h"
#include "ca/core/decomposition.h"
#include "ca/core/parallel.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

namespace {

// Margins, profiles, squared distances and inertias are summed in long double
// (a 64-bit significand on x86, and an exponent range far beyond that of a
// double): a profile's gap to the centroid then keeps its relative accuracy
// even for a point near the centroid or beside a huge cell, and no total of
// finite doubles overflows.
using Real = long double;
using RowMajorMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

std::size_t at(Index i) { return static_cast<std::size_t>(i); }


// A table held whole goes the full way when its cells are at most this many
// (the dense S and its decomposition then fit in memory and time).
constexpr double denseCellsLimit = 5e7;

// The truncated path applies S to the table's own cells, in double: a table
// whose largest value is 2^e with |e| beyond this is copied, scaled by 2^-e,
// so that no product with it overflows or falls below the normal numbers.
constexpr int operatorExponentLimit = 500;

// The mass of its zero cells below which a profile of a sparse table has
// them summed one by one (see overZeroCells).
constexpr Real directBelow = 0x1p-16L;

// The share of themselves the figures of a factor may be off by, beyond which
// a note says so: the agreement the analysis holds itself to against an exact
// one (and that the R packages' figures show on every table they resolve).
constexpr double approximateFrom = 1e-9;

// Which rows and columns of the table are supplementary.
struct Membership {
  std::vector<char> supRow, supColumn;
};

Membership membership(const Table& table, const Options& options) {
  Membership m;
  m.supRow.assign(at(table.rows), 0);
  m.supColumn.assign(at(table.columns), 0);
  for (Index i : options.supRows) {
    if (i < 0 || i >= table.rows) throw Failure(FailureKind::SupplementaryRowOutside, i, table.rows);
    m.supRow[at(i)] = 1;
  }
  for (Index j : options.supColumns) {
    if (j < 0 || j >= table.columns) throw Failure(FailureKind::SupplementaryColumnOutside, j, table.columns);
    m.supColumn[at(j)] = 1;
  }
  if (std::find(m.supRow.begin(), m.supRow.end(), 0) == m.supRow.end()) throw Failure(FailureKind::NoActiveRows);
  if (std::find(m.supColumn.begin(), m.supColumn.end(), 0) == m.supColumn.end())
    throw Failure(FailureKind::NoActiveColumns);
  return m;
}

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

// The table's totals, scaled: of each row over the columns that are not
// supplementary, of each column over the rows that are not; and the missing
// values a supplementary point has on the other side's active points.
struct Margins {
  int exponent = 0;
  std::vector<Real> row, column;
  std::vector<std::pair<Index, Index>> missing;  // (row, column), one of them supplementary
  bool anyMissing = false;
};

// The rows' totals and the missing values by shares of rows, the columns'
// totals by shares of columns: each total summed in the order of its cells.
// A missing value among the active cells fails the analysis, the first one
// in the order of the rows named.
Margins margins(const Table& t, const Membership& m, const CellShares& s) {
  Margins g;
  g.exponent = scaleExponent(t, s);
  g.row.assign(at(t.rows), 0);
  g.column.assign(at(t.columns), 0);
  const Real unit = std::ldexp(Real{1}, -g.exponent);
  const std::size_t shares = at(s.rowShares()) + 1;
  std::vector<std::vector<std::pair<Index, Index>>> missing(shares), active(shares);
  forEachCellShared(t, true, false, s, [&](int p, Index i, Index j, double v) {
    const bool supRow = m.supRow[at(i)], supColumn = m.supColumn[at(j)];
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
    if (!std::isnan(v) && !m.supRow[at(i)]) g.column[at(j)] += v * unit;
  });
  return g;
}

// The points of one side of the table: the active ones (not supplementary,
// a total above zero), the supplementary ones, those left out.
struct Side {
  std::vector<Index> active, supplementary, zero;
  std::vector<Index> position;  // of each row (column) of the table among the active ones, -1 for the others
  std::vector<Real> mass;       // of the active ones
  Real total = 0;               // of the active ones, scaled
};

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

VectorXd asVector(const std::vector<Real>& v) {
  VectorXd out(static_cast<Index>(v.size()));
  for (std::size_t k = 0; k < v.size(); ++k) out[static_cast<Index>(k)] = static_cast<double>(v[k]);
  return out;
}

// The supplementary points of one side, over the active points of the other:
// their totals there and off them (known cells), and which can be placed.
struct SupplementarySums : SupplementaryTotals {
  std::vector<Index> number;  // of each row (column) of the table among the supplementary ones, -1 for the others
};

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
  forEachCellShared(t, rows, false, shares, [&](int, Index i, Index j, double v) {
    const Index k = s.number[at(rows ? i : j)];
    if (k < 0 || std::isnan(v)) return;
    const Real x = v * unit;
    (other.position[at(rows ? j : i)] >= 0 ? s.kept : s.outside)[at(k)] += x;
  });
  for (auto [i, j] : g.missing) {
    const Index k = s.number[at(rows ? i : j)];
    if (k >= 0 && other.position[at(rows ? j : i)] >= 0) s.missing[at(k)] = 1;
  }
  return s;
}

// The points of one side as profiles over the active points of the other:
// the active points first, then the supplementary ones placed.
struct Profiles {
  bool rows = true;
  std::vector<Index> point;  // of each row (column) of the table, -1 when it is no point here
  std::vector<Real> total;   // of each point over the active points of the other side, scaled
  std::vector<Real> perCell; // of each point: its profile is each of its cells times this
  const Side* other = nullptr;
  Index count() const { return static_cast<Index>(total.size()); }
};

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

// S = D_r^(-1/2) (P - r c') D_c^(-1/2) held whole, each cell sqrt(r) (a - c)
// / sqrt(c) from the row's profile a, in long double before it is rounded.
MatrixXd standardizedResiduals(const Table& t, const Side& rows, const Side& columns, const std::vector<Real>& rowTotals,
                               int exponent, const CellShares& shares) {
  const Index la = static_cast<Index>(rows.active.size()), lc = static_cast<Index>(columns.active.size());
  std::vector<Real> sqrtR(at(la)), invSqrtC(at(lc)), perCell(at(la));
  for (Index p = 0; p < la; ++p) {
    sqrtR[at(p)] = std::sqrt(rows.mass[at(p)]);
    perCell[at(p)] = std::ldexp(Real{1}, -exponent) / rowTotals[at(rows.active[at(p)])];
  }
  for (Index q = 0; q < lc; ++q) invSqrtC[at(q)] = 1 / std::sqrt(columns.mass[at(q)]);
  MatrixXd s(la, lc);
  if (t.sparse) {
    const int blocks = shares.pool->size();
    shares.pool->run(blocks, [&](int b) {
      for (Index q = lc * b / blocks; q < lc * (b + 1) / blocks; ++q)
        for (Index p = 0; p < la; ++p) s(p, q) = static_cast<double>(-sqrtR[at(p)] * columns.mass[at(q)] * invSqrtC[at(q)]);
    });
  }
  forEachCellShared(t, false, !t.sparse, shares, [&](int, Index i, Index j, double v) {
    const Index p = rows.position[at(i)], q = columns.position[at(j)];
    if (p < 0 || q < 0) return;
    const Real a = v * perCell[at(p)];
    s(p, q) = static_cast<double>(sqrtR[at(p)] * (a - columns.mass[at(q)]) * invSqrtC[at(q)]);
  });
  return s;
}

// S as the truncated path applies it: over the table's own cells, or over a
// copy when the table's scale is extreme (scaled) or it holds missing values
// (read as 0: they lie off the active table, which is all S is made of).
void activeOperator(ActiveTable& a, const Table& t, const Side& rows, const Side& columns, const Margins& g,
                    const CellShares& shares) {
  WorkerPool& pool = *shares.pool;
  const int exponent = g.exponent;
  const bool scaled = std::abs(exponent) > operatorExponentLimit;
  auto cell = [exponent, scaled](double v) { return std::isnan(v) ? 0.0 : scaled ? std::ldexp(v, -exponent) : v; };
  if (!t.sparse) {
    a.own = MatrixXd(t.dense.unaryExpr(cell)).sparseView();
  } else if (scaled || g.anyMissing) {
    a.own = t.sparseCells.unaryExpr(cell);
  } else if (!t.sparseCells.isCompressed()) {
    a.own = t.sparseCells;
  } else {
    a.cells = &t.sparseCells;
  }
  if (!a.cells) {
    a.own.makeCompressed();
    a.cells = &a.own;
  }
  a.rows = rows.active;
  a.columns = columns.active;
  const Index la = static_cast<Index>(rows.active.size()), lc = static_cast<Index>(columns.active.size());
  a.rowScale.resize(la);
  a.sqrtR.resize(la);
  a.sqrtC.resize(lc);
  a.invSqrtC.resize(lc);
  // P = X / total, the total scaled as the cells are (or are not).
  const Real total = scaled ? rows.total : std::ldexp(rows.total, exponent);
  for (Index p = 0; p < la; ++p) {
    const Real sr = std::sqrt(rows.mass[at(p)]);
    a.sqrtR[p] = static_cast<double>(sr);
    a.rowScale[p] = static_cast<double>(1 / (total * sr));
  }
  for (Index q = 0; q < lc; ++q) {
    const Real sc = std::sqrt(columns.mass[at(q)]);
    a.sqrtC[q] = static_cast<double>(sc);
    a.invSqrtC[q] = static_cast<double>(1 / sc);
  }
  a.pool = &pool;
  a.parts = sharesOf(*a.cells, a.rows);
  a.rowParts = sharesOf(*a.cells, a.rows, std::max(productShares, 4 * pool.size()));
  a.ascending = a.cells == &t.sparseCells ? shares.ordered : columnsAscending(*a.cells, pool);
}

bool goesDense(const Table& t, const Options& o, Index la, Index lc) {
  switch (o.method) {
    case Method::Dense: return true;
    case Method::Sparse: return false;
    case Method::Auto: break;
  }
  return !t.sparse && std::min(la, lc) <= denseLimit && static_cast<double>(la) * static_cast<double>(lc) <= denseCellsLimit;
}

// The decomposition of S by the path the table and the options choose. A
// fault of the solvers (other than memory) is a failure of the analysis;
// fewer threads than asked for, a note.
Decomposition decompose(const Table& t, const Options& o, const Side& rows, const Side& columns, const Margins& g,
                        bool dense, const CellShares& shares, const std::function<void(Note)>& note) {
  if (o.progress) o.progress(dense ? Stage::FullDecomposition : Stage::TruncatedDecomposition, 0);
  WorkerPool& pool = *shares.pool;
  if (pool.size() < pool.asked()) {
    Note n;
    n.kind = NoteKind::FewerThreads;
    n.size = pool.size();
    n.asked = pool.asked();
    note(n);
  }
  try {
    if (dense)
      return denseDecomposition(standardizedResiduals(t, rows, columns, g.row, g.exponent, shares), o.dims, o.gramFrom,
                                pool);
    ActiveTable a;
    activeOperator(a, t, rows, columns, g, shares);
    return sparseDecomposition(a, o.dims, o.progress);
  } catch (const Failure&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw Failure(dense ? FailureKind::DecompositionFailed : FailureKind::NotConverged);
  }
}

}  // namespace

// The factors kept: the singular values above the rank cut, at most as many
// as asked for; the notes of a table of lower rank.
Index factorsKept(const Decomposition& d, const Options& o, Index la, Index lc, Result& res,
                  const std::function<void(Note)>& note) {
  // The rank cut (roundingLevel) and the factors vouched for are the
  // decomposition's.
  if (d.rank == 0) throw Failure(FailureKind::RankOne);
  const Index positive = d.rank;
  res.fullDecomposition = d.complete;
  if (d.rankKnown) res.allEigenvalues = d.sigma.head(positive).array().square();
  if (d.unverified > 0) {
    Note n;
    n.kind = NoteKind::FactorsUnverified;
    n.factors = d.vouched;
    n.asked = d.vouched + d.unverified;
    note(n);
  }
  // A factor is reported to its last digits or with the share it may be off by.
  for (std::size_t f = 0; f < d.accuracy.size() && static_cast<Index>(f) < std::min<Index>(o.dims, positive); ++f)
    if (!(d.accuracy[f] <= approximateFrom)) {
      Note n;
      n.kind = NoteKind::FactorsApproximate;
      n.factors = static_cast<Index>(f) + 1;
      double worst = 0;
      for (std::size_t g = f; g < d.accuracy.size() && static_cast<Index>(g) < std::min<Index>(o.dims, positive); ++g)
        worst = std::max(worst, d.accuracy[g]);
      n.shares = {worst};
      note(n);
      break;
    }
  const Index smaller = std::min(la, lc);
  Note n;
  n.rank = positive + 1;
  n.factors = positive;
  if (d.rankKnown && positive < o.dims && o.dimsGiven) {
    n.kind = NoteKind::RankBelowAsked;
    n.asked = o.dims;
    note(n);
  } else if (d.rankKnown && positive < smaller - 1) {
    n.kind = NoteKind::RankBelowSize;
    n.size = smaller;
    n.sizeIsRows = la <= lc;
    note(n);
  }
  return std::min<Index>({static_cast<Index>(o.dims), positive, d.vouched});
}

// The singular vectors of the factors kept, each turned so that its largest
// column entry is positive: the same orientation whatever the path.
void orient(MatrixXd& u, MatrixXd& v) {
  for (Index f = 0; f < v.cols(); ++f) {
    Index atMost = 0;
    v.col(f).cwiseAbs().maxCoeff(&atMost);
    if (v(atMost, f) < 0) {
      v.col(f) = -v.col(f);
      u.col(f) = -u.col(f);
    }
  }
}

// Standard coordinates from singular vectors, the masses in long double (a
// mass may lie below the range of a double).
MatrixXd standardOf(const MatrixXd& vectors, const std::vector<Real>& mass) {
  MatrixXd s(vectors.rows(), vectors.cols());
  for (Index i = 0; i < vectors.rows(); ++i) {
    const Real root = std::sqrt(mass[at(i)]);
    for (Index f = 0; f < vectors.cols(); ++f) s(i, f) = static_cast<double>(vectors(i, f) / root);
  }
  return s;
}

// The squared cosines of points placed at `principal` with squared distances
// `dist2`: never above 1 (an excess is rounding, the coordinates being a
// projection of the profile), 0 for a point at the centroid.
MatrixXd squaredCosines(const MatrixXd& principal, const VectorXd& dist2) {
  MatrixXd cos2(principal.rows(), principal.cols());
  for (Index i = 0; i < principal.rows(); ++i)
    for (Index f = 0; f < principal.cols(); ++f)
      cos2(i, f) = dist2[i] > 0 ? std::min(1.0, principal(i, f) * principal(i, f) / dist2[i]) : 0.0;
  return cos2;
}

VectorXd qualities(const MatrixXd& cos2) { return cos2.rowwise().sum().cwiseMin(1.0); }

// The contributions of points to the factors, in per cent of each one's
// eigenvalue: mass times squared coordinate over the eigenvalue.
MatrixXd contributions(const VectorXd& mass, const MatrixXd& principal, const VectorXd& sigma) {
  MatrixXd c(principal.rows(), principal.cols());
  for (Index f = 0; f < sigma.size(); ++f)
    c.col(f) = 100.0 * mass.cwiseProduct(principal.col(f).cwiseAbs2()) / (sigma[f] * sigma[f]);
  return c;
}

namespace {

// The figures of the active points of one side from their principal
// coordinates: standard coordinates, contributions (per cent of each factor's
// eigenvalue), squared cosines and quality.
void activeFigures(Points& p, const Side& side, const MatrixXd& principal, const std::vector<Real>& dist2,
                   const VectorXd& sigma) {
  const Index n = static_cast<Index>(side.active.size());
  p.index = side.active;
  p.mass = asVector(side.mass);
  p.dist2.resize(n);
  p.inertia.resize(n);
  for (Index i = 0; i < n; ++i) {
    p.dist2[i] = static_cast<double>(dist2[at(i)]);
    p.inertia[i] = static_cast<double>(side.mass[at(i)] * dist2[at(i)]);
  }
  p.principal = principal.topRows(n);
  p.standard = p.principal * sigma.cwiseInverse().asDiagonal();
  p.contribution = contributions(p.mass, p.principal, sigma);
  p.cos2 = squaredCosines(p.principal, p.dist2);
  p.quality = qualities(p.cos2);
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
  for (Index s = 0, row = first; s < n; ++s) {
    const Real known = sums.kept[at(s)] + sums.outside[at(s)];
    sp.outside[s] = known > 0 ? static_cast<double>(sums.outside[at(s)] / known) : none;
    if (!placed[at(s)]) continue;
    sp.dist2[s] = static_cast<double>(dist2[at(row)]);
    sp.principal.row(s) = principal.row(row);
    ++row;
  }
  sp.cos2 = squaredCosines(sp.principal, sp.dist2);
  sp.quality = qualities(sp.cos2);
  for (Index s = 0; s < n; ++s)
    if (!placed[at(s)]) {
      sp.cos2.row(s).setConstant(none);
      sp.quality[s] = none;
    }
}

}  // namespace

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

namespace {

Note pointsNote(NoteKind kind, const std::vector<Index>& points) {
  Note n;
  n.kind = kind;
  n.points = points;
  return n;
}

Real weightedSum(const std::vector<Real>& mass, const std::vector<Real>& dist2) {
  Real s = 0;
  for (std::size_t k = 0; k < mass.size(); ++k) s += mass[k] * dist2[k];
  return s;
}

}  // namespace

Result analyse(const Table& table, const Options& options) {
  Result res;
  const std::function<void(Note)> note = [&](Note n) {
    res.notes.push_back(std::move(n));
    if (options.notify) options.notify(res.notes.back());
  };
  const Membership member = membership(table, options);
  // The threads of every long loop (one for a small table).
  const double cells = table.sparse ? static_cast<double>(table.sparseCells.nonZeros())
                                    : static_cast<double>(table.rows) * static_cast<double>(table.columns);
  WorkerPool pool(cells > parallelFrom ? threadsFor(options.threads) : 1);
  const CellShares shares = cellSharesOf(table, pool);
  const Margins g = margins(table, member, shares);
  const Side rows = sideOf(g.row, member.supRow), columns = sideOf(g.column, member.supColumn);
  res.zeroRows = rows.zero;
  res.zeroColumns = columns.zero;
  if (!rows.zero.empty()) note(pointsNote(NoteKind::ZeroRows, rows.zero));
  if (!columns.zero.empty()) note(pointsNote(NoteKind::ZeroColumns, columns.zero));
  const SupplementarySums supRowSums = supplementarySums(table, rows, columns, true, g, shares);
  const SupplementarySums supColumnSums = supplementarySums(table, columns, rows, false, g, shares);
  const std::vector<bool> rowsPlaced = placement(rows.supplementary, supRowSums, true, note);
  const std::vector<bool> columnsPlaced = placement(columns.supplementary, supColumnSums, false, note);
  const Index la = static_cast<Index>(rows.active.size()), lc = static_cast<Index>(columns.active.size());
  if (la < 2 || lc < 2) throw Failure(FailureKind::TooFewActive, la, lc);

  // Distances, inertias and the chi-square, before the decomposition.
  const Profiles rowProfiles = profilesOf(rows, columns, g.row, supRowSums, rowsPlaced, true, g.exponent);
  const Profiles columnProfiles = profilesOf(columns, rows, g.column, supColumnSums, columnsPlaced, false, g.exponent);
  std::vector<Real> rowCovered, columnCovered;
  const std::vector<Real> rowDist2 = squaredDistances(table, rowProfiles, shares, rowCovered);
  const std::vector<Real> columnDist2 = squaredDistances(table, columnProfiles, shares, columnCovered);
  const Real inertia = weightedSum(rows.mass, rowDist2);
  const Real total = std::ldexp(rows.total, g.exponent);
  res.total = static_cast<double>(total);
  res.totalInertia = static_cast<double>(inertia);
  res.chiSquare = static_cast<double>(total * inertia);
  res.degreesOfFreedom = static_cast<double>(la - 1) * static_cast<double>(lc - 1);
  res.pValue = std::isfinite(res.chiSquare) ? chiSquareUpperTail(res.chiSquare, res.degreesOfFreedom) : 0.0;

  const bool dense = goesDense(table, options, la, lc);
  const Decomposition d = decompose(table, options, rows, columns, g, dense, shares, note);
  res.sparsePath = !dense;
  res.iterations = d.iterations;
  const Index k = factorsKept(d, options, la, lc, res, note);
  res.singularValues = d.sigma.head(k);
  res.eigenvalues = res.singularValues.array().square();
  MatrixXd u = d.u.leftCols(k), v = d.v.leftCols(k);
  orient(u, v);

  // Every point from its profile: the rows over the columns' standard
  // coordinates, the columns over the rows'.
  const MatrixXd columnStandard = standardOf(v, columns.mass), rowStandard = standardOf(u, rows.mass);
  const MatrixXd rowPrincipal = transitionCoordinates(table, rowProfiles, columnStandard, rowCovered, shares);
  const MatrixXd columnPrincipal = transitionCoordinates(table, columnProfiles, rowStandard, columnCovered, shares);
  activeFigures(res.rows, rows, rowPrincipal, rowDist2, res.singularValues);
  activeFigures(res.columns, columns, columnPrincipal, columnDist2, res.singularValues);
  supplementaryFigures(res.supRows, rows, supRowSums, rowsPlaced, rowPrincipal, rowDist2, k);
  supplementaryFigures(res.supColumns, columns, supColumnSums, columnsPlaced, columnPrincipal, columnDist2, k);
  return res;
}

}  // namespace meridot::ca
