#include "ca/core/clustering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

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

// The clusters of the chain, packed: positions 0 to size - 1 hold the ones
// still standing, each factor of their centres in an array of its own so that
// the search for a nearest neighbour runs down contiguous memory. A cluster
// is named by its slot: the first of its points.
// The factors a point of Ward's tree may have.
constexpr Index maxFactors = 256;

struct WardClusters {
  std::vector<std::vector<double>> coordinate;  // factor -> position
  std::vector<double> weight;                   // position
  std::vector<Index> slotAt, positionOf;        // position -> slot, slot -> position
  double totalWeight = 0;
  Index size() const { return static_cast<Index>(weight.size()); }
  double cost(Index a, Index b) const {  // a and b positions
    double s = 0;
    for (const auto& x : coordinate) s += (x[static_cast<std::size_t>(a)] - x[static_cast<std::size_t>(b)]) *
                                           (x[static_cast<std::size_t>(a)] - x[static_cast<std::size_t>(b)]);
    const double wa = weight[static_cast<std::size_t>(a)], wb = weight[static_cast<std::size_t>(b)];
    return wa * wb / (wa + wb) * s / totalWeight;
  }
  // The nearest cluster to the one at position c (by the merge's cost), the
  // one at `before` where several are as near: the chain then always ends in
  // a pair. Returns a position.
  Index nearest(Index c, Index before, double& best) const {
    switch (coordinate.size()) {
      case 1: return nearestIn<1>(c, before, best);
      case 2: return nearestIn<2>(c, before, best);
      case 3: return nearestIn<3>(c, before, best);
      case 4: return nearestIn<4>(c, before, best);
      case 5: return nearestIn<5>(c, before, best);
      case 6: return nearestIn<6>(c, before, best);
      case 7: return nearestIn<7>(c, before, best);
      case 8: return nearestIn<8>(c, before, best);
      default: return nearestIn<0>(c, before, best);
    }
  }
  // With D factors (0: as many as there are), known to the compiler when
  // they are few.
  template <int D>
  Index nearestIn(Index c, Index before, double& best) const {
    const Index n = size(), dims = D > 0 ? D : static_cast<Index>(coordinate.size());
    double centre[maxFactors];
    const double* x[maxFactors];
    for (Index f = 0; f < dims; ++f) {
      x[f] = coordinate[static_cast<std::size_t>(f)].data();
      centre[f] = x[f][c];
    }
    const double wc = weight[static_cast<std::size_t>(c)];
    const double* w = weight.data();
    best = std::numeric_limits<double>::infinity();
    // The cost is wc wk / (wc + wk) s / W: a candidate is first held against
    // the best without the division (with a margin for its rounding), and
    // its cost worked out only when it may win.
    double bound = std::numeric_limits<double>::infinity();
    Index at = -1;
    for (Index k = 0; k < n; ++k) {
      double s = 0;
      for (Index f = 0; f < dims; ++f) s += (x[f][k] - centre[f]) * (x[f][k] - centre[f]);
      if (k == c || !(wc * w[k] * s <= bound * (wc + w[k]))) continue;
      const double d = wc * w[k] / (wc + w[k]) * s / totalWeight;
      if (d < best || (d == best && k == before)) {
        best = d;
        at = k;
        bound = best * totalWeight * (1 + 1e-12);
      }
    }
    return at;
  }
  // Merges the cluster at `gone` into the one at `keep`; the last position
  // fills the hole.
  void merge(Index keep, Index gone) {
    const double wk = weight[static_cast<std::size_t>(keep)], wg = weight[static_cast<std::size_t>(gone)];
    for (auto& x : coordinate)
      x[static_cast<std::size_t>(keep)] =
          (wk * x[static_cast<std::size_t>(keep)] + wg * x[static_cast<std::size_t>(gone)]) / (wk + wg);
    weight[static_cast<std::size_t>(keep)] = wk + wg;
    const std::size_t last = weight.size() - 1, hole = static_cast<std::size_t>(gone);
    for (auto& x : coordinate) {
      x[hole] = x[last];
      x.pop_back();
    }
    weight[hole] = weight[last];
    weight.pop_back();
    slotAt[hole] = slotAt[last];
    positionOf[static_cast<std::size_t>(slotAt[hole])] = static_cast<Index>(hole);
    slotAt.pop_back();
  }
};

}  // namespace

