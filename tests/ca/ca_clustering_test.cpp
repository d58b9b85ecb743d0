// Ward's tree, its automatic cut and the k-means consolidation, against
// FactoMineR's HCPC on the rows of correspondence analyses (fixtures made by
// tests/peers/clusters/make_hcpc_fixtures.R), and against the plain greedy
// algorithm on points of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <random>
#include <sstream>

#include "ca/clusters.h"
#include "ca/core/clustering.h"
#include "ca/program.h"
#include "ca/table.h"
#include "companion/support.h"
#include "support/companion_fixtures.h"
#include "support/temp_folder.h"

namespace meridot::ca {
namespace {

namespace fs = std::filesystem;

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
  const Partition after = consolidateAsHcpc(consolidated.coord, consolidated.weight, labels, k);
  EXPECT_TRUE(samePartition(after.cluster, consolidated.cluster));
  EXPECT_NEAR(after.between + after.within, sum, 1e-12 * sum);
  // The k-means never raises the within inertia it counts (each point once).
  const VectorXd once = VectorXd::Ones(consolidated.coord.rows());
  EXPECT_LE(partitionOf(consolidated.coord, once, after.cluster, k).within,
            partitionOf(consolidated.coord, once, labels, k).within + 1e-15);
}

TEST(SamePartition, TellsPartitionsApart) {
  EXPECT_TRUE(samePartition({0, 0, 1, 2}, {5, 5, 3, 1}));
  EXPECT_FALSE(samePartition({0, 0, 1, 2}, {5, 5, 3, 3}));
  EXPECT_FALSE(samePartition({0, 0, 1, 1}, {5, 4, 3, 3}));
  // The consolidation moves one row of children: the fixtures differ.
  EXPECT_FALSE(samePartition(readCase("children").cluster, readCase("children-noconsol").cluster));
}

INSTANTIATE_TEST_SUITE_P(Tables, AgainstHcpc, ::testing::Values("children", "groups", "mortality", "tea", "poison"));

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
    const Eigen::Index n = 2 + round * 3, d = 1 + round % 10;  // the generic search past 8 factors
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

TEST(WardTree, LargeSetHeightsRiseAndAddUpToTheInertia) {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const Eigen::Index n = 6000;
  MatrixXd x(n, 3);
  VectorXd w(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index k = 0; k < 3; ++k) x(i, k) = uniform(random);
    w[i] = 0.5 + uniform(random);
  }
  const Tree one = wardTree(x, w);
  ASSERT_EQ(one.merges.size(), static_cast<std::size_t>(n - 1));
  double sum = 0;
  for (const Merge& m : one.merges) sum += m.height;
  EXPECT_NEAR(sum, inertiaAboutCentre(x, w), 1e-12 * sum);
  for (std::size_t m = 1; m < one.merges.size(); ++m) EXPECT_LE(one.merges[m - 1].height, one.merges[m].height);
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

std::vector<std::vector<std::string>> csvLines(const std::string& file) {
  std::ifstream in(fixtureDir + file);
  std::string line;
  std::getline(in, line);
  std::vector<std::vector<std::string>> out;
  while (std::getline(in, line)) out.push_back(fields(line));
  return out;
}

bool near(double ours, double theirs, double relative) {
  return std::fabs(ours - theirs) <= relative * std::fabs(theirs) + 1e-300;
}

// meridot-ca --clusters on children: FactoMineR's clusters, numbered as it
// numbers them, in the report, the CSV, the JSON and the tree.
TEST(CaClusters, ChildrenRowsInHcpcsPartitionsNumberedByTheFirstFactor) {
  test::TempFolder here;
  here.write("children.csv", companion::readWholeFile(std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/ca/children.csv"));
  for (const bool consolidated : {true, false}) {
    std::vector<std::string> args{"meridot-ca", (here.path() / "children.csv").string(), "--sup-rows", "15-18",
                                  "--sup-cols", "6-8", "--clusters", "--json", (here.path() / "r.json").string()};
    if (!consolidated) args.push_back("--no-consolidation");
    std::ostringstream out, err;
    ASSERT_EQ(runCa(args, out, err), 0) << err.str();
    const Case expected = readCase(consolidated ? "children" : "children-noconsol");
    std::istringstream csv(companion::readWholeFile(here.path() / "children-clusters.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "point,name,cluster,cluster_before_consolidation,distance_to_centre");
    std::vector<int> ours;
    while (std::getline(csv, line)) ours.push_back(std::stoi(fields(line)[2]));
    EXPECT_TRUE(samePartition(ours, expected.cluster));
    // Numbered by the first coordinate of their centres (FactoMineR does the
    // same on axes whose signs may differ from ours).
    std::map<int, std::pair<double, double>> centre;  // cluster -> (weighted sum, weight)
    for (std::size_t i = 0; i < ours.size(); ++i) {
      centre[ours[i]].first += expected.weight[static_cast<Eigen::Index>(i)] * expected.coord(static_cast<Eigen::Index>(i), 0);
      centre[ours[i]].second += expected.weight[static_cast<Eigen::Index>(i)];
    }
    double previous = -INFINITY;
    for (const auto& [cluster, sums] : centre) {
      const double g = sums.first / sums.second;
      EXPECT_LT(previous, g) << "cluster " << cluster;
      previous = g;
    }
    EXPECT_NE(out.str().find("of the rows: 5 clusters"), std::string::npos) << out.str();
    if (consolidated) {
      // The characteristic columns are descfreq's, in its order.
      std::istringstream desc(companion::readWholeFile(here.path() / "children-clusters-desc.csv"));
      std::getline(desc, line);
      // Our numbers of the clusters in FactoMineR's.
      std::map<int, int> theirNumber;
      for (std::size_t i = 0; i < ours.size(); ++i) theirNumber[ours[i]] = expected.cluster[i];
      std::vector<std::string> theirLines, ourLines;
      for (const auto& f : csvLines("children-descfreq.csv")) theirLines.push_back(f[0] + "," + f[1] + "," + f[7].substr(0, 8));
      for (std::string l; std::getline(desc, l);) {
        const auto f = fields(l);
        ourLines.push_back(std::to_string(theirNumber[std::stoi(f[0])]) + "," + f[2] + "," + f[9].substr(0, 8));
      }
      std::stable_sort(ourLines.begin(), ourLines.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a) < std::stoi(b);
      });
      EXPECT_EQ(ourLines, theirLines);
    }
    const std::string json = companion::readWholeFile(here.path() / "r.json");
    EXPECT_NE(json.find("\"clusters\": {\"on\": \"rows\", \"count\": 5"), std::string::npos);
    // The tree names every active row once and ends in one root.
    const std::string tree = companion::readWholeFile(here.path() / "children-tree.nwk");
    EXPECT_EQ(std::count(tree.begin(), tree.end(), '('), 13);
    EXPECT_NE(tree.find("'money':"), std::string::npos);
    EXPECT_EQ(tree.substr(tree.size() - 2), ";\n");
  }
}

// Rows of very different masses (causes of death: a few thousand deaths
// against a few hundred thousand): the consolidation counts each row once, as
// HCPC's k-means does, and so ends in its partition, where weighing the rows
// moves one more.
TEST(CaClusters, RowsOfUnequalMassesConsolidatedAsHcpc) {
  for (const bool consolidated : {true, false}) {
    test::TempFolder here;
    here.write("mortality.csv", companion::readWholeFile(fixtureDir + "mortality.csv"));
    std::vector<std::string> args{"meridot-ca", (here.path() / "mortality.csv").string(), "--dims", "8", "--sup-cols",
                                  "10-18", "--clusters", "-q"};
    if (!consolidated) args.push_back("--no-consolidation");
    std::ostringstream out, err;
    ASSERT_EQ(runCa(args, out, err), 0) << err.str();
    const Case expected = readCase(consolidated ? "mortality" : "mortality-noconsol");
    std::istringstream csv(companion::readWholeFile(here.path() / "mortality-clusters.csv"));
    std::string line;
    std::getline(csv, line);
    std::vector<int> ours;
    while (std::getline(csv, line)) ours.push_back(std::stoi(fields(line)[2]));
    EXPECT_EQ(ours.size(), 62u);
    EXPECT_TRUE(samePartition(ours, expected.cluster)) << (consolidated ? "consolidated" : "cut");
  }
}

// Four far groups of points: found by the exact tree and, past its bound, by
// the tree over the centres of a first k-means.
TEST(CaClusters, FarGroupsFoundExactlyAndAfterAFirstKMeans) {
  std::mt19937_64 random(11);
  std::normal_distribution<double> noise(0.0, 0.05);
  const Eigen::Index n = 2400;
  Result r;
  r.rows.principal.resize(n, 2);
  r.rows.mass.resize(n);
  std::vector<int> group(static_cast<std::size_t>(n));
  for (Eigen::Index i = 0; i < n; ++i) {
    const int g = static_cast<int>((i * 7) % 4);
    group[static_cast<std::size_t>(i)] = g;
    r.rows.principal(i, 0) = (g % 2 ? 3.0 : -3.0) + noise(random);
    r.rows.principal(i, 1) = (g / 2 ? 2.0 : -2.0) + noise(random);
    r.rows.mass[i] = 1.0 / static_cast<double>(n);
    r.rows.index.push_back(i);
  }
  // A table behind the points: one column per group, each row all in its group's.
  Table t;
  t.rows = n;
  t.columns = 4;
  t.dense = MatrixXd::Zero(n, 4);
  for (Eigen::Index i = 0; i < n; ++i) t.dense(i, group[static_cast<std::size_t>(i)]) = 1;
  r.columns.index = {0, 1, 2, 3};
  for (const bool exact : {true, false}) {
    ClusterOptions o;
    o.wanted = true;
    if (!exact) {
      o.exactUpTo = 1000;
      o.preClusters = 60;
    }
    const Clusters c = clusterPoints(t, r, o);
    EXPECT_EQ(c.count, 4) << exact;
    EXPECT_TRUE(samePartition(c.consolidated.cluster, group)) << exact;
    EXPECT_EQ(c.tree.points, exact ? n : 60);
    EXPECT_NEAR(c.consolidated.between + c.consolidated.within, c.cut.between + c.cut.within, 1e-12);
    // Each cluster is characterised by its own column alone, over-represented.
    for (int k = 0; k < 4; ++k) {
      const auto& ch = c.characteristic[static_cast<std::size_t>(k)];
      ASSERT_FALSE(ch.empty());
      EXPECT_DOUBLE_EQ(ch.front().clusterPercent, 100.0);
      EXPECT_GT(ch.front().vTest, 10);
      for (std::size_t q = 1; q < ch.size(); ++q) EXPECT_LT(ch[q].vTest, -10);
      EXPECT_EQ(c.paragons[static_cast<std::size_t>(k)].size(), pointsDescribed);
    }
  }
}

TEST(Descriptions, HypergeometricTailsAndNormalQuantilesAsR) {
  for (const auto& f : csvLines("hypergeometric.csv")) {
    const double x = std::stod(f[0]), m = std::stod(f[1]), n = std::stod(f[2]), k = std::stod(f[3]);
    EXPECT_TRUE(near(hypergeometricTail(x, m, n, k, false), std::stod(f[4]), 1e-12))
        << f[0] << " " << f[1] << " " << hypergeometricTail(x, m, n, k, false);
    EXPECT_TRUE(near(hypergeometricTail(x, m, n, k, true), std::stod(f[5]), 1e-12))
        << f[0] << " " << f[1] << " " << hypergeometricTail(x, m, n, k, true);
  }
  for (const auto& f : csvLines("normal-quantiles.csv"))
    EXPECT_TRUE(near(normalQuantile(std::stod(f[0])), std::stod(f[1]), 1e-13)) << f[0];
}

TEST(Descriptions, ColumnsOfEachClusterAsDescfreq) {
  // The counts of children's active rows and columns, in the clusters of the fixture.
  std::ifstream in(std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/ca/children.csv");
  std::string line;
  std::getline(in, line);
  const auto header = fields(line);
  MatrixXd cells(14, 5);
  for (int i = 0; i < 14; ++i) {
    std::getline(in, line);
    const auto f = fields(line);
    for (int j = 0; j < 5; ++j) cells(i, j) = std::stod(f[static_cast<std::size_t>(j + 1)]);
  }
  const Case clusters = readCase("children");
  std::vector<int> cluster;
  for (int c : clusters.cluster) cluster.push_back(c - 1);
  Table t;
  t.rows = 14;
  t.columns = 5;
  t.dense = cells;
  std::vector<std::ptrdiff_t> rows(14), columns(5);
  for (int i = 0; i < 14; ++i) rows[static_cast<std::size_t>(i)] = i;
  for (int j = 0; j < 5; ++j) columns[static_cast<std::size_t>(j)] = j;
  const auto described = characteristicColumns(countsByCluster(t, rows, columns, cluster, 5, false), 0.05);
  // The same counts from the table in compressed rows, and by columns from its transpose.
  Table sparse = t;
  sparse.sparse = true;
  sparse.sparseCells = cells.sparseView();
  EXPECT_EQ(countsByCluster(sparse, rows, columns, cluster, 5, false), countsByCluster(t, rows, columns, cluster, 5, false));
  Table transposed;
  transposed.rows = 5;
  transposed.columns = 14;
  transposed.dense = cells.transpose();
  EXPECT_EQ(countsByCluster(transposed, rows, columns, cluster, 5, true), countsByCluster(t, rows, columns, cluster, 5, false));
  std::map<int, std::vector<std::vector<std::string>>> expected;
  for (const auto& f : csvLines("children-descfreq.csv")) expected[std::stoi(f[0]) - 1].push_back(f);
  for (int k = 0; k < 5; ++k) {
    const auto& ours = described[static_cast<std::size_t>(k)];
    const auto& theirs = expected[k];
    ASSERT_EQ(ours.size(), theirs.size()) << "cluster " << k + 1;
    for (std::size_t q = 0; q < ours.size(); ++q) {
      const auto& f = theirs[q];
      EXPECT_EQ(header[static_cast<std::size_t>(ours[q].column + 1)], "\"" + f[1] + "\"");
      EXPECT_TRUE(near(ours[q].clusterPercent, std::stod(f[2]), 1e-12));
      EXPECT_TRUE(near(ours[q].tablePercent, std::stod(f[3]), 1e-12));
      EXPECT_EQ(ours[q].clusterCount, std::stod(f[4]));
      EXPECT_EQ(ours[q].columnCount, std::stod(f[5]));
      EXPECT_TRUE(near(ours[q].pValue, std::stod(f[6]), 1e-9)) << ours[q].pValue << " " << f[6];
      EXPECT_TRUE(near(ours[q].vTest, std::stod(f[7]), 1e-9)) << ours[q].vTest << " " << f[7];
    }
  }
}

TEST(CaClusters, CommandLineFaults) {
  test::TempFolder here;
  here.write("t.csv", ",a,b,c\nx,1,2,3\ny,3,1,2\nz,2,2,9\n");
  const std::string t = (here.path() / "t.csv").string();
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--no-consolidation"}, "go with --clusters"},
           {{"--clusters=0"}, "--clusters takes auto or a number"},
           {{"--clusters=x"}, "--clusters takes auto or a number"},
           {{"--clusters", "--cluster-on=both"}, "--cluster-on takes rows or cols"},
           {{"--clusters", "--min-clusters=5", "--max-clusters=4"}, "--max-clusters is below --min-clusters"}}) {
    std::vector<std::string> full{"meridot-ca", t};
    full.insert(full.end(), args.begin(), args.end());
    std::ostringstream out, err;
    EXPECT_EQ(runCa(full, out, err), 2) << args[0];
    EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(here.path() / "t-clusters.csv"));
  }
  // The dendrogram, in each format asked for; --dendrogram alone is a fault.
  {
    std::ostringstream out, err;
    EXPECT_EQ(runCa({"meridot-ca", t, "--dendrogram"}, out, err), 2);
    EXPECT_NE(err.str().find("go with --clusters"), std::string::npos) << err.str();
    ASSERT_EQ(runCa({"meridot-ca", t, "--clusters=2", "--dendrogram=svg,png,pdf", "-q"}, out, err), 0) << err.str();
    EXPECT_EQ(companion::readWholeFile(here.path() / "t-tree.svg").substr(0, 5), "<?xml");
    EXPECT_EQ(companion::readWholeFile(here.path() / "t-tree.png").substr(1, 3), "PNG");
    EXPECT_EQ(companion::readWholeFile(here.path() / "t-tree.pdf").substr(0, 5), "%PDF-");
    EXPECT_EQ(runCa({"meridot-ca", t, "--clusters", "--dendrogram=gif"}, out, err), 2);
  }
  // Three rows, two clusters asked for: the rows cut into two.
  std::ostringstream out, err;
  ASSERT_EQ(runCa({"meridot-ca", t, "--clusters=2", "-q"}, out, err), 0) << err.str();
  const std::string csv = companion::readWholeFile(here.path() / "t-clusters.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
}

}  // namespace
}  // namespace meridot::ca
