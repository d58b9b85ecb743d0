/*
 * Works out where everything on a factor map goes, without drawing it. layoutMap checks the
 * options against the data, then fills a MapLayout step by step: the chosen points in their
 * scaling, their ellipses, one transform that fits both, the drawn places, the ticks and last the
 * labels. Later steps read what earlier ones stored, so their order matters. Factors are numbered
 * from 1 in the options and lose 1 when used as an index. NaN marks a figure that cannot be had,
 * and a point whose scaled coordinate is NaN is left out.
 */
#include "companion/factormap.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "ca/core/ellipses.h"
#include "companion/i18n.h"
#include "companion/maplabels.h"
#include "companion/numberform.h"
#include "companion/support.h"

namespace meridot::companion {

namespace {

// Room kept around the plot: a map of 800 by 600 has its plot from (74, 56) to (776, 542).
constexpr double marginTop = 56, marginBottom = 58, marginLeft = 74, marginRight = 24;

// A name of at most 40 characters; a longer one is cut and ends with an ellipsis.
std::string shortened(const std::string& utf8) {
  constexpr std::size_t most = 40;
  std::size_t chars = 0, cut = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character; skipping them counts characters, and
    // the cut cannot fall inside one.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    // The cut is where the 40th character starts: 39 are kept and the ellipsis makes 40.
    if (chars == most - 1) cut = i;
    ++chars;
  }
  if (chars <= most) return utf8;
  return utf8.substr(0, cut) + "\xE2\x80\xA6";
}

// Rounds up to 1, 2, 5 or 10 times a power of ten: 0.3 gives p = 0.1 and the step 0.5. The
// argument must be above zero for its logarithm. The tolerance keeps a step that is already round
// from moving up through rounding error.
double niceStep(double rough) {
  double p = std::pow(10.0, std::floor(std::log10(rough)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= rough * (1 - 1e-9)) return m * p;
  return 10 * p;
}

std::vector<Tick> ticksBetween(double lo, double hi, double step, bool vertical,
                               const MapTransform& t) {
  std::vector<Tick> out;
  // The decimals the step needs: 1 for 0.5, 2 for 0.02, none for 20. The 1e-9 helps when the
  // logarithm of a power of ten comes out a hair too small.
  int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  // Each tick is a whole multiple of the step, not a running sum, so rounding errors do not pile
  // up. The tolerances keep ticks that fall on either end.
  for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k += 1) {
    double v = k * step;
    // This also turns minus zero into zero, so the label carries no sign.
    if (std::fabs(v) < step * 1e-6) v = 0;
    out.push_back(Tick{v, vertical ? t.y(v) : t.x(v), localNumber(v, decimals)});
  }
  return out;
}

}  // namespace

const char* scalingName(Scaling s) {
  switch (s) {
    case Scaling::Symmetric: return "symmetric";
    case Scaling::RowPrincipal: return "rowprincipal";
    case Scaling::ColumnPrincipal: return "colprincipal";
    case Scaling::Contribution: return "contribution";
  }
  return "";
}

// Compares with the names scalingName gives, so both directions agree. A new scaling must be added
// to this list as well as to the switch.
std::optional<Scaling> scalingNamed(const std::string& name) {
  for (Scaling s : {Scaling::Symmetric, Scaling::RowPrincipal, Scaling::ColumnPrincipal, Scaling::Contribution})
    if (name == scalingName(s)) return s;
  return std::nullopt;
}

// Reads contrib>V, cos2>V or top=N. V may not be negative, and N must be whole, from 1 to 1e9, so
// top=2.5 is refused. Text of another form gives no selector.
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
    // A space or tab after the prefix refuses the text, whatever the number parser makes of it.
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
  // Group 8 gets the colour of group 0 again; a negative group takes the first colour too.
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

// Squared cosines on different factors add up, as the axes are at right angles: 0.5 and 0.2 give
// 0.7.
double planeCos2(const MapPointData& p, int axisX, int axisY) {
  const std::size_t a = static_cast<std::size_t>(axisX - 1), b = static_cast<std::size_t>(axisY - 1);
  if (p.cos2.size() <= std::max(a, b)) return std::nan("");
  return p.cos2[a] + p.cos2[b];
}

