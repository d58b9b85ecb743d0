// The factor map: the points of a results file on two factors, rows and
// columns in two colours and marker shapes, each point labelled, labels placed
// so that none covers another label or a marker, axes through the origin,
// one scale for both axes. Laid out first (positions only), then drawn with
// cairo as SVG, PNG or PDF.
#pragma once
#include <cairo.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "companion/factors.h"
#include "companion/output.h"
#include "companion/mapdata.h"

namespace meridot::companion {

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // left, top, right, bottom (y grows downwards)
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  bool inside(const Box& o) const { return x0 >= o.x0 && x1 <= o.x1 && y0 >= o.y0 && y1 <= o.y1; }
};

struct Rgb {
  double r, g, b;
};

// The look of the map, in drawing units (points for SVG and PDF, pixels for PNG).
inline constexpr Rgb rowColour{0.12, 0.31, 0.66};       // row markers
inline constexpr Rgb columnColour{0.80, 0.16, 0.12};    // column markers
inline constexpr Rgb rowLabelColour{0.06, 0.18, 0.42};   // row labels
inline constexpr Rgb columnLabelColour{0.52, 0.08, 0.05};  // column labels
inline constexpr Rgb supRowColour{0.0, 0.50, 0.47};      // supplementary rows: open circles
inline constexpr Rgb supColumnColour{0.85, 0.45, 0.0};   // supplementary columns: open triangles
// The colour of class `group` of a clustering of the points (0, 1, ...): the
// marker takes it in place of its row or column colour, the shape stays.
Rgb groupColour(int group);
inline constexpr double markerRadius = 4.0;  // circle radius; the triangle fits the same square
inline constexpr double labelFontSize = 11;
inline constexpr double labelPadding = 1.5;  // room kept around a label's text

struct TextSize {
  double width = 0;    // advance
  double ascent = 0;   // above the baseline
  double descent = 0;  // below the baseline
};
// Measures a label (UTF-8) in the label font.
using MeasureText = std::function<TextSize(const std::string&)>;
// The measure cairo draws with.
MeasureText cairoLabelMeasure();

// Where the points of each side go, as the R package ca names its maps:
// both sides in principal coordinates (symmetric); one side in principal
// coordinates and the other in standard coordinates (rowprincipal,
// colprincipal, the asymmetric maps); or the contribution biplot, rows in
// principal coordinates and columns in standard coordinates times the square
// root of their mass (ca's rowgreen).
enum class Scaling { Symmetric, RowPrincipal, ColumnPrincipal, Contribution };
// The name on the command line ("symmetric", ...); the scaling of a name.
const char* scalingName(Scaling s);
std::optional<Scaling> scalingNamed(const std::string& name);

// Which points are drawn, as factoextra's `select`: a point is drawn when one
// of the selectors keeps it (none: every point).
//   contrib>X  its contribution to the plane above X per cent
//   cos2>X     its cos² on the plane (the sum over the two factors) above X
//   top=N      among the N points of its side that contribute most to the plane
// The contribution to the plane of factors a and b is
//   (ctr_a eig_a + ctr_b eig_b) / (eig_a + eig_b).
// Supplementary points contribute nothing: only cos2 selectors can keep
// them, and they are drawn when there are none.
struct Selector {
  enum class Kind { Contribution, Cos2, Top };
  Kind kind = Kind::Contribution;
  double value = 0;
};
// A selector as typed ("contrib>2", "cos2>0.5", "top=30"); empty when wrong.
std::optional<Selector> parseSelector(const std::string& text);

struct MapOptions {
  int axisX = 1;  // factor across, 1..
  int axisY = 2;  // factor up, 1..
  double width = 1000;
  double height = 800;
  std::string title;  // UTF-8, drawn at the top; none when empty
  // How much each point matters (its contribution to the two factors), entry
  // 0 for point 1; on a map too crowded to label every point, the labels go
  // to the points that matter most. Empty: the distance from the origin.
  std::vector<double> weights;
  // The share of the inertia of factors 1 to 4, in per cent, shown in the
  // axis titles; empty (or not finite) when unknown.
  std::vector<double> inertiaShares;
  Scaling scaling = Scaling::Symmetric;
  bool showRows = true, showColumns = true;  // --rows-only, --cols-only
  std::vector<Selector> select;              // OR-combined; empty: every point
  // The confidence ellipse of each active point drawn that has one (results
  // of meridot-ca --ellipses), in the map's scaling.
  bool ellipses = false;
};

// Up to farLabelPoints points, every label may be set as far from its point
// as it needs, the most crowded points first. On a larger map the points that
// matter most are labelled first, each label within a reach of its point or
// not at all: 120 units up to smallMapPoints points, 90 beyond, where the
// markers are smaller too.
inline constexpr std::size_t farLabelPoints = 100;
inline constexpr std::size_t smallMapPoints = 500;

