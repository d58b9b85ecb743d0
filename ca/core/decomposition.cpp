#include "ca/core/decomposition.h"

#include <Eigen/Eigenvalues>
#include <Eigen/SVD>
#include <Spectra/MatOp/DenseSymMatProd.h>
#include <Spectra/SymEigsSolver.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

#include "ca/core/blas.h"
#include "ca/core/cells.h"
#include "ca/core/gram_operator.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

std::vector<Index> sharesOf(const SparseTable& cells, const std::vector<Index>& rows, int shares) {
  Index total = 0;
  for (Index i : rows) total += cells.outerIndexPtr()[i + 1] - cells.outerIndexPtr()[i];
  const int n = total > parallelFrom ? shares : 1;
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

constexpr double epsilon = std::numeric_limits<double>::epsilon();

// From orthonormal vectors `basis` of one side and `other` = S basis (or S'
// basis) the decomposition of that small matrix: the singular values come
// from S itself, not from its square (Rayleigh-Ritz on S).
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

// The rank from the singular values and the floor.
void settleRank(Decomposition& d, Index rows, Index columns, double totalInertia) {
  d.floor = roundingLevel(rows, columns, totalInertia);
  const Index most = std::min(rows, columns) - 1;
  Index above = 0;
  while (above < d.sigma.size() && d.sigma[above] > d.floor) ++above;
  d.rank = std::min(above, most);
  d.rankKnown = d.complete || above < d.sigma.size() || d.rank == most;
}

// Residuals and orthogonality of the leading factors; the decomposition
// vouches for those that pass, in order. S is given by its two products.
// A factor passes when its residual is within 1e-6 of its own singular value
// (which is then as near an exact one of S as rounded), and its vectors are
// orthogonal to the others' to 1e-10.
constexpr double residualTolerance = 1e-6;      // ||S' u - sigma v||, ||S v - sigma u|| over sigma
constexpr double orthogonalityTolerance = 1e-10;  // |U'U - I|, |V'V - I|
// Singular values this near one another, as a share of themselves, are taken
// as copies of one value in the bound on a factor's accuracy.
constexpr double copiesWithin = 1e-6;

// timesS(f, out) gives S v_f, timesSt(f, out) S' u_f.
template <typename TimesS, typename TimesSt>
void verify(Decomposition& d, Index wanted, const TimesS& timesS, const TimesSt& timesSt) {
  const Index k = std::min({wanted, d.rank, static_cast<Index>(d.u.cols()), static_cast<Index>(d.v.cols())});
  const double scale = d.sigma.size() ? d.sigma[0] : 0.0;
  d.vouched = 0;
  d.worstResidual = d.worstOrthogonality = 0;
  d.accuracy.clear();
  VectorXd su(d.u.rows()), stv(d.v.rows());
  for (Index f = 0; f < k; ++f) {
    timesS(f, su);
    timesSt(f, stv);
    const double residual =
        std::max((su - d.sigma[f] * d.u.col(f)).norm(), (stv - d.sigma[f] * d.v.col(f)).norm()) / scale;
    VectorXd gu = d.u.leftCols(f + 1).transpose() * d.u.col(f), gv = d.v.leftCols(f + 1).transpose() * d.v.col(f);
    gu[f] -= 1;
    gv[f] -= 1;
    const double orthogonality = std::max(gu.cwiseAbs().maxCoeff(), gv.cwiseAbs().maxCoeff());
    if (!(residual * scale <= residualTolerance * d.sigma[f]) || !(orthogonality <= orthogonalityTolerance)) break;
    d.worstResidual = std::max(d.worstResidual, residual);
    d.worstOrthogonality = std::max(d.worstOrthogonality, orthogonality);
    // Values within copiesWithin of each other are copies of one: their
    // vectors span its space, in which no axis is more right than another.
    double gap = d.sigma[f];
    for (Index g = 0; g < d.sigma.size(); ++g)
      if (const double apart = std::abs(d.sigma[g] - d.sigma[f]); apart > copiesWithin * d.sigma[f])
        gap = std::min(gap, apart);
    d.accuracy.push_back(gap > 0 ? residual * scale / gap : std::numeric_limits<double>::infinity());
    ++d.vouched;
  }
  d.unverified = k - d.vouched;
}

// The products of the factors that may be checked made first, a factor's
// S v and S' u each by one thread of the pool (each as one thread alone makes
// it), then checked in order.
void verifyDense(Decomposition& d, const MatrixXd& s, Index wanted, WorkerPool& pool) {
  const Index k = std::max<Index>(0, std::min({wanted, d.rank, static_cast<Index>(d.u.cols()), static_cast<Index>(d.v.cols())}));
  std::vector<VectorXd> sv(static_cast<std::size_t>(k)), stu(static_cast<std::size_t>(k));
  pool.run(static_cast<int>(2 * k), [&](int p) {
    const Index f = p / 2;
    if (p % 2 == 0) sv[static_cast<std::size_t>(f)].noalias() = s * d.v.col(f);
    else stu[static_cast<std::size_t>(f)].noalias() = s.transpose() * d.u.col(f);
  });
  verify(
      d, wanted, [&](Index f, VectorXd& out) { out = sv[static_cast<std::size_t>(f)]; },
      [&](Index f, VectorXd& out) { out = stu[static_cast<std::size_t>(f)]; });
}

// A start that is the same at every run, so that the results are too; the
// n-th of a family, for the rounds after the first.
VectorXd startVector(Index n, int family) {
  VectorXd start(n);
  const double phase = 0.3 + 0.7 * family;
  for (Index k = 0; k < n; ++k) start[k] = 1.0 + 0.5 * std::sin(static_cast<double>(k) * (1.618033988749895 + 0.1 * family) + phase);
  return start;
}

// The eigenvalues of the Gram matrix are known to about this share of the
// largest, times its size: a backward-stable eigen decomposition of G
// rounds it to eps ||G||.
double gramRounding(Index n, double largest) { return epsilon * static_cast<double>(n) * largest; }
// The Gram path's figures are taken when its smallest non-trivial eigenvalue
// is this many times that rounding (known to 1e-9 of itself); below, the SVD
// of S gives them.
constexpr double gramTrusted = 1e9;

Decomposition svdDecomposition(const MatrixXd& s) {
  Decomposition d;
  d.complete = true;
  Eigen::BDCSVD<MatrixXd> svd(s, Eigen::ComputeThinU | Eigen::ComputeThinV);
  if (svd.info() != Eigen::Success) throw Failure(FailureKind::DecompositionFailed);
  d.sigma = svd.singularValues();
  d.u = svd.matrixU();
  d.v = svd.matrixV();
  return d;
}

// The products of the Gram matrix for Spectra, given up (Stopped thrown)
// once `stop` is set.
class StoppedProduct {
 public:
  using Scalar = double;
  struct Stopped {};
  StoppedProduct(const MatrixXd& g, const std::atomic<bool>& stop) : product_(g), stop_(stop) {}
  Index rows() const { return product_.rows(); }
  Index cols() const { return product_.cols(); }
  void perform_op(const double* x, double* y) const {
    if (stop_.load(std::memory_order_relaxed)) throw Stopped{};
    product_.perform_op(x, y);
  }

 private:
  Spectra::DenseSymMatProd<double> product_;
  const std::atomic<bool>& stop_;
};

// The lower half of the Gram matrix by Eigen, in column panels shared between
// threads: where OpenBLAS is missing.
MatrixXd gramByPanels(const MatrixXd& s, bool overColumns, WorkerPool& pool) {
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
  return g;
}

}  // namespace

