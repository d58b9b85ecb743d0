#include "companion/factormap.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>

#include "companion/cairo_output.h"
#include "ca/core/ellipses.h"
#include "companion/i18n.h"
#include "companion/numberform.h"
#include "companion/support.h"

namespace meridot::companion {

namespace {

constexpr const char* labelFont = "DejaVu Sans";
constexpr double tickFontSize = 10;
constexpr double titleFontSize = 15;
constexpr double marginTop = 56, marginBottom = 58, marginLeft = 74, marginRight = 24;

// Metrics must not depend on the surface: no hinting, no rounded advances,
// for the layout's measure as for every drawing.
void setFontOptions(cairo_t* cr) {
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
}

void selectFont(cairo_t* cr, double size, bool bold = false) {
  cairo_select_font_face(cr, labelFont, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

void setColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// ---- label placement ----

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

// A name of at most 40 characters; a longer one is cut and ends with an ellipsis.
std::string shortened(const std::string& utf8) {
  constexpr std::size_t most = 40;
  std::size_t chars = 0, cut = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (chars == most - 1) cut = i;
    ++chars;
  }
  if (chars <= most) return utf8;
  return utf8.substr(0, cut) + "\xE2\x80\xA6";
}

double niceStep(double rough) {
  double p = std::pow(10.0, std::floor(std::log10(rough)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= rough * (1 - 1e-9)) return m * p;
  return 10 * p;
}

std::vector<Tick> ticksBetween(double lo, double hi, double step, bool vertical,
                               const MapTransform& t) {
  std::vector<Tick> out;
  int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k += 1) {
    double v = k * step;
    if (std::fabs(v) < step * 1e-6) v = 0;
    out.push_back(Tick{v, vertical ? t.y(v) : t.x(v), localNumber(v, decimals)});
  }
  return out;
}

}  // namespace

MeasureText cairoLabelMeasure() {
  auto surface = std::shared_ptr<cairo_surface_t>(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1), cairo_surface_destroy);
  auto cr = std::shared_ptr<cairo_t>(cairo_create(surface.get()), cairo_destroy);
  setFontOptions(cr.get());
  selectFont(cr.get(), labelFontSize);
  return [surface, cr](const std::string& text) {
    cairo_text_extents_t e;
    cairo_font_extents_t f;
    cairo_text_extents(cr.get(), text.c_str(), &e);
    cairo_font_extents(cr.get(), &f);
    // The ink may reach a little past the advance or the font's ascent.
    TextSize s;
    s.width = std::max(e.x_advance, e.x_bearing + e.width) - std::min(0.0, e.x_bearing);
    s.ascent = std::max(f.ascent, -e.y_bearing);
    s.descent = std::max(f.descent, e.y_bearing + e.height);
    return s;
  };
}

const char* scalingName(Scaling s) {
  switch (s) {
    case Scaling::Symmetric: return "symmetric";
    case Scaling::RowPrincipal: return "rowprincipal";
    case Scaling::ColumnPrincipal: return "colprincipal";
    case Scaling::Contribution: return "contribution";
  }
  return "";
}

std::optional<Scaling> scalingNamed(const std::string& name) {
  for (Scaling s : {Scaling::Symmetric, Scaling::RowPrincipal, Scaling::ColumnPrincipal, Scaling::Contribution})
    if (name == scalingName(s)) return s;
  return std::nullopt;
}

std::optional<Selector> parseSelector(const std::string& text) {
  struct Form {
    const char* prefix;
    Selector::Kind kind;
  };
  for (const Form& f : {Form{"contrib>", Selector::Kind::Contribution}, Form{"cos2>", Selector::Kind::Cos2},
                        Form{"top=", Selector::Kind::Top}}) {
    const std::string prefix = f.prefix;
    if (text.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string number = text.substr(prefix.size());
    double v = 0;
    if (parseCellNumber(number, false, v) != CellNumber::Number || number.find_first_of(" \t") != std::string::npos)
      return std::nullopt;
    if (f.kind == Selector::Kind::Top && (v < 1 || v != std::floor(v) || v > 1e9)) return std::nullopt;
    if (f.kind != Selector::Kind::Top && v < 0) return std::nullopt;
    return Selector{f.kind, v};
  }
  return std::nullopt;
}

Rgb groupColour(int group) {
  // Eight colours told apart also in grey and by most colour-blind readers.
  static constexpr Rgb palette[] = {{0.00, 0.45, 0.70}, {0.90, 0.62, 0.00}, {0.00, 0.62, 0.45}, {0.80, 0.40, 0.00},
                                    {0.34, 0.71, 0.91}, {0.80, 0.47, 0.65}, {0.94, 0.89, 0.26}, {0.35, 0.35, 0.35}};
  return palette[static_cast<std::size_t>(group < 0 ? 0 : group) % std::size(palette)];
}

double planeContribution(const MapData& data, const MapPointData& p, int axisX, int axisY) {
  const std::size_t a = static_cast<std::size_t>(axisX - 1), b = static_cast<std::size_t>(axisY - 1);
  if (p.supplementary || p.ctr.size() <= std::max(a, b)) return std::nan("");
  if (data.eigenvalues.size() > std::max(a, b)) {
    const double ea = data.eigenvalues[a], eb = data.eigenvalues[b];
    if (ea + eb > 0) return (p.ctr[a] * ea + p.ctr[b] * eb) / (ea + eb);
  }
  return std::nan("");
}

double planeCos2(const MapPointData& p, int axisX, int axisY) {
  const std::size_t a = static_cast<std::size_t>(axisX - 1), b = static_cast<std::size_t>(axisY - 1);
  if (p.cos2.size() <= std::max(a, b)) return std::nan("");
  return p.cos2[a] + p.cos2[b];
}

double scalingFactor(const MapData& data, const MapPointData& p, int axis, Scaling scaling) {
  const std::size_t a = static_cast<std::size_t>(axis - 1);
  const bool standard = (scaling == Scaling::RowPrincipal && !p.row) ||
                        (scaling == Scaling::ColumnPrincipal && p.row) || (scaling == Scaling::Contribution && !p.row);
  if (!standard) return 1;
  const double ev = a < data.eigenvalues.size() ? data.eigenvalues[a] : 0;
  if (!(ev > 0)) return std::nan("");
  if (scaling != Scaling::Contribution) return 1 / std::sqrt(ev);
  if (p.supplementary || !(p.mass > 0)) return std::nan("");
  return std::sqrt(p.mass) / std::sqrt(ev);
}

double scaledCoordinate(const MapData& data, const MapPointData& p, int axis, Scaling scaling) {
  return p.coord[static_cast<std::size_t>(axis - 1)] * scalingFactor(data, p, axis, scaling);
}

namespace {

// Why the results cannot give the map the options ask for, or empty.
std::string whatIsMissing(const MapData& data, const MapOptions& o) {
  if (o.axisX < 1 || o.axisY < 1 || o.axisX > data.factors || o.axisY > data.factors || o.axisX == o.axisY)
    return fill(_("the map needs two different factors from 1 to {}"), {std::to_string(data.factors)});
  const std::size_t most = static_cast<std::size_t>(std::max(o.axisX, o.axisY));
  const bool eigenvalues = data.eigenvalues.size() >= most &&
                           data.eigenvalues[static_cast<std::size_t>(o.axisX - 1)] > 0 &&
                           data.eigenvalues[static_cast<std::size_t>(o.axisY - 1)] > 0;
  if (o.scaling != Scaling::Symmetric && !eigenvalues)
    return fill(_("the {} map needs the eigenvalues of the factors: draw meridot-ca's results, or put the table NAME.MAT beside NAME.FAC"),
                {scalingName(o.scaling)});
  if (o.ellipses && data.ellipseFactors == 0)
    return _("the results hold no ellipses: meridot-ca --ellipses --json FILE puts them in its results");
  if (o.ellipses && std::max(o.axisX, o.axisY) > data.ellipseFactors)
    return fill(_("the ellipses are known on factors 1 to {}"), {std::to_string(data.ellipseFactors)});
  for (const Selector& s : o.select) {
    if (s.kind == Selector::Kind::Cos2 ? !data.hasCos2() : !(data.hasContributions() && eigenvalues))
      return _("--select needs the contributions and cos\xC2\xB2 of the points: draw meridot-ca's results, or put the table NAME.MAT beside NAME.FAC");
  }
  return "";
}

// Which points of the results the options draw.
std::vector<bool> pointsDrawn(const MapData& data, const MapOptions& o) {
  const std::size_t n = data.points.size();
  std::vector<bool> drawn(n, false);
  std::vector<double> contribution(n), cos2(n);
  for (std::size_t k = 0; k < n; ++k) {
    contribution[k] = planeContribution(data, data.points[k], o.axisX, o.axisY);
    cos2[k] = planeCos2(data.points[k], o.axisX, o.axisY);
  }
  // top=N: the rank of each active point within its side, by its contribution.
  std::vector<std::size_t> rank(n, 0);
  for (bool row : {true, false}) {
    std::vector<std::size_t> side;
    for (std::size_t k = 0; k < n; ++k)
      if (data.points[k].row == row && !data.points[k].supplementary) side.push_back(k);
    std::stable_sort(side.begin(), side.end(), [&](std::size_t a, std::size_t b) { return contribution[a] > contribution[b]; });
    for (std::size_t r = 0; r < side.size(); ++r) rank[side[r]] = r;
  }
  const bool anyCos2 = std::any_of(o.select.begin(), o.select.end(),
                                   [](const Selector& s) { return s.kind == Selector::Kind::Cos2; });
  for (std::size_t k = 0; k < n; ++k) {
    const MapPointData& p = data.points[k];
    if (!(p.row ? o.showRows : o.showColumns)) continue;
    if (!std::isfinite(scaledCoordinate(data, p, o.axisX, o.scaling)) ||
        !std::isfinite(scaledCoordinate(data, p, o.axisY, o.scaling)))
      continue;
    bool keep = o.select.empty() || (p.supplementary && !anyCos2);
    for (const Selector& s : o.select) {
      switch (s.kind) {
        case Selector::Kind::Contribution: keep = keep || contribution[k] > s.value; break;
        case Selector::Kind::Cos2: keep = keep || cos2[k] > s.value; break;
        case Selector::Kind::Top: keep = keep || (!p.supplementary && static_cast<double>(rank[k]) < s.value); break;
      }
    }
    drawn[k] = keep;
  }
  return drawn;
}

}  // namespace

MapLayout layoutMap(const FactorFile& file, const std::vector<std::string>& labels,
                    const MapOptions& options, const MeasureText& measure) {
  if (static_cast<int>(file.coords.size()) != file.points()) throw Failure("the results hold no coordinates");
  MapData data = mapDataOfFactorFile(file, labels, std::nullopt);
  data.shares = options.inertiaShares;
  return layoutMap(data, options, measure);
}

MapLayout layoutMap(const MapData& data, const MapOptions& options, const MeasureText& measure) {
  if (const std::string missing = whatIsMissing(data, options); !missing.empty()) throw Failure(missing);
  MapLayout m;
  m.options = options;
  m.options.inertiaShares = data.shares;
  m.rows = data.rows();
  m.columns = data.columns();
  m.total = static_cast<int>(data.points.size());
  m.suiteNumbers = data.suiteNumbers;
  m.survey = data.survey;
  m.plot = Box{marginLeft, marginTop, options.width - marginRight, options.height - marginBottom};

  // The points drawn, in the map's scaling.
  const std::vector<bool> drawn = pointsDrawn(data, options);
  for (std::size_t k = 0; k < data.points.size(); ++k) {
    if (!drawn[k]) {
      ++m.leftOut;
      continue;
    }
    const MapPointData& d = data.points[k];
    MapPoint p;
    p.id = d.id;
    p.row = d.row;
    p.supplementary = d.supplementary;
    p.group = d.group;
    p.data = k;
    p.fx = scaledCoordinate(data, d, options.axisX, options.scaling);
    p.fy = scaledCoordinate(data, d, options.axisY, options.scaling);
    m.points.push_back(p);
  }
  if (m.points.size() > smallMapPoints) m.marker = 2.5;

  // The ellipses in the map's scaling: the resampled places scaled as the point's own.
  std::vector<std::optional<ca::PlaneEllipse>> ellipses(m.points.size());
  if (options.ellipses)
    for (std::size_t k = 0; k < m.points.size(); ++k) {
      const MapPointData& d = data.points[m.points[k].data];
      if (d.ellipseMean.empty()) continue;
      const Eigen::Index f = static_cast<Eigen::Index>(d.ellipseMean.size());
      const Eigen::Index a = options.axisX - 1, b = options.axisY - 1;
      const double sa = scalingFactor(data, d, options.axisX, options.scaling),
                   sb = scalingFactor(data, d, options.axisY, options.scaling);
      Eigen::VectorXd mean(2);
      mean << d.ellipseMean[static_cast<std::size_t>(a)] * sa, d.ellipseMean[static_cast<std::size_t>(b)] * sb;
      Eigen::MatrixXd cov(2, 2);
      const auto c = [&](Eigen::Index i, Eigen::Index j) { return d.ellipseCovariance[static_cast<std::size_t>(i * f + j)]; };
      cov << c(a, a) * sa * sa, c(a, b) * sa * sb, c(b, a) * sa * sb, c(b, b) * sb * sb;
      if (!cov.allFinite() || !mean.allFinite()) continue;
      ellipses[k] = ca::planeEllipse(mean, cov, 0, 1);
    }

  // The extent of the points and their ellipses, the origin included, with some room around.
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  for (const MapPoint& p : m.points) {
    xmin = std::min(xmin, p.fx), xmax = std::max(xmax, p.fx);
    ymin = std::min(ymin, p.fy), ymax = std::max(ymax, p.fy);
  }
  for (const auto& e : ellipses) {
    if (!e) continue;
    const double c = std::cos(e->angle), s = std::sin(e->angle);
    const double hw = std::hypot(e->major * c, e->minor * s), hh = std::hypot(e->major * s, e->minor * c);
    xmin = std::min(xmin, e->centreX - hw), xmax = std::max(xmax, e->centreX + hw);
    ymin = std::min(ymin, e->centreY - hh), ymax = std::max(ymax, e->centreY + hh);
  }
  double rx = xmax - xmin, ry = ymax - ymin;
  double span = std::max(rx, ry);
  if (span == 0) span = 1;
  // A flat extent still gets a little height, so that the scale stays finite.
  rx = std::max(rx, span * 0.02);
  ry = std::max(ry, span * 0.02);
  const double pad = 0.06;
  xmin -= pad * rx, xmax = xmin + rx * (1 + 2 * pad);
  ymin -= pad * ry, ymax = ymin + ry * (1 + 2 * pad);
  rx = xmax - xmin, ry = ymax - ymin;
  MapTransform& t = m.transform;
  t.scale = std::min(m.plot.width() / rx, m.plot.height() / ry);
  t.originX = m.plot.x0 + (m.plot.width() - t.scale * rx) / 2 - t.scale * xmin;
  t.originY = m.plot.y0 + (m.plot.height() - t.scale * ry) / 2 + t.scale * ymax;
  for (std::size_t k = 0; k < m.points.size(); ++k) {
    MapPoint& p = m.points[k];
    p.x = t.x(p.fx);
    p.y = t.y(p.fy);
    if (!ellipses[k]) continue;
    const ca::PlaneEllipse& e = *ellipses[k];
    const double c = std::cos(e.angle), s = std::sin(e.angle);
    for (int step = 0; step < 72; ++step) {
      const double u = 2 * M_PI * step / 72;
      const double ex = e.centreX + e.major * c * std::cos(u) - e.minor * s * std::sin(u);
      const double ey = e.centreY + e.major * s * std::cos(u) + e.minor * c * std::sin(u);
      p.ellipse.emplace_back(t.x(ex), t.y(ey));
    }
  }

  // Ticks every 1, 2 or 5 times a power of ten, about 90 units apart.
  double step = niceStep(90 / t.scale);
  m.ticksX = ticksBetween((m.plot.x0 - t.originX) / t.scale, (m.plot.x1 - t.originX) / t.scale,
                          step, false, t);
  m.ticksY = ticksBetween((t.originY - m.plot.y1) / t.scale, (t.originY - m.plot.y0) / t.scale,
                          step, true, t);

  // Labels. A map of up to a hundred points has room for every label: the
  // most crowded points are labelled first, while there is most room around
  // them, and a label may go as far out as it needs. On a larger map, where
  // labels set far out would make a web of leader lines, the points that
  // matter most are labelled first: the supplementary points, then by their
  // contribution to the plane (or the weights given, or their distance from
  // the origin), each label near its point or not at all.
  const std::size_t n = m.points.size();
  const bool small = n <= farLabelPoints;
  const double diagonal = std::hypot(m.plot.width(), m.plot.height());
  Placer placer(m, small ? diagonal : std::min(diagonal, n <= smallMapPoints ? 120.0 : 90.0));
  std::vector<double> rank(n, 0);
  for (std::size_t a = 0; a < n; ++a) {
    if (!small) {
      const MapPoint& p = m.points[a];
      const MapPointData& d = data.points[p.data];
      const double contribution = planeContribution(data, d, options.axisX, options.axisY);
      if (d.supplementary) rank[a] = 1e300;
      else if (std::isfinite(contribution)) rank[a] = contribution;
      else if (p.data < options.weights.size()) rank[a] = options.weights[p.data];
      else rank[a] = double(p.fx) * p.fx + double(p.fy) * p.fy;
      continue;
    }
    for (std::size_t b = 0; b < n; ++b)
      if (a != b && std::hypot(m.points[a].x - m.points[b].x, m.points[a].y - m.points[b].y) < 40) rank[a] += 1;
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank[a] > rank[b]; });
  m.labels.resize(n);
  for (std::size_t k : order) {
    MapLabel& l = m.labels[k];
    l.point = static_cast<int>(k);
    const std::string& name = data.points[m.points[k].data].name;
    l.text = !name.empty() ? shortened(shownName(name)) : std::to_string(m.points[k].id);
    if (!placer.place(l, measure(l.text))) ++m.unlabelled;
  }
  return m;
}

namespace {

// What the map is drawn on: a cairo context (PNG, PDF), or an SVG written
// element by element, which keeps its texts as text.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void fillBox(const Box& b, Rgb c) = 0;
  virtual void strokeBox(const Box& b, Rgb c, double width) = 0;
  // Segments (x0, y0, x1, y1), drawn as one path.
  virtual void segments(const std::vector<std::array<double, 4>>& s, Rgb c, double width, bool dashed) = 0;
  // A closed line through the points.
  virtual void outline(const std::vector<std::pair<double, double>>& points, Rgb c, double width) = 0;
  // Markers, filled or (open) drawn as their outline.
  virtual void disc(double x, double y, double r, Rgb c, bool open = false) = 0;
  virtual void triangle(double x, double y, double r, Rgb c, bool open = false) = 0;
  // Text from the start of its baseline; turned a quarter left when `up`.
  virtual void text(double x, double y, const std::string& t, double size, bool bold, Rgb c, bool up = false) = 0;
};

// Widths of texts in the map's font, as cairo measures them for every surface.
class TextMeter {
 public:
  TextMeter()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)), cr_(cairo_create(surface_)) {
    setFontOptions(cr_);
  }
  ~TextMeter() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  TextMeter(const TextMeter&) = delete;
  TextMeter& operator=(const TextMeter&) = delete;
  double width(const std::string& t, double size, bool bold = false) {
    selectFont(cr_, size, bold);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, t.c_str(), &e);
    return e.x_advance;
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

