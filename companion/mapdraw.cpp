// The factor map drawn: on a cairo surface (PNG, PDF) or as SVG text, from
// its layout.
#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "companion/cairo_output.h"
#include "companion/factormap.h"
#include "companion/i18n.h"
#include "companion/numberform.h"
#include "companion/support.h"

namespace meridot::companion {

namespace {

// Named both in selectFont and in the SVG's text style, so the widths cairo measures belong to the
// family the SVG asks for; change it in one place and texts no longer fit the room kept for them.
constexpr const char* labelFont = "DejaVu Sans";
constexpr double tickFontSize = 10;
constexpr double titleFontSize = 15;

// Metrics must not depend on the surface: no hinting, no rounded advances,
// for the layout's measure as for every drawing.
void setFontOptions(cairo_t* cr) {
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  // Cairo keeps its own copy of the options, so they can be destroyed straight after.
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
}

// Face and size stay set on the context until the next call, so a text of another size or weight
// has to select its font again before it is measured or shown.
void selectFont(cairo_t* cr, double size, bool bold = false) {
  cairo_select_font_face(cr, labelFont, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

void setColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

}  // namespace

// The returned function shares ownership of its surface and context, so it can be copied and kept
// after this call ends. The font is selected once, here, which means label sizes hold for
// labelFontSize in the normal weight only.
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
    // From the leftmost to the rightmost of ink and advance. With an advance of 40, a bearing of
    // -1 and ink 42 wide, the right end is max(40, 41) = 41, the left end -1, and the width 42.
    s.width = std::max(e.x_advance, e.x_bearing + e.width) - std::min(0.0, e.x_bearing);
    // Bearings count downwards from the baseline, so ink above it has a negative y_bearing. Taking
    // the font's ascent as the least value gives labels with and without tall letters the same
    // height.
    s.ascent = std::max(f.ascent, -e.y_bearing);
    // The ink's lower edge under the baseline: a y_bearing of -8 and a height of 11 reach 3 below
    // it.
    s.descent = std::max(f.descent, e.y_bearing + e.height);
    return s;
  };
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
  // The radius is half the side of the triangle's bounding square, not the distance from its
  // centre to its corners.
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
  // A copy would hold the same raw pointers and destroy them a second time.
  TextMeter(const TextMeter&) = delete;
  TextMeter& operator=(const TextMeter&) = delete;
  // The advance, not the ink, so spaces at the ends of a text count too. Callers use it to centre
  // and right-align, since the canvases draw from the start of the baseline only.
  double width(const std::string& t, double size, bool bold = false) {
    selectFont(cr_, size, bold);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, t.c_str(), &e);
    return e.x_advance;
  }

 private:
  // Declared before cr_ because members are initialised in this order and the context is created
  // from the surface.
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
    // A count of 0 switches dashing off, so the same call serves solid lines.
    cairo_set_dash(cr_, dash, dashed ? 2 : 0, 0);
    for (const auto& l : s) {
      cairo_move_to(cr_, l[0], l[1]);
      cairo_line_to(cr_, l[2], l[3]);
    }
    cairo_stroke(cr_);
    // The dash pattern is state of the context; left set, it would also break up the frames,
    // outlines and open markers stroked later.
    cairo_set_dash(cr_, nullptr, 0, 0);
  }
  void outline(const std::vector<std::pair<double, double>>& points, Rgb c, double width) override {
    if (points.empty()) return;
    setColour(cr_, c);
    cairo_set_line_width(cr_, width);
    cairo_move_to(cr_, points[0].first, points[0].second);
    for (std::size_t k = 1; k < points.size(); ++k) cairo_line_to(cr_, points[k].first, points[k].second);
    // Closing joins the last point to the first, so the caller need not repeat the first one.
    cairo_close_path(cr_);
    cairo_stroke(cr_);
  }
  void disc(double x, double y, double r, Rgb c, bool open) override {
    setColour(cr_, c);
    // Without a new sub-path cairo_arc would first draw a line from the current point. There can
    // be one: cairo_show_text leaves it at the end of the text, and cairo_restore does not bring
    // back the path, so a legend's disc would be tied to the entry before it.
    cairo_new_sub_path(cr_);
    // An open marker's line is 1.2 wide and lies half on each side of its path, so the path is
    // drawn 0.6 further in. With r = 4 the path runs at 3.4 and the line ends at 4, the edge of a
    // filled disc.
    cairo_arc(cr_, x, y, open ? r - 0.6 : r, 0, 2 * M_PI);
    finish(open);
  }
  void triangle(double x, double y, double r, Rgb c, bool open) override {
    setColour(cr_, c);
    const double d = open ? 0.6 : 0;
    // The y axis points down: y - r is the tip and y + r the base.
    cairo_move_to(cr_, x, y - r + d);
    cairo_line_to(cr_, x + r - d, y + r - d);
    cairo_line_to(cr_, x - r + d, y + r - d);
    cairo_close_path(cr_);
    finish(open);
  }
  void text(double x, double y, const std::string& t, double size, bool bold, Rgb c, bool up) override {
    selectFont(cr_, size, bold);
    setColour(cr_, c);
    // Keeps the shift and the turn below from moving whatever is drawn next.
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    // With y pointing down a negative angle turns to the left, so the text reads upwards. The
    // shift comes first, so that the turn is about the start of the baseline.
    if (up) cairo_rotate(cr_, -M_PI / 2);
    cairo_move_to(cr_, 0, 0);
    cairo_show_text(cr_, t.c_str());
    cairo_restore(cr_);
  }

 private:
  // Both cairo_fill and cairo_stroke clear the path, so the next marker does not draw this one
  // again.
  void finish(bool open) {
    if (!open) {
      cairo_fill(cr_);
      return;
    }
    cairo_set_line_width(cr_, 1.2);
    cairo_stroke(cr_);
  }
  // Borrowed: whoever made the context destroys it, after the canvas is done.
  cairo_t* cr_;
};

