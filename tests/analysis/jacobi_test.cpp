// The Jacobi eigen-decomposition: the published edge cases, the threshold rule,
// the untouched lower triangle, and the decomposition of random matrices.
#include "analysis/jacobi.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/errors.h"

namespace meridot {
namespace {

using Matrix = std::vector<std::vector<double>>;

// A run whose corrMatrix holds m (both triangles), every element outside the
// n x n block set to a sentinel, eigenVectors and eigenValues likewise.
constexpr float sentinel = 123.25f;

std::unique_ptr<AnalysisRun> runWith(const Matrix& m) {
  auto run = std::make_unique<AnalysisRun>();
  const int n = static_cast<int>(m.size());
  for (int i = 0; i <= maxColumns; ++i) {
    run->eigenValues[i] = sentinel;
    for (int k = 0; k <= maxColumns; ++k) {
      const bool inside = i >= 1 && i <= n && k >= 1 && k <= n;
      run->corrMatrix[i][k] = inside ? static_cast<float>(m[i - 1][k - 1]) : sentinel;
      run->eigenVectors[i][k] = inside ? 0.0f : sentinel;
    }
  }
  return run;
}

void expectOutsideUntouched(const AnalysisRun& run, int n) {
  for (int i = 0; i <= maxColumns; ++i) {
    if (i < 1 || i > n) {
      EXPECT_EQ(run.eigenValues[i], sentinel) << "eigenValues " << i;
    }
    for (int k = 0; k <= maxColumns; ++k) {
      if (i >= 1 && i <= n && k >= 1 && k <= n) continue;
      EXPECT_EQ(run.corrMatrix[i][k], sentinel) << "corrMatrix " << i << "," << k;
      EXPECT_EQ(run.eigenVectors[i][k], sentinel) << "eigenVectors " << i << "," << k;
    }
  }
}

TEST(JacobiEigen, OrderOneIsLeftAsItIs) {
  auto run = runWith({{0.37}});
  jacobiEigen(*run, 1);
  EXPECT_EQ(run->eigenValues[1], 0.37f);
  EXPECT_EQ(run->corrMatrix[1][1], 0.37f);
  EXPECT_EQ(run->eigenVectors[1][1], 1.0f);
  expectOutsideUntouched(*run, 1);
}

TEST(JacobiEigen, DiagonalMatrixIsOnlyOrdered) {
  auto run = runWith({{1, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 2}});
  jacobiEigen(*run, 4);
  // Exchanges 1-2, 2-3, 3-4: the columns of V are e2, e3, e4, e1.
  const float values[] = {3, 3, 2, 1};
  const int unit[] = {2, 3, 4, 1};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(run->eigenValues[k], values[k - 1]) << k;
    EXPECT_EQ(run->corrMatrix[k][k], values[k - 1]) << k;
    for (int m = 1; m <= 4; ++m)
      EXPECT_EQ(run->eigenVectors[m][k], m == unit[k - 1] ? 1.0f : 0.0f) << m << "," << k;
    for (int m = k + 1; m <= 4; ++m) EXPECT_EQ(run->corrMatrix[k][m], 0.0f) << k << "," << m;
  }
  expectOutsideUntouched(*run, 4);
}

TEST(JacobiEigen, TwoByTwoWithEqualDiagonalTurnsBy45Degrees) {
  auto run = runWith({{2, 1}, {1, 2}});
  jacobiEigen(*run, 2);
  const auto& V = run->eigenVectors;
  EXPECT_NEAR(run->eigenValues[1], 3.0f, 4 * FLT_EPSILON);
  EXPECT_NEAR(run->eigenValues[2], 1.0f, 4 * FLT_EPSILON);
  // y = 0, x = -1: sn is -1/sqrt(2) rounded to single precision, cs = sqrt(1 - sn^2).
  const float sn = static_cast<float>(-1.0L / std::sqrt(2.0L));
  const float sn2 = static_cast<float>(static_cast<long double>(sn) * sn);
  const float cs = static_cast<float>(std::sqrt(1.0L - sn2));
  EXPECT_EQ(V[1][1], cs);
  EXPECT_EQ(V[2][1], -sn);
  EXPECT_EQ(V[1][2], sn);
  EXPECT_EQ(V[2][2], cs);
  EXPECT_NEAR(V[1][1], 0.70710678, 1e-7);
  EXPECT_NEAR(V[1][2], -0.70710678, 1e-7);
  // W(1, 2) is recomputed as (cs^2 - sn^2) * W(1, 2): a rounding residue, not 0.
  const float cs2 = static_cast<float>(static_cast<long double>(cs) * cs);
  EXPECT_NE(run->corrMatrix[1][2], 0.0f);
  EXPECT_EQ(run->corrMatrix[1][2], static_cast<float>(static_cast<long double>(cs2) - sn2));
  EXPECT_LT(std::fabs(run->corrMatrix[1][2]), 2e-7f);
  EXPECT_EQ(run->corrMatrix[2][1], 1.0f);
  expectOutsideUntouched(*run, 2);
}

TEST(JacobiSweep, ElementEqualToTheThresholdIsRotated) {
  const Matrix m = {{1, 0.25, 0.125}, {0.25, 0.5, 0.0625}, {0.125, 0.0625, 0.25}};
  auto atThreshold = runWith(m);
  auto aboveThreshold = runWith(m);
  for (auto* run : {atThreshold.get(), aboveThreshold.get()})
    for (int i = 1; i <= 3; ++i) run->eigenVectors[i][i] = 1;

  EXPECT_FALSE(jacobiSweep(*aboveThreshold, 3, std::nextafter(0.25f, 1.0f)));
  for (int i = 1; i <= 3; ++i)
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(aboveThreshold->corrMatrix[i][k], static_cast<float>(m[i - 1][k - 1]));
      EXPECT_EQ(aboveThreshold->eigenVectors[i][k], i == k ? 1.0f : 0.0f);
    }

