/*
 * Groups the points of an analysis into clusters and writes the outcome as a report, CSV files,
 * JSON and a Newick tree. clusterOption fills the options one by one, and clusterOptionsFault then
 * checks them together. clusterPoints takes the active rows or columns to clusterCoordinates,
 * which builds a Ward tree, cuts it, consolidates the cut by k-means and describes each cluster;
 * clusterPoints then adds the characteristic columns or rows. The writers only read the finished
 * Clusters, whose lists mostly hold positions among the clustered points, with c.points giving the
 * place in the table. Clusters count from 0 in memory and from 1 in what is written.
 */
#include "ca/clusters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include <cairo.h>

#include "ca/output.h"
#include "ca/text_blocks.h"
#include "companion/spreadsheet.h"
#include "companion/support.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

namespace {

// The whole text must be a number within the bounds: "12a", " 12", "+12", an empty text and a
// value too large for long all give nullopt.
std::optional<long> countIn(const std::string& s, long least, long most) {
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < least || v > most) return std::nullopt;
  return v;
}

}  // namespace

// Gives the message to show when the argument is refused, and nullopt when it is taken.
std::optional<std::string> clusterOption(const std::string& name, const std::string& arg, ClusterOptions& o) {
  if (name == "clusters") {
    o.wanted = true;
    if (arg.empty() || arg == "auto") return std::nullopt;
    auto v = countIn(arg, 1, 100000);
    if (!v) return "--clusters takes auto or a number of clusters from 1";
    o.count = static_cast<int>(*v);
    return std::nullopt;
  }
  // Set for each option other than --clusters, so that clusterOptionsFault can tell when one was
  // given without it.
  o.detailGiven = true;
  if (name == "cluster-on") {
    if (arg == "rows") o.onColumns = false;
    else if (arg == "cols") o.onColumns = true;
    else return "--cluster-on takes rows or cols";
  } else if (name == "min-clusters" || name == "max-clusters") {
    auto v = countIn(arg, 2, 100000);
    if (!v) return "--" + name + " takes a number of clusters from 2";
    (name == "min-clusters" ? o.least : o.most) = static_cast<int>(*v);
  } else if (name == "no-consolidation") {
    o.consolidation = false;
  } else if (name == "pre-clusters") {
    if (arg == "none") {
      // Zero turns the first k-means off: clusterCoordinates then builds the tree on the points
      // themselves, however many there are.
      o.exactUpTo = 0;
    } else {
      auto v = countIn(arg, 2, 100000);
      if (!v) return "--pre-clusters takes none or a number of centres from 2";
      o.preClusters = static_cast<int>(*v);
      // The number serves as both limit and target. With 500, a set of 500 points or fewer goes
      // straight to the tree, and a larger one is first reduced to at most 500 centres.
      o.exactUpTo = *v;
    }
  }
  return std::nullopt;
}

// To be called once all options are read, since they may come in any order.
std::optional<std::string> clusterOptionsFault(const ClusterOptions& o) {
  if (o.detailGiven && !o.wanted)
    return "--cluster-on, --min-clusters, --max-clusters, --no-consolidation, --pre-clusters and --dendrogram go with "
           "--clusters";
  // A value of 0 in most means no maximum was given, so there is nothing to compare.
  if (o.most > 0 && o.most < o.least) return "--max-clusters is below --min-clusters";
  return std::nullopt;
}

std::string longOptionName(const struct option* options, int code) {
  // The array must end with an entry whose name is null, as getopt_long requires; the loop has no
  // other bound. An unknown code gives an empty string.
  for (const struct option* o = options; o->name; ++o)
    if (o->val == code) return o->name;
  return {};
}

