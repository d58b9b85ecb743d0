// The computation of the analysis: masses and running sums, the matrix against
// its definition, the identities an analysis satisfies on random tables, the
// invariance under scaling, and the recognition of degenerate tables.
#include "analysis/compute.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/checks.h"
#include "analysis/jacobi.h"
#include "common/errors.h"

namespace meridot {
namespace {

using Table = std::vector<std::vector<double>>;

std::unique_ptr<AnalysisRun> runOf(const Table& table) {
  auto run = std::make_unique<AnalysisRun>();
  run->rowCount = static_cast<int16_t>(table.size());
  run->columnCount = static_cast<int16_t>(table[0].size());
  run->factorCount = 4;
  for (int i = 1; i <= run->rowCount; ++i)
    for (int j = 1; j <= run->columnCount; ++j) run->freq[i][j] = static_cast<float>(table[i - 1][j - 1]);
  return run;
}

// ---------------------------------------------------------------- masses

TEST(ComputeMasses, SumsRunInSinglePrecisionInIndexOrder) {
  // 2^24 + 1 rounds back to 2^24 (halves go to even): a sum kept in single
  // precision and taken in index order differs from the exact total.
  const double big = 16777216;
  const Table table = {{big, 1, 1, 1, 1}, {1, 2, 2, 2, 2}, {1, 2, 2, 2, 2}, {1, 2, 2, 2, 2}, {1, 2, 2, 2, 2}};
  auto run = runOf(table);
  computeMasses(*run);

  float total = 0, row1 = 0, column1 = 0;
  double exactTotal = 0;
  for (const auto& row : table)
    for (double v : row) {
      total = total + static_cast<float>(v);
      exactTotal += v;
    }
  for (double v : table[0]) row1 = row1 + static_cast<float>(v);
  for (const auto& row : table) column1 = column1 + static_cast<float>(row[0]);
  ASSERT_NE(total, exactTotal);
  ASSERT_NE(row1, big + 4);
  ASSERT_NE(column1, big + 4);

  EXPECT_EQ(run->grandTotal, total);
  EXPECT_EQ(run->rowMass[1], static_cast<float>(static_cast<long double>(row1) / total));
  EXPECT_EQ(run->columnMass[1], static_cast<float>(static_cast<long double>(column1) / total));
  EXPECT_EQ(run->rowMass[2], static_cast<float>(9.0L / total));
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j)
      EXPECT_EQ(run->freq[i][j], static_cast<float>(static_cast<long double>(table[i - 1][j - 1]) / total));
}

TEST(ComputeMasses, EmptyTableIsDivisionByZero) {
  auto run = runOf(Table(5, std::vector<double>(5, 0.0)));
  try {
    computeMasses(*run);
    FAIL() << "no error stop";
  } catch (const ErrorStop& stop) {
    EXPECT_EQ(stop.code, errDivision);
  }
}

// ---------------------------------------------------------------- random tables

enum class Kind { uniform, sparse, planted };

// A table the program accepts: uniform counts 0..99, sparse counts
// (70 % zeros), or counts around a rank-4 log-bilinear model whose factors
// stand clear of one another.
Table randomTable(std::mt19937& gen, int L, int C, Kind kind) {
  std::uniform_real_distribution<double> u(0, 1);
  std::normal_distribution<double> normal(0, 1);
  for (;;) {
    Table t(L, std::vector<double>(C));
    if (kind == Kind::planted) {
      std::vector<double> a(L), b(C);
      std::vector<std::vector<double>> x(L, std::vector<double>(4)), y(C, std::vector<double>(4));
      for (int i = 0; i < L; ++i) {
        a[i] = 0.5 + 1.5 * u(gen);
        for (auto& v : x[i]) v = normal(gen);
      }
      for (int j = 0; j < C; ++j) {
        b[j] = 0.5 + 1.5 * u(gen);
        for (auto& v : y[j]) v = normal(gen);
      }
      const double strength[] = {0.9, 0.65, 0.45, 0.3};
      for (int i = 0; i < L; ++i)
        for (int j = 0; j < C; ++j) {
          double e = 0;
          for (int m = 0; m < 4; ++m) e += strength[m] * x[i][m] * y[j][m];
          t[i][j] = std::round(60 * a[i] * b[j] * std::exp(e / 2) * (0.9 + 0.2 * u(gen)));
        }
    } else {
      for (auto& row : t)
        for (auto& v : row)
          v = (kind == Kind::sparse && u(gen) < 0.7) ? 0 : std::floor(u(gen) * (kind == Kind::sparse ? 20 : 100));
    }
    bool empty = false;
    for (int i = 0; i < L; ++i) {
      double s = 0;
      for (int j = 0; j < C; ++j) s += t[i][j];
      empty = empty || s == 0;
    }
    for (int j = 0; j < C; ++j) {
      double s = 0;
      for (int i = 0; i < L; ++i) s += t[i][j];
      empty = empty || s == 0;
    }
    if (empty) continue;
    // Sparse tables can fall apart into blocks or lack factors: those are refused
    // by the program and drawn again here.
    auto run = runOf(t);
    computeMasses(*run);
    buildCorrMatrix(*run);
    jacobiEigen(*run, C);
    if (!findSpectrumProblem(*run)) return t;
  }
}

struct Case {
  int L, C;
  Kind kind;
};

std::vector<Case> propertyCases() {
  std::vector<Case> cases;
  for (Kind kind : {Kind::uniform, Kind::sparse, Kind::planted})
    for (auto [L, C] : {std::pair{5, 5}, {6, 5}, {12, 5}, {50, 5}, {12, 9}, {9, 12}, {30, 12}, {20, 20}, {50, 30}})
      cases.push_back({L, C, kind});
  return cases;
}

std::string describe(const Case& c, int seed) {
  const char* names[] = {"uniform", "sparse", "planted"};
  return std::string(names[static_cast<int>(c.kind)]) + " " + std::to_string(c.L) + " x " +
         std::to_string(c.C) + ", seed " + std::to_string(seed);
}

// What the rotations leave of the off-diagonal part: the Frobenius norm of the
// off-diagonal part of V' W V, computed in double from the matrix before the
// decomposition and the unit eigenvectors after it. The rotations stop once no
// element reaches the final threshold 0.0001 * nu / C, which is set against a
// norm that includes the trivial eigenvalue 1; so the eigenvectors are exact
// only up to errors of that absolute size, large beside small eigenvalues.
double leftoverOf(const float (&W)[maxColumns + 1][maxColumns + 1], const AnalysisRun& run) {
  const int C = run.columnCount;
  const auto& V = run.eigenVectors;
  double sum = 0;
  for (int a = 1; a <= C; ++a)
    for (int b = 1; b <= C; ++b) {
      if (a == b) continue;
      double e = 0;
      for (int i = 1; i <= C; ++i)
        for (int j = 1; j <= C; ++j) e += double(V[i][a]) * W[i][j] * V[j][b];
      sum += e * e;
    }
  return std::sqrt(sum);
}

// The identities of a correspondence analysis. Each holds up to two errors: the
// rounding of single precision (a few units of FLT_EPSILON per term summed, on
// the scale of the trivial eigenvalue 1) and the leftover E of the rotations.
// The trivial eigenvector then differs from sqrt(c) by an angle of at most
// |E| / (1 - lambda(2)), and a diagonal element of V Lambda V' from that of W
// by at most |E|. Both are absolute errors on the scale of 1, so the bounds of
// the identities that divide by an eigenvalue or a distance grow as these shrink.
TEST(ComputeFactors, IdentitiesHoldOnRandomTables) {
  int seed = 0;
  for (const Case& c : propertyCases()) {
    for (int repeat = 0; repeat < 3; ++repeat) {
      std::mt19937 gen(++seed);
      SCOPED_TRACE(describe(c, seed));
      auto run = runOf(randomTable(gen, c.L, c.C, c.kind));
      const int L = c.L, C = c.C;
      computeMasses(*run);
      buildCorrMatrix(*run);
      float W[maxColumns + 1][maxColumns + 1];
      std::memcpy(W, run->corrMatrix, sizeof W);
      jacobiEigen(*run, C);
      ASSERT_EQ(findSpectrumProblem(*run), std::nullopt);
      const double leftover = leftoverOf(W, *run);
      const double rounding = 4.0 * std::max(L, C) * FLT_EPSILON;
      const double angle1 = leftover / (1.0 - run->eigenValues[2]);
      EXPECT_NEAR(run->eigenValues[1], 1.0f, analysisTolerance(*run));
      computeFactors(*run);
      const auto& lambda = run->eigenValues;
      const auto& r = run->rowMass;
      const auto& cm = run->columnMass;

      double shares = 0;
      for (int k = 2; k <= C; ++k) {
        EXPECT_GE(lambda[k], 0.0f);
        EXPECT_LE(lambda[k], 1.0 + rounding);
        shares += run->inertiaPercent[k];
      }
      EXPECT_NEAR(shares, 100.0, 100.0 * rounding);

      for (int a = 1; a <= reportedFactors; ++a) {
        SCOPED_TRACE("factor " + std::to_string(a));
        const double l = lambda[a + 1];
        double cs = 0, cs2 = 0, rs = 0, rs2 = 0, cabs = 0, rabs = 0;
        for (int j = 1; j <= C; ++j) {
          const double g = run->columnCoord[j][a];
          cs += cm[j] * g;
          cs2 += cm[j] * g * g;
          columnContributions(*run, j);
          cabs += run->absContrib[a];
        }
        for (int i = 1; i <= L; ++i) {
          const double f = run->rowCoord[i][a];
          rs += r[i] * f;
          rs2 += r[i] * f * f;
          rowContributions(*run, i);
          rabs += run->absContrib[a];
        }
        // Centred: sum c g = sqrt(lambda) times the cosine between the
        // eigenvector and sqrt(c); the rows' sum is the columns' over sqrt(lambda).
        EXPECT_LE(std::fabs(cs), std::sqrt(l) * (angle1 + rounding));
        EXPECT_LE(std::fabs(rs), angle1 + rounding);
        // Sum c g^2 = lambda times the squared norm of a unit vector. The rows'
        // sum is the Rayleigh quotient of the eigenvector, lambda up to |E|.
        EXPECT_NEAR(cs2 / l, 1.0, rounding);
        EXPECT_NEAR(rs2, l, leftover + rounding);
        EXPECT_NEAR(cabs, 100.0, 100.0 * rounding);
        EXPECT_NEAR(rabs, 100.0, 100.0 * (leftover + rounding) / l);
      }

      // Squared cosines over all non-trivial factors add to 1. For the columns
      // the rescaled eigenvectors hold the coordinates on every factor; their
      // sum is (V Lambda V')(j, j) less the trivial term, over c(j) dc(j). For
      // the rows the four reported factors are all of them when C = 5.
      for (int j = 1; j <= C; ++j) {
        const double dc = run->columnDist2[j];
        const double bound = (leftover + 2 * std::sqrt(cm[j]) * angle1 + rounding * cm[j]) / (cm[j] * dc);
        double sum = 0;
        for (int k = 2; k <= C; ++k) sum += double(run->eigenVectors[j][k]) * run->eigenVectors[j][k] / dc;
        EXPECT_NEAR(sum, 1.0, bound) << "column " << j;
        columnContributions(*run, j);
        for (int a = 1; a <= reportedFactors; ++a) {
          EXPECT_GE(run->relContrib[a], 0.0f);
          EXPECT_LE(run->relContrib[a], 1.0 + bound);
        }
      }
      for (int i = 1; i <= L; ++i) {
        const double dr = run->rowDist2[i];
        const double bound = (2 * std::sqrt(1 + dr) * angle1 + rounding * (1 + dr)) / dr;
        rowContributions(*run, i);
        double sum = 0;
        for (int a = 1; a <= reportedFactors; ++a) {
          sum += run->relContrib[a];
          EXPECT_GE(run->relContrib[a], 0.0f);
          EXPECT_LE(run->relContrib[a], 1.0 + bound);
        }
        if (C == 5) {
          EXPECT_NEAR(sum, 1.0, bound) << "row " << i;
        }
      }
    }
  }
}

// The matrix and the column distances against their definitions, in double.
TEST(BuildCorrMatrix, MatchesItsDefinition) {
  int seed = 100;
  for (const Case& c : propertyCases()) {
    std::mt19937 gen(++seed);
    SCOPED_TRACE(describe(c, seed));
    const Table t = randomTable(gen, c.L, c.C, c.kind);
    auto run = runOf(t);
    computeMasses(*run);
    buildCorrMatrix(*run);
    double T = 0;
    std::vector<double> r(c.L), col(c.C);
    for (int i = 0; i < c.L; ++i)
      for (int j = 0; j < c.C; ++j) {
        T += t[i][j];
        r[i] += t[i][j];
        col[j] += t[i][j];
      }
    // Running single-precision sums over L rows: at most about L/2 rounding
    // units of the sum, plus the rounding of the relative frequencies.
    const double rounding = (c.L + 8) * FLT_EPSILON;
    for (int j = 0; j < c.C; ++j) {
      for (int k = 0; k < c.C; ++k) {
        double w = 0;
        for (int i = 0; i < c.L; ++i) w += t[i][j] * t[i][k] / (r[i] * std::sqrt(col[j] * col[k]));
        EXPECT_NEAR(run->corrMatrix[j + 1][k + 1], w, rounding * w) << j + 1 << "," << k + 1;
        EXPECT_EQ(run->corrMatrix[j + 1][k + 1], run->corrMatrix[k + 1][j + 1]);
      }
      double d = 0;
      for (int i = 0; i < c.L; ++i) {
        const double e = t[i][j] / col[j] - r[i] / T;
        d += e * e / (r[i] / T);
      }
      EXPECT_NEAR(run->columnDist2[j + 1], d, rounding * (1 + d)) << "column " << j + 1;
    }
    for (int j = 1; j <= c.C; ++j) EXPECT_NEAR(run->columnMass[j], col[j - 1] / T, 2 * FLT_EPSILON * c.L * col[j - 1] / T);
  }
}

// ---------------------------------------------------------------- interleaved sums

// The index of the first element where a and b differ in their bits, or -1.
int firstDifference(const float* a, const float* b, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (std::memcmp(a + k, b + k, sizeof(float)) != 0) return static_cast<int>(k);
  return -1;
}

// Positive values over six decades, whole or with up to three decimals.
Table wideTable(std::mt19937& gen, int L, int C) {
  std::uniform_int_distribution<int> decades(0, 6), decimals(0, 3);
  std::uniform_real_distribution<double> u(1, 10);
  Table t(L, std::vector<double>(C));
  for (auto& row : t)
    for (auto& v : row) {
      const double scale = std::pow(10.0, decimals(gen));
      v = std::round(u(gen) * std::pow(10.0, decades(gen)) * scale) / scale;
    }
  return t;
}

// The passes that advance several sums together give, element by element, the
// bits of the plain forms that take one sum after the other; the tables are of
// every shape the program takes, so that the groups of four end in every way.
TEST(InterleavedSums, GiveTheBitsOfThePlainForms) {
  std::vector<std::pair<std::string, Table>> tables;
  int seed = 300;
  for (const Case& c : propertyCases()) {
    std::mt19937 gen(++seed);
    tables.emplace_back(describe(c, seed), randomTable(gen, c.L, c.C, c.kind));
  }
  for (auto [L, C] : {std::pair{5, 5}, {7, 6}, {13, 11}, {50, 30}, {31, 29}, {49, 7}}) {
    std::mt19937 gen(++seed);
    tables.emplace_back("wide " + std::to_string(L) + " x " + std::to_string(C), wideTable(gen, L, C));
  }
  for (const auto& [name, table] : tables) {
    SCOPED_TRACE(name);
    auto run = runOf(table);
    computeMasses(*run);
    auto plain = std::make_unique<AnalysisRun>(*run);
    buildCorrMatrix(*run);
    buildCorrMatrixInOrder(*plain);
    EXPECT_EQ(firstDifference(&run->corrMatrix[0][0], &plain->corrMatrix[0][0], sizeof run->corrMatrix / sizeof(float)), -1);
    EXPECT_EQ(firstDifference(run->columnDist2, plain->columnDist2, maxColumns + 1), -1);

    jacobiEigen(*run, run->columnCount);
    computeInertiaShares(*run);
    computeColumnCoordinates(*run);
    *plain = *run;
    computeRowCoordinates(*run);
    computeRowCoordinatesInOrder(*plain);
    EXPECT_EQ(firstDifference(&run->rowCoord[0][0], &plain->rowCoord[0][0], sizeof run->rowCoord / sizeof(float)), -1);
    computeRowDistances(*run);
    computeRowDistancesInOrder(*plain);
    EXPECT_EQ(firstDifference(run->rowDist2, plain->rowDist2, maxRows + 1), -1);
  }
}

// A pass that meets a fault stops with the error, and at the statement, of its
// plain form, even where advancing the sums together would meet another fault
// first: a zero divisor in a later sum, an overflow in an earlier one.
TEST(InterleavedSums, StopWhereThePlainFormStops) {
  // A 5 x 5 run: frequencies 0.04, masses 0.2, eigenvalues 1, 0.5, 0.4, 0.3,
  // 0.2, column coordinates 0.1; each case then spoils some of it.
  const auto base = [] {
    auto run = std::make_unique<AnalysisRun>();
    run->rowCount = run->columnCount = 5;
    run->factorCount = 4;
    for (int i = 1; i <= 5; ++i) {
      run->rowMass[i] = run->columnMass[i] = 0.2f;
      run->eigenValues[i] = i == 1 ? 1.0f : 0.6f - 0.1f * i;
      for (int j = 1; j <= 5; ++j) run->freq[i][j] = 0.04f;
      for (int a = 1; a <= reportedFactors; ++a) run->columnCoord[i][a] = 0.1f;
    }
    return run;
  };
  using Step = void (*)(AnalysisRun&);
  struct FaultCase {
    const char* name;
    void (*spoil)(AnalysisRun&);
    Step pass, plainForm;
    int code;
  } cases[] = {
      {"matrix, a row of zero mass", [](AnalysisRun& r) { r.rowMass[3] = 0; }, buildCorrMatrix, buildCorrMatrixInOrder,
       errDivision},
      {"matrix, an element past single precision",
       [](AnalysisRun& r) {
         r.freq[4][2] = 1e20f;
         r.freq[4][3] = 1e20f;
       },
       buildCorrMatrix, buildCorrMatrixInOrder, errOverflow},
      // The first coordinate overflows at column 3, before the second divides
      // by its zero root at column 1 of the next sum.
      {"coordinates, an overflow before a zero eigenvalue",
       [](AnalysisRun& r) {
         r.columnCoord[3][1] = 3e38f;
         r.freq[1][3] = 1;
         r.eigenValues[3] = 0;
       },
       computeRowCoordinates, computeRowCoordinatesInOrder, errOverflow},
      {"coordinates, a row of zero mass", [](AnalysisRun& r) { r.rowMass[5] = 0; }, computeRowCoordinates,
       computeRowCoordinatesInOrder, errDivision},
      // Row 1 overflows at column 3, before row 2 divides by its zero mass.
      {"distances, an overflow before a row of zero mass",
       [](AnalysisRun& r) {
         r.freq[1][3] = 1e30f;
         r.rowMass[2] = 0;
       },
       computeRowDistances, computeRowDistancesInOrder, errOverflow},
      {"distances, a column of zero mass", [](AnalysisRun& r) { r.columnMass[4] = 0; }, computeRowDistances,
       computeRowDistancesInOrder, errDivision},
  };
  const auto stopOf = [](Step step, AnalysisRun& run) -> ErrorStop {
    try {
      step(run);
    } catch (const ErrorStop& stop) {
      return stop;
    }
    return ErrorStop{0, 0};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = base();
    c.spoil(*run);
    auto plain = std::make_unique<AnalysisRun>(*run);
    const ErrorStop got = stopOf(c.pass, *run);
    const ErrorStop expected = stopOf(c.plainForm, *plain);
    EXPECT_EQ(expected.code, c.code);
    EXPECT_EQ(got.code, expected.code);
    EXPECT_EQ(got.place, expected.place);
  }
}

// ---------------------------------------------------------------- scaling

// Everything the report and the results file carry, for one run.
struct Results {
  std::vector<float> values;
};

Results analyse(const Table& t) {
  auto run = runOf(t);
  computeAnalysis(*run);
  Results res;
  auto add = [&](const float* p, std::size_t n) { res.values.insert(res.values.end(), p, p + n); };
  add(run->rowMass, maxRows + 1);
  add(run->columnMass, maxColumns + 1);
  add(&run->freq[0][0], sizeof run->freq / sizeof(float));
  add(&run->corrMatrix[0][0], sizeof run->corrMatrix / sizeof(float));
  add(run->columnDist2, maxColumns + 1);
  add(run->rowDist2, maxRows + 1);
  add(run->eigenValues, maxColumns + 1);
  add(&run->eigenVectors[0][0], sizeof run->eigenVectors / sizeof(float));
  add(run->inertiaPercent, maxColumns + 1);
  add(&run->columnCoord[0][0], sizeof run->columnCoord / sizeof(float));
  add(&run->rowCoord[0][0], sizeof run->rowCoord / sizeof(float));
  for (int j = 1; j <= run->columnCount; ++j) {
    columnContributions(*run, j);
    add(run->absContrib, reportedFactors + 1);
    add(run->relContrib, reportedFactors + 1);
  }
  for (int i = 1; i <= run->rowCount; ++i) {
    rowContributions(*run, i);
    add(run->absContrib, reportedFactors + 1);
    add(run->relContrib, reportedFactors + 1);
  }
  return res;
}

Table scaled(const Table& t, double factor) {
  Table s = t;
  for (auto& row : s)
    for (auto& v : row) v = static_cast<float>(static_cast<float>(v) * factor);
  return s;
}

TEST(Scaling, PowerOfTwoChangesNoBit) {
  int seed = 200;
  for (const Case& c : propertyCases()) {
    std::mt19937 gen(++seed);
    SCOPED_TRACE(describe(c, seed));
    const Table t = randomTable(gen, c.L, c.C, c.kind);
    const Results base = analyse(t);
    for (double factor : {0.125, 2.0, 1024.0}) {
      const Results other = analyse(scaled(t, factor));
      ASSERT_EQ(base.values.size(), other.values.size());
      EXPECT_EQ(std::memcmp(base.values.data(), other.values.data(), base.values.size() * sizeof(float)), 0)
          << "factor " << factor;
    }
  }
}

// Any other factor changes the relative frequencies by rounding only; the
// eigenvalues and the inertia shares move by rounding too. The coordinates can
// move further, by as much as the written method leaves of the eigenvectors'
// accuracy, so they are checked on tables whose factors stand clear.
TEST(Scaling, OtherFactorsChangeOnlyRounding) {
  int seed = 300;
  for (const Case& c : propertyCases()) {
    std::mt19937 gen(++seed);
    SCOPED_TRACE(describe(c, seed));
    const Table t = randomTable(gen, c.L, c.C, c.kind);
    for (double factor : {3.0, 0.1, 7.77}) {
      SCOPED_TRACE("factor " + std::to_string(factor));
      auto a = runOf(t);
      auto b = runOf(scaled(t, factor));
      computeAnalysis(*a);
      computeAnalysis(*b);
      const float tol = analysisTolerance(*a);
      for (int i = 1; i <= c.L; ++i) EXPECT_NEAR(a->rowMass[i], b->rowMass[i], 4 * c.C * FLT_EPSILON * a->rowMass[i]);
      for (int j = 1; j <= c.C; ++j) {
        EXPECT_NEAR(a->columnMass[j], b->columnMass[j], 4 * c.L * FLT_EPSILON * a->columnMass[j]);
        EXPECT_NEAR(a->columnDist2[j], b->columnDist2[j], tol * (1 + a->columnDist2[j]));
      }
      for (int k = 1; k <= c.C; ++k) EXPECT_NEAR(a->eigenValues[k], b->eigenValues[k], tol);
      for (int k = 2; k <= 5; ++k)
        EXPECT_NEAR(a->inertiaPercent[k], b->inertiaPercent[k], 100 * 2 * tol / a->totalInertia);
    }
  }
}

// ---------------------------------------------------------------- degenerate tables

TEST(FindCountProblem, LimitsOfTheProgram) {
  struct CountCase {
    int L, C;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {5, 5, nullptr},
      {50, 30, nullptr},
      {51, 10, "Le tableau a 51 lignes, or l'analyse en accepte 50 au plus."},
      {10, 31, "Le tableau a 31 colonnes, or l'analyse en accepte 30 au plus."},
      {4, 10, "Le tableau a 4 lignes, or l'analyse en demande au moins 5."},
      {10, 4, "Le tableau a 4 colonnes, or l'analyse en demande au moins 5."},
      {1, 10, "Le tableau a 1 ligne, or l'analyse en demande au moins 5."},
      {10, 0, "Le tableau a 0 colonne, or l'analyse en demande au moins 5."},
      {-3, 10, "Le nombre de lignes lu dans le fichier (-3) est incorrect : analyse impossible."},
      {60, 40, "Le tableau a 60 lignes, or l'analyse en accepte 50 au plus."},
      {32767, 5, "Le tableau a 32767 lignes, or l'analyse en accepte 50 au plus."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.L) + " x " + std::to_string(c.C));
    const auto problem = findCountProblem(c.L, c.C);
    if (c.message)
      EXPECT_EQ(problem, std::optional<std::string>(c.message));
    else
      EXPECT_EQ(problem, std::nullopt);
  }
}