Tree wardTree(const MatrixXd& points, const VectorXd& weights) {
  const Index n = points.rows();
  Tree tree;
  tree.points = n;
  if (n < 2) return tree;
  if (points.cols() > maxFactors) throw std::invalid_argument("Ward's tree: more factors than it takes");
  WardClusters w;
  w.coordinate.resize(static_cast<std::size_t>(points.cols()));
  for (Index k = 0; k < points.cols(); ++k)
    w.coordinate[static_cast<std::size_t>(k)].assign(points.col(k).data(), points.col(k).data() + n);
  w.weight.assign(weights.data(), weights.data() + n);
  w.totalWeight = weights.sum();
  w.slotAt.resize(static_cast<std::size_t>(n));
  std::iota(w.slotAt.begin(), w.slotAt.end(), Index{0});
  w.positionOf = w.slotAt;

  // The chain of nearest neighbours (by slot, since positions move): a pair
  // of mutual nearest neighbours is merged at once; Ward's cost never falls
  // by a merge, so the merges, put in order of height, are those of the
  // greedy algorithm.
  struct Joined {
    Index a, b;
    double height;
  };
  std::vector<Joined> joined;
  joined.reserve(static_cast<std::size_t>(n - 1));
  std::vector<Index> chain;
  while (w.size() > 1) {
    if (chain.empty()) chain.push_back(w.slotAt.front());
    const Index c = chain.back();
    const Index before = chain.size() > 1 ? chain[chain.size() - 2] : -1;
    double cost = 0;
    const Index near = w.nearest(w.positionOf[static_cast<std::size_t>(c)],
                                 before < 0 ? -1 : w.positionOf[static_cast<std::size_t>(before)], cost);
    const Index d = w.slotAt[static_cast<std::size_t>(near)];
    if (d != before) {
      chain.push_back(d);
      continue;
    }
    chain.pop_back();
    chain.pop_back();
    const Index keep = std::min(c, d), gone = std::max(c, d);
    w.merge(w.positionOf[static_cast<std::size_t>(keep)], w.positionOf[static_cast<std::size_t>(gone)]);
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
  // Each point to its nearest centre of the start.
  std::vector<int> cluster(static_cast<std::size_t>(n));
  for (Index i = 0; i < n; ++i) {
    int best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int c = 0; c < k; ++c) {
      const double d = (points.row(i) - start.centres.row(c)).squaredNorm();
      if (d < bestDistance) {
        bestDistance = d;
        best = c;
      }
    }
    cluster[static_cast<std::size_t>(i)] = best;
  }
  Partition p = partitionOf(points, weights, cluster, k);
  // An emptied cluster takes the point farthest from its centre.
  for (int c = 0; c < k; ++c) {
    if (p.weights[c] > 0) continue;
    Index far = -1;
    double farthest = -1;
    for (Index i = 0; i < n; ++i) {
      const int own = p.cluster[static_cast<std::size_t>(i)];
      if (!(p.weights[own] > weights[i])) continue;
      const double d = weights[i] * (points.row(i) - p.centres.row(own)).squaredNorm();
      if (d > farthest) {
        farthest = d;
        far = i;
      }
    }
    if (far < 0) break;
    p.cluster[static_cast<std::size_t>(far)] = c;
    p = partitionOf(points, weights, p.cluster, k);
  }
  // Hartigan's transfers: a point goes to the cluster where it adds the least
  // within-cluster inertia, if that is less than what it adds to its own
  //   w_B w_i / (w_B + w_i) |x_i - g_B|^2  <  w_A w_i / (w_A - w_i) |x_i - g_A|^2,
  // the two centres moved at once; passes over the points until none moves.
  // Each move lowers the within inertia, so the passes end; their fixed
  // points are fixed points of Lloyd's too.
  int iterations = 0;
  for (; iterations < maxIterations; ++iterations) {
    bool moved = false;
    for (Index i = 0; i < n; ++i) {
      const int a = p.cluster[static_cast<std::size_t>(i)];
      const double wi = weights[i], wa = p.weights[a];
      if (!(wa > wi)) continue;  // the last point of its cluster stays
      const double stay = wa * wi / (wa - wi) * (points.row(i) - p.centres.row(a)).squaredNorm();
      int best = a;
      double bestCost = stay;
      for (int c = 0; c < k; ++c) {
        if (c == a) continue;
        const double wc = p.weights[c];
        const double cost = wc * wi / (wc + wi) * (points.row(i) - p.centres.row(c)).squaredNorm();
        if (cost < bestCost) {
          bestCost = cost;
          best = c;
        }
      }
      if (best == a) continue;
      p.centres.row(a) = (wa * p.centres.row(a) - wi * points.row(i)) / (wa - wi);
      p.weights[a] = wa - wi;
      const double wb = p.weights[best];
      p.centres.row(best) = (wb * p.centres.row(best) + wi * points.row(i)) / (wb + wi);
      p.weights[best] = wb + wi;
      p.cluster[static_cast<std::size_t>(i)] = best;
      moved = true;
    }
    if (!moved) break;
  }
  Partition result = partitionOf(points, weights, p.cluster, k);
  result.iterations = iterations;
  return result;
}

}  // namespace meridot::ca