namespace {

// The rounds of the k-means that makes the first centres of a large set.
constexpr int preClusterRounds = 20;
// The rounds of the consolidation, as FactoMineR's HCPC takes them.
constexpr int consolidationRounds = 10;

// Deterministic k-means++ seeding (a fixed seed: the same centres at every
// run), then weighted k-means rounds: the centres and each point's centre.
Partition firstCentres(const MatrixXd& x, const VectorXd& w, int k) {
  const Index n = x.rows();
  std::mt19937_64 random(20261224);
  std::vector<int> chosen;
  VectorXd nearest = VectorXd::Constant(n, std::numeric_limits<double>::infinity());
  Index pick = 0;
  // The first centre is the heaviest point, not a random one; the draws start with the second.
  w.maxCoeff(&pick);
  std::vector<int> cluster(static_cast<std::size_t>(n), 0);
  MatrixXd centres(k, x.cols());
  for (int c = 0; c < k; ++c) {
    centres.row(c) = x.row(pick);
    for (Index i = 0; i < n; ++i) {
      const double d = (x.row(i) - centres.row(c)).squaredNorm();
      // nearest holds the squared distance to the closest centre so far, so each new centre costs
      // one pass over the points. On a tie the strict comparison keeps the earlier centre.
      if (d < nearest[i]) {
        nearest[i] = d;
        cluster[static_cast<std::size_t>(i)] = c;
      }
    }
    // A point's chance of being the next centre grows with its weight and its squared distance
    // from the centres already made.
    const VectorXd score = nearest.cwiseProduct(w);
    const double total = score.sum();
    // A zero total means that every point with weight already lies on a centre, so fewer than k
    // are kept. With 3 distinct points and k = 5, the loop stops at c = 2 and the matrix is cut to
    // 3 rows, which removes the rows never filled.
    if (!(total > 0)) {
      centres.conservativeResize(c + 1, Eigen::NoChange);
      break;
    }
    double at = std::uniform_real_distribution<double>(0.0, total)(random);
    // The last point stands in if rounding leaves a remainder above zero after all scores are
    // taken off.
    pick = n - 1;
    for (Index i = 0; i < n; ++i) {
      at -= score[i];
      // Walks the scores until the draw is used up. With scores 1, 0, 3 and a draw of 2.5, the
      // remainder goes 1.5, 1.5, -1.5 and the third point is picked. The test on the score keeps a
      // draw of exactly 0 from picking a point that already lies on a centre.
      if (at <= 0 && score[i] > 0) {
        pick = i;
        break;
      }
    }
  }
  Partition start = partitionOf(x, w, cluster, static_cast<int>(centres.rows()));
  // The rounds start from the seeds chosen above, whatever centres partitionOf returned.
  start.centres = centres;
  return consolidate(x, w, start, preClusterRounds);
}

// The clusters numbered by the first coordinate of their centres, smallest
// first, as FactoMineR numbers them.
Partition numberedByFirstFactor(const MatrixXd& x, const VectorXd& w, const Partition& p) {
  const int k = static_cast<int>(p.centres.rows());
  std::vector<int> order(static_cast<std::size_t>(k));
  for (int c = 0; c < k; ++c) order[static_cast<std::size_t>(c)] = c;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return p.centres(a, 0) < p.centres(b, 0); });
  std::vector<int> rank(static_cast<std::size_t>(k));
  // order gives the old number at each place and rank is its inverse. First coordinates 0.5, -1,
  // 0.2 give order 1, 2, 0 and rank 2, 0, 1, so old cluster 0 becomes 2.
  for (int r = 0; r < k; ++r) rank[static_cast<std::size_t>(order[static_cast<std::size_t>(r)])] = r;
  std::vector<int> cluster = p.cluster;
  for (int& c : cluster) c = rank[static_cast<std::size_t>(c)];
  // The partition is built anew, so that its centres and weights follow the new numbers; the count
  // of rounds has to be carried over by hand.
  Partition q = partitionOf(x, w, cluster, k);
  q.iterations = p.iterations;
  return q;
}

