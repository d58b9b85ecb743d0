// The factor map of meridot-mca's results: the individuals as rows and the
// categories as columns, their figures against FactoMineR's on poison, and
// the legend's words.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "companion/factormap.h"
#include "companion/json.h"
#include "companion/mapdata.h"
#include "companion/programs.h"
#include "companion/support.h"
#include "mca/program.h"
#include "support/companion_fixtures.h"
#include "support/peer_rows.h"
#include "support/temp_folder.h"

namespace meridot {
namespace {

using namespace companion;

const std::string mcaFixtures = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/mca/";

TEST(McaMap, IndividualsAndCategoriesWithFactoMineRsContributionsAndCos2) {
  test::TempFolder folder;
  folder.write("poison.csv", readWholeFile(mcaFixtures + "poison.csv"));
  std::ostringstream out, err;
  // As FactoMineR's fixture: the two numeric questions and two others supplementary.
  ASSERT_EQ(mca::runMca({"meridot-mca", "-q", "--json", "poison.json", "--quanti-sup", "1,2", "--sup-vars", "3,4", "poison.csv"},
                   out, err), 0)
      << err.str();
  const MapData d = parseCaJson(readWholeFile("poison.json"), "poison.json");
  EXPECT_TRUE(d.survey);
  int individuals = 0, categories = 0, supCategories = 0;
  for (const MapPointData& p : d.points) {
    if (p.row) ++individuals;
    else ++(p.supplementary ? supCategories : categories);
  }
  EXPECT_EQ(individuals, 55);
  EXPECT_EQ(categories, 22);
  EXPECT_EQ(supCategories, 4);
  ASSERT_TRUE(d.hasContributions());
  ASSERT_TRUE(d.hasCos2());
  // The individuals' contributions and cos², made from their coordinates,
  // against FactoMineR's.
  int compared = 0;
  for (const test::PeerRow& row : test::readPeerRows(mcaFixtures + "poison_peers.csv")) {
    if (row.peer != "FactoMineR" || (row.quantity != "ind.contrib" && row.quantity != "ind.cos2")) continue;
    const MapPointData& p = d.points[static_cast<std::size_t>(row.point - 1)];
    const std::size_t f = static_cast<std::size_t>(row.factor - 1);
    ASSERT_LT(f, p.coord.size());
    EXPECT_NEAR(row.quantity == "ind.contrib" ? p.ctr[f] : p.cos2[f], row.value, 1e-9) << row.quantity << " " << row.point;
    ++compared;
  }
  EXPECT_EQ(compared, 2 * 275);
  // A category's mass: its count over n Q, which gives back its contribution.
  for (const MapPointData& p : d.points) {
    if (p.row || p.supplementary) continue;
    EXPECT_NEAR(100 * p.mass * p.coord[0] * p.coord[0] / d.eigenvalues[0], p.ctr[0], 1e-9 * std::max(1.0, p.ctr[0])) << p.name;
  }
  // The map, its legend in the words of a survey, and the selectors on it.
  test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "-f", "svg", "--select", "top=5", "poison.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("14 of 81 points drawn"), std::string::npos) << r.err;  // 5 + 5 and the 4 supplementary
  const std::string svg = folder.read("poison-F1F2.svg");
  for (const char* word : {">Individuals<", ">Categories<", ">Supplementary categories<"})
    EXPECT_NE(svg.find(word), std::string::npos) << word;
  EXPECT_EQ(svg.find(">Rows<"), std::string::npos);
  // The clusters of the individuals, as their colours.
  ASSERT_EQ(mca::runMca({"meridot-mca", "-q", "--json", "clusters.json", "--clusters=3", "--quanti-sup", "1,2", "--sup-vars",
                         "3,4", "poison.csv"}, out, err), 0)
      << err.str();
  const MapData c = parseCaJson(readWholeFile("clusters.json"), "clusters.json");
  EXPECT_EQ(c.clusters, 3);
  const JsonValue doc = parseJson(readWholeFile("clusters.json"), "clusters.json");
  std::size_t grouped = 0;
  for (const JsonValue& p : doc.find("clusters")->find("points")->items) {
    const MapPointData& point = c.points[static_cast<std::size_t>(p.find("index")->number) - 1];
    EXPECT_TRUE(point.row);
    EXPECT_EQ(point.group, static_cast<int>(p.find("cluster")->number) - 1) << point.name;
    ++grouped;
  }
  EXPECT_EQ(grouped, 55u);
  for (const MapPointData& p : c.points) {
    if (!p.row) {
      EXPECT_EQ(p.group, -1) << p.name;
    }
  }
}

}  // namespace
}  // namespace meridot
