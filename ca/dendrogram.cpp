// The tree of the clusters drawn: the merges at the height of the inertia
// each adds, coloured by the cluster of the cut they fall in, the cut dashed,
// the leaves named when there are few enough.
#include <cmath>
#include <cstdio>
#include <vector>

#include <cairo.h>

#include "ca/clusters.h"
#include "ca/picture.h"

namespace meridot::ca {

using Index = std::ptrdiff_t;

namespace {

// The colours of the clusters, in turn.
constexpr companion::Rgb clusterColours[] = {{0.84, 0.15, 0.16}, {0.12, 0.47, 0.71}, {0.17, 0.63, 0.17},
                                             {0.58, 0.40, 0.74}, {1.00, 0.50, 0.05}, {0.55, 0.34, 0.29},
                                             {0.89, 0.47, 0.76}, {0.09, 0.75, 0.81}, {0.74, 0.74, 0.13},
                                             {0.50, 0.50, 0.50}};

std::size_t at(Index k) { return static_cast<std::size_t>(k); }

// Where each node of the tree stands: leaves 0 .. leaves - 1, then the merges.
struct TreeLayout {
  Index leaves = 0, merges = 0;
  std::vector<int> leafCluster;  // the cluster of each leaf in the cut
  std::vector<double> across;    // each node's place across, in leaf widths
  std::vector<int> nodeCluster;  // the cluster of the cut a node falls in, -1 across clusters
};

// The leaves in the order of the tree, depth first, left branch first.
std::vector<Index> leafOrder(const Clusters& c, Index leaves, Index merges) {
  if (merges == 0) return {0};
  std::vector<Index> order, stack{leaves + merges - 1};
  while (!stack.empty()) {
    const Index node = stack.back();
    stack.pop_back();
    if (node < leaves) {
      order.push_back(node);
      continue;
    }
    const Merge& m = c.tree.merges[at(node - leaves)];
    stack.push_back(m.second);
    stack.push_back(m.first);
  }
  return order;
}

TreeLayout layoutOf(const Clusters& c) {
  TreeLayout t;
  t.leaves = c.tree.points;
  t.merges = static_cast<Index>(c.tree.merges.size());
  t.leafCluster.assign(at(t.leaves), 0);
  for (std::size_t i = 0; i < c.leafOf.size(); ++i) t.leafCluster[at(c.leafOf[i])] = c.cut.cluster[i];
  t.across.assign(at(t.leaves + t.merges), 0);
  const std::vector<Index> order = leafOrder(c, t.leaves, t.merges);
  for (std::size_t k = 0; k < order.size(); ++k) t.across[at(order[k])] = static_cast<double>(k);
  t.nodeCluster.assign(at(t.leaves + t.merges), -1);
  for (Index l = 0; l < t.leaves; ++l) t.nodeCluster[at(l)] = t.leafCluster[at(l)];
  for (Index m = 0; m < t.merges; ++m) {
    const Merge& mg = c.tree.merges[at(m)];
    t.across[at(t.leaves + m)] = (t.across[at(mg.first)] + t.across[at(mg.second)]) / 2;
    const int a = t.nodeCluster[at(mg.first)], b = t.nodeCluster[at(mg.second)];
    t.nodeCluster[at(t.leaves + m)] = a == b ? a : -1;
  }
  return t;
}

// The page: its size, the frame of the tree, and where a node is drawn.
struct Page {
  const Clusters& c;
  const TreeLayout& t;
  bool named;
  double width, height, left, right, upper, lower, top;

  Page(const Clusters& clusters, const TreeLayout& layout)
      : c(clusters), t(layout), named(layout.leaves <= 120),
        width(std::max(760.0, std::min(2400.0, 14.0 * static_cast<double>(layout.leaves) + 140))),
        height(named ? 560 : 460), left(80), right(width - 30), upper(60), lower(height - (named ? 150 : 40)),
        top(layout.merges > 0 ? clusters.tree.merges.back().height : 1.0) {}
  double xOf(Index node) const {
    return t.leaves > 1 ? left + (right - left) * t.across[at(node)] / static_cast<double>(t.leaves - 1)
                        : (left + right) / 2;
  }
  double yOf(double h) const { return lower - (lower - upper) * h / top; }
  double heightOf(Index node) const { return node < t.leaves ? 0.0 : c.tree.merges[at(node - t.leaves)].height; }
};

void drawBranches(cairo_t* cr, const Page& p) {
  cairo_set_line_width(cr, 1.2);
  for (Index m = 0; m < p.t.merges; ++m) {
    const Merge& mg = p.c.tree.merges[at(m)];
    const int cl = p.t.nodeCluster[at(p.t.leaves + m)];
    const companion::Rgb colour = cl >= 0 ? clusterColours[cl % 10] : companion::Rgb{0.25, 0.25, 0.25};
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    const double y = p.yOf(mg.height);
    cairo_move_to(cr, p.xOf(mg.first), p.yOf(p.heightOf(mg.first)));
    cairo_line_to(cr, p.xOf(mg.first), y);
    cairo_line_to(cr, p.xOf(mg.second), y);
    cairo_line_to(cr, p.xOf(mg.second), p.yOf(p.heightOf(mg.second)));
    cairo_stroke(cr);
  }
}

// The cut, half way between the last merge below it and the first above.
void drawCut(cairo_t* cr, const Page& p) {
  const Clusters& c = p.c;
  const Index leaves = p.t.leaves;
  if (c.count <= 1 || c.count > leaves) return;
  const double below = leaves - c.count - 1 >= 0 ? c.tree.merges[at(leaves - c.count - 1)].height : 0;
  const double above = c.tree.merges[at(leaves - c.count)].height;
  const double y = p.yOf((below + above) / 2);
  const double dash[] = {6, 4};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_move_to(cr, p.left, y);
  cairo_line_to(cr, p.right, y);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

void drawLeafNames(cairo_t* cr, const Page& p) {
  const Clusters& c = p.c;
  const bool pointsAreLeaves = p.t.leaves == static_cast<Index>(c.points.size());
  for (Index l = 0; l < p.t.leaves; ++l) {
    const std::string name = pointsAreLeaves ? c.names[at(l)] : "centre " + std::to_string(l + 1);
    const companion::Rgb colour = clusterColours[p.t.leafCluster[at(l)] % 10];
    cairo_save(cr);
    cairo_move_to(cr, p.xOf(l) + 3, p.lower + 8);
    cairo_rotate(cr, M_PI / 2);
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_show_text(cr, name.c_str());
    cairo_restore(cr);
  }
}

}  // namespace

void writeDendrogram(const Clusters& c, companion::ImageFormat format, companion::Output& output) {
  const TreeLayout layout = layoutOf(c);
  const Page page(c, layout);
  companion::writeCairoImage(format, page.width, page.height, output, [&](cairo_t* cr) {
    drawPageAndTitle(cr, page.left,
                     "Classification de Ward des " + c.kind + " : " + std::to_string(c.count) + " classes");
    // The scale of the heights: the inertia each merge adds.
    std::vector<ScaleLine> scale;
    for (int g = 0; g <= 4; ++g) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.3g", page.top * g / 4);
      scale.push_back({page.yOf(page.top * g / 4), buf});
    }
    drawScale(cr, page.left, page.right, scale, 0.88, 0.3);
    drawBranches(cr, page);
    drawCut(cr, page);
    if (page.named) drawLeafNames(cr, page);
  });
}

}  // namespace meridot::ca
