// Ward's tree, its automatic cut and the k-means consolidation, against
// FactoMineR's HCPC on the rows of correspondence analyses (fixtures made by
// tests/peers/clusters/make_hcpc_fixtures.R), and against the plain greedy
// algorithm on points of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "ca/core/clustering.h"

namespace meridot::ca {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

const std::string fixtureDir = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/clusters/";

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  std::string f;
  while (std::getline(s, f, ',')) out.push_back(f);
  return out;
}

struct Case {
  MatrixXd coord;
  VectorXd weight;
  std::vector<int> cluster;  // HCPC's, from 1
  std::vector<double> gains;  // largest first
  int clusters = 0;
};

Case readCase(const std::string& name) {
  Case c;
  std::ifstream tree(fixtureDir + name + "-tree.csv");
  std::string line;
  while (std::getline(tree, line)) {
    const auto f = fields(line);
    if (f[0] == "clusters") c.clusters = std::stoi(f[1]);
    if (f[0] == "gain") c.gains.push_back(std::stod(f[1]));
  }
  std::ifstream points(fixtureDir + name + "-clusters.csv");
  std::getline(points, line);
  std::vector<std::vector<double>> rows;
  std::vector<double> weights;
  while (std::getline(points, line)) {
    const auto f = fields(line);
    weights.push_back(std::stod(f[1]));
    c.cluster.push_back(std::stoi(f[2]));
    std::vector<double> r;
    for (std::size_t k = 3; k < f.size(); ++k) r.push_back(std::stod(f[k]));
    rows.push_back(r);
  }
  c.coord.resize(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(rows.at(0).size()));
  c.weight.resize(static_cast<Eigen::Index>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    c.weight[static_cast<Eigen::Index>(i)] = weights[i];
    for (std::size_t k = 0; k < rows[i].size(); ++k)
      c.coord(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(k)) = rows[i][k];
  }
  return c;
}

// Two labellings are the same partition when each label of one maps to one
// label of the other, both ways.
bool samePartition(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.size() != b.size()) return false;
  std::map<int, int> ab, ba;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ab.emplace(a[i], b[i]).first->second != b[i] || ba.emplace(b[i], a[i]).first->second != a[i]) return false;
  return true;
}

// HCPC's default bounds: 3 to min(10, n / 2 rounded half to even), at most n - 1.
int defaultMost(Eigen::Index n) {
  return static_cast<int>(std::min<double>({10.0, std::nearbyint(static_cast<double>(n) / 2), static_cast<double>(n - 1)}));
}

double inertiaAboutCentre(const MatrixXd& x, const VectorXd& w) {
  const Eigen::RowVectorXd g = (w.transpose() * x) / w.sum();
  double s = 0;
  for (Eigen::Index i = 0; i < x.rows(); ++i) s += w[i] * (x.row(i) - g).squaredNorm();
  return s / w.sum();
}

class AgainstHcpc : public ::testing::TestWithParam<std::string> {};

TEST_P(AgainstHcpc, SameGainsSameCountSamePartitions) {
  const Case consolidated = readCase(GetParam());
  const Case cut = readCase(GetParam() + "-noconsol");
  const Tree tree = wardTree(consolidated.coord, consolidated.weight);
  ASSERT_EQ(tree.merges.size(), consolidated.gains.size());
  const double largest = consolidated.gains.front();
  for (std::size_t m = 0; m < tree.merges.size(); ++m) {
    const double ours = tree.merges[tree.merges.size() - 1 - m].height;
    EXPECT_NEAR(ours, consolidated.gains[m], 1e-9 * largest) << "merge " << m;
  }
  double sum = 0;
  for (const Merge& m : tree.merges) sum += m.height;
  EXPECT_NEAR(sum, inertiaAboutCentre(consolidated.coord, consolidated.weight), 1e-12 * sum);

  const int k = bestClusterCount(tree, 3, defaultMost(consolidated.coord.rows()));
  EXPECT_EQ(k, cut.clusters);
  EXPECT_EQ(k, consolidated.clusters);
  const std::vector<int> labels = cutTree(tree, k);
  EXPECT_TRUE(samePartition(labels, cut.cluster));
  const Partition before = partitionOf(consolidated.coord, consolidated.weight, labels, k);
  // The inertia between the clusters of the cut is the gains above it.
  double above = 0;
  for (int m = 0; m < k - 1; ++m) above += consolidated.gains[static_cast<std::size_t>(m)];
  EXPECT_NEAR(before.between, above, 1e-12 * largest);
  EXPECT_NEAR(before.between + before.within, sum, 1e-12 * sum);
  const Partition after = consolidate(consolidated.coord, consolidated.weight, before, 10);
  EXPECT_TRUE(samePartition(after.cluster, consolidated.cluster));
  EXPECT_LE(after.within, before.within + 1e-15);
}

