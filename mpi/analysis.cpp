#include "mpi/analysis.h"

#include <algorithm>
#include <cmath>

#include "ca/core/chisquare.h"
#include "ca/core/decomposition.h"
#include "mpi/decomposition.h"
#include "mpi/steps.h"

namespace meridot::camp {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using namespace steps;

namespace {

std::vector<Index> indices(const std::vector<long long>& v) { return std::vector<Index>(v.begin(), v.end()); }

// Which rows and columns of the table are supplementary.
struct Membership {
  std::vector<char> supRow, supCol;
  Index first = 0;  // this rank's first row
  bool supRowHere(Index k) const { return supRow[static_cast<std::size_t>(first + k)] != 0; }
  bool supColumn(Index j) const { return supCol[static_cast<std::size_t>(j)] != 0; }
};

// The supplementary points asked for, each checked against the table, with an active point left on each side.
Membership membershipOf(const Part& w, const ca::Options& options) {
  ca::SupplementarySets sets = ca::supplementarySets(w.rows, w.columns, options);
  Membership m;
  m.first = w.first;
  m.supRow = std::move(sets.rows);
  m.supCol = std::move(sets.columns);
  return m;
}

struct Margins {
  VectorXd rowSum;  // the rows here
  VectorXd colSum;  // every column
};

// Totals: of each row here over the columns that are not supplementary, of
// each column over such rows of every rank. A missing value (NaN, from a
// CSV file) is allowed only off the active table: the first one in it, in
// the order of the table, is refused on every rank.
Margins marginsOf(const Part& w, const Membership& m) {
  const Index rows = w.rows, columns = w.columns, first = w.first, here = w.here;
  const ca::SparseTable& x = w.x;
  VectorXd rowSum = VectorXd::Zero(here);
  std::vector<double> colSumAll(static_cast<std::size_t>(columns), 0.0);
  double firstMissing = static_cast<double>(rows) * static_cast<double>(columns);
  for (Index k = 0; k < here; ++k)
    for (ca::SparseTable::InnerIterator it(x, k); it; ++it) {
      if (std::isnan(it.value())) {
        if (!m.supRowHere(k) && !m.supColumn(it.col()))
          firstMissing = std::min(firstMissing, static_cast<double>(first + k) * static_cast<double>(columns) +
                                                    static_cast<double>(it.col()));
        continue;
      }
      if (!m.supColumn(it.col())) rowSum[k] += it.value();
      if (!m.supRowHere(k)) colSumAll[static_cast<std::size_t>(it.col())] += it.value();
    }
  {
    double least = 0;
    MPI_Allreduce(&firstMissing, &least, 1, MPI_DOUBLE, MPI_MIN, w.comm);
    if (least < static_cast<double>(rows) * static_cast<double>(columns)) {
      const Index i = static_cast<Index>(std::floor(least / static_cast<double>(columns)));
      throw ca::Failure(ca::FailureKind::MissingActiveCell, i, static_cast<Index>(least) - i * columns);
    }
  }
  sumAll(w.comm, colSumAll);
  return {rowSum, Eigen::Map<const VectorXd>(colSumAll.data(), columns)};
}

// The points: active (not supplementary, a total above zero), supplementary,
// left out (in res, with their notes).
Sides sidesOf(const Part& w, const Membership& m, const Margins& g, ca::Result& res, const Notify& note) {
  const Index columns = w.columns, first = w.first, here = w.here;
  Sides d;
  std::vector<long long> zeroRowsHere;
  d.rowPos.assign(static_cast<std::size_t>(here), -1);
  for (Index k = 0; k < here; ++k) {
    if (m.supRowHere(k)) {
      d.supHere.push_back(k);
    } else if (g.rowSum[k] > 0) {
      d.rowPos[static_cast<std::size_t>(k)] = static_cast<Index>(d.activeHere.size());
      d.activeHere.push_back(k);
    } else {
      zeroRowsHere.push_back(first + k);
    }
  }
  d.colPos.assign(static_cast<std::size_t>(columns), -1);
  for (Index j = 0; j < columns; ++j) {
    if (m.supColumn(j)) {
      d.supColumns.push_back(j);
    } else if (g.colSum[j] > 0) {
      d.colPos[static_cast<std::size_t>(j)] = static_cast<Index>(d.activeColumns.size());
      d.activeColumns.push_back(j);
    } else {
      res.zeroColumns.push_back(j);
    }
  }
  const std::vector<long long> zeroRows = gatherInOrder(w.comm, zeroRowsHere);
  if (w.root) res.zeroRows = indices(zeroRows);
  if (!res.zeroRows.empty()) note(ca::pointsNote(ca::NoteKind::ZeroRows, res.zeroRows));
  if (!res.zeroColumns.empty()) note(ca::pointsNote(ca::NoteKind::ZeroColumns, res.zeroColumns));
  return d;
}

// The totals of the supplementary rows here.
void supplementaryRowTotals(const Part& w, const Sides& d, Supplementary& sup) {
  const ca::SparseTable& x = w.x;
  const Index supHereCount = static_cast<Index>(d.supHere.size());
  sup.rowCount = supHereCount;
  sup.rowKept.assign(static_cast<std::size_t>(supHereCount), 0.0);
  sup.rowOutside = sup.rowKept;
  sup.rowMissing.assign(static_cast<std::size_t>(supHereCount), 0);
  for (Index s = 0; s < supHereCount; ++s)
    for (ca::SparseTable::InnerIterator it(x, d.supHere[static_cast<std::size_t>(s)]); it; ++it) {
      const bool active = d.colPos[static_cast<std::size_t>(it.col())] >= 0;
      if (std::isnan(it.value())) {
        if (active) sup.rowMissing[static_cast<std::size_t>(s)] = 1;
        continue;
      }
      (active ? sup.rowKept : sup.rowOutside)[static_cast<std::size_t>(s)] += it.value();
    }
}

// The totals of the supplementary columns over the active rows of every rank,
// by one reduction: kept, outside, then missing, each over the columns.
std::vector<double> supplementaryColumnTotals(const Part& w, const Sides& d, Supplementary& sup) {
  const ca::SparseTable& x = w.x;
  const Index supColumnCount = static_cast<Index>(d.supColumns.size());
  sup.columnCount = supColumnCount;
  sup.supAt.assign(static_cast<std::size_t>(w.columns), -1);
  std::vector<Index>& supAt = sup.supAt;
  for (Index s = 0; s < supColumnCount; ++s) supAt[static_cast<std::size_t>(d.supColumns[static_cast<std::size_t>(s)])] = s;
  std::vector<double> supColumnTotals(static_cast<std::size_t>(3 * supColumnCount), 0.0);  // kept, outside, missing
  if (supColumnCount > 0) {
    for (Index k = 0; k < w.here; ++k) {
      const bool active = d.rowPos[static_cast<std::size_t>(k)] >= 0;
      for (ca::SparseTable::InnerIterator it(x, k); it; ++it) {
        const Index s = supAt[static_cast<std::size_t>(it.col())];
        if (s < 0) continue;
        if (std::isnan(it.value())) {
          if (active) supColumnTotals[static_cast<std::size_t>(2 * supColumnCount + s)] = 1;
          continue;
        }
        supColumnTotals[static_cast<std::size_t>((active ? 0 : supColumnCount) + s)] += it.value();
      }
    }
    sumAll(w.comm, supColumnTotals);
  }
  return supColumnTotals;
}

ca::SupplementaryTotals totalsOf(const std::vector<double>& kept, const std::vector<double>& outside,
                                 std::vector<char> missing) {
  ca::SupplementaryTotals s;
  s.kept.assign(kept.begin(), kept.end());
  s.outside.assign(outside.begin(), outside.end());
  s.missing = std::move(missing);
  return s;
}

// Which supplementary rows are placed, by the core's rule: the rows of each
// rank on it, their notes on rank 0 from the totals of every rank's.
void placeSupplementaryRows(const Part& w, const Sides& d, Supplementary& sup, const Notify& note) {
  const Index supHereCount = sup.rowCount;
  sup.rowPoints.resize(static_cast<std::size_t>(supHereCount));
  std::vector<double> supRowFacts;  // row, kept, outside, missing: for the notes on rank 0
  for (Index s = 0; s < supHereCount; ++s) {
    const std::size_t z = static_cast<std::size_t>(s);
    sup.rowPoints[z] = w.first + d.supHere[z];
    supRowFacts.insert(supRowFacts.end(), {static_cast<double>(sup.rowPoints[z]), sup.rowKept[z], sup.rowOutside[z],
                                           static_cast<double>(sup.rowMissing[z])});
  }
  sup.rowPlaced =
      ca::placement(sup.rowPoints, totalsOf(sup.rowKept, sup.rowOutside, sup.rowMissing), true, [](const ca::Note&) {});
  const std::vector<double> facts = gatherInOrder(w.comm, supRowFacts);
  std::vector<Index> points;
  std::vector<double> kept, outside;
  std::vector<char> missing;
  for (std::size_t f = 0; f + 3 < facts.size(); f += 4) {
    points.push_back(static_cast<Index>(facts[f]));
    kept.push_back(facts[f + 1]);
    outside.push_back(facts[f + 2]);
    missing.push_back(facts[f + 3] != 0);
  }
  if (w.root) ca::placement(points, totalsOf(kept, outside, missing), true, note);
}

// Which supplementary columns are placed, from their totals over every rank.
void placeSupplementaryColumns(const Sides& d, const std::vector<double>& supColumnTotals, Supplementary& sup,
                               const Notify& note) {
  const Index supColumnCount = sup.columnCount;
  sup.columnKept.assign(supColumnTotals.begin(), supColumnTotals.begin() + supColumnCount);
  sup.columnOutside.assign(supColumnTotals.begin() + supColumnCount, supColumnTotals.begin() + 2 * supColumnCount);
  std::vector<char> supColumnMissing;
  for (Index s = 0; s < supColumnCount; ++s)
    supColumnMissing.push_back(supColumnTotals[static_cast<std::size_t>(2 * supColumnCount + s)] > 0);
  sup.columnPlaced =
      ca::placement(d.supColumns, totalsOf(sup.columnKept, sup.columnOutside, supColumnMissing), false, note);
}

Supplementary supplementaryOf(const Part& w, const Sides& d, const Notify& note) {
  Supplementary sup;
  supplementaryRowTotals(w, d, sup);
  const std::vector<double> supColumnTotals = supplementaryColumnTotals(w, d, sup);
  placeSupplementaryRows(w, d, sup, note);
  placeSupplementaryColumns(d, supColumnTotals, sup, note);
  return sup;
}

// The masses: the active table over its total.
Masses massesOf(const Part& w, const Sides& d, const Margins& g, Index laHere) {
  Masses m;
  double totalHere = 0;
  for (Index k : d.activeHere) totalHere += g.rowSum[k];
  const double total = sumAll(w.comm, totalHere);
  m.total = total;
  m.r.resize(laHere);
  for (Index a = 0; a < laHere; ++a) m.r[a] = g.rowSum[d.activeHere[static_cast<std::size_t>(a)]] / total;
  m.c = VectorXd::Zero(w.columns);
  for (Index j : d.activeColumns) m.c[j] = g.colSum[j] / total;
  return m;
}

// The distances of the rows here, of the columns by one reduction of their sums.
void distancesOf(const Part& w, const Sides& d, Masses& m, Index laHere) {
  const Index columns = w.columns;
  const VectorXd& r = m.r;
  const VectorXd& c = m.c;
  m.colDist2 = VectorXd::Zero(columns);
  VectorXd rowSq = VectorXd::Zero(laHere), rowCovered = VectorXd::Zero(laHere);
  std::vector<double> colSums(static_cast<std::size_t>(2 * columns), 0.0);  // squares, then coverage
  for (Index a = 0; a < laHere; ++a)
    for (ca::SparseTable::InnerIterator it(w.x, d.activeHere[static_cast<std::size_t>(a)]); it; ++it) {
      const Index j = it.col();
      if (d.colPos[static_cast<std::size_t>(j)] < 0) continue;
      const double p = it.value() / m.total;
      const double qr = p / r[a] - c[j], qc = p / c[j] - r[a];
      rowSq[a] += qr * qr / c[j];
      rowCovered[a] += c[j];
      colSums[static_cast<std::size_t>(j)] += qc * qc / r[a];
      colSums[static_cast<std::size_t>(columns + j)] += r[a];
    }
  sumAll(w.comm, colSums);
  m.rowDist2 = rowSq + (VectorXd::Ones(laHere) - rowCovered).cwiseMax(0.0);
  for (Index j : d.activeColumns)
    m.colDist2[j] = colSums[static_cast<std::size_t>(j)] + std::max(0.0, 1.0 - colSums[static_cast<std::size_t>(columns + j)]);
}

// The total inertia, the chi-square and its p-value.
void inertiaOf(const Part& w, const Masses& m, Index la, Index lc, ca::Result& res) {
  const VectorXd rowInertia = m.r.cwiseProduct(m.rowDist2);
  res.totalInertia = sumAll(w.comm, rowInertia.sum());
  res.chiSquare = m.total * res.totalInertia;
  res.degreesOfFreedom = static_cast<double>(la - 1) * static_cast<double>(lc - 1);
  res.pValue = ca::chiSquareUpperTail(res.chiSquare, res.degreesOfFreedom);
}

// The weights of S over every row here and every column, those left out weighed zero.
Scales scalesOf(const Part& w, const Sides& d, const Masses& m) {
  Scales out;
  out.rowScale = VectorXd::Zero(w.here);
  out.sqrtR = VectorXd::Zero(w.here);
  for (Index a = 0; a < static_cast<Index>(d.activeHere.size()); ++a) {
    const Index k = d.activeHere[static_cast<std::size_t>(a)];
    out.sqrtR[k] = std::sqrt(m.r[a]);
    out.rowScale[k] = 1.0 / out.sqrtR[k] / m.total;
  }
  out.sqrtC = VectorXd::Zero(w.columns);
  out.invSqrtC = VectorXd::Zero(w.columns);
  for (Index j : d.activeColumns) {
    out.sqrtC[j] = std::sqrt(m.c[j]);
    out.invSqrtC[j] = 1.0 / out.sqrtC[j];
  }
  return out;
}

// The factors kept, by the core's rule, over the rank cut of this decomposition.
Index keptFactors(const Triplets& d, const ca::Options& options, Index la, Index lc, ca::Result& res,
                  const Notify& note) {
  ca::Decomposition kept;
  kept.sigma = d.sigma;
  kept.complete = d.complete;
  const double largest = d.sigma.size() ? d.sigma[0] : 0.0;
  if (largest > 1e-12)
    while (kept.rank < d.sigma.size() && d.sigma[kept.rank] > rankTolerance * largest) ++kept.rank;
  kept.rankKnown = d.complete || kept.rank < d.sigma.size();
  kept.vouched = d.sigma.size();
  const Index k = ca::factorsKept(kept, options, la, lc, res, note);
  res.singularValues = d.sigma.head(k);
  res.eigenvalues = res.singularValues.array().square();
  return k;
}

// The singular vectors of the factors kept: of the active rows here, and
// every column's on every rank (the supplementary rows need them all).
struct Vectors {
  MatrixXd u, v;
};

Vectors vectorsOf(const Part& w, const Sides& d, const Triplets& t, Index k) {
  const Index laHere = static_cast<Index>(d.activeHere.size());
  Vectors out;
  MatrixXd& v = out.v;
  v.resize(w.columns, k);
  {
    const std::vector<double> all = gatherEverywhere(w.comm, packed(t.v.leftCols(k)));
    v = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(all.data(), w.columns, k);
  }
  MatrixXd& u = out.u;
  u.resize(laHere, k);
  for (Index a = 0; a < laHere; ++a) u.row(a) = t.u.row(d.activeHere[static_cast<std::size_t>(a)]).head(k);
  ca::orient(u, v);
  return out;
}

}  // namespace

ca::Result analyseDistributed(MPI_Comm comm, const DistributedTable& t, const ca::Options& options,
                              double* decompositionSeconds) {
  const int rank = rankOf(comm);
  const Part w{comm, rank == 0, static_cast<Index>(t.rows), static_cast<Index>(t.columns),
               static_cast<Index>(t.firstRow(rank)), static_cast<Index>(t.localRows(rank)), t.cells};
  ca::Result res;
  const Notify note = [&](ca::Note n) {
    if (!w.root) return;
    res.notes.push_back(n);
    if (options.notify) options.notify(res.notes.back());
  };
  const Membership member = membershipOf(w, options);
  const Margins g = marginsOf(w, member);
  const Sides d = sidesOf(w, member, g, res, note);
  const Supplementary sup = supplementaryOf(w, d, note);
  const Index laHere = static_cast<Index>(d.activeHere.size());
  const Index la = static_cast<Index>(sumAll(comm, static_cast<long long>(laHere)));
  const Index lc = static_cast<Index>(d.activeColumns.size());
  if (la < 2 || lc < 2) throw ca::Failure(ca::FailureKind::TooFewActive, la, lc);

  Masses m = massesOf(w, d, g, laHere);
  res.total = m.total;
  distancesOf(w, d, m, laHere);
  inertiaOf(w, m, la, lc, res);

  // The decomposition, over every row and column, those left out weighed zero.
  const Index smaller = std::min(la, lc);
  const Index wanted = std::min<Index>(options.dims, smaller - 1);
  const Scales scales = scalesOf(w, d, m);
  const double started = MPI_Wtime();
  const Triplets triplets = decompose(comm, t, rank, wanted, smaller, scales);
  if (decompositionSeconds) *decompositionSeconds = MPI_Wtime() - started;
  res.sparsePath = true;
  res.iterations = static_cast<int>(triplets.products);
  const Index k = keptFactors(triplets, options, la, lc, res, note);
  const Vectors vectors = vectorsOf(w, d, triplets, k);

  rowFigures(w, d, m, vectors.u, res);
  supplementaryRowFigures(w, d, sup, m, vectors.v, scales.sqrtC, k, res);
  const std::vector<double> supColumnSums = supplementaryColumnSums(w, d, sup, m, res.rows.standard, k);
  if (!w.root) return res;
  columnFigures(d, m, vectors.v, res);
  supplementaryColumnFigures(d, sup, supColumnSums, k, res);
  return res;
}

}  // namespace meridot::camp
