// The figures of every point of analyseDistributed from the singular vectors
// of the factors kept, and the rows of every rank gathered on rank 0.
#include "mpi/steps.h"

#include <algorithm>
#include <cmath>

#include "mpi/analysis.h"
#include "mpi/collective.h"

namespace meridot::camp {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

namespace {

// The figures of active points from their singular vectors, their masses
// and distances given, by the core's steps.
void activeFigures(ca::Points& p, const MatrixXd& vectors, const VectorXd& sigma) {
  // Each line needs the ones before it: standard coordinates, then principal ones, then
  // contributions and cosines, then quality. Mass and dist2 must be set before the call.
  p.inertia = p.mass.cwiseProduct(p.dist2);
  p.standard = ca::standardOf(vectors, std::vector<long double>(p.mass.begin(), p.mass.end()));
  p.principal = p.standard * sigma.asDiagonal();
  p.contribution = ca::contributions(p.mass, p.principal, sigma);
  p.cos2 = ca::squaredCosines(p.principal, p.dist2);
  p.quality = ca::qualities(p.cos2);
}

// Supplementary points not placed yet: their figures NaN, but the share of
// their total (kept and outside, their known cells) off the active points.
void unplaced(ca::SupplementaryPoints& p, std::vector<Index> index, std::vector<bool> placed,
              const std::vector<double>& kept, const std::vector<double>& outside, Index k) {
  // Taken before the vector is moved from below.
  const Index n = static_cast<Index>(index.size());
  p.index = std::move(index);
  p.placed = std::move(placed);
  // NaN marks a point without figures; the callers overwrite it for the placed points alone.
  p.principal = MatrixXd::Constant(n, k, std::nan(""));
  p.dist2 = VectorXd::Constant(n, std::nan(""));
  p.outside.resize(n);
  for (Index s = 0; s < n; ++s) {
    const std::size_t z = static_cast<std::size_t>(s);
    const double known = kept[z] + outside[z];
    // With 30 kept and 10 outside the share is 10 / 40 = 0.25; a point with no known total gets
    // NaN instead of a division by zero.
    p.outside[s] = known > 0 ? outside[z] / known : std::nan("");
  }
}

// Of supplementary points: the squared cosines and quality of those placed, NaN for the others.
void supplementaryCosines(ca::SupplementaryPoints& p) {
  // Needs the coordinates and distances of the placed points filled in; the rows of the others are
  // computed too, then overwritten.
  p.cos2 = ca::squaredCosines(p.principal, p.dist2);
  p.quality = ca::qualities(p.cos2);
  for (Index s = 0; s < static_cast<Index>(p.placed.size()); ++s)
    if (!p.placed[static_cast<std::size_t>(s)]) {
      p.cos2.row(s).setConstant(std::nan(""));
      p.quality[s] = std::nan("");
    }
}

}  // namespace

namespace steps {

// Row by row, whereas Eigen stores columns first by default: pieces of several ranks joined end to
// end then still read as one matrix with more rows. Rows (1, 2) and (3, 4) give 1, 2, 3, 4.
std::vector<double> packed(const MatrixXd& m) {
  std::vector<double> out(static_cast<std::size_t>(m.size()));
  Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(out.data(), m.rows(), m.cols()) = m;
  return out;
}

// The active rows here.
void rowFigures(const Part& w, const Sides& d, const Masses& m, const MatrixXd& u, ca::Result& res) {
  const Index laHere = static_cast<Index>(d.activeHere.size());
  ca::Points& p = res.rows;
  p.index.resize(static_cast<std::size_t>(laHere));
  // activeHere counts from this rank's first row; adding w.first gives the row's number in the
  // whole table.
  for (Index a = 0; a < laHere; ++a) p.index[static_cast<std::size_t>(a)] = w.first + d.activeHere[static_cast<std::size_t>(a)];
  p.mass = m.r;
  p.dist2 = m.rowDist2;
  activeFigures(p, u, res.singularValues);
}

// The supplementary rows here that can be placed: their profile over the
// active columns times the columns' standard coordinates.
void supplementaryRowFigures(const Part& w, const Sides& d, const Supplementary& sup, const Masses& m,
                             const MatrixXd& v, const VectorXd& sqrtC, Index k, ca::Result& res) {
  const VectorXd& c = m.c;
  MatrixXd colStandard = MatrixXd::Zero(w.columns, k);
  // Indexed by the table's column, so that a cell finds its coordinates directly; inactive columns
  // stay zero and are never divided.
  for (Index j : d.activeColumns) colStandard.row(j) = v.row(j) / sqrtC[j];
  ca::SupplementaryPoints& sr = res.supRows;
  unplaced(sr, sup.rowPoints, sup.rowPlaced, sup.rowKept, sup.rowOutside, k);
  for (Index s = 0; s < sup.rowCount; ++s) {
    const std::size_t z = static_cast<std::size_t>(s);
    if (!sup.rowPlaced[z]) continue;
    double sum = 0, covered = 0;
    // Clears the NaN left by unplaced, since NaN plus anything stays NaN.
    sr.principal.row(s).setZero();
    for (ca::SparseTable::InnerIterator it(w.x, d.supHere[z]); it; ++it) {
      const Index j = it.col();
      if (d.colPos[static_cast<std::size_t>(j)] < 0 || std::isnan(it.value())) continue;
      const double q = it.value() / sup.rowKept[z];
      sr.principal.row(s) += q * colStandard.row(j);
      const double dq = q - c[j];
      sum += dq * dq / c[j];
      covered += c[j];
    }
    // The loop meets stored cells only. An active column without one has share 0 and would add (0
    // - c)² / c = c, so together they add what the covered masses leave of 1. With masses 0.5 and
    // 0.5 and one cell, in the first column: q = 1, sum = 0.25 / 0.5 = 0.5, covered = 0.5,
    // distance 1. The max keeps rounding from making the rest negative.
    sr.dist2[s] = sum + std::max(0.0, 1.0 - covered);
  }
  supplementaryCosines(sr);
}

// The supplementary columns: sums over the active rows of every rank, by one
// reduction; for each column, its k coordinates, its squared distance and its coverage.
std::vector<double> supplementaryColumnSums(const Part& w, const Sides& d, const Supplementary& sup, const Masses& m,
                                            const MatrixXd& rowStandard, Index k) {
  const Index laHere = static_cast<Index>(d.activeHere.size());
  const VectorXd& r = m.r;
  // Each column has a run of k + 2 slots: with k = 2, column 3 has its coordinates at 12 and 13,
  // its distance at 14 and its coverage at 15. The size must agree on every rank, as the reduction
  // adds slot by slot.
  std::vector<double> supColumnSums(static_cast<std::size_t>(sup.columnCount * (k + 2)), 0.0);
  for (Index a = 0; a < laHere; ++a)
    for (ca::SparseTable::InnerIterator it(w.x, d.activeHere[static_cast<std::size_t>(a)]); it; ++it) {
      const Index s = sup.supAt[static_cast<std::size_t>(it.col())];
      // A negative supAt means the column is not supplementary; the slots of unplaced columns stay
      // zero.
      if (s < 0 || !sup.columnPlaced[static_cast<std::size_t>(s)]) continue;
      const double q = it.value() / sup.columnKept[static_cast<std::size_t>(s)];
      double* line = supColumnSums.data() + s * (k + 2);
      for (Index f = 0; f < k; ++f) line[f] += q * rowStandard(a, f);
      const double dq = q - r[a];
      line[k] += dq * dq / r[a];
      line[k + 1] += r[a];
    }
  // Each term comes from one row, held by one rank, so plain addition gives the sums over the
  // whole table. A rank without active rows must still take part.
  sumAll(w.comm, supColumnSums);
  return supColumnSums;
}

// The active columns, on rank 0.
void columnFigures(const Sides& d, const Masses& m, const MatrixXd& v, ca::Result& res) {
  const Index lc = static_cast<Index>(d.activeColumns.size()), k = v.cols();
  ca::Points& q = res.columns;
  q.index = d.activeColumns;
  q.mass.resize(lc);
  q.dist2.resize(lc);
  MatrixXd vActive(lc, k);
  for (Index b = 0; b < lc; ++b) {
    const Index j = d.activeColumns[static_cast<std::size_t>(b)];
    q.mass[b] = m.c[j];
    q.dist2[b] = m.colDist2[j];
    // v has a row for each column of the table, the points one for each active column: point b
    // takes the row of column j.
    vActive.row(b) = v.row(j);
  }
  activeFigures(q, vActive, res.singularValues);
}

// The supplementary columns, on rank 0, from their sums over every rank.
void supplementaryColumnFigures(const Sides& d, const Supplementary& sup, const std::vector<double>& supColumnSums,
                                Index k, ca::Result& res) {
  ca::SupplementaryPoints& sc = res.supColumns;
  unplaced(sc, d.supColumns, sup.columnPlaced, sup.columnKept, sup.columnOutside, k);
  for (Index s = 0; s < sup.columnCount; ++s) {
    const std::size_t z = static_cast<std::size_t>(s);
    if (!sc.placed[z]) continue;
    const double* line = supColumnSums.data() + s * (k + 2);
    for (Index f = 0; f < k; ++f) sc.principal(s, f) = line[f];
    // The uncovered masses are added after the reduction, because one rank sees only part of the
    // coverage and adding the rest on each rank would count it several times.
    sc.dist2[s] = line[k] + std::max(0.0, 1.0 - line[k + 1]);
  }
  supplementaryCosines(sc);
}

}  // namespace steps

using steps::packed;

// Every rank must call it, since both gatherings involve them all; only rank 0's figures are
// replaced, the others keep their own rows. Row numbers travel as doubles, exact up to 2^53.
void gatherRows(MPI_Comm comm, ca::Result& res) {
  const Index k = res.singularValues.size();
  auto gathered = [&](const MatrixXd& mine) {
    const std::vector<double> all = gatherInOrder(comm, packed(mine));
    // The row count follows from the length received. The eval below copies the matrix out before
    // `all` is destroyed, where a bare map would point at freed memory.
    return Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
               all.data(), static_cast<Index>(all.size()) / std::max<Index>(mine.cols(), 1), mine.cols())
        .eval();
  };
  ca::Points& p = res.rows;
  const Index n = static_cast<Index>(p.index.size());
  // Five single figures, then four blocks of k: with k = 2, 13 columns, the principal coordinates
  // in 5 and 6, the cosines in 11 and 12. The reading back below must keep this order.
  MatrixXd figures(n, 5 + 4 * k);
  for (Index a = 0; a < n; ++a) figures(a, 0) = static_cast<double>(p.index[static_cast<std::size_t>(a)]);
  figures.col(1) = p.mass;
  figures.col(2) = p.dist2;
  figures.col(3) = p.inertia;
  figures.col(4) = p.quality;
  figures.middleCols(5, k) = p.principal;
  figures.middleCols(5 + k, k) = p.standard;
  figures.middleCols(5 + 2 * k, k) = p.contribution;
  figures.middleCols(5 + 3 * k, k) = p.cos2;
  const MatrixXd all = gathered(figures);
  ca::SupplementaryPoints& sr = res.supRows;
  const Index m = static_cast<Index>(sr.index.size());
  MatrixXd sup(m, 5 + 2 * k);  // row, placed, distance, share outside, quality, coordinates, cos²
  for (Index s = 0; s < m; ++s) {
    sup(s, 0) = static_cast<double>(sr.index[static_cast<std::size_t>(s)]);
    sup(s, 1) = sr.placed[static_cast<std::size_t>(s)];
  }
  sup.col(2) = sr.dist2;
  sup.col(3) = sr.outside;
  sup.col(4) = sr.quality;
  sup.middleCols(5, k) = sr.principal;
  sup.middleCols(5 + k, k) = sr.cos2;
  const MatrixXd allSup = gathered(sup);
  // Only after both gatherings: a rank leaving sooner would be missing from the second.
  if (rankOf(comm) != 0) return;
  p.index.resize(static_cast<std::size_t>(all.rows()));
  for (Index a = 0; a < all.rows(); ++a) p.index[static_cast<std::size_t>(a)] = static_cast<Index>(all(a, 0));
  p.mass = all.col(1);
  p.dist2 = all.col(2);
  p.inertia = all.col(3);
  p.quality = all.col(4);
  p.principal = all.middleCols(5, k);
  p.standard = all.middleCols(5 + k, k);
  p.contribution = all.middleCols(5 + 2 * k, k);
  p.cos2 = all.middleCols(5 + 3 * k, k);
  sr.index.resize(static_cast<std::size_t>(allSup.rows()));
  sr.placed.resize(static_cast<std::size_t>(allSup.rows()));
  for (Index s = 0; s < allSup.rows(); ++s) {
    sr.index[static_cast<std::size_t>(s)] = static_cast<Index>(allSup(s, 0));
    // The flag travelled as 1 or 0 among the doubles.
    sr.placed[static_cast<std::size_t>(s)] = allSup(s, 1) != 0;
  }
  sr.dist2 = allSup.col(2);
  sr.outside = allSup.col(3);
  sr.quality = allSup.col(4);
  sr.principal = allSup.middleCols(5, k);
  sr.cos2 = allSup.middleCols(5 + k, k);
}

}  // namespace meridot::camp
