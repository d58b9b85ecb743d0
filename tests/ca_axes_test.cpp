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

#include "ca/core/beta.h"
#include "companion/support.h"
#include "support/csv_lines.h"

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

}  // namespace
}  // namespace meridot::ca
