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

// The plane of the rotation of the pair (p, q), p < q, that annihilates W(p, q)
// up to rounding: its sine and cosine, their squares and their product.
struct Plane {
  int p, q;
  float sn, cs, sn2, cs2, cssn;
};

Plane planeOf(const AnalysisRun& run, int p, int q) {
  const auto& W = run.corrMatrix;
  float y = store(0.5L * (Real(W[p][p]) - Real(W[q][q])));
  float x = store(divide(-Real(W[p][q]),
                         squareRoot(Real(W[p][q]) * Real(W[p][q]) + Real(y) * Real(y))));
  if (y < 0) x = -x;
  Plane r{p, q, 0, 0, 0, 0, 0};
  r.sn = store(divide(Real(x), squareRoot(2.0L * (1.0L + squareRoot(1.0L - Real(x) * Real(x))))));
  r.sn2 = store(Real(r.sn) * Real(r.sn));
  r.cs = store(squareRoot(1.0L - Real(r.sn2)));
  r.cs2 = store(Real(r.cs) * Real(r.cs));
  r.cssn = store(Real(r.cs) * Real(r.sn));
  return r;
}

// A plane rotation keeps the length of every pair it turns, so the rotated
// elements of a finite matrix cannot overflow: they are rounded to single
// precision without the overflow test of store(), the hot spot of the method.
inline void turn(const Plane& r, float& a, float& b) {
  const float t = static_cast<float>(Real(r.cs) * Real(a) - Real(r.sn) * Real(b));
  b = static_cast<float>(Real(r.sn) * Real(a) + Real(r.cs) * Real(b));
  a = t;
}

// The rotation's turn of the matrix. Every pair is turned once and no two share
// an element, so they are turned range by range, without a test of the index
// at each: the elements of the pairs (i, p) and (i, q), i other than p and q,
// smaller index first; then the diagonal pair and W(p, q), which no turn reads.
void rotateMatrix(AnalysisRun& run, int n, const Plane& r) {
  auto& W = run.corrMatrix;
  const int p = r.p;
  const int q = r.q;
  for (int i = 1; i < p; ++i) turn(r, W[i][p], W[i][q]);
  for (int i = p + 1; i < q; ++i) turn(r, W[p][i], W[i][q]);
  for (int i = q + 1; i <= n; ++i) turn(r, W[p][i], W[q][i]);

  const float t = store(Real(W[p][q]) * 2.0L * Real(r.cssn));
  const float wpp = W[p][p];
  const float wqq = W[q][q];
  const float wpq = W[p][q];
  W[p][p] = store(Real(r.cs2) * Real(wpp) + Real(r.sn2) * Real(wqq) - Real(t));
  W[q][q] = store(Real(r.sn2) * Real(wpp) + Real(r.cs2) * Real(wqq) + Real(t));
  // Recomputed by its formula, not set to zero: it comes out close to zero.
  W[p][q] = store((Real(wpp) - Real(wqq)) * Real(r.cssn) + (Real(r.cs2) - Real(r.sn2)) * Real(wpq));
}

// The rotation's turn of the eigenvectors: columns p and q of V.
void rotateVectors(AnalysisRun& run, int n, const Plane& r) {
  auto& V = run.eigenVectors;
  for (int i = 1; i <= n; ++i) turn(r, V[i][r.p], V[i][r.q]);
}

}  // namespace

bool jacobiSweep(AnalysisRun& run, int n, float theta) {
  const auto& W = run.corrMatrix;
  // Each rotation turns the eigenvectors only once the next rotation's plane
  // is worked out: the plane reads nothing of V, and its chain of square roots
  // and divisions runs meanwhile. No turn can fail, so the faults are met in
  // the same order.
  Plane pending{};
  bool rotated = false;
  for (int p = 1; p <= n - 1; ++p) {
    for (int q = p + 1; q <= n; ++q) {
      if (std::fabs(W[p][q]) >= theta) {
        const Plane plane = planeOf(run, p, q);
        if (rotated) rotateVectors(run, n, pending);
        rotated = true;
        rotateMatrix(run, n, plane);
        pending = plane;
      }
    }
  }
  if (rotated) rotateVectors(run, n, pending);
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