// An SVG of the map in plain elements: paths for the shapes (circles as four
// curves), <text> for every text, so that an editor can change them.
class SvgCanvas : public Canvas {
 public:
  // The viewBox repeats the width and height without their unit, so one unit of the layout is one
  // point and the coordinates are written as they are.
  SvgCanvas(double width, double height) {
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
            number(width) + "pt\" height=\"" + number(height) + "pt\" viewBox=\"0 0 " + number(width) + " " +
            number(height) + "\">\n";
  }
  // The closing tag goes on the returned copy only; out_ itself stays open.
  std::string finish() { return out_ + "</svg>\n"; }
  void fillBox(const Box& b, Rgb c) override {
    path("fill-rule:nonzero;fill:" + colour(c) + ";fill-opacity:1;stroke:none;", boxPath(b));
  }
  void strokeBox(const Box& b, Rgb c, double width) override {
    path("fill:none;stroke-width:" + number(width) + ";stroke:" + colour(c) + ";stroke-opacity:1;", boxPath(b));
  }
  void segments(const std::vector<std::array<double, 4>>& s, Rgb c, double width, bool dashed) override {
    // Besides sparing an empty path, this guards the pop_back below, which must not be called on
    // an empty string. It happens when neither axis through the origin crosses the frame.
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
    // The length of each curve's handles as a share of the radius, 4/3 · (√2 - 1).
    const double k = 0.5522847498 * r;  // four cubic curves make a circle
    std::string d = "M " + number(x + r) + " " + number(y);
    auto curve = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
      d += " C " + number(x1) + " " + number(y1) + " " + number(x2) + " " + number(y2) + " " + number(x3) + " " + number(y3);
    };
    // From the rightmost point through the bottom, the left and the top back to the start; each
    // curve begins where the one before it ended.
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
    // Turned text stands at 0, 0 and is placed by its transform alone, the same shift followed by
    // a quarter turn as on the cairo canvas. Its own x and y would be turned along with it.
    out_ += "<text x=\"" + number(up ? 0 : x) + "\" y=\"" + number(up ? 0 : y) + "\"";
    if (up) out_ += " transform=\"translate(" + number(x) + " " + number(y) + ") rotate(-90)\"";
    // A px here is a unit of the viewBox, so sizes agree with cairo's. white-space:pre keeps runs
    // of spaces, which were counted when the text was measured.
    out_ += " style=\"font-family:'" + std::string(labelFont) + "';font-size:" + number(size) +
            "px;font-weight:" + (bold ? "bold" : "normal") + ";fill:" + colour(c) +
            ";fill-opacity:1;white-space:pre;\">" + escaped(t) + "</text>\n";
  }

 private:
  // At most three decimals, without idle zeros: 12.500 becomes 12.5, and 100.000 becomes 100, as
  // the stripping stops at the decimal point before it reaches the zeros of the whole part. A tiny
  // negative such as -0.0004 prints as -0.000, shrinks to -0 and is returned as 0.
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
    // Channels run from 0 to 1 and are written as percentages, so 0.55 gives 55%.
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
  // Neither argument is escaped, so both must be built from numbers and fixed words; text from the
  // data goes through escaped() instead.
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
  // Classes count from 0, and a negative group means none. The class colour replaces both the row
  // or column colour and the supplementary one; shape and open outline still tell these apart.
  if (p.group >= 0) return groupColour(p.group);
  return p.row ? (p.supplementary ? supRowColour : rowColour) : (p.supplementary ? supColumnColour : columnColour);
}

