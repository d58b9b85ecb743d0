// What the steps of the multiple correspondence analysis share: the codes of
// the active questions laid out as the columns of the indicator table Z (n x J,
// one 1 per individual and active question, or a question's shares for a
// missing answer counted as their average), which is never built, and the
// factors of its standardized residuals. With the masses r_i = 1/n and
// c_j = n_j / (n Q), these are
//   S_ij = (z_ij - p_j) / sqrt(Q n_j),   p_j = n_j / n,
// and S'S = (B - n p p') / (Q sqrt(n_j n_k)), B = Z'Z the Burt table.
#pragma once
#include <Eigen/Dense>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ca/core/parallel.h"
#include "mca/analysis.h"

namespace meridot::mca::decomposition {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Rows are taken in this many parts whatever the threads, so that every sum
// is made in the same order at any count of threads.
inline constexpr int rowParts = 64;

// The codes of the active questions as the columns of Z.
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

// n_j, and the sums of the squared entries of each column of Z.
void columnSums(const Layout& l, const Shares& shares, ca::WorkerPool& pool, VectorXd& count, VectorXd& squares);

// The factors from the Burt table counted from the codes: every eigenvalue.
Factors denseFactors(const Layout& l, const Shares& shares, const VectorXd& count, int nontrivial, int K,
                     ca::WorkerPool& pool, const Progress& progress);
// The factors from the Lanczos iterations on S'S + I over the codes: the first K.
Factors lanczosFactors(const Layout& l, const Shares& shares, const VectorXd& count, int K, ca::WorkerPool& pool,
                       const Progress& progress);

// Benzecri's and Greenacre's adjusted inertias, when every eigenvalue above 1/Q is known.
void adjustedInertias(const Layout& l, const Factors& f, MCAResult& res);

}  // namespace meridot::mca::decomposition