// The paragons and the distinctive points of each cluster.
void describe(Clusters& c, const MatrixXd& x) {
  // Needs c.count, c.consolidated and c.distance to be filled already. The lists hold rows of x,
  // not table indices.
  const Index n = x.rows();
  c.paragons.assign(static_cast<std::size_t>(c.count), {});
  c.distinctive.assign(static_cast<std::size_t>(c.count), {});
  // The distance from each point to the nearest centre of another cluster. A point 3 from one
  // foreign centre and 5 from another gets 3. With a single cluster it stays infinite, and the
  // stable sort below leaves the points in their order.
  std::vector<double> apart(static_cast<std::size_t>(n), std::numeric_limits<double>::infinity());
  for (Index i = 0; i < n; ++i) {
    const int own = c.consolidated.cluster[static_cast<std::size_t>(i)];
    c.paragons[static_cast<std::size_t>(own)].push_back(i);
    c.distinctive[static_cast<std::size_t>(own)].push_back(i);
    for (int k = 0; k < c.count; ++k)
      if (k != own)
        apart[static_cast<std::size_t>(i)] =
            std::min(apart[static_cast<std::size_t>(i)], (x.row(i) - c.consolidated.centres.row(k)).norm());
  }
  for (int k = 0; k < c.count; ++k) {
    // Paragons are the members closest to their own centre.
    auto& p = c.paragons[static_cast<std::size_t>(k)];
    std::stable_sort(p.begin(), p.end(), [&](Index a, Index b) {
      return c.distance[static_cast<std::size_t>(a)] < c.distance[static_cast<std::size_t>(b)];
    });
    if (p.size() > pointsDescribed) p.resize(pointsDescribed);
    // Distinctive points are the members farthest from every other centre, so the order is
    // decreasing.
    auto& d = c.distinctive[static_cast<std::size_t>(k)];
    std::stable_sort(d.begin(), d.end(), [&](Index a, Index b) {
      return apart[static_cast<std::size_t>(a)] > apart[static_cast<std::size_t>(b)];
    });
    if (d.size() > pointsDescribed) d.resize(pointsDescribed);
  }
}

}  // namespace

// The rows of x, the weights w, points and names must run in parallel: one entry per point, in the
// same order.
Clusters clusterCoordinates(const MatrixXd& x, const VectorXd& w, std::vector<Index> points, std::vector<std::string> names,
                            const ClusterOptions& options) {
  Clusters c;
  c.points = std::move(points);
  c.names = std::move(names);
  const Index n = x.rows();
  MatrixXd leaves = x;
  VectorXd leafWeights = w;
  c.leafOf.resize(static_cast<std::size_t>(n));
  // Without a first k-means each point is its own leaf.
  for (Index i = 0; i < n; ++i) c.leafOf[static_cast<std::size_t>(i)] = static_cast<int>(i);
  if (options.exactUpTo > 0 && n > options.exactUpTo) {
    const Partition first = firstCentres(x, w, options.preClusters);
    leaves = first.centres;
    leafWeights = first.weights;
    // From here a leaf is a centre, and leafOf is the only link from a point to the tree.
    c.leafOf = first.cluster;
  }
  c.tree = wardTree(leaves, leafWeights);
  c.within = withinByCount(c.tree);
  const int leafCount = static_cast<int>(leaves.rows());
  // Without a given maximum, it is half the leaves, at most 10. Under the default rounding mode
  // halves go to the even number: 5 leaves give 2, 7 give 4, and 30 give 10.
  const int most = options.most > 0 ? options.most
                                    : static_cast<int>(std::min(10.0, std::nearbyint(static_cast<double>(leafCount) / 2)));
  // A requested count cannot exceed the number of leaves, which may be the number of centres and
  // not of points.
  c.count = options.count > 0 ? std::min(options.count, leafCount) : bestClusterCount(c.tree, options.least, most);
  const std::vector<int> leafCluster = cutTree(c.tree, c.count);
  std::vector<int> cluster(static_cast<std::size_t>(n));
  for (Index i = 0; i < n; ++i)
    cluster[static_cast<std::size_t>(i)] = leafCluster[static_cast<std::size_t>(c.leafOf[static_cast<std::size_t>(i)])];
  // Built from all the points and not from the leaves, so the inertias before and after
  // consolidation describe the same set even when the tree stands on centres.
  c.cut = partitionOf(x, w, cluster, c.count);
  // The partitions before and after consolidation are numbered separately, each by its own
  // centres. A point whose number differs between them has therefore not necessarily changed
  // company.
  c.consolidated = numberedByFirstFactor(x, w, options.consolidation ? consolidate(x, w, c.cut, consolidationRounds) : c.cut);
  c.cut = numberedByFirstFactor(x, w, c.cut);
  c.distance.resize(static_cast<std::size_t>(n));
  // Measured to the consolidated centres; describe, called next, sorts the paragons by it.
  for (Index i = 0; i < n; ++i)
    c.distance[static_cast<std::size_t>(i)] =
        (x.row(i) - c.consolidated.centres.row(c.consolidated.cluster[static_cast<std::size_t>(i)])).norm();
  describe(c, x);
  // One empty list per cluster, so the writers can index it even when the caller adds nothing.
  c.characteristic.assign(static_cast<std::size_t>(c.count), {});
  return c;
}

