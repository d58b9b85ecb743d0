#include "companion/maplabels.h"

#include <algorithm>
#include <cmath>

namespace meridot::companion {

namespace {

// Does the segment (ax, ay) -> (bx, by) pass through the box? (Liang-Barsky clipping.)
bool segmentCrosses(double ax, double ay, double bx, double by, const Box& b) {
  double t0 = 0, t1 = 1;
  const double dx = bx - ax, dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - b.x0, b.x1 - ax, ay - b.y0, b.y1 - ay};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
    } else {
      double t = q[i] / p[i];
      if (p[i] < 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
      if (t0 > t1) return false;
    }
  }
  return true;
}

double overlapArea(const Box& a, const Box& b) {
  double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return (w > 0 && h > 0) ? w * h : 0;
}

Box markerBox(const MapPoint& p, double radius) {
  const double r = radius + 1.5;
  return Box{p.x - r, p.y - r, p.x + r, p.y + r};
}

// The point of the box nearest to (x, y).
void nearestOnBox(const Box& b, double x, double y, double& nx, double& ny) {
  nx = std::clamp(x, b.x0, b.x1);
  ny = std::clamp(y, b.y0, b.y1);
}

// What a candidate place of a label would cover. Hard: the label on another
// label, on a marker or on a leader line. Soft: its own leader line across
// other markers or labels, which a crowded map cannot always avoid.
struct Cost {
  double hard = 0, soft = 0;
  bool operator<(const Cost& o) const { return hard != o.hard ? hard < o.hard : soft < o.soft; }
};

// A uniform grid over the drawing for the collision tests: each cell lists
// the markers and labels whose extent (a label's box and its leader) meets it,
// so that a candidate place is tested against its neighbours only.
class Grid {
 public:
  Grid(const Box& area, double cell, std::size_t objects)
      : x0_(area.x0), y0_(area.y0), cell_(cell),
        nx_(std::max(1, static_cast<int>(std::ceil(area.width() / cell)))),
        ny_(std::max(1, static_cast<int>(std::ceil(area.height() / cell)))),
        cells_(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_)),
        stamp_(objects, 0) {}

  void insert(int id, const Box& extent) {
    forCells(extent, [&](std::vector<int>& cell) { cell.push_back(id); });
  }
  // Calls visit(id) once for every object that may meet the extent, until it returns false.
  template <class Visit>
  void visit(const Box& extent, Visit visit) {
    ++query_;
    bool going = true;
    forCells(extent, [&](std::vector<int>& cell) {
      for (int id : cell) {
        if (!going) return;
        if (stamp_[static_cast<std::size_t>(id)] == query_) continue;
        stamp_[static_cast<std::size_t>(id)] = query_;
        going = visit(id);
      }
    });
  }

 private:
  int column(double x) const { return std::clamp(static_cast<int>(std::floor((x - x0_) / cell_)), 0, nx_ - 1); }
  int row(double y) const { return std::clamp(static_cast<int>(std::floor((y - y0_) / cell_)), 0, ny_ - 1); }
  template <class Each>
  void forCells(const Box& b, Each each) {
    const int c0 = column(b.x0), c1 = column(b.x1), r0 = row(b.y0), r1 = row(b.y1);
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c)
        each(cells_[static_cast<std::size_t>(r) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(c)]);
  }
  double x0_, y0_, cell_;
  int nx_, ny_;
  std::vector<std::vector<int>> cells_;
  std::vector<unsigned> stamp_;
  unsigned query_ = 0;
};

// A place for a label: its box, and the leader line when it is set apart.
struct Place {
  Box box;
  bool leader = false;
  double fromX = 0, fromY = 0, toX = 0, toY = 0;
  Box extent() const {
    if (!leader) return box;
    return Box{std::min({box.x0, fromX, toX}), std::min({box.y0, fromY, toY}), std::max({box.x1, fromX, toX}),
               std::max({box.y1, fromY, toY})};
  }
};

struct Placer {
  const MapLayout& layout;
  std::vector<Box> markers;
  std::vector<Place> placed;  // by point; valid for the labels shown
  Grid grid;
  double reach;  // how far from its point a label may be set

  Placer(const MapLayout& m, double searchReach)
      : layout(m), placed(m.points.size()),
        grid(Box{0, 0, m.options.width, m.options.height}, 32, 2 * m.points.size()), reach(searchReach) {
    for (std::size_t k = 0; k < m.points.size(); ++k) {
      markers.push_back(markerBox(m.points[k], m.marker));
      grid.insert(static_cast<int>(k), markers.back());
    }
  }

