// meridot::ca for R: the table as a dense matrix or as compressed rows, the
// analysis of MERIDOT's library, the figures as a list.
#include <Rcpp.h>

#include <algorithm>
#include <cmath>

#include "ca/core/analysis.h"
#include "ca/words/messages.h"

using meridot::ca::Failure;

namespace {

// The figures are copied into memory R owns, so the list outlives the Result. R's matrix
// dimensions are int, hence the casts, and the column loop is outermost because both sides store
// columns contiguously.
Rcpp::NumericMatrix matrixOf(const Eigen::MatrixXd& m) {
  Rcpp::NumericMatrix out(static_cast<int>(m.rows()), static_cast<int>(m.cols()));
  for (Eigen::Index j = 0; j < m.cols(); ++j)
    for (Eigen::Index i = 0; i < m.rows(); ++i) out(static_cast<int>(i), static_cast<int>(j)) = m(i, j);
  return out;
}

Rcpp::NumericVector vectorOf(const Eigen::VectorXd& v) { return Rcpp::NumericVector(v.data(), v.data() + v.size()); }

// R counts from 1, so index 0 goes out as 1; zeroBased makes the opposite step on the way in.
Rcpp::IntegerVector positions(const std::vector<std::ptrdiff_t>& v) {
  Rcpp::IntegerVector out(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) out[k] = static_cast<int>(v[k] + 1);
  return out;
}

Rcpp::List points(const meridot::ca::Points& p) {
  return Rcpp::List::create(Rcpp::Named("index") = positions(p.index), Rcpp::Named("mass") = vectorOf(p.mass),
                            Rcpp::Named("dist2") = vectorOf(p.dist2), Rcpp::Named("inertia") = vectorOf(p.inertia),
                            Rcpp::Named("quality") = vectorOf(p.quality), Rcpp::Named("coord") = matrixOf(p.principal),
                            Rcpp::Named("std") = matrixOf(p.standard), Rcpp::Named("contrib") = matrixOf(p.contribution),
                            Rcpp::Named("cos2") = matrixOf(p.cos2));
}

Rcpp::List supplementary(const meridot::ca::SupplementaryPoints& p) {
  return Rcpp::List::create(Rcpp::Named("index") = positions(p.index), Rcpp::Named("dist2") = vectorOf(p.dist2),
                            Rcpp::Named("coord") = matrixOf(p.principal), Rcpp::Named("cos2") = matrixOf(p.cos2));
}

// The positions are copied because an Rcpp vector shares its memory with the R object, and sorting
// in place would reorder the caller's vector. The cast comes before the subtraction so that R's
// integer NA, the smallest int, does not overflow where ptrdiff_t is wider. Positions 3, 1, 3
// become 2, 0, 2, then 0, 2.
std::vector<std::ptrdiff_t> zeroBased(const Rcpp::IntegerVector& v) {
  std::vector<std::ptrdiff_t> out;
  for (int x : v) out.push_back(static_cast<std::ptrdiff_t>(x) - 1);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Both exported functions end here once they have filled the table. It does not check cell values
// itself, so callers run checkValues first.
Rcpp::List analyseTable(const meridot::ca::Table& t, int dims, const Rcpp::IntegerVector& rowSup,
                        const Rcpp::IntegerVector& colSup, int threads) {
  meridot::ca::Options o;
  // With dims at 0 or below, both members keep the defaults of Options.
  if (dims > 0) {
    o.dims = dims;
    o.dimsGiven = true;
  }
  o.supRows = zeroBased(rowSup);
  o.supColumns = zeroBased(colSup);
  o.threads = threads;
  meridot::ca::Result r;
  try {
    r = meridot::ca::analyse(t, o);
  } catch (const Failure& f) {
    // A missing active cell gets its own wording, which speaks of NA and the remedies in R. The
    // Failure counts from 0, so first 2 and second 0 are reported as row 3, column 1.
    if (f.kind() == meridot::ca::FailureKind::MissingActiveCell)
      Rcpp::stop("a missing value (NA) in the active table at row " + std::to_string(f.first() + 1) + ", column " +
                 std::to_string(f.second() + 1) + ": replace it or make its row or column supplementary");
    // Rcpp::stop throws, so the code after the catch is reached only with a finished result.
    Rcpp::stop(meridot::ca::failureText(f, t));
  }
  // When the decomposition was not full, all_eigenvalues repeats the computed ones, so the element
  // is there in both cases.
  const Eigen::VectorXd all = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
  // List::create takes at most 20 elements; the nested lists for rows and columns keep this call
  // below that. Positions pass through positions() and so count from 1.
  return Rcpp::List::create(
      Rcpp::Named("eigenvalues") = vectorOf(r.eigenvalues), Rcpp::Named("all_eigenvalues") = vectorOf(all),
      Rcpp::Named("total_inertia") = r.totalInertia, Rcpp::Named("chi_square") = r.chiSquare,
      Rcpp::Named("df") = r.degreesOfFreedom, Rcpp::Named("p_value") = r.pValue, Rcpp::Named("total") = r.total,
      Rcpp::Named("row") = points(r.rows), Rcpp::Named("col") = points(r.columns),
      Rcpp::Named("row_sup") = supplementary(r.supRows), Rcpp::Named("col_sup") = supplementary(r.supColumns),
      Rcpp::Named("zero_rows") = positions(r.zeroRows), Rcpp::Named("zero_columns") = positions(r.zeroColumns));
}

// An NA of a dense table is a missing value, which the analysis takes where
// a supplementary row meets a supplementary column (as FactoMineR's children
// holds them) and refuses in the active table.
void checkValues(const double* v, std::size_t n, bool missingAllowed) {
  // The NaN test must come first, since the comparison after it would refuse NaN. R's NA is a NaN
  // for doubles, so both pass when missing values are allowed, while negative and infinite values
  // stop in either mode.
  for (std::size_t k = 0; k < n; ++k)
    if (missingAllowed && std::isnan(v[k])) continue;
    else if (!(v[k] >= 0) || !std::isfinite(v[k]))
      Rcpp::stop("the table must hold finite counts, none below zero (found " + std::to_string(v[k]) + ")");
}

}  // namespace

// [[Rcpp::export]]
Rcpp::List meridot_ca_dense(Rcpp::NumericMatrix x, int dims, Rcpp::IntegerVector rowSup, Rcpp::IntegerVector colSup,
                            int threads) {
  // Missing values are let through here, and analyse decides by their place whether they are
  // acceptable; a refused one comes back as MissingActiveCell.
  checkValues(x.begin(), static_cast<std::size_t>(x.size()), true);
  meridot::ca::Table t;
  t.rows = x.nrow();
  t.columns = x.ncol();
  // R and Eigen's default both store column by column, so no order is named: with 3 rows, cell (1,
  // 2) is element 1 + 2 * 3 = 7.
  t.dense = Eigen::Map<const Eigen::MatrixXd>(x.begin(), t.rows, t.columns);
  return analyseTable(t, dims, rowSup, colSup, threads);
}

// The compressed rows of a dgRMatrix: p (row starts), j (column indices, from
// 0, ascending within a row) and x.
// [[Rcpp::export]]
Rcpp::List meridot_ca_sparse(int rows, int columns, Rcpp::IntegerVector p, Rcpp::IntegerVector j, Rcpp::NumericVector x,
                             int dims, Rcpp::IntegerVector rowSup, Rcpp::IntegerVector colSup, int threads) {
  if (p.size() != rows + 1 || j.size() != x.size()) Rcpp::stop("the compressed rows do not match the table's shape");
  // Unlike the dense form, a stored NA is refused here wherever it stands.
  checkValues(x.begin(), static_cast<std::size_t>(x.size()), false);
  meridot::ca::Table t;
  t.rows = rows;
  t.columns = columns;
  t.sparse = true;
  // This resize drops any stored cells, so the room for the non-zeros has to be made after it and
  // before the copies.
  t.sparseCells.resize(rows, columns);
  t.sparseCells.resizeNonZeros(x.size());
  std::copy(p.begin(), p.end(), t.sparseCells.outerIndexPtr());
  std::copy(j.begin(), j.end(), t.sparseCells.innerIndexPtr());
  std::copy(x.begin(), x.end(), t.sparseCells.valuePtr());
  return analyseTable(t, dims, rowSup, colSup, threads);
}
