// The results file reader and the factor map (meridot-map).
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <regex>

#include "analysis/report.h"
#include "analysis/run.h"
#include "common/numbers.h"
#include "companion/factormap.h"
#include "companion/factors.h"
#include "companion/programs.h"
#include "companion/support.h"
#include "companion/inertia.h"
#include "companion/mapdata.h"
#include "support/companion_fixtures.h"
#include "support/peer_rows.h"

namespace meridot {
namespace {

namespace fs = std::filesystem;
using namespace companion;

// ---- the SVG that cairo writes, read back ----

struct SvgShape {
  std::string style;
  std::vector<std::pair<double, double>> points;  // every coordinate pair of the path
  Box bounds() const {
    Box b{1e300, 1e300, -1e300, -1e300};
    for (auto [x, y] : points) b = Box{std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    return b;
  }
};

struct SvgText {
  Rgb fill{};
  Box ink{};    // where its letters are drawn (in the label font)
  int glyphs = 0;
  std::string text;
  bool turned = false;  // drawn upwards
};

struct Svg {
  std::vector<SvgShape> shapes;  // the paths drawn, in order
  std::vector<SvgText> texts;    // the texts drawn, in order
};

std::vector<std::pair<double, double>> pathPoints(const std::string& d) {
  std::vector<double> numbers;
  static const std::regex number(R"([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)");
  for (auto it = std::sregex_iterator(d.begin(), d.end(), number); it != std::sregex_iterator(); ++it)
    numbers.push_back(std::stod(it->str()));
  std::vector<std::pair<double, double>> out;
  for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) out.emplace_back(numbers[i], numbers[i + 1]);
  return out;
}

Rgb colourIn(const std::string& style, const std::string& property) {
  std::smatch m;
  std::regex re(property + R"(:rgb\(([0-9.]+)%,([0-9.]+)%,([0-9.]+)%\))");
  if (!std::regex_search(style, m, re)) return Rgb{-1, -1, -1};
  return Rgb{std::stod(m[1]) / 100, std::stod(m[2]) / 100, std::stod(m[3]) / 100};
}

bool sameColour(Rgb a, Rgb b) {
  return std::fabs(a.r - b.r) < 0.005 && std::fabs(a.g - b.g) < 0.005 && std::fabs(a.b - b.b) < 0.005;
}

// The text of an SVG <text> element, its entities replaced.
std::string unescaped(std::string t) {
  for (auto [entity, ch] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (std::size_t at = t.find(entity); at != std::string::npos; at = t.find(entity, at + ch.size()))
      t.replace(at, entity.size(), ch);
  }
  return t;
}

int codePoints(const std::string& utf8);

// The map's SVG: its paths, and its texts as <text> elements, each with the
// place its letters take in the label font.
Svg readSvg(const std::string& text) {
  Svg svg;
  const MeasureText measure = cairoLabelMeasure();
  static const std::regex element(
      R"re(<path style="([^"]*)" d="([^"]*)"/>|<text x="([^"]+)" y="([^"]+)"( transform="[^"]*")? style="([^"]*)">([^<]*)</text>)re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      svg.shapes.push_back(SvgShape{m[1], pathPoints(m[2])});
      continue;
    }
    SvgText t;
    t.fill = colourIn(m[6], "fill");
    t.text = unescaped(m[7]);
    t.glyphs = codePoints(t.text);
    t.turned = m[5].matched;
    const double x = std::stod(m[3]), y = std::stod(m[4]);
    const TextSize size = measure(t.text);
    t.ink = Box{x, y - size.ascent, x + size.width, y + size.descent};
    svg.texts.push_back(t);
  }
  return svg;
}

