// The cells of a table between the ranks: the runs of rows and columns cut
// by their cells, each cell sent to the rank of its row, the compressed rows
// made there; and the whole table gathered on rank 0.
#include "mpi/distributed.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace meridot::camp {

using Index = std::ptrdiff_t;

std::vector<std::int64_t> balancedBounds(const std::vector<std::int64_t>& weights, int parts) {
  const std::int64_t count = static_cast<std::int64_t>(weights.size());
  const std::int64_t total = std::accumulate(weights.begin(), weights.end(), std::int64_t{0});
  std::vector<std::int64_t> bounds{0};
  std::int64_t k = 0, seen = 0;
  for (int p = 1; p < parts; ++p) {
    if (total > 0) {
      while (k < count && seen * parts < total * p) seen += weights[static_cast<std::size_t>(k++)];
    } else {
      k = count * p / parts;  // nothing to weigh: as many items each
    }
    bounds.push_back(k);
  }
  bounds.push_back(count);
  return bounds;
}

namespace {

// The rank that holds a row.
int ownerOf(const DistributedTable& t, std::int64_t row) {
  return static_cast<int>(std::upper_bound(t.rowStart.begin(), t.rowStart.end(), row) - t.rowStart.begin()) - 1;
}

// The cells of each row and column over every rank: the bounds of the runs
// (those of the rows kept when the reader set them).
void boundsOfRuns(MPI_Comm comm, const std::vector<Cell>& cells, DistributedTable& t, const Wording& wording) {
  const int ranks = ranksOf(comm);
  std::vector<double> counts;
  together(comm, [&] {
    counts.assign(static_cast<std::size_t>(t.rows + t.columns), 0.0);
    for (const Cell& c : cells) {
      counts[static_cast<std::size_t>(c.row)] += 1;
      counts[static_cast<std::size_t>(t.rows + c.column)] += 1;
    }
  }, wording);
  sumAll(comm, counts);
  std::vector<std::int64_t> rowWeights(static_cast<std::size_t>(t.rows)), columnWeights(static_cast<std::size_t>(t.columns));
  for (std::int64_t i = 0; i < t.rows; ++i) rowWeights[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(counts[static_cast<std::size_t>(i)]);
  for (std::int64_t j = 0; j < t.columns; ++j)
    columnWeights[static_cast<std::size_t>(j)] = static_cast<std::int64_t>(counts[static_cast<std::size_t>(t.rows + j)]);
  std::vector<double>().swap(counts);
  if (t.rowStart.empty()) t.rowStart = balancedBounds(rowWeights, ranks);
  t.columnStart = balancedBounds(columnWeights, ranks);
}

// The cells sent to the ranks of their rows, `sendCounts` to each in the order
// of the ranks (`cells` emptied); those this rank gets, in the order of the ranks.
std::vector<Cell> exchangeCells(MPI_Comm comm, std::vector<Cell>& cells, const DistributedTable& t,
                                std::vector<int>& sendCounts, const Wording& wording) {
  const int ranks = ranksOf(comm);
  std::vector<int> sendStarts(static_cast<std::size_t>(ranks), 0);
  std::vector<int> receiveCounts(static_cast<std::size_t>(ranks), 0), receiveStarts(static_cast<std::size_t>(ranks), 0);
  std::vector<Cell> sorted, mine;
  together(comm, [&] {
    for (int p = 1; p < ranks; ++p)
      sendStarts[static_cast<std::size_t>(p)] =
          sendStarts[static_cast<std::size_t>(p) - 1] + sendCounts[static_cast<std::size_t>(p) - 1];
    sorted.resize(cells.size());
    std::vector<int> next = sendStarts;
    for (const Cell& c : cells) sorted[static_cast<std::size_t>(next[static_cast<std::size_t>(ownerOf(t, c.row))]++)] = c;
    std::vector<Cell>().swap(cells);
  }, wording);
  MPI_Alltoall(sendCounts.data(), 1, MPI_INT, receiveCounts.data(), 1, MPI_INT, comm);
  together(comm, [&] {
    long long total = 0;
    for (int p = 0; p < ranks; ++p) {
      receiveStarts[static_cast<std::size_t>(p)] = static_cast<int>(total);
      total += receiveCounts[static_cast<std::size_t>(p)];
    }
    if (total > INT32_MAX) throw std::bad_alloc();
    mine.resize(static_cast<std::size_t>(total));
  }, wording);
  MPI_Datatype cellType;
  MPI_Type_contiguous(static_cast<int>(sizeof(Cell)), MPI_BYTE, &cellType);
  MPI_Type_commit(&cellType);
  MPI_Alltoallv(sorted.data(), sendCounts.data(), sendStarts.data(), cellType, mine.data(), receiveCounts.data(),
                receiveStarts.data(), cellType, comm);
  MPI_Type_free(&cellType);
  return mine;
}

// The cells of this rank's rows (`mine`, emptied) as compressed rows, each in
// the order of its columns, a column given twice summed.
void compressRows(int rank, std::vector<Cell>& mine, DistributedTable& t) {
  const std::int64_t first = t.firstRow(rank), n = t.localRows(rank);
  const auto before = [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; };
  if (!std::is_sorted(mine.begin(), mine.end(), before)) std::sort(mine.begin(), mine.end(), before);
  ca::SparseTable& m = t.cells;
  m.resize(static_cast<Index>(n), static_cast<Index>(t.columns));
  m.resizeNonZeros(static_cast<Index>(mine.size()));
  int* outer = m.outerIndexPtr();
  int* inner = m.innerIndexPtr();
  double* value = m.valuePtr();
  int to = 0;
  std::size_t c = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    outer[i] = to;
    for (; c < mine.size() && mine[c].row == first + i; ++c) {
      if (to > outer[i] && inner[to - 1] == mine[c].column) {
        value[to - 1] += mine[c].value;
      } else {
        inner[to] = mine[c].column;
        value[to++] = mine[c].value;
      }
    }
  }
  outer[n] = to;
  m.data().resize(to);
  std::vector<Cell>().swap(mine);
}

}  // namespace