void drawMarker(Canvas& c, const MapPoint& p, double radius) {
  const Rgb colour = markerColour(p);
  // A triangle pointing up whose bounding square is centred on the point.
  if (p.row) c.disc(p.x, p.y, radius, colour, p.supplementary);
  else c.triangle(p.x, p.y, radius + 0.6, colour, p.supplementary);
}

constexpr Rgb tickLine{0.55, 0.55, 0.55}, tickText{0.3, 0.3, 0.3}, ink{0.1, 0.1, 0.1}, titleInk{0.15, 0.15, 0.15};

// The frame, its ticks and their values outside it, and the names of the
// factors with their shares of the inertia.
void drawFrame(Canvas& c, const MapLayout& m, TextMeter& meter) {
  const MapOptions& o = m.options;
  const Box& plot = m.plot;
  c.strokeBox(plot, tickLine, 0.8);
  for (const Tick& k : m.ticksX) {
    // Ticks point outwards, 5 long, so they never cover points inside the frame.
    c.segments({{k.position, plot.y1, k.position, plot.y1 + 5}}, tickLine, 0.8, false);
    c.text(k.position - meter.width(k.text, tickFontSize) / 2, plot.y1 + 17, k.text, tickFontSize, false, tickText);
  }
  for (const Tick& k : m.ticksY) {
    c.segments({{plot.x0 - 5, k.position, plot.x0, k.position}}, tickLine, 0.8, false);
    // Right-aligned 8 left of the frame. The text is placed by its baseline, so it is lowered by
    // 3.5 to bring the digits' middle near the tick.
    c.text(plot.x0 - 8 - meter.width(k.text, tickFontSize), k.position + 3.5, k.text, tickFontSize, false, tickText);
  }
  auto axisName = [&](int axis) {
    // Factors count from 1, the shares from 0. A list that is empty or too short, or a share that
    // is not finite, leaves the name without a percentage.
    const std::size_t k = static_cast<std::size_t>(axis - 1);
    if (k < o.inertiaShares.size() && std::isfinite(o.inertiaShares[k]))
      return fill(_("Factor {} ({} %)"), {std::to_string(axis), localNumber(o.inertiaShares[k], 1)});
    return fill(_("Factor {}"), {std::to_string(axis)});
  };
  const std::string nameX = axisName(o.axisX), nameY = axisName(o.axisY);
  c.text((plot.x0 + plot.x1) / 2 - meter.width(nameX, tickFontSize) / 2, plot.y1 + 38, nameX, tickFontSize, false, titleInk);
  // Turned text starts at its lower end and runs upwards, hence plus half its width. In a frame
  // from 60 to 460 a name 100 wide starts at 310 and ends at 210, centred on 260.
  c.text(plot.x0 - 52, (plot.y0 + plot.y1) / 2 + meter.width(nameY, tickFontSize) / 2, nameY, tickFontSize, false,
         titleInk, true);
}