  // Only (1, 2) reaches 0.25; rotating it leaves (1, 3) and (2, 3) below it.
  EXPECT_TRUE(jacobiSweep(*atThreshold, 3, 0.25f));
  EXPECT_LT(std::fabs(atThreshold->corrMatrix[1][2]), 1e-7f);
  EXPECT_NE(atThreshold->eigenVectors[1][2], 0.0f);
  EXPECT_EQ(atThreshold->eigenVectors[3][3], 1.0f);  // row and column 3 untouched in V
  EXPECT_FALSE(jacobiSweep(*atThreshold, 3, 0.25f));
}

// Two independent pairs: (1, 2) with 0.5, rotated at the first threshold, and
// (3, 4) with a small delta. The sum of squares is 0.25 in single precision (delta^2
// is lost in its rounding), so nu = 1.414 * 0.5 and the thresholds are nu / 4^m,
// exact divisions. The rotations end after the sweeps at nu / 4^8, the first
// threshold not above 0.0001 * nu / 4: delta is rotated if and only if it reaches it.
TEST(JacobiEigen, ThresholdFallsByTheOrderDownToTheFinalOne) {
  const float nu = static_cast<float>(std::sqrt(0.25L) * 1.414L);
  const float last = nu / 65536;
  for (float delta : {last, std::nextafter(last, 0.0f)}) {
    SCOPED_TRACE(delta == last ? "delta at the last threshold" : "delta just below it");
    auto run = runWith({{1, 0.5, 0, 0}, {0.5, 1, 0, 0}, {0, 0, 0.3, delta}, {0, 0, delta, 0.1}});
    jacobiEigen(*run, 4);
    // The ordering exchanges nothing: 1.5, 0.5, then about 0.3 and 0.1.
    if (delta == last) {
      EXPECT_LT(std::fabs(run->corrMatrix[3][4]), 1e-9f);
      EXPECT_NE(run->eigenVectors[3][4], 0.0f);
    } else {
      EXPECT_EQ(run->corrMatrix[3][4], delta);
      EXPECT_EQ(run->eigenVectors[3][4], 0.0f);
      EXPECT_EQ(run->eigenValues[3], 0.3f);
      EXPECT_EQ(run->eigenValues[4], 0.1f);
    }
    EXPECT_LT(std::fabs(run->corrMatrix[1][2]), 1e-7f);
  }
}