void placeCells(MPI_Comm comm, std::vector<Cell>& cells, DistributedTable& t, const Wording& wording) {
  const int rank = rankOf(comm), ranks = ranksOf(comm);
  const double started = MPI_Wtime();
  boundsOfRuns(comm, cells, t, wording);
  // Each cell to the rank of its row.
  std::vector<int> sendCounts(static_cast<std::size_t>(ranks), 0);
  int local = 1;
  together(comm, [&] {
    for (const Cell& c : cells) ++sendCounts[static_cast<std::size_t>(ownerOf(t, c.row))];
    local = static_cast<std::size_t>(sendCounts[static_cast<std::size_t>(rank)]) == cells.size();
  }, wording);
  std::vector<Cell> mine;
  int allLocal = 0;
  MPI_Allreduce(&local, &allLocal, 1, MPI_INT, MPI_MIN, comm);
  if (allLocal) {
    // Every rank read the cells of its own rows (a binary table, a single rank): nothing to send.
    mine = std::move(cells);
  } else {
    mine = exchangeCells(comm, cells, t, sendCounts, wording);
  }
  together(comm, [&] { compressRows(rank, mine, t); }, wording);
  t.placeSeconds = MPI_Wtime() - started;
}

ca::SparseTable gatherWhole(MPI_Comm comm, const DistributedTable& t) {
  std::vector<double> mine;
  const std::int64_t first = t.firstRow(rankOf(comm));
  for (Index i = 0; i < t.cells.outerSize(); ++i)
    for (ca::SparseTable::InnerIterator it(t.cells, i); it; ++it) {
      mine.push_back(static_cast<double>(first + i));
      mine.push_back(static_cast<double>(it.col()));
      mine.push_back(it.value());
    }
  const std::vector<double> all = gatherInOrder(comm, mine);
  ca::SparseTable whole;
  if (rankOf(comm) != 0) return whole;
  std::vector<Eigen::Triplet<double, int>> triplets;
  for (std::size_t k = 0; k + 2 < all.size(); k += 3)
    triplets.emplace_back(static_cast<int>(all[k]), static_cast<int>(all[k + 1]), all[k + 2]);
  whole.resize(static_cast<Index>(t.rows), static_cast<Index>(t.columns));
  whole.setFromTriplets(triplets.begin(), triplets.end());
  whole.makeCompressed();
  return whole;
}

}  // namespace meridot::camp
