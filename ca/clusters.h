// Clusters of the rows (or the columns) of meridot-ca's result on their
// factor coordinates: Ward's tree, its cut, the consolidation, and what is
// written of them (the report's section, the CSV, the tree as Newick text).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "ca/core/analysis.h"
#include "ca/core/clustering.h"
#include "companion/factormap.h"

namespace meridot::ca {

struct ClusterOptions {
  bool wanted = false;
  int count = 0;           // 0: chosen by the largest relative loss of inertia
  bool onColumns = false;  // the active columns rather than the active rows
  bool consolidation = true;
  int least = 3, most = 0;  // most 0: min(10, half the points)
  // Above this count of points, k-means first to `preClusters` centres,
  // Ward's tree on them (weighed by their points); 0: always the exact tree.
  std::ptrdiff_t exactUpTo = 20000;
  int preClusters = 500;
};

struct Clusters {
  std::vector<std::ptrdiff_t> points;  // rows or columns of the table
  bool columns = false;
  Tree tree;                  // over the points, or over the first k-means centres
  std::vector<int> leafOf;    // the leaf of the tree each point falls in (itself without the first step)
  int count = 0;
  std::vector<double> within;  // of the cut into k clusters, k = 0 .. leaves
  Partition cut, consolidated;  // consolidated: the cut again where no consolidation is made
  std::vector<double> distance;  // of each point to its cluster's centre
  // For each cluster: its paragons (the points nearest its centre), its most
  // distinctive points (farthest from every other centre), as positions in
  // `points`, and the columns (rows) that characterise it.
  std::vector<std::vector<std::ptrdiff_t>> paragons, distinctive;
  std::vector<std::vector<CharacteristicColumn>> characteristic;
  std::vector<std::ptrdiff_t> others;  // the active columns (rows) the characteristic ones index
};

// The points shown as paragons and as distinctive, each cluster.
inline constexpr std::size_t pointsDescribed = 5;
// The characteristic columns: those whose two-sided p-value is below this.
inline constexpr double characteristicLevel = 0.05;

Clusters clusterPoints(const Table& table, const Result& result, const ClusterOptions& options);

std::string clustersReport(const Table& table, const Clusters& c);
std::string clustersCsv(const Table& table, const Clusters& c);
std::string treeNewick(const Table& table, const Clusters& c);
std::string clustersJson(const Table& table, const Clusters& c);
std::string clusterDescriptionsCsv(const Table& table, const Clusters& c);
// The dendrogram, its branches below the cut in the colour of their cluster,
// the cut marked; the leaves named where there are at most 120 of them.
void writeDendrogram(const Table& table, const Clusters& c, companion::ImageFormat format, companion::Output& output);

}  // namespace meridot::ca
