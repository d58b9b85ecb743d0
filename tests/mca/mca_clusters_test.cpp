// meridot-mca --clusters against FactoMineR's HCPC on the individuals of tea
// and poison (fixtures made by tests/peers/clusters/make_hcpc_fixtures.R):
// the same partitions, with and without consolidation, and the categories
// that characterise each cluster, as catdes gives them, to 1e-9.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "companion/support.h"
#include "mca/program.h"
#include "support/companion_fixtures.h"
#include "support/csv_lines.h"
#include "support/temp_folder.h"

namespace meridot::mca {
namespace {

namespace fs = std::filesystem;

const std::string source = MERIDOT_SOURCE_DIR;

using test::csvLines;

bool samePartition(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.size() != b.size()) return false;
  std::map<int, int> ab, ba;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ab.emplace(a[i], b[i]).first->second != b[i] || ba.emplace(b[i], a[i]).first->second != a[i]) return false;
  return true;
}

struct Survey {
  std::string name;
  std::vector<std::string> options;
};

class AgainstHcpc : public ::testing::TestWithParam<Survey> {};

TEST_P(AgainstHcpc, SamePartitionsAndCharacteristicCategories) {
  const Survey& s = GetParam();
  test::TempFolder here;
  here.write(s.name + ".csv", companion::readWholeFile(source + "/tests/peers/mca/" + s.name + ".csv"));
  for (const bool consolidated : {true, false}) {
    std::vector<std::string> args{"meridot-mca", (here.path() / (s.name + ".csv")).string(), "--clusters", "-q"};
    args.insert(args.end(), s.options.begin(), s.options.end());
    if (!consolidated) args.push_back("--no-consolidation");
    std::ostringstream out, err;
    ASSERT_EQ(runMca(args, out, err), 0) << err.str();
    const std::string fixtures = source + "/tests/peers/clusters/" + s.name + (consolidated ? "" : "-noconsol");
    std::vector<int> theirs, ours;
    for (const auto& f : csvLines(companion::readWholeFile(fixtures + "-clusters.csv"))) theirs.push_back(std::stoi(f[2]));
    for (const auto& f : csvLines(companion::readWholeFile(here.path() / (s.name + "-clusters.csv"))))
      ours.push_back(std::stoi(f[consolidated ? 2 : 3]));
    ASSERT_TRUE(samePartition(ours, theirs)) << s.name << (consolidated ? "" : " without consolidation");
    if (!consolidated) continue;
    // Our clusters in FactoMineR's numbers, then each cluster's categories in order.
    std::map<int, int> theirNumber;
    for (std::size_t i = 0; i < ours.size(); ++i) theirNumber[ours[i]] = theirs[i];
    std::map<int, std::vector<std::vector<std::string>>> expected, found;
    for (const auto& f : csvLines(companion::readWholeFile(source + "/tests/peers/clusters/" + s.name + "-catdes.csv")))
      expected[std::stoi(f[0])].push_back(f);
    for (const auto& f : csvLines(companion::readWholeFile(here.path() / (s.name + "-clusters-desc.csv"))))
      found[theirNumber[std::stoi(f[0])]].push_back(f);
    ASSERT_EQ(found.size(), expected.size());
    for (const auto& [k, lines] : expected) {
      const auto& got = found[k];
      ASSERT_EQ(got.size(), lines.size()) << "cluster " << k;
      for (std::size_t q = 0; q < lines.size(); ++q) {
        const auto& e = lines[q];  // cluster, category, Cla/Mod, Mod/Cla, Global, p, v
        const auto& g = got[q];    // cluster, point, name, cluster %, table %, category %, counts, p, v
        // Ties in the v-test may stand in another order: compare by name where the names differ.
        const auto& match = g[2] == e[1] ? g : *std::find_if(got.begin(), got.end(), [&](const auto& x) { return x[2] == e[1]; });
        ASSERT_EQ(match[2], e[1]) << "cluster " << k;
        auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
        EXPECT_TRUE(near(std::stod(match[5]), std::stod(e[2]))) << e[1] << " Cla/Mod";
        EXPECT_TRUE(near(std::stod(match[3]), std::stod(e[3]))) << e[1] << " Mod/Cla";
        EXPECT_TRUE(near(std::stod(match[4]), std::stod(e[4]))) << e[1] << " Global";
        EXPECT_TRUE(std::fabs(std::stod(match[8]) - std::stod(e[5])) <= 1e-9 * std::stod(e[5]) + 1e-300) << e[1] << " p";
        EXPECT_TRUE(near(std::stod(match[9]), std::stod(e[6]))) << e[1] << " v-test " << match[9] << " " << e[6];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Surveys, AgainstHcpc,
                         ::testing::Values(Survey{"tea", {"--quanti-sup", "19", "--sup-vars", "20-36"}},
                                           Survey{"poison", {"--quanti-sup", "1,2", "--sup-vars", "3,4"}}),
                         [](const auto& info) { return info.param.name; });

// A category that holds control characters is shown escaped in the report,
// its clusters' section included, and kept exactly in the CSV files.
TEST(MeridotMcaClusters, NamesThatAreCommandsAreShownEscaped) {
  test::TempFolder here;
  const std::string evil = "x\x1b]0;PWNED\a";
  std::string csv = "a,b\n";
  for (int i = 0; i < 12; ++i) csv += std::string(i % 2 ? evil : "u") + "," + (i % 3 ? "v" : "w") + "\n";
  here.write("s.csv", csv);
  std::ostringstream out, err;
  ASSERT_EQ(runMca({"meridot-mca", (here.path() / "s.csv").string(), "--clusters=2", "--csv"}, out, err), 0) << err.str();
  EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
  EXPECT_EQ(out.str().find('\a'), std::string::npos);
  EXPECT_NE(out.str().find("x\\033]0;PWNED\\a"), std::string::npos) << out.str();
  EXPECT_NE(companion::readWholeFile(here.path() / "s-cats.csv").find(evil), std::string::npos);
}

TEST(MeridotMcaClusters, OptionsGoWithClusters) {
  test::TempFolder here;
  here.write("s.csv", "a,b\nx,u\ny,v\nx,v\ny,u\nx,u\n");
  for (const auto& [extra, message] : std::vector<std::pair<std::string, std::string>>{
           {"--no-consolidation", "go with --clusters"}, {"--dendrogram", "go with --clusters"},
           {"--clusters=x", "--clusters takes auto"}}) {
    std::ostringstream out, err;
    EXPECT_EQ(runMca({"meridot-mca", (here.path() / "s.csv").string(), extra}, out, err), 2) << extra;
    EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
  }
}

// The missing answers that characterise a cluster are named as catdes names
// them, QUESTION=QUESTION.NA (HCPC finds Abdominals' and Diarrhae's
// characteristic of a cluster of the survey of missing answers).
TEST(MeridotMcaClusters, MissingAnswersNamedAsCatdesNamesThem) {
  test::TempFolder here;
  here.write("missing.csv", companion::readWholeFile(source + "/tests/peers/mca/missing.csv"));
  std::ostringstream out, err;
  ASSERT_EQ(runMca({"meridot-mca", (here.path() / "missing.csv").string(), "--clusters", "-q"}, out, err), 0) << err.str();
  std::set<std::string> names;
  for (const auto& f : csvLines(companion::readWholeFile(here.path() / "missing-clusters-desc.csv"))) names.insert(f[2]);
  EXPECT_EQ(names.count("Abdominals=Abdominals.NA"), 1u);
  EXPECT_EQ(names.count("Diarrhae=Diarrhae.NA"), 1u);
  EXPECT_EQ(names.count("Abdominals=NA"), 0u);
}

}  // namespace
}  // namespace meridot::mca
