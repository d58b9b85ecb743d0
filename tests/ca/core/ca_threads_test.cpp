// Every figure of the analysis is the same to the last bit at any count of
// threads: the sums over a row or a column are each taken by one thread in
// the order of one thread, those over the table in shares whose number does
// not depend on the threads. Tables large enough for every loop to be shared:
// sparse ones by rows and by columns (the longer side either way, some points
// supplementary, columns out of order in their rows), dense ones through the
// Gram matrix and as operators.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ca/core/analysis.h"
#include "support/ca_tables.h"

namespace {

namespace ca = meridot::ca;
namespace tables = meridot::tables;

ca::Table fromSparse(const tables::SparseTable& s, bool transposed) {
  std::vector<Eigen::Triplet<double, int>> cells;
  for (int i = 0; i < s.rows; ++i)
    for (std::int64_t c = s.rowStart[static_cast<std::size_t>(i)]; c < s.rowStart[static_cast<std::size_t>(i) + 1]; ++c) {
      const int j = s.col[static_cast<std::size_t>(c)];
      cells.emplace_back(transposed ? j : i, transposed ? i : j, s.count[static_cast<std::size_t>(c)]);
    }
  ca::Table t;
  t.sparse = true;
  t.rows = transposed ? s.cols : s.rows;
  t.columns = transposed ? s.rows : s.cols;
  t.sparseCells.resize(t.rows, t.columns);
  t.sparseCells.setFromTriplets(cells.begin(), cells.end());
  t.sparseCells.makeCompressed();
  return t;
}

ca::Table fromDense(const tables::DenseTable& d) {
  ca::Table t;
  t.rows = d.rows;
  t.columns = d.cols;
  t.dense.resize(d.rows, d.cols);
  for (int i = 0; i < d.rows; ++i)
    for (int j = 0; j < d.cols; ++j) t.dense(i, j) = d.at(i, j);
  return t;
}

// The same bits, NaN matching NaN.
bool same(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
  if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
  for (Eigen::Index k = 0; k < a.size(); ++k) {
    const double x = a.data()[k], y = b.data()[k];
    if (!(x == y || (std::isnan(x) && std::isnan(y))) || std::signbit(x) != std::signbit(y)) return false;
  }
  return true;
}

// The first figure that differs, or "".
std::string firstDifference(const ca::Result& a, const ca::Result& b) {
  const std::vector<std::pair<const char*, std::pair<Eigen::MatrixXd, Eigen::MatrixXd>>> figures{
      {"eigenvalues", {a.eigenvalues, b.eigenvalues}},
      {"all eigenvalues", {a.allEigenvalues, b.allEigenvalues}},
      {"row masses", {a.rows.mass, b.rows.mass}},
      {"row distances", {a.rows.dist2, b.rows.dist2}},
      {"row coordinates", {a.rows.principal, b.rows.principal}},
      {"row contributions", {a.rows.contribution, b.rows.contribution}},
      {"row cos2", {a.rows.cos2, b.rows.cos2}},
      {"column masses", {a.columns.mass, b.columns.mass}},
      {"column distances", {a.columns.dist2, b.columns.dist2}},
      {"column coordinates", {a.columns.principal, b.columns.principal}},
      {"column contributions", {a.columns.contribution, b.columns.contribution}},
      {"supplementary rows", {a.supRows.principal, b.supRows.principal}},
      {"supplementary row distances", {a.supRows.dist2, b.supRows.dist2}},
      {"supplementary columns", {a.supColumns.principal, b.supColumns.principal}},
      {"supplementary column outside", {a.supColumns.outside, b.supColumns.outside}},
  };
  for (const auto& [name, pair] : figures)
    if (!same(pair.first, pair.second)) return name;
  if (a.total != b.total || a.totalInertia != b.totalInertia || a.chiSquare != b.chiSquare) return "totals";
  if (a.iterations != b.iterations) return "iterations";
  return "";
}

struct Case {
  const char* name;
  ca::Table table;
  ca::Method method;
};

std::vector<Case> cases() {
  tables::SparseParams sp;
  sp.rows = 1500;
  sp.cols = 4000;
  sp.nonZeros = 300000;
  sp.seed = 5;
  const tables::SparseTable s = tables::sparseTable(sp);
  tables::DenseParams dp;
  dp.rows = 1200;
  dp.cols = 400;
  dp.seed = 6;
  const tables::DenseTable d = tables::denseTable(dp);
  std::vector<Case> out;
  out.push_back({"sparse, more columns", fromSparse(s, false), ca::Method::Sparse});
  out.push_back({"sparse, more rows", fromSparse(s, true), ca::Method::Sparse});
  // The same cells with each row's columns out of order.
  ca::Table shuffled = fromSparse(s, false);
  {
    ca::SparseTable& m = shuffled.sparseCells;
    for (Eigen::Index i = 0; i < m.outerSize(); i += 3) {
      const int first = m.outerIndexPtr()[i], last = m.outerIndexPtr()[i + 1];
      std::reverse(m.innerIndexPtr() + first, m.innerIndexPtr() + last);
      std::reverse(m.valuePtr() + first, m.valuePtr() + last);
    }
  }
  out.push_back({"sparse, columns out of order", std::move(shuffled), ca::Method::Sparse});
  out.push_back({"dense, through the Gram matrix", fromDense(d), ca::Method::Dense});
  out.push_back({"dense, as an operator", fromDense(d), ca::Method::Sparse});
  return out;
}

TEST(CaThreads, EveryFigureIsTheSameToTheBitAtAnyCountOfThreads) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ca::Options o;
    o.dims = 6;
    o.method = c.method;
    o.supRows = {0, 7, 300};
    o.supColumns = {1, 99};
    o.threads = 1;
    const ca::Result one = ca::analyse(c.table, o);
    ASSERT_EQ(one.sparsePath, c.method == ca::Method::Sparse);
    ASSERT_EQ(one.eigenvalues.size(), 6);
    for (int threads : {2, 5, 16}) {
      o.threads = threads;
      EXPECT_EQ(firstDifference(one, ca::analyse(c.table, o)), "") << threads << " threads";
    }
  }
}

}  // namespace
