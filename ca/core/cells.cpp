/*
 * Divides the rows and columns of a table into runs of consecutive lines that a pool's threads can
 * visit separately. Dense tables are cut by number of lines, compressed sparse ones by number of
 * stored cells, and the check for ascending columns decides whether column shares can be searched
 * for within rows. The result keeps a pointer to the pool, which must outlive it.
 */
#include "ca/core/cells.h"

#include <atomic>
#include <numeric>

namespace meridot::ca {

using Index = std::ptrdiff_t;

namespace {

// Bounds of `shares` runs of consecutive lines of about the same weight each
// (weight[k] of line k), none empty.
std::vector<Index> boundsByWeight(const std::vector<Index>& weight, int shares) {
  const Index lines = static_cast<Index>(weight.size());
  const Index total = std::accumulate(weight.begin(), weight.end(), Index{0});
  std::vector<Index> bounds{0};
  Index seen = 0;
  for (Index k = 0; k < lines; ++k) {
    seen += weight[static_cast<std::size_t>(k)];
    // bounds.size() is the number of the run being filled, which closes once its part of the total
    // is reached. Weights 5, 1, 1, 1 in 2 shares give bounds 0, 1, 4. A line adds at most one
    // bound, so a heavy line can leave fewer runs than asked for.
    if (static_cast<int>(bounds.size()) < shares && total > 0 &&
        static_cast<double>(seen) * shares >= static_cast<double>(total) * static_cast<double>(bounds.size()))
      bounds.push_back(k + 1);
  }
  if (bounds.back() != lines) bounds.push_back(lines);
  return bounds;
}

std::vector<Index> evenBounds(Index lines, int shares) {
  // Ten lines in 4 shares give 0, 2, 5, 7, 10. With no lines there is still one run, an empty one.
  const Index n = std::max<Index>(1, std::min<Index>(lines, shares));
  std::vector<Index> bounds;
  for (Index p = 0; p <= n; ++p) bounds.push_back(lines * p / n);
  return bounds;
}

}  // namespace

bool columnsAscending(const SparseTable& m, WorkerPool& pool) {
  // Without compression, outer[i + 1] need not be where row i ends.
  if (!m.isCompressed()) return false;
  const int* outer = m.outerIndexPtr();
  const int* inner = m.innerIndexPtr();
  const Index rows = m.outerSize();
  const int shares = pool.size();
  std::atomic<bool> ascending{true};
  pool.run(shares, [&](int p) {
    // The flag only ever goes from true to false, so a late relaxed read costs some extra rows but
    // can't change the answer.
    for (Index i = rows * p / shares; i < rows * (p + 1) / shares && ascending.load(std::memory_order_relaxed); ++i)
      for (int c = outer[i] + 1; c < outer[i + 1]; ++c)
        if (inner[c - 1] >= inner[c]) {
          // Equal neighbours fail too, so a repeated column counts as not ascending.
          ascending = false;
          return;
        }
  });
  return ascending;
}

CellShares cellSharesOf(const Table& t, WorkerPool& pool) {
  CellShares s;
  s.pool = &pool;
  const int shares = pool.size() > 1 ? 4 * pool.size() : 1;
  if (!t.sparse) {
    s.rows = evenBounds(t.rows, shares);
    s.columns = evenBounds(t.columns, shares);
    return s;
  }
  const SparseTable& m = t.sparseCells;
  if (!m.isCompressed() || shares == 1) {
    s.rows = evenBounds(t.rows, 1);
    s.columns = evenBounds(t.columns, 1);
    s.ordered = columnsAscending(m, pool);
    return s;
  }
  const int* outer = m.outerIndexPtr();
  const int* inner = m.innerIndexPtr();
  std::vector<Index> rowCells(static_cast<std::size_t>(t.rows));
  for (Index i = 0; i < t.rows; ++i) rowCells[static_cast<std::size_t>(i)] = outer[i + 1] - outer[i];
  s.rows = boundsByWeight(rowCells, shares);
  s.ordered = columnsAscending(m, pool);
  // The cells of each column, counted by each thread over its rows.
  const int counters = pool.size();
  // There may be fewer runs than counters; the unused count vectors then stay empty and add
  // nothing to the sums below.
  const std::vector<Index> countRows = boundsByWeight(rowCells, counters);
  std::vector<std::vector<int>> counts(static_cast<std::size_t>(counters));
  pool.run(static_cast<int>(countRows.size()) - 1, [&](int p) {
    std::vector<int>& count = counts[static_cast<std::size_t>(p)];
    count.assign(static_cast<std::size_t>(t.columns), 0);
    for (int c = outer[countRows[static_cast<std::size_t>(p)]]; c < outer[countRows[static_cast<std::size_t>(p) + 1]]; ++c)
      ++count[static_cast<std::size_t>(inner[c])];
  });
  std::vector<Index> columnCells(static_cast<std::size_t>(t.columns), 0);
  for (const std::vector<int>& count : counts)
    for (std::size_t j = 0; j < count.size(); ++j) columnCells[j] += count[j];
  s.columns = boundsByWeight(columnCells, shares);
  return s;
}

}  // namespace meridot::ca
