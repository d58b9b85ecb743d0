// The decomposition of the multiple correspondence analysis over the codes:
// the answers counted, the Burt table counted from them or the indicator's
// standardized residuals as an operator for the Lanczos iterations, the
// factors, the Burt table's inertia and the adjusted inertias.
#include <Spectra/SymEigsSolver.h>

#include <algorithm>
#include <cmath>

#include "companion/i18n.h"
#include "companion/support.h"
#include "mca/analysis_parts.h"

namespace meridot::mca::decomposition {

using companion::Failure;
using Index = std::ptrdiff_t;

namespace {

// Rows go through the products in blocks of this many.
constexpr std::size_t blockRows = 256;

// The Burt table B = Z'Z over the active individuals: pairs of answers
// counted exactly for the individuals who answered every question, the
// others' rows of Z added as they are.
MatrixXd burtTable(const Layout& l, const Shares& shares, ca::WorkerPool& pool) {
  const int J = l.J, Q = l.Q;
  const int parts = pool.size();
  std::vector<std::vector<std::uint32_t>> counts(static_cast<std::size_t>(parts));
  std::vector<std::vector<std::size_t>> partial(static_cast<std::size_t>(parts));
  pool.run(parts, [&](int p) {
    std::vector<std::uint32_t>& cnt = counts[static_cast<std::size_t>(p)];
    cnt.assign(static_cast<std::size_t>(J) * static_cast<std::size_t>(J), 0);
    std::vector<int> row(blockRows * static_cast<std::size_t>(Q));
    const std::size_t from = l.n * static_cast<std::size_t>(p) / static_cast<std::size_t>(parts);
    const std::size_t to = l.n * static_cast<std::size_t>(p + 1) / static_cast<std::size_t>(parts);
    for (std::size_t b = from; b < to; b += blockRows) {
      const std::size_t e = std::min(to, b + blockRows);
      for (int q = 0; q < Q; ++q)
        for (std::size_t i = b; i < e; ++i) row[(i - b) * static_cast<std::size_t>(Q) + static_cast<std::size_t>(q)] = l.column(q, i);
      for (std::size_t i = b; i < e; ++i) {
        if (l.ind.supplementary[i]) continue;
        const int* c = &row[(i - b) * static_cast<std::size_t>(Q)];
        bool complete = true;
        for (int a = 0; a < Q; ++a) complete = complete && c[a] < J;
        if (!complete) {
          partial[static_cast<std::size_t>(p)].push_back(i);
          continue;
        }
        for (int a = 0; a < Q; ++a) {
          std::uint32_t* line = &cnt[static_cast<std::size_t>(c[a]) * static_cast<std::size_t>(J)];
          for (int b2 = a; b2 < Q; ++b2) ++line[c[b2]];
        }
      }
    }
  });
  MatrixXd B = MatrixXd::Zero(J, J);
  for (const auto& cnt : counts)
    for (int j = 0; j < J; ++j)
      for (int k = 0; k < J; ++k) B(j, k) += static_cast<double>(cnt[static_cast<std::size_t>(j) * static_cast<std::size_t>(J) + static_cast<std::size_t>(k)]);
  // Only one of (j, k) and (k, j) was counted for a pair of questions.
  MatrixXd upper = B.triangularView<Eigen::StrictlyUpper>();
  MatrixXd lower = B.triangularView<Eigen::StrictlyLower>();
  B.triangularView<Eigen::StrictlyUpper>() = (upper + MatrixXd(lower.transpose())).eval();
  B.triangularView<Eigen::StrictlyLower>() = B.triangularView<Eigen::StrictlyUpper>().transpose();
  for (const auto& rows : partial)
    for (std::size_t i : rows) {
      std::vector<std::pair<int, double>> z;
      for (int q = 0; q < Q; ++q) {
        const int c = l.column(q, i);
        if (c < J) z.emplace_back(c, 1.0);
        else for (auto js : shares.of[static_cast<std::size_t>(q)]) z.push_back(js);
      }
      for (auto [j, a] : z)
        for (auto [k, b] : z) B(j, k) += a * b;
    }
  return B;
}

// S'S + I as Spectra takes an operator: one pass over the codes per product,
// by blocks of rows (S x, then S' of it, without storing S x).
class ResidualGram {
 public:
  using Scalar = double;
  ResidualGram(const Layout& l, const Shares& s, const VectorXd& count, ca::WorkerPool& pool)
      : l_(l), shares_(s), pool_(pool), scale_((l.Q * count.array()).sqrt().inverse().matrix()), p_(count / l.nActive),
        parts_(rowParts, VectorXd(l.J + l.Q)), sumU_(rowParts) {}
  Index rows() const { return l_.J; }
  Index cols() const { return l_.J; }
  void perform_op(const double* x, double* y) const {
    const int J = l_.J, Q = l_.Q;
    VectorXd w = Eigen::Map<const VectorXd>(x, J).cwiseProduct(scale_);
    const double m = p_.dot(w);
    shares_.extend(l_, w);
    pool_.run(rowParts, [&](int part) {
      VectorXd& acc = parts_[static_cast<std::size_t>(part)];
      acc.setZero();
      double sumU = 0;
      double t[blockRows];
      for (std::size_t b = l_.begin(part); b < l_.end(part); b += blockRows) {
        const std::size_t e = std::min(l_.end(part), b + blockRows);
        std::fill(t, t + (e - b), 0.0);
        for (int q = 0; q < Q; ++q)
          for (std::size_t i = b; i < e; ++i) t[i - b] += w[l_.column(q, i)];
        for (std::size_t i = b; i < e; ++i) {
          t[i - b] = l_.ind.supplementary[i] ? 0.0 : t[i - b] - m;
          sumU += t[i - b];
        }
        for (int q = 0; q < Q; ++q)
          for (std::size_t i = b; i < e; ++i) acc[l_.column(q, i)] += t[i - b];
      }
      sumU_[static_cast<std::size_t>(part)] = sumU;
    });
    VectorXd total = VectorXd::Zero(J + Q);
    double sumU = 0;
    for (int part = 0; part < rowParts; ++part) {
      total += parts_[static_cast<std::size_t>(part)];
      sumU += sumU_[static_cast<std::size_t>(part)];
    }
    shares_.fold(l_, total);
    for (int j = 0; j < J; ++j) y[j] = (total[j] - p_[j] * sumU) * scale_[j] + x[j];
    ++products_;
  }
  int products() const { return static_cast<int>(products_); }

