// meridot-mca against the R packages FactoMineR (MCA) and ca (mjca) on their
// own surveys: every figure to 1e-9 relative, each factor's sign free.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "mca/analysis.h"
#include "mca/survey.h"
#include "support/peer_rows.h"

namespace meridot::mca {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

// Compares the analysis with figures computed in R, then its two decompositions with each other.
// For the peers, indicatorOf prepares a case's survey, peerFigures sorts the reference rows by
// quantity, and a Gap gathers the worst relative difference over a whole test, which ends in a
// single bound. The FactoMineR test must first translate the peer's category numbers into our rows
// with ourRows, because each factor's sign is then taken from the categories' coordinates. The
// mjca test compares inertias only and needs neither step.
const std::string fixtureDir = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/mca/";

// peer picks the rows to use from the survey's file of figures, so "FactoMineR" and
// "FactoMineR.burt" can share one file. levels names the list of the peer's categories, in the
// peer's order; it stays empty for mjca, where no category is compared.
struct Case {
  std::string name, survey, levels, peer;
  std::vector<int> quantitative, supQuestions;  // 0-based columns
  MissingAnswers missing = MissingAnswers::Level;
  Method method = Method::Indicator;
  std::vector<std::size_t> supIndividuals{};  // 0-based
};

// Called by GoogleTest to label a failing case with its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Turns an inclusive span counted from 1 into columns counted from 0, so that range(20, 36) starts
// at 19 and ends at 35.
std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int c = first; c <= last; ++c) v.push_back(c - 1);
  return v;
}

// The case's survey made ready, its supplementary questions and quantities named.
Indicator indicatorOf(const Case& c) {
  ReadOptions read;
  // These columns go both to the reader and to the preparation, and must be the same in each.
  read.numericColumns = c.quantitative;
  PrepareOptions prep;
  prep.supQuestions = c.supQuestions;
  prep.quantitative = c.quantitative;
  prep.missing = c.missing;
  prep.supIndividuals = c.supIndividuals;
  return prepare(readCsvSurvey(fixtureDir + c.survey + ".csv", read), prep);
}

using Figures = std::map<std::string, std::vector<test::PeerRow>>;

// Rows of other peers in the same file are skipped, and the file's order is kept within each
// quantity. A quantity the peer does not have gets no key, so the tests' at() throws instead of
// comparing nothing.
Figures peerFigures(const std::string& survey, const std::string& peer) {
  Figures f;
  for (const test::PeerRow& r : test::readPeerRows(fixtureDir + survey + "_peers.csv"))
    if (r.peer == peer) f[r.quantity].push_back(r);
  return f;
}

// The peer's categories (kind "active" or "sup") as (question, level), point by point.
std::vector<std::pair<std::string, std::string>> peerCategories(const std::string& file, const std::string& kind) {
  // The list of categories is itself read as a survey, each column a question: column 0 holds the
  // kind, 2 the question and 3 the level.
  const Survey s = readCsvSurvey(fixtureDir + file, {});
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i < s.individuals; ++i) {
    // The category of the missing answers, "NA", reads as a missing field.
    auto text = [&](std::size_t c) -> std::string {
      // A code is an index into its question's levels except when it is missingAnswer, so that
      // case is tested before the lookup.
      const std::int32_t code = s.questions[c].codes[i];
      return code == missingAnswer ? "NA" : s.questions[c].levels[static_cast<std::size_t>(code)];
    };
    if (text(0) == kind) out.emplace_back(text(2), text(3));
  }
  return out;
}

// Our row of each peer category.
std::vector<Index> ourRows(const std::vector<CodedQuestion>& questions,
                           const std::vector<std::pair<std::string, std::string>>& peer) {
  // Keyed by question and level together, since two questions may share a level's name.
  std::map<std::pair<std::string, std::string>, Index> at;
  // Numbering runs on across the questions: after a first question with 2 levels, the second
  // question's first level is row 2. This must match the order in which the analysis stacks its
  // categories.
  Index next = 0;
  for (const CodedQuestion& q : questions)
    for (const std::string& level : q.levels) at[{q.name, level}] = next++;
  std::vector<Index> rows;
  for (const auto& key : peer) {
    auto it = at.find(key);
    // ASSERT cannot be used in a function that returns a value, so a missing category is recorded
    // as a failure and the loop goes on.
    EXPECT_NE(it, at.end()) << "no category " << key.first << " / " << key.second;
    // Row 0 stands in for a category not found, which keeps the list as long as the peer's and its
    // positions in step with the point numbers.
    rows.push_back(it == at.end() ? 0 : it->second);
  }
  return rows;
}