Table regularTable() {
  std::mt19937 gen(99);
  return randomTable(gen, 8, 6, Kind::uniform);
}

TEST(FindTableProblem, NamesTheOffendingValueRowOrColumn) {
  struct TableCase {
    const char* what;
    std::function<void(Table&)> change;
    const char* message;
  } cases[] = {
      {"regular", [](Table&) {}, nullptr},
      {"a zero cell", [](Table& t) { t[2][3] = 0; }, nullptr},
      {"negative value", [](Table& t) { t[2][3] = -1; },
       "La valeur de la ligne 3, colonne 4 est n\x82gative : analyse impossible."},
      {"empty row", [](Table& t) { for (auto& v : t[3]) v = 0; },
       "La ligne 4 a un total nul : analyse impossible."},
      {"empty column", [](Table& t) { for (auto& row : t) row[2] = 0; },
       "La colonne 3 a un total nul : analyse impossible."},
      {"total beyond single precision", [](Table& t) { t[0][0] = t[1][1] = 3e38; },
       "Le total du tableau d\x82passe la capacit\x82 des nombres : analyse impossible."},
      {"row mass that vanishes", [](Table& t) {
         for (auto& v : t[5]) v = 0;
         t[5][1] = 1e-44;
         t[0][0] = 1e6;
       },
       "La ligne 6 a un total trop petit devant celui du tableau : analyse impossible."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Table t = regularTable();
    c.change(t);
    auto run = runOf(t);
    const auto problem = findTableProblem(*run);
    if (c.message) {
      EXPECT_EQ(problem, std::optional<std::string>(c.message));
    } else {
      EXPECT_EQ(problem, std::nullopt);
      computeAnalysis(*run);  // runs through without an error stop
      EXPECT_EQ(findSpectrumProblem(*run), std::nullopt);
    }
  }
}

// A table of rank k: the sum of k products of positive whole-number vectors.
// Its non-trivial eigenvalues are k - 1 in number; the others are zero.
Table rankTable(std::mt19937& gen, int L, int C, int k) {
  std::uniform_int_distribution<int> d(1, 9);
  Table t(L, std::vector<double>(C, 0.0));
  for (int m = 0; m < k; ++m) {
    std::vector<int> a(L), b(C);
    for (auto& v : a) v = d(gen);
    for (auto& v : b) v = d(gen);
    for (int i = 0; i < L; ++i)
      for (int j = 0; j < C; ++j) t[i][j] += a[i] * b[j];
  }
  return t;
}

std::optional<std::string> spectrumProblemOf(const Table& t) {
  auto run = runOf(t);
  EXPECT_EQ(findTableProblem(*run), std::nullopt);
  computeMasses(*run);
  buildCorrMatrix(*run);
  jacobiEigen(*run, run->columnCount);
  return findSpectrumProblem(*run);
}

TEST(FindSpectrumProblem, TooFewFactors) {
  struct RankCase {
    int rank;
    const char* message;
  } cases[] = {
      {1, "Le tableau n'a aucune valeur propre non nulle apr\x8As la premi\x8Are, il en faut 4 : analyse impossible."},
      {2, "Le tableau n'a qu'une valeur propre non nulle apr\x8As la premi\x8Are, il en faut 4 : analyse impossible."},
      {3, "Le tableau n'a que 2 valeurs propres non nulles apr\x8As la premi\x8Are, il en faut 4 : analyse impossible."},
      {4, "Le tableau n'a que 3 valeurs propres non nulles apr\x8As la premi\x8Are, il en faut 4 : analyse impossible."},
      {5, nullptr},
  };
  std::mt19937 gen(5);
  for (auto [L, C] : {std::pair{12, 9}, {50, 30}, {9, 12}, {5, 30}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(L) + " x " + std::to_string(C) + ", rank " + std::to_string(c.rank));
      const auto problem = spectrumProblemOf(rankTable(gen, L, C, c.rank));
      if (c.message)
        EXPECT_EQ(problem, std::optional<std::string>(c.message));
      else
        EXPECT_EQ(problem, std::nullopt);
    }
  }
}