 private:
  const Layout& l_;
  const Shares& shares_;
  ca::WorkerPool& pool_;
  VectorXd scale_, p_;
  mutable std::vector<VectorXd> parts_;
  mutable std::vector<double> sumU_;
  mutable long products_ = 0;
};

// The same orientation whatever the path: each factor's largest entry is positive.
void orient(MatrixXd& v) {
  for (Index f = 0; f < v.cols(); ++f) {
    Index at = 0;
    v.col(f).cwiseAbs().maxCoeff(&at);
    if (v(at, f) < 0) v.col(f) = -v.col(f);
  }
}

// The Burt table's inertia without the table, for the truncated path:
//   sum of lambda^2 = ||S'S||^2 = (1/Q^2) sum_jk B_jk^2 / (n_j n_k) - 1,
// each block of a pair of questions counted on its own (as a small table, or
// by sorting the pairs of answers when the block is large). Nothing for a
// survey with answers counted as averages (negative: not known).
double burtInertiaByBlocks(const Layout& l, const VectorXd& count, ca::WorkerPool& pool) {
  for (const CodedQuestion& q : l.ind.active)
    if (q.hasAverage) return -1;
  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < l.Q; ++a)
    for (int b = a; b < l.Q; ++b) pairs.emplace_back(a, b);
  std::vector<double> sums(pairs.size(), 0.0);
  pool.run(static_cast<int>(pairs.size()), [&](int p) {
    const auto [a, b] = pairs[static_cast<std::size_t>(p)];
    const std::int32_t* ca = l.codes[static_cast<std::size_t>(a)];
    const std::int32_t* cb = l.codes[static_cast<std::size_t>(b)];
    const int oa = l.offset[static_cast<std::size_t>(a)], ob = l.offset[static_cast<std::size_t>(b)];
    const std::size_t ma = l.ind.active[static_cast<std::size_t>(a)].levels.size();
    const std::size_t mb = l.ind.active[static_cast<std::size_t>(b)].levels.size();
    double sum = 0;
    auto add = [&](std::size_t j, std::size_t k, double n) {
      sum += n * n / (count[oa + static_cast<Index>(j)] * count[ob + static_cast<Index>(k)]);
    };
    if (ma * mb <= (1u << 20)) {
      std::vector<std::uint32_t> cells(ma * mb, 0);
      for (std::size_t i = 0; i < l.n; ++i)
        if (!l.ind.supplementary[i]) ++cells[static_cast<std::size_t>(ca[i]) * mb + static_cast<std::size_t>(cb[i])];
      for (std::size_t j = 0; j < ma; ++j)
        for (std::size_t k = 0; k < mb; ++k)
          if (cells[j * mb + k]) add(j, k, cells[j * mb + k]);
    } else {
      std::vector<std::uint64_t> keys;
      for (std::size_t i = 0; i < l.n; ++i)
        if (!l.ind.supplementary[i])
          keys.push_back(static_cast<std::uint64_t>(ca[i]) << 32 | static_cast<std::uint32_t>(cb[i]));
      std::sort(keys.begin(), keys.end());
      for (std::size_t s = 0; s < keys.size();) {
        std::size_t e = s;
        while (e < keys.size() && keys[e] == keys[s]) ++e;
        add(keys[s] >> 32, keys[s] & 0xFFFFFFFFu, static_cast<double>(e - s));
        s = e;
      }
    }
    sums[static_cast<std::size_t>(p)] = (a == b ? 1.0 : 2.0) * sum;
  });
  double total = 0;
  for (double v : sums) total += v;
  return total / (static_cast<double>(l.Q) * l.Q) - 1;
}

Correction correction(const VectorXd& lambda, int Q, double total, bool complete) {
  Correction c;
  if (Q < 2 || !complete) return c;
  std::vector<double> adj;
  for (Index s = 0; s < lambda.size(); ++s)
    if (lambda[s] > 1.0 / Q) {
      const double a = static_cast<double>(Q) / (Q - 1) * (lambda[s] - 1.0 / Q);
      adj.push_back(a * a);
    }
  c.inertia = Eigen::Map<VectorXd>(adj.data(), static_cast<Index>(adj.size()));
  c.total = total;
  c.percent = c.total > 0 ? VectorXd(100.0 * c.inertia / c.total) : VectorXd::Zero(c.inertia.size());
  c.available = true;
  return c;
}

}  // namespace

