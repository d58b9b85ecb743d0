#include "ca/analysis.h"

#include <Eigen/SVD>
#include <Eigen/Eigenvalues>
#include <Spectra/MatOp/DenseSymMatProd.h>
#include <Spectra/SymEigsSolver.h>
#include <algorithm>
#include <cmath>

#include "ca/chisquare.h"
#include "ca/parallel.h"
#include "companion/support.h"

namespace meridot::ca {

using companion::Failure;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

namespace {

// Singular values below this share of the largest are taken as zero: the
// table's rank is the count of the others plus one.
constexpr double rankTolerance = 1e-10;

std::string listOf(const std::vector<Index>& points, const std::vector<std::string>& names, const char* one,
                   const char* many) {
  std::string s = points.size() == 1 ? one : many;
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (k == 8) {
      s += " and " + std::to_string(points.size() - k) + " more";
      break;
    }
    s += (k == 0 ? " " : ", ") + std::to_string(points[k] + 1);
    const std::size_t at = static_cast<std::size_t>(points[k]);
    if (at < names.size() && !names[at].empty()) s += " (" + names[at] + ")";
  }
  return s;
}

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

// Products with fewer cells than this are not worth sharing between threads.
constexpr Index parallelFrom = 100000;
// The shares of a larger product: the same count whatever the threads, so that
// the sums, and the results, are the same at any count of threads.
constexpr int productShares = 16;

// The active part of the table as the truncated path sees it: the table's own
// cells in compressed rows (never copied, never transposed), the rows and
// columns left out weighed zero. P = X / total, so that
//   S = D_r^(-1/2) (P - r c') D_c^(-1/2) = rowScale X colScale - sqrt(r) sqrt(c)'.
struct ActiveTable {
  const SparseTable* cells = nullptr;
  SparseTable own;                   // the cells of a table held whole, when it goes the truncated way
  std::vector<Index> rows, columns;  // the active ones, as indices of the table
  VectorXd rowScale;                 // over the active rows: 1 / (total sqrt(r))
  VectorXd sqrtR, sqrtC, invSqrtC;   // over the active rows, the active columns
  std::vector<Index> parts;          // bounds of the shares of the active rows, by cells
  WorkerPool* pool = nullptr;
  Index la() const { return static_cast<Index>(rows.size()); }
  Index lc() const { return static_cast<Index>(columns.size()); }
  int shares() const { return static_cast<int>(parts.size()) - 1; }
};

// Splits the active rows into shares of about as many cells each.
std::vector<Index> sharesOf(const SparseTable& cells, const std::vector<Index>& rows) {
  Index total = 0;
  for (Index i : rows) total += cells.outerIndexPtr()[i + 1] - cells.outerIndexPtr()[i];
  const int n = total > parallelFrom ? productShares : 1;
  std::vector<Index> bounds{0};
  Index seen = 0;
  for (Index k = 0; k < static_cast<Index>(rows.size()); ++k) {
    seen += cells.outerIndexPtr()[rows[static_cast<std::size_t>(k)] + 1] - cells.outerIndexPtr()[rows[static_cast<std::size_t>(k)]];
    if (static_cast<int>(bounds.size()) < n && seen * n >= total * static_cast<Index>(bounds.size())) bounds.push_back(k + 1);
  }
  if (bounds.back() != static_cast<Index>(rows.size())) bounds.push_back(static_cast<Index>(rows.size()));
  return bounds;
}

// y = S x (x over the active columns, y over the active rows); z is over the
// table's columns, zero at the columns left out.
void applyS(const ActiveTable& a, const double* x, double* y, VectorXd& z) {
  double centre = 0;
  for (Index k = 0; k < a.lc(); ++k) {
    z[a.columns[static_cast<std::size_t>(k)]] = x[k] * a.invSqrtC[k];
    centre += a.sqrtC[k] * x[k];
  }
  const SparseTable& m = *a.cells;
  const int* outer = m.outerIndexPtr();
  const int* inner = m.innerIndexPtr();
  const double* value = m.valuePtr();
  a.pool->run(a.shares(), [&](int p) {
    for (Index k = a.parts[static_cast<std::size_t>(p)]; k < a.parts[static_cast<std::size_t>(p) + 1]; ++k) {
      const Index i = a.rows[static_cast<std::size_t>(k)];
      double sum = 0;
      for (int c = outer[i]; c < outer[i + 1]; ++c) sum += value[c] * z[inner[c]];
      y[k] = a.rowScale[k] * sum - a.sqrtR[k] * centre;
    }
  });
}

// x = S' y, from the same rows: each share sums into its own line over the
// table's columns, then the lines are added.
void applySt(const ActiveTable& a, const double* y, double* x, std::vector<VectorXd>& sums) {
  const SparseTable& m = *a.cells;
  const int* outer = m.outerIndexPtr();
  const int* inner = m.innerIndexPtr();
  const double* value = m.valuePtr();
  double centre = 0;
  for (Index k = 0; k < a.la(); ++k) centre += a.sqrtR[k] * y[k];
  a.pool->run(a.shares(), [&](int p) {
    VectorXd& acc = sums[static_cast<std::size_t>(p)];
    acc.setZero();
    for (Index k = a.parts[static_cast<std::size_t>(p)]; k < a.parts[static_cast<std::size_t>(p) + 1]; ++k) {
      const Index i = a.rows[static_cast<std::size_t>(k)];
      const double w = y[k] * a.rowScale[k];
      for (int c = outer[i]; c < outer[i + 1]; ++c) acc[inner[c]] += value[c] * w;
    }
  });
  const int shares = a.shares();
  const Index lc = a.lc();
  const int blocks = lc > 20000 && shares > 1 ? shares : 1;
  a.pool->run(blocks, [&](int b) {
    for (Index k = lc * b / blocks; k < lc * (b + 1) / blocks; ++k) {
      const Index j = a.columns[static_cast<std::size_t>(k)];
      double sum = 0;
      for (int p = 0; p < shares; ++p) sum += sums[static_cast<std::size_t>(p)][j];
      x[k] = a.invSqrtC[k] * sum - a.sqrtC[k] * centre;
    }
  });
}

// S'S (or SS' when the rows are fewer) plus the identity, as Spectra takes an
// operator: the shift keeps the convergence test relative to 1, so that the
// small eigenvalues are found as accurately as the large ones.
class GramOperator {
 public:
  using Scalar = double;
  GramOperator(const ActiveTable& a, bool overColumns, const std::function<void(const std::string&)>& progress)
      : a_(a), overColumns_(overColumns), progress_(progress), inner_(overColumns ? a.la() : a.lc()),
        z_(VectorXd::Zero(a.cells->cols())), sums_(static_cast<std::size_t>(a.shares()), VectorXd(a.cells->cols())) {}
  Index rows() const { return overColumns_ ? a_.lc() : a_.la(); }
  Index cols() const { return rows(); }
  void perform_op(const double* x, double* y) const {
    if (overColumns_) {
      applyS(a_, x, inner_.data(), z_);
      applySt(a_, inner_.data(), y, sums_);
    } else {
      applySt(a_, x, inner_.data(), sums_);
      applyS(a_, inner_.data(), y, z_);
    }
    const Index n = rows();
    for (Index k = 0; k < n; ++k) y[k] += x[k];
    ++products_;
    if (progress_ && products_ % 10 == 0) progress_("it\xC3\xA9rations : " + std::to_string(products_) + " produits");
  }
  long products() const { return products_; }
  // S x or S' y alone.
  void times(const double* x, double* y) const { applyS(a_, x, y, z_); }
  void timesTransposed(const double* y, double* x) const { applySt(a_, y, x, sums_); }

