// Clusters of the individuals of a survey on their factors: the tree, the
// cut and the consolidation of meridot-ca's clustering, each cluster
// described by the categories of every question (active or supplementary)
// that its individuals give much more or much less than the whole survey.
#pragma once
#include "ca/clusters.h"
#include "mca/analysis.h"
#include "mca/indicator.h"

namespace meridot::mca {

ca::Clusters clusterIndividuals(const Indicator& ind, const MCAResult& result, const ca::ClusterOptions& options);

}  // namespace meridot::mca