// What a stored coordinate is multiplied by. Principal coordinates keep 1. The side in standard
// coordinates is divided by the root of the eigenvalue, so 0.25 gives 2. In the contribution
// biplot a column is also multiplied by the root of its mass: a mass of 0.04 gives 0.2 / 0.5 =
// 0.4.
double scalingFactor(const MapData& data, const MapPointData& p, int axis, Scaling scaling) {
  const std::size_t a = static_cast<std::size_t>(axis - 1);
  const bool standard = (scaling == Scaling::RowPrincipal && !p.row) ||
                        (scaling == Scaling::ColumnPrincipal && p.row) || (scaling == Scaling::Contribution && !p.row);
  if (!standard) return 1;
  const double ev = a < data.eigenvalues.size() ? data.eigenvalues[a] : 0;
  // Written as "not above zero" so that a NaN eigenvalue is caught too.
  if (!(ev > 0)) return std::nan("");
  if (scaling != Scaling::Contribution) return 1 / std::sqrt(ev);
  // A supplementary column has no place in the contribution biplot; the NaN makes pointsDrawn
  // leave it out.
  if (p.supplementary || !(p.mass > 0)) return std::nan("");
  return std::sqrt(p.mass) / std::sqrt(ev);
}

double scaledCoordinate(const MapData& data, const MapPointData& p, int axis, Scaling scaling) {
  return p.coord[static_cast<std::size_t>(axis - 1)] * scalingFactor(data, p, axis, scaling);
}