// The axes through the origin, within the frame; the leaders, ellipses and
// markers, then the labels on top.
void drawPoints(Canvas& c, const MapLayout& m) {
  const Box& plot = m.plot;
  const MapTransform& t = m.transform;
  std::vector<std::array<double, 4>> axes;
  // An axis whose zero lies outside the frame is left out, as it would otherwise be drawn across
  // the margins.
  if (t.y(0) >= plot.y0 && t.y(0) <= plot.y1) axes.push_back({plot.x0, t.y(0), plot.x1, t.y(0)});
  if (t.x(0) >= plot.x0 && t.x(0) <= plot.x1) axes.push_back({t.x(0), plot.y0, t.x(0), plot.y1});
  c.segments(axes, Rgb{0.35, 0.35, 0.35}, 0.9, true);

  std::vector<std::array<double, 4>> leaders;
  for (const MapLabel& l : m.labels)
    if (l.shown && l.leader) leaders.push_back({l.fromX, l.fromY, l.toX, l.toY});
  // One call per leader, so that each is a path of its own in the SVG and can be moved or removed
  // alone.
  for (const auto& l : leaders) c.segments({l}, Rgb{0.5, 0.5, 0.5}, 0.6, false);
  for (const MapPoint& p : m.points)
    if (!p.ellipse.empty()) c.outline(p.ellipse, markerColour(p), 0.8);
  // After the leaders and ellipses, so that markers cover the lines that pass under them.
  for (const MapPoint& p : m.points) drawMarker(c, p, m.marker);
  for (const MapLabel& l : m.labels) {
    if (!l.shown) continue;
    const MapPoint& p = m.points[static_cast<std::size_t>(l.point)];
    // Labels keep the colour of their kind even when the marker wears the colour of a class.
    const Rgb labelInk = p.supplementary ? (p.row ? supRowColour : supColumnColour) : p.row ? rowLabelColour : columnLabelColour;
    // The place found by the layout holds for a text of labelFontSize, the size cairoLabelMeasure
    // measures with; another size here would make labels overlap.
    c.text(l.textX, l.textY, l.text, labelFontSize, false, labelInk);
  }
}

// An entry of the legend: a marker (none for a caption, x < 0) and its text.
struct LegendEntry {
  MapPoint marker;
  std::string text;
};

// The legend: each kind of point drawn in its own colours (not those of a
// clustering's classes), then for a clustering a caption and a marker in each
// class's colour with its number.
std::vector<LegendEntry> legendEntries(const MapLayout& m) {
  std::vector<LegendEntry> legend;
  // Points in a class do not count. When all active rows are clustered, the rows get no entry of
  // their own and are shown by their classes alone.
  auto present = [&](bool row, bool sup) {
    return std::any_of(m.points.begin(), m.points.end(),
                       [&](const MapPoint& p) { return p.row == row && p.supplementary == sup && p.group < 0; });
  };
  // Active rows, active columns, then supplementary rows and supplementary columns.
  for (bool sup : {false, true})
    for (bool row : {true, false}) {
      if (!present(row, sup)) continue;
      std::string text;
      // Columns are numbered on from the rows: 5 rows and 3 columns give "Rows 1 to 5" and
      // "Columns 6 to 8". Supplementary points are named by their kind instead.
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
      legend.push_back(LegendEntry{marker, text});
    }
  std::vector<LegendEntry> classes;
  // One entry per class present, with the shape of the first point found in it; classes without a
  // drawn point do not appear.
  for (const MapPoint& p : m.points)
    if (p.group >= 0 &&
        std::none_of(classes.begin(), classes.end(), [&](const LegendEntry& e) { return e.marker.group == p.group; })) {
      MapPoint marker;
      marker.row = p.row;
      marker.group = p.group;
      classes.push_back(LegendEntry{marker, std::to_string(p.group + 1)});
    }
  // They were gathered in the order of the points, which need not be that of their numbers.
  std::sort(classes.begin(), classes.end(),
            [](const LegendEntry& a, const LegendEntry& b) { return a.marker.group < b.marker.group; });
  if (!classes.empty()) {
    MapPoint none;
    none.x = -1;  // a caption without a marker
    legend.push_back(LegendEntry{none, _("Clusters")});
    legend.insert(legend.end(), classes.begin(), classes.end());
  }
  return legend;
}

