#include "ca/core/clustering.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

namespace {

// The points' clusters as merges join them: each point finds the cluster it is in.
struct Clusters {
  std::vector<Index> parent;
  explicit Clusters(Index n) : parent(static_cast<std::size_t>(n)) { std::iota(parent.begin(), parent.end(), Index{0}); }
  Index find(Index i) {
    while (parent[static_cast<std::size_t>(i)] != i) {
      parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
      i = parent[static_cast<std::size_t>(i)];
    }
    return i;
  }
  // Joins the clusters of a and b; the root is the smaller point.
  Index join(Index a, Index b) {
    a = find(a);
    b = find(b);
    if (b < a) std::swap(a, b);
    parent[static_cast<std::size_t>(b)] = a;
    return a;
  }
};

// The clusters of the chain: each held by the first of its points (its slot),
// with its weight and centre.
struct WardClusters {
  MatrixXd centre;  // factor x slot, so that a centre is one column
  VectorXd weight;
  std::vector<Index> active;  // the slots still standing
  double totalWeight = 0;
  double cost(Index a, Index b) const {
    const double wa = weight[a], wb = weight[b];
    return wa * wb / (wa + wb) * (centre.col(a) - centre.col(b)).squaredNorm() / totalWeight;
  }
  // The nearest slot to `c` (by the merge's cost), the one before it in the
  // chain where several are as near: the chain then always ends in a pair.
  Index nearest(Index c, Index before, double& best) const {
    best = std::numeric_limits<double>::infinity();
    Index at = -1;
    for (Index j : active) {
      if (j == c) continue;
      const double d = cost(c, j);
      if (d < best || (d == best && j == before)) {
        best = d;
        at = j;
      }
    }
    return at;
  }
};

}  // namespace

Tree wardTree(const MatrixXd& points, const VectorXd& weights) {
  const Index n = points.rows();
  Tree tree;
  tree.points = n;
  if (n < 2) return tree;
  WardClusters w;
  w.centre = points.transpose();
  w.weight = weights;
  w.totalWeight = weights.sum();
  w.active.resize(static_cast<std::size_t>(n));
  std::iota(w.active.begin(), w.active.end(), Index{0});

  // The chain of nearest neighbours: a pair of mutual nearest neighbours is
  // merged at once; Ward's cost never falls by a merge, so the merges, put in
  // order of height, are those of the greedy algorithm.
  struct Joined {
    Index a, b;
    double height;
  };
  std::vector<Joined> joined;
  joined.reserve(static_cast<std::size_t>(n - 1));
  std::vector<Index> chain;
  while (w.active.size() > 1) {
    if (chain.empty()) chain.push_back(w.active.front());
    const Index c = chain.back();
    const Index before = chain.size() > 1 ? chain[chain.size() - 2] : -1;
    double cost = 0;
    const Index d = w.nearest(c, before, cost);
    if (d != before) {
      chain.push_back(d);
      continue;
    }
    chain.pop_back();
    chain.pop_back();
    const Index keep = std::min(c, d), gone = std::max(c, d);
    const double wk = w.weight[keep], wg = w.weight[gone];
    w.centre.col(keep) = (wk * w.centre.col(keep) + wg * w.centre.col(gone)) / (wk + wg);
    w.weight[keep] = wk + wg;
    w.active.erase(std::find(w.active.begin(), w.active.end(), gone));
    joined.push_back({keep, gone, cost});
  }
  std::stable_sort(joined.begin(), joined.end(), [](const Joined& x, const Joined& y) { return x.height < y.height; });

  // The merges as nodes: a leaf is its point, merge m is node n + m.
  Clusters clusters(n);
  std::vector<Index> node(static_cast<std::size_t>(n)), size(static_cast<std::size_t>(n), 1);
  std::iota(node.begin(), node.end(), Index{0});
  for (const Joined& j : joined) {
    const Index ra = clusters.find(j.a), rb = clusters.find(j.b);
    Merge m;
    m.first = std::min(node[static_cast<std::size_t>(ra)], node[static_cast<std::size_t>(rb)]);
    m.second = std::max(node[static_cast<std::size_t>(ra)], node[static_cast<std::size_t>(rb)]);
    m.height = j.height;
    m.size = size[static_cast<std::size_t>(ra)] + size[static_cast<std::size_t>(rb)];
    const Index root = clusters.join(ra, rb);
    node[static_cast<std::size_t>(root)] = n + static_cast<Index>(tree.merges.size());
    size[static_cast<std::size_t>(root)] = m.size;
    tree.merges.push_back(m);
  }
  return tree;
}

