// Confidence ellipses by multinomial resampling: against FactoMineR's
// ellipseCA on the table smoke (tests/peers/ca/make_ellipse_fixtures.R, 20,000
// resamples in R and here), the same figures whatever the threads, the seed
// that changes them, the ellipse of a covariance, and meridot-ca's options.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "ca/core/ellipses.h"
#include "ca/program.h"
#include "ca/table.h"
#include "companion/support.h"
#include "support/temp_folder.h"

namespace meridot::ca {
namespace {

const std::string fixtureDir = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/ca/";

struct PeerFigure {
  double value = 0, se = 0;
};

// (side, index, figure) -> value and Monte Carlo standard error.
std::map<std::tuple<std::string, int, std::string>, PeerFigure> peerEllipses() {
  // The file is read through a small quote-aware splitter, since a point's name sits in quotes and
  // may hold a comma. The name in f[2] is then dropped: the key is side, index from 1 and figure,
  // as in {"row", 1, "mean1"}.
  std::map<std::tuple<std::string, int, std::string>, PeerFigure> out;
  std::istringstream in(companion::readWholeFile(fixtureDir + "smoke_ellipses.csv"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    // "side",index,"name","figure","value","se"
    std::vector<std::string> f;
    std::string field;
    bool quoted = false;
    for (char c : line) {
      // A quote only flips the state and is not kept, so the keys come out bare and can be looked
      // up as row, col or coord1.
      if (c == '"') quoted = !quoted;
      else if (c == ',' && !quoted) f.push_back(field), field.clear();
      else field += c;
    }
    // No comma follows the last field, so the standard error is pushed after the loop.
    f.push_back(field);
    out[{f[0], std::stoi(f[1]), f[3]}] = PeerFigure{std::stod(f[4]), std::stod(f[5])};
  }
  return out;
}

// The order of the members matters: result is computed from table in its initialiser, and members
// are initialised in the order they are declared.
struct Smoke {
  Table table = readTable(fixtureDir + "smoke.csv");
  Result result = analyse(table, Options{});
  Ellipses ellipses(int resamples, std::uint64_t seed, int threads = 0) const {
    EllipseOptions o;
    o.resamples = resamples;
    o.seed = seed;
    o.threads = threads;
    return resampleEllipses(table, result, o);
  }
};

TEST(Ellipses, AgreeWithEllipseCaToTheMonteCarloError) {
  const Smoke smoke;
  const Result& r = smoke.result;
  const Ellipses e = smoke.ellipses(20000, 7);
  // A table of 5 rows and 4 columns has min(5, 4) - 1 = 3 factors.
  ASSERT_EQ(e.factors, 3);
  ASSERT_EQ(e.rows.size(), 5u);
  ASSERT_EQ(e.columns.size(), 4u);
  const auto peers = peerEllipses();
  // Nine points (5 rows and 4 columns) with nine figures each: two coordinates and the seven
  // compared below.
  ASSERT_EQ(peers.size(), 9u * 9);
  int compared = 0;
  for (const char* side : {"row", "col"}) {
    const bool row = std::string(side) == "row";
    const Points& own = row ? r.rows : r.columns;
    const std::vector<ResampledPoint>& points = row ? e.rows : e.columns;
    for (std::size_t k = 0; k < points.size(); ++k) {
      const int index = static_cast<int>(k) + 1;
      SCOPED_TRACE(std::string(side) + " " + std::to_string(index));
      // A figure absent from the fixture makes at() throw, which fails the test instead of
      // comparing with a zero.
      auto peer = [&](const char* figure) { return peers.at({side, index, figure}); };
      // The signs of the factors are arbitrary: FactoMineR's, from the point itself.
      const double s1 = peer("coord1").value * own.principal(static_cast<Eigen::Index>(k), 0) > 0 ? 1 : -1;
      const double s2 = peer("coord2").value * own.principal(static_cast<Eigen::Index>(k), 1) > 0 ? 1 : -1;
      EXPECT_NEAR(s1 * own.principal(static_cast<Eigen::Index>(k), 0), peer("coord1").value, 1e-12);
      EXPECT_NEAR(s2 * own.principal(static_cast<Eigen::Index>(k), 1), peer("coord2").value, 1e-12);
      const ResampledPoint& p = points[k];
      EXPECT_GT(p.samples, 19990);
      const PlaneEllipse plane = planeEllipse(p.mean, p.covariance, 0, 1);
      // Turning an axis round changes the sign of its mean and of the covariance with the other
      // axis, so with s1 = -1 and s2 = 1 cov12 changes sign. The variances and the lengths of the
      // axes stay as they are.
      const std::pair<const char*, double> ours[] = {
          {"mean1", s1 * p.mean[0]},         {"mean2", s2 * p.mean[1]},
          {"cov11", p.covariance(0, 0)},     {"cov12", s1 * s2 * p.covariance(0, 1)},
          {"cov22", p.covariance(1, 1)},     {"major", plane.major},
          {"minor", plane.minor}};
      for (auto [figure, value] : ours) {
        // Both estimates from 20,000 resamples, each with the error R
        // measured: within four standard errors of their difference.
        const PeerFigure f = peer(figure);
        ASSERT_GT(f.se, 0) << figure;
        // The difference of two independent estimates of equal error has sqrt(2) times that error:
        // a standard error of 0.001 allows 4 * 1.414 * 0.001, about 0.0057.
        EXPECT_NEAR(value, f.value, 4 * std::sqrt(2.0) * f.se) << figure;
        ++compared;
      }
    }
  }
  // Makes sure that the loops ran over all the points and figures, 63 comparisons.
  EXPECT_EQ(compared, 9 * 7);
}

TEST(Ellipses, SeededAndTheSameWhateverTheThreads) {
  const Smoke smoke;
  const Ellipses one = smoke.ellipses(300, 11, 1), five = smoke.ellipses(300, 11, 5), other = smoke.ellipses(300, 12, 5);
  // The equalities are exact, without tolerance: sharing the resamples between threads may not
  // change even the last bit.
  for (std::size_t k = 0; k < one.rows.size(); ++k) {
    EXPECT_EQ(one.rows[k].mean, five.rows[k].mean);
    EXPECT_EQ(one.rows[k].covariance, five.rows[k].covariance);
    EXPECT_NE(one.rows[k].mean, other.rows[k].mean);
  }
}

TEST(Ellipses, PlaneEllipseOfACovariance) {
  // With two degrees of freedom the chi-squared quantile at p is -2 ln(1 - p), here 5.9915 at
  // 0.95.
  const double t = std::sqrt(-2 * std::log(0.05));  // sqrt(qchisq(0.95, 2)) = 2.4477
  EXPECT_NEAR(t, 2.4477468306808, 1e-12);
  Eigen::VectorXd mean(3);
  mean << 0.5, -0.25, 9;
  Eigen::MatrixXd flat(3, 3);
  // The half axes are t times the square roots of the variances, 2t and t. The third factor's mean
  // of 9 and variance of 7 must not enter the plane of the first two.
  flat << 4, 0, 0, 0, 1, 0, 0, 0, 7;
  PlaneEllipse e = planeEllipse(mean, flat, 0, 1);
  EXPECT_DOUBLE_EQ(e.centreX, 0.5);
  EXPECT_DOUBLE_EQ(e.centreY, -0.25);
  EXPECT_NEAR(e.major, 2 * t, 1e-12);
  EXPECT_NEAR(e.minor, t, 1e-12);
  EXPECT_NEAR(e.angle, 0, 1e-12);
  // Turned a quarter: the major axis along the second factor.
  e = planeEllipse(mean, flat, 1, 0);
  // An axis has no direction, so a quarter turn either way is the same ellipse.
  EXPECT_NEAR(std::fabs(e.angle), M_PI / 2, 1e-12);
  // Eigenvalues 4 and 1 along the diagonals.
  Eigen::MatrixXd turned(3, 3);
  // The eigenvalues are 2.5 + 1.5 = 4 along (1, 1) and 2.5 - 1.5 = 1 across it, hence the angle of
  // pi / 4.
  turned << 2.5, 1.5, 0, 1.5, 2.5, 0, 0, 0, 1;
  e = planeEllipse(mean, turned, 0, 1);
  EXPECT_NEAR(e.major, 2 * t, 1e-12);
  EXPECT_NEAR(e.minor, t, 1e-12);
  EXPECT_NEAR(e.angle, M_PI / 4, 1e-12);
}

TEST(Ellipses, MeridotCaPutsThemInTheJson) {
  test::TempFolder here;
  here.write("smoke.csv", companion::readWholeFile(fixtureDir + "smoke.csv"));
  auto run = [](const std::vector<std::string>& args) {
    std::vector<std::string> full{"meridot-ca", "-q"};
    full.insert(full.end(), args.begin(), args.end());
    std::ostringstream out, err;
    const int status = runCa(full, out, err, false);
    return std::make_pair(status, err.str());
  };
  // Status 2 is expected for each faulty command line: no JSON file to write to, a single
  // resample, a negative seed.
  EXPECT_EQ(run({"--ellipses", "smoke.csv"}).first, 2);
  EXPECT_NE(run({"--ellipses", "smoke.csv"}).second.find("give --json FILE"), std::string::npos);
  EXPECT_EQ(run({"--json", "a.json", "--resamples", "1", "--ellipses", "smoke.csv"}).first, 2);
  EXPECT_EQ(run({"--json", "a.json", "--seed", "-3", "--ellipses", "smoke.csv"}).first, 2);
  ASSERT_EQ(run({"--json", "a.json", "--ellipses", "--resamples", "200", "--seed", "5", "smoke.csv"}).first, 0);
  ASSERT_EQ(run({"--json", "b.json", "--ellipses", "--resamples", "200", "--seed", "5", "--threads", "1", "smoke.csv"}).first, 0);
  ASSERT_EQ(run({"--json", "c.json", "smoke.csv"}).first, 0);
  const std::string a = here.read("a.json");
  // The whole files are compared, so nothing in the JSON may depend on the number of threads.
  EXPECT_EQ(a, here.read("b.json"));
  EXPECT_NE(a.find("\"ellipses\": {\"resamples\": 200, \"seed\": 5, \"level\": 0.95, \"factors\": 3"), std::string::npos);
  EXPECT_NE(a.find("\"covariance\": [["), std::string::npos);
  EXPECT_EQ(here.read("c.json").find("\"ellipses\""), std::string::npos);
}

}  // namespace
}  // namespace meridot::ca
