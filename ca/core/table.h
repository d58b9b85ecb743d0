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

// The compressed rows a Table holds: a SparseTable that a move hands over
// (its arrays swapped) where Eigen's own, which has copy constructors only,
// would copy them. Everything else is the SparseTable's.
class SparseCells : public SparseTable {
 public:
  SparseCells() = default;
  SparseCells(const SparseCells&) = default;
  SparseCells(SparseCells&& other) noexcept { swap(other); }
  SparseCells(SparseTable&& other) noexcept { swap(other); }
  template <typename Other>
  SparseCells(const Other& other) : SparseTable(other) {}
  SparseCells& operator=(const SparseCells&) = default;
  SparseCells& operator=(SparseCells&& other) noexcept {
    swap(other);
    return *this;
  }
  SparseCells& operator=(SparseTable&& other) noexcept {
    swap(other);
    return *this;
  }
  template <typename Other>
  SparseCells& operator=(const Other& other) {
    SparseTable::operator=(other);
    return *this;
  }
};

struct Table {
  std::ptrdiff_t rows = 0, columns = 0;
  bool sparse = false;
  DenseTable dense;         // when !sparse
  SparseCells sparseCells;  // when sparse
  std::vector<std::string> rowNames, columnNames;  // UTF-8; empty when the table has none
  std::string source;       // where the table came from (a path), for the caller's messages
  // A sparse table may hold only the rows and columns of its file that hold
  // an entry, whatever sizes the file declares: rowNumbers[i] is the 0-based
  // number in the file of row i (empty when the table holds every row of the
  // file, rows == fileRows), fileRows the rows the file declares. Likewise for the columns. The
  // analysis does not read them; its caller numbers the points by them.
  std::vector<std::ptrdiff_t> rowNumbers, columnNumbers;
  std::ptrdiff_t fileRows = 0, fileColumns = 0;
  int unmappedNameBytes = 0;  // bytes of the names read that are no character, read as '?'
  std::ptrdiff_t rowNumber(std::ptrdiff_t i) const { return rowNumbers.empty() ? i : rowNumbers[static_cast<std::size_t>(i)]; }
  std::ptrdiff_t columnNumber(std::ptrdiff_t j) const {
    return columnNumbers.empty() ? j : columnNumbers[static_cast<std::size_t>(j)];
  }
};

}  // namespace meridot::ca
