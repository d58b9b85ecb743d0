// The factor map of meridot-ca's results: the JSON and CSV files read with
// every factor, the points chosen (rows or columns only, selectors OR-combined),
// the supplementary points apart, the four scalings of the R package ca, the
// locale of the user, and golden SVG files of the maps of two tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "ca/program.h"
#include "companion/factormap.h"
#include "companion/json.h"
#include "companion/mapdata.h"
#include "companion/programs.h"
#include "companion/support.h"
#include "support/companion_fixtures.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace meridot {
namespace {

namespace fs = std::filesystem;
using namespace companion;

// Fixtures are reached through the source directory fixed at build time, because the tests name
// their own files relative to the temporary folder they work in.
const std::string sourceDir = MERIDOT_SOURCE_DIR;
// Ends with a slash, so a file name is appended directly. It is built from sourceDir and must stay
// below it: globals of one file are initialised in the order they are written.
const std::string goldenDir = sourceDir + "/tests/ca/golden/map/";

// meridot-ca run in-process on a table of the fixtures, writing NAME.json and
// NAME-rows.csv, NAME-cols.csv, NAME-eig.csv in the current folder.
void analyse(const test::TempFolder& here, const std::string& name) {
  // The fixture is copied under its own name, so that the program can be given plain relative
  // names and writes its results beside the copy.
  const std::string file = sourceDir + "/tests/peers/ca/" + name + ".csv";
  here.write(name + ".csv", readWholeFile(file));
  // 20 is more than either table has factors (11 and 4), so none is dropped. The cos² worked out
  // by hand in the selector test needs this, as it sums the squares over every factor.
  std::vector<std::string> args{"meridot-ca", "-q", "--dims", "20", "--json", name + ".json", "--csv", name + ".csv"};
  // Rows 15 to 18 and columns 6 to 8 are set apart, which leaves 14 active rows and 5 active
  // columns, hence 5 - 1 = 4 factors.
  if (name == "children") args.insert(args.end(), {"--sup-rows", "15-18", "--sup-cols", "6-8"});
  std::ostringstream out, err;
  // ASSERT leaves only this helper, which must therefore return void. Called from SetUp, a failure
  // here still lets the next table be analysed, but googletest then skips the test body.
  ASSERT_EQ(ca::runCa(args, out, err, false), 0) << err.str();
}

// Each test starts from a fresh folder holding the results of both tables, so a test may overwrite
// or add files without touching the others. The price is two analyses per test.
class CaMap : public ::testing::Test {
 protected:
  void SetUp() override {
    // The maps in English with the decimal point, whatever the machine's locale.
    setenv("LC_ALL", "C", 1);
    analyse(folder, "author");
    analyse(folder, "children");
  }
  // Reads the file again at each call, so it also serves results that a test has just written,
  // such as smoke.json or cl.json. The second argument is the name that error messages begin with.
  MapData json(const std::string& name) { return parseCaJson(readWholeFile(name + ".json"), name + ".json"); }
  test::TempFolder folder;
};

// ---- reading ----

TEST_F(CaMap, JsonAndCsvGiveTheSamePointsWithEveryFactor) {
  for (const char* name : {"author", "children"}) {
    SCOPED_TRACE(name);
    // Only the -cols file is named, yet rows, eigenvalues and shares are compared below: the
    // reader has to find the two sister files from this one name.
    const MapData a = json(name), b = readCaCsv(std::string(name) + "-cols.csv");
    // Must stop the test on a mismatch, since the loop indexes both lists with the same k. It also
    // means that both readers have to give the points in the same order.
    ASSERT_EQ(a.points.size(), b.points.size());
    EXPECT_EQ(a.factors, b.factors);
    EXPECT_EQ(a.eigenvalues, b.eigenvalues);
    EXPECT_EQ(a.shares, b.shares);
    for (std::size_t k = 0; k < a.points.size(); ++k) {
      EXPECT_EQ(a.points[k].name, b.points[k].name);
      EXPECT_EQ(a.points[k].row, b.points[k].row);
      EXPECT_EQ(a.points[k].supplementary, b.points[k].supplementary);
      // Exact equality of doubles, with no tolerance: both files must carry enough digits for each
      // number to read back to the same value.
      EXPECT_EQ(a.points[k].coord, b.points[k].coord);
      EXPECT_EQ(a.points[k].ctr, b.points[k].ctr);
      EXPECT_EQ(a.points[k].cos2, b.points[k].cos2);
    }
  }
  const MapData author = json("author"), children = json("children");
  EXPECT_EQ(author.factors, 11);  // 12 texts: 11 factors, all kept with --dims 20
  EXPECT_EQ(author.rows(), 12);
  EXPECT_EQ(author.columns(), 26);
  EXPECT_EQ(children.factors, 4);
  int supRows = 0, supColumns = 0;
  // The conditional yields one of the two counters itself, not a copy, and the flag adds 0 or 1 to
  // it.
  for (const MapPointData& p : children.points) (p.row ? supRows : supColumns) += p.supplementary;
  EXPECT_EQ(supRows, 4);
  EXPECT_EQ(supColumns, 3);
  EXPECT_TRUE(author.hasContributions());
  EXPECT_TRUE(children.hasCos2());
}

TEST_F(CaMap, AnyTwoFactorsWithTheirSharesOnTheAxes) {
  test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "--axes", "3,5", "-f", "svg", "author.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Without -o the name is made of the stem of the results file and the two factors, and is
  // reported on standard output.
  EXPECT_EQ(r.out, "author-F3F5.svg\n");
  const std::string svg = folder.read("author-F3F5.svg");
  const MapData d = json("author");
  char x[64], y[64];
  // Factors are numbered from 1 on the command line and in titles but from 0 in the vectors:
  // factor 3 has its share in shares[2].
  std::snprintf(x, sizeof x, "Factor 3 (%.1f %%)", d.shares[2]);
  std::snprintf(y, sizeof y, "Factor 5 (%.1f %%)", d.shares[4]);
  EXPECT_NE(svg.find(x), std::string::npos) << x;
  EXPECT_NE(svg.find(y), std::string::npos) << y;
  EXPECT_NE(svg.find("author \xE2\x80\x94 factors 3 and 5"), std::string::npos);
  // Where the points go: factor 3 across, factor 5 up.
  MapOptions o;
  // The axes are factor numbers counted from 1, hence coord[2] and coord[4] in the checks below.
  o.axisX = 3;
  o.axisY = 5;
  const MapLayout m = layoutMap(d, o, cairoLabelMeasure());
  ASSERT_EQ(m.points.size(), d.points.size());
  for (const MapPoint& p : m.points) {
    // The data member of a drawn point is its index in d.points. The comparison is exact because
    // the default scaling leaves the coordinates as they are.
    EXPECT_EQ(p.fx, d.points[p.data].coord[2]);
    EXPECT_EQ(p.fy, d.points[p.data].coord[4]);
  }
  // The CSV files, named by any of the three.
  r = test::runCompanion(runMap, {"meridot-map", "--axes", "2,11", "-f", "svg", "author-eig.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The -eig ending is dropped from the name of the map, which is thus the same whichever file of
  // the set was given.
  EXPECT_EQ(r.out, "author-F2F11.svg\n");
  // A factor the results do not hold, a wrong file.
  r = test::runCompanion(runMap, {"meridot-map", "--axes", "3,12", "author.json"});
  // Status 2 is for a choice that cannot be met, here factor 12 of 11. Status 1, below, is for a
  // file that cannot be used.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("from 1 to 11: the results hold 11 factors"), std::string::npos) << r.err;
  // Cutting at 3,000 characters leaves the document open in the middle, so the reader meets its
  // end too early and has to say on which line.
  folder.write("cut.json", readWholeFile("author.json").substr(0, 3000));
  r = test::runCompanion(runMap, {"meridot-map", "cut.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cut.json, line"), std::string::npos) << r.err;
  // This file has no x-eig.csv beside it, and the message must name the file that is wanted rather
  // than the one that was given.
  folder.write("x-rows.csv", "kind,index,name\nactive,1,a\n");
  r = test::runCompanion(runMap, {"meridot-map", "x-rows.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("x-eig.csv"), std::string::npos) << r.err;
  // A refused run must leave no picture behind, not even an empty one.
  EXPECT_FALSE(folder.exists("cut-F1F2.svg"));
  EXPECT_FALSE(folder.exists("x-F1F2.svg"));
}

TEST_F(CaMap, ResultsThatAreNotWhatMeridotCaWritesAreRefused) {
  // One valid point on two factors. It is the only column of every document built below, so each
  // case spoils just the rows or what surrounds them.
  const std::string point = R"({"index": 1, "name": "a", "mass": 0.5, "coord": [0.1, 0.2], "ctr": [50, 50], "cos2": [0.2, 0.3]})";
  // The first argument is the whole rows array, and the second is put in before the closing brace,
  // which is why the ellipses passed there begin with a comma.
  auto doc = [&](const std::string& rows, const std::string& extra = "") {
    return R"({"table": "t.csv", "eigenvalues": [{"value": 0.1, "percent": 60}, {"value": 0.05, "percent": 30}], "rows": )" +
           rows + R"(, "columns": [)" + point + "]" + extra + "}";
  };
  // A document that is right, to begin with.
  EXPECT_EQ(parseCaJson(doc("[" + point + "]"), "t.json").points.size(), 2u);
  struct Case {
    std::string text, says;
  };
  const std::vector<Case> cases = {
      {"", "the document ends too soon"},
      {"[1, 2]", "not the results of meridot-ca"},
      {doc("[" + point + "]") + "x", "text after the end"},
      {doc("[]"), "no rows or no columns"},
      {doc(R"([{"index": 1, "name": "a", "mass": 1, "coord": [0.1]}])"), "the point 'a' has not the 1 factor of the others"},
      {doc(R"([{"index": -1, "name": "a", "mass": 1, "coord": [0.1, 0.2]}])"), "'index' is not a number"},
      {doc(R"([{"index": 1.5, "name": "a", "mass": 1, "coord": [0.1, 0.2]}])"), "'index' is not a number"},
      {doc(R"([{"index": 1, "name": "a", "mass": 1, "coord": [1e999, 0.2]}])"), "not a number"},
      {doc(R"([{"index": 1, "name": "a", "mass": 1}])"), "'coord' is missing"},
      {doc(R"([{"index": 1, "name": "a\ud800", "mass": 1, "coord": [0.1, 0.2]}])"), "wrong \\u escape"},
      {doc("[" + point + "]", R"(, "ellipses": {"factors": 2, "resamples": 10, "rows": [{"index": 7, "mean": [0, 0], "covariance": [[1, 0], [0, 1]]}], "columns": []})"),
       "an ellipse of a point the results do not hold"},
      {doc("[" + point + "]", R"(, "ellipses": {"factors": 2, "resamples": 10, "rows": [{"index": 1, "mean": [0], "covariance": [[1]]}], "columns": []})"),
       "an ellipse has not the 2 factors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Only Failure is caught: an exception of another type leaves the loop and fails the test, so
    // a library error cannot pass for a proper refusal.
    try {
      parseCaJson(c.text, "t.json");
      ADD_FAILURE() << "taken";
    } catch (const Failure& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      // rfind from position 0 can match only at the very start, so this checks that the message
      // begins with the file name.
      EXPECT_EQ(std::string(e.what()).rfind("t.json", 0), 0u) << e.what();
    }
  }
}

// ---- choosing what is drawn ----

// The points a map draws, by name with a mark for their side.
std::set<std::string> drawnNames(const MapData& d, const MapLayout& m) {
  // The mark keeps a row and a column of the same name apart. Two points of one side with the same
  // name would merge into one entry, so the counts taken from this set need names that are unique
  // within a side.
  std::set<std::string> names;
  for (const MapPoint& p : m.points) names.insert((p.row ? "r:" : "c:") + d.points[p.data].name);
  return names;
}

TEST_F(CaMap, SelectorsKeepThePointsFactoextraKeepsAndCombineAsOr) {
  const MapData d = json("children");
  // The figures on the plane of factors 1 and 2 from the coordinates alone:
  // contribution 100 mass (f1² + f2²) / (eig1 + eig2), cos² (f1² + f2²) / d²,
  // d² the sum of the squares over every factor (all are kept).
  auto contribution = [&](const MapPointData& p) {
    // With a mass of 0.1, coordinates 0.3 and 0.4 and eigenvalues 0.06 and 0.04, this gives 100 ×
    // 0.1 × 0.25 / 0.1 = 25 percent of the plane.
    return 100 * p.mass * (p.coord[0] * p.coord[0] + p.coord[1] * p.coord[1]) / (d.eigenvalues[0] + d.eigenvalues[1]);
  };
  // A supplementary point's profile reaches beyond the factors: its cos² as meridot-ca gives it.
  auto cos2 = [&](const MapPointData& p) {
    // Adding two cos² is right because the factors are orthogonal: the quality on a plane is the
    // sum of those on its axes.
    if (p.supplementary) return p.cos2[0] + p.cos2[1];
    double all = 0;
    for (double c : p.coord) all += c * c;
    return (p.coord[0] * p.coord[0] + p.coord[1] * p.coord[1]) / all;
  };
  struct Case {
    std::vector<Selector> select;
    bool rows = true, columns = true;
  };
  // Each kind of selector alone, then pairs that must combine as OR, then each side hidden in
  // turn, once with selectors and once without.
  const std::vector<Case> cases = {
      {{}},
      {{{Selector::Kind::Contribution, 5}}},
      {{{Selector::Kind::Cos2, 0.6}}},
      {{{Selector::Kind::Top, 3}}},
      {{{Selector::Kind::Contribution, 10}, {Selector::Kind::Cos2, 0.9}}},
      {{{Selector::Kind::Top, 2}, {Selector::Kind::Cos2, 0.8}}, true, false},
      {{}, false, true},
  };
  for (const Case& c : cases) {
    MapOptions o;
    o.select = c.select;
    o.showRows = c.rows;
    o.showColumns = c.columns;
    SCOPED_TRACE(c.select.size());
    const MapLayout m = layoutMap(d, o, cairoLabelMeasure());
    std::set<std::string> expected;
    // A supplementary point has no contribution, so contribution and top selectors cannot judge it
    // and leave it on the map. As soon as there is a cos² selector it can be judged, and must then
    // pass it to be kept.
    const bool anyCos2 = std::any_of(c.select.begin(), c.select.end(),
                                     [](const Selector& s) { return s.kind == Selector::Kind::Cos2; });
    for (bool row : {true, false}) {
      // The active points of the side, most contributing first.
      std::vector<const MapPointData*> side;
      // Holds addresses of elements of d.points, which is const here. The rank search below
      // compares these addresses, so it has to run over the same vector and not over copies.
      for (const MapPointData& p : d.points)
        if (p.row == row && !p.supplementary) side.push_back(&p);
      // The stable sort leaves points of equal contribution in table order, which settles who is
      // in the top N when there is a tie at the limit.
      std::stable_sort(side.begin(), side.end(),
                       [&](const MapPointData* a, const MapPointData* b) { return contribution(*a) > contribution(*b); });
      for (const MapPointData& p : d.points) {
        if (p.row != row || !(row ? c.rows : c.columns)) continue;
        // With no selector the whole side stays. Otherwise each selector can only turn keep on,
        // never off, which is what makes them combine as OR.
        bool keep = c.select.empty() || (p.supplementary && !anyCos2);
        for (const Selector& s : c.select) {
          // Strictly greater, as the option contrib>X reads: a point exactly at the limit is not
          // kept.
          if (s.kind == Selector::Kind::Contribution) keep = keep || (!p.supplementary && contribution(p) > s.value);
          if (s.kind == Selector::Kind::Cos2) keep = keep || cos2(p) > s.value;
          // The distance from the start is the rank from 0, so top=3 keeps ranks 0, 1 and 2. Ranks
          // are taken within a side, so the map holds up to three active rows and three active
          // columns.
          if (s.kind == Selector::Kind::Top && !p.supplementary)
            keep = keep || std::find(side.begin(), side.end(), &p) - side.begin() < static_cast<long>(s.value);
        }
        if (keep) expected.insert((row ? "r:" : "c:") + p.name);
      }
    }
    EXPECT_EQ(drawnNames(d, m), expected);
    // A hidden side counts as left out too: with the columns alone, 8 of the 26 points are drawn
    // and 18 are left out.
    EXPECT_EQ(m.leftOut, static_cast<int>(d.points.size() - expected.size()));
  }
  // As typed: one --select with a list, or several.
  test::ProgramResult one = test::runCompanion(runMap, {"meridot-map", "-f", "svg", "-o", "a", "--select", "contrib>10,cos2>0.9", "children.json"});
  test::ProgramResult two = test::runCompanion(runMap, {"meridot-map", "-f", "svg", "-o", "b", "--select=contrib>10", "--select", "cos2>0.9", "children.json"});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(two.status, 0) << two.err;
  // The whole files must be the same, so nothing in the drawing may depend on how the options were
  // typed or on the name given with -o.
  EXPECT_EQ(folder.read("a.svg"), folder.read("b.svg"));
  EXPECT_NE(one.err.find(" of 26 points drawn"), std::string::npos) << one.err;
  EXPECT_NE(folder.read("a.svg").find(" of 26 points drawn"), std::string::npos);
}

TEST_F(CaMap, SupplementaryPointsHaveTheirOwnMarksAndLegend) {
  test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "-f", "svg", "children.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = folder.read("children-F1F2.svg");
  for (const char* legend : {">Rows<", ">Columns<", ">Supplementary rows<", ">Supplementary columns<"})
    EXPECT_NE(svg.find(legend), std::string::npos) << legend;
  // Open markers: outlines in the colours of the supplementary points, one
  // per point and one in the legend.
  auto count = [&](const std::string& what) {
    // Counts the occurrences in the SVG of this map, moving one character on after each match.
    std::size_t n = 0;
    for (std::size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
    return n;
  };
  // The style text is matched to the letter, order of properties included, so a change in how the
  // SVG is written breaks these counts even when the picture looks the same.
  EXPECT_EQ(count("fill:none;stroke-width:1.2;stroke:rgb(0%,50%,47%)"), 4u + 1);
  EXPECT_EQ(count("fill:none;stroke-width:1.2;stroke:rgb(85%,45%,0%)"), 3u + 1);
  // Their labels in the same colours.
  EXPECT_NE(svg.find("fill:rgb(0%,50%,47%);fill-opacity:1;white-space:pre;\">comfort<"), std::string::npos);
  EXPECT_NE(svg.find("fill:rgb(85%,45%,0%);fill-opacity:1;white-space:pre;\">thirty<"), std::string::npos);
  // Without supplementary points, no such legend.
  r = test::runCompanion(runMap, {"meridot-map", "-f", "svg", "author.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(folder.read("author-F1F2.svg").find("Supplementary"), std::string::npos);
}

// ---- scalings ----

// The coordinates plot.ca of the package ca draws (tests/peers/ca/maps.csv):
// (table, map, side, name) -> (dim1, dim2).
std::map<std::vector<std::string>, std::pair<double, double>> peerMaps() {
  std::map<std::vector<std::string>, std::pair<double, double>> out;
  std::istringstream in(readWholeFile(sourceDir + "/tests/peers/ca/maps.csv"));
  std::string line;
  // Drops the header line, whose last fields are not numbers and would make stod throw.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    // Takes quoted fields only and stops at anything else, so the two coordinates must be quoted
    // as well. In "author","symmetric" p is 0 and q is 7, the field is the six characters between
    // them, and p = 9 is the next opening quote, past the comma.
    for (std::size_t p = 0; p < line.size();) {
      if (line[p] == '"') {
        const std::size_t q = line.find('"', p + 1);
        f.push_back(line.substr(p + 1, q - p - 1));
        p = q + 2;
      } else {
        break;
      }
    }
    out[{f[0], f[1], f[2], f[3]}] = {std::stod(f[4]), std::stod(f[5])};
  }
  return out;
}

TEST_F(CaMap, ScalingsPutThePointsWherePlotCaDoes) {
  const auto peers = peerMaps();
  // Checks that the peer file was read in full: with fewer entries the comparisons below would
  // cover less than they seem to.
  ASSERT_EQ(peers.size(), 253u);
  // Pairs each scaling with the name it has in the peer file. The contribution map is called
  // rowgreen there, a word that the command line refuses, as the end of this test checks.
  const std::pair<Scaling, const char*> maps[] = {{Scaling::Symmetric, "symmetric"},
                                                  {Scaling::RowPrincipal, "rowprincipal"},
                                                  {Scaling::ColumnPrincipal, "colprincipal"},
                                                  {Scaling::Contribution, "rowgreen"}};
  for (const char* table : {"author", "children"}) {
    const MapData d = json(table);
    for (auto [scaling, name] : maps) {
      SCOPED_TRACE(std::string(table) + " " + name);
      MapOptions o;
      o.scaling = scaling;
      const MapLayout m = layoutMap(d, o, cairoLabelMeasure());
      std::size_t compared = 0;
      // The signs of a factor are arbitrary: each axis may be turned over as a whole.
      double signX = 0, signY = 0;
      for (const MapPoint& p : m.points) {
        const MapPointData& dp = d.points[p.data];
        auto peer = peers.find({table, name, dp.row ? "row" : "col", dp.name});
        ASSERT_NE(peer, peers.end()) << dp.name;
        // The first point fixes the sign and the others have to follow it. If the peer has -0.3
        // where the layout has 0.3, signX becomes -1 and the whole axis is turned over. One point
        // on the wrong side then still fails.
        if (signX == 0) signX = peer->second.first / p.fx > 0 ? 1 : -1;
        if (signY == 0) signY = peer->second.second / p.fy > 0 ? 1 : -1;
        EXPECT_NEAR(signX * p.fx, peer->second.first, 1e-9) << dp.name;
        EXPECT_NEAR(signY * p.fy, peer->second.second, 1e-9) << dp.name;
        ++compared;
      }
      // Every point plot.ca draws, and no other: the contribution biplot has
      // no place for the supplementary columns, whose mass is unknown.
      std::size_t drawnByPeer = 0;
      // The second half of the check: the loop above shows that each drawn point is in the peer
      // map, and equal counts show that none of the peer's points is missing.
      for (const auto& [key, value] : peers) drawnByPeer += key[0] == table && key[1] == name;
      EXPECT_EQ(compared, drawnByPeer);
    }
  }
  // A results file of the suite without its table has no eigenvalues for them.
  FactorFile f;
  f.rows = 2;
  f.columns = 2;
  f.coords = {{0.5f, 0.1f, 0, 0}, {-0.5f, -0.1f, 0, 0}, {0.4f, 0.2f, 0, 0}, {-0.4f, -0.2f, 0, 0}};
  MapOptions o;
  o.scaling = Scaling::RowPrincipal;
  // Row principal coordinates divide the columns by the square roots of the eigenvalues, so
  // without them the layout must throw rather than draw something else.
  EXPECT_THROW(layoutMap(f, {}, o, cairoLabelMeasure()), Failure);
  test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "--scaling", "rowgreen", "author.json"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--scaling takes symmetric, rowprincipal, colprincipal or contribution"), std::string::npos);
}

// ---- the locale ----

TEST_F(CaMap, FrenchMapsHaveDecimalCommasAndFrenchWords) {
  // Runs the built program as a process of its own: the LC_ALL prefix reaches only that process,
  // and this one keeps the C locale. Its messages go to err.txt in the temporary folder, to be
  // shown on failure.
  const std::string command = "LC_ALL=fr_FR.UTF-8 " + std::string(MERIDOT_COMPANION_DIR) +
                              "/meridot-map -q -f svg children.json 2>err.txt";
  // Starts at -1 so that a status that was not filled in cannot pass for success.
  int status = -1;
  test::commandOutput(command, &status);
  ASSERT_EQ(status, 0) << folder.read("err.txt");
  const std::string fr = folder.read("children-F1F2.svg");
  setenv("LC_ALL", "C", 1);
  ASSERT_EQ(test::runCompanion(runMap, {"meridot-map", "-q", "-f", "svg", "-o", "en", "children.json"}).status, 0);
  const std::string en = folder.read("en.svg");
  // The words are given as UTF-8 bytes. French puts a no-break space, C2 A0, before the percent
  // sign, where the English map has a plain space.
  for (const char* word : {">Lignes<", ">Colonnes<", ">Lignes suppl\xC3\xA9mentaires<", ">Colonnes suppl\xC3\xA9mentaires<",
                           "children \xE2\x80\x94 facteurs 1 et 2<",
                           "Facteur 1 (57,0\xC2\xA0%)<", ">0,2<", ">-0,2<"})
    EXPECT_NE(fr.find(word), std::string::npos) << word;
  for (const char* word : {">Rows<", "children \xE2\x80\x94 factors 1 and 2<",
                           "Factor 1 (57.0 %)<", ">0.2<", ">-0.2<"})
    EXPECT_NE(en.find(word), std::string::npos) << word;
  // The scaling in the title, in French.
  test::commandOutput("LC_ALL=fr_FR.UTF-8 " + std::string(MERIDOT_COMPANION_DIR) +
                          "/meridot-map -q -f svg -o col --scaling colprincipal children.json 2>err.txt",
                      &status);
  ASSERT_EQ(status, 0) << folder.read("err.txt");
  // The literal is split after \xA9 because the next letter, e, is a hexadecimal digit and would
  // otherwise be taken into the escape.
  EXPECT_NE(folder.read("col.svg").find("children \xE2\x80\x94 facteurs 1 et 2, colonnes en coordonn\xC3\xA9" "es principales<"),
            std::string::npos);
  // No tick has a decimal point in French.
  EXPECT_EQ(fr.find("\">0."), std::string::npos);
  // A quote and > come just before the text of an element, so this finds only texts that start
  // with 0. or -0., not the decimal points of the SVG's own coordinates.
  EXPECT_EQ(fr.find("\">-0."), std::string::npos);
}

// ---- large maps ----

TEST_F(CaMap, LargeMapsDrawEveryPointAndLabelTheMostContributing) {
  // A document x term table's results in a cloud: 2,000 rows and 189 columns,
  // and a survey's size, 300 individuals and 89 categories.
  for (auto [rows, columns] : {std::pair{2000, 189}, std::pair{300, 89}}) {
    SCOPED_TRACE(rows + columns);
    MapData d;
    d.factors = 2;
    d.eigenvalues = {0.3, 0.2};
    d.shares = {30, 20};
    // A fixed seed and a hand-written generator give the same cloud on every machine, which the
    // distributions of the standard library do not promise. The thresholds below depend on that.
    std::uint64_t seed = 12345;
    auto uniform = [&] {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      // The shift keeps the upper 53 bits, and the divisor is 2 to the 53rd, so the result is
      // exact and lies from 0 up to but not including 1.
      return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    for (int k = 0; k < rows + columns; ++k) {
      MapPointData p;
      p.row = k < rows;
      // Point 5 is a row, as the rows come first. It gets no contributions, like a supplementary
      // point in real results.
      p.supplementary = k == 5;
      p.name = "p" + std::to_string(k);
      p.coord = {uniform() * 2 - 1, uniform() * 2 - 1};
      p.mass = p.row ? 1.0 / rows : 1.0 / columns;
      // The share of a factor's eigenvalue in percent. With 2,000 rows and a first coordinate of
      // 0.6 it is 100 × 0.0005 × 0.36 / 0.3 = 0.06. Masses are equal within a side, so there the
      // distance from the centre along the axes decides who contributes most.
      if (!p.supplementary) p.ctr = {100 * p.mass * p.coord[0] * p.coord[0] / 0.3, 100 * p.mass * p.coord[1] * p.coord[1] / 0.2};
      p.cos2 = {0.5, 0.5};
      d.points.push_back(p);
    }
    const MapLayout m = layoutMap(d, MapOptions{}, cairoLabelMeasure());
    const std::size_t n = static_cast<std::size_t>(rows + columns);
    ASSERT_EQ(m.points.size(), n);
    EXPECT_EQ(m.marker < markerRadius, n > smallMapPoints);
    // Sets both limits so that the comparison of labelled and unlabelled points means something.
    // Of 2,189 points, between 219 and 2,079 may be without a label, so at least 110 have one.
    ASSERT_GT(m.unlabelled, static_cast<int>(n / 10));
    ASSERT_LT(m.unlabelled, static_cast<int>(n - n / 20));
    // The supplementary point is labelled; the labelled active points
    // contribute more than the others, within each side.
    EXPECT_TRUE(m.labels[5].shown);
    for (bool row : {true, false}) {
      double shown = 0, hidden = 0;
      int nShown = 0, nHidden = 0;
      // Labels run parallel to points: labels[k] belongs to points[k].
      for (std::size_t k = 0; k < m.points.size(); ++k) {
        const MapPointData& p = d.points[m.points[k].data];
        if (p.row != row || p.supplementary) continue;
        const double c = planeContribution(d, p, 1, 2);
        (m.labels[k].shown ? shown : hidden) += c;
        (m.labels[k].shown ? nShown : nHidden) += 1;
      }
      // These two must stop the test, as the means below divide by both counts.
      ASSERT_GT(nShown, 0);
      ASSERT_GT(nHidden, 0);
      EXPECT_GT(shown / nShown, 1.5 * hidden / nHidden) << row;
    }
    // Each label clear of every marker and near its point: no web of leaders.
    const double reach = n > smallMapPoints ? 90 : 120;
    for (const MapLabel& a : m.labels) {
      if (!a.shown) continue;
      const MapPoint& own = m.points[static_cast<std::size_t>(a.point)];
      // Clamping gives the place in the label's box nearest to its point, or the point itself if
      // it is inside. For a box from 10 to 40 across and a point at 4, nx is 10, a gap of 6.
      const double nx = std::clamp(own.x, a.box.x0, a.box.x1), ny = std::clamp(own.y, a.box.y0, a.box.y1);
      EXPECT_LT(std::hypot(nx - own.x, ny - own.y), reach) << a.text;
      // The marker is taken as the square around it, a little stricter than the disc. The label's
      // own point is included, so a label may not cover its own marker either.
      for (const MapPoint& p : m.points)
        EXPECT_FALSE(a.box.overlaps(Box{p.x - m.marker, p.y - m.marker, p.x + m.marker, p.y + m.marker})) << a.text;
    }
  }
}

// ---- ellipses ----

TEST_F(CaMap, EllipsesAreThe95PercentCurvesOfTheResampledPlacesInEachScaling) {
  // This table is not among those SetUp prepares, so it is copied and analysed here.
  folder.write("smoke.csv", readWholeFile(sourceDir + "/tests/peers/ca/smoke.csv"));
  std::ostringstream out, err;
  ASSERT_EQ(ca::runCa({"meridot-ca", "-q", "--json", "smoke.json", "--ellipses", "--resamples", "400", "smoke.csv"}, out, err, false), 0)
      << err.str();
  const MapData d = json("smoke");
  ASSERT_EQ(d.ellipseFactors, 3);
  ASSERT_EQ(d.resamples, 400);
  // The 95 percent point of a chi-square with 2 degrees of freedom, which has this closed form:
  // about 5.99.
  const double t2 = -2 * std::log(0.05);
  for (Scaling scaling : {Scaling::Symmetric, Scaling::RowPrincipal}) {
    SCOPED_TRACE(scalingName(scaling));
    MapOptions o;
    o.ellipses = true;
    // Factors 1 and 3 rather than 1 and 2, so that a layout that took the first two entries of the
    // mean or covariance whatever the axes would fail.
    o.axisX = 1;
    o.axisY = 3;
    o.scaling = scaling;
    const MapLayout m = layoutMap(d, o, cairoLabelMeasure());
    ASSERT_EQ(m.points.size(), 9u);
    for (const MapPoint& p : m.points) {
      const MapPointData& q = d.points[p.data];
      ASSERT_FALSE(p.ellipse.empty()) << q.name;
      // Back to the factors, then the quadratic form of the covariance: t² on the curve.
      const double s = !q.row && scaling == Scaling::RowPrincipal ? 1 / std::sqrt(d.eigenvalues[0]) : 1;
      // In the row principal map columns are in standard coordinates, the principal ones divided
      // by the square root of the eigenvalue: an eigenvalue of 0.04 stretches them by 5. Rows keep
      // a factor of 1.
      const double s3 = !q.row && scaling == Scaling::RowPrincipal ? 1 / std::sqrt(d.eigenvalues[2]) : 1;
      const double mx = q.ellipseMean[0] * s, my = q.ellipseMean[2] * s3;
      // The covariance is a 3 by 3 matrix laid out flat, so entries 0, 2 and 8 are the variance on
      // factor 1, the covariance of 1 and 3, and the variance on 3. Each takes the stretch of both
      // its axes.
      const double a = q.ellipseCovariance[0] * s * s, b = q.ellipseCovariance[2] * s * s3, c = q.ellipseCovariance[8] * s3 * s3;
      const double det = a * c - b * b;
      for (auto [x, y] : p.ellipse) {
        const double fx = (x - m.transform.originX) / m.transform.scale - mx;
        // The drawing's y grows downwards and the factor upwards, hence the subtraction the other
        // way round from the line above.
        const double fy = (m.transform.originY - y) / m.transform.scale - my;
        // The inverse of the 2 by 2 covariance written out. With a = 4, b = 0 and c = 1, the end
        // of the long axis is at fx = 2t, and 1 × 4t² / 4 gives back t².
        EXPECT_NEAR((c * fx * fx - 2 * b * fx * fy + a * fy * fy) / det, t2, 1e-6 * t2) << q.name;
        // A box of no size stands for the point. The plot's range therefore has to take in the
        // ellipses and not just the markers.
        EXPECT_TRUE((Box{x, y, x, y}.inside(m.plot))) << q.name;
      }
    }
  }
  // Only where the results hold them, and on the factors they were kept for.
  MapOptions o;
  o.ellipses = true;
  EXPECT_THROW(layoutMap(json("author"), o, cairoLabelMeasure()), Failure);
  test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "-f", "svg", "--ellipses", "author.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the results hold no ellipses"), std::string::npos) << r.err;
  ASSERT_EQ(ca::runCa({"meridot-ca", "-q", "--dims", "3", "--json", "ch.json", "--ellipses", "--resamples", "50", "children.csv"}, out, err, false), 0);
  r = test::runCompanion(runMap, {"meridot-map", "-f", "svg", "--ellipses", "--axes", "1,4", "ch.json"});
  EXPECT_EQ(r.status, 2);  // three factors kept
  // Without supplementary columns the table has 8 active ones and so 7 factors. Factor 7 is a
  // valid axis here, but the ellipses stop at 6, hence status 1 and not the 2 given for a factor
  // that is not held.
  ASSERT_EQ(ca::runCa({"meridot-ca", "-q", "--dims", "20", "--json", "ch.json", "--ellipses", "--resamples", "50", "children.csv"}, out, err, false), 0);
  r = test::runCompanion(runMap, {"meridot-map", "-f", "svg", "--ellipses", "--axes", "1,7", "ch.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the ellipses are known on factors 1 to 6"), std::string::npos) << r.err;
  // The SVG of the ellipses, against its golden file.
  r = test::runCompanion(runMap, {"meridot-map", "-q", "-f", "svg", "-o", "smoke-ellipses.svg", "--ellipses", "smoke.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // When updating, the golden file is written first and the comparison below then reads it back.
  if (std::getenv("MERIDOT_UPDATE_GOLDEN")) test::writeAll(goldenDir + "smoke-ellipses.svg", folder.read("smoke-ellipses.svg"));
  EXPECT_TRUE(folder.read("smoke-ellipses.svg") == readWholeFile(goldenDir + "smoke-ellipses.svg"))
      << "differs from tests/ca/golden/map/smoke-ellipses.svg";
}

// ---- clusters ----

TEST_F(CaMap, TheClustersOfMeridotCaAreTheColoursOfTheirPoints) {
  std::ostringstream out, err;
  // Both passes write cl.json and cl.svg over those of the pass before, so each has to read its
  // files before the next begins.
  for (const char* on : {"rows", "cols"}) {
    SCOPED_TRACE(on);
    ASSERT_EQ(ca::runCa({"meridot-ca", "-q", "--json", "cl.json", "--clusters=3", "--cluster-on", on, "author.csv"}, out, err, false), 0)
        << err.str();
    // The clusters as meridot-ca wrote them, read apart: table index -> cluster.
    const JsonValue doc = parseJson(folder.read("cl.json"), "cl.json");
    // Clusters are numbered from 1 in the file, while the group of a map point counts from 0 and
    // is -1 on the side that was not clustered.
    std::map<int, int> clusterOf;
    for (const JsonValue& p : doc.find("clusters")->find("points")->items)
      clusterOf[static_cast<int>(p.find("index")->number)] = static_cast<int>(p.find("cluster")->number);
    const bool rows = std::string(on) == "rows";
    ASSERT_EQ(clusterOf.size(), rows ? 12u : 26u);
    const MapData d = json("cl");
    EXPECT_EQ(d.clusters, 3);
    // The id is the point's index in the table, the key of clusterOf. A point missing from the
    // clusters makes at() throw and so fails the test.
    for (const MapPointData& p : d.points)
      EXPECT_EQ(p.group, p.row == rows ? clusterOf.at(p.id) - 1 : -1) << p.name;
    // On the map: each point of a cluster in its colour, and the legend's entries.
    test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "-q", "-f", "svg", "-o", "cl.svg", "cl.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = folder.read("cl.svg");
    const MapLayout m = layoutMap(d, MapOptions{}, cairoLabelMeasure());
    // Also counts the points of group -1, which the loop over the three clusters does not look at.
    std::map<int, int> marks;
    for (const MapPoint& p : m.points) marks[p.group] += 1;
    for (int k = 0; k < 3; ++k) {
      const Rgb c = groupColour(k);
      char fill[80];
      // Rebuilds the colour as the SVG writes it, in percent to one decimal: 0.47 gives 47 and
      // 0.333 gives 33.3, as %g leaves out needless zeros.
      std::snprintf(fill, sizeof fill, "fill:rgb(%g%%,%g%%,%g%%)", std::round(c.r * 1000) / 10, std::round(c.g * 1000) / 10,
                    std::round(c.b * 1000) / 10);
      std::size_t n = 0;
      for (std::size_t at = svg.find(fill); at != std::string::npos; at = svg.find(fill, at + 1)) ++n;
      EXPECT_EQ(n, static_cast<std::size_t>(marks[k]) + 1) << fill;  // its points and its legend marker
    }
    EXPECT_NE(svg.find(">Clusters<"), std::string::npos);
    // The side clustered has no plain entry: its colours are the clusters'.
    EXPECT_EQ(svg.find(rows ? ">Rows<" : ">Columns<"), std::string::npos);
    EXPECT_NE(svg.find(rows ? ">Columns<" : ">Rows<"), std::string::npos);
  }
}

// ---- the explorer ----

TEST_F(CaMap, BothProgramsWriteTheExplorerWithTheResultsInIt) {
  std::ostringstream out, err;
  // The ellipses are asked for here only. children.json, which the other program reads, holds
  // none, and the check on each page's ellipses flag rests on that difference.
  ASSERT_EQ(ca::runCa({"meridot-ca", "-q", "--html", "ca.html", "--ellipses", "--resamples", "20", "--sup-rows", "15-18",
                       "--sup-cols", "6-8", "children.csv"}, out, err, false), 0) << err.str();
  test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "-q", "-f", "svg", "--html", "map.html", "children.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"ca.html", "map.html"}) {
    SCOPED_TRACE(name);
    const std::string page = folder.read(name);
    ASSERT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    const std::string open = "<script id=\"results\" type=\"application/json\">";
    const std::size_t at = page.find(open);
    ASSERT_NE(at, std::string::npos);
    // The block ends at the first closing tag after it opens, as in a browser, so the results may
    // not contain that text themselves.
    const std::size_t end = page.find("</script>", at);
    // The results in the page, read back as JSON: every point of the table.
    const JsonValue results = parseJson(page.substr(at + open.size(), end - at - open.size()), name);
    ASSERT_TRUE(results.find("points"));
    // 18 rows and 8 columns, the supplementary ones included.
    EXPECT_EQ(results.find("points")->items.size(), 26u);
    EXPECT_EQ(results.find("factors")->number, 4);
    EXPECT_EQ(results.find("ellipses")->boolean, std::string(name) == "ca.html");
    EXPECT_NE(page.find("<title>children \xE2\x80\x94 factors 1 and 2</title>"), std::string::npos);
    // The page stands alone: no mark left, nothing fetched (the one address
    // in it is the name of the SVG namespace).
    for (const char* absent : {"/*RESULTS*/", "/*SCRIPT*/", "<!--TITLE-->", "https://", "src=", "href=", "@import"})
      EXPECT_EQ(page.find(absent), std::string::npos) << absent;
    // Looks at each address in turn: the 26 characters compared are the full length of the
    // namespace name.
    for (std::size_t http = page.find("http://"); http != std::string::npos; http = page.find("http://", http + 1))
      EXPECT_EQ(page.compare(http, 26, "http://www.w3.org/2000/svg"), 0) << page.substr(http, 40);
  }
  // Never over the table.
  const std::string table = folder.read("children.csv");
  // The output names the input table. The run has to fail before writing, which the comparison
  // with the copy read beforehand confirms.
  ASSERT_EQ(ca::runCa({"meridot-ca", "-q", "--html", "children.csv", "children.csv"}, out, err, false), 1);
  EXPECT_EQ(folder.read("children.csv"), table);
}

// ---- command line ----

TEST_F(CaMap, WrongChoicesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  // A small results file of the suite with the values used in the scaling test. It has coordinates
  // but no eigenvalues, contributions or cos², so options that need them must be refused.
  folder.write("T.FAC", " 2  2  4 \r\n .5  .1  0  0 -.5 -.1  0  0  .4  .2  0  0 -.4 -.2  0  0 ");
  // Status 2 marks options that are wrong as typed or do not fit the kind of file, and status 1
  // those that are well formed but ask for figures the results lack.
  const std::vector<Case> cases = {
      {{"--select", "contrib>", "author.json"}, 2, "--select takes contrib>X, cos2>X or top=N, not 'contrib>'"},
      {{"--select", "top=0", "author.json"}, 2, "not 'top=0'"},
      {{"--select", "top=2.5", "author.json"}, 2, "not 'top=2.5'"},
      {{"--select", "cos2>-1", "author.json"}, 2, "not 'cos2>-1'"},
      {{"--select", "mass>1", "author.json"}, 2, "not 'mass>1'"},
      {{"--rows-only", "--cols-only", "author.json"}, 2, "do not go together"},
      {{"--names", "x.NOM", "author.json"}, 2, "--names goes with a results file NAME.FAC"},
      {{"--select", "cos2>0.5", "T.FAC"}, 1, "--select needs the contributions and cos\xC2\xB2"},
      {{"--scaling", "contribution", "T.FAC"}, 1, "the contribution map needs the eigenvalues"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"meridot-map", "-f", "svg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.front());
    test::ProgramResult r = test::runCompanion(runMap, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // Checked once after the loop: no case may have left a map under the default name.
  EXPECT_FALSE(folder.exists("author-F1F2.svg"));
  EXPECT_FALSE(folder.exists("T-F1F2.svg"));
}

// ---- golden maps ----

// The SVG of each selector and scaling on both tables, against the files of
// tests/ca/golden/map (MERIDOT_UPDATE_GOLDEN=1 writes them anew).
TEST_F(CaMap, GoldenSvgOfEachSelectorAndScaling) {
  // The first word becomes part of the golden file's name, so renaming an entry means renaming its
  // files for both tables.
  const std::vector<std::pair<std::string, std::vector<std::string>>> maps = {
      {"symmetric", {}},
      {"rowprincipal", {"--scaling", "rowprincipal"}},
      {"colprincipal", {"--scaling", "colprincipal"}},
      {"contribution", {"--scaling", "contribution"}},
      {"contrib5", {"--select", "contrib>5"}},
      {"cos2-06", {"--select", "cos2>0.6"}},
      {"top5", {"--select", "top=5"}},
      {"or", {"--select", "contrib>10", "--select", "cos2>0.8"}},
      {"rows-only", {"--rows-only"}},
      {"cols-only", {"--cols-only"}},
      {"axes2-3", {"--axes", "2,3"}},
  };
  // Only the presence of the variable counts: set to 0 or to nothing, it still updates.
  const bool update = std::getenv("MERIDOT_UPDATE_GOLDEN") != nullptr;
  for (const char* table : {"author", "children"})
    for (const auto& [name, options] : maps) {
      const std::string golden = std::string(table) + "-" + name + ".svg";
      SCOPED_TRACE(golden);
      std::vector<std::string> args{"meridot-map", "-q", "-f", "svg", "-o", golden};
      args.insert(args.end(), options.begin(), options.end());
      args.push_back(std::string(table) + ".json");
      test::ProgramResult r = test::runCompanion(runMap, args);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string made = folder.read(golden);
      if (update) {
        test::writeAll(goldenDir + golden, made);
        // In update mode nothing is compared, so a run that passes then says only that the maps
        // could be drawn.
        continue;
      }
      const std::string expected = readWholeFile(goldenDir + golden);
      // Comparing inside EXPECT_TRUE keeps a failure from printing two whole SVG files, as
      // EXPECT_EQ would.
      EXPECT_TRUE(made == expected) << "differs from tests/ca/golden/map/" << golden << " (kept as " << (folder.path() / golden)
                                    << "; MERIDOT_UPDATE_GOLDEN=1 writes it anew)";
    }
}

}  // namespace
}  // namespace meridot