// The index is stored as given and written without adding one, so the caller passes a number that
// starts at 1.
Characteristic characteristicOf(const CharacteristicColumn& found, Index index, std::string name, bool withCategoryShare) {
  Characteristic ch;
  ch.index = index;
  ch.name = std::move(name);
  ch.clusterPercent = found.clusterPercent;
  // Otherwise the field keeps its initial value; clusterDescriptionsCsv leaves the cell empty when
  // that is NaN.
  if (withCategoryShare) ch.categoryPercent = found.categoryPercent;
  ch.tablePercent = found.tablePercent;
  ch.clusterCount = found.clusterCount;
  ch.totalCount = found.columnCount;
  ch.pValue = found.pValue;
  ch.vTest = found.vTest;
  return ch;
}

Clusters clusterPoints(const Table& table, const Result& result, const ClusterOptions& options) {
  // Only the active points are clustered; the supplementary ones take no part.
  const Points& p = options.onColumns ? result.columns : result.rows;
  std::vector<std::string> names;
  for (Index i : p.index) names.push_back(options.onColumns ? columnName(table, i) : rowName(table, i));
  Clusters c = clusterCoordinates(p.principal, p.mass, p.index, std::move(names), options);
  // clustersJson compares kind with these exact words to choose "rows" or "columns", so they
  // cannot be reworded here alone.
  c.kind = options.onColumns ? "colonnes" : "lignes";
  c.characteristicKind = options.onColumns ? "lignes" : "colonnes";
  // The other side of the table describes the clusters: columns when rows are clustered, and rows
  // when columns are.
  const std::vector<Index>& others = options.onColumns ? result.rows.index : result.columns.index;
  const auto found = characteristicColumns(
      countsByCluster(table, c.points, others, c.consolidated.cluster, c.count, options.onColumns), characteristicLevel);
  for (int k = 0; k < c.count; ++k)
    for (const CharacteristicColumn& col : found[static_cast<std::size_t>(k)]) {
      // The column found is a position among the others, which has to be turned into a table index
      // before a name is looked up.
      const Index o = others[static_cast<std::size_t>(col.column)];
      c.characteristic[static_cast<std::size_t>(k)].push_back(
          characteristicOf(col, o + 1, options.onColumns ? rowName(table, o) : columnName(table, o), false));
    }
  return c;
}

