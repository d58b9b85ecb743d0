// Agreement with two independent implementations of correspondence analysis,
// FactoMineR (CA) and ca (ca), run in double precision on published tables and
// on random ones; their figures are fixtures written by tests/peers/make_fixtures.R.
//
// The eigenvalues and the inertia shares agree to 1e-4 on every factor. The
// eigenvectors do not always: the written Jacobi method stops once no
// off-diagonal element reaches 0.0001 * nu / C, where nu is set by the whole
// off-diagonal part, which the trivial eigenvalue 1 dominates. The elements
// left, a few 1e-6, turn each eigenvector by about their size over the gaps to
// the neighbouring eigenvalues, and those gaps are of the order of 1e-3 in
// tables of small inertia: the coordinates of such factors differ from a
// double-precision result by up to several 1e-3 of their size. (With the same
// rotations continued to 1e-9, or done in long double, the agreement becomes
// 1e-5 or better: the stopping rule is the cause, not the single precision.)
//
// So the test checks, for every table and factor:
//  - that what the rotations left, the off-diagonal part of V' W V with W the
//    table's matrix computed here in double, stays below that final threshold;
//  - that the angle between our eigenvector and the peers' is the one this
//    leftover predicts to first order, e(a) = |sum over m of E(k, m) / (lambda(k) - lambda(m))|;
//  - every coordinate, contribution and squared cosine to 1e-4 relative or 1e-6
//    absolute, plus the first-order effect of an eigenvector error of e(a).
// Where e(a) is negligible (factors that stand clear of their neighbours,
// children factor 1, occupation factors 1 and 4) the last check is the plain
// 1e-4 / 1e-6 agreement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/checks.h"
#include "analysis/compute.h"
#include "analysis/jacobi.h"
#include "support/peer_rows.h"

namespace meridot {
namespace {

const std::string fixtureDir = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/";

struct Fixture {
  std::vector<std::vector<double>> table;
  // (peer, quantity, point, factor) -> value; point 0 for per-factor figures.
  std::map<std::tuple<std::string, std::string, int, int>, double> figures;

  double at(const std::string& peer, const std::string& quantity, int point, int factor) const {
    auto it = figures.find({peer, quantity, point, factor});
    if (it == figures.end()) {
      ADD_FAILURE() << "fixture lacks " << peer << " " << quantity << " " << point << " " << factor;
      return NAN;
    }
    return it->second;
  }
};

Fixture loadFixture(const std::string& name) {
  Fixture f;
  std::ifstream mat(fixtureDir + name + ".mat");
  int L = 0, C = 0;
  mat >> L >> C;
  f.table.assign(L, std::vector<double>(C));
  for (auto& row : f.table)
    for (auto& v : row) mat >> v;
  EXPECT_TRUE(mat && L > 0 && C > 0) << "cannot read " << name << ".mat";

  for (const test::PeerRow& r : test::readPeerRows(fixtureDir + name + "_peers.csv"))
    f.figures[{r.peer, r.quantity, r.point, r.factor}] = r.value;
  EXPECT_FALSE(f.figures.empty()) << "cannot read " << name << "_peers.csv";
  return f;
}

const char* const peers[] = {"FactoMineR", "ca"};
const char* const quantities[] = {"eig", "share", "rowcoord", "colcoord", "rowabs", "colabs", "rowcos2", "colcos2"};

// Allowed deviation from a peer's value: 1e-4 relative or 1e-6 absolute, plus
// the first-order effect of what the written method leaves.
double allowed(double peer, double methodEffect) {
  return std::max(1e-4 * std::fabs(peer), 1e-6) + methodEffect;
}

class PeersTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PeersTest, AgreesWithFactoMineRAndCa) {
  const std::string name = GetParam();
  const Fixture fx = loadFixture(name);
  const int L = static_cast<int>(fx.table.size());
  const int C = static_cast<int>(fx.table[0].size());
  ASSERT_LE(L, maxRows);
  ASSERT_LE(C, maxColumns);

