// Clusters of points on their factor coordinates: Ward's agglomerative method
// on weighted points, exact and without a distance matrix (the chain of
// nearest neighbours), the cut of its tree, and the k-means consolidation of
// a cut.
#pragma once
#include <Eigen/Dense>
#include <cstddef>
#include <vector>

#include "ca/core/table.h"

namespace meridot::ca {

// One merge of the tree: the two nodes joined (a leaf is its point's index,
// 0 to n - 1; the node made by merge m is n + m), the gain of within-cluster
// inertia it costs and the count of points under it.
struct Merge {
  std::ptrdiff_t first = 0, second = 0;
  double height = 0;
  std::ptrdiff_t size = 0;
};

// n - 1 merges, by increasing height (the order of the dendrogram).
struct Tree {
  std::ptrdiff_t points = 0;
  std::vector<Merge> merges;
};

// Ward's tree of the rows of `points`, each with its weight (> 0). The height
// of a merge is the inertia it adds, over the total weight:
//   w_a w_b / (w_a + w_b) |g_a - g_b|^2 / sum(w),
// so that the heights add up to the inertia of the points about their centre.
// O(n^2) time and O(n) memory; at most 256 factors (std::invalid_argument).
Tree wardTree(const Eigen::MatrixXd& points, const Eigen::VectorXd& weights);

// The cluster of every point (0 to k - 1, numbered by the first point of
// each) when the tree is cut into k clusters (1 <= k <= n).
std::vector<int> cutTree(const Tree& tree, int clusters);

// The within-cluster inertia of the cut into k clusters, for k = 1 to n: the
// heights of the merges above the cut, added.
std::vector<double> withinByCount(const Tree& tree);

// The count of clusters, between `least` and `most`, whose cut loses the most
// inertia relative to the cut into one cluster fewer: the smallest ratio
// within(k) / within(k - 1).
int bestClusterCount(const Tree& tree, int least, int most);

struct Partition {
  std::vector<int> cluster;  // of every point
  Eigen::MatrixXd centres;   // cluster x factor, weighted
  Eigen::VectorXd weights;   // of each cluster
  double within = 0, between = 0;  // inertias over the total weight
  int iterations = 0;
};

// The weighted centres and inertias of a partition.
Partition partitionOf(const Eigen::MatrixXd& points, const Eigen::VectorXd& weights, std::vector<int> cluster,
                      int clusters);

// k-means from the centres of `start`, with the points' weights: each point
// to its nearest centre, then Hartigan's transfers of one point at a time
// wherever it lowers the within inertia (at most `maxIterations` passes), as
// the Hartigan-Wong k-means that FactoMineR consolidates with; a cluster is
// never left empty.
Partition consolidate(const Eigen::MatrixXd& points, const Eigen::VectorXd& weights, const Partition& start,
                      int maxIterations);

// What sets the clusters of rows apart by their counts: for each cluster, the
// columns it holds much more or much less of than the whole table, by the
// hypergeometric test of its count in the column (the counts rounded to whole
// numbers for the test), two-sided, with the v-test: the normal quantile of
// half the p-value, positive where the cluster holds more. Listed where the
// p-value is below `level`, by decreasing v-test.
struct CharacteristicColumn {
  std::ptrdiff_t column = 0;  // the table's
  double clusterPercent = 0, tablePercent = 0;  // of the cluster's total, of the table's, in the column
  double clusterCount = 0, columnCount = 0;
  double pValue = 0, vTest = 0;
  double categoryPercent = 0;  // characteristicCategories: of the category's count, in the cluster
};
// `byCluster` holds the counts of each cluster (row) in each column.
std::vector<std::vector<CharacteristicColumn>> characteristicColumns(const Eigen::MatrixXd& byCluster, double level);

// The counts of the table added by cluster: the clustered points are the
// table's rows `points` (or its columns, `onColumns`), point k in cluster[k];
// the result is cluster x `others` (the active columns, or rows).
Eigen::MatrixXd countsByCluster(const Table& table, const std::vector<std::ptrdiff_t>& points,
                                const std::vector<std::ptrdiff_t>& others, const std::vector<int>& cluster,
                                int clusters, bool onColumns);

// The same for the categories of one question of a survey: byCluster holds
// how many individuals of each cluster (row) give each category (column),
// clusterSize the individuals of each cluster, of `total` in all. The test
// is the hypergeometric one of the category's count in the cluster, its
// p-value min(2 P(X < x) + P(X = x), 2 P(X > x) + P(X = x)); listed where it
// is at most `level`, by decreasing v-test. clusterPercent is the share of
// the cluster giving the category, categoryPercent the share of the
// category's individuals in the cluster, tablePercent the category's share.
std::vector<std::vector<CharacteristicColumn>> characteristicCategories(const Eigen::MatrixXd& byCluster,
                                                                        const Eigen::VectorXd& clusterSize,
                                                                        double total, double level);

// The hypergeometric probability of x.
double hypergeometricProbability(double x, double successes, double failures, double draws);

// P(X <= x) (lower) or P(X >= x) (upper) for X hypergeometric: `draws` drawn
// without replacement from `successes` + `failures`; whole numbers.
double hypergeometricTail(double x, double successes, double failures, double draws, bool upper);
// The quantile of the standard normal distribution at p, 0 < p < 1.
double normalQuantile(double p);

}  // namespace meridot::ca