  // What the place would cover. The box is tested first, and the first hard
  // conflict rules the place out; only then is its leader followed.
  Cost cost(const Place& c, std::size_t self) {
    Cost k;
    const Box& box = c.box;
    const int points = static_cast<int>(markers.size());
    grid.visit(box, [&](int id) {
      if (id < points) {
        const Box& marker = markers[static_cast<std::size_t>(id)];
        if (box.overlaps(marker)) k.hard += overlapArea(box, marker) + 10;
      } else {
        const Place& l = placed[static_cast<std::size_t>(id - points)];
        if (box.overlaps(l.box)) k.hard += overlapArea(box, l.box) + 10;
        if (l.leader && segmentCrosses(l.fromX, l.fromY, l.toX, l.toY, box)) k.hard += 10;
      }
      return k.hard == 0;
    });
    if (k.hard > 0 || !c.leader) return k;
    // Soft: the leader across other markers and labels.
    const MapPoint& own = layout.points[self];
    grid.visit(c.extent(), [&](int id) {
      if (id < points) {
        // A leader may leave through the markers that cover the point's own.
        const MapPoint& other = layout.points[static_cast<std::size_t>(id)];
        bool touching = std::hypot(other.x - own.x, other.y - own.y) < 3 * layout.marker;
        if (!touching && segmentCrosses(c.fromX, c.fromY, c.toX, c.toY, markers[static_cast<std::size_t>(id)]))
          k.soft += 1;
      } else if (segmentCrosses(c.fromX, c.fromY, c.toX, c.toY, placed[static_cast<std::size_t>(id - points)].box)) {
        k.soft += 5;
      }
      return true;
    });
    return k;
  }

  // Places the label clear of every marker, label and leader, as near its
  // point as can be; false (and the label left out) when there is no room.
  bool place(MapLabel& label, const TextSize& size) {
    const std::size_t self = static_cast<std::size_t>(label.point);
    const MapPoint& p = layout.points[self];
    const double w = size.width + 2 * labelPadding;
    const double h = size.ascent + size.descent + 2 * labelPadding;
    const double first = layout.marker + 2;
    const double step = 0.5 * h;
    // Preferred directions around the point: right, upper right, lower right,
    // left, upper left, lower left, above, below; farther out, 24 directions.
    static const double near[8] = {0, 45, -45, 180, 135, 225, 90, 270};
    bool found = false;
    double bestSoft = 0;
    Place chosen;
    // Once a place free of hard conflicts is found, a few more rings are
    // searched for one whose leader crosses nothing either.
    int lastRing = -1;
    bool done = false;  // a place that covers nothing at all: none can be better
    for (int ring = 0; !done && first + ring * step < reach && (lastRing < 0 || ring <= lastRing); ++ring) {
      const double d = first + ring * step;
      const int count = ring < 2 ? 8 : 24;
      for (int k = 0; k < count; ++k) {
        double deg = ring < 2 ? near[k] : (k % 2 ? -1 : 1) * 15.0 * ((k + 1) / 2);
        double a = deg * M_PI / 180;
        double ux = std::cos(a), uy = -std::sin(a);
        // The box touches the point d away in that direction: by its left
        // side when the direction points right, by its bottom when it points
        // up, by the middle of a side when it points nearly straight.
        double ax = p.x + ux * d, ay = p.y + uy * d;
        double left = ux > 0.3 ? 0 : ux < -0.3 ? 1 : 0.5;   // share of the width left of the anchor
        double above = uy < -0.3 ? 1 : uy > 0.3 ? 0 : 0.5;  // share of the height above it
        Place c;
        c.box = Box{ax - left * w, ay - above * h, ax + (1 - left) * w, ay + (1 - above) * h};
        if (!c.box.inside(layout.plot)) continue;  // never outside the frame
        c.leader = ring >= 1;
        if (c.leader) {
          nearestOnBox(c.box, p.x, p.y, c.toX, c.toY);
          double len = std::hypot(c.toX - p.x, c.toY - p.y);
          c.fromX = p.x + (c.toX - p.x) * (layout.marker + 1) / len;
          c.fromY = p.y + (c.toY - p.y) * (layout.marker + 1) / len;
        }
        Cost cst = cost(c, self);
        if (cst.hard > 0 || (found && cst.soft >= bestSoft)) continue;
        found = true;
        bestSoft = cst.soft;
        chosen = c;
        if (cst.soft == 0) {
          done = true;
          break;
        }
        if (lastRing < 0) lastRing = ring + 3;
      }
    }
    if (!found) {
      label.shown = false;
      return false;
    }
    label.shown = true;
    label.box = chosen.box;
    label.textX = chosen.box.x0 + labelPadding;
    label.textY = chosen.box.y0 + labelPadding + size.ascent;
    label.leader = chosen.leader;
    label.fromX = chosen.fromX, label.fromY = chosen.fromY, label.toX = chosen.toX, label.toY = chosen.toY;
    placed[self] = chosen;
    grid.insert(static_cast<int>(markers.size() + self), chosen.extent());
    return true;
  }
};

}  // namespace

void placeLabels(MapLayout& m, const std::vector<std::size_t>& order, double reach, const MeasureText& measure) {
  Placer placer(m, reach);
  for (std::size_t k : order)
    if (!placer.place(m.labels[k], measure(m.labels[k].text))) ++m.unlabelled;
}

}  // namespace meridot::companion
