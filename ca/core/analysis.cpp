#include "ca/core/analysis.h"

#include <algorithm>
#include <cmath>

#include "ca/core/chisquare.h"
#include "ca/core/decomposition.h"
#include "ca/core/parallel.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

namespace {

// Calls f(i, j, value) for each non-zero cell of the table.
template <typename F>
void forEachCell(const Table& t, F&& f) {
  if (t.sparse) {
    for (Index i = 0; i < t.sparseCells.outerSize(); ++i)
      for (SparseTable::InnerIterator it(t.sparseCells, i); it; ++it)
        if (it.value() != 0) f(i, static_cast<Index>(it.col()), it.value());
  } else {
    for (Index i = 0; i < t.rows; ++i)
      for (Index j = 0; j < t.columns; ++j)
        if (t.dense(i, j) != 0) f(i, j, t.dense(i, j));
  }
}

}  // namespace

Result analyse(const Table& table, const Options& options) {
  Result res;
  auto note = [&](Note n) {
    res.notes.push_back(n);
    if (options.notify) options.notify(res.notes.back());
  };
  std::vector<char> supRow(static_cast<std::size_t>(table.rows), 0), supCol(static_cast<std::size_t>(table.columns), 0);
  for (Index i : options.supRows) {
    if (i < 0 || i >= table.rows)
      throw Failure(FailureKind::SupplementaryRowOutside, i, table.rows);
    supRow[static_cast<std::size_t>(i)] = 1;
  }
  for (Index j : options.supColumns) {
    if (j < 0 || j >= table.columns)
      throw Failure(FailureKind::SupplementaryColumnOutside, j, table.columns);
    supCol[static_cast<std::size_t>(j)] = 1;
  }
  // Totals: of each row over the active columns, of each column over the active rows.
  VectorXd rowSum = VectorXd::Zero(table.rows), colSum = VectorXd::Zero(table.columns);
  forEachCell(table, [&](Index i, Index j, double v) {
    if (!supCol[static_cast<std::size_t>(j)]) rowSum[i] += v;
    if (!supRow[static_cast<std::size_t>(i)]) colSum[j] += v;
  });
  std::vector<Index> rowPos(static_cast<std::size_t>(table.rows), -1), colPos(static_cast<std::size_t>(table.columns), -1);
  std::vector<Index> zeroSupRows, zeroSupCols;
  for (Index i = 0; i < table.rows; ++i) {
    if (rowSum[i] > 0) {
      if (supRow[static_cast<std::size_t>(i)]) {
        res.supRows.index.push_back(i);
      } else {
        rowPos[static_cast<std::size_t>(i)] = static_cast<Index>(res.rows.index.size());
        res.rows.index.push_back(i);
      }
    } else {
      (supRow[static_cast<std::size_t>(i)] ? zeroSupRows : res.zeroRows).push_back(i);
    }
  }
  for (Index j = 0; j < table.columns; ++j) {
    if (colSum[j] > 0) {
      if (supCol[static_cast<std::size_t>(j)]) {
        res.supColumns.index.push_back(j);
      } else {
        colPos[static_cast<std::size_t>(j)] = static_cast<Index>(res.columns.index.size());
        res.columns.index.push_back(j);
      }
    } else {
      (supCol[static_cast<std::size_t>(j)] ? zeroSupCols : res.zeroColumns).push_back(j);
    }
  }
  if (!res.zeroRows.empty()) note({NoteKind::ZeroRows, res.zeroRows});
  if (!res.zeroColumns.empty()) note({NoteKind::ZeroColumns, res.zeroColumns});
  if (!zeroSupRows.empty()) note({NoteKind::SupplementaryRowsEmpty, zeroSupRows});
  if (!zeroSupCols.empty()) note({NoteKind::SupplementaryColumnsEmpty, zeroSupCols});
  const Index la = static_cast<Index>(res.rows.index.size()), lc = static_cast<Index>(res.columns.index.size());
  if (la < 2 || lc < 2)
    throw Failure(FailureKind::TooFewActive, la, lc);

  // The active table over its total.
  double total = 0;
  for (Index i : res.rows.index) total += rowSum[i];
  res.total = total;
  VectorXd r(la), c(lc);
  for (Index k = 0; k < la; ++k) r[k] = rowSum[res.rows.index[static_cast<std::size_t>(k)]] / total;
  for (Index k = 0; k < lc; ++k) c[k] = colSum[res.columns.index[static_cast<std::size_t>(k)]] / total;
  const VectorXd sqrtR = r.cwiseSqrt(), sqrtC = c.cwiseSqrt();
  const VectorXd invSqrtR = sqrtR.cwiseInverse(), invSqrtC = sqrtC.cwiseInverse();

  // Squared distances of the profiles to the centroid, over the non-zero cells
  // (the others each add the mass of their column or row): the same sums for
  // a table held whole and a sparse one.
  {
    VectorXd rowSq = VectorXd::Zero(la), rowCovered = VectorXd::Zero(la);
    VectorXd colSq = VectorXd::Zero(lc), colCovered = VectorXd::Zero(lc);
    forEachCell(table, [&](Index i, Index j, double v) {
      const Index pi = rowPos[static_cast<std::size_t>(i)], pj = colPos[static_cast<std::size_t>(j)];
      if (pi < 0 || pj < 0) return;
      const double p = v / total;
      const double qr = p / r[pi] - c[pj], qc = p / c[pj] - r[pi];
      rowSq[pi] += qr * qr / c[pj];
      rowCovered[pi] += c[pj];
      colSq[pj] += qc * qc / r[pi];
      colCovered[pj] += r[pi];
    });
    res.rows.dist2 = rowSq + (VectorXd::Ones(la) - rowCovered).cwiseMax(0.0);
    res.columns.dist2 = colSq + (VectorXd::Ones(lc) - colCovered).cwiseMax(0.0);
  }
  res.rows.mass = r;
  res.columns.mass = c;
  res.rows.inertia = r.cwiseProduct(res.rows.dist2);
  res.columns.inertia = c.cwiseProduct(res.columns.dist2);
  res.totalInertia = res.rows.inertia.sum();
  res.chiSquare = total * res.totalInertia;
  res.degreesOfFreedom = static_cast<double>(la - 1) * static_cast<double>(lc - 1);
  res.pValue = chiSquareUpperTail(res.chiSquare, res.degreesOfFreedom);

  // The decomposition.
  const Index smaller = std::min(la, lc);
  bool dense = false;
  switch (options.method) {
    case Method::Dense: dense = true; break;
    case Method::Sparse: dense = false; break;
    case Method::Auto:
      dense = !table.sparse && smaller <= denseLimit && static_cast<double>(la) * static_cast<double>(lc) <= 5e7;
      break;
  }
  if (options.progress) options.progress(dense ? Stage::FullDecomposition : Stage::TruncatedDecomposition, 0);
  const double cells = table.sparse ? static_cast<double>(table.sparseCells.nonZeros())
                                    : static_cast<double>(table.rows) * static_cast<double>(table.columns);
  WorkerPool pool(cells > parallelFrom ? threadsFor(options.threads) : 1);
  if (pool.size() < pool.asked()) {
    Note n{NoteKind::FewerThreads, {}};
    n.size = pool.size();
    n.asked = pool.asked();
    note(n);
  }
  Decomposition d;
  if (dense) {
    MatrixXd s = -sqrtR * sqrtC.transpose();
    const VectorXd rowScale = invSqrtR / total;
    forEachCell(table, [&](Index i, Index j, double v) {
      const Index pi = rowPos[static_cast<std::size_t>(i)], pj = colPos[static_cast<std::size_t>(j)];
      if (pi >= 0 && pj >= 0) s(pi, pj) += v * rowScale[pi] * invSqrtC[pj];
    });
    d = denseDecomposition(s, options.dims, options.gramFrom, pool);
  } else {
    ActiveTable a;
    if (!table.sparse) {
      a.own = table.dense.sparseView();
      a.own.makeCompressed();
      a.cells = &a.own;
    } else if (!table.sparseCells.isCompressed()) {
      a.own = table.sparseCells;
      a.own.makeCompressed();
      a.cells = &a.own;
    } else {
      a.cells = &table.sparseCells;
    }
    a.rows = res.rows.index;
    a.columns = res.columns.index;
    a.rowScale = invSqrtR / total;
    a.sqrtR = sqrtR;
    a.sqrtC = sqrtC;
    a.invSqrtC = invSqrtC;
    a.pool = &pool;
    a.parts = sharesOf(*a.cells, a.rows);
    d = sparseDecomposition(a, options.dims, options.progress);
  }
  res.sparsePath = !dense;
  res.iterations = d.iterations;
  const double largest = d.sigma.size() ? d.sigma[0] : 0.0;
  if (!(largest > 1e-12))
    throw Failure(FailureKind::RankOne);
  Index positive = 0;
  while (positive < d.sigma.size() && d.sigma[positive] > rankTolerance * largest) ++positive;
  res.fullDecomposition = d.complete;
  const bool rankKnown = d.complete || positive < d.sigma.size();
  if (rankKnown) res.allEigenvalues = d.sigma.head(positive).array().square();
  Index k = std::min<Index>(options.dims, positive);
  if (rankKnown && positive < options.dims && options.dimsGiven) {
    Note n{NoteKind::RankBelowAsked, {}};
    n.rank = positive + 1;
    n.factors = positive;
    n.asked = options.dims;
    note(n);
  } else if (rankKnown && positive < smaller - 1) {
    Note n{NoteKind::RankBelowSize, {}};
    n.rank = positive + 1;
    n.factors = positive;
    n.size = smaller;
    n.sizeIsRows = la <= lc;
    note(n);
  }
  res.singularValues = d.sigma.head(k);
  res.eigenvalues = res.singularValues.array().square();
  MatrixXd u = d.u.leftCols(k), v = d.v.leftCols(k);
  // The same orientation whatever the path: the largest column entry is positive.
  for (Index f = 0; f < k; ++f) {
    Index at = 0;
    v.col(f).cwiseAbs().maxCoeff(&at);
    if (v(at, f) < 0) {
      v.col(f) = -v.col(f);
      u.col(f) = -u.col(f);
    }
  }
  auto fill = [&](Points& p, const MatrixXd& vectors, const VectorXd& invSqrtMass) {
    p.standard = invSqrtMass.asDiagonal() * vectors;
    p.principal = p.standard * res.singularValues.asDiagonal();
    p.contribution = 100.0 * vectors.array().square();
    p.cos2 = p.principal.array().square().colwise() / p.dist2.array();
    p.quality = p.cos2.rowwise().sum();
  };
  fill(res.rows, u, invSqrtR);
  fill(res.columns, v, invSqrtC);

  // Supplementary points: the profile times the standard coordinates of the other side.
  auto place = [&](SupplementaryPoints& sp, const VectorXd& sums, const MatrixXd& otherStandard,
                   const VectorXd& otherMass, bool rowsPlaced) {
    const Index n = static_cast<Index>(sp.index.size());
    sp.principal = MatrixXd::Zero(n, k);
    sp.dist2.resize(n);
    sp.cos2.resize(n, k);
    if (n == 0) return;
    std::vector<Index> at(static_cast<std::size_t>(rowsPlaced ? table.rows : table.columns), -1);
    for (Index s = 0; s < n; ++s) at[static_cast<std::size_t>(sp.index[static_cast<std::size_t>(s)])] = s;
    VectorXd sum = VectorXd::Zero(n), covered = VectorXd::Zero(n);
    forEachCell(table, [&](Index i, Index j, double x) {
      const Index s = at[static_cast<std::size_t>(rowsPlaced ? i : j)];
      const Index o = rowsPlaced ? colPos[static_cast<std::size_t>(j)] : rowPos[static_cast<std::size_t>(i)];
      if (s < 0 || o < 0) return;
      const double q = x / sums[sp.index[static_cast<std::size_t>(s)]];
      sp.principal.row(s) += q * otherStandard.row(o);
      const double dq = q - otherMass[o];
      sum[s] += dq * dq / otherMass[o];
      covered[s] += otherMass[o];
    });
    for (Index s = 0; s < n; ++s) sp.dist2[s] = sum[s] + std::max(0.0, 1.0 - covered[s]);
    sp.cos2 = sp.principal.array().square().colwise() / sp.dist2.array();
  };
  place(res.supRows, rowSum, res.columns.standard, c, true);
  place(res.supColumns, colSum, res.rows.standard, r, false);
  return res;
}

}  // namespace meridot::ca