int codePoints(const std::string& utf8) {
  return static_cast<int>(std::count_if(utf8.begin(), utf8.end(),
                                        [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// ---- fixtures ----

// The names of the author table: its rows are the letters, its columns the texts.
std::vector<std::string> authorNames() {
  std::vector<std::string> names;
  for (char c = 'a'; c <= 'z'; ++c) names.push_back(std::string(1, c));
  for (const char* t : {"three daughters (buck)", "drifters (michener)", "lost world (clark)",
                        "east wind (buck)", "farewell to arms (hemingway)", "sound and fury 7 (faulkner)",
                        "sound and fury 6 (faulkner)", "profiles of future (clark)", "islands (hemingway)",
                        "pendorric 3 (holt)", "asia (michener)", "pendorric 2 (holt)"})
    names.push_back(t);
  return names;
}

class FactorMap : public test::AnalysisRunFixture {
 protected:
  // AUTHOR.FAC and AUTHOR.NOM from the analysis program, run on the published table.
  void analyseAuthor(bool named) {
    test::PeerTable t = test::readPeerTable("author");
    ASSERT_EQ(t.rows, 26);
    ASSERT_EQ(t.columns, 12);
    writeTable("AUTHOR.MAT", t.rows, t.columns, t.values);
    test::Outcome end = analyse("AUTHOR", named ? authorNames() : std::vector<std::string>{});
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE") << end.errorCode();
    ASSERT_TRUE(folder.exists("AUTHOR.FAC"));
    ASSERT_EQ(folder.exists("AUTHOR.NOM"), named);
  }
  std::vector<std::string> filesInFolder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// ---- the results file ----

TEST_F(FactorMap, ReaderGivesBackWhatTheAnalysisWrote) {
  // Coordinates of every form a number text takes: whole, fixed, exponent, zero, negative.
  auto run = std::make_unique<AnalysisRun>();
  run->tableName = "R";
  run->rowCount = 3;
  run->columnCount = 2;
  run->factorCount = 4;
  const float samples[] = {0.0f, -0.25f, 0.1f, 1.0f / 3, 0.0625f, -0.05f, 12.5f, -3e-7f, 7.0f, 123.456f};
  int n = 0;
  for (int i = 1; i <= 3; ++i)
    for (int a = 1; a <= 4; ++a) run->rowCoord[i][a] = samples[n++ % 10] * (i + a);
  for (int j = 1; j <= 2; ++j)
    for (int a = 1; a <= 4; ++a) run->columnCoord[j][a] = -samples[n++ % 10] / (j + a);
  FileChannels files;
  writeResultsFile(*run, files);

  FactorFile f = readFactorFile("R.FAC");
  ASSERT_EQ(f.rows, 3);
  ASSERT_EQ(f.columns, 2);
  for (int i = 1; i <= 3; ++i)
    for (int a = 1; a <= 4; ++a) EXPECT_EQ(f.coords[i - 1][a - 1], run->rowCoord[i][a]) << i << "," << a;
  for (int j = 1; j <= 2; ++j)
    for (int a = 1; a <= 4; ++a) EXPECT_EQ(f.coords[3 + j - 1][a - 1], run->columnCoord[j][a]) << j << "," << a;
  EXPECT_TRUE(f.isRow(3));
  EXPECT_FALSE(f.isRow(4));
}

TEST_F(FactorMap, WrongOrShortResultsFilesAreRefusedAndNothingIsDrawn) {
  // A good file of 1 row and 1 column to spoil: line 1, then 8 coordinates.
  const std::string line1 = " 1" + std::string(12, ' ') + " 1" + std::string(12, ' ') + " 4 \r\n";
  const std::string coords = " .5 -.25  1  2 -1.5  3  4  5.125 ";
  ASSERT_EQ(parseFactorFile(line1 + coords, "T.FAC").coords.size(), 2u);
  struct Case {
    std::string bytes;
    std::string says;  // a part of the message
  };
  const std::vector<Case> cases = {
      {"", "empty"},
      {" 1  1  4 ", "no line end"},
      {" 1  1 \r\n" + coords, "holds 2 items"},
      {" 1  1  3 \r\n" + coords, "factor count should be 4"},
      {" 1.5  1  4 \r\n" + coords, "row count"},
      {" 1  0  4 \r\n" + coords, "column count"},
      {" x  1  4 \r\n" + coords, "not a number"},
      {line1, "holds 0 of the 8 coordinates"},
      {line1 + " .5 -.25  1  2 -1.5 ", "holds 5 of the 8"},
      {line1 + coords.substr(0, coords.size() - 1), "middle of its last coordinate"},
      {line1 + coords + " 6 ", "1 more numbers"},
      {line1 + " .5 -.25  1  2 -1.5  3  4e  5 ", "coordinate 7 (column 1, factor 3)"},
      {line1 + " .5 -.25  1  2 -1.5  3  4 \x1a ", "not a number"},
      {line1 + " .5 -.25  1  2 -1.5  3  4  1E+999 ", "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    for (const auto& e : fs::directory_iterator(folder.path())) fs::remove_all(e.path());
    folder.write("T.FAC", c.bytes);
    folder.write("T-F1F2.png", "an older picture");
    test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "T.FAC"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("T.FAC"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // No picture, no temporary file; the older picture as it was.
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"T-F1F2.png", "T.FAC"}));
    EXPECT_EQ(folder.read("T-F1F2.png"), "an older picture");
  }
}

// ---- the map of the author table ----

struct DrawnMap {
  Svg svg;
  std::vector<SvgShape> rowMarkers, columnMarkers;  // inside the frame, in drawing order
  std::vector<SvgText> labels;                      // in the colours of the labels, in drawing order
};

DrawnMap readDrawnMap(const std::string& svgText, const Box& plot) {
  DrawnMap d;
  d.svg = readSvg(svgText);
  for (const SvgShape& s : d.svg.shapes) {
    Box b = s.bounds();
    bool inFrame = b.x0 >= plot.x0 && b.x1 <= plot.x1 && b.y0 >= plot.y0 && b.y1 <= plot.y1;
    if (!inFrame || s.style.find("stroke:none") == std::string::npos) continue;
    Rgb fill = colourIn(s.style, "fill");
    if (sameColour(fill, rowColour)) d.rowMarkers.push_back(s);
    if (sameColour(fill, columnColour)) d.columnMarkers.push_back(s);
  }
  for (const SvgText& t : d.svg.texts)
    if (sameColour(t.fill, rowLabelColour) || sameColour(t.fill, columnLabelColour)) d.labels.push_back(t);
  return d;
}

struct Fit {
  double offset = 0, slope = 0, worst = 0;  // drawn = offset + slope * coordinate; worst residual
};
Fit fitLine(const std::vector<double>& coord, const std::vector<double>& drawn) {
  const double n = static_cast<double>(coord.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < coord.size(); ++i) mx += coord[i] / n, my += drawn[i] / n;
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < coord.size(); ++i) sxy += (coord[i] - mx) * (drawn[i] - my), sxx += (coord[i] - mx) * (coord[i] - mx);
  Fit f;
  f.slope = sxy / sxx;
  f.offset = my - f.slope * mx;
  for (std::size_t i = 0; i < coord.size(); ++i)
    f.worst = std::max(f.worst, std::fabs(f.offset + f.slope * coord[i] - drawn[i]));
  return f;
}

TEST_F(FactorMap, AuthorMapPutsEveryPointWhereItsCoordinatesSayAndNoLabelsOverlap) {
  analyseAuthor(true);
  const FactorFile file = readFactorFile("AUTHOR.FAC");
  const std::vector<std::string> names = authorNames();
  struct Case {
    int x, y;
  };
  for (Case axes : {Case{1, 2}, Case{1, 3}, Case{4, 2}}) {
    SCOPED_TRACE("axes " + std::to_string(axes.x) + "," + std::to_string(axes.y));
    const std::string pair = std::to_string(axes.x) + "," + std::to_string(axes.y);
    test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "--axes", pair, "-f", "svg", "AUTHOR.FAC"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svgName = "AUTHOR-F" + std::to_string(axes.x) + "F" + std::to_string(axes.y) + ".svg";
    ASSERT_EQ(r.out, svgName + "\n");
    EXPECT_EQ(r.err, "");

    MapOptions options;
    options.axisX = axes.x;
    options.axisY = axes.y;
    const MapLayout layout = layoutMap(file, names, options, cairoLabelMeasure());
    DrawnMap d = readDrawnMap(folder.read(svgName), layout.plot);
    ASSERT_EQ(d.rowMarkers.size(), 26u);
    ASSERT_EQ(d.columnMarkers.size(), 12u);

    // Marker centres against the coordinates: one straight line per axis,
    // with the same scale across and up (up being towards the top). cairo
    // keeps positions in 1/256 units: a hundredth is close enough.
    const double close = 0.01;
    std::vector<double> fx, fy, px, py;
    for (int k = 1; k <= file.points(); ++k) {
      const SvgShape& m = k <= 26 ? d.rowMarkers[k - 1] : d.columnMarkers[k - 27];
      Box b = m.bounds();
      fx.push_back(file.coords[k - 1][axes.x - 1]);
      fy.push_back(file.coords[k - 1][axes.y - 1]);
      px.push_back((b.x0 + b.x1) / 2);
      py.push_back((b.y0 + b.y1) / 2);
      // And where the layout says it is.
      EXPECT_NEAR(px.back(), layout.transform.x(fx.back()), close) << "point " << k;
      EXPECT_NEAR(py.back(), layout.transform.y(fy.back()), close) << "point " << k;
    }
    Fit across = fitLine(fx, px), up = fitLine(fy, py);
    EXPECT_LT(across.worst, close);
    EXPECT_LT(up.worst, close);
    EXPECT_GT(across.slope, 0);
    EXPECT_NEAR(up.slope, -across.slope, 1e-4 * across.slope);

    // The axes: a horizontal and a vertical line through the drawn origin.
    bool horizontal = false, vertical = false;
    for (const SvgShape& s : d.svg.shapes) {
      if (s.style.find("stroke-dasharray") == std::string::npos || s.points.size() < 2) continue;
      for (std::size_t i = 0; i + 1 < s.points.size(); i += 2) {
        auto [x0, y0] = s.points[i];
        auto [x1, y1] = s.points[i + 1];
        if (std::fabs(y0 - up.offset) < close && std::fabs(y1 - up.offset) < close &&
            x0 <= layout.plot.x0 + 1e-6 && x1 >= layout.plot.x1 - 1e-6)
          horizontal = true;
        if (std::fabs(x0 - across.offset) < close && std::fabs(x1 - across.offset) < close &&
            y0 <= layout.plot.y0 + 1e-6 && y1 >= layout.plot.y1 - 1e-6)
          vertical = true;
      }
    }
    EXPECT_TRUE(horizontal);
    EXPECT_TRUE(vertical);

    // One label per point, in the point's colour, made of its name's characters;
    // no label touches another or covers a marker, and each stays in the frame.
    ASSERT_EQ(d.labels.size(), 38u);
    std::vector<Box> markerBoxes;
    for (const auto* list : {&d.rowMarkers, &d.columnMarkers})
      for (const SvgShape& m : *list) markerBoxes.push_back(m.bounds());
    for (std::size_t k = 0; k < 38; ++k) {
      const SvgText& l = d.labels[k];
      EXPECT_TRUE(sameColour(l.fill, k < 26 ? rowLabelColour : columnLabelColour)) << k + 1;
      EXPECT_EQ(l.glyphs, codePoints(names[k])) << names[k];
      EXPECT_TRUE(l.ink.inside(layout.plot)) << names[k];
      for (std::size_t o = k + 1; o < 38; ++o)
        EXPECT_FALSE(l.ink.overlaps(d.labels[o].ink)) << names[k] << " / " << names[o];
      for (std::size_t m = 0; m < markerBoxes.size(); ++m)
        EXPECT_FALSE(l.ink.overlaps(markerBoxes[m])) << names[k] << " covers point " << m + 1;
      // Near its point, or joined to it by a leader drawn from the point's edge.
      const MapLabel& placed = layout.labels[k];
      EXPECT_TRUE(l.ink.inside(Box{placed.box.x0 - 0.5, placed.box.y0 - 0.5, placed.box.x1 + 0.5, placed.box.y1 + 0.5}))
          << names[k];
      double nx = std::clamp(px[k], placed.box.x0, placed.box.x1), ny = std::clamp(py[k], placed.box.y0, placed.box.y1);
      double gap = std::hypot(nx - px[k], ny - py[k]);
      if (!placed.leader) {
        EXPECT_LT(gap, markerRadius + 3) << names[k];
      } else {
        bool found = false;
        for (const SvgShape& s : d.svg.shapes)
          if (s.points.size() == 2 &&
              std::fabs(std::hypot(s.points[0].first - px[k], s.points[0].second - py[k]) - (markerRadius + 1)) < 2 * close &&
              std::hypot(s.points[1].first - nx, s.points[1].second - ny) < 2 * close)
            found = true;
        EXPECT_TRUE(found) << "leader of " << names[k];
      }
    }
    EXPECT_EQ(layout.unlabelled, 0);
  }
}

TEST_F(FactorMap, PngAndPdfShowTheSameMap) {
  analyseAuthor(false);
  test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "--size", "900x700", "AUTHOR.FAC"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "AUTHOR-F1F2.svg\nAUTHOR-F1F2.png\nAUTHOR-F1F2.pdf\n");

  // The PNG: its size, and the marker colour at every point's place.
  cairo_surface_t* png = cairo_image_surface_create_from_png("AUTHOR-F1F2.png");
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), 900);
  EXPECT_EQ(cairo_image_surface_get_height(png), 700);
  cairo_surface_flush(png);
  const unsigned char* pixels = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  FactorFile file = readFactorFile("AUTHOR.FAC");
  MapOptions options;
  options.width = 900;
  options.height = 700;
  MapLayout layout = layoutMap(file, {}, options, cairoLabelMeasure());
  for (const MapPoint& p : layout.points) {
    const unsigned char* px = pixels + static_cast<int>(p.y) * stride + static_cast<int>(p.x) * 4;
    Rgb want = p.row ? rowColour : columnColour;
    // Another marker drawn over this one is of the one colour or the other.
    Rgb seen{px[2] / 255.0, px[1] / 255.0, px[0] / 255.0};
    bool marker = std::fabs(seen.r - want.r) < 0.03 && std::fabs(seen.g - want.g) < 0.03 && std::fabs(seen.b - want.b) < 0.03;
    Rgb other = p.row ? columnColour : rowColour;
    bool covered = std::fabs(seen.r - other.r) < 0.03 && std::fabs(seen.g - other.g) < 0.03 && std::fabs(seen.b - other.b) < 0.03;
    EXPECT_TRUE(marker || covered) << "point " << p.id << " at " << p.x << "," << p.y;
  }
  cairo_surface_destroy(png);

  // The PDF: one page of the size asked for.
  ASSERT_TRUE(test::haveCommand("pdfinfo"));
  std::string info = test::commandOutput("pdfinfo AUTHOR-F1F2.pdf");
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       900 x 700 pts"), std::string::npos) << info;
}