TEST(SamePartition, TellsPartitionsApart) {
  EXPECT_TRUE(samePartition({0, 0, 1, 2}, {5, 5, 3, 1}));
  EXPECT_FALSE(samePartition({0, 0, 1, 2}, {5, 5, 3, 3}));
  EXPECT_FALSE(samePartition({0, 0, 1, 1}, {5, 4, 3, 3}));
  // The consolidation moves one row of children: the fixtures differ.
  EXPECT_FALSE(samePartition(readCase("children").cluster, readCase("children-noconsol").cluster));
}

INSTANTIATE_TEST_SUITE_P(Tables, AgainstHcpc, ::testing::Values("children", "groups"));

// The plain greedy algorithm: at each step the pair of clusters whose merge
// costs least. The chain must give the same heights.
std::vector<double> greedyHeights(const MatrixXd& x, const VectorXd& w) {
  std::vector<Eigen::RowVectorXd> g;
  std::vector<double> weight;
  for (Eigen::Index i = 0; i < x.rows(); ++i) {
    g.push_back(x.row(i));
    weight.push_back(w[i]);
  }
  std::vector<double> heights;
  const double total = w.sum();
  while (g.size() > 1) {
    double best = INFINITY;
    std::size_t ba = 0, bb = 1;
    for (std::size_t a = 0; a < g.size(); ++a)
      for (std::size_t b = a + 1; b < g.size(); ++b) {
        const double c = weight[a] * weight[b] / (weight[a] + weight[b]) * (g[a] - g[b]).squaredNorm() / total;
        if (c < best) {
          best = c;
          ba = a;
          bb = b;
        }
      }
    g[ba] = (weight[ba] * g[ba] + weight[bb] * g[bb]) / (weight[ba] + weight[bb]);
    weight[ba] += weight[bb];
    g.erase(g.begin() + static_cast<std::ptrdiff_t>(bb));
    weight.erase(weight.begin() + static_cast<std::ptrdiff_t>(bb));
    heights.push_back(best);
  }
  std::sort(heights.begin(), heights.end());
  return heights;
}

TEST(WardTree, ChainGivesTheGreedyTreeOnPointsOfEveryKind) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int round = 0; round < 30; ++round) {
    const Eigen::Index n = 2 + round * 3, d = 1 + round % 4;
    MatrixXd x(n, d);
    VectorXd w(n);
    for (Eigen::Index i = 0; i < n; ++i) {
      // Some points in tight groups, some repeated, weights over six orders.
      const double group = std::floor(uniform(random) * 4);
      for (Eigen::Index k = 0; k < d; ++k) x(i, k) = round % 3 == 0 ? group : group + 0.1 * uniform(random);
      w[i] = std::pow(10.0, 6 * uniform(random) - 3);
    }
    const Tree tree = wardTree(x, w);
    const std::vector<double> expected = greedyHeights(x, w);
    ASSERT_EQ(tree.merges.size(), expected.size());
    for (std::size_t m = 0; m < expected.size(); ++m)
      EXPECT_NEAR(tree.merges[m].height, expected[m], 1e-12 * (expected.back() + 1e-300)) << "round " << round;
    // Every node is used once, and a merge's nodes were made before it.
    std::vector<int> used(static_cast<std::size_t>(2 * n - 1), 0);
    for (std::size_t m = 0; m < tree.merges.size(); ++m) {
      const Merge& mg = tree.merges[m];
      EXPECT_LT(mg.first, n + static_cast<Eigen::Index>(m));
      EXPECT_LT(mg.second, n + static_cast<Eigen::Index>(m));
      ++used[static_cast<std::size_t>(mg.first)];
      ++used[static_cast<std::size_t>(mg.second)];
    }
    EXPECT_EQ(tree.merges.back().size, n);
    for (Eigen::Index node = 0; node < 2 * n - 2; ++node) EXPECT_EQ(used[static_cast<std::size_t>(node)], 1);
    // Every cut has k clusters.
    for (int k = 1; k <= n; k += std::max<int>(1, static_cast<int>(n / 5))) {
      const std::vector<int> labels = cutTree(tree, k);
      EXPECT_EQ(*std::max_element(labels.begin(), labels.end()) + 1, k);
    }
  }
}

TEST(Consolidation, NeverLeavesAClusterEmptyAndNeverRaisesTheWithin) {
  // Two far groups and a start that puts every point in one of three clusters
  // badly: k-means must end with three non-empty clusters.
  MatrixXd x(6, 1);
  x << 0, 0.1, 0.2, 10, 10.1, 10.2;
  const VectorXd w = VectorXd::Ones(6);
  Partition start = partitionOf(x, w, {0, 0, 0, 0, 0, 1}, 3);
  start.centres.row(2) << 100;  // a centre no point is near
  const Partition end = consolidate(x, w, start, 10);
  for (int c = 0; c < 3; ++c) EXPECT_GT(end.weights[c], 0) << c;
  EXPECT_LT(end.within, partitionOf(x, w, {0, 0, 0, 0, 0, 1}, 2).within);
}

}  // namespace
}  // namespace meridot::ca
