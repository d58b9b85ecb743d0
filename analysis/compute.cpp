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
  for (int j = 1; j <= C; ++j)
    for (int i = 1; i <= L; ++i)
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

void buildCorrMatrix(AnalysisRun& run) {
  const int L = run.rowCount;
  const int C = run.columnCount;
  const auto& x = run.freq;
  const auto& r = run.rowMass;
  const auto& c = run.columnMass;
  auto& W = run.corrMatrix;
  auto& dc = run.columnDist2;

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

void computeRowCoordinates(AnalysisRun& run) {
  const int L = run.rowCount;
  const int C = run.columnCount;
  const auto& x = run.freq;
  const auto& r = run.rowMass;
  const auto& g = run.columnCoord;
  const auto& lambda = run.eigenValues;
  auto& f = run.rowCoord;

  Real rootLambda[reportedFactors + 1];
  for (int a = 1; a <= reportedFactors; ++a) rootLambda[a] = squareRoot(Real(lambda[a + 1]));
  for (int i = 1; i <= L; ++i) {
    for (int a = 1; a <= reportedFactors; ++a) {
      f[i][a] = 0;
      for (int j = 1; j <= C; ++j)
        f[i][a] = store(divide(Real(g[j][a]) * divide(Real(x[i][j]), Real(r[i])), rootLambda[a]) +
                        Real(f[i][a]));
    }
  }
}

void computeRowDistances(AnalysisRun& run) {
  const int L = run.rowCount;
  const int C = run.columnCount;
  const auto& x = run.freq;
  const auto& r = run.rowMass;
  const auto& c = run.columnMass;
  auto& dr = run.rowDist2;

  for (int i = 1; i <= L; ++i) {
    dr[i] = 0;
    for (int j = 1; j <= C; ++j) {
      const Real d = divide(Real(x[i][j]), Real(r[i])) - Real(c[j]);
      dr[i] = store(divide(d * d, Real(c[j])) + Real(dr[i]));
    }
  }
}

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
