// The table as the analysis takes it: held whole, or in compressed rows, with
// the names of its rows and columns. Values are in double precision; a sparse
// table stays sparse.
#pragma once
#include <Eigen/Dense>
#include <Eigen/SparseCore>
#include <string>
#include <vector>

namespace meridot::ca {

using DenseTable = Eigen::MatrixXd;
// Compressed rows with 32-bit column indices and row starts: a table of up
// to 2^31 - 1 non-zero cells.
using SparseTable = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

struct Table {
  std::ptrdiff_t rows = 0, columns = 0;
  bool sparse = false;
  DenseTable dense;         // when !sparse
  SparseTable sparseCells;  // when sparse
  std::vector<std::string> rowNames, columnNames;  // UTF-8; empty when the table has none
  std::string source;       // where the table came from (a path), for the caller's messages
};

}  // namespace meridot::ca