// The title on the left of the top margin, the legend on its right, its last
// entry ending 10 short of the frame's right side.
void drawTitleAndLegend(Canvas& c, const MapLayout& m, TextMeter& meter) {
  const Box& plot = m.plot;
  if (!m.options.title.empty()) c.text(plot.x0, 34, m.options.title, titleFontSize, true, ink);
  const double legendSize = tickFontSize + 1;
  std::vector<LegendEntry> legend = legendEntries(m);
  // The room an entry takes: 14 for a marker, the text, and a gap of 9 after a class number or 22
  // after anything else. A row entry with a text 30 wide takes 14 + 30 + 22 = 66.
  auto advance = [&](const LegendEntry& e) {
    const bool caption = e.marker.x < 0, number = e.marker.group >= 0;
    return (caption ? 0 : 14) + meter.width(e.text, legendSize) + (number ? 9 : 22);
  };
  double x = plot.x1;
  for (const LegendEntry& e : legend) x -= advance(e);
  // The last entry's gap separates it from nothing, so it is given back, less the 10 kept free.
  // With a right side at 500 and entries of 66 and 70, x goes from 364 to 376, and the last text
  // ends at 376 + 136 - 22 = 490.
  if (!legend.empty()) x += (legend.back().marker.group >= 0 ? 9 : 22) - 10;
  const double y = 34;
  for (LegendEntry& e : legend) {
    // Taken before marker.x is set below: advance() reads a negative x as a caption, and a legend
    // wider than the page could put a real marker there.
    const double step = advance(e);
    if (e.marker.x < 0) {
      c.text(x, y, e.text, legendSize, false, ink);
    } else {
      e.marker.x = x + 5;
      e.marker.y = y - 4;
      // The legend uses the fixed markerRadius, not the map's own m.marker, because the offsets of
      // 5 and 14 do not change with the map.
      drawMarker(c, e.marker, markerRadius);
      c.text(x + 14, y, e.text, legendSize, false, ink);
    }
    x += step;
  }
}

// Under the frame: on the left how many points are not drawn, on the right
// how many have no label.
void drawNotes(Canvas& c, const MapLayout& m, TextMeter& meter) {
  const Box& plot = m.plot;
  // Both notes share one line under the factor's name, one starting at the frame's left side, the
  // other ending at its right, and either may be missing.
  if (m.leftOut > 0) {
    std::string note = fill(_("{} of {} points drawn"), {std::to_string(m.points.size()), std::to_string(m.total)});
    c.text(plot.x0, plot.y1 + 52, note, tickFontSize, false, tickText);
  }
  if (m.unlabelled > 0) {
    std::string note = fill(_("{} of {} points without a label (no room)"),
                            {std::to_string(m.unlabelled), std::to_string(m.points.size())});
    c.text(plot.x1 - meter.width(note, tickFontSize), plot.y1 + 52, note, tickFontSize, false, tickText);
  }
}

// The one drawing sequence for all formats. Later parts paint over earlier ones, so the white
// ground comes first. Widths come from one TextMeter whatever the canvas, which puts texts at the
// same coordinates in PNG, PDF and SVG.
void drawOn(Canvas& c, const MapLayout& m) {
  TextMeter meter;
  c.fillBox(Box{0, 0, m.options.width, m.options.height}, Rgb{1, 1, 1});
  drawFrame(c, m, meter);
  drawPoints(c, m);
  drawTitleAndLegend(c, m, meter);
  drawNotes(c, m, meter);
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
  // Reached only by a value that is none of the enumerators.
  return "";
}

// Runs any drawing on a surface of the chosen format. Cairo hands back an object in an error state
// rather than null when creation fails, and calls on it do nothing, so one look at the status
// after drawing is enough. The output must outlive the surface, which writes to it through the
// pointer given here.
void writeCairoImage(ImageFormat format, double width, double height, Output& output,
                     const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* surface = nullptr;
  switch (format) {
    case ImageFormat::Svg: surface = cairo_svg_surface_create_for_stream(writeToOutput, &output, width, height); break;
    case ImageFormat::Pdf: surface = cairo_pdf_surface_create_for_stream(writeToOutput, &output, width, height); break;
    case ImageFormat::Png:
      // Whole pixels, rounded up so that nothing is cut off: a width of 300.2 gives 301. RGB24 has
      // no transparency and starts out black, so the drawing has to paint its own ground.
      surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(width)),
                                           static_cast<int>(std::ceil(height)));
      break;
  }
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  // Read before the context goes, as it holds the first error met while drawing; the PNG is
  // encoded only if there was none.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS && format == ImageFormat::Png)
    status = cairo_surface_write_to_png_stream(surface, writeToOutput, &output);
  finishSurface(surface, status, output, N_("the picture cannot be written ({})"));
}

void writeMapImage(const MapLayout& layout, ImageFormat format, Output& output) {
  // A map's SVG does not pass through cairo's SVG surface but through SvgCanvas, which writes
  // labels as text elements.
  if (format == ImageFormat::Svg) {
    output.write(mapSvg(layout));
    return;
  }
  writeCairoImage(format, layout.options.width, layout.options.height, output,
                  [&](cairo_t* cr) { drawMap(cr, layout); });
}

}  // namespace meridot::companion