TEST_F(FactorMap, NamesFileBesideTheResultsIsUsedOnlyWhenItFits) {
  analyseAuthor(true);
  auto labelGlyphs = [&](const std::vector<std::string>& args) {
    test::ProgramResult r = test::runCompanion(runMap, args);
    EXPECT_EQ(r.status, 0) << r.err;
    FactorFile file = readFactorFile("AUTHOR.FAC");
    MapLayout layout = layoutMap(file, {}, MapOptions{}, cairoLabelMeasure());
    std::vector<int> glyphs;
    for (const SvgText& t : readDrawnMap(folder.read("AUTHOR-F1F2.svg"), layout.plot).labels) glyphs.push_back(t.glyphs);
    return std::make_pair(glyphs, r.err);
  };
  std::vector<int> named, numbered;
  for (const std::string& n : authorNames()) named.push_back(codePoints(n));
  for (int k = 1; k <= 38; ++k) numbered.push_back(static_cast<int>(std::to_string(k).size()));

  EXPECT_EQ(labelGlyphs({"meridot-map", "-f", "svg", "AUTHOR.FAC"}).first, named);
  EXPECT_EQ(labelGlyphs({"meridot-map", "-f", "svg", "--numbers", "AUTHOR.FAC"}).first, numbered);
  // A names file of another table: the numbers, and a word why.
  std::string nom = folder.read("AUTHOR.NOM");
  folder.write("AUTHOR.NOM", nom.substr(0, nom.rfind("# table ")) + "one too many\r\n");
  auto [glyphs, err] = labelGlyphs({"meridot-map", "-f", "svg", "AUTHOR.FAC"});
  EXPECT_EQ(glyphs, numbered);
  EXPECT_NE(err.find("holds 39 names"), std::string::npos) << err;
  // Asked for by name, such a file is refused.
  test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "-f", "svg", "-n", "AUTHOR.NOM", "AUTHOR.FAC"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("39 names"), std::string::npos) << r.err;
  // The file found whatever the letter case, as the suite finds its files.
  fs::rename("AUTHOR.NOM", "author.nom");
  folder.write("author.nom", nom);
  EXPECT_EQ(labelGlyphs({"meridot-map", "-f", "svg", "AUTHOR.FAC"}).first, named);
}