  // The two peers agree with each other, coordinates up to the sign of each
  // factor: the fixtures are sound.
  double peerSign[reportedFactors + 1] = {};
  for (int a = 1; a <= reportedFactors; ++a) {
    double dot = 0;
    for (int j = 1; j <= C; ++j) dot += fx.at("FactoMineR", "colcoord", j, a) * fx.at("ca", "colcoord", j, a);
    peerSign[a] = dot < 0 ? -1 : 1;
  }
  int compared = 0;
  for (const char* q : quantities)
    for (const auto& [key, value] : fx.figures) {
      if (std::get<0>(key) != "ca" || std::get<1>(key) != q) continue;
      const auto [peer, quantity, point, factor] = key;
      const bool coordinate = quantity == "rowcoord" || quantity == "colcoord";
      const double sign = coordinate ? peerSign[factor] : 1;
      EXPECT_NEAR(sign * fx.at("FactoMineR", quantity, point, factor), value, 1e-9 * (1 + std::fabs(value)))
          << quantity << " " << point << " " << factor;
      ++compared;
    }
  EXPECT_EQ(compared, 2 * reportedFactors + 3 * reportedFactors * (L + C));

  // The table's masses, matrix and distances in double, from their definitions.
  double T = 0;
  std::vector<double> r(L + 1), c(C + 1), dr(L + 1), dc(C + 1);
  for (int i = 1; i <= L; ++i)
    for (int j = 1; j <= C; ++j) {
      T += fx.table[i - 1][j - 1];
      r[i] += fx.table[i - 1][j - 1];
      c[j] += fx.table[i - 1][j - 1];
    }
  for (auto& v : r) v /= T;
  for (auto& v : c) v /= T;
  std::vector<std::vector<double>> W(C + 1, std::vector<double>(C + 1));
  for (int j = 1; j <= C; ++j)
    for (int k = 1; k <= C; ++k)
      for (int i = 1; i <= L; ++i)
        W[j][k] += (fx.table[i - 1][j - 1] / T) * (fx.table[i - 1][k - 1] / T) / (r[i] * std::sqrt(c[j] * c[k]));
  for (int i = 1; i <= L; ++i)
    for (int j = 1; j <= C; ++j) {
      const double e = fx.table[i - 1][j - 1] / T / r[i] - c[j];
      dr[i] += e * e / c[j];
      const double d = fx.table[i - 1][j - 1] / T / c[j] - r[i];
      dc[j] += d * d / r[i];
    }

  auto run = std::make_unique<AnalysisRun>();
  run->rowCount = static_cast<int16_t>(L);
  run->columnCount = static_cast<int16_t>(C);
  run->factorCount = 4;
  for (int i = 1; i <= L; ++i)
    for (int j = 1; j <= C; ++j) run->freq[i][j] = static_cast<float>(fx.table[i - 1][j - 1]);
  ASSERT_EQ(findTableProblem(*run), std::nullopt);
  computeMasses(*run);
  buildCorrMatrix(*run);
  jacobiEigen(*run, C);
  ASSERT_EQ(findSpectrumProblem(*run), std::nullopt);

  // What the rotations left: E = V' W V, below the final threshold off the diagonal.
  std::vector<std::vector<double>> E(C + 1, std::vector<double>(C + 1));
  for (int a = 1; a <= C; ++a)
    for (int b = 1; b <= C; ++b)
      for (int i = 1; i <= C; ++i)
        for (int j = 1; j <= C; ++j) E[a][b] += double(run->eigenVectors[i][a]) * W[i][j] * run->eigenVectors[j][b];
  double s = 0;
  for (int i = 1; i <= C; ++i)
    for (int k = i + 1; k <= C; ++k) s += W[i][k] * W[i][k];
  const double finalThreshold = 0.0001 * 1.414 * std::sqrt(s) / C;
  double largestLeft = 0;
  for (int a = 1; a <= C; ++a)
    for (int b = 1; b <= C; ++b)
      if (a != b) largestLeft = std::max(largestLeft, std::fabs(E[a][b]));
  EXPECT_LT(largestLeft, finalThreshold);
  std::printf("[ %-10s ] %2d x %2d  final threshold %.2e, largest element left %.2e\n", name.c_str(), L, C,
              finalThreshold, largestLeft);

  computeFactors(*run);