class CairoCanvas : public Canvas {
 public:
  explicit CairoCanvas(cairo_t* cr) : cr_(cr) { setFontOptions(cr_); }
  void fillBox(const Box& b, Rgb c) override {
    setColour(cr_, c);
    cairo_rectangle(cr_, b.x0, b.y0, b.width(), b.height());
    cairo_fill(cr_);
  }
  void strokeBox(const Box& b, Rgb c, double width) override {
    setColour(cr_, c);
    cairo_set_line_width(cr_, width);
    cairo_rectangle(cr_, b.x0, b.y0, b.width(), b.height());
    cairo_stroke(cr_);
  }
  void segments(const std::vector<std::array<double, 4>>& s, Rgb c, double width, bool dashed) override {
    setColour(cr_, c);
    cairo_set_line_width(cr_, width);
    const double dash[2] = {5, 3};
    cairo_set_dash(cr_, dash, dashed ? 2 : 0, 0);
    for (const auto& l : s) {
      cairo_move_to(cr_, l[0], l[1]);
      cairo_line_to(cr_, l[2], l[3]);
    }
    cairo_stroke(cr_);
    cairo_set_dash(cr_, nullptr, 0, 0);
  }
  void outline(const std::vector<std::pair<double, double>>& points, Rgb c, double width) override {
    if (points.empty()) return;
    setColour(cr_, c);
    cairo_set_line_width(cr_, width);
    cairo_move_to(cr_, points[0].first, points[0].second);
    for (std::size_t k = 1; k < points.size(); ++k) cairo_line_to(cr_, points[k].first, points[k].second);
    cairo_close_path(cr_);
    cairo_stroke(cr_);
  }
  void disc(double x, double y, double r, Rgb c, bool open) override {
    setColour(cr_, c);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x, y, open ? r - 0.6 : r, 0, 2 * M_PI);
    finish(open);
  }
  void triangle(double x, double y, double r, Rgb c, bool open) override {
    setColour(cr_, c);
    const double d = open ? 0.6 : 0;
    cairo_move_to(cr_, x, y - r + d);
    cairo_line_to(cr_, x + r - d, y + r - d);
    cairo_line_to(cr_, x - r + d, y + r - d);
    cairo_close_path(cr_);
    finish(open);
  }
  void text(double x, double y, const std::string& t, double size, bool bold, Rgb c, bool up) override {
    selectFont(cr_, size, bold);
    setColour(cr_, c);
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    if (up) cairo_rotate(cr_, -M_PI / 2);
    cairo_move_to(cr_, 0, 0);
    cairo_show_text(cr_, t.c_str());
    cairo_restore(cr_);
  }

 private:
  void finish(bool open) {
    if (!open) {
      cairo_fill(cr_);
      return;
    }
    cairo_set_line_width(cr_, 1.2);
    cairo_stroke(cr_);
  }
  cairo_t* cr_;
};