// The SVG keeps every text as text that an editor can change: the labels,
// the title, the legend and the axis titles, with XML's special characters
// written as entities; no glyph outlines.
TEST_F(FactorMap, SvgKeepsItsTextsAsText) {
  analyseAuthor(true);
  std::vector<std::string> names = authorNames();
  names[0] = "a & b <c> \"d\"";
  names[27] = "caf\x82";  // code page 437: e acute
  std::string nom;
  for (const std::string& n : names) nom += n + "\r\n";
  folder.write("AUTHOR.NOM", nom);
  test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "-f", "svg", "-t", "Titre <&>", "AUTHOR.FAC"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = folder.read("AUTHOR-F1F2.svg");
  EXPECT_EQ(svg.find("<use"), std::string::npos);
  EXPECT_EQ(svg.find("<symbol"), std::string::npos);
  EXPECT_NE(svg.find(">a &amp; b &lt;c&gt; &quot;d&quot;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Titre &lt;&amp;&gt;</text>"), std::string::npos);
  std::vector<std::string> texts, turned;
  for (const SvgText& t : readSvg(svg).texts) (t.turned ? turned : texts).push_back(t.text);
  for (std::string want : {std::string("a & b <c> \"d\""), std::string("caf\xC3\xA9"), std::string("Titre <&>"),
                           std::string("Rows 1 to 26"), std::string("Columns 27 to 38")})
    EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
  ASSERT_EQ(turned.size(), 1u);
  EXPECT_EQ(turned[0].rfind("Factor 2 (", 0), 0u) << turned[0];
  EXPECT_NE(std::find_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("Factor 1 (", 0) == 0; }),
            texts.end());
  // Well-formed XML, as an editor reads it.
  if (test::haveCommand("python3")) {
    int status = 0;
    test::commandOutput("python3 -c 'import xml.dom.minidom,sys; xml.dom.minidom.parse(\"AUTHOR-F1F2.svg\")' 2>&1", &status);
    EXPECT_EQ(status, 0);
  }
}

