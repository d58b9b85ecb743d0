#include "ca/core/decomposition.h"

#include <Eigen/Eigenvalues>
#include <Eigen/SVD>
#include <Spectra/MatOp/DenseSymMatProd.h>
#include <Spectra/SymEigsSolver.h>
#include <algorithm>
#include <cmath>

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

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

namespace {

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
  GramOperator(const ActiveTable& a, bool overColumns, const ProgressFunction& progress)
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
    if (progress_ && products_ % 10 == 0) progress_(Stage::Products, products_);
  }
  long products() const { return products_; }
  // S x or S' y alone.
  void times(const double* x, double* y) const { applyS(a_, x, y, z_); }
  void timesTransposed(const double* y, double* x) const { applySt(a_, y, x, sums_); }

 private:
  const ActiveTable& a_;
  bool overColumns_;
  const ProgressFunction& progress_;
  mutable VectorXd inner_, z_;
  mutable std::vector<VectorXd> sums_;
  mutable long products_ = 0;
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

}  // namespace

Decomposition denseDecomposition(const MatrixXd& s, Index wanted, Index gramFrom, WorkerPool& pool) {
  Decomposition d;
  d.complete = true;
  if (std::min(s.rows(), s.cols()) < gramFrom) {
    Eigen::BDCSVD<MatrixXd> svd(s, Eigen::ComputeThinU | Eigen::ComputeThinV);
    if (svd.info() != Eigen::Success) throw Failure(FailureKind::DecompositionFailed);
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
  if (values.info() != Eigen::Success) throw Failure(FailureKind::GramDecompositionFailed);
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
    if (all.info() != Eigen::Success) throw Failure(FailureKind::GramDecompositionFailed);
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
Decomposition sparseDecomposition(const ActiveTable& a, int wanted, const ProgressFunction& progress) {
  const bool overColumns = a.lc() <= a.la();
  const Index n = overColumns ? a.lc() : a.la();
  const Index nev = std::min<Index>(wanted, n - 1);
  // As many Lanczos vectors as RSpectra takes by default: on document x term
  // tables more of them only add products before the first restart.
  const Index ncv = std::min<Index>(n, std::max<Index>(2 * nev + 1, 20));
  GramOperator op(a, overColumns, progress);
  Spectra::SymEigsSolver<GramOperator> eigs(op, nev, ncv);
  // A start that is the same at every run, so that the results are too.
  VectorXd start(n);
  for (Index k = 0; k < n; ++k) start[k] = 1.0 + 0.5 * std::sin(static_cast<double>(k) * 1.618033988749895 + 0.3);
  eigs.init(start.data());
  eigs.compute(Spectra::SortRule::LargestAlge, 10000, 1e-13, Spectra::SortRule::LargestAlge);
  MatrixXd basis = eigs.eigenvectors();
  Decomposition d;
  d.iterations = static_cast<int>(op.products());
  if (basis.cols() == 0) throw Failure(FailureKind::NotConverged);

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
      throw Failure(FailureKind::NotConverged, op.products());
  }
  d.complete = nev == n - 1;
  return d;
}

}  // namespace meridot::ca