Matrix randomSymmetric(std::mt19937& gen, int n) {
  std::uniform_real_distribution<double> u(-1, 1);
  Matrix m(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i)
    for (int k = i; k < n; ++k) m[i][k] = m[k][i] = static_cast<float>(u(gen));
  return m;
}

TEST(JacobiEigen, LowerTriangleIsNeitherReadNorWritten) {
  std::mt19937 gen(7);
  const Matrix m = randomSymmetric(gen, 7);
  auto symmetric = runWith(m);
  auto poisoned = runWith(m);
  // Any use of a NaN below the diagonal would be error 5 or would spread to the results.
  for (int i = 2; i <= 7; ++i)
    for (int k = 1; k < i; ++k) poisoned->corrMatrix[i][k] = std::nanf("");

  jacobiEigen(*symmetric, 7);
  jacobiEigen(*poisoned, 7);

  EXPECT_EQ(std::memcmp(symmetric->eigenValues, poisoned->eigenValues, sizeof symmetric->eigenValues), 0);
  EXPECT_EQ(std::memcmp(symmetric->eigenVectors, poisoned->eigenVectors, sizeof symmetric->eigenVectors), 0);
  for (int i = 1; i <= 7; ++i)
    for (int k = 1; k <= 7; ++k) {
      if (k >= i) {
        EXPECT_EQ(symmetric->corrMatrix[i][k], poisoned->corrMatrix[i][k]) << i << "," << k;
      } else {
        EXPECT_EQ(symmetric->corrMatrix[i][k], static_cast<float>(m[i - 1][k - 1])) << i << "," << k;
        EXPECT_TRUE(std::isnan(poisoned->corrMatrix[i][k])) << i << "," << k;
      }
    }
}

// For random symmetric matrices of every size class: V orthonormal, W v = lambda v
// up to what the method leaves, eigenvalues decreasing and copied from the diagonal.
TEST(JacobiEigen, RandomMatricesAreDiagonalised) {
  std::mt19937 gen(20240);
  for (int n : {2, 3, 4, 5, 8, 13, 21, 30}) {
    for (int repeat = 0; repeat < 3; ++repeat) {
      SCOPED_TRACE("order " + std::to_string(n) + ", matrix " + std::to_string(repeat));
      const Matrix m = randomSymmetric(gen, n);
      auto run = runWith(m);
      jacobiEigen(*run, n);
      const auto& V = run->eigenVectors;
      const auto& lambda = run->eigenValues;

      // The rotations stop when no element of the rotated matrix reaches the
      // final threshold 0.0001 * 1.414 * sqrt(s) / n; the residual of an
      // eigenvector is at most the norm of its column of what remains there,
      // sqrt(n) times that threshold, plus the rounding of the rotations.
      double s = 0, largest = 0, trace = 0, sum = 0;
      for (int i = 0; i < n; ++i) {
        trace += m[i][i];
        for (int k = 0; k < n; ++k) largest = std::max(largest, std::fabs(m[i][k]));
        for (int k = i + 1; k < n; ++k) s += m[i][k] * m[i][k];
      }
      const double finalThreshold = 0.0001 * 1.414 * std::sqrt(s) / n;
      const double rounding = 8.0 * n * FLT_EPSILON * largest;

      for (int k = 1; k <= n; ++k) {
        EXPECT_EQ(lambda[k], run->corrMatrix[k][k]);
        if (k > 1) {
          EXPECT_GE(lambda[k - 1], lambda[k]);
        }
        sum += lambda[k];
        for (int l = 1; l <= n; ++l) {
          double dot = 0;
          for (int i = 1; i <= n; ++i) dot += double(V[i][k]) * V[i][l];
          EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 4.0 * n * FLT_EPSILON) << k << "," << l;
        }
        double residual = 0;
        for (int i = 1; i <= n; ++i) {
          double wv = 0;
          for (int j = 1; j <= n; ++j) wv += m[i - 1][j - 1] * V[j][k];
          residual += (wv - lambda[k] * V[i][k]) * (wv - lambda[k] * V[i][k]);
        }
        EXPECT_LE(std::sqrt(residual), std::sqrt(double(n)) * finalThreshold + rounding) << k;
      }
      EXPECT_NEAR(sum, trace, rounding);
      expectOutsideUntouched(*run, n);
    }
  }
}