// A results file named in code page 437 gets its name in the default title
// as UTF-8, and the rest of the title as it is.
TEST_F(FactorMap, DefaultTitleShowsACodePageFileNameAsText) {
  analyseAuthor(false);
  folder.write("CAF\x90.FAC", folder.read("AUTHOR.FAC"));  // code page 437: E acute
  test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "-f", "svg", "CAF\x90.FAC"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> texts;
  for (const SvgText& t : readSvg(folder.read("CAF\x90-F1F2.svg")).texts) texts.push_back(t.text);
  const std::string title = "CAF\xC3\x89 \xE2\x80\x94 factors 1 and 2";
  EXPECT_NE(std::find(texts.begin(), texts.end(), title), texts.end()) << title;
}

TEST_F(FactorMap, CrowdedAndDegenerateMapsKeepEveryLabelClear) {
  struct Case {
    const char* what;
    std::vector<std::array<float, 4>> coords;
  };
  std::vector<std::array<float, 4>> cluster, same, flat;
  for (int k = 0; k < 60; ++k) {
    // A dense spiral around one place, far from the origin.
    double a = k * 2.4, r = 0.002 * std::sqrt(k);
    cluster.push_back({static_cast<float>(0.5 + r * std::cos(a)), static_cast<float>(0.4 + r * std::sin(a)), 0, 0});
    same.push_back({0.1f, -0.2f, 0, 0});
    flat.push_back({static_cast<float>(k - 30) / 30, 0, 0, 0});
  }
  for (const Case& c : {Case{"cluster", cluster}, Case{"one place", same}, Case{"flat", flat}}) {
    SCOPED_TRACE(c.what);
    FactorFile f;
    f.rows = 40;
    f.columns = 20;
    f.coords = c.coords;
    MapLayout m = layoutMap(f, {}, MapOptions{}, cairoLabelMeasure());
    EXPECT_TRUE(std::isfinite(m.transform.scale));
    EXPECT_GT(m.transform.scale, 0);
    EXPECT_EQ(m.unlabelled, 0);
    for (std::size_t a = 0; a < m.labels.size(); ++a) {
      EXPECT_TRUE(m.labels[a].box.inside(m.plot));
      for (std::size_t b = a + 1; b < m.labels.size(); ++b) EXPECT_FALSE(m.labels[a].box.overlaps(m.labels[b].box));
      for (const MapPoint& p : m.points)
        EXPECT_FALSE(m.labels[a].box.overlaps(Box{p.x - markerRadius, p.y - markerRadius, p.x + markerRadius, p.y + markerRadius}))
            << m.labels[a].text << " covers " << p.id;
    }
  }
}

