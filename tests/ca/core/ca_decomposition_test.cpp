// The decompositions of meridot-ca on tables that are hard on them, against
// figures R computed from the exact residuals (tests/peers/ca/
// make_decomposition_fixtures.R): a huge cell beside small ones, a factor of
// 1e-14 or 1e-19 beside one of 0.01 on both sides of the Gram path's bound,
// repeated singular values, tables near independence whatever the size of
// their counts, and tables of 8 and 50 independent blocks. Every path (the SVD,
// the Gram matrix, the truncated iterations) on every table; every result
// also checked for figures that cannot be: contributions not summing to 100,
// more factors than min(I, J) - 1, a running share above 100 %, a cos² or a
// quality above 1. And the chi-square tail against R up to 1e10 degrees of
// freedom.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ca/core/analysis.h"
#include "ca/core/chisquare.h"
#include "ca/core/decomposition.h"
#include "ca/words/messages.h"
#include "companion/support.h"

namespace meridot::ca {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

const std::string fixtureDir = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/ca/";
constexpr double epsilon = std::numeric_limits<double>::epsilon();

// --- The tables, as the R script makes them (0-based i, j) ---------------------
MatrixXd huge2() {
  MatrixXd m(2, 2);
  m << 5, 3492246132, 0, 1;
  return m;
}
MatrixXd huge3() {
  MatrixXd m(3, 3);
  m << 5, 3492246132, 2, 0, 1, 3, 1, 0, 2;
  return m;
}
MatrixXd nearRank(Index rows, Index columns, double scale) {
  MatrixXd m(rows, columns);
  for (Index i = 0; i < rows; ++i)
    for (Index j = 0; j < columns; ++j) {
      const double x = 1 + i % 7, z = 1 + (3 * i + 1) % 5, y = 1 + j % 4, w = 1 + (2 * j + 1) % 6;
      const bool one = (7 * i * i + 13 * j * j + 3 * i * j + i + 1) % 11 == 0;
      m(i, j) = scale * (x * y + z * w) + (one ? 1 : 0);
    }
  return m;
}
MatrixXd kron3() {
  MatrixXd m = MatrixXd::Zero(360, 240);
  for (Index b = 0; b < 3; ++b)
    for (Index i = 0; i < 120; ++i)
      for (Index j = 0; j < 80; ++j) m(120 * b + i, 80 * b + j) = static_cast<double>(1 + (i * i + 3 * j + i * j) % 17);
  return m;
}
MatrixXd flat(Index rows, Index columns, double mean) {
  MatrixXd m(rows, columns);
  const double step = std::exp2(std::floor(std::log2(std::sqrt(mean)))) / 512;
  for (Index i = 0; i < rows; ++i)
    for (Index j = 0; j < columns; ++j)
      m(i, j) = mean + step * static_cast<double>((31 * i * i + 17 * j * j + 7 * i * j + 3) % 1001 - 500);
  return m;
}
// `count` blocks of size x size cells on the diagonal, about one cell in
// `every` filled where a hash of the cell says, as compressed rows.
Table blocks(Index count, Index size, Index every) {
  std::vector<Eigen::Triplet<double, int>> cells;
  for (Index b = 0; b < count; ++b)
    for (Index i = 0; i < size; ++i)
      for (Index j = 0; j < size; ++j)
        if ((7919 * i + 104729 * j + 31 * i * j + 1299709 * b) * 48271 % 2147483647 % every == 0)
          cells.emplace_back(static_cast<int>(b * size + i), static_cast<int>(b * size + j),
                             static_cast<double>(1 + (i * j + b) % 9));
  Table t;
  t.rows = t.columns = count * size;
  t.sparse = true;
  t.sparseCells.resize(static_cast<int>(t.rows), static_cast<int>(t.columns));
  t.sparseCells.setFromTriplets(cells.begin(), cells.end());
  t.sparseCells.makeCompressed();
  return t;
}

Table held(const MatrixXd& m) {
  Table t;
  t.rows = m.rows();
  t.columns = m.cols();
  t.dense = m;
  return t;
}
Table asSparse(const MatrixXd& m) {
  Table t;
  t.rows = m.rows();
  t.columns = m.cols();
  t.sparse = true;
  t.sparseCells = m.sparseView();
  t.sparseCells.makeCompressed();
  return t;
}

// --- R's figures -----------------------------------------------------------------
struct Reference {
  std::vector<double> sv;
  std::map<std::string, std::map<std::pair<int, int>, double>> figure;  // quantity -> (point, factor) -> value
  double at(const std::string& q, int point, int factor) const { return figure.at(q).at({point, factor}); }
  int factors(const std::string& q) const {
    int k = 0;
    for (const auto& [key, value] : figure.at(q)) k = std::max(k, key.second);
    return k;
  }
};

const std::map<std::string, Reference>& references() {
  static const std::map<std::string, Reference> all = [] {
    std::map<std::string, Reference> r;
    std::istringstream in(companion::readWholeFile(fixtureDir + "decomposition_cases.csv"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string name, quantity, point, factor, value;
      std::getline(f, name, ',');
      std::getline(f, quantity, ',');
      std::getline(f, point, ',');
      std::getline(f, factor, ',');
      std::getline(f, value, ',');
      Reference& ref = r[name];
      if (quantity == "sv")
        ref.sv.push_back(std::stod(value));
      else
        ref.figure[quantity][{std::stoi(point), std::stoi(factor)}] = std::stod(value);
    }
    return r;
  }();
  return all;
}

// --- Figures that cannot be ------------------------------------------------------
void expectSound(const Result& r, const std::string& what) {
  const Index k = r.eigenvalues.size();
  const Index most = std::min(r.rows.index.size(), r.columns.index.size()) - 1;
  EXPECT_LE(k, most) << what << ": more factors than min(I, J) - 1";
  if (r.fullDecomposition) {
    EXPECT_LE(r.allEigenvalues.size(), most) << what;
  }
  const VectorXd& shown = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
  double running = 0;
  for (Index f = 0; f < shown.size(); ++f) {
    running += shown[f];
    EXPECT_LE(100 * running / r.totalInertia, 100 * (1 + 1e-12)) << what << ": running share of factor " << f + 1;
    if (f > 0) {
      EXPECT_LE(shown[f], shown[f - 1]) << what << ": eigenvalues out of order at " << f + 1;
    }
  }
  // The contributions to a factor sum to 100 % to 1e-9, or to the accuracy
  // of the factor's own coordinates where that is less (about eps s_1 / s,
  // for a factor of a singular value s far below the largest).
  for (const Points* p : {&r.rows, &r.columns}) {
    for (Index f = 0; f < k; ++f) {
      const double accuracy = 1e-9 + 100 * epsilon * r.singularValues[0] / r.singularValues[f];
      EXPECT_NEAR(p->contribution.col(f).sum(), 100, 100 * accuracy) << what << ": contributions to factor " << f + 1;
    }
    if (k > 0) {
      EXPECT_LE(p->cos2.maxCoeff(), 1 + 1e-12) << what << ": cos2 above 1";
      EXPECT_LE(p->quality.maxCoeff(), 1 + 1e-12) << what << ": quality above 1";
    }
  }
}

// --- The comparison ------------------------------------------------------------------
struct Gaps {
  double sv = 0, coordinates = 0, contributions = 0, cos2 = 0;  // the worst relative gaps of one result
};

// Singular values agree to 1e-9 of themselves plus the rounding of S's
// entries (rho = 100 eps (1 + sigma_1)). Figures of a factor whose value is
// apart from the others' by `gap` are known to about rho / gap: they agree
// to 1e-9 plus ten times that, normalised by the largest value of the figure
// on the factor. The vectors of a repeated value are any basis of its space:
// only its values are compared.
Gaps compare(const Result& r, const Reference& ref, const std::string& what) {
  const double sigma1 = ref.sv[0];
  const double rho = 100 * epsilon * (1 + sigma1);
  const Index k = r.singularValues.size();
  Gaps worst;
  EXPECT_LE(k, static_cast<Index>(ref.sv.size())) << what;
  if (k > static_cast<Index>(ref.sv.size())) return worst;
  for (Index f = 0; f < k; ++f) {
    const double gapSv = std::fabs(r.singularValues[f] - ref.sv[static_cast<std::size_t>(f)]);
    EXPECT_LE(gapSv, 1e-9 * ref.sv[static_cast<std::size_t>(f)] + rho)
        << what << ": singular value " << f + 1 << " " << r.singularValues[f] << " R " << ref.sv[static_cast<std::size_t>(f)];
    worst.sv = std::max(worst.sv, gapSv / ref.sv[static_cast<std::size_t>(f)]);
  }
  if (ref.figure.empty()) return worst;
  for (Index f = 0; f < std::min<Index>(k, ref.factors("rowcoord")); ++f) {
    const double s = ref.sv[static_cast<std::size_t>(f)];
    double gap = f > 0 ? ref.sv[static_cast<std::size_t>(f - 1)] - s : std::numeric_limits<double>::infinity();
    if (static_cast<std::size_t>(f + 1) < ref.sv.size()) gap = std::min(gap, s - ref.sv[static_cast<std::size_t>(f + 1)]);
    if (gap < 1e-6 * s) continue;
    const double allowed = 1e-9 + 10 * rho / gap;
    for (const auto& [points, quantity, distance] :
         {std::tuple{&r.rows, std::string("row"), std::string("rowdist2")},
          std::tuple{&r.columns, std::string("col"), std::string("coldist2")}}) {
      const Index n = static_cast<Index>(points->index.size());
      VectorXd theirs(n), ctr(n), cos2(n);
      for (Index p = 0; p < n; ++p) {
        theirs[p] = ref.at(quantity + "coord", static_cast<int>(p + 1), static_cast<int>(f + 1));
        ctr[p] = 100 * points->mass[p] * theirs[p] * theirs[p] / (s * s);
        cos2[p] = theirs[p] * theirs[p] / ref.at(distance, static_cast<int>(p + 1), 0);
      }
      VectorXd ours = points->principal.col(f);
      if (ours.dot(theirs) < 0) ours = -ours;
      auto normalised = [](const VectorXd& a, const VectorXd& b) { return (a - b).cwiseAbs().maxCoeff() / b.cwiseAbs().maxCoeff(); };
      const double gc = normalised(ours, theirs), gt = normalised(points->contribution.col(f), ctr),
                   gq = normalised(points->cos2.col(f), cos2);
      EXPECT_LE(gc, allowed) << what << ": " << quantity << " coordinates on factor " << f + 1;
      EXPECT_LE(gt, allowed) << what << ": " << quantity << " contributions on factor " << f + 1;
      EXPECT_LE(gq, allowed) << what << ": " << quantity << " cos2 on factor " << f + 1;
      worst.coordinates = std::max(worst.coordinates, gc);
      worst.contributions = std::max(worst.contributions, gt);
      worst.cos2 = std::max(worst.cos2, gq);
    }
  }
  return worst;
}

void print(const std::string& what, const Gaps& g) {
  std::printf("%-22s worst relative gaps to R: singular values %.2g, coordinates %.2g, contributions %.2g, cos2 %.2g\n",
              what.c_str(), g.sv, g.coordinates, g.contributions, g.cos2);
}

enum class Path { Svd, Gram, Sparse };
const char* pathName(Path p) { return p == Path::Svd ? "svd" : p == Path::Gram ? "gram" : "sparse"; }

Result run(const MatrixXd& m, Path path, int dims) {
  Options o;
  o.dims = dims;
  o.dimsGiven = true;
  o.method = path == Path::Sparse ? Method::Sparse : Method::Dense;
  o.gramFrom = path == Path::Gram ? 2 : 1000000;
  return analyse(path == Path::Sparse ? asSparse(m) : held(m), o);
}

struct Case {
  const char* name;
  std::function<MatrixXd()> table;
  int dims;
  Index factors;  // the factors every path must report
};

class Decompositions : public ::testing::TestWithParam<Case> {};

TEST_P(Decompositions, EveryPathAgreesWithRAndNoFigureIsImpossible) {
  const Case& c = GetParam();
  const Reference& ref = references().at(c.name);
  const MatrixXd m = c.table();
  for (Path path : {Path::Svd, Path::Gram, Path::Sparse}) {
    const std::string what = std::string(c.name) + " " + pathName(path);
    const Result r = run(m, path, c.dims);
    EXPECT_EQ(r.eigenvalues.size(), c.factors) << what;
    expectSound(r, what);
    print(what, compare(r, ref, what));
  }
  // At the Gram path's bound: the path a table of 300 takes by default gives
  // the figures of the SVD.
  if (std::min(m.rows(), m.cols()) >= 300) {
    Options o;
    o.dims = c.dims;
    const Result byDefault = analyse(held(m), o);
    print(std::string(c.name) + " default", compare(byDefault, ref, std::string(c.name) + " default"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, Decompositions,
    ::testing::Values(
        // The huge cell: one factor, not a second of rounding noise.
        Case{"huge2x2", huge2, 5, 1}, Case{"huge3x3", huge3, 5, 2},
        // lambda_2 = 7.6e-15 beside lambda_1 = 0.0116, on both sides of 300.
        Case{"near400x300", [] { return nearRank(400, 300, 1e5); }, 5, 5},
        Case{"near400x299", [] { return nearRank(400, 299, 1e5); }, 5, 5},
        // lambda_2..5 of about 1e-19, close to one another.
        Case{"tiny400x300", [] { return nearRank(400, 300, 1e7); }, 5, 5},
        // Every value three times (and 1 twice): factor 5 is the third copy.
        Case{"kron360x240", kron3, 5, 5},
        // Near independence, counts of 1e3, 1e5, 1e7.
        Case{"flat1e3", [] { return flat(200, 120, 1e3); }, 5, 5},
        Case{"flat1e5", [] { return flat(200, 120, 1e5); }, 5, 5},
        Case{"flat1e7", [] { return flat(200, 120, 1e7); }, 5, 5}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// `count` blocks of size x size: 1 count - 1 times, then the blocks' own
// values, on the truncated path and, for a table held whole, the others.
void expectEveryCopy(const char* name, Index count, Index size, Index every, int dims, bool dense) {
  const Reference& ref = references().at(name);
  const Table sparse = blocks(count, size, every);
  std::vector<std::pair<std::string, Result>> results;
  Options o;
  o.dims = dims;
  o.method = Method::Sparse;
  results.emplace_back("sparse", analyse(sparse, o));
  if (dense) {
    const MatrixXd whole = MatrixXd(sparse.sparseCells);
    for (Path path : {Path::Svd, Path::Gram}) results.emplace_back(pathName(path), run(whole, path, dims));
  }
  for (const auto& [path, r] : results) {
    const std::string what = std::string(name) + " " + path;
    ASSERT_EQ(r.eigenvalues.size(), dims) << what;
    expectSound(r, what);
    print(what, compare(r, ref, what));
    for (Index f = 0; f + 1 < count; ++f) EXPECT_NEAR(r.singularValues[f], 1, 1e-10) << what << " factor " << f + 1;
    std::printf("%s: %d factors, the last %.10g (R %.10g), %d products\n", what.c_str(), dims,
                r.singularValues[dims - 1], ref.sv[static_cast<std::size_t>(dims - 1)], r.iterations);
  }
}

TEST(Decompositions, EveryCopyOfARepeatedValueOnEveryPath) {
  // 8 blocks of 50 (400 x 400): 1 seven times, then three of the blocks' values.
  expectEveryCopy("blocks8x50", 8, 50, 3, 10, true);
}

TEST(Decompositions, FortyNineCopiesOfOneOnTheTruncatedPath) {
#if defined(__SANITIZE_ADDRESS__)
  // Unoptimized and instrumented, the 20,000 x 20,000 table takes minutes:
  // under the sanitizers the 400 x 400 one goes through the same path.
  GTEST_SKIP() << "the 20,000 x 20,000 table runs in the optimized build";
#endif
  // 50 blocks of 400 (20,000 x 20,000): 1 forty-nine times, then three of the blocks' values.
  expectEveryCopy("blocks50x400", 50, 400, 20, 52, false);
}

TEST(Decompositions, FactorsTheTruncatedPathCannotVouchForAreNotReported) {
  // Counts of 1e15 spread by 3e7: singular values of 1.4e-9, below what the
  // products over the table (rounded to about eps) can resolve to 1e-6. The
  // full path decomposes S held whole; the truncated one reports no factor
  // that fails its check, and says so.
  const MatrixXd m = flat(200, 120, 1e15);
  const Result whole = run(m, Path::Svd, 5);
  ASSERT_EQ(whole.eigenvalues.size(), 5);
  const Result truncated = run(m, Path::Sparse, 5);
  expectSound(truncated, "flat1e15 sparse");
  bool noted = false;
  for (const Note& n : truncated.notes)
    if (n.kind == NoteKind::FactorsUnverified) {
      noted = true;
      EXPECT_EQ(n.factors, truncated.eigenvalues.size());
      EXPECT_EQ(n.asked, 5);
    }
  EXPECT_TRUE(noted) << "factors left out without a note";
  EXPECT_LT(truncated.eigenvalues.size(), 5);
  for (Index f = 0; f < truncated.singularValues.size(); ++f)
    EXPECT_NEAR(truncated.singularValues[f], whole.singularValues[f], 1e-6 * whole.singularValues[f]);
}

// Counts a_i b_j times `scale`, rounded: a table so near independence that its
// singular values are those of the rounding, near one another and near what
// the products over the table resolve.
MatrixXd nearIndependence(Index rows, Index columns, double scale, unsigned seed) {
  std::mt19937_64 draw(seed);
  std::uniform_real_distribution<double> margin(0.5, 2.0);
  VectorXd a(rows), b(columns);
  for (Index i = 0; i < rows; ++i) a[i] = margin(draw);
  for (Index j = 0; j < columns; ++j) b[j] = margin(draw);
  return (a * b.transpose() * scale).array().round().matrix();
}

TEST(Decompositions, TheTruncatedPathSaysHowFarOffTheFactorsItCannotResolveMayBe) {
  struct Shape {
    Index rows, columns;
    double scale;
    unsigned seed;
  };
  int noted = 0;
  for (const Shape& c : {Shape{79, 38, 1e6, 1}, Shape{43, 29, 1e5, 2}, Shape{60, 15, 1e7, 3}, Shape{21, 55, 1e4, 4},
                         Shape{30, 27, 1e6, 5}, Shape{120, 80, 1e5, 6}}) {
    const std::string what = std::to_string(c.rows) + "x" + std::to_string(c.columns) + " seed " + std::to_string(c.seed);
    const MatrixXd m = nearIndependence(c.rows, c.columns, c.scale, c.seed);
    const Result whole = run(m, Path::Svd, 5), truncated = run(m, Path::Sparse, 5);
    Index from = truncated.eigenvalues.size();
    double share = 0;
    for (const Note& n : truncated.notes)
      if (n.kind == NoteKind::FactorsApproximate) {
        ASSERT_EQ(n.shares.size(), 1u) << what;
        from = n.factors - 1;
        share = n.shares[0];
        ++noted;
        EXPECT_NE(noteText(n, held(m)).find("factor " + std::to_string(n.factors) + " and after may be off by up to"),
                  std::string::npos)
            << noteText(n, held(m));
      }
    // Every figure within 1e-9 of the full path's, or within what the note says.
    for (Index f = 0; f < truncated.eigenvalues.size(); ++f) {
      const VectorXd ours = truncated.rows.principal.col(f), theirs = whole.rows.principal.col(f);
      const double sign = ours.dot(theirs) < 0 ? -1 : 1;
      const double gap = (sign * ours - theirs).cwiseAbs().maxCoeff() / theirs.cwiseAbs().maxCoeff();
      const double allowed = f < from ? 1e-9 : share;
      EXPECT_LE(gap, allowed) << what << ", factor " << f + 1 << (f < from ? " (no note)" : " (noted)");
      EXPECT_NEAR(truncated.rows.contribution.col(f).sum(), 100, 100 * allowed) << what << ", factor " << f + 1;
    }
  }
  EXPECT_GT(noted, 0) << "no table of the family needed the note: the test no longer shows it";
}

TEST(Decompositions, RoundingLevelGrowsWithTheLongerSideAndTheInertia) {
  EXPECT_DOUBLE_EQ(roundingLevel(2, 2, 0), 8 * epsilon * 2 * 2);
  EXPECT_DOUBLE_EQ(roundingLevel(400, 300, 3), 8 * epsilon * 400 * 3);
  EXPECT_GT(roundingLevel(20000, 50, 0.5), roundingLevel(50, 50, 0.5));
}

TEST(ChiSquareTail, AgreesWithRTo1e12UpToTenBillionDegreesOfFreedom) {
  std::istringstream in(companion::readWholeFile(fixtureDir + "chisq_uniform.csv"));
  std::string line;
  std::getline(in, line);
  int count = 0;
  double worst = 0, worstDf = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string x, df, upper;
    std::getline(fields, x, ',');
    std::getline(fields, df, ',');
    std::getline(fields, upper, ',');
    const double expected = std::stod(upper), got = chiSquareUpperTail(std::stod(x), std::stod(df));
    if (expected < 1e-300) {
      EXPECT_LT(got, 1e-290) << line;
      continue;
    }
    const double gap = std::fabs(got - expected) / expected;
    EXPECT_LE(gap, 1e-12) << "x, df, R: " << line << " ours " << got;
    if (gap > worst) {
      worst = gap;
      worstDf = std::stod(df);
    }
    ++count;
  }
  EXPECT_GT(count, 650);
  std::printf("chi-square tail: worst relative gap to R %.3g (df %g) over %d cases\n", worst, worstDf, count);
  // The case of a 20,000 x 20,000 table with a chi-square equal to its degrees of freedom.
  EXPECT_NEAR(chiSquareUpperTail(399960001.0, 399960001.0), 0.49999059637009247, 1e-12);  // R
}

}  // namespace
}  // namespace meridot::ca
