// The description of the axes: the incomplete beta function and the tails of
// the F and t distributions against R (tests/peers/ca/make_beta_fixtures.R),
// the one-way analyses and correlations of the coordinates on each axis, and
// meridot-ca --describe-axes against FactoMineR's dimdesc on children
// (tests/peers/ca/make_dimdesc_fixtures.R).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ca/axes.h"
#include "ca/core/axes.h"
#include "ca/core/beta.h"
#include "ca/output.h"
#include "ca/program.h"
#include "ca/table.h"
#include "companion/support.h"
#include "support/csv_lines.h"
#include "support/temp_folder.h"

namespace meridot::ca {
namespace {

const std::string fixtureDir = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/ca/";

// Every case of R's pbeta, pf and pt to 1e-12 relative; where R's value is
// below the smallest double (0), ours is too.
TEST(CaBeta, TailsAgreeWithR) {
  std::istringstream in(companion::readWholeFile(fixtureDir + "beta_tail.csv"));
  std::string line;
  std::getline(in, line);
  int count = 0;
  double worst = 0;
  while (std::getline(in, line)) {
    const auto f = test::csvFields(line);
    ASSERT_EQ(f.size(), 5u) << line;
    const double p1 = std::stod(f[1]), p2 = std::stod(f[2]), p3 = std::stod(f[3]), expected = std::stod(f[4]);
    double got = 0;
    if (f[0] == "beta" || f[0] == "beta_upper") {
      got = incompleteBeta(p1, p2, p3, f[0] == "beta_upper");
    } else if (f[0] == "f") {
      got = fisherUpperTail(p1, p2, p3);
    } else {
      ASSERT_EQ(f[0], "t");
      got = studentTwoSidedTail(p1, p2);
    }
    if (expected == 0) {
      EXPECT_EQ(got, 0.0) << line;
      continue;
    }
    const double gap = std::fabs(got - expected) / expected;
    worst = std::max(worst, gap);
    EXPECT_LE(gap, 1e-12) << line << " ours " << got;
    ++count;
  }
  EXPECT_GT(count, 60);
  std::printf("incomplete beta, F and t tails: worst relative gap to R %.3g over %d cases\n", worst, count);
}

TEST(CaBeta, EdgesAndArgumentsOutOfRange) {
  EXPECT_EQ(incompleteBeta(2, 3, 0, false), 0.0);
  EXPECT_EQ(incompleteBeta(2, 3, 0, true), 1.0);
  EXPECT_EQ(incompleteBeta(2, 3, 1, false), 1.0);
  EXPECT_EQ(incompleteBeta(2, 3, 1, true), 0.0);
  EXPECT_TRUE(std::isnan(incompleteBeta(0, 3, 0.5, false)));
  EXPECT_TRUE(std::isnan(incompleteBeta(2, -1, 0.5, false)));
  EXPECT_TRUE(std::isnan(incompleteBeta(2, 3, -0.1, false)));
  EXPECT_TRUE(std::isnan(incompleteBeta(2, 3, 1.5, false)));
  EXPECT_TRUE(std::isnan(incompleteBeta(2, 3, NAN, false)));
  EXPECT_EQ(fisherUpperTail(0, 3, 10), 1.0);
  EXPECT_EQ(fisherUpperTail(INFINITY, 3, 10), 0.0);
  EXPECT_EQ(fisherUpperTail(1e308, 3, 10), 0.0);
  EXPECT_TRUE(std::isnan(fisherUpperTail(2, 0, 10)));
  EXPECT_TRUE(std::isnan(fisherUpperTail(NAN, 3, 10)));
  EXPECT_EQ(studentTwoSidedTail(0, 7), 1.0);
  EXPECT_EQ(studentTwoSidedTail(-INFINITY, 7), 0.0);
  EXPECT_EQ(studentTwoSidedTail(1e200, 7), 0.0);
  EXPECT_TRUE(std::isnan(studentTwoSidedTail(1, 0)));
  // I_x(1, 1) = x, and the t distribution with one degree of freedom is Cauchy's.
  EXPECT_NEAR(incompleteBeta(1, 1, 0.375, false), 0.375, 1e-16);
  EXPECT_NEAR(studentTwoSidedTail(1, 1), 0.5, 1e-16);
  // The symmetry I_x(a, b) = 1 - I_(1-x)(b, a), in the far tail.
  EXPECT_NEAR(incompleteBeta(30, 40, 0.0625, false) / incompleteBeta(40, 30, 0.9375, true), 1.0, 1e-14);
}

// The one-way analysis on a small case worked by hand: two categories of
// two points each, coordinates 0, 2 | 4, 6 on the one axis. The means are 1
// and 5 (grand mean 3): between 16, within 4, R^2 = 0.8, F = 16 / (4 / 2)
// = 8 with 1 and 2 degrees of freedom; the estimates -2 and 2; each
// indicator's correlation sqrt(0.8), t = sqrt(2) * 2.
TEST(CaAxes, OneWayAnalysisWorkedByHand) {
  Eigen::MatrixXd y(4, 1);
  y << 0, 2, 4, 6;
  const QualitativeFit fit = qualitativeFit(y, Eigen::VectorXd::Ones(4), {0, 0, 1, 1}, 3);
  EXPECT_EQ(fit.given, 2);
  EXPECT_NEAR(fit.r2[0], 0.8, 1e-15);
  EXPECT_NEAR(fit.pValue[0], fisherUpperTail(8, 1, 2), 1e-15);
  EXPECT_NEAR(fit.pValue[0], 1 - std::sqrt(8.0 / 10.0), 1e-15);  // F(1, 2): P(F > f) = 1 - sqrt(f / (f + 2))
  EXPECT_NEAR(fit.estimate(0, 0), -2, 1e-15);
  EXPECT_NEAR(fit.estimate(1, 0), 2, 1e-15);
  EXPECT_TRUE(std::isnan(fit.estimate(2, 0)));  // no point gives the third category
  EXPECT_NEAR(fit.categoryP(0, 0), studentTwoSidedTail(2 * std::sqrt(2.0), 2), 1e-15);
  // Weights: a point of weight 2 counts as two points.
  Eigen::MatrixXd z(3, 1);
  z << 0, 4, 6;
  const QualitativeFit weighted = qualitativeFit(z, Eigen::Vector3d(2, 1, 1), {0, 1, 1}, 2);
  // means 0 and 5, grand mean 2.5: between 2 * 2.5^2 + 2 * 2.5^2 = 25, within 1 + 1
  EXPECT_NEAR(weighted.r2[0], 25.0 / 27.0, 1e-15);
  // Weights that add up to less than 3 count as that many times the points (condes).
  const QualitativeFit quarter = qualitativeFit(y, Eigen::VectorXd::Constant(4, 0.25), {0, 0, 1, 1}, 3);
  EXPECT_NEAR(quarter.pValue[0], fit.pValue[0], 1e-15);
  EXPECT_NEAR(quarter.categoryP(1, 0), fit.categoryP(1, 0), 1e-15);
  // A single category given tells nothing.
  const QualitativeFit single = qualitativeFit(y, Eigen::VectorXd::Ones(4), {1, 1, 1, 1}, 2);
  EXPECT_EQ(single.given, 1);
  EXPECT_TRUE(std::isnan(single.r2[0]));
  EXPECT_TRUE(describeAxes({}, {single}, 1.0)[0].categories.empty());
  // Codes that are no category, or not one a point.
  EXPECT_THROW(qualitativeFit(y, Eigen::VectorXd::Ones(4), {0, 0, 2, 1}, 2), std::invalid_argument);
  EXPECT_THROW(qualitativeFit(y, Eigen::VectorXd::Ones(4), {0, -1, 1, 1}, 2), std::invalid_argument);
  EXPECT_THROW(qualitativeFit(y, Eigen::VectorXd::Ones(4), {0, 1, 1}, 2), std::invalid_argument);
  EXPECT_THROW(quantitativeFit(y, Eigen::VectorXd::Ones(4), {1, 2, 3}), std::invalid_argument);
}

TEST(CaAxes, CorrelationLeavesMissingValuesOut) {
  Eigen::MatrixXd y(5, 2);
  y << 1, 5, 2, 3, 3, 4, 4, 1, 100, -7;
  const QuantitativeFit fit = quantitativeFit(y, Eigen::VectorXd::Ones(5), {2, 4, 6, 8, NAN});
  EXPECT_NEAR(fit.correlation[0], 1.0, 1e-15);
  EXPECT_EQ(fit.pValue[0], 0.0);
  // (5, 3, 4, 1) against (2, 4, 6, 8): the products of the deviations add
  // up to -11, their squares to 8.75 and 20.
  const double r = -11 / std::sqrt(175.0);
  EXPECT_NEAR(fit.correlation[1], r, 1e-15);
  EXPECT_NEAR(fit.pValue[1], studentTwoSidedTail(std::sqrt(2.0) * std::sqrt(r * r / (1 - r * r)), 2), 1e-15);
}

// The ranks of dimdesc: quantities by decreasing correlation, questions by
// increasing p, categories by decreasing sign / p, each cut at the level;
// ties of the correlation or of sign / p in the reverse of the order given.
TEST(CaAxes, RankedAndCutAsDimdesc) {
  auto quantity = [](double r, double p) {
    QuantitativeFit f;
    f.correlation = Eigen::VectorXd::Constant(1, r);
    f.pValue = Eigen::VectorXd::Constant(1, p);
    return f;
  };
  auto question = [](double r2, double p, std::vector<double> estimate, std::vector<double> pk) {
    QualitativeFit f;
    f.given = static_cast<int>(estimate.size());
    f.r2 = Eigen::VectorXd::Constant(1, r2);
    f.pValue = Eigen::VectorXd::Constant(1, p);
    f.estimate = Eigen::Map<Eigen::MatrixXd>(estimate.data(), static_cast<Eigen::Index>(estimate.size()), 1);
    f.categoryP = Eigen::Map<Eigen::MatrixXd>(pk.data(), static_cast<Eigen::Index>(pk.size()), 1);
    return f;
  };
  const auto d = describeAxes({quantity(0.3, 0.01), quantity(-0.5, 0.001), quantity(0.3, 0.02), quantity(0.9, 0.2)},
                              {question(0.2, 0.01, {0.5, -0.5}, {0.01, 0.01}), question(0.4, 0.001, {0.1, -0.3, 0.2}, {0.2, 0.001, 0.04}),
                               question(0.1, 0.05, {0.2, -0.2}, {0.01, 0.06})},
                              0.05);
  ASSERT_EQ(d.size(), 1u);
  auto variables = [](const std::vector<Link>& l) {
    std::vector<std::pair<std::size_t, int>> v;
    for (const Link& x : l) v.emplace_back(x.variable, x.category);
    return v;
  };
  using V = std::vector<std::pair<std::size_t, int>>;
  EXPECT_EQ(variables(d[0].quantitative), (V{{2, -1}, {0, -1}, {1, -1}}));  // 0.9 cut at p 0.2; the tie at 0.3 reversed
  EXPECT_EQ(variables(d[0].qualitative), (V{{1, -1}, {0, -1}, {2, -1}}));   // p 0.05 kept (at most the level)
  // sign / p: +100 (0, 0), +25 (1, 2), +100 (2, 0), -100 (0, 1), -1000 (1, 1); 2,1 cut at 0.06
  EXPECT_EQ(variables(d[0].categories), (V{{2, 0}, {0, 0}, {1, 2}, {0, 1}, {1, 1}}));
}

TEST(CaAxes, ByCoordinateAscendingStableWithoutNaN) {
  Eigen::VectorXd c(6);
  c << 0.5, -1, NAN, 0.5, -2, 0;
  EXPECT_EQ(byCoordinate(c), (std::vector<std::ptrdiff_t>{4, 1, 5, 0, 3}));
}

// meridot-ca on children, its axes turned to FactoMineR's: the rows and the
// columns of every axis in dimdesc's order, their coordinates to 1e-9.
TEST(CaAxes, ChildrenAgainstDimdesc) {
  const Table t = readTable(fixtureDir + "children.csv");
  Options o;
  o.supRows = {14, 15, 16, 17};
  o.supColumns = {5, 6, 7};
  Result r = analyse(t, o);
  ASSERT_EQ(r.eigenvalues.size(), 4);
  std::vector<std::vector<std::vector<std::string>>> expected(8);  // axis x side
  for (const auto& f : test::csvLines(companion::readWholeFile(fixtureDir + "children-dimdesc.csv")))
    expected.at(static_cast<std::size_t>(2 * (std::stoi(f[0]) - 1) + (f[1] == "col"))).push_back(f);
  // Each axis's sign as FactoMineR's, from the active rows' coordinates.
  for (Eigen::Index s = 0; s < 4; ++s) {
    double dot = 0;
    for (const auto& e : expected[static_cast<std::size_t>(2 * s)])
      for (std::size_t n = 0; n < r.rows.index.size(); ++n)
        if (rowName(t, r.rows.index[n]) == e[2]) dot += r.rows.principal(static_cast<Eigen::Index>(n), s) * std::stod(e[3]);
    if (dot < 0)
      for (Eigen::MatrixXd* m : {&r.rows.principal, &r.columns.principal, &r.supRows.principal, &r.supColumns.principal})
        m->col(s) *= -1;
  }
  const std::vector<AxisOrder> axes = orderOnAxes(r);
  const auto ours = test::csvLines(axesCsv(t, r, axes));
  ASSERT_EQ(ours.size(), 104u);
  std::size_t at = 0;
  for (const auto& side : expected)
    for (const auto& e : side) {
      const auto& g = ours[at++];  // axis, side, kind, index, name, coord
      EXPECT_EQ(g[0], e[0]);
      EXPECT_EQ(g[1], e[1] == "col" ? "column" : "row");
      EXPECT_EQ(g[4], e[2]) << "axis " << e[0] << " " << e[1];
      EXPECT_NEAR(std::stod(g[5]), std::stod(e[3]), 1e-9 * std::fabs(std::stod(e[3])) + 1e-15) << e[2];
    }
  // The supplementary points are marked, numbered as in the table.
  for (const auto& g : ours)
    if (g[4] == "world") {
      EXPECT_EQ(g[2], "supplementary");
      EXPECT_EQ(g[3], "17");
    }
}

TEST(CaAxes, CommandLineWritesTheCsvTheJsonAndTheReport) {
  test::TempFolder here;
  here.write("t.csv", companion::readWholeFile(fixtureDir + "children.csv"));
  std::ostringstream out, err;
  ASSERT_EQ(runCa({"meridot-ca", (here.path() / "t.csv").string(), "--sup-rows", "15-18", "--sup-cols", "6-8",
                   "--describe-axes", "--json", (here.path() / "t.json").string()},
                  out, err),
            0)
      << err.str();
  const auto csv = test::csvLines(companion::readWholeFile(here.path() / "t-axes-desc.csv"));
  EXPECT_EQ(csv.size(), 4u * (18 + 8));
  const std::string json = companion::readWholeFile(here.path() / "t.json");
  const std::size_t member = json.find("\"axes_description\": [{\"axis\": 1, \"rows\": [{\"index\": ");
  EXPECT_NE(member, std::string::npos);
  EXPECT_EQ(json.find("\"axes_description\"", member + 1), std::string::npos);
  EXPECT_EQ(json.substr(json.size() - 2), "}\n");
  // The report: 18 rows, all shown; a star for the supplementary ones.
  const std::string report = out.str();
  const std::size_t section = report.find("Description of the axes");
  ASSERT_NE(section, std::string::npos);
  EXPECT_NE(report.find("\nAxis 4\n", section), std::string::npos);
  EXPECT_NE(report.find("    world *  ", section), std::string::npos);
  EXPECT_EQ(report.find("more)", section), std::string::npos);
}

// Past twice the points shown, the report gives the first and the last ten.
TEST(CaAxes, ReportCutsALongSide) {
  test::TempFolder here;
  std::string csv = ",a,b,c\n";
  for (int i = 1; i <= 25; ++i)
    csv += "r" + std::to_string(i) + "," + std::to_string(i) + "," + std::to_string(30 - i) + "," + std::to_string(5 + i % 7) + "\n";
  here.write("t.csv", csv);
  std::ostringstream out, err;
  ASSERT_EQ(runCa({"meridot-ca", (here.path() / "t.csv").string(), "--describe-axes"}, out, err), 0) << err.str();
  const std::string report = out.str();
  const std::size_t section = report.find("Description of the axes");
  ASSERT_NE(section, std::string::npos);
  const std::size_t cut = report.find("    \xE2\x80\xA6 (5 more)\n", section);
  ASSERT_NE(cut, std::string::npos);
  const std::string before = report.substr(section, cut - section);
  EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), 1 + 1 + 1 + 1 + 10);  // title, blank, Axis 1, Rows, ten
  EXPECT_EQ(test::csvLines(companion::readWholeFile(here.path() / "t-axes-desc.csv")).size(), 2u * (25 + 3));
}

}  // namespace
}  // namespace meridot::ca