 private:
  const ActiveTable& a_;
  bool overColumns_;
  const std::function<void(const std::string&)>& progress_;
  mutable VectorXd inner_, z_;
  mutable std::vector<VectorXd> sums_;
  mutable long products_ = 0;
};

struct Decomposition {
  VectorXd sigma;
  MatrixXd u, v;  // left (rows) and right (columns) singular vectors
  bool complete = false;
  int iterations = 0;
};

// From orthonormal vectors `basis` of one side and `other` = S basis (or S'
// basis) the decomposition of that small matrix: the singular values come
// from S itself, not from its square.
void decomposeFromOneSide(const MatrixXd& basis, const MatrixXd& other, bool basisOverColumns, Decomposition& d) {
  Eigen::HouseholderQR<MatrixXd> qr(other);
  MatrixXd q = qr.householderQ() * MatrixXd::Identity(other.rows(), basis.cols());
  MatrixXd r = qr.matrixQR().topRows(basis.cols()).triangularView<Eigen::Upper>();
  Eigen::JacobiSVD<MatrixXd> small(r, Eigen::ComputeFullU | Eigen::ComputeFullV);
  d.sigma = small.singularValues();
  MatrixXd near = q * small.matrixU();
  MatrixXd far = basis * small.matrixV();
  d.u = basisOverColumns ? near : far;
  d.v = basisOverColumns ? far : near;
}

// Eigenvalues of the Gram matrix below this share of the largest are its
// rounding, not the table's: the square of a singular value is known to about
// the size of the matrix times the machine's precision of the largest.
constexpr double gramRankTolerance = 1e-11;

Decomposition denseDecomposition(const MatrixXd& s, Index wanted, Index gramFrom, WorkerPool& pool) {
  Decomposition d;
  d.complete = true;
  if (std::min(s.rows(), s.cols()) < gramFrom) {
    Eigen::BDCSVD<MatrixXd> svd(s, Eigen::ComputeThinU | Eigen::ComputeThinV);
    if (svd.info() != Eigen::Success) throw Failure("the singular value decomposition failed");
    d.sigma = svd.singularValues();
    d.u = svd.matrixU();
    d.v = svd.matrixV();
    return d;
  }
  // A large table: the eigenvalues and vectors of the Gram matrix of its
  // smaller side (its lower half, in column panels shared between threads),
  // then the singular values and both sides from S times those vectors.
  const bool overColumns = s.cols() <= s.rows();
  const Index n = overColumns ? s.cols() : s.rows();
  MatrixXd g = MatrixXd::Zero(n, n);
  const Index panel = 32;
  const int panels = static_cast<int>((n + panel - 1) / panel);
  pool.run(panels, [&](int p) {
    const Index first = p * panel, width = std::min(panel, n - first);
    if (overColumns)
      g.block(first, first, n - first, width).noalias() =
          s.middleCols(first, n - first).transpose() * s.middleCols(first, width);
    else
      g.block(first, first, n - first, width).noalias() =
          s.middleRows(first, n - first) * s.middleRows(first, width).transpose();
  });
  // Every eigenvalue, then the vectors of the ones asked for alone, by
  // iterations over the Gram matrix (a few of them are much cheaper than all).
  Eigen::SelfAdjointEigenSolver<MatrixXd> values(g, Eigen::EigenvaluesOnly);
  if (values.info() != Eigen::Success) throw Failure("the eigen decomposition of the table's Gram matrix failed");
  const VectorXd lambda = values.eigenvalues().reverse();  // largest first
  const double largest = std::max(0.0, lambda[0]);
  Index kept = 0;
  while (kept < n && lambda[kept] > gramRankTolerance * largest) ++kept;
  const Index nev = std::max<Index>(1, std::min<Index>(wanted, kept));
  MatrixXd basis;
  if (2 * nev + 20 < n) {
    Spectra::DenseSymMatProd<double> product(g);
    Spectra::SymEigsSolver<Spectra::DenseSymMatProd<double>> eigs(product, nev, std::min<Index>(n, 2 * nev + 20));
    VectorXd start(n);
    for (Index k = 0; k < n; ++k) start[k] = 1.0 + 0.5 * std::sin(static_cast<double>(k) * 1.618033988749895 + 0.3);
    eigs.init(start.data());
    eigs.compute(Spectra::SortRule::LargestAlge, 100000, 1e-14, Spectra::SortRule::LargestAlge);
    if (eigs.info() == Spectra::CompInfo::Successful) basis = eigs.eigenvectors();
  }
  if (basis.cols() != nev) {
    Eigen::SelfAdjointEigenSolver<MatrixXd> all(g, Eigen::ComputeEigenvectors);
    if (all.info() != Eigen::Success) throw Failure("the eigen decomposition of the table's Gram matrix failed");
    basis = all.eigenvectors().rowwise().reverse().leftCols(nev);
  }
  MatrixXd other = overColumns ? MatrixXd(s * basis) : MatrixXd(s.transpose() * basis);
  decomposeFromOneSide(basis, other, overColumns, d);
  // Past the factors asked for, the square roots of the Gram's eigenvalues;
  // those below its rounding are zero for the rank.
  d.sigma.conservativeResize(n);
  for (Index k = nev; k < n; ++k) d.sigma[k] = k < kept ? std::sqrt(lambda[k]) : 0.0;
  return d;
}
Decomposition sparseDecomposition(const ActiveTable& a, int wanted, const Options& options) {
  const bool overColumns = a.lc() <= a.la();
  const Index n = overColumns ? a.lc() : a.la();
  const Index nev = std::min<Index>(wanted, n - 1);
  // As many Lanczos vectors as RSpectra takes by default: on document x term
  // tables more of them only add products before the first restart.
  const Index ncv = std::min<Index>(n, std::max<Index>(2 * nev + 1, 20));
  GramOperator op(a, overColumns, options.progress);
  Spectra::SymEigsSolver<GramOperator> eigs(op, nev, ncv);
  // A start that is the same at every run, so that the results are too.
  VectorXd start(n);
  for (Index k = 0; k < n; ++k) start[k] = 1.0 + 0.5 * std::sin(static_cast<double>(k) * 1.618033988749895 + 0.3);
  eigs.init(start.data());
  eigs.compute(Spectra::SortRule::LargestAlge, 10000, 1e-13, Spectra::SortRule::LargestAlge);
  MatrixXd basis = eigs.eigenvectors();
  Decomposition d;
  d.iterations = static_cast<int>(op.products());
  if (basis.cols() == 0) throw Failure("the iterations of the truncated decomposition did not converge");

  MatrixXd other(overColumns ? a.la() : a.lc(), basis.cols());
  for (Index k = 0; k < basis.cols(); ++k) {
    if (overColumns)
      op.times(basis.col(k).data(), other.col(k).data());
    else
      op.timesTransposed(basis.col(k).data(), other.col(k).data());
  }
  decomposeFromOneSide(basis, other, overColumns, d);
  if (eigs.info() != Spectra::CompInfo::Successful) {
    // A table of lower rank: the null space is not reached by the iterations;
    // what converged is enough when it reaches a zero singular value.
    const bool reachedZero = d.sigma.size() > 0 && d.sigma[d.sigma.size() - 1] <= rankTolerance * d.sigma[0];
    if (!reachedZero)
      throw Failure("the iterations of the truncated decomposition did not converge (" +
                    std::to_string(op.products()) + " products)");
  }
  d.complete = nev == n - 1;
  return d;
}

}  // namespace

