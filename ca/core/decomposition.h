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

// Singular values below this share of the largest are taken as zero: the
// table's rank is the count of the others plus one.
constexpr double rankTolerance = 1e-10;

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
  Eigen::VectorXd sigma;
  Eigen::MatrixXd u, v;  // left (rows) and right (columns) singular vectors
  bool complete = false;
  int iterations = 0;
};

// S held whole: every singular value, the vectors of the first `wanted`.
Decomposition denseDecomposition(const Eigen::MatrixXd& s, std::ptrdiff_t wanted, std::ptrdiff_t gramFrom, WorkerPool& pool);
// The first `wanted` singular values and vectors of the operator.
Decomposition sparseDecomposition(const ActiveTable& a, int wanted, const ProgressFunction& progress);

}  // namespace meridot::ca