// An SVG of the map in plain elements: paths for the shapes (circles as four
// curves), <text> for every text, so that an editor can change them.
class SvgCanvas : public Canvas {
 public:
  SvgCanvas(double width, double height) {
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
            number(width) + "pt\" height=\"" + number(height) + "pt\" viewBox=\"0 0 " + number(width) + " " +
            number(height) + "\">\n";
  }
  std::string finish() { return out_ + "</svg>\n"; }
  void fillBox(const Box& b, Rgb c) override {
    path("fill-rule:nonzero;fill:" + colour(c) + ";fill-opacity:1;stroke:none;", boxPath(b));
  }
  void strokeBox(const Box& b, Rgb c, double width) override {
    path("fill:none;stroke-width:" + number(width) + ";stroke:" + colour(c) + ";stroke-opacity:1;", boxPath(b));
  }
  void segments(const std::vector<std::array<double, 4>>& s, Rgb c, double width, bool dashed) override {
    if (s.empty()) return;
    std::string d;
    for (const auto& l : s) d += "M " + number(l[0]) + " " + number(l[1]) + " L " + number(l[2]) + " " + number(l[3]) + " ";
    d.pop_back();
    path("fill:none;stroke-width:" + number(width) + ";stroke:" + colour(c) + ";stroke-opacity:1;" +
             (dashed ? "stroke-dasharray:5,3;" : ""),
         d);
  }
  void outline(const std::vector<std::pair<double, double>>& points, Rgb c, double width) override {
    if (points.empty()) return;
    std::string d = "M " + number(points[0].first) + " " + number(points[0].second);
    for (std::size_t k = 1; k < points.size(); ++k) d += " L " + number(points[k].first) + " " + number(points[k].second);
    path("fill:none;stroke-width:" + number(width) + ";stroke:" + colour(c) + ";stroke-opacity:1;", d + " Z");
  }
  void disc(double x, double y, double r, Rgb c, bool open) override {
    if (open) r -= 0.6;
    const double k = 0.5522847498 * r;  // four cubic curves make a circle
    std::string d = "M " + number(x + r) + " " + number(y);
    auto curve = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
      d += " C " + number(x1) + " " + number(y1) + " " + number(x2) + " " + number(y2) + " " + number(x3) + " " + number(y3);
    };
    curve(x + r, y + k, x + k, y + r, x, y + r);
    curve(x - k, y + r, x - r, y + k, x - r, y);
    curve(x - r, y - k, x - k, y - r, x, y - r);
    curve(x + k, y - r, x + r, y - k, x + r, y);
    path(markerStyle(c, open), d + " Z");
  }
  void triangle(double x, double y, double r, Rgb c, bool open) override {
    const double d = open ? 0.6 : 0;
    path(markerStyle(c, open), "M " + number(x) + " " + number(y - r + d) + " L " + number(x + r - d) + " " +
                                   number(y + r - d) + " L " + number(x - r + d) + " " + number(y + r - d) + " Z");
  }
  void text(double x, double y, const std::string& t, double size, bool bold, Rgb c, bool up) override {
    out_ += "<text x=\"" + number(up ? 0 : x) + "\" y=\"" + number(up ? 0 : y) + "\"";
    if (up) out_ += " transform=\"translate(" + number(x) + " " + number(y) + ") rotate(-90)\"";
    out_ += " style=\"font-family:'" + std::string(labelFont) + "';font-size:" + number(size) +
            "px;font-weight:" + (bold ? "bold" : "normal") + ";fill:" + colour(c) +
            ";fill-opacity:1;white-space:pre;\">" + escaped(t) + "</text>\n";
  }

 private:
  static std::string number(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.3f", v);
    std::string t = s;
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return t == "-0" ? "0" : t;
  }
  static std::string markerStyle(Rgb c, bool open) {
    if (open) return "fill:none;stroke-width:1.2;stroke:" + colour(c) + ";stroke-opacity:1;";
    return "fill-rule:nonzero;fill:" + colour(c) + ";fill-opacity:1;stroke:none;";
  }
  static std::string colour(Rgb c) {
    auto pc = [](double v) { return number(100 * v) + "%"; };
    return "rgb(" + pc(c.r) + "," + pc(c.g) + "," + pc(c.b) + ")";
  }
  static std::string boxPath(const Box& b) {
    return "M " + number(b.x0) + " " + number(b.y0) + " L " + number(b.x1) + " " + number(b.y0) + " L " +
           number(b.x1) + " " + number(b.y1) + " L " + number(b.x0) + " " + number(b.y1) + " Z";
  }
  static std::string escaped(const std::string& t) {
    std::string out;
    for (char ch : t) {
      switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
          // Control characters have no place in XML.
          out += static_cast<unsigned char>(ch) < 32 ? ' ' : ch;
      }
    }
    return out;
  }
  void path(const std::string& style, const std::string& d) {
    out_ += "<path style=\"" + style + "\" d=\"" + d + "\"/>\n";
  }
  std::string out_;
};

}  // namespace

