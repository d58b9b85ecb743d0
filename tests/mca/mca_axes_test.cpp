// meridot-mca --describe-axes against FactoMineR's dimdesc (fixtures made by
// tests/peers/mca/make_dimdesc_fixtures.R) on tea, poison, poison with
// missing values and the survey of missing answers: the same lines in the
// same order, every figure to 1e-9 relative, each factor's sign taken as
// FactoMineR's; and the option on the command line, its files and its faults.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "companion/support.h"
#include "mca/analysis.h"
#include "mca/axes.h"
#include "companion/json.h"
#include "mca/program.h"
#include "mca/survey.h"
#include "support/csv_lines.h"
#include "support/temp_folder.h"

namespace meridot::mca {
namespace {

namespace fs = std::filesystem;

// Tests the description of the axes at two levels: describeAxes called directly on an analysed
// survey, and runMca with its options, exit status and output files. The direct test turns our
// lines and the fixture's into the same flat list per axis, aligns the signs, then compares
// position by position, so order counts as much as the figures. The command-line tests work on a
// copy of the survey in a temporary folder, because the description is written beside the input
// file.
const std::string fixtureDir = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/mca/";

// The fixture is found by name and the data by survey, so several cases can share one survey:
// "poison-proba" reads poison.csv but compares with poison-proba-dimdesc.csv. Cases may stop
// before level or supIndividuals, which then stay at 0.05 and empty.
struct Case {
  std::string name, survey;
  std::vector<int> quantitative, supQuestions;  // 0-based columns
  double level = 0.05;
  std::vector<std::size_t> supIndividuals{};  // 0-based
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name when a test fails.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Takes columns counted from 1, both ends included, and returns them counted from 0: range(20, 36)
// gives the 17 columns 19 to 35.
std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int c = first; c <= last; ++c) v.push_back(c - 1);
  return v;
}

// dimdesc's lines of one axis: part, name, value, p-value.
struct Expected {
  // part holds the fixture's own words, "quanti", "quali" or "category", and it decides whether
  // value turns with the axis.
  std::string part, name;
  double value = 0, pValue = 0;
};

// Field 0 is the axis counted from 1, so a line starting with 3 goes to axes[2]; at() throws for
// an axis outside 1 to 5. An axis without lines stays as an empty list, and the file's order is
// kept within each axis.
std::vector<std::vector<Expected>> expectedOf(const std::string& name) {
  std::vector<std::vector<Expected>> axes(5);
  for (const auto& f : test::csvLines(companion::readWholeFile(fixtureDir + name + "-dimdesc.csv")))
    axes.at(static_cast<std::size_t>(std::stoi(f[0]) - 1)).push_back({f[1], f[2], std::stod(f[3]), std::stod(f[4])});
  return axes;
}

// Our lines of one axis in dimdesc's terms.
std::vector<Expected> linesOf(const AxisLines& l) {
  // The three parts are joined in the order the fixture must also follow, since the lines are
  // compared by position. The v-test is dropped here and has its own test below.
  std::vector<Expected> out;
  for (const AxisLine& x : l.quantitative) out.push_back({"quanti", x.name, x.value, x.pValue});
  for (const AxisLine& x : l.qualitative) out.push_back({"quali", x.name, x.value, x.pValue});
  for (const AxisLine& x : l.categories) out.push_back({"category", x.name, x.value, x.pValue});
  return out;
}

// The tolerance is relative to b, so the reference goes second: for 0.05 it allows about 5e-11.
// The tiny constant keeps the bound above zero when b is exactly 0.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::fabs(b) + 1e-300; }

class AgainstDimdesc : public ::testing::TestWithParam<Case> {};

TEST_P(AgainstDimdesc, SameLinesInTheSameOrder) {
  const Case& c = GetParam();
  ReadOptions read;
  // The quantitative columns are named twice, here to the reader and below to the preparation, and
  // the two lists must agree.
  read.numericColumns = c.quantitative;
  PrepareOptions prep;
  prep.supQuestions = c.supQuestions;
  prep.quantitative = c.quantitative;
  prep.supIndividuals = c.supIndividuals;
  const Indicator ind = prepare(readCsvSurvey(fixtureDir + c.survey + ".csv", read), prep);
  // Not const, because the loop below turns some of its columns.
  MCAResult r = analyse(ind, {});
  const auto expected = expectedOf(c.name);
  // Each factor's sign as FactoMineR's: that of the estimate of its first
  // category (the estimates turn with the axis, R^2 and the p-values do not).
  const DescribedAxes first = describeAxes(ind, r, c.level);
  ASSERT_EQ(first.axes.size(), 5u);
  for (Eigen::Index s = 0; s < 5; ++s) {
    const auto& e = expected[static_cast<std::size_t>(s)];
    const auto theirs = std::find_if(e.begin(), e.end(), [](const Expected& x) { return x.part == "category"; });
    // Without a category line the fixture gives no sign to follow, so the axis stays as computed.
    if (theirs == e.end()) continue;
    const auto ours = linesOf(first.axes[static_cast<std::size_t>(s)]);
    const auto same = std::find_if(ours.begin(), ours.end(), [&](const Expected& x) { return x.name == theirs->name; });
    ASSERT_NE(same, ours.end()) << theirs->name << " on axis " << s + 1;
    // A negative product means opposite signs, as with -0.4 against 0.4.
    if (same->value * theirs->value < 0) {
      // Only the individuals' coordinates and the two sets of v-tests are turned. The categories'
      // coordinates keep their earlier sign, so r should not be used for those after this loop.
      r.individualsFigures.coord.col(s) *= -1;
      r.categories.vtest.col(s) *= -1;
      r.supCategories.vtest.col(s) *= -1;
    }
  }
  // The axes are described afresh from the turned result, so that the order of the lines, and not
  // just their signs, comes from the aligned axes.
  const DescribedAxes d = describeAxes(ind, r, c.level);
  int lines = 0;
  for (std::size_t s = 0; s < 5; ++s) {
    const auto ours = linesOf(d.axes[s]);
    const auto& theirs = expected[s];
    // Stops the test on unequal counts, which keeps theirs[q] within range below.
    ASSERT_EQ(ours.size(), theirs.size()) << "axis " << s + 1;
    for (std::size_t q = 0; q < ours.size(); ++q) {
      EXPECT_EQ(ours[q].part, theirs[q].part) << "axis " << s + 1 << " line " << q + 1;
      EXPECT_EQ(ours[q].name, theirs[q].name) << "axis " << s + 1 << " line " << q + 1;
      EXPECT_TRUE(near(ours[q].value, theirs[q].value)) << theirs[q].name << " axis " << s + 1 << ": " << ours[q].value
                                                        << " against " << theirs[q].value;
      EXPECT_TRUE(near(ours[q].pValue, theirs[q].pValue))
          << theirs[q].name << " axis " << s + 1 << ": p " << ours[q].pValue << " against " << theirs[q].pValue;
      ++lines;
    }
  }
  // Guards against a pass in which both sides are empty or nearly so.
  EXPECT_GT(lines, 20);
}

INSTANTIATE_TEST_SUITE_P(Surveys, AgainstDimdesc,
                         ::testing::Values(Case{"tea", "tea", {18}, range(20, 36)},
                                           Case{"poison", "poison", {0, 1}, {2, 3}},
                                           Case{"poison-proba", "poison", {0, 1}, {2, 3}, 0.2},
                                           Case{"poison-indsup", "poison", {0, 1}, {2, 3}, 0.05, {50, 51, 52, 53, 54}},
                                           Case{"poison-na", "poison-na", {0, 1}, {2, 3}},
                                           Case{"missing", "missing", {}, {}}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "poison-na" becomes "poison_na".
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// The category's v-test is the analysis's, on the same axis.
TEST(MeridotMcaAxes, CategoriesCarryTheirVTests) {
  ReadOptions read;
  read.numericColumns = {0, 1};
  PrepareOptions prep;
  prep.quantitative = {0, 1};
  prep.supQuestions = {2, 3};
  const Indicator ind = prepare(readCsvSurvey(fixtureDir + "poison.csv", read), prep);
  const MCAResult r = analyse(ind, {});
  const DescribedAxes d = describeAxes(ind, r, 1.0);
  int seen = 0;
  for (std::size_t s = 0; s < d.axes.size(); ++s)
    for (const AxisLine& l : d.axes[s].categories) {
      if (l.name == "Sick=Sick_y") {  // supplementary, its first question
        // Row 1 is the second level of the first supplementary question. The equality is exact:
        // the v-test must be the analysis's own number, with no rounding in between.
        EXPECT_EQ(l.vTest, r.supCategories.vtest(1, static_cast<Eigen::Index>(s)));
        ++seen;
      }
      if (l.name == "Nausea=Nausea_n") {  // the first active question
        EXPECT_EQ(l.vTest, r.categories.vtest(0, static_cast<Eigen::Index>(s)));
        ++seen;
      }
    }
  // Two names on five axes make 10; without this count the test would pass even if neither name
  // turned up.
  EXPECT_EQ(seen, 10);  // at a level of 1, every category on each of the five axes
}

// Columns on the command line count from 1, so "1,2" and "3,4" are the {0, 1} and {2, 3} of the
// tests above.
TEST(MeridotMcaAxes, CommandLineWritesTheCsvTheJsonAndTheReport) {
  test::TempFolder here;
  here.write("poison.csv", companion::readWholeFile(fixtureDir + "poison.csv"));
  std::ostringstream out, err;
  ASSERT_EQ(runMca({"meridot-mca", (here.path() / "poison.csv").string(), "--quanti-sup", "1,2", "--sup-vars", "3,4",
                    "--describe-axes", "--describe-proba=0.2", "--json", (here.path() / "r.json").string()},
                   out, err),
            0)
      << err.str();
  // The qualitative lines, which no sign changes, as dimdesc's at 0.2.
  std::vector<std::vector<std::string>> ours, theirs;
  // Field 1 is the part, spelled "qualitative" in our file and "quali" in the fixture.
  for (const auto& f : test::csvLines(companion::readWholeFile(here.path() / "poison-axes-desc.csv")))
    if (f[1] == "qualitative") ours.push_back(f);
  for (const auto& f : test::csvLines(companion::readWholeFile(fixtureDir + "poison-proba-dimdesc.csv")))
    if (f[1] == "quali") theirs.push_back(f);
  ASSERT_EQ(ours.size(), theirs.size());
  for (std::size_t q = 0; q < ours.size(); ++q) {
    // Axis and name are compared as text, the value and p-value as numbers, so the two files may
    // print their digits differently.
    EXPECT_EQ(ours[q][0], theirs[q][0]);
    EXPECT_EQ(ours[q][2], theirs[q][2]);
    EXPECT_TRUE(near(std::stod(ours[q][3]), std::stod(theirs[q][3]))) << ours[q][2];
    EXPECT_TRUE(near(std::stod(ours[q][4]), std::stod(theirs[q][4]))) << ours[q][2];
    EXPECT_EQ(ours[q][5], "");  // a question has no v-test
  }
  const companion::JsonValue json = companion::parseJson(companion::readWholeFile(here.path() / "r.json"), "r.json");
  EXPECT_EQ(json["axes_description"]["level"].number, 0.2);
  ASSERT_EQ(json["axes_description"]["axes"].items.size(), 5u);
  const companion::JsonValue& axis1 = json["axes_description"]["axes"].items[0];
  EXPECT_EQ(axis1["axis"].number, 1);
  // Must hold before items[0] is read below.
  ASSERT_FALSE(axis1["quantitative"].items.empty());
  EXPECT_EQ(axis1["quantitative"].items[0]["name"].text, "Time");
  EXPECT_EQ(axis1["qualitative"].items[0]["name"].text, "Sick");
  // This count belongs to the level of 0.2 and changes with it.
  EXPECT_EQ(axis1["categories"].items.size(), 16u);
  EXPECT_EQ(axis1["categories"].items[0]["v_test"].kind, companion::JsonValue::Kind::Number);
  // The report's section: the axes, the quantity, the question first on axis 1.
  const std::string report = out.str();
  // The three escaped bytes are the UTF-8 form of the sign for "less than or equal to"; the space
  // after them ends the last escape.
  const std::size_t section = report.find("Description of the axes (p \xE2\x89\xA4 0.2)");
  ASSERT_NE(section, std::string::npos) << report;
  EXPECT_NE(report.find("\nAxis 5\n", section), std::string::npos);
  // (the correlation's sign is the axis's, which is free)
  const std::size_t time = report.find("    Time  ", section);
  ASSERT_NE(time, std::string::npos);
  // Looks for the bare digits in the 40 characters from the row's start, so a minus sign before
  // them does not matter.
  EXPECT_NE(report.substr(time, 40).find("0.8421"), std::string::npos) << report.substr(time, 40);
  EXPECT_NE(report.find("    Sick  0.8892", section), std::string::npos);
}

TEST(MeridotMcaAxes, ItsOptionsFaults) {
  test::TempFolder here;
  here.write("poison.csv", companion::readWholeFile(fixtureDir + "poison.csv"));
  const std::string survey = (here.path() / "poison.csv").string();
  struct Fault {
    std::vector<std::string> options;
    const char* said;
  };
  // With the run at 1 further down, these fix the accepted range: 0 and 1.5 are refused, 1 is
  // allowed.
  const Fault faults[] = {
      {{"--describe-proba=0.1"}, "--describe-proba goes with --describe-axes"},
      {{"--describe-axes", "--describe-proba=0"}, "--describe-proba takes a p-value"},
      {{"--describe-axes", "--describe-proba=1.5"}, "--describe-proba takes a p-value"},
      {{"--describe-axes", "--describe-proba=x"}, "--describe-proba takes a p-value"},
  };
  for (const Fault& f : faults) {
    std::vector<std::string> args{"meridot-mca", survey, "-q"};
    args.insert(args.end(), f.options.begin(), f.options.end());
    std::ostringstream out, err;
    EXPECT_EQ(runMca(args, out, err), 2) << f.said;
    EXPECT_NE(err.str().find(f.said), std::string::npos) << err.str();
  }
  // Has to come before the successful run below, which writes this very file.
  EXPECT_FALSE(fs::exists(here.path() / "poison-axes-desc.csv"));
  // A level of 1 is allowed, and lists every category.
  std::ostringstream out, err;
  ASSERT_EQ(runMca({"meridot-mca", survey, "-q", "--describe-axes", "--describe-proba=1"}, out, err), 0) << err.str();
  EXPECT_TRUE(fs::exists(here.path() / "poison-axes-desc.csv"));
}

}  // namespace
}  // namespace meridot::mca