Result analyse(const Table& table, const Options& options) {
  Result res;
  auto note = [&](const std::string& text) {
    res.notes.push_back(text);
    if (options.notify) options.notify(text);
  };
  std::vector<char> supRow(static_cast<std::size_t>(table.rows), 0), supCol(static_cast<std::size_t>(table.columns), 0);
  for (Index i : options.supRows) {
    if (i < 0 || i >= table.rows)
      throw Failure("supplementary row " + std::to_string(i + 1) + ": the table has " + std::to_string(table.rows) + " rows");
    supRow[static_cast<std::size_t>(i)] = 1;
  }
  for (Index j : options.supColumns) {
    if (j < 0 || j >= table.columns)
      throw Failure("supplementary column " + std::to_string(j + 1) + ": the table has " +
                    std::to_string(table.columns) + " columns");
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
  if (!res.zeroRows.empty())
    note(listOf(res.zeroRows, table.rowNames, "row", "rows") +
                        (res.zeroRows.size() == 1 ? " has" : " have") + " a total of zero and " +
                        (res.zeroRows.size() == 1 ? "is" : "are") + " left out");
  if (!res.zeroColumns.empty())
    note(listOf(res.zeroColumns, table.columnNames, "column", "columns") +
                        (res.zeroColumns.size() == 1 ? " has" : " have") + " a total of zero and " +
                        (res.zeroColumns.size() == 1 ? "is" : "are") + " left out");
  if (!zeroSupRows.empty())
    note("supplementary " + listOf(zeroSupRows, table.rowNames, "row", "rows") +
                        ": nothing in the active columns, not placed");
  if (!zeroSupCols.empty())
    note("supplementary " + listOf(zeroSupCols, table.columnNames, "column", "columns") +
                        ": nothing in the active rows, not placed");
  const Index la = static_cast<Index>(res.rows.index.size()), lc = static_cast<Index>(res.columns.index.size());
  if (la < 2 || lc < 2)
    throw Failure(std::string("the table has ") + std::to_string(la) + " active row(s) and " + std::to_string(lc) +
                  " active column(s) with a total above zero: the analysis needs at least 2 of each");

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
  if (options.progress) options.progress(dense ? "d\xC3\xA9""composition compl\xC3\xA8te" : "d\xC3\xA9""composition tronqu\xC3\xA9""e");
  const double cells = table.sparse ? static_cast<double>(table.sparseCells.nonZeros())
                                    : static_cast<double>(table.rows) * static_cast<double>(table.columns);
  WorkerPool pool(cells > parallelFrom ? threadsFor(options.threads) : 1);
  if (pool.size() < pool.asked())
    note(std::to_string(pool.size()) + " of the " + std::to_string(pool.asked()) +
         " threads asked for could be had (the system's limits): the same figures, computed more slowly");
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
    d = sparseDecomposition(a, options.dims, options);
  }
  res.sparsePath = !dense;
  res.iterations = d.iterations;
  const double largest = d.sigma.size() ? d.sigma[0] : 0.0;
  if (!(largest > 1e-12))
    throw Failure("the table has rank 1: its rows are proportional to one another, there is no factor to extract");
  Index positive = 0;
  while (positive < d.sigma.size() && d.sigma[positive] > rankTolerance * largest) ++positive;
  res.fullDecomposition = d.complete;
  const bool rankKnown = d.complete || positive < d.sigma.size();
  if (rankKnown) res.allEigenvalues = d.sigma.head(positive).array().square();
  Index k = std::min<Index>(options.dims, positive);
  if (rankKnown && positive < options.dims && options.dimsGiven)
    note("the active table has rank " + std::to_string(positive + 1) + ": " + std::to_string(positive) +
                        (positive == 1 ? " factor" : " factors") + ", not " + std::to_string(options.dims));
  else if (rankKnown && positive < smaller - 1)
    note("the active table has rank " + std::to_string(positive + 1) + " (less than its " +
                        std::to_string(smaller) + " " + (la <= lc ? "rows" : "columns") + "): " +
                        std::to_string(positive) + (positive == 1 ? " factor" : " factors"));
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
