/*
 * Builds the explorer page as one string: the map's results are written as JSON and put, with the
 * title and the script, into a page template. explorerPage drives the work, taking the JSON from
 * explorerData and passing the three texts to filledTemplate. The JSON is joined by hand, so each
 * piece must bring its own commas and brackets. Nothing is kept between calls.
 */
#include "companion/explorer.h"

#include <charconv>
#include <cmath>

#include "companion/i18n.h"
#include "companion/json.h"
#include "companion/support.h"

namespace meridot::companion {

// The page and its script, put in the program by companion/embed.cmake.
extern const char* const explorerHtml;
extern const char* const explorerScript;

namespace {

// JSON cannot write NaN or infinity, so they become null. to_chars gives the shortest text that
// reads back as the same double, with a decimal point in any locale.
std::string number(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// An empty list gives [], so explorerData writes null itself where a point has no figures.
std::string numbers(const std::vector<double>& v) {
  std::string s = "[";
  for (std::size_t k = 0; k < v.size(); ++k) s += (k ? "," : "") + number(v[k]);
  return s + "]";
}

// The page with each mark of the template replaced; what is put in is never
// searched for marks again.
std::string filledTemplate(const std::string& page, const std::vector<std::pair<std::string, std::string>>& marks) {
  std::string out;
  std::vector<bool> used(marks.size(), false);
  for (std::size_t at = 0;;) {
    std::size_t next = std::string::npos, which = 0;
    for (std::size_t k = 0; k < marks.size(); ++k) {
      const std::size_t found = page.find(marks[k].first, at);
      // npos is the largest size, so a mark that is not found cannot win. If two marks start at
      // the same place, the earlier in the list does.
      if (found < next) next = found, which = k;
    }
    if (next == std::string::npos) {
      out.append(page, at, std::string::npos);
      break;
    }
    out.append(page, at, next - at);
    out += marks[which].second;
    used[which] = true;
    at = next + marks[which].first.size();
  }
  // A mark may occur several times, but one that never occurs would leave the page without its
  // title, results or script.
  for (std::size_t k = 0; k < marks.size(); ++k)
    if (!used[k]) throw Failure(fill(_("the explorer page lacks its mark {}"), {marks[k].first}));
  return out;
}

}  // namespace

std::string explorerData(const MapData& data, const MapOptions& options) {
  // The decimal mark is the second character of 0.5 as localNumber writes it, such as the comma in
  // 0,5.
  std::string s = "{\"title\":" + jsonQuoted(options.title, true) + ",\"factors\":" + std::to_string(data.factors) +
                  ",\"eigenvalues\":" + numbers(data.eigenvalues) + ",\"shares\":" + numbers(data.shares) +
                  ",\"axes\":[" + std::to_string(options.axisX) + "," + std::to_string(options.axisY) +
                  "],\"scaling\":" + jsonQuoted(scalingName(options.scaling)) +
                  ",\"ellipses\":" + (options.ellipses ? "true" : "false") +
                  ",\"ellipseFactors\":" + std::to_string(data.ellipseFactors) +
                  ",\"decimal\":" + jsonQuoted(localNumber(0.5, 1).substr(1, 1)) + ",\"points\":[";
  for (std::size_t k = 0; k < data.points.size(); ++k) {
    const MapPointData& p = data.points[k];
    // A point without a name goes by its number. Null for a missing figure lets the page tell
    // unknown from zero. The covariance goes out as one flat list, in the order it is stored.
    s += std::string(k ? "," : "") + "\n{\"name\":" + jsonQuoted(p.name.empty() ? std::to_string(p.id) : p.name, true) +
         ",\"row\":" + (p.row ? "true" : "false") + ",\"sup\":" + (p.supplementary ? "true" : "false") +
         ",\"group\":" + std::to_string(p.group) + ",\"mass\":" + (p.supplementary ? "null" : number(p.mass)) +
         ",\"coord\":" + numbers(p.coord) + ",\"ctr\":" + (p.ctr.empty() ? "null" : numbers(p.ctr)) +
         ",\"cos2\":" + (p.cos2.empty() ? "null" : numbers(p.cos2)) +
         ",\"ellipse\":" + (p.ellipseMean.empty() ? "null" : "{\"mean\":" + numbers(p.ellipseMean) + ",\"cov\":" + numbers(p.ellipseCovariance) + "}") + "}";
  }
  s += "],\n\"text\":{";
  // The words of the page, in the user's language.
  const std::pair<const char*, const char*> words[] = {
      {"factor", N_("Factor {}")},
      {"factorShare", N_("Factor {} ({} %)")},
      {"across", N_("Across")},
      {"up", N_("Up")},
      {"scaling", N_("Scaling")},
      {"symmetric", N_("symmetric map")},
      {"rowprincipal", N_("rows in principal coordinates")},
      {"colprincipal", N_("columns in principal coordinates")},
      {"contribution", N_("contribution biplot")},
      {"leastContribution", N_("Least contribution to the plane (%)")},
      {"leastCos2", N_("Least cos\xC2\xB2 on the plane")},
      {"shown", N_("{} of {} points shown")},
      {"export", N_("Export the view as SVG")},
      {"reset", N_("Whole map")},
      {"eigenvalues", N_("Eigenvalues (% of the total inertia)")},
      {"search", N_("Search")},
      {"name", N_("Name")},
      {"kind", N_("Kind")},
      {"mass", N_("Mass")},
      {"coordinate", N_("Coordinate")},
      {"contributionShort", N_("Contribution")},
      {"cos2", N_("cos\xC2\xB2")},
      {"planeContribution", N_("Contribution to the plane")},
      {"planeCos2", N_("cos\xC2\xB2 on the plane")},
      {"active", N_("active")},
      {"supplementary", N_("supplementary")},
      {"ellipses", N_("Confidence ellipses (95 %)")},
      {"cluster", N_("Cluster")},
      {"help", N_("Wheel: zoom. Drag the map: pan. Drag a label: move it. Hover a point: its figures.")},
  };
  // The kinds of points, as the legend of the map names them.
  s += "\"rows\":" + jsonQuoted(kindName(true, false, data.survey), true) + ",\"columns\":" +
       jsonQuoted(kindName(false, false, data.survey), true) + ",\"supRows\":" + jsonQuoted(kindName(true, true, data.survey), true) +
       ",\"supColumns\":" + jsonQuoted(kindName(false, true, data.survey), true);
  // Four keys already stand in the object, so the first word needs a comma before it as well.
  bool first = false;
  for (const auto& [key, english] : words) {
    // The table holds the English texts; each is translated here, when the page is made.
    s += std::string(first ? "" : ",") + "\"" + key + "\":" + jsonQuoted(_(english), true);
    first = false;
  }
  return s + "}}";
}

std::string explorerPage(const MapData& data, const MapOptions& options) {
  std::string title;
  // The title goes into HTML text, where a less-than sign or an ampersand could start markup, so
  // both are written as entities. The JSON gets the title from the options, without these
  // entities.
  for (char c : options.title) title += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
  return filledTemplate(explorerHtml, {{"<!--TITLE-->", title},
                                       {"/*RESULTS*/", explorerData(data, options)},
                                       {"/*SCRIPT*/", explorerScript}});
}

}  // namespace meridot::companion
