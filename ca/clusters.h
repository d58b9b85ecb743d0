// Clusters of the rows (or the columns) of meridot-ca's result on their
// factor coordinates: Ward's tree, its cut, the consolidation, and what is
// written of them (the report's section, the CSV, the tree as Newick text).
#pragma once
#include <getopt.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ca/core/analysis.h"
#include "ca/core/clustering.h"
#include "ca/output.h"
#include "companion/factormap.h"

namespace meridot::ca {

struct ClusterOptions {
  bool wanted = false;
  bool detailGiven = false;  // an option of the clustering beside --clusters
  int count = 0;           // 0: chosen by the largest relative loss of inertia
  bool onColumns = false;  // the active columns rather than the active rows
  bool consolidation = true;
  int least = 3, most = 0;  // most 0: min(10, half the points)
  // Above this count of points, k-means first to `preClusters` centres,
  // Ward's tree on them (weighed by their points); 0: always the exact tree.
  std::ptrdiff_t exactUpTo = 20000;
  int preClusters = 500;
};

// The options of the clustering, as the programs take them: `name` is the
// long option without its dashes (clusters, cluster-on, min-clusters,
// max-clusters, no-consolidation, pre-clusters). A fault in words, or nothing.
std::optional<std::string> clusterOption(const std::string& name, const std::string& arg, ClusterOptions& options);
// What is wrong with the options together (a detail without --clusters, the
// bounds the wrong way round), or nothing.
std::optional<std::string> clusterOptionsFault(const ClusterOptions& options);
// The name of the long option of getopt code `code` in `options`.
std::string longOptionName(const struct option* options, int code);

// A point, category or column that sets a cluster apart: its share of the
// cluster and of the whole, the test's p-value and v-test (positive where
// the cluster holds more of it).
struct Characteristic {
  std::ptrdiff_t index = 0;  // 1-based, in the table or among the categories
  std::string name;
  double clusterPercent = 0, tablePercent = 0;
  double categoryPercent = std::nan("");  // the share of the category in the cluster, where it has one
  double clusterCount = 0, totalCount = 0;
  double pValue = 0, vTest = 0;
};

// A characteristic from what the test found: its number and name, and the
// category's share in the cluster where the test gives one (catdes).
Characteristic characteristicOf(const CharacteristicColumn& found, std::ptrdiff_t index, std::string name,
                                bool withCategoryShare);

struct Clusters {
  std::vector<std::ptrdiff_t> points;  // rows or columns of the table, or individuals
  std::vector<std::string> names;      // of the points
  std::string kind = "lignes";         // what the points are, for the report ("lignes", "individus")
  std::string characteristicKind = "colonnes";
  Tree tree;                  // over the points, or over the first k-means centres
  std::vector<int> leafOf;    // the leaf of the tree each point falls in (itself without the first step)
  int count = 0;
  std::vector<double> within;  // of the cut into k clusters, k = 0 .. leaves
  Partition cut, consolidated;  // consolidated: the cut again where no consolidation is made
  std::vector<double> distance;  // of each point to its cluster's centre
  // For each cluster: its paragons (the points nearest its centre), its most
  // distinctive points (farthest from every other centre), as positions in
  // `points`, and what characterises it.
  std::vector<std::vector<std::ptrdiff_t>> paragons, distinctive;
  std::vector<std::vector<Characteristic>> characteristic;
};

// The points shown as paragons and as distinctive, each cluster.
inline constexpr std::size_t pointsDescribed = 5;
// The characteristic columns: those whose two-sided p-value is below this.
inline constexpr double characteristicLevel = 0.05;

// The clusters of points (rows of x, each with its weight): the tree, its
// cut, the consolidation, the paragons and distinctive points; no
// characteristics.
Clusters clusterCoordinates(const Eigen::MatrixXd& x, const Eigen::VectorXd& w, std::vector<std::ptrdiff_t> points,
                            std::vector<std::string> names, const ClusterOptions& options);
// The active rows (or columns) of a correspondence analysis, with the
// columns (rows) that characterise each cluster.
Clusters clusterPoints(const Table& table, const Result& result, const ClusterOptions& options);

std::string clustersReport(const Clusters& c);
// The CSV files in the format given; the names as they are (never guarded).
std::string clustersCsv(const Clusters& c, const CsvFormat& format = {});
std::string treeNewick(const Clusters& c);
std::string clustersJson(const Clusters& c);
std::string clusterDescriptionsCsv(const Clusters& c, const CsvFormat& format = {});
// The dendrogram, its branches below the cut in the colour of their cluster,
// the cut marked; the leaves named where there are at most 120 of them.
void writeDendrogram(const Clusters& c, companion::ImageFormat format, companion::Output& output);

}  // namespace meridot::ca
