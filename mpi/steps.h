// The steps of analyseDistributed over what each rank holds, shared by its
// files: the points of each side, the supplementary points and their totals,
// the masses and distances, then the figures of every point.
#pragma once
#include <mpi.h>

#include <Eigen/Dense>
#include <cstddef>
#include <functional>
#include <vector>

#include "ca/core/analysis.h"

namespace meridot::camp::steps {

using Index = std::ptrdiff_t;
using Notify = std::function<void(ca::Note)>;

// This rank's part of the run: its rows of the table.
struct Part {
  MPI_Comm comm;
  bool root;  // rank 0
  Index rows, columns;  // of the whole table
  Index first, here;    // this rank's first row, its count of rows
  const ca::SparseTable& x;
};

// The points of each side: active, supplementary (the rows of this rank).
struct Sides {
  std::vector<Index> activeHere, supHere;  // the rows here, by their place here
  std::vector<Index> rowPos;               // among the active rows here; -1 for the others
  std::vector<Index> activeColumns, supColumns;
  std::vector<Index> colPos;               // among the active columns; -1 for the others
};

// The supplementary points over the active points of the other side: their
// totals there and off them (known cells), a missing value among the active
// ones, and whether they are placed.
struct Supplementary {
  Index rowCount = 0, columnCount = 0;  // the supplementary rows here, the supplementary columns
  std::vector<double> rowKept, rowOutside;
  std::vector<char> rowMissing;
  std::vector<Index> rowPoints;  // their numbers in the table
  std::vector<bool> rowPlaced;
  std::vector<Index> supAt;      // each column's place among the supplementary ones; -1 for the others
  std::vector<double> columnKept, columnOutside;
  std::vector<bool> columnPlaced;
};

// The active table over its total, and the squared distances of the profiles to the centroid.
struct Masses {
  double total = 0;
  Eigen::VectorXd r;  // the active rows here
  Eigen::VectorXd c;  // every column, zero for the ones left out
  Eigen::VectorXd rowDist2, colDist2;  // the active rows here; every column, zero for the ones left out
};

// A matrix as its rows one after the other (the order of the exchanges).
std::vector<double> packed(const Eigen::MatrixXd& m);

// The figures of every point from the singular vectors of the factors kept
// (k of them, in res.singularValues): the active rows here, from their
// vectors u; the supplementary rows here, from every column's vectors v.
void rowFigures(const Part& w, const Sides& d, const Masses& m, const Eigen::MatrixXd& u, ca::Result& res);
void supplementaryRowFigures(const Part& w, const Sides& d, const Supplementary& sup, const Masses& m,
                             const Eigen::MatrixXd& v, const Eigen::VectorXd& sqrtC, Index k, ca::Result& res);
// The sums over the active rows of every rank (their standard coordinates
// given) that place the supplementary columns: every rank calls it.
std::vector<double> supplementaryColumnSums(const Part& w, const Sides& d, const Supplementary& sup, const Masses& m,
                                            const Eigen::MatrixXd& rowStandard, Index k);
// The active and supplementary columns, on rank 0.
void columnFigures(const Sides& d, const Masses& m, const Eigen::MatrixXd& v, ca::Result& res);
void supplementaryColumnFigures(const Sides& d, const Supplementary& sup, const std::vector<double>& supColumnSums,
                                Index k, ca::Result& res);

}  // namespace meridot::camp::steps