namespace {

std::string nameOf(const Clusters& c, Index k) { return c.names[static_cast<std::size_t>(k)]; }
// A name as the report shows it: its control characters escaped.
std::string shownNameOf(const Clusters& c, Index k) { return companion::shownName(nameOf(c, k)); }

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The points of each cluster, nearest their centre first.
std::vector<std::vector<Index>> membersByDistance(const Clusters& c) {
  // Every cluster gets a list, even an empty one, so the report can index by cluster number.
  std::vector<std::vector<Index>> members(static_cast<std::size_t>(c.count));
  for (Index k = 0; k < static_cast<Index>(c.points.size()); ++k)
    members[static_cast<std::size_t>(c.consolidated.cluster[static_cast<std::size_t>(k)])].push_back(k);
  for (auto& m : members)
    std::stable_sort(m.begin(), m.end(), [&](Index a, Index b) {
      return c.distance[static_cast<std::size_t>(a)] < c.distance[static_cast<std::size_t>(b)];
    });
  return members;
}

}  // namespace

std::string clustersReport(const Clusters& c) {
  std::string s = "Classification ascendante hi\xC3\xA9rarchique (Ward) des ";
  s += c.kind;
  s += " : " + std::to_string(c.count) + " classes\n\n";
  // The same total divides both percentages, so the figures before and after consolidation can be
  // compared.
  const double total = c.cut.within + c.cut.between;
  s += "Inertie inter-classes : " + fixed(c.cut.between, 10) + " (" + fixed(100 * c.cut.between / total, 2) +
       " %) avant consolidation, " + fixed(c.consolidated.between, 10) + " (" +
       fixed(100 * c.consolidated.between / total, 2) + " %) apr\xC3\xA8s\n";
  s += "Inertie intra-classes : " + fixed(c.cut.within, 10) + " avant, " + fixed(c.consolidated.within, 10) +
       " apr\xC3\xA8s\n\n";
  const auto members = membersByDistance(c);
  for (int k = 0; k < c.count; ++k) {
    const auto& m = members[static_cast<std::size_t>(k)];
    s += "Classe " + std::to_string(k + 1) + " (" + std::to_string(m.size()) + ") :";
    for (std::size_t q = 0; q < m.size(); ++q) {
      // The count in the heading covers all members, but only the ten nearest the centre are
      // named. A cluster of 12 shows ten names and then the ellipsis.
      if (q == 10) {
        s += " \xE2\x80\xA6";
        break;
      }
      s += (q ? ", " : " ") + shownNameOf(c, m[q]);
    }
    s += "\n  parangons :";
    for (std::size_t q = 0; q < c.paragons[static_cast<std::size_t>(k)].size(); ++q)
      s += (q ? ", " : " ") + shownNameOf(c, c.paragons[static_cast<std::size_t>(k)][q]);
    s += "\n  les plus distincts :";
    for (std::size_t q = 0; q < c.distinctive[static_cast<std::size_t>(k)].size(); ++q)
      s += (q ? ", " : " ") + shownNameOf(c, c.distinctive[static_cast<std::size_t>(k)][q]);
    s += "\n";
    const auto& ch = c.characteristic[static_cast<std::size_t>(k)];
    if (!ch.empty()) {
      s += "  " + c.characteristicKind + " caract\xC3\xA9ristiques (% classe, % total, v-test) :";
      for (const Characteristic& col : ch)
        s += "\n    " + companion::shownName(col.name) + "  " + fixed(col.clusterPercent, 2) + "  " + fixed(col.tablePercent, 2) +
             "  " + fixed(col.vTest, 3);
      s += "\n";
    }
  }
  return s + "\n";
}

std::string clustersCsv(const Clusters& c, const CsvFormat& format) {
  const char sep = format.separator;
  std::string s = "point";
  for (const char* h : {"name", "cluster", "cluster_before_consolidation", "distance_to_centre"}) (s += sep) += h;
  s += '\n';
  // One line per point, in the order they were clustered and not by cluster.
  for (Index k = 0; k < static_cast<Index>(c.points.size()); ++k) {
    const std::size_t at = static_cast<std::size_t>(k);
    appendWhole(s, c.points[at] + 1);
    s += sep;
    companion::appendCsvField(s, nameOf(c, k), sep);
    s += sep;
    appendWhole(s, c.consolidated.cluster[at] + 1);
    s += sep;
    appendWhole(s, c.cut.cluster[at] + 1);
    s += sep;
    appendCsvNumber(s, c.distance[at], format);
    s += '\n';
  }
  return s;
}

