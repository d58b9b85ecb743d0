// S'S (or SS') of the active table as the truncated path's iterations take
// it (Spectra's operator): S and S' applied over the table's own compressed
// rows, shared between the threads of the pool with every sum taken in the
// same order at any count of threads.
#pragma once
#include <Eigen/Dense>
#include <vector>

#include "ca/core/decomposition.h"

namespace meridot::ca {

// y = S x (x over the active columns, y over the active rows); z is over the
// table's columns, zero at the columns left out.
void applyS(const ActiveTable& a, const double* x, double* y, Eigen::VectorXd& z);
// The columns of the table cut into `blocks` runs of about as many cells each,
// for the threads of S' y.
std::vector<int> columnBlocks(const ActiveTable& a, int blocks);
// x = S' y, from the same rows, each share summing into its line of `sums`.
void applySt(const ActiveTable& a, const double* y, double* x, std::vector<Eigen::VectorXd>& sums,
             const std::vector<int>& blocks, const std::vector<int>& starts);
// Where each active row's cells of each run of columns (bounds, as
// columnBlocks gives them) begin, for applySt; empty for a single run.
std::vector<int> cellStarts(const ActiveTable& a, const std::vector<int>& bounds);
// Into how many parts by columns each share of S' y is cut.
int cutOfShares(const ActiveTable& a);

// S'S (or SS' when the rows are fewer) as Spectra takes an operator, with the
// vectors already found projected out (their directions then stand at the
// shift), plus `shift` times the identity. The shift is set so that Spectra's
// test, relative to the eigenvalue, asks of the small ones no more than the
// rounding of the products allows: a residual at most tol (lambda + shift).
class GramOperator {
 public:
  using Scalar = double;
  GramOperator(const ActiveTable& a, bool overColumns, const ProgressFunction& progress)
      : a_(a), overColumns_(overColumns), progress_(progress), inner_(overColumns ? a.la() : a.lc()),
        z_(Eigen::VectorXd::Zero(a.cells->cols())),
        sums_(static_cast<std::size_t>(a.shares()), Eigen::VectorXd(a.cells->cols())),
        blocks_(columnBlocks(a, cutOfShares(a))), starts_(cellStarts(a, blocks_)) {}
  std::ptrdiff_t rows() const { return overColumns_ ? a_.lc() : a_.la(); }
  std::ptrdiff_t cols() const { return rows(); }
  void setShift(double shift) { shift_ = shift; }
  double shift() const { return shift_; }
  void deflate(const Eigen::MatrixXd* found) { found_ = found; }
  void perform_op(const double* x, double* y) const {
    const std::ptrdiff_t n = rows();
    Eigen::Map<const Eigen::VectorXd> in(x, n);
    Eigen::Map<Eigen::VectorXd> out(y, n);
    if (found_ && found_->cols() > 0) {
      projected_ = in - *found_ * (found_->transpose() * in);
      gram(projected_.data(), y);
      out -= *found_ * (found_->transpose() * out);
    } else {
      gram(x, y);
    }
    out += shift_ * in;
    ++products_;
    if (progress_ && products_ % 10 == 0) progress_(Stage::Products, products_);
  }
  long products() const { return products_; }
  // S x or S' y alone: y = S x over the active rows from x over the active columns.
  void times(const double* x, double* y) const { applyS(a_, x, y, z_); }
  void timesTransposed(const double* y, double* x) const { applySt(a_, y, x, sums_, blocks_, starts_); }
  // From the side this operator works on to the other and back.
  void across(const double* x, double* y) const { overColumns_ ? times(x, y) : timesTransposed(x, y); }
  void back(const double* x, double* y) const { overColumns_ ? timesTransposed(x, y) : times(x, y); }
  std::ptrdiff_t otherSide() const { return overColumns_ ? a_.la() : a_.lc(); }

 private:
  void gram(const double* x, double* y) const {
    across(x, inner_.data());
    back(inner_.data(), y);
  }
  const ActiveTable& a_;
  bool overColumns_;
  const ProgressFunction& progress_;
  mutable Eigen::VectorXd inner_, z_, projected_;
  mutable std::vector<Eigen::VectorXd> sums_;
  std::vector<int> blocks_;  // the columns' cut of each share of S' y
  std::vector<int> starts_;  // where each row's cells of each run of blocks_ begin
  mutable long products_ = 0;
  double shift_ = 0;
  const Eigen::MatrixXd* found_ = nullptr;
};

}  // namespace meridot::ca