const char* kindName(bool row, bool supplementary, bool survey) {
  if (survey)
    return supplementary ? (row ? _("Supplementary individuals") : _("Supplementary categories"))
                         : (row ? _("Individuals") : _("Categories"));
  return supplementary ? (row ? _("Supplementary rows") : _("Supplementary columns")) : (row ? _("Rows") : _("Columns"));
}

namespace {

// Rows as discs, columns as triangles; supplementary points open and in
// colours of their own; the points of a class of a clustering in its colour.
Rgb markerColour(const MapPoint& p) {
  if (p.group >= 0) return groupColour(p.group);
  return p.row ? (p.supplementary ? supRowColour : rowColour) : (p.supplementary ? supColumnColour : columnColour);
}

void drawMarker(Canvas& c, const MapPoint& p, double radius) {
  const Rgb colour = markerColour(p);
  // A triangle pointing up whose bounding square is centred on the point.
  if (p.row) c.disc(p.x, p.y, radius, colour, p.supplementary);
  else c.triangle(p.x, p.y, radius + 0.6, colour, p.supplementary);
}

void drawOn(Canvas& c, const MapLayout& m) {
  TextMeter meter;
  const MapOptions& o = m.options;
  const Box& plot = m.plot;
  const MapTransform& t = m.transform;
  const Rgb tickLine{0.55, 0.55, 0.55}, tickText{0.3, 0.3, 0.3}, ink{0.1, 0.1, 0.1};

  c.fillBox(Box{0, 0, o.width, o.height}, Rgb{1, 1, 1});
  // Frame, ticks and their values outside it.
  c.strokeBox(plot, tickLine, 0.8);
  for (const Tick& k : m.ticksX) {
    c.segments({{k.position, plot.y1, k.position, plot.y1 + 5}}, tickLine, 0.8, false);
    c.text(k.position - meter.width(k.text, tickFontSize) / 2, plot.y1 + 17, k.text, tickFontSize, false, tickText);
  }
  for (const Tick& k : m.ticksY) {
    c.segments({{plot.x0 - 5, k.position, plot.x0, k.position}}, tickLine, 0.8, false);
    c.text(plot.x0 - 8 - meter.width(k.text, tickFontSize), k.position + 3.5, k.text, tickFontSize, false, tickText);
  }
  auto axisName = [&](int axis) {
    const std::size_t k = static_cast<std::size_t>(axis - 1);
    if (k < o.inertiaShares.size() && std::isfinite(o.inertiaShares[k]))
      return fill(_("Factor {} ({} %)"), {std::to_string(axis), localNumber(o.inertiaShares[k], 1)});
    return fill(_("Factor {}"), {std::to_string(axis)});
  };
  const std::string nameX = axisName(o.axisX), nameY = axisName(o.axisY);
  const Rgb titleInk{0.15, 0.15, 0.15};
  c.text((plot.x0 + plot.x1) / 2 - meter.width(nameX, tickFontSize) / 2, plot.y1 + 38, nameX, tickFontSize, false, titleInk);
  c.text(plot.x0 - 52, (plot.y0 + plot.y1) / 2 + meter.width(nameY, tickFontSize) / 2, nameY, tickFontSize, false,
         titleInk, true);

  // The axes through the origin, within the frame.
  std::vector<std::array<double, 4>> axes;
  if (t.y(0) >= plot.y0 && t.y(0) <= plot.y1) axes.push_back({plot.x0, t.y(0), plot.x1, t.y(0)});
  if (t.x(0) >= plot.x0 && t.x(0) <= plot.x1) axes.push_back({t.x(0), plot.y0, t.x(0), plot.y1});
  c.segments(axes, Rgb{0.35, 0.35, 0.35}, 0.9, true);

  // Leaders, markers, then the labels on top.
  std::vector<std::array<double, 4>> leaders;
  for (const MapLabel& l : m.labels)
    if (l.shown && l.leader) leaders.push_back({l.fromX, l.fromY, l.toX, l.toY});
  for (const auto& l : leaders) c.segments({l}, Rgb{0.5, 0.5, 0.5}, 0.6, false);
  for (const MapPoint& p : m.points)
    if (!p.ellipse.empty()) c.outline(p.ellipse, markerColour(p), 0.8);
  for (const MapPoint& p : m.points) drawMarker(c, p, m.marker);
  for (const MapLabel& l : m.labels) {
    if (!l.shown) continue;
    const MapPoint& p = m.points[static_cast<std::size_t>(l.point)];
    const Rgb ink = p.supplementary ? (p.row ? supRowColour : supColumnColour) : p.row ? rowLabelColour : columnLabelColour;
    c.text(l.textX, l.textY, l.text, labelFontSize, false, ink);
  }

  // Title on the left of the top margin, the legend on its right.
  if (!o.title.empty()) c.text(plot.x0, 34, o.title, titleFontSize, true, ink);
  const double legendSize = tickFontSize + 1;
  struct Entry {
    MapPoint marker;
    std::string text;
  };
  std::vector<Entry> legend;
  // The kinds of points drawn in their own colours (not those of a clustering's classes).
  auto present = [&](bool row, bool sup) {
    return std::any_of(m.points.begin(), m.points.end(),
                       [&](const MapPoint& p) { return p.row == row && p.supplementary == sup && p.group < 0; });
  };
  for (bool sup : {false, true})
    for (bool row : {true, false}) {
      if (!present(row, sup)) continue;
      std::string text;
      if (m.suiteNumbers && !sup)
        text = row ? (m.rows == 1 ? std::string(_("Row 1")) : fill(_("Rows 1 to {}"), {std::to_string(m.rows)}))
                   : m.columns == 1 ? fill(_("Column {}"), {std::to_string(m.rows + 1)})
                                    : fill(_("Columns {} to {}"), {std::to_string(m.rows + 1),
                                                                   std::to_string(m.rows + m.columns)});
      else
        text = kindName(row, sup, m.survey);
      MapPoint marker;
      marker.row = row;
      marker.supplementary = sup;
      legend.push_back(Entry{marker, text});
    }
  // The classes of a clustering: their side's entry, then a marker in each
  // class's colour with its number.
  std::vector<Entry> classes;
  for (const MapPoint& p : m.points)
    if (p.group >= 0 && std::none_of(classes.begin(), classes.end(), [&](const Entry& e) { return e.marker.group == p.group; })) {
      MapPoint marker;
      marker.row = p.row;
      marker.group = p.group;
      classes.push_back(Entry{marker, std::to_string(p.group + 1)});
    }
  std::sort(classes.begin(), classes.end(), [](const Entry& a, const Entry& b) { return a.marker.group < b.marker.group; });
  if (!classes.empty()) {
    MapPoint none;
    none.x = -1;  // a caption without a marker
    legend.push_back(Entry{none, _("Clusters")});
    legend.insert(legend.end(), classes.begin(), classes.end());
  }
  auto advance = [&](const Entry& e) {
    const bool caption = e.marker.x < 0, number = e.marker.group >= 0;
    return (caption ? 0 : 14) + meter.width(e.text, legendSize) + (number ? 9 : 22);
  };
  double x = plot.x1;
  for (const Entry& e : legend) x -= advance(e);
  // The last entry ends 10 short of the frame's right side.
  if (!legend.empty()) x += (legend.back().marker.group >= 0 ? 9 : 22) - 10;
  const double y = 34;
  for (Entry& e : legend) {
    const double step = advance(e);
    if (e.marker.x < 0) {
      c.text(x, y, e.text, legendSize, false, ink);
    } else {
      e.marker.x = x + 5;
      e.marker.y = y - 4;
      drawMarker(c, e.marker, markerRadius);
      c.text(x + 14, y, e.text, legendSize, false, ink);
    }
    x += step;
  }

  // Under the frame on the left: how many points are not drawn.
  if (m.leftOut > 0) {
    std::string note = fill(_("{} of {} points drawn"), {std::to_string(m.points.size()), std::to_string(m.total)});
    c.text(plot.x0, plot.y1 + 52, note, tickFontSize, false, tickText);
  }
  // Under the frame on the right: how many points have no label.
  if (m.unlabelled > 0) {
    std::string note = fill(_("{} of {} points without a label (no room)"),
                            {std::to_string(m.unlabelled), std::to_string(m.points.size())});
    c.text(plot.x1 - meter.width(note, tickFontSize), plot.y1 + 52, note, tickFontSize, false, tickText);
  }
}

}  // namespace