// n_j, and the sums of the squared entries of each column of Z.
void columnSums(const Layout& l, const Shares& shares, ca::WorkerPool& pool, VectorXd& count, VectorXd& squares) {
  std::vector<VectorXd> parts(rowParts, VectorXd::Zero(l.J + l.Q));
  pool.run(rowParts, [&](int p) {
    VectorXd& acc = parts[static_cast<std::size_t>(p)];
    for (int q = 0; q < l.Q; ++q)
      for (std::size_t i = l.begin(p); i < l.end(p); ++i)
        if (!l.ind.supplementary[i]) acc[l.column(q, i)] += 1;
  });
  VectorXd total = VectorXd::Zero(l.J + l.Q);
  for (const VectorXd& p : parts) total += p;
  VectorXd missing = total.tail(l.Q);
  count = total;
  shares.fold(l, count);
  squares = total.head(l.J);
  for (int q = 0; q < l.Q; ++q)
    for (auto [j, s] : shares.of[static_cast<std::size_t>(q)]) squares[j] += s * s * missing[q];
}

// From the Burt table counted from the codes: every eigenvalue.
Factors denseFactors(const Layout& l, const Shares& shares, const VectorXd& count, int nontrivial, int K,
                     ca::WorkerPool& pool, const Progress& progress) {
  progress(_("counting the Burt table"));
  const MatrixXd B = burtTable(l, shares, pool);
  const VectorXd root = count.cwiseSqrt();
  const MatrixXd M = (B - count * count.transpose() / l.nActive).array() / (l.Q * root * root.transpose()).array();
  Factors f;
  f.burtInertia = M.squaredNorm();
  progress(_("full decomposition"));
  Eigen::SelfAdjointEigenSolver<MatrixXd> es(M);
  if (es.info() != Eigen::Success) throw Failure(_("the eigen decomposition of the Burt table failed"));
  const VectorXd all = es.eigenvalues().reverse();
  const double largest = std::max(all[0], 0.0);
  int kept = 0;
  while (kept < nontrivial && all[kept] > 1e-12 * std::max(1.0, largest)) ++kept;
  if (kept < 1) throw Failure(_("the active questions are independent of one another: no factor to extract"));
  f.computed = all.head(kept);
  f.allV = es.eigenvectors().rowwise().reverse().leftCols(kept);
  orient(f.allV);
  f.allKnown = true;
  f.lambda = f.computed.head(std::min(K, kept));
  f.V = f.allV.leftCols(f.lambda.size());
  return f;
}