double roundingLevel(Index rows, Index columns, double totalInertia) {
  return 8 * epsilon * static_cast<double>(std::max(rows, columns)) * (1 + std::sqrt(1 + std::max(0.0, totalInertia)));
}

Decomposition denseDecomposition(const MatrixXd& s, Index wanted, Index gramFrom, WorkerPool& pool) {
  const double inertia = s.squaredNorm();
  auto finish = [&](Decomposition d) {
    settleRank(d, s.rows(), s.cols(), inertia);
    verifyDense(d, s, wanted, pool);
    return d;
  };
  if (std::min(s.rows(), s.cols()) < gramFrom) return finish(svdDecomposition(s));
  // A large table: the eigenvalues and vectors of the Gram matrix of its
  // smaller side (its lower half, by the BLAS), then the singular values and
  // both sides from S times those vectors.
  const bool overColumns = s.cols() <= s.rows();
  const Index n = overColumns ? s.cols() : s.rows();
  const bool byBlas = haveBlas(pool.size());
  const MatrixXd g = byBlas ? gramLower(s, overColumns, pool) : gramByPanels(s, overColumns, pool);
  // Every eigenvalue. Its last is the trivial zero (sqrt(c) or sqrt(r)); when
  // the one before stands too near the rounding of G to be known well (a
  // table of lower rank, or a small factor beside a large one), the SVD of S.
  // They are found on a thread of their own while the iterations below look
  // for the vectors of the first ones, which are given up when they find the
  // SVD is needed.
  VectorXd ascending;
  bool valuesFound = false;
  std::atomic<bool> bySvd{false};
  std::exception_ptr valuesFailure;
  auto findValues = [&] {
    try {
      if (byBlas) {
        valuesFound = symmetricEigenvalues(g, ascending);
      } else {
        Eigen::SelfAdjointEigenSolver<MatrixXd> values(g, Eigen::EigenvaluesOnly);
        valuesFound = values.info() == Eigen::Success;
        if (valuesFound) ascending = values.eigenvalues();
      }
      bySvd = !valuesFound || !(ascending[1] >= gramTrusted * gramRounding(n, std::max(0.0, ascending[n - 1])));
    } catch (...) {
      valuesFailure = std::current_exception();
      bySvd = true;
    }
  };
  std::thread valuesThread;
  try {
    valuesThread = std::thread(findValues);
  } catch (const std::system_error&) {
    findValues();
  }
  struct Joined {
    std::thread& t;
    ~Joined() {
      if (t.joinable()) t.join();
    }
  } joined{valuesThread};
  // The vectors of the ones asked for alone, by iterations over the Gram
  // matrix (a few of them are much cheaper than all).
  const Index nev = std::max<Index>(1, std::min<Index>(wanted, n - 1));
  MatrixXd basis;
  if (2 * nev + 20 < n) {
    try {
      StoppedProduct product(g, bySvd);
      Spectra::SymEigsSolver<StoppedProduct> eigs(product, nev, std::min<Index>(n, 2 * nev + 20));
      const VectorXd start = startVector(n, 0);
      eigs.init(start.data());
      eigs.compute(Spectra::SortRule::LargestAlge, 100000, 1e-14, Spectra::SortRule::LargestAlge);
      if (eigs.info() == Spectra::CompInfo::Successful) basis = eigs.eigenvectors();
    } catch (const StoppedProduct::Stopped&) {
      basis.resize(0, 0);
    }
  }
  // Whether the SVD is needed, once the eigenvalues are found.
  auto needSvd = [&] {
    if (valuesThread.joinable()) valuesThread.join();
    if (valuesFailure) std::rethrow_exception(valuesFailure);
    if (!valuesFound) throw Failure(FailureKind::GramDecompositionFailed);
    return bySvd.load();
  };
  const bool basisFound =
      basis.cols() == nev && (basis.transpose() * basis - MatrixXd::Identity(nev, nev)).cwiseAbs().maxCoeff() <= 1e-12;
  if (!basisFound && needSvd()) return finish(svdDecomposition(s));
  if (!basisFound) {
    Eigen::SelfAdjointEigenSolver<MatrixXd> all(g, Eigen::ComputeEigenvectors);
    if (all.info() != Eigen::Success) throw Failure(FailureKind::GramDecompositionFailed);
    basis = all.eigenvectors().rowwise().reverse().leftCols(nev);
  }
  MatrixXd other = overColumns ? MatrixXd(s * basis) : MatrixXd(s.transpose() * basis);
  Decomposition d;
  d.complete = true;
  decomposeFromOneSide(basis, other, overColumns, d);
  if (needSvd()) return finish(svdDecomposition(s));
  const VectorXd lambda = ascending.reverse();  // largest first
  // Past the factors asked for, the square roots of the Gram's eigenvalues;
  // the trivial one is zero.
  d.sigma.conservativeResize(n);
  for (Index k = nev; k < n; ++k) d.sigma[k] = k < n - 1 ? std::sqrt(lambda[k]) : 0.0;
  return finish(std::move(d));
}

