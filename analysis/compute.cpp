// The computation of the analysis, formula by formula as published. Operands are
// widened to long double inside each formula and the result rounded to single
// precision by store(); divide() and squareRoot() raise errors 11 and 5.
#include "analysis/compute.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "analysis/jacobi.h"
#include "common/arith.h"

namespace meridot {

namespace {

// The sums of different elements are independent chains: the passes below
// advance several at once, each in its own order, so that their additions
// overlap, and look for faults before and after instead of at every step. A
// pass whose divisors are not all non-zero, or one of whose sums is not finite
// at the end (a sum that overflows stays infinite, its terms being finite), is
// done again by its plain form, which stops at the statement, and in the order,
// it always stopped at; otherwise every step gave what its plain form gives.

// Whether v[from..to] holds no zero.
bool noneZero(const float* v, int from, int to) {
  bool none = true;
  for (int k = from; k <= to; ++k) none = none && v[k] != 0;
  return none;
}

// Whether v[from..to] is finite.
bool allFinite(const float* v, int from, int to) {
  bool all = true;
  for (int k = from; k <= to; ++k) all = all && std::isfinite(v[k]);
  return all;
}

// The chains a pass advances together: four keep the additions busy without
// spilling the extended registers.
constexpr int chains = 4;

// Calls pass.template operator()<N>(first) over first = 1..count in groups of
// `chains`, the last few one at a time.
template <class Pass>
void inGroups(int count, Pass&& pass) {
  int first = 1;
  for (; first + chains - 1 <= count; first += chains) pass.template operator()<chains>(first);
  for (; first <= count; ++first) pass.template operator()<1>(first);
}

}  // namespace

bool sumRawTable(const AnalysisRun& run, RawTotals& totals) {
  const int L = run.rowCount;
  const int C = run.columnCount;
  const auto& x = run.freq;
  totals = RawTotals{};
  for (int i = 1; i <= L; ++i) {
    for (int j = 1; j <= C; ++j) {
      const Real r = Real(x[i][j]) + Real(totals.row[i]);
      const Real t = Real(x[i][j]) + Real(totals.grand);
      if (std::isinf(static_cast<float>(r)) || std::isinf(static_cast<float>(t))) return false;
      totals.row[i] = static_cast<float>(r);
      totals.grand = static_cast<float>(t);
    }
  }
  // Each column's sum in row order, all columns advanced together.
  for (int i = 1; i <= L; ++i)
    for (int j = 1; j <= C; ++j)
      totals.column[j] = static_cast<float>(Real(x[i][j]) + Real(totals.column[j]));
  return true;
}

void computeMasses(AnalysisRun& run) {
  const int L = run.rowCount;
  const int C = run.columnCount;
  auto& x = run.freq;
  auto& r = run.rowMass;
  auto& c = run.columnMass;
  float& T = run.grandTotal;

  RawTotals totals;
  if (!sumRawTable(run, totals)) raiseError(errOverflow);
  T = totals.grand;
  for (int j = 1; j <= C; ++j)
    for (int i = 1; i <= L; ++i) x[i][j] = store(divide(Real(x[i][j]), Real(T)));
  for (int i = 1; i <= L; ++i) r[i] = store(divide(Real(totals.row[i]), Real(T)));
  for (int j = 1; j <= C; ++j) c[j] = store(divide(Real(totals.column[j]), Real(T)));
}

namespace {

// The matrix step: with `together`, its sums advanced together, then one after
// the other if that met a fault.
void corrMatrixPass(AnalysisRun& run, bool together) {
  const int L = run.rowCount;
  const int C = run.columnCount;
  const auto& x = run.freq;
  const auto& r = run.rowMass;
  const auto& c = run.columnMass;
  auto& W = run.corrMatrix;
  auto& dc = run.columnDist2;

  if (together) {
    // Every divisor is a column mass or the product of a row mass and a square
    // root of two column masses (non-zero if they are: the masses are far above
    // the smallest extended numbers).
    bool clean = noneZero(r, 1, L) && noneZero(c, 1, C);
    for (int j = 1; clean && j <= C; ++j) {
      // The elements (j, k), k = 1..j, N at a time.
      inGroups(j, [&]<int N>(int k) {
        float q[N], s[N];
        for (int m = 0; m < N; ++m) {
          const Real product = Real(c[k + m]) * Real(c[j]);
          q[m] = product < 0 ? 0 : static_cast<float>(std::sqrt(product));
          s[m] = 0;
        }
        clean = clean && noneZero(q, 0, N - 1) && allFinite(q, 0, N - 1);
        if (!clean) return;
        for (int i = 1; i <= L; ++i)
#pragma GCC unroll 4
          for (int m = 0; m < N; ++m)
            s[m] = static_cast<float>((Real(x[i][k + m]) * Real(x[i][j])) / (Real(q[m]) * Real(r[i])) + Real(s[m]));
        for (int m = 0; m < N; ++m) {
          W[j][k + m] = s[m];
          W[k + m][j] = s[m];
        }
      });
      dc[j] = static_cast<float>(Real(W[j][j]) / Real(c[j]) - 1.0L);
      clean = clean && allFinite(W[j], 1, j) && std::isfinite(dc[j]);
    }
    if (clean) return;
  }

  for (int j = 1; j <= C; ++j) {
    for (int k = 1; k <= j; ++k) {
      float q = store(squareRoot(Real(c[k]) * Real(c[j])));
      float s = 0;
      for (int i = 1; i <= L; ++i)
        s = store(divide(Real(x[i][k]) * Real(x[i][j]), Real(q) * Real(r[i])) + Real(s));
      W[j][k] = s;
      W[k][j] = s;
    }
    dc[j] = store(divide(Real(W[j][j]), Real(c[j])) - 1.0L);
  }
}

}  // namespace

void buildCorrMatrix(AnalysisRun& run) { corrMatrixPass(run, true); }
void buildCorrMatrixInOrder(AnalysisRun& run) { corrMatrixPass(run, false); }

void computeInertiaShares(AnalysisRun& run) {
  const int C = run.columnCount;
  auto& lambda = run.eigenValues;

  run.totalInertia = 0;
  for (int j = 2; j <= C; ++j) {
    lambda[j] = store(std::fabs(Real(lambda[j])));
    run.totalInertia = store(Real(lambda[j]) + Real(run.totalInertia));
  }
  for (int j = 2; j <= C; ++j)
    run.inertiaPercent[j] = store(divide(100.0L * Real(lambda[j]), Real(run.totalInertia)));
}

void computeColumnCoordinates(AnalysisRun& run) {
  const int C = run.columnCount;
  const auto& lambda = run.eigenValues;
  const auto& c = run.columnMass;
  auto& V = run.eigenVectors;

  // The square roots are the same for every element they scale: taken once, in
  // the same extended precision, they give the same bits.
  Real rootMass[maxColumns + 1];
  for (int j = 1; j <= C; ++j) rootMass[j] = squareRoot(Real(c[j]));
  for (int k = 1; k <= C; ++k) {
    const Real rootLambda = squareRoot(Real(lambda[k]));
    for (int j = 1; j <= C; ++j) V[j][k] = store(rootLambda * divide(Real(V[j][k]), rootMass[j]));
  }
  for (int j = 1; j <= C; ++j)
    for (int a = 1; a <= reportedFactors; ++a) run.columnCoord[j][a] = V[j][a + 1];
}

namespace {

// The row coordinates: with `together`, the four of a row advanced together,
// then one after the other if that met a fault.
void rowCoordinatesPass(AnalysisRun& run, bool together) {
  const int L = run.rowCount;
  const int C = run.columnCount;
  const auto& x = run.freq;
  const auto& r = run.rowMass;
  const auto& g = run.columnCoord;
  auto& f = run.rowCoord;

  // The square roots are the same for every element they divide: taken once.
  Real rootLambda[reportedFactors + 1];
  for (int a = 1; a <= reportedFactors; ++a) rootLambda[a] = squareRoot(Real(run.eigenValues[a + 1]));

  if (together) {
    // The row profile's element, the same for the four sums, is divided once
    // (in extended precision: the same bits).
    bool clean = noneZero(r, 1, L) && noneZero(run.eigenValues, 2, reportedFactors + 1);
    for (int i = 1; clean && i <= L; ++i) {
      float s[reportedFactors + 1] = {};
      for (int j = 1; j <= C; ++j) {
        const Real profile = Real(x[i][j]) / Real(r[i]);
#pragma GCC unroll 4
        for (int a = 1; a <= reportedFactors; ++a)
          s[a] = static_cast<float>(Real(g[j][a]) * profile / rootLambda[a] + Real(s[a]));
      }
      for (int a = 1; a <= reportedFactors; ++a) f[i][a] = s[a];
      clean = allFinite(f[i], 1, reportedFactors);
    }
    if (clean) return;
  }

  for (int i = 1; i <= L; ++i) {
    for (int a = 1; a <= reportedFactors; ++a) {
      f[i][a] = 0;
      for (int j = 1; j <= C; ++j)
        f[i][a] = store(divide(Real(g[j][a]) * divide(Real(x[i][j]), Real(r[i])), rootLambda[a]) +
                        Real(f[i][a]));
    }
  }
}

// The squared distances of the rows: with `together`, those of four rows
// advanced together, then one after the other if that met a fault.
void rowDistancesPass(AnalysisRun& run, bool together) {
  const int L = run.rowCount;
  const int C = run.columnCount;
  const auto& x = run.freq;
  const auto& r = run.rowMass;
  const auto& c = run.columnMass;
  auto& dr = run.rowDist2;

  if (together && noneZero(r, 1, L) && noneZero(c, 1, C)) {
    inGroups(L, [&]<int N>(int i) {
      float s[N] = {};
      for (int j = 1; j <= C; ++j)
#pragma GCC unroll 4
        for (int m = 0; m < N; ++m) {
          const Real d = Real(x[i + m][j]) / Real(r[i + m]) - Real(c[j]);
          s[m] = static_cast<float>(d * d / Real(c[j]) + Real(s[m]));
        }
      for (int m = 0; m < N; ++m) dr[i + m] = s[m];
    });
    if (allFinite(dr, 1, L)) return;
  }

  for (int i = 1; i <= L; ++i) {
    dr[i] = 0;
    for (int j = 1; j <= C; ++j) {
      const Real d = divide(Real(x[i][j]), Real(r[i])) - Real(c[j]);
      dr[i] = store(divide(d * d, Real(c[j])) + Real(dr[i]));
    }
  }
}

}  // namespace

void computeRowCoordinates(AnalysisRun& run) { rowCoordinatesPass(run, true); }
void computeRowCoordinatesInOrder(AnalysisRun& run) { rowCoordinatesPass(run, false); }
void computeRowDistances(AnalysisRun& run) { rowDistancesPass(run, true); }
void computeRowDistancesInOrder(AnalysisRun& run) { rowDistancesPass(run, false); }

void computeFactors(AnalysisRun& run) {
  computeInertiaShares(run);
  computeColumnCoordinates(run);
  computeRowCoordinates(run);
  computeRowDistances(run);
}

namespace {

// Contributions of one point of mass m, squared distance d2 and coordinates
// coord[1..4]. A distance within rounding of zero means the profile is the mean
// profile: the point lies at the centre and its squared cosines are taken as 0.
void pointContributions(AnalysisRun& run, float m, float d2, const float (&coord)[reportedFactors + 1]) {
  const float tolerance = analysisTolerance(run);
  for (int a = 1; a <= reportedFactors; ++a) {
    float t = store(Real(coord[a]) * Real(coord[a]) * Real(m));
    if (std::fabs(d2) <= tolerance)
      run.relContrib[a] = 0;
    else
      run.relContrib[a] = store(divide(Real(t), Real(m) * Real(d2)));
    run.absContrib[a] = store(100.0L * divide(Real(t), Real(run.eigenValues[a + 1])));
  }
}

}  // namespace

void columnContributions(AnalysisRun& run, int j) {
  pointContributions(run, run.columnMass[j], run.columnDist2[j], run.columnCoord[j]);
}

void rowContributions(AnalysisRun& run, int i) {
  pointContributions(run, run.rowMass[i], run.rowDist2[i], run.rowCoord[i]);
}

void computeAnalysis(AnalysisRun& run) {
  computeMasses(run);
  buildCorrMatrix(run);
  jacobiEigen(run, run.columnCount);
  computeFactors(run);
}

float analysisTolerance(const AnalysisRun& run) {
  const int order = std::max<int>(run.rowCount, run.columnCount);
  return 2.0f * static_cast<float>(order) * FLT_EPSILON;
}

}  // namespace meridot