// The sweep as the method is written: the pairs in row order, each rotation
// turning, index by index, the pair of W (smaller index first) and the pair of
// V, then the diagonal pair. It checks the sweep of the program, which turns
// the same pairs by the same formulas range by range and the vectors later.
bool textbookSweep(AnalysisRun& run, int n, float theta) {
  using Real = long double;
  auto& W = run.corrMatrix;
  auto& V = run.eigenVectors;
  const auto round = [](Real v) { return static_cast<float>(v); };
  bool rotated = false;
  for (int p = 1; p <= n - 1; ++p)
    for (int q = p + 1; q <= n; ++q) {
      if (std::fabs(W[p][q]) < theta) continue;
      rotated = true;
      float y = round(0.5L * (Real(W[p][p]) - Real(W[q][q])));
      float x = round(-Real(W[p][q]) / std::sqrt(Real(W[p][q]) * Real(W[p][q]) + Real(y) * Real(y)));
      if (y < 0) x = -x;
      const float sn = round(Real(x) / std::sqrt(2.0L * (1.0L + std::sqrt(1.0L - Real(x) * Real(x)))));
      const float sn2 = round(Real(sn) * Real(sn));
      const float cs = round(std::sqrt(1.0L - Real(sn2)));
      const float cs2 = round(Real(cs) * Real(cs));
      const float cssn = round(Real(cs) * Real(sn));
      for (int i = 1; i <= n; ++i) {
        if (i != p && i != q) {
          float& a = i < p ? W[i][p] : W[p][i];
          float& b = i < q ? W[i][q] : W[q][i];
          const float t = round(Real(cs) * Real(a) - Real(sn) * Real(b));
          b = round(Real(sn) * Real(a) + Real(cs) * Real(b));
          a = t;
        }
        const float t = round(Real(cs) * Real(V[i][p]) - Real(sn) * Real(V[i][q]));
        V[i][q] = round(Real(sn) * Real(V[i][p]) + Real(cs) * Real(V[i][q]));
        V[i][p] = t;
      }
      const float t = round(Real(W[p][q]) * 2.0L * Real(cssn));
      const float wpp = W[p][p], wqq = W[q][q], wpq = W[p][q];
      W[p][p] = round(Real(cs2) * Real(wpp) + Real(sn2) * Real(wqq) - Real(t));
      W[q][q] = round(Real(sn2) * Real(wpp) + Real(cs2) * Real(wqq) + Real(t));
      W[p][q] = round((Real(wpp) - Real(wqq)) * Real(cssn) + (Real(cs2) - Real(sn2)) * Real(wpq));
    }
  return rotated;
}

TEST(JacobiSweep, TurnsThePairsAsTheTextbookLoopDoes) {
  std::mt19937 gen(31);
  for (int n : {2, 3, 4, 5, 8, 17, 30}) {
    SCOPED_TRACE("order " + std::to_string(n));
    auto run = runWith(randomSymmetric(gen, n));
    for (int i = 1; i <= n; ++i) run->eigenVectors[i][i] = 1;
    auto textbook = std::make_unique<AnalysisRun>(*run);
    // Falling thresholds, several sweeps at each, as jacobiEigen runs them.
    for (float theta : {0.5f, 0.1f, 0.01f, 1e-4f, 1e-6f}) {
      for (int sweep = 0; sweep < 3; ++sweep) {
        EXPECT_EQ(jacobiSweep(*run, n, theta), textbookSweep(*textbook, n, theta));
        EXPECT_EQ(std::memcmp(run->corrMatrix, textbook->corrMatrix, sizeof run->corrMatrix), 0) << theta;
        EXPECT_EQ(std::memcmp(run->eigenVectors, textbook->eigenVectors, sizeof run->eigenVectors), 0) << theta;
      }
    }
  }
}

TEST(JacobiEigen, OverflowIsError6) {
  auto run = runWith({{1, 2e19}, {2e19, 1}});  // the sum of squares 4e38 does not fit
  try {
    jacobiEigen(*run, 2);
    FAIL() << "no error stop";
  } catch (const ErrorStop& stop) {
    EXPECT_EQ(stop.code, errOverflow);
  }
}

}  // namespace
}  // namespace meridot