// A map with more points than room for their labels: each label shown is clear
// of every other and of every marker, the points that matter most are the
// ones labelled, and the program says how many were left out.
TEST_F(FactorMap, LargeMapsLabelWhatFitsMostImportantFirst) {
  const int n = 3000;
  FactorFile f;
  f.rows = 2000;
  f.columns = 1000;
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> across(-1, 1);
  std::vector<double> weights;
  for (int k = 0; k < n; ++k) {
    f.coords.push_back({across(gen), across(gen), 0, 0});
    weights.push_back(std::uniform_real_distribution<double>(0, 1)(gen));
  }
  for (bool weighted : {false, true}) {
    SCOPED_TRACE(weighted ? "by weight" : "by distance");
    MapOptions o;
    if (weighted) o.weights = weights;
    const MapLayout m = layoutMap(f, {}, o, cairoLabelMeasure());
    ASSERT_EQ(m.labels.size(), static_cast<std::size_t>(n));
    std::vector<std::size_t> shown;
    double shownRank = 0, hiddenRank = 0;
    for (std::size_t k = 0; k < m.labels.size(); ++k) {
      const MapPoint& p = m.points[k];
      const double rank = weighted ? weights[k] : std::hypot(p.fx, p.fy);
      (m.labels[k].shown ? shownRank : hiddenRank) += rank;
      if (m.labels[k].shown) shown.push_back(k);
    }
    EXPECT_EQ(static_cast<int>(n - shown.size()), m.unlabelled);
    ASSERT_GT(shown.size(), 100u);
    ASSERT_GT(m.unlabelled, 100);
    // Labelled points rank far above the others on average.
    EXPECT_GT(shownRank / static_cast<double>(shown.size()), 1.3 * hiddenRank / m.unlabelled);
    for (std::size_t a : shown) {
      const MapLabel& l = m.labels[a];
      EXPECT_TRUE(l.box.inside(m.plot));
      for (std::size_t b : shown)
        if (b > a) {
          EXPECT_FALSE(l.box.overlaps(m.labels[b].box)) << a << " / " << b;
        }
      for (const MapPoint& p : m.points)
        EXPECT_FALSE(l.box.overlaps(Box{p.x - markerRadius, p.y - markerRadius, p.x + markerRadius, p.y + markerRadius}))
            << l.text << " covers " << p.id;
      // Near its point: a large map sets no label far out.
      double nx = std::clamp(m.points[a].x, l.box.x0, l.box.x1), ny = std::clamp(m.points[a].y, l.box.y0, l.box.y1);
      EXPECT_LT(std::hypot(nx - m.points[a].x, ny - m.points[a].y), 100) << l.text;
    }
  }
  // The program says how many points are left without a label.
  std::string fac = " 2000  1000  4 \r\n";
  for (const auto& c : f.coords) fac += " " + numberText(c[0]) + "  " + numberText(c[1]) + "  0  0 ";
  folder.write("BIG.FAC", fac);
  test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "-f", "svg", "BIG.FAC"});
  ASSERT_EQ(r.status, 0) << r.err;
  const MapLayout m = layoutMap(readFactorFile("BIG.FAC"), {}, MapOptions{}, cairoLabelMeasure());
  EXPECT_NE(r.err.find(std::to_string(m.unlabelled) + " of 3000 points left unlabelled"), std::string::npos) << r.err;
}