// One Gap serves all the checks of a test: worst only makes sense as a maximum over them, and
// where names the quantity, point and factor it came from.
struct Gap {
  double worst = 0;
  std::string where;
  // Runs over the peer's rows and asks ours for the matching figure. A fatal failure here leaves
  // this method only; the calling test carries on with its next check.
  void check(const std::string& what, const std::vector<test::PeerRow>& peer, const std::function<double(const test::PeerRow&)>& ours) {
    ASSERT_FALSE(peer.empty()) << "the fixture has no " << what;
    std::map<int, double> largest;
    for (const auto& r : peer) largest[r.factor] = std::max(largest[r.factor], std::fabs(r.value));
    for (const auto& r : peer) {
      // A small figure is measured against a thousandth of the largest one on its factor. If that
      // largest is 2, a peer value of 0.0001 is scaled by 0.002, so a bound of 1e-9 allows a
      // difference of 2e-12 rather than 1e-13.
      const double scale = std::max(std::fabs(r.value), 1e-3 * largest[r.factor]);
      const double g = std::fabs(ours(r) - r.value) / scale;
      if (!(g <= worst)) {
        worst = g;
        where = what + " point " + std::to_string(r.point) + " factor " + std::to_string(r.factor) + ": ours " +
                std::to_string(ours(r)) + ", peer " + std::to_string(r.value);
      }
    }
  }
};

class AgreesWithFactoMineR : public ::testing::TestWithParam<Case> {};

// The order matters: category rows first, then signs, then the checks that use both.
TEST_P(AgreesWithFactoMineR, EveryFigureToOneBillionth) {
  const Case& c = GetParam();
  const Indicator ind = indicatorOf(c);
  AnalysisOptions options;
  options.method = c.method;
  const MCAResult r = analyse(ind, options);
  const Figures peer = peerFigures(c.survey, c.peer);
  const std::vector<Index> active = ourRows(ind.active, peerCategories(c.levels, "active"));
  const bool burt = c.method == Method::Burt;
  // With no supplementary questions the list stays empty, which also switches off their checks
  // further down.
  const std::vector<Index> sup = ind.supQuestions.empty() ? std::vector<Index>{}
                                                          : ourRows(ind.supQuestions, peerCategories(c.levels, "sup"));
  // Each factor's sign, from the categories' coordinates.
  std::vector<double> sign(static_cast<std::size_t>(r.eigenvalues.size()), 1.0), dot(sign.size(), 0.0);
  // Sums the products of both sides' coordinates over all active categories, so large coordinates
  // decide and one near zero cannot. Peer values 0.5 and -0.2 against our -0.5 and 0.2 give -0.29,
  // and the factor is turned.
  for (const auto& p : peer.at("var.coord"))
    dot[static_cast<std::size_t>(p.factor - 1)] += p.value * r.categories.coord(active[static_cast<std::size_t>(p.point - 1)], p.factor - 1);
  for (std::size_t f = 0; f < sign.size(); ++f) sign[f] = dot[f] < 0 ? -1.0 : 1.0;
  // Applied to coordinates and v-tests, which turn with the axis. Squared cosines, contributions,
  // eta2 and inertias do not turn and are compared as they are.
  auto s = [&](const test::PeerRow& p) { return sign[static_cast<std::size_t>(p.factor - 1)]; };
  auto cat = [&](const test::PeerRow& p) { return active[static_cast<std::size_t>(p.point - 1)]; };
  auto supCat = [&](const test::PeerRow& p) { return sup[static_cast<std::size_t>(p.point - 1)]; };
  // For points that need no translation, such as individuals, questions and eigenvalues: only the
  // count from 1 becomes a count from 0.
  auto row = [](const test::PeerRow& p) { return static_cast<Index>(p.point - 1); };
  auto f = [](const test::PeerRow& p) { return static_cast<Index>(p.factor - 1); };
  Gap gap;
  gap.check("eig", peer.at("eig"), [&](const test::PeerRow& p) {
    // The peer may list more eigenvalues than we hold; those beyond our last are compared with 0.
    return row(p) < r.allEigenvalues.size() ? r.allEigenvalues[row(p)] : 0.0;
  });
  gap.check("var.coord", peer.at("var.coord"), [&](const test::PeerRow& p) { return s(p) * r.categories.coord(cat(p), f(p)); });
  gap.check("var.cos2", peer.at("var.cos2"), [&](const test::PeerRow& p) { return r.categories.cos2(cat(p), f(p)); });
  gap.check("var.vtest", peer.at("var.vtest"), [&](const test::PeerRow& p) { return s(p) * r.categories.vtest(cat(p), f(p)); });
  // In the Burt cases the active categories are compared on coordinates, squared cosines and
  // v-tests, and the figures in this block are left out.
  if (!burt) {
    gap.check("var.contrib", peer.at("var.contrib"), [&](const test::PeerRow& p) { return r.categories.contribution(cat(p), f(p)); });
    gap.check("var.eta2", peer.at("var.eta2"), [&](const test::PeerRow& p) { return r.eta2(row(p), f(p)); });
    gap.check("ind.coord", peer.at("ind.coord"), [&](const test::PeerRow& p) { return s(p) * r.individualsFigures.coord(row(p), f(p)); });
    // The individuals' contributions come from a call on the result, unlike the categories', which
    // are kept in a matrix.
    gap.check("ind.contrib", peer.at("ind.contrib"), [&](const test::PeerRow& p) { return r.contribution(row(p), f(p)); });
    gap.check("ind.cos2", peer.at("ind.cos2"), [&](const test::PeerRow& p) { return r.individualsFigures.cos2(row(p), f(p)); });
    gap.check("benzecri", peer.at("benzecri"), [&](const test::PeerRow& p) { return r.benzecri.inertia[row(p)]; });
    gap.check("benzecri.percent", peer.at("benzecri.percent"), [&](const test::PeerRow& p) { return r.benzecri.percent[row(p)]; });
  }
  if (!sup.empty()) {
    gap.check("quali.sup.coord", peer.at("quali.sup.coord"), [&](const test::PeerRow& p) { return s(p) * r.supCategories.coord(supCat(p), f(p)); });
    gap.check("quali.sup.cos2", peer.at("quali.sup.cos2"), [&](const test::PeerRow& p) { return r.supCategories.cos2(supCat(p), f(p)); });
    if (!burt) {
      gap.check("quali.sup.vtest", peer.at("quali.sup.vtest"), [&](const test::PeerRow& p) { return s(p) * r.supCategories.vtest(supCat(p), f(p)); });
      gap.check("quali.sup.eta2", peer.at("quali.sup.eta2"), [&](const test::PeerRow& p) { return r.supEta2(row(p), f(p)); });
    }
  }
  if (!c.supIndividuals.empty()) {
    gap.check("ind.sup.coord", peer.at("ind.sup.coord"), [&](const test::PeerRow& p) { return s(p) * r.supIndividuals.coord(row(p), f(p)); });
    gap.check("ind.sup.cos2", peer.at("ind.sup.cos2"), [&](const test::PeerRow& p) { return r.supIndividuals.cos2(row(p), f(p)); });
  }
  if (!c.quantitative.empty() && !burt)
    gap.check("quanti.sup.coord", peer.at("quanti.sup.coord"), [&](const test::PeerRow& p) { return s(p) * r.quantitative(row(p), f(p)); });
  // The single verdict on all the checks above, with the place of the worst difference as its
  // message.
  EXPECT_LE(gap.worst, 1e-9) << gap.where;
}

