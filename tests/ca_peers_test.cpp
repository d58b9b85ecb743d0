// meridot-ca against two independent implementations (the R packages ca and
// FactoMineR) on real tables, and its two decompositions against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "ca/core/analysis.h"
#include "ca/core/chisquare.h"
#include "ca/table.h"
#include "support/peer_rows.h"

namespace meridot::ca {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

const std::string fixtureDir = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/ca/";

// A point is counted from 1 as in the peers' files, and so is a factor, so a lookup in our vectors
// and matrices has to subtract 1 first.
struct Figure {
  int point = 0, factor = 0;
  double value = 0;
};

// The figures of a peers file: (peer, quantity) -> its lines.
using PeerFigures = std::map<std::pair<std::string, std::string>, std::vector<Figure>>;

// The check here is EXPECT and not ASSERT because ASSERT cannot be used in a function that returns
// a value. An unreadable file therefore gives a failure and an empty map, and the caller goes on
// with it.
PeerFigures readPeers(const std::string& name) {
  PeerFigures figures;
  for (const test::PeerRow& r : test::readPeerRows(fixtureDir + name + "_peers.csv"))
    figures[{r.peer, r.quantity}].push_back({r.point, r.factor, r.value});
  EXPECT_FALSE(figures.empty()) << "cannot read " << name << "_peers.csv";
  return figures;
}

// Takes the first line of a quantity that has one value for the whole table, such as dims. Both
// calls of at() throw std::out_of_range when the peer did not give that quantity, which ends the
// test as a failure.
double single(const PeerFigures& f, const std::string& peer, const std::string& quantity) {
  return f.at({peer, quantity}).at(0).value;
}

// Our figure for a point (1-based number in the table) and factor (0 for a point's own figure).
struct Side {
  const std::vector<std::ptrdiff_t>* index;
  std::map<std::string, const VectorXd*> perPoint;
  std::map<std::string, const MatrixXd*> perFactor;
};

// One Gap is passed through several calls of compare, so it keeps the largest gap over all
// quantities of a peer and the place where it arose.
struct Gap {
  double worst = 0;
  std::string where;
};

// Relative gap, with a floor for values near zero: a thousandth of the
// largest value of the same quantity and factor.
void compare(const std::vector<Figure>& peer, const std::function<double(const Figure&)>& ours, Gap& gap,
             const std::string& label) {
  // The floor is worked out for each factor separately, since the later axes have smaller
  // coordinates. If the largest value on an axis is 2, the floor is 0.002: a peer's 0 against our
  // 1e-12 then counts as 5e-10 instead of a division by zero.
  std::map<int, double> largest;
  for (const Figure& f : peer) largest[f.factor] = std::max(largest[f.factor], std::fabs(f.value));
  for (const Figure& f : peer) {
    const double scale = std::max(std::fabs(f.value), 1e-3 * largest[f.factor]);
    const double g = std::fabs(ours(f) - f.value) / scale;
    if (!(g <= gap.worst)) {
      gap.worst = g;
      gap.where = label + " point " + std::to_string(f.point) + " factor " + std::to_string(f.factor);
    }
  }
}

// Turns a peer's point number into a row of our matrices by searching the list of 0-based table
// positions. With index {14, 15, 16, 17}, point 16 looks for 15 and gives 1. A missing point
// records a failure and gives 0, so the caller still has an index to read with.
std::ptrdiff_t position(const std::vector<std::ptrdiff_t>& index, int point) {
  auto it = std::find(index.begin(), index.end(), point - 1);
  EXPECT_NE(it, index.end()) << "point " << point << " is missing";
  return it == index.end() ? 0 : it - index.begin();
}

struct Case {
  std::string name;
  std::vector<std::ptrdiff_t> supRows, supColumns;  // 0-based
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The two lists of children are table positions from 0, so its supplementary rows are points 15 to
// 18 and its supplementary columns points 6 to 8 in the peers' numbering.
const Case cases[] = {
    {"author", {}, {}},
    {"children", {14, 15, 16, 17}, {5, 6, 7}},
    {"occupation", {}, {}},
    {"zerorow", {}, {}},
    {"lowrank", {}, {}},
};

// Only the method differs between the two runs of a case, so a gap that shows in one run alone
// comes from that decomposition.
Result analyseCase(const Case& c, Method method, int dims) {
  Table t = readTable(fixtureDir + c.name + ".csv");
  Options o;
  o.dims = dims;
  o.supRows = c.supRows;
  o.supColumns = c.supColumns;
  o.method = method;
  return analyse(t, o);
}

// Worst gap of every figure against one peer, axes turned to the peer's.
Gap gapToPeer(const Result& r, const PeerFigures& figures, const std::string& peer) {
  const int k = static_cast<int>(r.eigenvalues.size());
  // The sign of each of our axes against the peer's, from the row farthest out on it.
  std::vector<double> sign(static_cast<std::size_t>(k), 1.0);
  // An axis is defined only up to its sign, so a mirrored axis must not count as a gap. The row
  // with the largest peer coordinate decides, because a coordinate near zero could have either
  // sign from rounding alone. A peer's -1.2 against our 1.2 gives a negative product and the sign
  // -1. The same sign then serves the columns, so rows and columns that are mirrored differently
  // still show up.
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
    // rfind with position 0 tests whether the name begins with the given text.
    const bool rowSide = q.rfind("row", 0) == 0 || q.rfind("suprow", 0) == 0;
    const Points& p = rowSide ? r.rows : r.columns;
    const SupplementaryPoints& sp = rowSide ? r.supRows : r.supColumns;
    // Cuts the side off the name: rowcoord loses 3 characters and suprowcoord 6, and both leave
    // coord. The length test in the next line matters for short names such as p, where substr(3)
    // would throw.
    const std::size_t prefix = q.rfind("sup", 0) == 0 ? 6 : 3;
    const std::string what = q.size() > prefix ? q.substr(prefix) : "";
    auto signOf = [&](const Figure& x) { return sign[static_cast<std::size_t>(x.factor - 1)]; };
    if (q == "eig") {
      ours = [&](const Figure& x) {
        const VectorXd& e = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
        return x.factor <= e.size() ? e[x.factor - 1] : std::nan("");
      };
      // Without a full decomposition we hold only the first k eigenvalues, so the peer's later
      // ones are left out of the comparison.
      if (!r.fullDecomposition) {
        std::vector<Figure> kept;
        for (const Figure& x : list)
          if (x.factor <= k) kept.push_back(x);
        compare(kept, ours, gap, q);
        continue;
      }
      EXPECT_EQ(static_cast<std::size_t>(r.allEigenvalues.size()), list.size()) << "count of eigenvalues";
    } else if (q == "inertia") {
      ours = [&](const Figure&) { return r.totalInertia; };
    } else if (q == "chisq") {
      ours = [&](const Figure&) { return r.chiSquare; };
    } else if (q == "df") {
      ours = [&](const Figure&) { return r.degreesOfFreedom; };
    } else if (q == "p") {
      ours = [&](const Figure&) { return r.pValue; };
    } else if (q == "dims") {
      ours = [&](const Figure&) { return static_cast<double>(k); };
    } else if (q.rfind("sup", 0) == 0) {
      // There is no matrix for dist2, so m is null then and the lambda must return before it
      // reaches m. The lambda runs after this block has ended, which is why it holds m by value.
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
      // As above, v and m are copied into the lambda because they go out of scope before compare
      // calls it.
      ours = [&, v, m, what](const Figure& x) {
        const std::ptrdiff_t i = position(p.index, x.point);
        if (v) return (*v)[i];
        // Only coordinates change sign with the axis. Contributions and cos2 come from squares and
        // must be compared as they are.
        const bool signed_ = what == "coord" || what == "std";
        return (*m)(i, x.factor - 1) * (signed_ ? signOf(x) : 1.0);
      };
      EXPECT_TRUE(v || m) << q;
      // A quantity with an unknown name fails the check above and is then skipped, since its
      // lambda would read through a null pointer.
      if (!v && !m) continue;
    }
    compare(list, ours, gap, q);
  }
  return gap;
}

class PeerAgreement : public ::testing::TestWithParam<Case> {};

// Five axes are asked for, but a table may have fewer, so the number of axes kept must equal the
// dims of the R lines. That check is an ASSERT because the comparisons after it index the axes by
// the peer's factor numbers.
TEST_P(PeerAgreement, EveryFigureAgreesWithBothPeersOnBothPaths) {
  const Case& c = GetParam();
  const PeerFigures figures = readPeers(c.name);
  const int dims = static_cast<int>(single(figures, "R", "dims"));
  for (Method method : {Method::Dense, Method::Sparse}) {
    const Result r = analyseCase(c, method, 5);
    ASSERT_EQ(r.eigenvalues.size(), dims);
    for (const char* peer : {"ca", "FactoMineR", "R"}) {
      const Gap gap = gapToPeer(r, figures, peer);
      EXPECT_LE(gap.worst, 1e-9) << c.name << (method == Method::Dense ? " dense" : " sparse") << " vs " << peer
                                  << ": worst at " << gap.where;
      std::printf("%-11s %-6s vs %-10s worst relative gap %.3g (%s)\n", c.name.c_str(),
                  method == Method::Dense ? "dense" : "sparse", peer, gap.worst, gap.where.c_str());
    }
  }
}

// The last argument names each test after its table, so the names in cases must be unique and fit
// for a test name: letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tables, PeerAgreement, ::testing::ValuesIn(cases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace meridot::ca