// With the table beside the results, a results file of the suite gives the
// contributions and cos² the selectors need: from the coordinates of the R
// peers kept in single precision, the peers' contributions and cos².
TEST_F(FactorMap, ResultsOfTheSuiteWithTheirTableGiveContributionsAndCos2) {
  const test::PeerTable table = test::readPeerTable("author");
  const std::vector<test::PeerRow> peers =
      test::readPeerRows(std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/author_peers.csv");
  FactorFile file;
  file.rows = table.rows;
  file.columns = table.columns;
  file.coords.assign(static_cast<std::size_t>(file.points()), {0, 0, 0, 0});
  auto pointOf = [&](const test::PeerRow& row) {
    return static_cast<std::size_t>(row.point - 1) + (row.quantity.rfind("col", 0) == 0 ? 26u : 0u);
  };
  for (const test::PeerRow& row : peers)
    if (row.peer == "FactoMineR" && (row.quantity == "rowcoord" || row.quantity == "colcoord") && row.factor <= 4)
      file.coords[pointOf(row)][static_cast<std::size_t>(row.factor - 1)] = static_cast<float>(row.value);
  const std::optional<FactorInertia> inertia =
      inertiaOf(file, table.rows, table.columns, std::vector<double>(table.values.begin(), table.values.end()));
  ASSERT_TRUE(inertia);
  const MapData d = mapDataOfFactorFile(file, {}, inertia);
  ASSERT_TRUE(d.hasContributions());
  ASSERT_TRUE(d.hasCos2());
  int compared = 0;
  for (const test::PeerRow& row : peers) {
    if (row.peer != "FactoMineR" || row.factor < 1 || row.factor > 4) continue;
    const std::size_t f = static_cast<std::size_t>(row.factor - 1), point = pointOf(row);
    if (row.quantity == "rowabs" || row.quantity == "colabs") {
      EXPECT_NEAR(d.points[point].ctr[f], row.value, 1e-5 * row.value + 1e-9) << row.quantity << " " << row.point;
      ++compared;
    } else if (row.quantity == "rowcos2" || row.quantity == "colcos2") {
      EXPECT_NEAR(d.points[point].cos2[f], row.value, 1e-6) << row.quantity << " " << row.point;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 2 * 38 * 4);
  // So the selectors work on the analysis's own results: the three rows and
  // the three columns that contribute most.
  analyseAuthor(false);
  test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "-f", "svg", "--select", "top=3", "AUTHOR.FAC"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("6 of 38 points drawn"), std::string::npos) << r.err;
}

TEST_F(FactorMap, CommandLine) {
  analyseAuthor(false);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"meridot-map", "--help"}, 0, "Usage: meridot-map"},
      {{"meridot-map"}, 2, "no results file"},
      {{"meridot-map", "AUTHOR.FAC", "AUTHOR.FAC"}, 2, "one results file"},
      {{"meridot-map", "--axes", "1,5", "AUTHOR.FAC"}, 2, "--axes"},
      {{"meridot-map", "--axes", "2,2", "AUTHOR.FAC"}, 2, "--axes"},
      {{"meridot-map", "--axes", "12", "AUTHOR.FAC"}, 2, "--axes"},
      {{"meridot-map", "--format", "gif", "AUTHOR.FAC"}, 2, "--format"},
      {{"meridot-map", "--size", "10x10", "AUTHOR.FAC"}, 2, "--size"},
      {{"meridot-map", "--bogus", "AUTHOR.FAC"}, 2, "--bogus"},
      {{"meridot-map", "NONE.FAC"}, 1, "NONE.FAC"},
      {{"meridot-map", "-o", "no/such/folder/map", "AUTHOR.FAC"}, 1, "no/such/folder/map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    test::ProgramResult r = test::runCompanion(runMap, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.says), std::string::npos) << r.out << r.err;
    if (c.status == 2) {
      EXPECT_NE(r.err.find("--help"), std::string::npos);
    }
  }
  // -o with an extension chooses that format alone; lower-case file names are found.
  fs::rename("AUTHOR.FAC", "author.fac");
  test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "-o", "carte.pdf", "-q", "AUTHOR.FAC"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(folder.exists("carte.pdf"));
  EXPECT_FALSE(folder.exists("carte.svg"));
  EXPECT_FALSE(folder.exists("carte.png"));
}

}  // namespace
}  // namespace meridot
