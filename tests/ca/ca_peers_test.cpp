// meridot-ca against two independent implementations (the R packages ca and
// FactoMineR) on real tables, and its two decompositions against each other;
// then a table of cases, small tables that each show a way a figure can go
// wrong, against the same peers and an analysis in 256-bit arithmetic, with
// the figures no analysis may give refused whatever the peers say.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "ca/core/analysis.h"
#include "ca/core/chisquare.h"
#include "ca/output.h"
#include "ca/table.h"
#include "support/peer_rows.h"

namespace meridot::ca {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

const std::string fixtureDir = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/ca/";

struct Figure {
  int point = 0, factor = 0;
  double value = 0;
};

// The figures of a peers file: (peer, quantity) -> its lines.
using PeerFigures = std::map<std::pair<std::string, std::string>, std::vector<Figure>>;

PeerFigures readPeers(const std::string& name, const std::string& dir = fixtureDir) {
  PeerFigures figures;
  for (const test::PeerRow& r : test::readPeerRows(dir + name + "_peers.csv"))
    figures[{r.peer, r.quantity}].push_back({r.point, r.factor, r.value});
  EXPECT_FALSE(figures.empty()) << "cannot read " << name << "_peers.csv";
  return figures;
}

double single(const PeerFigures& f, const std::string& peer, const std::string& quantity) {
  return f.at({peer, quantity}).at(0).value;
}

// Our figure for a point (1-based number in the table) and factor (0 for a point's own figure).
struct Side {
  const std::vector<std::ptrdiff_t>* index;
  std::map<std::string, const VectorXd*> perPoint;
  std::map<std::string, const MatrixXd*> perFactor;
};

struct Gap {
  double worst = 0;
  std::string where;
};

// How a gap is measured: relative, with a floor for values near zero (a
// thousandth of the largest value of the same quantity and factor); or
// normalised by that largest value.
enum class Measure { Relative, Normalised };

void compare(const std::vector<Figure>& peer, const std::function<double(const Figure&)>& ours, Gap& gap,
             const std::string& label, Measure measure) {
  std::map<int, double> largest;
  for (const Figure& f : peer) largest[f.factor] = std::max(largest[f.factor], std::fabs(f.value));
  for (const Figure& f : peer) {
    const double scale = measure == Measure::Normalised ? largest[f.factor]
                                                        : std::max(std::fabs(f.value), 1e-3 * largest[f.factor]);
    const double g = std::fabs(ours(f) - f.value) / scale;
    if (!(g <= gap.worst)) {
      gap.worst = g;
      gap.where = label + " point " + std::to_string(f.point) + " factor " + std::to_string(f.factor);
    }
  }
}

std::ptrdiff_t position(const std::vector<std::ptrdiff_t>& index, int point) {
  auto it = std::find(index.begin(), index.end(), point - 1);
  EXPECT_NE(it, index.end()) << "point " << point << " is missing";
  return it == index.end() ? 0 : it - index.begin();
}

struct Case {
  std::string name;
  std::vector<std::ptrdiff_t> supRows, supColumns;  // 0-based
  std::vector<std::ptrdiff_t> unplacedRows = {}, unplacedColumns = {};  // the supplementary points not placed
  // The peers that hold; where the others lose the figure to cancellation, the
  // analysis in 256-bit arithmetic alone (and chisq.test).
  std::vector<std::string> peers = {"exact", "ca", "FactoMineR", "R"};
  // The truncated path too: its products over the table as read cancel near
  // independence, and a table of such cases goes the full way only.
  bool truncated = true;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case cases[] = {
    {"author", {}, {}},
    {"children", {14, 15, 16, 17}, {5, 6, 7}},
    {"occupation", {}, {}},
    {"zerorow", {}, {}},
    {"lowrank", {}, {}},
};

Result analyseCase(const Case& c, Method method, int dims, const std::string& dir = fixtureDir, bool asSparse = false) {
  Table t = readTable(dir + c.name + ".csv");
  if (asSparse) {
    t.sparseCells = t.dense.sparseView();
    t.sparse = true;
    t.dense.resize(0, 0);
  }
  Options o;
  o.dims = dims;
  o.supRows = c.supRows;
  o.supColumns = c.supColumns;
  o.method = method;
  return analyse(t, o);
}

// Worst gap of every figure against one peer, axes turned to the peer's.
Gap gapToPeer(const Result& r, const PeerFigures& figures, const std::string& peer,
              Measure measure = Measure::Relative) {
  const int k = static_cast<int>(r.eigenvalues.size());
  // The sign of each of our axes against the peer's, from the row farthest out on it.
  std::vector<double> sign(static_cast<std::size_t>(k), 1.0);
  for (int f = 1; f <= k && figures.count({peer, "rowcoord"}); ++f) {
    double best = 0;
    for (const Figure& x : figures.at({peer, "rowcoord"}))
      if (x.factor == f && std::fabs(x.value) > best) {
        best = std::fabs(x.value);
        const double mine = r.rows.principal(position(r.rows.index, x.point), f - 1);
        sign[static_cast<std::size_t>(f - 1)] = (mine * x.value < 0) ? -1.0 : 1.0;
      }
  }
  Gap gap;
  for (const auto& [key, list] : figures) {
    if (key.first != peer) continue;
    const std::string& q = key.second;
    std::function<double(const Figure&)> ours;
    const bool rowSide = q.rfind("row", 0) == 0 || q.rfind("suprow", 0) == 0;
    const Points& p = rowSide ? r.rows : r.columns;
    const SupplementaryPoints& sp = rowSide ? r.supRows : r.supColumns;
    const std::size_t prefix = q.rfind("sup", 0) == 0 ? 6 : 3;
    const std::string what = q.size() > prefix ? q.substr(prefix) : "";
    auto signOf = [&](const Figure& x) { return sign[static_cast<std::size_t>(x.factor - 1)]; };
    if (q == "eig") {
      ours = [&](const Figure& x) {
        const VectorXd& e = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
        return x.factor <= e.size() ? e[x.factor - 1] : std::nan("");
      };
      if (!r.fullDecomposition) {
        std::vector<Figure> kept;
        for (const Figure& x : list)
          if (x.factor <= k) kept.push_back(x);
        compare(kept, ours, gap, q, measure);
        continue;
      }
      EXPECT_EQ(static_cast<std::size_t>(r.allEigenvalues.size()), list.size()) << "count of eigenvalues";
    } else if (q == "inertia") {
      ours = [&](const Figure&) { return r.totalInertia; };
    } else if (q == "total") {
      ours = [&](const Figure&) { return r.total; };
    } else if (q == "chisq") {
      ours = [&](const Figure&) { return r.chiSquare; };
    } else if (q == "df") {
      ours = [&](const Figure&) { return r.degreesOfFreedom; };
    } else if (q == "p") {
      ours = [&](const Figure&) { return r.pValue; };
    } else if (q == "dims") {
      ours = [&](const Figure&) { return static_cast<double>(k); };
    } else if (q.rfind("sup", 0) == 0) {
      const MatrixXd* m = what == "coord" ? &sp.principal : what == "cos2" ? &sp.cos2 : nullptr;
      ours = [&, m, what](const Figure& x) {
        const std::ptrdiff_t i = position(sp.index, x.point);
        if (what == "dist2") return sp.dist2[i];
        return (*m)(i, x.factor - 1) * (what == "coord" ? signOf(x) : 1.0);
      };
    } else {
      const VectorXd* v = what == "mass" ? &p.mass : what == "dist2" ? &p.dist2 : what == "inertia" ? &p.inertia
                          : what == "quality" ? &p.quality : nullptr;
      const MatrixXd* m = what == "coord" ? &p.principal : what == "std" ? &p.standard
                          : what == "ctr" ? &p.contribution : what == "cos2" ? &p.cos2 : nullptr;
      ours = [&, v, m, what](const Figure& x) {
        const std::ptrdiff_t i = position(p.index, x.point);
        if (v) return (*v)[i];
        const bool signed_ = what == "coord" || what == "std";
        return (*m)(i, x.factor - 1) * (signed_ ? signOf(x) : 1.0);
      };
      EXPECT_TRUE(v || m) << q;
      if (!v && !m) continue;
    }
    compare(list, ours, gap, q, measure);
  }
  return gap;
}

class PeerAgreement : public ::testing::TestWithParam<Case> {};

TEST_P(PeerAgreement, EveryFigureAgreesWithBothPeersOnBothPaths) {
  const Case& c = GetParam();
  const PeerFigures figures = readPeers(c.name);
  const int dims = static_cast<int>(single(figures, "R", "dims"));
  for (Method method : {Method::Dense, Method::Sparse}) {
    const Result r = analyseCase(c, method, 5);
    ASSERT_EQ(r.eigenvalues.size(), dims);
    for (const char* peer : {"ca", "FactoMineR", "R"}) {
      const Gap gap = gapToPeer(r, figures, peer, Measure::Relative);
      EXPECT_LE(gap.worst, 1e-9) << c.name << (method == Method::Dense ? " dense" : " sparse") << " vs " << peer
                                  << ": worst at " << gap.where;
      std::printf("%-11s %-6s vs %-10s worst relative gap %.3g (%s)\n", c.name.c_str(),
                  method == Method::Dense ? "dense" : "sparse", peer, gap.worst, gap.where.c_str());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, PeerAgreement, ::testing::ValuesIn(cases),
                         [](const auto& info) { return info.param.name; });

// The figures no analysis may give, whatever the peers say: more factors than
// min(I, J) - 1, a squared cosine or quality above 1, contributions that do
// not sum to 100, a running per cent above 100, inertias that disagree.
void expectPossible(const Result& r, const std::string& label) {
  const auto k = static_cast<std::size_t>(r.eigenvalues.size());
  EXPECT_LE(k, std::min(r.rows.index.size(), r.columns.index.size()) - 1) << label;
  const double inertia = r.totalInertia;
  EXPECT_NEAR(r.rows.inertia.sum(), inertia, 1e-12 * inertia) << label << ": the rows' inertias";
  EXPECT_NEAR(r.columns.inertia.sum(), inertia, 1e-12 * inertia) << label << ": the columns' inertias";
  if (r.fullDecomposition) {
    EXPECT_NEAR(r.allEigenvalues.sum(), inertia, 1e-12 * inertia) << label << ": the sum of the eigenvalues";
  }
  for (const Points* p : {&r.rows, &r.columns}) {
    EXPECT_LE(p->cos2.maxCoeff(), 1.0) << label;
    EXPECT_GE(p->cos2.minCoeff(), 0.0) << label;
    EXPECT_LE(p->quality.maxCoeff(), 1.0) << label;
    for (Eigen::Index f = 0; f < p->contribution.cols(); ++f)
      EXPECT_NEAR(p->contribution.col(f).sum(), 100.0, 1e-9) << label << ": contributions to factor " << f + 1;
  }
  for (const SupplementaryPoints* p : {&r.supRows, &r.supColumns})
    for (std::size_t s = 0; s < p->index.size(); ++s) {
      if (!p->placed[s]) continue;
      const auto i = static_cast<Eigen::Index>(s);
      EXPECT_LE(p->quality[i], 1.0) << label;
      EXPECT_LE(p->cos2.row(i).maxCoeff(), 1.0) << label;
      EXPECT_GE(p->outside[i], 0.0) << label;
      EXPECT_LE(p->outside[i], 1.0) << label;
    }
  // The running per cent as the results files give it.
  std::istringstream eig(eigenvaluesCsv(r));
  std::string line;
  std::getline(eig, line);
  while (std::getline(eig, line)) EXPECT_LE(std::stod(line.substr(line.rfind(',') + 1)), 100.0) << label << ": " << line;
}

// The supplementary points that are not placed, and only they: no figure.
void expectPlacement(const SupplementaryPoints& p, const std::vector<std::ptrdiff_t>& unplaced, const std::string& label) {
  for (std::size_t s = 0; s < p.index.size(); ++s) {
    const bool expected = std::find(unplaced.begin(), unplaced.end(), p.index[s]) == unplaced.end();
    EXPECT_EQ(p.placed[s], expected) << label << ": point " << p.index[s] + 1;
    const auto i = static_cast<Eigen::Index>(s);
    if (!expected) {
      EXPECT_TRUE(std::isnan(p.dist2[i]) && p.principal.row(i).array().isNaN().all()) << label;
    }
  }
}

const std::string caseDir = fixtureDir + "cases/";

const Case tableOfCases[] = {
    {"suprows", {3, 4}, {}, {4}, {}},          // over a left-out column; one with nothing on the active ones
    {"supcols", {}, {3, 4}, {}, {4}},          // the same for columns
    {"supsup", {4, 5}, {3, 4}, {4}, {4}},      // cells only where the supplementary points meet
    {"hugecell", {}, {}, {}, {}, {"exact", "R"}, false},          // squared distances near 1e-10 and 1e-28
    {"nearindependence", {}, {}, {}, {}, {"exact", "R"}, false},  // a chi-square near 1e-4 of counts near 1e7
    {"tinymass", {}, {}},                      // rows of mass 1e-30 and 1e-40
    {"scaled300", {}, {}},                     // values near 1e300
    {"scaled307", {}, {}},                     // near 1e307: the total beyond the doubles
    {"subnormal", {}, {}},                     // near 1e-318
    {"childrenNA", {14, 15, 16, 17}, {5, 6, 7}},                       // NA where the supplementary points meet
    {"childrenNAplaces", {14, 15, 16, 17}, {5, 6, 7}, {14}, {6}},      // NA in supplementary points' active cells
};

class CaseAgreement : public ::testing::TestWithParam<Case> {};

TEST_P(CaseAgreement, EveryFigureAgreesWithThePeersAndNoneIsImpossible) {
  const Case& c = GetParam();
  const PeerFigures figures = readPeers(c.name, caseDir);
  const int dims = static_cast<int>(single(figures, "R", "dims"));
  // The table held whole through both paths, and in compressed rows through
  // the full decomposition (its distances summed over its non-zero cells).
  for (int path = 0; path < 3; ++path) {
    const Method method = path == 1 ? Method::Sparse : Method::Dense;
    if (method == Method::Sparse && !c.truncated) continue;
    const std::string label = c.name + (path == 0 ? " dense" : path == 1 ? " sparse" : " compressed");
    const Result r = analyseCase(c, method, 5, caseDir, path == 2);
    ASSERT_EQ(r.eigenvalues.size(), dims) << label;
    expectPossible(r, label);
    expectPlacement(r.supRows, c.unplacedRows, label + " rows");
    expectPlacement(r.supColumns, c.unplacedColumns, label + " columns");
    for (const std::string& peer : c.peers) {
      if (!figures.count({peer, "dims"}) && !figures.count({peer, "eig"})) continue;
      const Gap gap = gapToPeer(r, figures, peer, Measure::Normalised);
      EXPECT_LE(gap.worst, 1e-9) << label << " vs " << peer << ": worst at " << gap.where;
      std::printf("%-30s vs %-10s worst normalised gap %.3g (%s)\n", label.c_str(), peer.c_str(), gap.worst,
                  gap.where.c_str());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseAgreement, ::testing::ValuesIn(tableOfCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace meridot::ca