// Factor coordinates -> drawing position. Both axes share the scale.
struct MapTransform {
  double scale = 1;
  double originX = 0, originY = 0;  // where the point (0, 0) is drawn
  double x(double f) const { return originX + scale * f; }
  double y(double f) const { return originY - scale * f; }
};

struct MapPoint {
  int id = 0;  // identifier: row i is i, column j is L + j
  bool row = true;
  double fx = 0, fy = 0;  // coordinates on the two factors, in the map's scaling
  double x = 0, y = 0;    // drawing position
  bool supplementary = false;
  int group = -1;         // class of a clustering, -1: none
  std::size_t data = 0;   // the point's place in the MapData drawn
  std::vector<std::pair<double, double>> ellipse;  // its confidence ellipse as drawn, or none
};

struct MapLabel {
  int point = 0;  // index into points
  std::string text;
  Box box;                    // the text and its padding
  double textX = 0, textY = 0;  // start of the baseline
  bool leader = false;          // drawn away from its point, joined by a line
  double fromX = 0, fromY = 0, toX = 0, toY = 0;  // the leader line
  bool shown = true;  // false when no place free of the others was found: left out
};

struct Tick {
  double value = 0;
  double position = 0;  // x for the horizontal axis, y for the vertical one
  std::string text;
};

struct MapLayout {
  MapOptions options;
  int rows = 0, columns = 0;
  Box plot;  // the framed area the points and labels stay in
  MapTransform transform;
  std::vector<MapPoint> points;
  std::vector<MapLabel> labels;  // one per point, same order (some perhaps not shown)
  std::vector<Tick> ticksX, ticksY;
  int unlabelled = 0;  // points left without a label for want of room
  int leftOut = 0;     // points of the results not drawn (--rows-only, --cols-only, --select, the scaling)
  int total = 0;       // points of the results
  double marker = markerRadius;  // radius of the markers: smaller on a large map
  bool suiteNumbers = false;     // the legend names the points by number
  bool survey = false;           // the legend names individuals and categories
};

// Lays out the map of a results file. labels[k] is the text of point k + 1
// (empty entries, or an empty list, give the identifier).
MapLayout layoutMap(const FactorFile& file, const std::vector<std::string>& labels,
                    const MapOptions& options, const MeasureText& measure);
// Lays out the map of any results: the points the options draw, in their
// scaling, on any two of the factors. Failure when the results do not hold
// what the options need (the factors, the eigenvalues of a scaling, the
// contributions or cos² of a selector).
MapLayout layoutMap(const MapData& data, const MapOptions& options, const MeasureText& measure);

// The contribution of a point to the plane of two factors (1-based), in per
// cent; NaN for a supplementary point or when its contributions are unknown.
double planeContribution(const MapData& data, const MapPointData& p, int axisX, int axisY);
// Its cos² on the plane; NaN when unknown.
double planeCos2(const MapPointData& p, int axisX, int axisY);
// Its coordinate on a factor (1-based) in a scaling; NaN when it has no
// place in that scaling (a supplementary column of the contribution biplot,
// whose mass is unknown).
double scaledCoordinate(const MapData& data, const MapPointData& p, int axis, Scaling scaling);
// What the principal coordinate of the point on that factor is multiplied by in the scaling.
double scalingFactor(const MapData& data, const MapPointData& p, int axis, Scaling scaling);

// The name of a kind of points in the legend, in the user's language:
// "Rows", "Supplementary columns", ...; "Individuals", "Categories", ... for a survey.
const char* kindName(bool row, bool supplementary, bool survey);

// Draws a laid-out map on a cairo context whose units are the layout's.
void drawMap(cairo_t* cr, const MapLayout& layout);

enum class ImageFormat { Svg, Png, Pdf };
const char* extensionOf(ImageFormat format);  // ".svg", ".png", ".pdf"

// A cairo drawing of that size (in points; pixels for PNG) into an output, in
// that format; `draw` draws on the context. Failure when it cannot be written.
void writeCairoImage(ImageFormat format, double width, double height, Output& output,
                     const std::function<void(cairo_t*)>& draw);


// The map as SVG text: shapes as paths, every text (labels, titles, legend,
// ticks) as a <text> element that an editor can change.
std::string mapSvg(const MapLayout& layout);

// Draws the map into an output in that format: SVG as mapSvg writes it, PNG
// and PDF through cairo. Failure when it cannot be written.
void writeMapImage(const MapLayout& layout, ImageFormat format, Output& output);

}  // namespace meridot::companion