void drawMap(cairo_t* cr, const MapLayout& layout) {
  CairoCanvas canvas(cr);
  drawOn(canvas, layout);
}

std::string mapSvg(const MapLayout& layout) {
  SvgCanvas canvas(layout.options.width, layout.options.height);
  drawOn(canvas, layout);
  return canvas.finish();
}

const char* extensionOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::Svg: return ".svg";
    case ImageFormat::Png: return ".png";
    case ImageFormat::Pdf: return ".pdf";
  }
  return "";
}

void writeCairoImage(ImageFormat format, double width, double height, Output& output,
                     const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* surface = nullptr;
  switch (format) {
    case ImageFormat::Svg: surface = cairo_svg_surface_create_for_stream(writeToOutput, &output, width, height); break;
    case ImageFormat::Pdf: surface = cairo_pdf_surface_create_for_stream(writeToOutput, &output, width, height); break;
    case ImageFormat::Png:
      surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(width)),
                                           static_cast<int>(std::ceil(height)));
      break;
  }
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS && format == ImageFormat::Png)
    status = cairo_surface_write_to_png_stream(surface, writeToOutput, &output);
  finishSurface(surface, status, output, N_("the picture cannot be written ({})"));
}

void writeMapImage(const MapLayout& layout, ImageFormat format, Output& output) {
  if (format == ImageFormat::Svg) {
    output.write(mapSvg(layout));
    return;
  }
  writeCairoImage(format, layout.options.width, layout.options.height, output,
                  [&](cairo_t* cr) { drawMap(cr, layout); });
}

}  // namespace meridot::companion