namespace {

// Why the results cannot give the map the options ask for, or empty.
std::string whatIsMissing(const MapData& data, const MapOptions& o) {
  // This test comes first because the axes are used as indexes below.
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
  // A cos2 selector needs only the squared cosines; the other two need contributions and both
  // eigenvalues, which planeContribution uses as weights.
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
    // Ranks start at 0, so top=5 keeps ranks 0 to 4, counted separately for rows and for columns.
    // Equal contributions keep the order of the data.
    for (std::size_t r = 0; r < side.size(); ++r) rank[side[r]] = r;
  }
  const bool anyCos2 = std::any_of(o.select.begin(), o.select.end(),
                                   [](const Selector& s) { return s.kind == Selector::Kind::Cos2; });
  for (std::size_t k = 0; k < n; ++k) {
    const MapPointData& p = data.points[k];
    if (!(p.row ? o.showRows : o.showColumns)) continue;
    // One infinite or NaN coordinate would spoil the extent that fitTransform takes from the
    // points.
    if (!std::isfinite(scaledCoordinate(data, p, o.axisX, o.scaling)) ||
        !std::isfinite(scaledCoordinate(data, p, o.axisY, o.scaling)))
      continue;
    // Supplementary points have no contribution to be judged by, so they stay unless a cos2
    // selector is given, which can judge them.
    bool keep = o.select.empty() || (p.supplementary && !anyCos2);
    // One matching selector is enough to keep a point. A NaN figure compares as false and so
    // matches none.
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

// Turns the file into MapData and hands over to the other overload. The shares travel through the
// data because that overload overwrites those in its copy of the options.
MapLayout layoutMap(const FactorFile& file, const std::vector<std::string>& labels,
                    const MapOptions& options, const MeasureText& measure) {
  if (static_cast<int>(file.coords.size()) != file.points()) throw Failure(_("the results hold no coordinates"));
  MapData data = mapDataOfFactorFile(file, labels, std::nullopt);
  data.shares = options.inertiaShares;
  return layoutMap(data, options, measure);
}

namespace {

// The points the options draw, in the map's scaling; those left out counted.
void takePoints(MapLayout& m, const MapData& data, const MapOptions& options) {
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
    // The way back from a drawn point to its data, since the two positions differ once a point is
    // left out.
    p.data = k;
    p.fx = scaledCoordinate(data, d, options.axisX, options.scaling);
    p.fy = scaledCoordinate(data, d, options.axisY, options.scaling);
    m.points.push_back(p);
  }
  if (m.points.size() > smallMapPoints) m.marker = 2.5;
}

using PlaneEllipses = std::vector<std::optional<ca::PlaneEllipse>>;

// The ellipse of each point drawn that has one, in the map's scaling: the
// resampled places scaled as the point's own.
PlaneEllipses ellipsesOfPoints(const MapLayout& m, const MapData& data, const MapOptions& options) {
  // Entry k belongs to m.points[k] and stays empty if that point has no ellipse.
  PlaneEllipses ellipses(m.points.size());
  if (!options.ellipses) return ellipses;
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
    // The covariance is stored row by row, f by f: with 3 factors, entry (1, 2) is at 1 * 3 + 2 =
    // 5.
    const auto c = [&](Eigen::Index i, Eigen::Index j) { return d.ellipseCovariance[static_cast<std::size_t>(i * f + j)]; };
    // Scaling the axes by sa and sb scales the variances by their squares and the covariance by sa
    // * sb.
    cov << c(a, a) * sa * sa, c(a, b) * sa * sb, c(b, a) * sa * sb, c(b, b) * sb * sb;
    if (!cov.allFinite() || !mean.allFinite()) continue;
    ellipses[k] = ca::planeEllipse(mean, cov, 0, 1);
  }
  return ellipses;
}

// The one scale of both axes and the origin that fit the extent of the points
// and their ellipses, the origin included, with some room around, in the plot.
void fitTransform(MapLayout& m, const PlaneEllipses& ellipses) {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  for (const MapPoint& p : m.points) {
    xmin = std::min(xmin, p.fx), xmax = std::max(xmax, p.fx);
    ymin = std::min(ymin, p.fy), ymax = std::max(ymax, p.fy);
  }
  for (const auto& e : ellipses) {
    if (!e) continue;
    const double c = std::cos(e->angle), s = std::sin(e->angle);
    // Half the width and height of the upright box around the turned ellipse; at angle 0 they are
    // major and minor.
    const double hw = std::hypot(e->major * c, e->minor * s), hh = std::hypot(e->major * s, e->minor * c);
    xmin = std::min(xmin, e->centreX - hw), xmax = std::max(xmax, e->centreX + hw);
    ymin = std::min(ymin, e->centreY - hh), ymax = std::max(ymax, e->centreY + hh);
  }
  double rx = xmax - xmin, ry = ymax - ymin;
  double span = std::max(rx, ry);
  // With everything at the origin there is no extent, and the scale would divide by zero.
  if (span == 0) span = 1;
  // A flat extent still gets a little height, so that the scale stays finite.
  rx = std::max(rx, span * 0.02);
  ry = std::max(ry, span * 0.02);
  const double pad = 0.06;
  // xmax is built from the new xmin, so that a width raised above counts too.
  xmin -= pad * rx, xmax = xmin + rx * (1 + 2 * pad);
  ymin -= pad * ry, ymax = ymin + ry * (1 + 2 * pad);
  rx = xmax - xmin, ry = ymax - ymin;
  MapTransform& t = m.transform;
  // The tighter direction sets the scale: a plot of 400 by 300 for extents 2 and 3 gives min(200,
  // 100) = 100.
  t.scale = std::min(m.plot.width() / rx, m.plot.height() / ry);
  // Spare room is split evenly: in that case the extent fills 200 of the 400 units across, with
  // 100 left on each side. Drawn y grows downwards, so the next line ties ymax to the top edge.
  t.originX = m.plot.x0 + (m.plot.width() - t.scale * rx) / 2 - t.scale * xmin;
  t.originY = m.plot.y0 + (m.plot.height() - t.scale * ry) / 2 + t.scale * ymax;
}

// Each point and the outline of its ellipse (72 steps) where they are drawn.
void placePoints(MapLayout& m, const PlaneEllipses& ellipses) {
  const MapTransform& t = m.transform;
  for (std::size_t k = 0; k < m.points.size(); ++k) {
    MapPoint& p = m.points[k];
    p.x = t.x(p.fx);
    p.y = t.y(p.fy);
    if (!ellipses[k]) continue;
    const ca::PlaneEllipse& e = *ellipses[k];
    const double c = std::cos(e.angle), s = std::sin(e.angle);
    for (int step = 0; step < 72; ++step) {
      const double u = 2 * M_PI * step / 72;
      // The ellipse's point at u, turned by its angle and moved to its centre. The steps are 5
      // degrees, and the first point is not repeated at the end.
      const double ex = e.centreX + e.major * c * std::cos(u) - e.minor * s * std::sin(u);
      const double ey = e.centreY + e.major * s * std::cos(u) + e.minor * c * std::sin(u);
      p.ellipse.emplace_back(t.x(ex), t.y(ey));
    }
  }
}

// Ticks every 1, 2 or 5 times a power of ten, about 90 units apart.
void placeTicks(MapLayout& m) {
  const MapTransform& t = m.transform;
  // One step serves both axes, as they share a scale. At scale 200, 90 / 200 = 0.45 is rounded up
  // to 0.5, which is 100 units.
  double step = niceStep(90 / t.scale);
  m.ticksX = ticksBetween((m.plot.x0 - t.originX) / t.scale, (m.plot.x1 - t.originX) / t.scale,
                          step, false, t);
  // The bottom edge y1 gives the lowest value, since drawn y grows downwards.
  m.ticksY = ticksBetween((t.originY - m.plot.y1) / t.scale, (t.originY - m.plot.y0) / t.scale,
                          step, true, t);
}

// Labels. A map of up to a hundred points has room for every label: the
// most crowded points are labelled first, while there is most room around
// them, and a label may go as far out as it needs. On a larger map, where
// labels set far out would make a web of leader lines, the points that
// matter most are labelled first: the supplementary points, then by their
// contribution to the plane (or the weights given, or their distance from
// the origin), each label near its point or not at all.
void labelPoints(MapLayout& m, const MapData& data, const MapOptions& options, const MeasureText& measure) {
  const std::size_t n = m.points.size();
  const bool small = n <= farLabelPoints;
  const double diagonal = std::hypot(m.plot.width(), m.plot.height());
  const double reach = small ? diagonal : std::min(diagonal, n <= smallMapPoints ? 120.0 : 90.0);
  std::vector<double> rank(n, 0);
  for (std::size_t a = 0; a < n; ++a) {
    if (!small) {
      const MapPoint& p = m.points[a];
      const MapPointData& d = data.points[p.data];
      const double contribution = planeContribution(data, d, options.axisX, options.axisY);
      // The huge rank puts supplementary points ahead. Weights are looked up by place in the data,
      // not among the drawn points.
      if (d.supplementary) rank[a] = 1e300;
      else if (std::isfinite(contribution)) rank[a] = contribution;
      else if (p.data < options.weights.size()) rank[a] = options.weights[p.data];
      else rank[a] = double(p.fx) * p.fx + double(p.fy) * p.fy;
      continue;
    }
    // Counts the neighbours less than 40 drawn units away. Comparing every pair is cheap enough,
    // as only small maps come here.
    for (std::size_t b = 0; b < n; ++b)
      if (a != b && std::hypot(m.points[a].x - m.points[b].x, m.points[a].y - m.points[b].y) < 40) rank[a] += 1;
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank[a] > rank[b]; });
  // Labels stay parallel to the points; order only tells placeLabels which to place first.
  m.labels.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    MapLabel& l = m.labels[k];
    l.point = static_cast<int>(k);
    const std::string& name = data.points[m.points[k].data].name;
    l.text = !name.empty() ? shortened(shownName(name)) : std::to_string(m.points[k].id);
  }
  placeLabels(m, order, reach, measure);
}

}  // namespace

MapLayout layoutMap(const MapData& data, const MapOptions& options, const MeasureText& measure) {
  // Nothing is laid out before this check, since the steps below index by axis without testing it
  // again.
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
  takePoints(m, data, options);
  const PlaneEllipses ellipses = ellipsesOfPoints(m, data, options);
  fitTransform(m, ellipses);
  placePoints(m, ellipses);
  placeTicks(m);
  // Labels come last because crowding is measured between drawn places, which placePoints sets.
  labelPoints(m, data, options, measure);
  return m;
}

}  // namespace meridot::companion