std::vector<int> cutTree(const Tree& tree, int clusters) {
  const Index n = tree.points;
  Clusters joined(n);
  // Every merge below the cut: the first n - k of them. A merge names nodes,
  // so each node's first point stands for it.
  std::vector<Index> firstPoint(static_cast<std::size_t>(n + static_cast<Index>(tree.merges.size())));
  std::iota(firstPoint.begin(), firstPoint.begin() + n, Index{0});
  const Index merges = std::max<Index>(0, n - std::max(1, clusters));
  for (Index m = 0; m < static_cast<Index>(tree.merges.size()); ++m) {
    const Merge& mg = tree.merges[static_cast<std::size_t>(m)];
    const Index a = firstPoint[static_cast<std::size_t>(mg.first)], b = firstPoint[static_cast<std::size_t>(mg.second)];
    firstPoint[static_cast<std::size_t>(n + m)] = std::min(a, b);
    if (m < merges) joined.join(a, b);
  }
  std::vector<int> label(static_cast<std::size_t>(n), -1), ofRoot(static_cast<std::size_t>(n), -1);
  int next = 0;
  for (Index i = 0; i < n; ++i) {
    int& l = ofRoot[static_cast<std::size_t>(joined.find(i))];
    if (l < 0) l = next++;
    label[static_cast<std::size_t>(i)] = l;
  }
  return label;
}

std::vector<double> withinByCount(const Tree& tree) {
  const Index n = tree.points;
  // within[k] for k = 0 to n; within[0] stands for nothing.
  std::vector<double> within(static_cast<std::size_t>(n + 1), 0.0);
  double sum = 0;
  for (Index k = n; k >= 1; --k) {
    within[static_cast<std::size_t>(k)] = sum;
    if (n - k < static_cast<Index>(tree.merges.size())) sum += tree.merges[static_cast<std::size_t>(n - k)].height;
  }
  return within;
}

int bestClusterCount(const Tree& tree, int least, int most) {
  const std::vector<double> within = withinByCount(tree);
  const int n = static_cast<int>(tree.points);
  least = std::max(2, least);
  most = std::min(most, n - 1);
  int best = least;
  double bestRatio = std::numeric_limits<double>::infinity();
  for (int k = least; k <= most; ++k) {
    const double before = within[static_cast<std::size_t>(k - 1)];
    const double ratio = before > 0 ? within[static_cast<std::size_t>(k)] / before : 1.0;
    if (ratio < bestRatio) {
      bestRatio = ratio;
      best = k;
    }
  }
  return best;
}

Partition partitionOf(const MatrixXd& points, const VectorXd& weights, std::vector<int> cluster, int clusters) {
  Partition p;
  p.cluster = std::move(cluster);
  p.centres = MatrixXd::Zero(clusters, points.cols());
  p.weights = VectorXd::Zero(clusters);
  for (Index i = 0; i < points.rows(); ++i) {
    const int c = p.cluster[static_cast<std::size_t>(i)];
    p.centres.row(c) += weights[i] * points.row(i);
    p.weights[c] += weights[i];
  }
  for (int c = 0; c < clusters; ++c)
    if (p.weights[c] > 0) p.centres.row(c) /= p.weights[c];
  const double total = weights.sum();
  const Eigen::RowVectorXd centre = (weights.transpose() * points) / total;
  for (Index i = 0; i < points.rows(); ++i)
    p.within += weights[i] * (points.row(i) - p.centres.row(p.cluster[static_cast<std::size_t>(i)])).squaredNorm();
  for (int c = 0; c < clusters; ++c) p.between += p.weights[c] * (p.centres.row(c) - centre).squaredNorm();
  p.within /= total;
  p.between /= total;
  return p;
}

Partition consolidate(const MatrixXd& points, const VectorXd& weights, const Partition& start, int maxIterations) {
  const int k = static_cast<int>(start.centres.rows());
  const Index n = points.rows();
  MatrixXd centres = start.centres;
  std::vector<int> cluster = start.cluster;
  int iterations = 0;
  for (; iterations < maxIterations; ++iterations) {
    bool moved = false;
    std::vector<Index> count(static_cast<std::size_t>(k), 0);
    for (Index i = 0; i < n; ++i) {
      int best = 0;
      double bestDistance = std::numeric_limits<double>::infinity();
      for (int c = 0; c < k; ++c) {
        const double d = (points.row(i) - centres.row(c)).squaredNorm();
        if (d < bestDistance) {
          bestDistance = d;
          best = c;
        }
      }
      if (best != cluster[static_cast<std::size_t>(i)]) moved = true;
      cluster[static_cast<std::size_t>(i)] = best;
      ++count[static_cast<std::size_t>(best)];
    }
    // An emptied cluster takes the point farthest from its centre.
    for (int c = 0; c < k; ++c) {
      if (count[static_cast<std::size_t>(c)] > 0) continue;
      Index far = -1;
      double farthest = -1;
      for (Index i = 0; i < n; ++i) {
        const int own = cluster[static_cast<std::size_t>(i)];
        if (count[static_cast<std::size_t>(own)] < 2) continue;
        const double d = weights[i] * (points.row(i) - centres.row(own)).squaredNorm();
        if (d > farthest) {
          farthest = d;
          far = i;
        }
      }
      if (far < 0) break;
      --count[static_cast<std::size_t>(cluster[static_cast<std::size_t>(far)])];
      cluster[static_cast<std::size_t>(far)] = c;
      ++count[static_cast<std::size_t>(c)];
      moved = true;
    }
    const Partition p = partitionOf(points, weights, cluster, k);
    centres = p.centres;
    if (!moved) break;
  }
  Partition result = partitionOf(points, weights, cluster, k);
  result.iterations = iterations;
  return result;
}

}  // namespace meridot::ca
