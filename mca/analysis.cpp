// The indicator table Z (n x J, one 1 per individual and active question, or
// a question's shares for a missing answer counted as their average) is never
// built. With the masses r_i = 1/n and c_j = n_j / (n Q), its standardized
// residuals are
//   S_ij = (z_ij - p_j) / sqrt(Q n_j),   p_j = n_j / n,
// and S'S = (B - n p p') / (Q sqrt(n_j n_k)), B = Z'Z the Burt table.
#include "mca/analysis.h"

#include <Spectra/SymEigsSolver.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ca/core/parallel.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::mca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using companion::Failure;
using Index = std::ptrdiff_t;

namespace {

// Rows are taken in this many parts whatever the threads, so that every sum
// is made in the same order at any count of threads.
constexpr int rowParts = 64;
// Rows go through the products in blocks of this many.
constexpr std::size_t blockRows = 256;

struct Layout {
  const Indicator& ind;
  std::size_t n = 0;          // all individuals
  double nActive = 0;
  int Q = 0, J = 0;
  std::vector<const std::int32_t*> codes;
  std::vector<int> offset;
  std::size_t begin(int part) const { return n * static_cast<std::size_t>(part) / rowParts; }
  std::size_t end(int part) const { return n * static_cast<std::size_t>(part + 1) / rowParts; }
  // The column of individual i's answer to question q: its category, or
  // J + q for a missing answer that takes the question's shares.
  int column(int q, std::size_t i) const {
    const std::int32_t c = codes[static_cast<std::size_t>(q)][i];
    return c >= 0 ? offset[static_cast<std::size_t>(q)] + c : J + q;
  }
  explicit Layout(const Indicator& indicator) : ind(indicator) {
    n = ind.individuals;
    nActive = static_cast<double>(ind.activeIndividuals);
    Q = static_cast<int>(ind.active.size());
    J = ind.categories;
    for (const CodedQuestion& q : ind.active) {
      codes.push_back(q.codes.data());
      offset.push_back(q.offset);
    }
  }
};

// The shares of the categories of the questions with missing answers counted
// as their average, over J + Q columns: column J + q spread over question q.
struct Shares {
  std::vector<std::vector<std::pair<int, double>>> of;  // per question: (category, share)
  explicit Shares(const Layout& l) : of(static_cast<std::size_t>(l.Q)) {
    for (int q = 0; q < l.Q; ++q) {
      const CodedQuestion& cq = l.ind.active[static_cast<std::size_t>(q)];
      for (std::size_t k = 0; k < cq.shares.size(); ++k)
        of[static_cast<std::size_t>(q)].emplace_back(cq.offset + static_cast<int>(k), cq.shares[k]);
    }
  }
  // Adds the values of the extended columns J + q to their categories.
  void fold(const Layout& l, VectorXd& extended) const {
    for (int q = 0; q < l.Q; ++q)
      for (auto [j, s] : of[static_cast<std::size_t>(q)]) extended[j] += s * extended[l.J + q];
    extended.conservativeResize(l.J);
  }
  // The extended columns' values from the categories': the weighted sum.
  void extend(const Layout& l, VectorXd& v) const {
    v.conservativeResize(l.J + l.Q);
    for (int q = 0; q < l.Q; ++q) {
      double sum = 0;
      for (auto [j, s] : of[static_cast<std::size_t>(q)]) sum += s * v[j];
      v[l.J + q] = sum;
    }
  }
};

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

// The principal coordinates of every individual: the transition formula
//   F_is = (1/Q) sum_q G*_(answer of i to q), s.
MatrixXd individualsOn(const Layout& l, const Shares& shares, const MatrixXd& standard, ca::WorkerPool& pool) {
  const Index K = standard.cols();
  MatrixXd F = MatrixXd::Zero(static_cast<Index>(l.n), K);
  std::vector<VectorXd> g;
  for (Index s = 0; s < K; ++s) {
    VectorXd col = standard.col(s);
    shares.extend(l, col);
    g.push_back(col / l.Q);
  }
  pool.run(rowParts, [&](int part) {
    for (Index s = 0; s < K; ++s) {
      double* f = F.col(s).data();
      for (int q = 0; q < l.Q; ++q)
        for (std::size_t i = l.begin(part); i < l.end(part); ++i) f[i] += g[static_cast<std::size_t>(s)][l.column(q, i)];
    }
  });
  return F;
}

// The squared distances of the individuals to the centroid:
//   d_i^2 = (n/Q) sum_j z_ij^2 / n_j - 1.
VectorXd individualDistances(const Layout& l, const Shares& shares, const VectorXd& count, ca::WorkerPool& pool) {
  VectorXd inv(l.J + l.Q);
  for (int j = 0; j < l.J; ++j) inv[j] = 1.0 / count[j];
  for (int q = 0; q < l.Q; ++q) {
    double sum = 0;
    for (auto [j, s] : shares.of[static_cast<std::size_t>(q)]) sum += s * s / count[j];
    inv[l.J + q] = sum;
  }
  VectorXd d = VectorXd::Zero(static_cast<Index>(l.n));
  pool.run(rowParts, [&](int part) {
    for (int q = 0; q < l.Q; ++q)
      for (std::size_t i = l.begin(part); i < l.end(part); ++i) d[static_cast<Index>(i)] += inv[l.column(q, i)];
    for (std::size_t i = l.begin(part); i < l.end(part); ++i) d[static_cast<Index>(i)] = l.nActive / l.Q * d[static_cast<Index>(i)] - 1;
  });
  return d;
}

// A supplementary question: each category at the barycentre of its active
// individuals (divided by sqrt(lambda), as a supplementary column of the
// indicator table), and the question's eta^2.
double vtestCoefficient(double count, double n) { return count < n ? std::sqrt(count * (n - 1) / (n - count)) : 0.0; }

void placeQuestion(const Layout& l, const CodedQuestion& q, const MatrixXd& F, const VectorXd& lambda,
                   const VectorXd& sumF2, CategoryFigures& c, Index at, MatrixXd& eta2, Index row) {
  const Index K = F.cols(), m = static_cast<Index>(q.levels.size());
  MatrixXd sum = MatrixXd::Zero(m, K);
  VectorXd n = VectorXd::Zero(m);
  for (std::size_t i = 0; i < l.n; ++i) {
    if (l.ind.supplementary[i] || q.codes[i] < 0) continue;
    sum.row(q.codes[i]) += F.row(static_cast<Index>(i));
    n[q.codes[i]] += 1;
  }
  for (Index k = 0; k < m; ++k) {
    c.count[at + k] = n[k];
    c.dist2[at + k] = n[k] > 0 ? l.nActive / n[k] - 1 : 0;
    const double coef = vtestCoefficient(n[k], l.nActive);
    for (Index s = 0; s < K; ++s) {
      c.coord(at + k, s) = n[k] > 0 ? sum(k, s) / n[k] / std::sqrt(lambda[s]) : 0;
      c.cos2(at + k, s) = c.dist2[at + k] > 0 ? c.coord(at + k, s) * c.coord(at + k, s) / c.dist2[at + k] : 0;
      c.vtest(at + k, s) = c.coord(at + k, s) * coef;
    }
  }
  for (Index s = 0; s < K; ++s) {
    double between = 0;
    for (Index k = 0; k < m; ++k)
      if (n[k] > 0) between += sum(k, s) * sum(k, s) / n[k];
    eta2(row, s) = between / sumF2[s];
  }
}

// The standard coordinates of the supplementary categories on every
// non-trivial factor, from the cross table of their answers with the active
// ones, for the Burt table's cos^2: sum over the factors of the squared
// barycentres of their individuals.
VectorXd supBurtSquares(const Layout& l, const Shares& shares, const CodedQuestion& q, const MatrixXd& allStandard) {
  const Index m = static_cast<Index>(q.levels.size());
  MatrixXd cross = MatrixXd::Zero(m, l.J + l.Q);
  VectorXd n = VectorXd::Zero(m);
  for (std::size_t i = 0; i < l.n; ++i) {
    if (l.ind.supplementary[i] || q.codes[i] < 0) continue;
    n[q.codes[i]] += 1;
    for (int a = 0; a < l.Q; ++a) cross(q.codes[i], l.column(a, i)) += 1;
  }
  VectorXd out(m);
  for (Index k = 0; k < m; ++k) {
    VectorXd row = cross.row(k).transpose();
    shares.fold(l, row);
    const VectorXd bary = allStandard.transpose() * row / (l.Q * n[k]);
    out[k] = bary.squaredNorm();
  }
  return out;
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

// The factors of S'S: the eigenvalues kept and every one known, their
// eigenvectors (every non-trivial one on the dense path).
struct Factors {
  VectorXd lambda, computed;
  MatrixXd V, allV;
  bool allKnown = false;
  int products = 0;
  double burtInertia = 0;  // negative: not known
};

using Progress = std::function<void(const std::string&)>;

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

// The active categories and the questions' eta^2 (of the indicator table, or
// as FactoMineR gives the Burt table's: coordinates times sqrt(lambda), cos^2
// over every factor). Returns the standard coordinates.
MatrixXd activeCategories(const Layout& l, const Factors& f, const VectorXd& count, const VectorXd& squares, bool burt,
                          MCAResult& res) {
  CategoryFigures& cat = res.categories;
  const VectorXd c = count / (l.nActive * l.Q);
  cat.count = count;
  cat.mass = c;
  cat.dist2 = (l.nActive * squares.array() / count.array().square() - 1).matrix();
  cat.inertia = c.cwiseProduct(cat.dist2);
  const MatrixXd standard = c.cwiseSqrt().cwiseInverse().asDiagonal() * f.V;
  const MatrixXd principal = standard * f.lambda.cwiseSqrt().asDiagonal();
  cat.contribution = 100.0 * f.V.array().square();
  res.eta2 = MatrixXd::Zero(l.Q, f.lambda.size());
  for (int q = 0; q < l.Q; ++q) {
    const CodedQuestion& cq = l.ind.active[static_cast<std::size_t>(q)];
    for (std::size_t m = 0; m < cq.levels.size(); ++m) {
      const Index j = cq.offset + static_cast<Index>(m);
      res.eta2.row(q) += (count[j] / l.nActive) * principal.row(j).array().square().matrix();
    }
  }
  if (burt) {
    cat.coord = principal * f.lambda.cwiseSqrt().asDiagonal();
    const VectorXd all2 = (c.cwiseInverse().asDiagonal() * f.allV.array().square().matrix()) * f.computed.array().square().matrix();
    cat.cos2 = cat.coord.array().square().colwise() / all2.array();
  } else {
    cat.coord = principal;
    cat.cos2 = cat.coord.array().square().colwise() / cat.dist2.array();
  }
  VectorXd coef(l.J);
  for (int j = 0; j < l.J; ++j) coef[j] = vtestCoefficient(count[j], l.nActive);
  cat.vtest = coef.asDiagonal() * cat.coord;
  return standard;
}

// The supplementary questions: their categories at the barycentres of their
// individuals (F over every individual), with cos^2, v-test and eta^2.
void supplementaryQuestions(const Layout& l, const Shares& shares, const Factors& f, const MatrixXd& F,
                            const VectorXd& sumF2, bool burt, MCAResult& res) {
  const Index k = f.lambda.size();
  Index total = 0;
  for (const CodedQuestion& q : l.ind.supQuestions) total += static_cast<Index>(q.levels.size());
  CategoryFigures& sc = res.supCategories;
  sc.count = VectorXd::Zero(total);
  sc.dist2 = VectorXd::Zero(total);
  sc.coord = MatrixXd::Zero(total, k);
  sc.cos2 = sc.vtest = sc.coord;
  res.supEta2 = MatrixXd::Zero(static_cast<Index>(l.ind.supQuestions.size()), k);
  const VectorXd c = res.categories.mass;
  const MatrixXd allStandard = burt ? MatrixXd(c.cwiseSqrt().cwiseInverse().asDiagonal() * f.allV) : MatrixXd();
  for (std::size_t q = 0, at = 0; q < l.ind.supQuestions.size(); ++q) {
    const CodedQuestion& sq = l.ind.supQuestions[q];
    const Index m = static_cast<Index>(sq.levels.size());
    placeQuestion(l, sq, F, f.lambda, sumF2, sc, static_cast<Index>(at), res.supEta2, static_cast<Index>(q));
    if (burt) {
      // As the Burt table's supplementary rows: times sqrt(lambda), their cos^2 over every factor.
      const VectorXd all2 = supBurtSquares(l, shares, sq, allStandard);
      for (Index r = static_cast<Index>(at); r < static_cast<Index>(at) + m; ++r) {
        sc.coord.row(r) = sc.coord.row(r).cwiseProduct(f.lambda.cwiseSqrt().transpose());
        sc.cos2.row(r) = sc.coord.row(r).array().square() / all2[r - static_cast<Index>(at)];
        sc.vtest.row(r) = sc.coord.row(r) * vtestCoefficient(sc.count[r], l.nActive);
      }
    }
    at += static_cast<std::size_t>(m);
  }
}

// The quantities' correlations with the factors over the active individuals.
MatrixXd correlations(const Layout& l, const MatrixXd& F, const VectorXd& meanF) {
  const Index k = F.cols();
  MatrixXd r = MatrixXd::Zero(static_cast<Index>(l.ind.quantities.size()), k);
  for (std::size_t v = 0; v < l.ind.quantities.size(); ++v) {
    const std::vector<double>& x = l.ind.quantities[v].values;
    double mean = 0;
    for (std::size_t i = 0; i < l.n; ++i)
      if (!l.ind.supplementary[i]) mean += x[i];
    mean /= l.nActive;
    double sxx = 0;
    VectorXd sxf = VectorXd::Zero(k), sff = VectorXd::Zero(k);
    for (std::size_t i = 0; i < l.n; ++i) {
      if (l.ind.supplementary[i]) continue;
      const double dx = x[i] - mean;
      sxx += dx * dx;
      for (Index s = 0; s < k; ++s) {
        const double df = F(static_cast<Index>(i), s) - meanF[s];
        sxf[s] += dx * df;
        sff[s] += df * df;
      }
    }
    for (Index s = 0; s < k; ++s) r(static_cast<Index>(v), s) = sxx > 0 ? sxf[s] / std::sqrt(sxx * sff[s]) : 0.0;
  }
  return r;
}

// The rows of `from` at `index`.
MatrixXd rowsAt(const std::vector<std::size_t>& index, const MatrixXd& from) {
  MatrixXd out(static_cast<Index>(index.size()), from.cols());
  for (std::size_t r = 0; r < index.size(); ++r) out.row(static_cast<Index>(r)) = from.row(static_cast<Index>(index[r]));
  return out;
}

}  // namespace

MCAResult analyse(const Indicator& ind, const AnalysisOptions& options) {
  const Layout l(ind);
  const Shares shares(l);
  MCAResult res;
  res.method = options.method;
  res.individuals = ind.activeIndividuals;
  res.questions = l.Q;
  res.categoryCount = l.J;
  const int nontrivial = static_cast<int>(std::min<double>(l.nActive - 1, l.J - l.Q));
  if (nontrivial < 1)
    throw Failure(companion::fill(_("the active questions have {} categories in all for {} questions: there is no "
                                    "factor to extract"),
                                  {std::to_string(l.J), std::to_string(l.Q)}));
  ca::WorkerPool pool(static_cast<double>(l.n) * l.Q > 2e5 ? ca::threadsFor(options.threads) : 1);
  const Progress progress = [&](const std::string& what) {
    if (options.progress) options.progress(what);
  };
  progress(_("counting the answers"));
  VectorXd count, squares;
  columnSums(l, shares, pool, count, squares);
  const double indicatorTotal = ((squares.array() - count.array().square() / l.nActive) / (l.Q * count.array())).sum();

  const bool dense = options.decomposition == Decomposition::Dense ||
                     (options.decomposition == Decomposition::Auto && l.J <= denseCategories);
  const bool burt = options.method == Method::Burt;
  if (burt && !dense)
    throw Failure(companion::fill(_("the Burt table's figures need the dense decomposition: at most {} active "
                                    "categories, not {}"),
                                  {std::to_string(denseCategories), std::to_string(l.J)}));
  const int K = std::min(options.dims, nontrivial);
  const Factors f = dense ? denseFactors(l, shares, count, nontrivial, K, pool, progress)
                          : lanczosFactors(l, shares, count, K, pool, progress);
  res.lanczos = !dense;
  res.products = f.products;
  res.allKnown = f.allKnown;
  res.burtInertia = f.burtInertia;
  res.indicatorEigenvalues = f.lambda;
  res.eigenvalues = burt ? VectorXd(f.lambda.array().square()) : f.lambda;
  res.allEigenvalues = burt ? VectorXd(f.computed.array().square()) : f.computed;
  res.totalInertia = burt ? f.burtInertia : indicatorTotal;
  adjustedInertias(l, f, res);

  progress(_("the categories"));
  const MatrixXd standard = activeCategories(l, f, count, squares, burt, res);

  // The individuals: their coordinates kept once (the active ones' figures
  // are read from them), those of the supplementary ones apart.
  progress(_("the individuals"));
  MatrixXd F = individualsOn(l, shares, standard, pool);
  const VectorXd d2 = individualDistances(l, shares, count, pool);
  for (std::size_t i = 0; i < l.n; ++i) (ind.supplementary[i] ? res.supIndividuals : res.individualsFigures).index.push_back(i);
  const bool anySup = !res.supIndividuals.index.empty();
  res.supIndividuals.coord = rowsAt(res.supIndividuals.index, F);
  res.supIndividuals.dist2 = rowsAt(res.supIndividuals.index, d2).col(0);
  res.individualsFigures.dist2 = anySup ? VectorXd(rowsAt(res.individualsFigures.index, d2).col(0)) : d2;
  const Index k = f.lambda.size();
  VectorXd sumF2 = VectorXd::Zero(k), meanF = VectorXd::Zero(k);
  for (std::size_t i = 0; i < l.n; ++i)
    if (!ind.supplementary[i]) {
      sumF2 += F.row(static_cast<Index>(i)).array().square().matrix().transpose();
      meanF += F.row(static_cast<Index>(i)).transpose();
    }
  meanF /= l.nActive;
  supplementaryQuestions(l, shares, f, F, sumF2, burt, res);
  res.quantitative = correlations(l, F, meanF);
  res.individualsFigures.coord = anySup ? rowsAt(res.individualsFigures.index, F) : std::move(F);
  return res;
}

}  // namespace meridot::mca
