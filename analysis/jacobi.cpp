// The cyclic Jacobi method as published for this program. Every quantity is a
// single-precision value stored after the formula that computes it; within a
// formula the operands are widened to long double (64-bit significand), so the
// intermediate results keep that precision and are rounded once, at the store.
// The decimal constants enter as long double literals.
#include "analysis/jacobi.h"

#include <cmath>
#include <utility>

#include "common/arith.h"

namespace meridot {

namespace {

// Rotation of the pair (p, q), p < q, annihilating W(p, q) up to rounding.
void rotate(AnalysisRun& run, int n, int p, int q) {
  auto& W = run.corrMatrix;
  auto& V = run.eigenVectors;

  float y = store(0.5L * (Real(W[p][p]) - Real(W[q][q])));
  float x = store(divide(-Real(W[p][q]),
                         squareRoot(Real(W[p][q]) * Real(W[p][q]) + Real(y) * Real(y))));
  if (y < 0) x = -x;
  float sn = store(divide(Real(x), squareRoot(2.0L * (1.0L + squareRoot(1.0L - Real(x) * Real(x))))));
  float sn2 = store(Real(sn) * Real(sn));
  float cs = store(squareRoot(1.0L - Real(sn2)));
  float cs2 = store(Real(cs) * Real(cs));
  float cssn = store(Real(cs) * Real(sn));

  // A plane rotation keeps the length of every pair it turns, so the rotated
  // elements of a finite matrix cannot overflow: they are rounded to single
  // precision without the overflow test of store(), the hot spot of the method.
  float t;
  for (int i = 1; i <= n; ++i) {
    if (i != p && i != q) {
      // The elements of the pairs (i, p) and (i, q), smaller index first.
      float& a = i < p ? W[i][p] : W[p][i];
      float& b = i < q ? W[i][q] : W[q][i];
      t = static_cast<float>(Real(cs) * Real(a) - Real(sn) * Real(b));
      b = static_cast<float>(Real(sn) * Real(a) + Real(cs) * Real(b));
      a = t;
    }
    t = static_cast<float>(Real(cs) * Real(V[i][p]) - Real(sn) * Real(V[i][q]));
    V[i][q] = static_cast<float>(Real(sn) * Real(V[i][p]) + Real(cs) * Real(V[i][q]));
    V[i][p] = t;
  }

  t = store(Real(W[p][q]) * 2.0L * Real(cssn));
  const float wpp = W[p][p];
  const float wqq = W[q][q];
  const float wpq = W[p][q];
  W[p][p] = store(Real(cs2) * Real(wpp) + Real(sn2) * Real(wqq) - Real(t));
  W[q][q] = store(Real(sn2) * Real(wpp) + Real(cs2) * Real(wqq) + Real(t));
  // Recomputed by its formula, not set to zero: it comes out close to zero.
  W[p][q] = store((Real(wpp) - Real(wqq)) * Real(cssn) + (Real(cs2) - Real(sn2)) * Real(wpq));
}

}  // namespace

bool jacobiSweep(AnalysisRun& run, int n, float theta) {
  auto& W = run.corrMatrix;
  bool rotated = false;
  for (int p = 1; p <= n - 1; ++p) {
    for (int q = p + 1; q <= n; ++q) {
      if (std::fabs(W[p][q]) >= theta) {
        rotated = true;
        rotate(run, n, p, q);
      }
    }
  }
  return rotated;
}

void jacobiEigen(AnalysisRun& run, int n) {
  auto& W = run.corrMatrix;
  auto& V = run.eigenVectors;

  const float epsilon = store(0.0001L);

  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= n; ++k) V[i][k] = (i == k) ? 1.0f : 0.0f;

  // Sum of squares of the upper off-diagonal elements, row by row.
  float s = 0;
  for (int i = 1; i <= n; ++i)
    for (int k = i + 1; k <= n; ++k) s = store(Real(W[i][k]) * Real(W[i][k]) + Real(s));

  if (s > 0) {
    float nu = store(squareRoot(Real(s)) * 1.414L);
    float nuF = store(divide(Real(epsilon) * Real(nu), Real(n)));
    float theta = nu;
    // The threshold falls by a factor n each time a sweep at it rotates nothing,
    // until it is no longer above the final threshold.
    do {
      theta = store(divide(Real(theta), Real(n)));
      while (jacobiSweep(run, n, theta)) {
      }
    } while (nuF < theta);
  }

  // Ordering by decreasing eigenvalue; equal values are never exchanged.
  for (int i = 1; i <= n; ++i) {
    for (int k = i; k <= n; ++k) {
      if (W[k][k] > W[i][i]) {
        std::swap(W[i][i], W[k][k]);
        for (int m = 1; m <= n; ++m) std::swap(V[m][i], V[m][k]);
      }
    }
  }

  for (int k = 1; k <= n; ++k) run.eigenValues[k] = W[k][k];
}

}  // namespace meridot
