// A table spread over the ranks: each rank holds a run of whole rows (their
// cells in compressed rows, the columns as in the table), the runs cut so
// that every rank holds about as many cells; the columns are shared out the
// same way for the vectors over them.
#pragma once
#include <mpi.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "ca/core/table.h"
#include "mpi/collective.h"

namespace meridot::camp {

// A cell as it travels to the rank that holds its row.
struct Cell {
  std::int32_t row, column;  // 0-based
  double value;
};

struct DistributedTable {
  std::int64_t rows = 0, columns = 0;
  std::vector<std::int64_t> rowStart, columnStart;  // ranks + 1 bounds
  // The rows of this rank: row rowStart[rank] + k is row k here.
  ca::SparseTable cells;
  // Rank 0: the names, the source and the sizes, for the messages and the
  // writers; its cells too when the reader held the table whole.
  ca::Table described;
  bool heldWhole = false;  // rank 0 read the table whole (not a plain coordinate file)
  double readSeconds = 0, placeSeconds = 0;  // reading this rank's part; sending the cells to their ranks
  std::int64_t firstRow(int rank) const { return rowStart[static_cast<std::size_t>(rank)]; }
  std::int64_t localRows(int rank) const { return rowStart[static_cast<std::size_t>(rank) + 1] - firstRow(rank); }
  std::int64_t firstColumn(int rank) const { return columnStart[static_cast<std::size_t>(rank)]; }
  std::int64_t localColumns(int rank) const {
    return columnStart[static_cast<std::size_t>(rank) + 1] - firstColumn(rank);
  }
};

// The failures of the readers, of the analysis and of memory, in meridot-ca's words (a Wording).
bool wordFailure(std::exception_ptr failure, std::string& message, int& status);

// Bounds that cut `count` items, the k-th weighing weights[k], into `parts`
// runs of about the same weight (each run at least one item where there are enough).
std::vector<std::int64_t> balancedBounds(const std::vector<std::int64_t>& weights, int parts);

// The table of `path`: a plain general Matrix Market file is read by every
// rank from its own byte range; a PETSc binary matrix (.petsc, .bin) by every
// rank from its own rows; any other table (a table file of the suite, a CSV
// file, another Matrix Market file, or one with a fault to name) by rank 0
// with meridot-ca's readers, then shared out. Every rank calls it; a failure
// stops every rank (StopAll) with the reader's message.
DistributedTable readDistributed(MPI_Comm comm, const std::filesystem::path& path, const Wording& wording);

// Cells anywhere to the rank that holds their row, as compressed rows there.
void placeCells(MPI_Comm comm, std::vector<Cell>& cells, DistributedTable& table, const Wording& wording);

// Whether a path names a PETSc binary matrix (.petsc or .bin).
bool isPetscBinary(const std::filesystem::path& path);

// The whole table on rank 0 (for the names file's record of it).
ca::SparseTable gatherWhole(MPI_Comm comm, const DistributedTable& table);

}  // namespace meridot::camp
