// The correspondence analysis of the loaded table, carried out on the columns:
// masses and relative frequencies, the C x C matrix diagonalised by jacobiEigen,
// inertia shares, coordinates, distances and contributions of the points.
//
// Order of use: computeMasses, buildCorrMatrix, jacobiEigen(run, C), then
// computeInertiaShares, computeColumnCoordinates, computeRowCoordinates,
// computeRowDistances (each needs the ones before it; the report interleaves them
// with its sections). columnContributions needs the column coordinates,
// rowContributions the row coordinates and distances.
//
// Every quantity is stored in single precision after a formula evaluated in long
// double; every sum is a running single-precision sum in the index order of the
// published method. Arithmetic faults stop the program (errors 5, 6, 11); the
// checks of analysis/checks.h recognise the tables that would cause them.
#pragma once
#include "analysis/run.h"

namespace meridot {

// The totals of the raw table as running single-precision sums: each row's and
// the grand total row by row, each column's column by column.
struct RawTotals {
  float grand = 0;
  float row[maxRows + 1] = {};
  float column[maxColumns + 1] = {};
};

// The totals of run.freq before computeMasses; false when a row total or the grand
// total goes beyond single precision (the totals are then incomplete).
bool sumRawTable(const AnalysisRun& run, RawTotals& totals);

// grandTotal, rowMass, columnMass; freq becomes relative frequencies.
void computeMasses(AnalysisRun& run);

// corrMatrix (both triangles) and columnDist2 (from the diagonal of corrMatrix).
void buildCorrMatrix(AnalysisRun& run);

// Eigenvalues 2..C made non-negative, totalInertia and inertiaPercent(2..C).
void computeInertiaShares(AnalysisRun& run);

// eigenVectors rescaled in place into column coordinates (all C eigenvectors);
// columnCoord(j, a) = eigenVectors(j, a + 1) for a = 1..4.
void computeColumnCoordinates(AnalysisRun& run);

// rowCoord by the transition formula from the column coordinates.
void computeRowCoordinates(AnalysisRun& run);

// rowDist2: squared chi-square distance of each row profile from the centre.
void computeRowDistances(AnalysisRun& run);

// The passes above advance the sums of several elements together, each sum in
// the index order of the method, and test for faults before and after rather
// than at every step. Their plain forms, one sum after the other with every step
// checked, give the same bits, and are what a pass falls back on when it finds a
// fault, so that the program stops where, and as, the plain form stops.
void buildCorrMatrixInOrder(AnalysisRun& run);
void computeRowCoordinatesInOrder(AnalysisRun& run);
void computeRowDistancesInOrder(AnalysisRun& run);

// The four steps above, in order.
void computeFactors(AnalysisRun& run);

// absContrib(1..4) in per cent of each factor's inertia and relContrib(1..4)
// (squared cosines) of column j (1..C) or row i (1..L). A point whose distance
// from the centre is zero within rounding (analysisTolerance) gets relative
// contributions of 0 instead of a division by a zero or meaningless distance.
void columnContributions(AnalysisRun& run, int j);
void rowContributions(AnalysisRun& run, int i);

// computeMasses, buildCorrMatrix, jacobiEigen and computeFactors in a row.
void computeAnalysis(AnalysisRun& run);

// Rounding tolerance of the analysis of an L x C table, for quantities measured
// against the trivial eigenvalue 1 (the eigenvalues and the squared distances):
// 2 * max(L, C) * FLT_EPSILON. See analysis/checks.cpp for the reasoning.
float analysisTolerance(const AnalysisRun& run);

}  // namespace meridot