// From the Lanczos iterations on S'S + I over the codes: the first K.
Factors lanczosFactors(const Layout& l, const Shares& shares, const VectorXd& count, int K, ca::WorkerPool& pool,
                       const Progress& progress) {
  progress(_("Lanczos iterations"));
  ResidualGram op(l, shares, count, pool);
  const int ncv = std::min(l.J, std::max(2 * K + 1, 20));
  Spectra::SymEigsSolver<ResidualGram> eigs(op, K, ncv);
  // A start that is the same at every run, so that the results are too.
  VectorXd start(l.J);
  for (int k = 0; k < l.J; ++k) start[k] = 1.0 + 0.5 * std::sin(static_cast<double>(k) * 1.618033988749895 + 0.3);
  eigs.init(start.data());
  eigs.compute(Spectra::SortRule::LargestAlge, 10000, 1e-13, Spectra::SortRule::LargestAlge);
  Factors f;
  f.products = op.products();
  if (eigs.info() != Spectra::CompInfo::Successful)
    throw Failure(companion::fill(_("the Lanczos iterations did not converge ({} products)"), {std::to_string(op.products())}));
  f.lambda = (eigs.eigenvalues().array() - 1.0).matrix();
  f.V = eigs.eigenvectors();
  orient(f.V);
  f.computed = f.lambda;
  progress(_("the Burt table's inertia"));
  f.burtInertia = burtInertiaByBlocks(l, count, pool);
  return f;
}

// Benzecri's and Greenacre's adjusted inertias, when every eigenvalue above 1/Q is known.
void adjustedInertias(const Layout& l, const Factors& f, MCAResult& res) {
  const bool allAbove = f.allKnown || f.computed[f.computed.size() - 1] <= 1.0 / l.Q;
  res.benzecri = correction(f.computed, l.Q, 0, allAbove);
  if (res.benzecri.available) {
    res.benzecri.total = res.benzecri.inertia.sum();
    res.benzecri.percent = 100.0 * res.benzecri.inertia / res.benzecri.total;
  }
  res.greenacre = correction(f.computed, l.Q, static_cast<double>(l.Q) / (l.Q - 1) *
                                                (f.burtInertia - static_cast<double>(l.J - l.Q) / (l.Q * l.Q)),
                             allAbove && f.burtInertia >= 0);
  if (!allAbove)
    res.notes.push_back(noteIn([](const ca::Language& l) {
      return std::string(
          ca::said(l, "the adjusted inertias need every eigenvalue above 1/Q: ask for more factors (--dims)"));
    }));
  else if (f.burtInertia < 0)
    res.notes.push_back(noteIn([](const ca::Language& l) {
      return std::string(ca::said(l, "Greenacre's adjusted inertias need the Burt table's inertia, which the truncated "
                                     "decomposition does not give for answers counted as averages"));
    }));
}

}  // namespace meridot::mca::decomposition
