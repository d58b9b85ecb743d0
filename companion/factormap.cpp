#include "companion/factormap.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>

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

Box markerBox(const MapPoint& p) {
  const double r = markerRadius + 1.5;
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

struct Placer {
  const MapLayout& layout;
  std::vector<Box> markers;
  std::vector<const MapLabel*> placed;

  Cost cost(const MapLabel& c, std::size_t self) const {
    Cost k;
    const Box& box = c.box;
    const MapPoint& own = layout.points[self];
    for (std::size_t m = 0; m < markers.size(); ++m) {
      if (box.overlaps(markers[m])) k.hard += overlapArea(box, markers[m]) + 10;
      // A leader may leave through the markers that cover the point's own.
      const MapPoint& other = layout.points[m];
      bool touching = std::hypot(other.x - own.x, other.y - own.y) < 3 * markerRadius;
      if (c.leader && !touching && segmentCrosses(c.fromX, c.fromY, c.toX, c.toY, markers[m])) k.soft += 1;
    }
    for (const MapLabel* l : placed) {
      if (box.overlaps(l->box)) k.hard += overlapArea(box, l->box) + 10;
      if (l->leader && segmentCrosses(l->fromX, l->fromY, l->toX, l->toY, box)) k.hard += 10;
      if (c.leader && segmentCrosses(c.fromX, c.fromY, c.toX, c.toY, l->box)) k.soft += 5;
    }
    return k;
  }

  void place(MapLabel& label, const TextSize& size) {
    const MapPoint& p = layout.points[static_cast<std::size_t>(label.point)];
    const double w = size.width + 2 * labelPadding;
    const double h = size.ascent + size.descent + 2 * labelPadding;
    const double first = markerRadius + 2;
    const double step = 0.5 * h;
    const double reach = std::hypot(layout.plot.width(), layout.plot.height());
    // Preferred directions around the point: right, upper right, lower right,
    // left, upper left, lower left, above, below; farther out, 24 directions.
    static const double near[8] = {0, 45, -45, 180, 135, 225, 90, 270};
    bool found = false;
    Cost best;
    MapLabel chosen = label;
    // Once a place free of hard conflicts is found, a few more rings are
    // searched for one whose leader crosses nothing either.
    int lastRing = -1;
    for (int ring = 0; first + ring * step < reach && (lastRing < 0 || ring <= lastRing); ++ring) {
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
        MapLabel c = label;
        c.box = Box{ax - left * w, ay - above * h, ax + (1 - left) * w, ay + (1 - above) * h};
        if (!c.box.inside(layout.plot)) continue;  // never outside the frame
        c.textX = c.box.x0 + labelPadding;
        c.textY = c.box.y0 + labelPadding + size.ascent;
        c.leader = ring >= 1;
        if (c.leader) {
          nearestOnBox(c.box, p.x, p.y, c.toX, c.toY);
          double len = std::hypot(c.toX - p.x, c.toY - p.y);
          c.fromX = p.x + (c.toX - p.x) * (markerRadius + 1) / len;
          c.fromY = p.y + (c.toY - p.y) * (markerRadius + 1) / len;
        }
        Cost cst = cost(c, static_cast<std::size_t>(label.point));
        if (!found || cst < best) {
          found = true;
          best = cst;
          chosen = c;
          if (cst.hard == 0 && cst.soft == 0) {
            label = c;
            label.clear = true;
            return;
          }
          if (cst.hard == 0 && lastRing < 0) lastRing = ring + 3;
        }
      }
    }
    label = chosen;
    label.clear = found && best.hard == 0;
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
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    out.push_back(Tick{v, vertical ? t.y(v) : t.x(v), text});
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

MapLayout layoutMap(const FactorFile& file, const std::vector<std::string>& labels,
                    const MapOptions& options, const MeasureText& measure) {
  if (options.axisX < 1 || options.axisX > factorsInFile || options.axisY < 1 ||
      options.axisY > factorsInFile || options.axisX == options.axisY)
    throw Failure("the map needs two different factors from 1 to 4");
  if (static_cast<int>(file.coords.size()) != file.points()) throw Failure("the results hold no coordinates");
  MapLayout m;
  m.options = options;
  m.rows = file.rows;
  m.columns = file.columns;
  m.plot = Box{marginLeft, marginTop, options.width - marginRight, options.height - marginBottom};

  // The extent of the points, the origin included, with some room around.
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  for (const auto& c : file.coords) {
    double fx = c[static_cast<std::size_t>(options.axisX - 1)];
    double fy = c[static_cast<std::size_t>(options.axisY - 1)];
    xmin = std::min(xmin, fx), xmax = std::max(xmax, fx);
    ymin = std::min(ymin, fy), ymax = std::max(ymax, fy);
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

  for (int k = 1; k <= file.points(); ++k) {
    const auto& c = file.coords[static_cast<std::size_t>(k - 1)];
    MapPoint p;
    p.id = k;
    p.row = file.isRow(k);
    p.fx = c[static_cast<std::size_t>(options.axisX - 1)];
    p.fy = c[static_cast<std::size_t>(options.axisY - 1)];
    p.x = t.x(p.fx);
    p.y = t.y(p.fy);
    m.points.push_back(p);
  }

  // Ticks every 1, 2 or 5 times a power of ten, about 90 units apart.
  double step = niceStep(90 / t.scale);
  m.ticksX = ticksBetween((m.plot.x0 - t.originX) / t.scale, (m.plot.x1 - t.originX) / t.scale,
                          step, false, t);
  m.ticksY = ticksBetween((t.originY - m.plot.y1) / t.scale, (t.originY - m.plot.y0) / t.scale,
                          step, true, t);

  // Labels: the most crowded points first, while there is most room around them.
  Placer placer{m, {}, {}};
  for (const MapPoint& p : m.points) placer.markers.push_back(markerBox(p));
  std::vector<int> neighbours(m.points.size(), 0);
  for (std::size_t a = 0; a < m.points.size(); ++a)
    for (std::size_t b = 0; b < m.points.size(); ++b)
      if (a != b && std::hypot(m.points[a].x - m.points[b].x, m.points[a].y - m.points[b].y) < 40)
        ++neighbours[a];
  std::vector<std::size_t> order(m.points.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return neighbours[a] > neighbours[b]; });
  m.labels.resize(m.points.size());
  for (std::size_t k : order) {
    MapLabel& l = m.labels[k];
    l.point = static_cast<int>(k);
    l.text = (k < labels.size() && !labels[k].empty()) ? shortened(labels[k])
                                                       : std::to_string(m.points[k].id);
    placer.place(l, measure(l.text));
    if (!l.clear) ++m.crowdedLabels;
    placer.placed.push_back(&l);
  }
  return m;
}

namespace {

void drawMarker(cairo_t* cr, const MapPoint& p) {
  setColour(cr, p.row ? rowColour : columnColour);
  if (p.row) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, p.x, p.y, markerRadius, 0, 2 * M_PI);
  } else {
    // A triangle pointing up whose bounding square is centred on the point.
    const double r = markerRadius + 0.6;
    cairo_move_to(cr, p.x, p.y - r);
    cairo_line_to(cr, p.x + r, p.y + r);
    cairo_line_to(cr, p.x - r, p.y + r);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
}

void showText(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

double textWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

}  // namespace

void drawMap(cairo_t* cr, const MapLayout& m) {
  setFontOptions(cr);
  const MapOptions& o = m.options;
  const Box& plot = m.plot;
  const MapTransform& t = m.transform;

  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  // Frame, ticks and their values outside it.
  cairo_set_line_width(cr, 0.8);
  cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
  cairo_rectangle(cr, plot.x0, plot.y0, plot.width(), plot.height());
  cairo_stroke(cr);
  selectFont(cr, tickFontSize);
  for (const Tick& k : m.ticksX) {
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    cairo_move_to(cr, k.position, plot.y1);
    cairo_line_to(cr, k.position, plot.y1 + 5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    showText(cr, k.position - textWidth(cr, k.text) / 2, plot.y1 + 17, k.text);
  }
  for (const Tick& k : m.ticksY) {
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    cairo_move_to(cr, plot.x0 - 5, k.position);
    cairo_line_to(cr, plot.x0, k.position);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    showText(cr, plot.x0 - 8 - textWidth(cr, k.text), k.position + 3.5, k.text);
  }
  cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
  std::string nameX = "Facteur " + std::to_string(o.axisX);
  std::string nameY = "Facteur " + std::to_string(o.axisY);
  showText(cr, (plot.x0 + plot.x1) / 2 - textWidth(cr, nameX) / 2, plot.y1 + 38, nameX);
  cairo_save(cr);
  cairo_translate(cr, plot.x0 - 52, (plot.y0 + plot.y1) / 2 + textWidth(cr, nameY) / 2);
  cairo_rotate(cr, -M_PI / 2);
  showText(cr, 0, 0, nameY);
  cairo_restore(cr);

  // The axes through the origin.
  cairo_save(cr);
  cairo_rectangle(cr, plot.x0, plot.y0, plot.width(), plot.height());
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
  cairo_set_line_width(cr, 0.9);
  const double dash[2] = {5, 3};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_move_to(cr, plot.x0, t.y(0));
  cairo_line_to(cr, plot.x1, t.y(0));
  cairo_move_to(cr, t.x(0), plot.y0);
  cairo_line_to(cr, t.x(0), plot.y1);
  cairo_stroke(cr);
  cairo_restore(cr);

  // Leaders, markers, then the labels on top.
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_set_line_width(cr, 0.6);
  for (const MapLabel& l : m.labels) {
    if (!l.leader) continue;
    cairo_move_to(cr, l.fromX, l.fromY);
    cairo_line_to(cr, l.toX, l.toY);
    cairo_stroke(cr);
  }
  for (const MapPoint& p : m.points) drawMarker(cr, p);
  selectFont(cr, labelFontSize);
  for (const MapLabel& l : m.labels) {
    setColour(cr, m.points[static_cast<std::size_t>(l.point)].row ? rowLabelColour : columnLabelColour);
    showText(cr, l.textX, l.textY, l.text);
  }

  // Title on the left of the top margin, the legend on its right.
  if (!o.title.empty()) {
    selectFont(cr, titleFontSize, true);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    showText(cr, plot.x0, 34, o.title);
  }
  selectFont(cr, tickFontSize + 1);
  std::string rowsText = m.rows == 1 ? "Ligne 1" : "Lignes 1 \xC3\xA0 " + std::to_string(m.rows);
  std::string columnsText = m.columns == 1
                                ? "Colonne " + std::to_string(m.rows + 1)
                                : "Colonnes " + std::to_string(m.rows + 1) + " \xC3\xA0 " +
                                      std::to_string(m.rows + m.columns);
  double x = plot.x1 - textWidth(cr, columnsText) - textWidth(cr, rowsText) - 60;
  const double y = 34;
  drawMarker(cr, MapPoint{0, true, 0, 0, x + 5, y - 4});
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  showText(cr, x + 14, y, rowsText);
  x += 14 + textWidth(cr, rowsText) + 22;
  drawMarker(cr, MapPoint{0, false, 0, 0, x + 5, y - 4});
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  showText(cr, x + 14, y, columnsText);
}

const char* extensionOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::Svg: return ".svg";
    case ImageFormat::Png: return ".png";
    case ImageFormat::Pdf: return ".pdf";
  }
  return "";
}

void writeMapImage(const MapLayout& layout, ImageFormat format, const std::filesystem::path& path) {
  writeImage(format, path, layout.options.width, layout.options.height,
             [&](cairo_t* cr) { drawMap(cr, layout); });
}

void writeImage(ImageFormat format, const std::filesystem::path& path, double w, double h,
                const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* surface = nullptr;
  switch (format) {
    case ImageFormat::Svg: surface = cairo_svg_surface_create(path.c_str(), w, h); break;
    case ImageFormat::Pdf: surface = cairo_pdf_surface_create(path.c_str(), w, h); break;
    case ImageFormat::Png:
      surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(w)),
                                           static_cast<int>(std::ceil(h)));
      break;
  }
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS && format == ImageFormat::Png)
    status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    throw Failure(path.string() + ": the picture cannot be written (" +
                  cairo_status_to_string(status) + ")");
}

}  // namespace meridot::companion
