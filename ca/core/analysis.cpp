// The analysis in its order: the margins and the two sides of the table, the
// supplementary points' totals, the profiles' distances and the chi-square,
// the decomposition of S by the path the table takes, then the figures of
// every point (the steps of steps.h, each in a file of its own).
#include "ca/core/analysis.h"

#include <Eigen/SparseCore>
#include <algorithm>
#include <cmath>
#include <new>

#include "ca/core/cells.h"
#include "ca/core/chisquare.h"
#include "ca/core/decomposition.h"
#include "ca/core/parallel.h"
#include "ca/core/steps.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

using namespace steps;

namespace {

// A table held whole goes the full way when its cells are at most this many
// (the dense S and its decomposition then fit in memory and time).
constexpr double denseCellsLimit = 5e7;

// The truncated path applies S to the table's own cells, in double: a table
// whose largest value is 2^e with |e| beyond this is copied, scaled by 2^-e,
// so that no product with it overflows or falls below the normal numbers.
constexpr int operatorExponentLimit = 500;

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

Real weightedSum(const std::vector<Real>& mass, const std::vector<Real>& dist2) {
  Real s = 0;
  for (std::size_t k = 0; k < mass.size(); ++k) s += mass[k] * dist2[k];
  return s;
}

}  // namespace

Note pointsNote(NoteKind kind, const std::vector<Index>& points) {
  Note n;
  n.kind = kind;
  n.points = points;
  return n;
}

Result analyse(const Table& table, const Options& options) {
  Result res;
  const std::function<void(Note)> note = [&](Note n) {
    res.notes.push_back(std::move(n));
    if (options.notify) options.notify(res.notes.back());
  };
  const SupplementarySets member = supplementarySets(table.rows, table.columns, options);
  // The threads of every long loop (one for a small table).
  const double cells = table.sparse ? static_cast<double>(table.sparseCells.nonZeros())
                                    : static_cast<double>(table.rows) * static_cast<double>(table.columns);
  WorkerPool pool(cells > parallelFrom ? threadsFor(options.threads) : 1);
  const CellShares shares = cellSharesOf(table, pool);
  const Margins g = margins(table, member, shares);
  const Side rows = sideOf(g.row, member.rows), columns = sideOf(g.column, member.columns);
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