std::string treeNewick(const Clusters& c) {
  const Index leaves = c.tree.points;
  // A leaf's label: its point's name, or the centre's number after a first k-means step.
  const bool pointsAreLeaves = leaves == static_cast<Index>(c.points.size()) &&
                               std::is_sorted(c.leafOf.begin(), c.leafOf.end());
  // Leaf k is point k only when there are as many leaves as points and leafOf is in order;
  // otherwise the label is the centre's number.
  auto label = [&](Index leaf) {
    std::string name = pointsAreLeaves ? nameOf(c, leaf) : "centre " + std::to_string(leaf + 1);
    std::string q = "'";
    for (char ch : name) {
      // Inside a quoted Newick label a quote is written twice: l'eau becomes 'l''eau'.
      if (ch == '\'') q += '\'';
      q += ch;
    }
    return q + "'";
  };
  // Nodes below leaves are the leaves, at height 0; node leaves + m is merge m.
  auto heightOf = [&](Index node) { return node < leaves ? 0.0 : c.tree.merges[static_cast<std::size_t>(node - leaves)].height; };
  if (leaves == 1) return label(0) + ";\n";
  // Depth first without recursion, the tree may be deep.
  std::string s;
  // The stage tells what is written already: 0 nothing, 1 the opening and the first child, 2 both
  // children.
  struct Step {
    Index node;
    int stage;
  };
  // The last merge joins everything, so it is the root.
  std::vector<Step> stack{{leaves + static_cast<Index>(c.tree.merges.size()) - 1, 0}};
  // The root is no merge's child and keeps -1, which leaves it without a branch length.
  std::vector<Index> parentOf(static_cast<std::size_t>(leaves + static_cast<Index>(c.tree.merges.size())), -1);
  for (Index m = 0; m < static_cast<Index>(c.tree.merges.size()); ++m) {
    parentOf[static_cast<std::size_t>(c.tree.merges[static_cast<std::size_t>(m)].first)] = leaves + m;
    parentOf[static_cast<std::size_t>(c.tree.merges[static_cast<std::size_t>(m)].second)] = leaves + m;
  }
  auto branch = [&](Index node) {
    const Index parent = parentOf[static_cast<std::size_t>(node)];
    // A branch is as long as the rise from node to parent, so the lengths from any leaf up to the
    // root add up to the root's height. If a and b merge at 1, and c joins them at 4, the text is
    // (('a':1,'b':1):3,'c':4);
    return parent < 0 ? std::string() : ":" + numberText(heightOf(parent) - heightOf(node));
  };
  while (!stack.empty()) {
    Step& top = stack.back();
    if (top.node < leaves) {
      s += label(top.node) + branch(top.node);
      stack.pop_back();
      continue;
    }
    const Merge& m = c.tree.merges[static_cast<std::size_t>(top.node - leaves)];
    if (top.stage == 0) {
      s += "(";
      // The stage is set before the push, because push_back may move the stack's storage and leave
      // top dangling.
      top.stage = 1;
      stack.push_back({m.first, 0});
    } else if (top.stage == 1) {
      s += ",";
      top.stage = 2;
      stack.push_back({m.second, 0});
    } else {
      s += ")" + branch(top.node);
      stack.pop_back();
    }
  }
  return s + ";\n";
}