  for (int a = 1; a <= reportedFactors; ++a) {
    SCOPED_TRACE("factor " + std::to_string(a));
    const int k = a + 1;
    double e2 = 0;
    for (int m = 1; m <= C; ++m)
      if (m != k) e2 += std::pow(E[k][m] / (E[k][k] - E[m][m]), 2);
    const double predicted = std::sqrt(e2);
    const double eps = 1.05 * predicted + 1e-6;  // bound on the eigenvector's error

    for (const char* peer : peers) {
      SCOPED_TRACE(peer);
      const double lambda = fx.at(peer, "eig", 0, a);
      EXPECT_NEAR(run->eigenValues[k], lambda, 1e-4 * lambda);
      EXPECT_NEAR(run->inertiaPercent[k], fx.at(peer, "share", 0, a), 1e-4 * fx.at(peer, "share", 0, a));

      // The sign of a factor is free: take the peer's, from the columns; the
      // rows follow the columns through the transition formula.
      double dot = 0, oursNorm = 0, peerNorm = 0;
      for (int j = 1; j <= C; ++j) {
        const double g = fx.at(peer, "colcoord", j, a);
        dot += c[j] * g * run->columnCoord[j][a];
        oursNorm += c[j] * double(run->columnCoord[j][a]) * run->columnCoord[j][a];
        peerNorm += c[j] * g * g;
      }
      const double sign = dot < 0 ? -1 : 1;
      double chord = 0;
      for (int j = 1; j <= C; ++j) {
        const double d = sign * run->columnCoord[j][a] / std::sqrt(oursNorm) -
                         fx.at(peer, "colcoord", j, a) / std::sqrt(peerNorm);
        chord += c[j] * d * d;
      }
      const double angle = std::sqrt(chord);
      EXPECT_NEAR(angle, predicted, 0.05 * predicted + 1e-6);

      double worstCoord = 0, worstAbs = 0, worstCos2 = 0, worstRatio = 0;
      auto compare = [&](const char* what, int point, double ours, double theirs, double effect) {
        const double d = std::fabs(ours - theirs);
        EXPECT_LE(d, allowed(theirs, effect)) << what << " " << point << ": ours " << ours << ", " << peer << " " << theirs;
        worstRatio = std::max(worstRatio, d / allowed(theirs, 0));
        return d;
      };
      for (int j = 1; j <= C; ++j) {
        columnContributions(*run, j);
        const double g = fx.at(peer, "colcoord", j, a);
        const double dg = std::sqrt(lambda / c[j]) * eps;
        const double v = g * std::sqrt(c[j] / lambda);
        worstCoord = std::max(worstCoord, compare("column coordinate", j, sign * run->columnCoord[j][a], g, dg));
        worstAbs = std::max(worstAbs, compare("column absolute contribution", j, run->absContrib[a] / 100.0,
                                               fx.at(peer, "colabs", j, a) / 100.0, (2 * std::fabs(v) + eps) * eps));
        worstCos2 = std::max(worstCos2, compare("column squared cosine", j, run->relContrib[a],
                                                fx.at(peer, "colcos2", j, a), (2 * std::fabs(g) + dg) * dg / dc[j]));
      }
      for (int i = 1; i <= L; ++i) {
        rowContributions(*run, i);
        const double f = fx.at(peer, "rowcoord", i, a);
        const double df = std::sqrt(1 + dr[i]) * eps;
        worstCoord = std::max(worstCoord, compare("row coordinate", i, sign * run->rowCoord[i][a], f, df));
        worstAbs = std::max(worstAbs, compare("row absolute contribution", i, run->absContrib[a] / 100.0,
                                               fx.at(peer, "rowabs", i, a) / 100.0,
                                               r[i] * (2 * std::fabs(f) + df) * df / lambda));
        worstCos2 = std::max(worstCos2, compare("row squared cosine", i, run->relContrib[a],
                                                fx.at(peer, "rowcos2", i, a), (2 * std::fabs(f) + df) * df / dr[i]));
      }
      if (peer == peers[1])
        std::printf(
            "[ %-10s ] F%d  eigenvalue %.1e  share %.1e  angle %.2e (predicted %.2e)  coordinates %.1e  "
            "abs. contributions %.1e %%  squared cosines %.1e  worst / (1e-4 rel or 1e-6 abs) %.3g\n",
            name.c_str(), a, std::fabs(run->eigenValues[k] - lambda) / lambda,
            std::fabs(run->inertiaPercent[k] - fx.at(peer, "share", 0, a)) / fx.at(peer, "share", 0, a), angle,
            predicted, worstCoord, 100 * worstAbs, worstCos2, worstRatio);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, PeersTest,
                         ::testing::Values("author", "children", "occupation", "random", "planted"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace meridot