namespace meridot::ca {

namespace {

// The error of Stirling's formula for log(n!): log(n!) - log(sqrt(2 pi n) (n/e)^n).
double stirlingError(double n) {
  if (n <= 15) return std::lgamma(n + 1) - (n + 0.5) * std::log(n) + n - 0.5 * std::log(2 * M_PI);
  const double s0 = 1.0 / 12, s1 = 1.0 / 360, s2 = 1.0 / 1260, s3 = 1.0 / 1680, s4 = 1.0 / 1188;
  const double nn = n * n;
  if (n > 500) return (s0 - s1 / nn) / n;
  if (n > 80) return (s0 - (s1 - s2 / nn) / nn) / n;
  if (n > 35) return (s0 - (s1 - (s2 - s3 / nn) / nn) / nn) / n;
  return (s0 - (s1 - (s2 - (s3 - s4 / nn) / nn) / nn) / nn) / n;
}

// x log(x / m) + m - x, without its cancellation where x is near m.
double deviance(double x, double m) {
  if (std::fabs(x - m) < 0.1 * (x + m)) {
    double v = (x - m) / (x + m), sum = (x - m) * v, term = 2 * x * v;
    v *= v;
    for (int j = 1; j < 1000; ++j) {
      term *= v;
      const double next = sum + term / (2 * j + 1);
      if (next == sum) return next;
      sum = next;
    }
    return sum;
  }
  return x * std::log(x / m) + m - x;
}

// The binomial probability of x in n draws of probability p (q = 1 - p), by
// the saddle point: no difference of large logarithms.
double binomialProbability(double x, double n, double p, double q) {
  if (p == 0) return x == 0 ? 1 : 0;
  if (q == 0) return x == n ? 1 : 0;
  if (x == 0) return n == 0 ? 1 : std::exp(p < 0.1 ? -deviance(n, n * q) - n * p : n * std::log(q));
  if (x == n) return std::exp(q < 0.1 ? -deviance(n, n * p) - n * q : n * std::log(p));
  if (x < 0 || x > n) return 0;
  const double lc = stirlingError(n) - stirlingError(x) - stirlingError(n - x) - deviance(x, n * p) - deviance(n - x, n * q);
  const double lf = std::log(2 * M_PI) + std::log(x) + std::log1p(-x / n);
  return std::exp(lc - 0.5 * lf);
}


// The sum of the probabilities from x away from the mode (downwards when
// `down`), term by term: each term is the one before times a ratio that falls
// past the mode, so the sum stops once the terms no longer count.
double tailFrom(double x, double m, double n, double k, bool down) {
  const double lowest = std::max(0.0, k - n), highest = std::min(k, m);
  double term = hypergeometricProbability(x, m, n, k), sum = 0;
  for (double y = x; y >= lowest && y <= highest;) {
    sum += term;
    if (term < 1e-18 * sum) break;
    if (down) {
      term *= y * (n - k + y) / ((m - y + 1) * (k - y + 1));
      y -= 1;
    } else {
      term *= (m - y) * (k - y) / ((y + 1) * (n - k + y + 1));
      y += 1;
    }
  }
  return std::min(1.0, sum);
}

}  // namespace

// The hypergeometric probability of x: the two binomial probabilities of
// its parts over that of the whole, at the share drawn.
double hypergeometricProbability(double x, double m, double n, double k) {
  const double p = k / (m + n), q = (m + n - k) / (m + n);
  return binomialProbability(x, m, p, q) * binomialProbability(k - x, n, p, q) / binomialProbability(k, m + n, p, q);
}

double hypergeometricTail(double x, double m, double n, double k, bool upper) {
  const double lowest = std::max(0.0, k - n), highest = std::min(k, m);
  const double mode = std::floor((k + 1) * (m + 1) / (m + n + 2));
  if (upper) {
    if (x <= lowest) return 1.0;
    if (x > highest) return 0.0;
    return x > mode ? tailFrom(x, m, n, k, false) : 1.0 - tailFrom(x - 1, m, n, k, true);
  }
  if (x >= highest) return 1.0;
  if (x < lowest) return 0.0;
  return x < mode ? tailFrom(x, m, n, k, true) : 1.0 - tailFrom(x + 1, m, n, k, false);
}

double normalQuantile(double p) {
  // Acklam's rational approximation (relative error below 1.2e-9), then
  // Halley's step on the exact distribution function, which brings it to the
  // precision of erfc.
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                             1.383577518672690e+02, -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                             6.680131188771972e+01, -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                             -2.549732539343734e+00, 4.374664141464968e+00, 2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                             3.754408661907416e+00};
  if (!(p > 0)) return -std::numeric_limits<double>::infinity();
  if (!(p < 1)) return std::numeric_limits<double>::infinity();
  // Above one half, 1 - p is exact: the upper half from the lower one.
  if (p > 0.5) return -normalQuantile(1 - p);
  const double low = 0.02425;
  double x;
  if (p < low) {
    const double q = std::sqrt(-2 * std::log(p));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  } else if (p <= 1 - low) {
    const double q = p - 0.5, r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  } else {
    const double q = std::sqrt(-2 * std::log1p(-p));
    x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  for (int step = 0; step < 2; ++step) {
    // The error against the lower tail, relative to the density where p is small.
    const double tail = x < 0 ? 0.5 * std::erfc(-x / std::sqrt(2.0)) : 1 - 0.5 * std::erfc(x / std::sqrt(2.0));
    const double e = tail - p;
    const double u = e * std::sqrt(2 * M_PI) * std::exp(x * x / 2);
    x = x - u / (1 + x * u / 2);
  }
  return x;
}

MatrixXd countsByCluster(const Table& table, const std::vector<Index>& points, const std::vector<Index>& others,
                         const std::vector<int>& cluster, int clusters, bool onColumns) {
  const Index size = onColumns ? table.columns : table.rows, otherSize = onColumns ? table.rows : table.columns;
  std::vector<int> clusterOf(static_cast<std::size_t>(size), -1);
  for (std::size_t k = 0; k < points.size(); ++k) clusterOf[static_cast<std::size_t>(points[k])] = cluster[k];
  std::vector<Index> at(static_cast<std::size_t>(otherSize), -1);
  for (std::size_t k = 0; k < others.size(); ++k) at[static_cast<std::size_t>(others[k])] = static_cast<Index>(k);
  MatrixXd sums = MatrixXd::Zero(clusters, static_cast<Index>(others.size()));
  auto add = [&](Index i, Index j, double v) {
    const int c = clusterOf[static_cast<std::size_t>(onColumns ? j : i)];
    const Index o = at[static_cast<std::size_t>(onColumns ? i : j)];
    if (c >= 0 && o >= 0) sums(c, o) += v;
  };
  if (table.sparse) {
    for (Index i = 0; i < table.sparseCells.outerSize(); ++i)
      for (SparseTable::InnerIterator it(table.sparseCells, i); it; ++it) add(i, it.col(), it.value());
  } else {
    for (Index j = 0; j < table.columns; ++j)
      for (Index i = 0; i < table.rows; ++i) add(i, j, table.dense(i, j));
  }
  return sums;
}

std::vector<std::vector<CharacteristicColumn>> characteristicColumns(const MatrixXd& byCluster, double level) {
  const int clusters = static_cast<int>(byCluster.rows());
  const VectorXd clusterTotal = byCluster.rowwise().sum();
  const Eigen::RowVectorXd columnTotal = byCluster.colwise().sum();
  const double total = columnTotal.sum();
  std::vector<std::vector<CharacteristicColumn>> out(static_cast<std::size_t>(clusters));
  for (int k = 0; k < clusters; ++k) {
    for (Index j = 0; j < byCluster.cols(); ++j) {
      const double x = std::nearbyint(byCluster(k, j)), m = std::nearbyint(columnTotal[j]);
      const double drawn = std::nearbyint(clusterTotal[k]), n = std::nearbyint(total) - m;
      const bool more = byCluster(k, j) / columnTotal[j] > clusterTotal[k] / total;
      double p = 2 * hypergeometricTail(x, m, n, drawn, more);
      if (p > 1) p = 2 - p;
      if (!(p < level)) continue;
      CharacteristicColumn c;
      c.column = j;
      c.clusterPercent = 100 * byCluster(k, j) / clusterTotal[k];
      c.tablePercent = 100 * columnTotal[j] / total;
      c.clusterCount = byCluster(k, j);
      c.columnCount = columnTotal[j];
      c.pValue = p;
      c.vTest = (more ? -1.0 : 1.0) * normalQuantile(p / 2);
      out[static_cast<std::size_t>(k)].push_back(c);
    }
    std::stable_sort(out[static_cast<std::size_t>(k)].begin(), out[static_cast<std::size_t>(k)].end(),
                     [](const CharacteristicColumn& a, const CharacteristicColumn& b) { return a.vTest > b.vTest; });
  }
  return out;
}

std::vector<std::vector<CharacteristicColumn>> characteristicCategories(const MatrixXd& byCluster, const VectorXd& clusterSize,
                                                                        double total, double level) {
  const int clusters = static_cast<int>(byCluster.rows());
  const Eigen::RowVectorXd categoryCount = byCluster.colwise().sum();
  std::vector<std::vector<CharacteristicColumn>> out(static_cast<std::size_t>(clusters));
  const double n = std::nearbyint(total);
  for (int k = 0; k < clusters; ++k) {
    const double m = std::nearbyint(clusterSize[k]);
    for (Index j = 0; j < byCluster.cols(); ++j) {
      const double x = std::nearbyint(byCluster(k, j)), drawn = std::nearbyint(categoryCount[j]);
      if (!(drawn > 0)) continue;
      const double at = hypergeometricProbability(x, m, n - m, drawn);
      const double below = x > 0 ? hypergeometricTail(x - 1, m, n - m, drawn, false) : 0.0;
      const double above = hypergeometricTail(x + 1, m, n - m, drawn, true);
      const double p = std::min(2 * below + at, 2 * above + at);
      if (!(p <= level)) continue;
      CharacteristicColumn c;
      c.column = j;
      c.clusterPercent = 100 * byCluster(k, j) / clusterSize[k];
      c.categoryPercent = 100 * byCluster(k, j) / categoryCount[j];
      c.tablePercent = 100 * categoryCount[j] / total;
      c.clusterCount = byCluster(k, j);
      c.columnCount = categoryCount[j];
      c.pValue = p;
      const bool more = byCluster(k, j) / clusterSize[k] > categoryCount[j] / total;
      c.vTest = (more ? -1.0 : 1.0) * normalQuantile(p / 2);
      out[static_cast<std::size_t>(k)].push_back(c);
    }
  }
  return out;
}

}  // namespace meridot::ca