std::string clusterDescriptionsCsv(const Clusters& c, const CsvFormat& format) {
  const char sep = format.separator;
  std::string s = "cluster";
  for (const char* h : {"point", "name", "cluster_percent", "table_percent", "category_percent", "cluster_count",
                        "total_count", "p_value", "v_test"})
    (s += sep) += h;
  s += '\n';
  for (int k = 0; k < c.count; ++k)
    for (const Characteristic& col : c.characteristic[static_cast<std::size_t>(k)]) {
      // The cluster number is raised by one here, but col.index already starts at 1.
      appendWhole(s, k + 1);
      (s += sep) += std::to_string(col.index);
      s += sep;
      companion::appendCsvField(s, col.name, sep);
      // The order must match the header above, and the category share must stay third, since the
      // loop below knows it by its address.
      const double figures[] = {col.clusterPercent, col.tablePercent, col.categoryPercent, col.clusterCount,
                                col.totalCount, col.pValue, col.vTest};
      // Taken by reference so that &v is an address within figures; a copy would never equal
      // &figures[2].
      for (const double& v : figures) {
        s += sep;
        // The share of the category in the cluster is known for the categories of individuals alone.
        if (&v != &figures[2] || !std::isnan(v)) appendCsvNumber(s, v, format);
      }
      s += '\n';
    }
  return s;
}

std::string clustersJson(const Clusters& c) {
  std::string s = "{\"on\": ";
  s += jsonString(c.kind == "lignes" ? "rows" : c.kind == "colonnes" ? "columns" : "individuals");
  s += ", \"count\": " + std::to_string(c.count);
  s += ", \"between_before\": " + numberText(c.cut.between) + ", \"between_after\": " + numberText(c.consolidated.between);
  s += ", \"within_before\": " + numberText(c.cut.within) + ", \"within_after\": " + numberText(c.consolidated.within);
  s += ", \"gains\": [";
  // Goes from the last merge back to the first, so the gain of passing from one cluster to two
  // comes first. Heights 1, 2, 5 are written 5, 2, 1, and the comma is left out after merge 0.
  for (std::size_t m = c.tree.merges.size(); m-- > 0;)
    s += numberText(c.tree.merges[m].height) + (m ? ", " : "");
  s += "], \"points\": [";
  for (Index k = 0; k < static_cast<Index>(c.points.size()); ++k)
    s += std::string(k ? ", " : "") + "{\"index\": " + std::to_string(c.points[static_cast<std::size_t>(k)] + 1) +
         ", \"name\": " + jsonString(nameOf(c, k)) +
         ", \"cluster\": " + std::to_string(c.consolidated.cluster[static_cast<std::size_t>(k)] + 1) +
         ", \"cluster_before_consolidation\": " + std::to_string(c.cut.cluster[static_cast<std::size_t>(k)] + 1) +
         ", \"distance\": " + numberText(c.distance[static_cast<std::size_t>(k)]) + "}";
  s += "], \"clusters\": [";
  // Turns positions among the clustered points into the table numbers that "index" gives under
  // "points", so a reader can match the two.
  auto positions = [&](const std::vector<Index>& v) {
    std::string t = "[";
    for (std::size_t q = 0; q < v.size(); ++q) t += (q ? ", " : "") + std::to_string(c.points[static_cast<std::size_t>(v[q])] + 1);
    return t + "]";
  };
  for (int k = 0; k < c.count; ++k) {
    s += std::string(k ? ", " : "") + "{\"cluster\": " + std::to_string(k + 1) + ", \"weight\": " +
         numberText(c.consolidated.weights[k]) + ", \"paragons\": " + positions(c.paragons[static_cast<std::size_t>(k)]) +
         ", \"distinctive\": " + positions(c.distinctive[static_cast<std::size_t>(k)]) + ", \"characteristic\": [";
    // The category share and the two counts are not written here; clusterDescriptionsCsv has them.
    const auto& ch = c.characteristic[static_cast<std::size_t>(k)];
    for (std::size_t q = 0; q < ch.size(); ++q) {
      s += std::string(q ? ", " : "") + "{\"index\": " + std::to_string(ch[q].index) + ", \"name\": " +
           jsonString(ch[q].name) + ", \"cluster_percent\": " +
           numberText(ch[q].clusterPercent) + ", \"table_percent\": " + numberText(ch[q].tablePercent) +
           ", \"p_value\": " + numberText(ch[q].pValue) + ", \"v_test\": " + numberText(ch[q].vTest) + "}";
    }
    s += "]}";
  }
  return s + "]}";
}

}  // namespace meridot::ca
