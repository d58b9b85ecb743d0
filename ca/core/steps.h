// The steps of analyse (analysis.cpp) over a table held in this process,
// shared by the files that take them: the margins and the two sides of the
// table (margins.cpp), the profiles with their distances and coordinates
// (profiles.cpp), the supplementary points (supplementary.cpp) and the
// figures of the active points (figures.cpp).
#pragma once
#include <Eigen/Dense>
#include <cstddef>
#include <utility>
#include <vector>

#include "ca/core/analysis.h"
#include "ca/core/cells.h"
#include "ca/core/table.h"

namespace meridot::ca::steps {

using Index = std::ptrdiff_t;

// Margins, profiles, squared distances and inertias are summed in long double
// (a 64-bit significand on x86, and an exponent range far beyond that of a
// double): a profile's gap to the centroid then keeps its relative accuracy
// even for a point near the centroid or beside a huge cell, and no total of
// finite doubles overflows.
using Real = long double;

inline std::size_t at(Index i) { return static_cast<std::size_t>(i); }

// The table's totals, scaled: of each row over the columns that are not
// supplementary, of each column over the rows that are not; and the missing
// values a supplementary point has on the other side's active points.
struct Margins {
  int exponent = 0;
  std::vector<Real> row, column;
  std::vector<std::pair<Index, Index>> missing;  // (row, column), one of them supplementary
  bool anyMissing = false;
};

// The margins of the table, summed in the order of the cells; Failure for a
// missing value among the active cells.
Margins margins(const Table& t, const SupplementarySets& m, const CellShares& s);

// The points of one side of the table: the active ones (not supplementary,
// a total above zero), the supplementary ones, those left out.
struct Side {
  std::vector<Index> active, supplementary, zero;
  std::vector<Index> position;  // of each row (column) of the table among the active ones, -1 for the others
  std::vector<Real> mass;       // of the active ones
  Real total = 0;               // of the active ones, scaled
};

// One side from its totals and which of its points are supplementary.
Side sideOf(const std::vector<Real>& totals, const std::vector<char>& sup);

// The supplementary points of one side, over the active points of the other:
// their totals there and off them (known cells), and which can be placed.
struct SupplementarySums : SupplementaryTotals {
  std::vector<Index> number;  // of each row (column) of the table among the supplementary ones, -1 for the others
};

SupplementarySums supplementarySums(const Table& t, const Side& side, const Side& other, bool rows,
                                    const Margins& g, const CellShares& shares);

// The points of one side as profiles over the active points of the other:
// the active points first, then the supplementary ones placed.
struct Profiles {
  bool rows = true;
  std::vector<Index> point;  // of each row (column) of the table, -1 when it is no point here
  std::vector<Real> total;   // of each point over the active points of the other side, scaled
  std::vector<Real> perCell; // of each point: its profile is each of its cells times this
  const Side* other = nullptr;
  Index count() const { return static_cast<Index>(total.size()); }
};

Profiles profilesOf(const Side& side, const Side& other, const std::vector<Real>& totals,
                    const SupplementarySums& sup, const std::vector<bool>& placed, bool rows, int exponent);
// The squared distance of each profile to the centroid.
std::vector<Real> squaredDistances(const Table& t, const Profiles& p, const CellShares& s, std::vector<Real>& covered);
// The principal coordinates of the profiles by the transition formula.
Eigen::MatrixXd transitionCoordinates(const Table& t, const Profiles& p, const Eigen::MatrixXd& otherStandard,
                                      const std::vector<Real>& covered, const CellShares& s);

// The figures of the active points of one side, and of its supplementary
// points (NaN for those not placed), from the principal coordinates and the
// squared distances of its profiles.
void activeFigures(Points& p, const Side& side, const Eigen::MatrixXd& principal, const std::vector<Real>& dist2,
                   const Eigen::VectorXd& sigma);
void supplementaryFigures(SupplementaryPoints& sp, const Side& side, const SupplementarySums& sums,
                          const std::vector<bool>& placed, const Eigen::MatrixXd& principal,
                          const std::vector<Real>& dist2, Index k);

}  // namespace meridot::ca::steps