namespace {

// Orthonormal columns spanning `found` and `more`, the vectors of `more`
// already in the span of `found` dropped (twice Gram-Schmidt).
MatrixXd widened(const MatrixXd& found, const MatrixXd& more) {
  MatrixXd out(found.rows(), found.cols() + more.cols());
  out.leftCols(found.cols()) = found;
  Index cols = found.cols();
  for (Index k = 0; k < more.cols(); ++k) {
    VectorXd x = more.col(k);
    const double before = x.norm();
    for (int pass = 0; pass < 2; ++pass) x -= out.leftCols(cols) * (out.leftCols(cols).transpose() * x);
    if (!(x.norm() > 1e-6 * before)) continue;
    out.col(cols++) = x.normalized();
  }
  return out.leftCols(cols);
}

// The iterations over S'S leave in a factor of a small singular value the
// rounding of S'S over that value: Lanczos brings its residual ||S' u - s v||
// no lower than about eps s_1^2 / s. Where a factor stands above the aim
// below, the vectors found, with as many more to guard them, are refined by
// subspace iterations over S and S' in turn, each followed by Rayleigh-Ritz
// on S, whose rounding is that of S itself, until every factor reaches the aim
// or the residuals no longer fall.
void refine(const GramOperator& op, bool overColumns, double inertia, Index nev, Decomposition& d) {
  const Index n = op.rows(), found = d.sigma.size();
  if (found == 0) return;
  const double rounding = 4 * epsilon * (1 + std::sqrt(1 + inertia));
  MatrixXd near = overColumns ? d.u : d.v, basis = overColumns ? d.v : d.u;
  auto residuals = [&](const Decomposition& e, const MatrixXd& back) {
    const MatrixXd& b = overColumns ? e.v : e.u;
    VectorXd r(std::min<Index>(nev, e.sigma.size()));
    for (Index k = 0; k < r.size(); ++k) r[k] = (back.col(k) - e.sigma[k] * b.col(k)).norm();
    return r;
  };
  auto aim = [&](const Decomposition& e, const VectorXd& r) {
    for (Index k = 0; k < r.size(); ++k)
      if (!(r[k] <= 1e-11 * e.sigma[k] + rounding)) return false;
    return true;
  };
  auto backOf = [&](const MatrixXd& other) {
    MatrixXd back(n, other.cols());
    for (Index c = 0; c < other.cols(); ++c) op.back(other.col(c).data(), back.col(c).data());
    return back;
  };
  MatrixXd back = backOf(near.leftCols(std::min<Index>(nev, found)));
  VectorXd r = residuals(d, back);
  if (aim(d, r)) return;
  // The guard: more vectors, from other starts.
  const Index guard = std::min<Index>({std::max<Index>(nev, 5), n - found - 1});
  MatrixXd more(n, std::max<Index>(guard, 0));
  for (Index g = 0; g < more.cols(); ++g) more.col(g) = startVector(n, 100 + static_cast<int>(g));
  basis = widened(basis, more);
  double previous = std::numeric_limits<double>::infinity();
  for (int iteration = 0; iteration < 50; ++iteration) {
    MatrixXd other(op.otherSide(), basis.cols());
    for (Index c = 0; c < basis.cols(); ++c) op.across(basis.col(c).data(), other.col(c).data());
    Decomposition e;
    decomposeFromOneSide(basis, other, overColumns, e);
    back = backOf(overColumns ? e.u : e.v);
    r = residuals(e, back);
    const double worst = r.maxCoeff();
    const bool better = worst < previous;
    if (better) {
      d.sigma = e.sigma.head(std::min<Index>(nev, e.sigma.size()));
      d.u = e.u.leftCols(d.sigma.size());
      d.v = e.v.leftCols(d.sigma.size());
    }
    if (aim(e, r) || !(worst < 0.5 * previous)) break;
    previous = worst;
    Eigen::HouseholderQR<MatrixXd> qr(back);
    basis = qr.householderQ() * MatrixXd::Identity(n, back.cols());
  }
}

// The total inertia: the squares of D_r^-1/2 P D_c^-1/2 over the active
// cells sum to 1 plus it, in the order of the cells (one running sum).
double activeInertia(const ActiveTable& a) {
  VectorXd weight = VectorXd::Zero(a.cells->cols());
  for (Index k = 0; k < a.lc(); ++k) weight[a.columns[static_cast<std::size_t>(k)]] = a.invSqrtC[k];
  const SparseTable& m = *a.cells;
  double sum = 0;
  for (Index k = 0; k < a.la(); ++k) {
    const Index i = a.rows[static_cast<std::size_t>(k)];
    for (int c = m.outerIndexPtr()[i]; c < m.outerIndexPtr()[i + 1]; ++c) {
      const double x = m.valuePtr()[c] * a.rowScale[k] * weight[m.innerIndexPtr()[c]];
      sum += x * x;
    }
  }
  return std::max(0.0, sum - 1);
}

// The largest eigenvalue of S'S, roughly, by a few powers: the products
// are rounded to about eps sigma_1 sqrt(1 + inertia), and the shift is set
// from that rounding.
double largestByPowers(const GramOperator& op, Index n) {
  double largest = 0;
  VectorXd x = startVector(n, 0).normalized(), y(n);
  for (int k = 0; k < 8; ++k) {
    op.perform_op(x.data(), y.data());
    largest = y.norm();
    if (!(largest > 0)) break;
    x = y / largest;
  }
  return largest;
}

// The total inertia and the largest eigenvalue of S'S. The inertia is not
// needed before the powers: a thread of its own sums it meanwhile.
void inertiaAndLargest(const ActiveTable& a, const GramOperator& op, Index n, double& inertia, double& largest) {
  auto sumInertia = [&] { inertia = activeInertia(a); };
  std::thread summing;
  if (a.pool->size() > 1) {
    try {
      summing = std::thread(sumInertia);
    } catch (const std::system_error&) {
    }
  }
  struct Joined {
    std::thread& t;
    ~Joined() {
      if (t.joinable()) t.join();
    }
  } joined{summing};
  if (!summing.joinable()) sumInertia();
  largest = largestByPowers(op, n);
  if (summing.joinable()) summing.join();
}

// The tolerance of the first round of Lanczos, relative to each eigenvalue
// of the shifted operator.
constexpr double lanczosTolerance = 1e-12;

// The vectors and the values of one round of Lanczos over S'S, `k` of them
// from the start of that round, every vector found projected out; none when
// the round does not converge.
struct Round {
  MatrixXd vectors;
  VectorXd values;
};

Round lanczosRound(GramOperator& op, const MatrixXd& found, Index k, Index ncv, int round) {
  const Index n = op.rows();
  op.deflate(&found);
  Spectra::SymEigsSolver<GramOperator> eigs(op, k, ncv);
  VectorXd start = startVector(n, round);
  if (found.cols()) start -= found * (found.transpose() * start);
  eigs.init(start.data());
  // A round after the first only tells whether a value above the last one
  // kept was missed: a Ritz value is below the value it converges to, so
  // one above the last is one; to 1e-8 of itself is enough for that (the
  // factors it brings are refined below).
  eigs.compute(Spectra::SortRule::LargestAlge, 10000, round == 0 ? lanczosTolerance : 1e-8,
               Spectra::SortRule::LargestAlge);
  op.deflate(nullptr);
  Round r;
  r.vectors = eigs.eigenvectors();
  if (r.vectors.cols() > 0) r.values = eigs.eigenvalues();
  return r;
}

// A round's vectors joined to those found, and S itself decomposing them
// (Rayleigh-Ritz) into d, its first nev factors kept: the vectors found
// since, on the side the operator works on.
MatrixXd joinedRound(const GramOperator& op, const MatrixXd& found, const MatrixXd& more, bool overColumns, Index nev,
                     Decomposition& d) {
  const MatrixXd basis = widened(found, more);
  MatrixXd other(op.otherSide(), basis.cols());
  for (Index c = 0; c < basis.cols(); ++c) op.across(basis.col(c).data(), other.col(c).data());
  decomposeFromOneSide(basis, other, overColumns, d);
  const Index keep = std::min<Index>(nev, d.sigma.size());
  d.sigma.conservativeResize(keep);
  d.u = d.u.leftCols(keep).eval();
  d.v = d.v.leftCols(keep).eval();
  return overColumns ? d.v : d.u;
}

// Lanczos over S'S; then rounds over S'S with every vector found projected
// out, from other starts, for the copies of a repeated value that one
// Krylov space does not hold, until a round finds nothing above the last
// value kept. Each round's vectors join the others and S itself decomposes
// them (Rayleigh-Ritz). Whether any round converged.
bool lanczosRounds(GramOperator& op, bool overColumns, Index nev, double rounding, Decomposition& d) {
  const Index n = op.rows();
  MatrixXd found(n, 0);
  bool anyConverged = false;
  for (int round = 0; round <= nev + 1; ++round) {
    const Index k = round == 0 ? nev : 1;
    if (found.cols() + k >= n) break;
    // As many Lanczos vectors as RSpectra takes by default: on document x
    // term tables more of them only add products before the first restart.
    const Index ncv = std::min<Index>(n - found.cols(), std::max<Index>(2 * k + 1, 20));
    if (ncv <= k) break;
    const Round more = lanczosRound(op, found, k, ncv, round);
    if (more.vectors.cols() == 0) {
      if (round == 0) break;
      continue;
    }
    anyConverged = true;
    if (round > 0 && d.sigma.size() >= nev) {
      const double top = more.values[0] - op.shift();
      const double last = d.sigma[d.sigma.size() - 1];
      if (!(top > last * last * (1 + 1e-9) + 10 * rounding)) break;
    }
    found = joinedRound(op, found, more.vectors, overColumns, nev, d);
  }
  return anyConverged;
}

// The factors found refined, their rank settled and each checked by its
// residual, S and S' given by the operator.
void checked(const GramOperator& op, const ActiveTable& a, bool overColumns, double inertia, Index nev,
             Decomposition& d) {
  refine(op, overColumns, inertia, nev, d);
  d.iterations = static_cast<int>(op.products());
  d.complete = d.sigma.size() == op.rows() - 1;
  settleRank(d, a.la(), a.lc(), inertia);
  verify(
      d, nev, [&](Index f, VectorXd& out) { VectorXd x = d.v.col(f); op.times(x.data(), out.data()); },
      [&](Index f, VectorXd& out) { VectorXd y = d.u.col(f); op.timesTransposed(y.data(), out.data()); });
}

}  // namespace

Decomposition sparseDecomposition(const ActiveTable& a, int wanted, const ProgressFunction& progress) {
  const bool overColumns = a.lc() <= a.la();
  const Index n = overColumns ? a.lc() : a.la();
  const Index nev = std::min<Index>(wanted, n - 1);
  GramOperator op(a, overColumns, progress);
  double inertia = 0, largest = 0;
  inertiaAndLargest(a, op, n, inertia, largest);
  // A table whose rows are proportional (rank 1) has no singular value above
  // the rounding of the computation: it is that, not iterations that fail.
  if (!(std::sqrt(largest) > roundingLevel(a.la(), a.lc(), inertia))) throw Failure(FailureKind::RankOne);
  const double rounding = 4 * epsilon * std::sqrt(largest) * std::sqrt(1 + inertia);
  op.setShift(10 * rounding / lanczosTolerance);
  Decomposition d;
  if (!lanczosRounds(op, overColumns, nev, rounding, d)) throw Failure(FailureKind::NotConverged, op.products());
  checked(op, a, overColumns, inertia, nev, d);
  return d;
}

}  // namespace meridot::ca
