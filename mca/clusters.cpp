/*
 * Hands the individuals' factor coordinates to the shared clustering, then describes the clusters
 * it returns by the answers their members gave. Each question is tabulated on its own as clusters
 * by categories, tested against the whole set of individuals, and its findings are appended to the
 * clusters' lists. Only when every question has been through are those lists sorted.
 */
#include "mca/clusters.h"

#include <algorithm>

#include "ca/core/clustering.h"
#include "mca/output.h"

namespace meridot::mca {

using Eigen::Index;

namespace {

// The categories of one question that characterise each cluster: how many
// of each cluster's individuals give each category (an individual who takes
// the shares of the categories counts for those shares).
void describeQuestion(const CodedQuestion& q, const std::vector<std::size_t>& individuals, const std::vector<int>& cluster,
                      int clusters, std::vector<std::vector<ca::Characteristic>>& out) {
  const Index levels = static_cast<Index>(q.levels.size());
  if (levels == 0) return;
  Eigen::MatrixXd counts = Eigen::MatrixXd::Zero(clusters, levels);
  Eigen::VectorXd size = Eigen::VectorXd::Zero(clusters);
  // r is a position among the clustered individuals and indexes cluster; individuals[r] is the
  // survey row and indexes the codes. Swapping them would credit answers to the wrong cluster.
  for (std::size_t r = 0; r < individuals.size(); ++r) {
    const int k = cluster[r];
    const std::int32_t code = q.codes[individuals[r]];
    size[k] += 1;
    // A missing answer without shares still counts in size, so a cluster's row may sum to less
    // than its size. With shares 0.25 and 0.75, it adds those fractions and one individual in all.
    if (code >= 0) {
      counts(k, code) += 1;
    } else if (q.hasAverage) {
      for (Index j = 0; j < levels && j < static_cast<Index>(q.shares.size()); ++j) counts(k, j) += q.shares[static_cast<std::size_t>(j)];
    }
  }
  const auto found = ca::characteristicCategories(counts, size, static_cast<double>(individuals.size()), ca::characteristicLevel);
  for (int k = 0; k < clusters; ++k)
    for (const ca::CharacteristicColumn& c : found[static_cast<std::size_t>(k)]) {
      out[static_cast<std::size_t>(k)].push_back(
          ca::characteristicOf(c, c.column + 1, categoryName(q, static_cast<std::size_t>(c.column)), true));
    }
}

}  // namespace

ca::Clusters clusterIndividuals(const Indicator& ind, const MCAResult& result, const ca::ClusterOptions& options) {
  const IndividualFigures& iv = result.individualsFigures;
  std::vector<std::ptrdiff_t> points(iv.index.begin(), iv.index.end());
  std::vector<std::string> names;
  names.reserve(iv.index.size());
  for (std::size_t i : iv.index) names.push_back(individualName(ind, i));
  ca::Clusters c =
      ca::clusterCoordinates(iv.coord, Eigen::VectorXd::Ones(iv.coord.rows()), std::move(points), std::move(names), options);
  c.kind = "individus";
  c.characteristicKind = "modalit\xC3\xA9s";
  // Needs the consolidated partition, and one list per cluster already in c.characteristic, since
  // describeQuestion indexes it without resizing.
  for (const std::vector<CodedQuestion>* set : {&ind.active, &ind.supQuestions})
    for (const CodedQuestion& q : *set) describeQuestion(q, iv.index, c.consolidated.cluster, c.count, c.characteristic);
  // Highest v-test first, so 3.1, 2.2, -2.8; ties keep active questions ahead of supplementary
  // ones.
  for (auto& list : c.characteristic)
    std::stable_sort(list.begin(), list.end(),
                     [](const ca::Characteristic& a, const ca::Characteristic& b) { return a.vTest > b.vTest; });
  return c;
}

}  // namespace meridot::mca