// The eigenvalues that are zero by construction lie within the tolerance, and
// the smallest reported eigenvalue of ordinary tables far above it.
TEST(FindSpectrumProblem, ToleranceSeparatesZeroFromSmallEigenvalues) {
  std::mt19937 gen(11);
  for (auto [L, C] : {std::pair{12, 9}, {50, 30}, {30, 12}, {5, 30}}) {
    for (int rank = 1; rank <= 4; ++rank) {
      SCOPED_TRACE(std::to_string(L) + " x " + std::to_string(C) + ", rank " + std::to_string(rank));
      auto run = runOf(rankTable(gen, L, C, rank));
      computeMasses(*run);
      buildCorrMatrix(*run);
      jacobiEigen(*run, C);
      const float tol = analysisTolerance(*run);
      for (int k = rank + 1; k <= C; ++k) EXPECT_LE(std::fabs(run->eigenValues[k]), tol / 2) << k;
      for (int k = 2; k <= rank; ++k) EXPECT_GT(run->eigenValues[k], tol) << k;
    }
  }
  // A uniform random table is close to independence: its fifth eigenvalue is
  // small, but still a hundred times the tolerance.
  for (auto [L, C] : {std::pair{50, 30}, {12, 9}}) {
    auto run = runOf(randomTable(gen, L, C, Kind::uniform));
    computeMasses(*run);
    buildCorrMatrix(*run);
    jacobiEigen(*run, C);
    EXPECT_GT(run->eigenValues[5], 100 * analysisTolerance(*run));
    EXPECT_EQ(findSpectrumProblem(*run), std::nullopt);
  }
}

