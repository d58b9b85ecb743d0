// Eigen-decomposition of the symmetric matrix of the analysis by the cyclic
// Jacobi method with a falling threshold.
#pragma once
#include "analysis/run.h"

namespace meridot {

// Diagonalises run.corrMatrix (order n, 1..30): on return run.eigenValues(1..n)
// hold the eigenvalues in decreasing order, column k of run.eigenVectors the unit
// eigenvector of eigenvalue k, the diagonal of corrMatrix the eigenvalues and its
// upper triangle what is left of the off-diagonal part. Only the diagonal and the
// elements (p, q) with p < q are read or written: the lower triangle keeps its
// values. Arithmetic faults stop the program (errors 5, 6, 11).
void jacobiEigen(AnalysisRun& run, int n);

// One sweep over the pairs (p, q), p < q, in row order, rotating every pair
// whose |W(p, q)| is at least theta. Returns whether any pair was rotated.
// Used by jacobiEigen; exposed so that the threshold rule can be checked alone.
bool jacobiSweep(AnalysisRun& run, int n, float theta);

}  // namespace meridot
