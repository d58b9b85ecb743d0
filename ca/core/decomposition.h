// The singular value decomposition of the standardized residuals S of the
// active table: in full from S held whole (through the Gram matrix of its
// smaller side for a large one), or truncated, with S applied as an operator
// over the compressed table.
#pragma once
#include <Eigen/Dense>
#include <functional>
#include <vector>

#include "ca/core/notes.h"
#include "ca/core/parallel.h"
#include "ca/core/table.h"

namespace meridot::ca {

using ProgressFunction = std::function<void(Stage, long)>;

// The rounding level of the singular values of S as this program computes
// them. S is formed (or applied) as D_r^-1/2 P D_c^-1/2, whose Frobenius norm
// is sqrt(1 + total inertia), less the rank-one sqrt(r) sqrt(c)' of norm 1:
// each of its entries is rounded to the machine's precision of those two
// terms, and a backward-stable decomposition adds a rounding that grows with
// the longer side. A singular value at or below
//   roundingLevel = 8 eps max(I, J) (1 + sqrt(1 + total inertia))
// cannot be told from zero: a factor is kept when its singular value stands
// above it (its eigenvalue above the square), and never more than
// min(I, J) - 1 factors, the rank of S.
double roundingLevel(std::ptrdiff_t rows, std::ptrdiff_t columns, double totalInertia);

// Products with fewer cells than this are not worth sharing between threads.
constexpr std::ptrdiff_t parallelFrom = 100000;
// The shares of a larger product: the same count whatever the threads, so that
// the sums, and the results, are the same at any count of threads.
constexpr int productShares = 16;

// The active part of the table as the truncated path sees it: the table's own
// cells in compressed rows (never copied, never transposed), the rows and
// columns left out weighed zero. P = X / total, so that
//   S = D_r^(-1/2) (P - r c') D_c^(-1/2) = rowScale X colScale - sqrt(r) sqrt(c)'.
struct ActiveTable {
  const SparseTable* cells = nullptr;
  SparseTable own;                   // the cells of a table held whole, when it goes the truncated way
  std::vector<std::ptrdiff_t> rows, columns;  // the active ones, as indices of the table
  Eigen::VectorXd rowScale;                 // over the active rows: 1 / (total sqrt(r))
  Eigen::VectorXd sqrtR, sqrtC, invSqrtC;   // over the active rows, the active columns
  std::vector<std::ptrdiff_t> parts;          // bounds of the shares of the active rows, by cells
  WorkerPool* pool = nullptr;
  std::ptrdiff_t la() const { return static_cast<std::ptrdiff_t>(rows.size()); }
  std::ptrdiff_t lc() const { return static_cast<std::ptrdiff_t>(columns.size()); }
  int shares() const { return static_cast<int>(parts.size()) - 1; }
};

// Splits the active rows into shares of about as many cells each.
std::vector<std::ptrdiff_t> sharesOf(const SparseTable& cells, const std::vector<std::ptrdiff_t>& rows);

struct Decomposition {
  Eigen::VectorXd sigma;  // largest first: every one (complete) or those found
  Eigen::MatrixXd u, v;   // left (rows) and right (columns) singular vectors, of the first factors
  bool complete = false;  // every singular value of S is in sigma
  int iterations = 0;     // products of the truncated path
  double floor = 0;       // roundingLevel of this table
  // Singular values above the floor, at most min(I, J) - 1: the table's rank
  // less one when the decomposition is complete or reached the floor.
  std::ptrdiff_t rank = 0;
  bool rankKnown = false;  // complete, or a value at or below the floor was found
  // The leading factors whose vectors the decomposition vouches for (at most
  // rank and the columns of u and v): residual ||S' u - sigma v|| and the
  // orthogonality of u and v checked. The factors past them that were asked
  // for and found above the floor failed the check: `unverified` of them.
  std::ptrdiff_t vouched = 0;
  std::ptrdiff_t unverified = 0;
  double worstResidual = 0;    // over the vouched factors, relative to sigma_1
  double worstOrthogonality = 0;  // max |U'U - I|, |V'V - I| over them
  // How far the vectors of each vouched factor may be from the exact ones, as
  // a share of themselves: its residual over the distance from its singular
  // value to the nearest other one found that is not a copy of it (within
  // 1e-6 of it), or over the value itself when nearer, the first-order bound on the angle between the vectors found and
  // the exact ones. The figures of a factor (coordinates, contributions, cos²)
  // follow its vectors.
  std::vector<double> accuracy;
};

// S held whole: every singular value, the vectors of the first `wanted`.
// Below gramFrom on the smaller side by the SVD of S; from it through the
// Gram matrix of that side when every one of its eigenvalues is known to 1e-9
// of itself, otherwise by the SVD too, so that the figures do not depend on
// the way taken.
Decomposition denseDecomposition(const Eigen::MatrixXd& s, std::ptrdiff_t wanted, std::ptrdiff_t gramFrom, WorkerPool& pool);
// The first `wanted` singular values and vectors of the operator, every copy
// of a repeated one, each checked by its residual.
Decomposition sparseDecomposition(const ActiveTable& a, int wanted, const ProgressFunction& progress);

}  // namespace meridot::ca