TEST(FindSpectrumProblem, IndependentBlocks) {
  std::mt19937 gen(17);
  const Table a = randomTable(gen, 6, 5, Kind::uniform);
  const Table b = randomTable(gen, 7, 5, Kind::uniform);
  Table t(13, std::vector<double>(10, 0.0));
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 5; ++j) t[i][j] = a[i][j];
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 5; ++j) t[6 + i][5 + j] = b[i][j];
  EXPECT_EQ(spectrumProblemOf(t),
            std::optional<std::string>("Le tableau se s\x82pare en blocs ind\x82pendants (deuxi\x8Ame valeur "
                                       "propre \x82gale \x85 1) : analyse impossible."));
  // One count linking the blocks joins them: the table is accepted.
  t[0][9] = 5;
  EXPECT_EQ(spectrumProblemOf(t), std::nullopt);
}

// A row or a column whose profile is the mean profile lies at the centre: its
// distance is zero, exactly or up to rounding (then of either sign). It is no
// reason to refuse the table; its squared cosines are 0 rather than a division
// by zero or a quotient of rounding errors, and its other figures come out as
// for any point. The centred column is the row totals times a factor, the
// centred row the column totals times another; factors other than 1 leave the
// profiles equal to the mean only up to the rounding of the values.
TEST(PointAtTheCentre, HasZeroRelativeContributions) {
  for (auto [columnFactor, rowFactor] : {std::pair{1.0, 1.0}, {1.0 / 3, 0.7}, {0.01, 13.0}}) {
    for (int seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE("factors " + std::to_string(columnFactor) + ", " + std::to_string(rowFactor) + ", seed " +
                   std::to_string(seed));
      std::mt19937 gen(seed);
      Table t = randomTable(gen, 9, 6, Kind::uniform);
      for (auto& row : t) {
        double s = 0;
        for (double v : row) s += v;
        row.push_back(static_cast<float>(s * columnFactor));
      }
      std::vector<double> totals(t[0].size(), 0.0);
      for (const auto& row : t)
        for (std::size_t j = 0; j < row.size(); ++j) totals[j] += row[j];
      for (auto& v : totals) v = static_cast<float>(v * rowFactor);
      t.push_back(totals);
      const int L = static_cast<int>(t.size()), C = static_cast<int>(t[0].size());

      auto run = runOf(t);
      ASSERT_EQ(findTableProblem(*run), std::nullopt);
      computeMasses(*run);
      buildCorrMatrix(*run);
      jacobiEigen(*run, C);
      ASSERT_EQ(findSpectrumProblem(*run), std::nullopt);
      computeFactors(*run);
      const float tol = analysisTolerance(*run);
      EXPECT_LE(std::fabs(run->columnDist2[C]), tol);
      EXPECT_LE(std::fabs(run->rowDist2[L]), tol);

      columnContributions(*run, C);
      for (int a = 1; a <= reportedFactors; ++a) {
        EXPECT_EQ(run->relContrib[a], 0.0f) << a;
        EXPECT_LT(run->absContrib[a], 0.01f) << a;
        EXPECT_LT(std::fabs(run->columnCoord[C][a]), 1e-3f) << a;
      }
      rowContributions(*run, L);
      for (int a = 1; a <= reportedFactors; ++a) {
        EXPECT_EQ(run->relContrib[a], 0.0f) << a;
        EXPECT_LT(run->absContrib[a], 0.01f) << a;
        EXPECT_LT(std::fabs(run->rowCoord[L][a]), 1e-3f) << a;
      }
      // The other points keep ordinary squared cosines: over all four factors,
      // on average more than a third of their distance.
      double sum = 0;
      for (int j = 1; j < C; ++j) {
        columnContributions(*run, j);
        for (int a = 1; a <= reportedFactors; ++a) sum += run->relContrib[a];
      }
      EXPECT_GT(sum, (C - 1) / 3.0);
    }
  }
}

}  // namespace
}  // namespace meridot