// The two "missing" cases read the same survey under different treatments of missing answers, and
// each has its own list of categories.
INSTANTIATE_TEST_SUITE_P(
    Surveys, AgreesWithFactoMineR,
    ::testing::Values(
        Case{"tea", "tea", "tea_levels.csv", "FactoMineR", {18}, range(20, 36)},
        Case{"teaBurt", "tea", "tea_levels.csv", "FactoMineR.burt", {18}, range(20, 36), MissingAnswers::Level, Method::Burt},
        Case{"poison", "poison", "poison_levels.csv", "FactoMineR", {0, 1}, {2, 3}},
        Case{"poisonBurt", "poison", "poison_levels.csv", "FactoMineR.burt", {0, 1}, {2, 3}, MissingAnswers::Level, Method::Burt},
        Case{"poisonSupplementaryIndividuals", "poison", "poison_levels.csv", "FactoMineR.indsup", {0, 1}, {2, 3},
             MissingAnswers::Level, Method::Indicator, {50, 51, 52, 53, 54}},
        Case{"missingAsLevel", "missing", "missing_levels.csv", "FactoMineR.NA", {}, {}, MissingAnswers::Level},
        Case{"missingAsAverage", "missing", "missing_average_levels.csv", "FactoMineR.Average", {}, {}, MissingAnswers::Average}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// ca's mjca: the indicator's and the Burt table's inertias, and Greenacre's
// adjusted ones with their total, on the four questions of wg93 and on the
// active questions of tea and poison.
class AgreesWithMjca : public ::testing::TestWithParam<Case> {};

// Both analyses start from the same prepared indicator, so only the method differs between them.
TEST_P(AgreesWithMjca, IndicatorBurtAndAdjustedInertias) {
  const Case& c = GetParam();
  const Indicator ind = indicatorOf(c);
  const MCAResult indicator = analyse(ind, {});
  AnalysisOptions burtOptions;
  burtOptions.method = Method::Burt;
  const MCAResult burt = analyse(ind, burtOptions);
  const Figures peer = peerFigures(c.survey, "ca");
  auto row = [](const test::PeerRow& p) { return static_cast<Index>(p.point - 1); };
  Gap gap;
  gap.check("indicator", peer.at("indicator"), [&](const test::PeerRow& p) { return indicator.allEigenvalues[row(p)]; });
  gap.check("burt", peer.at("burt"), [&](const test::PeerRow& p) { return burt.allEigenvalues[row(p)]; });
  // Tested first, as the adjusted figures below are read without a further check.
  ASSERT_TRUE(indicator.greenacre.available);
  // The gap walks over the peer's rows alone and would not notice extra inertias on our side, so
  // the counts are compared separately.
  EXPECT_EQ(indicator.greenacre.inertia.size(), static_cast<Index>(peer.at("adjusted").size()));
  gap.check("adjusted", peer.at("adjusted"), [&](const test::PeerRow& p) { return indicator.greenacre.inertia[row(p)]; });
  // The total is one number for the whole survey, so the row's point is ignored.
  gap.check("adjusted.total", peer.at("adjusted.total"), [&](const test::PeerRow&) { return indicator.greenacre.total; });
  gap.check("adjusted.percent", peer.at("adjusted.percent"), [&](const test::PeerRow& p) { return indicator.greenacre.percent[row(p)]; });
  EXPECT_LE(gap.worst, 1e-9) << gap.where;
}

INSTANTIATE_TEST_SUITE_P(Surveys, AgreesWithMjca,
                         ::testing::Values(Case{"wg93", "wg93", "", "ca", {}, {}},
                                           Case{"tea", "tea", "", "ca", {18}, range(20, 36)},
                                           Case{"poison", "poison", "", "ca", {0, 1}, {2, 3}}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The two decompositions give the same figures: the Lanczos iterations on the
// indicator's residuals as an operator, and the full one from the Burt table.
TEST(Decompositions, LanczosAgreesWithTheBurtTable) {
  // Both treatments of missing answers are run, as they give the decompositions different
  // indicators.
  for (MissingAnswers missing : {MissingAnswers::Level, MissingAnswers::Average}) {
    PrepareOptions prep;
    prep.missing = missing;
    const Indicator ind = prepare(readCsvSurvey(fixtureDir + "missing.csv", {}), prep);
    AnalysisOptions dense, lanczos;
    dense.decomposition = Decomposition::Dense;
    lanczos.decomposition = Decomposition::Lanczos;
    // The same number of dimensions is asked of both, so their axes can be paired one by one.
    lanczos.dims = dense.dims = 12;
    const MCAResult a = analyse(ind, dense), b = analyse(ind, lanczos);
    // Confirms that the iterations really ran; otherwise the dense result might be compared with
    // itself.
    EXPECT_TRUE(b.lanczos);
    ASSERT_EQ(a.eigenvalues.size(), b.eigenvalues.size());
    for (Index s = 0; s < a.eigenvalues.size(); ++s) {
      // The tolerance is a share of the first eigenvalue, so the small ones are held to the same
      // absolute bound as the large.
      EXPECT_NEAR(a.eigenvalues[s], b.eigenvalues[s], 1e-12 * a.eigenvalues[0]);
      // The sign is found on the categories and used for the individuals too: one turn of the axis
      // must bring both into line.
      const double sign = a.categories.coord.col(s).dot(b.categories.coord.col(s)) < 0 ? -1 : 1;
      EXPECT_LE((a.categories.coord.col(s) - sign * b.categories.coord.col(s)).cwiseAbs().maxCoeff(), 1e-9);
      EXPECT_LE((a.individualsFigures.coord.col(s) - sign * b.individualsFigures.coord.col(s)).cwiseAbs().maxCoeff(), 1e-9);
    }
    // The Burt table's inertia, counted block by block without the table.
    if (missing == MissingAnswers::Level) {
      EXPECT_NEAR(b.burtInertia, a.burtInertia, 1e-13);
      EXPECT_TRUE(b.greenacre.available);
    } else {
      // With averaged missing answers the adjusted inertias are expected to be reported as
      // unavailable, and the Burt inertias are not compared.
      EXPECT_FALSE(b.greenacre.available);
    }
  }
}

}  // namespace
}  // namespace meridot::mca
