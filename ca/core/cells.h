// The cells of a table visited by the threads of a pool, the cells of a row
// (or of a column) all in one share and in the order of a visit by one thread
// (columns ascending along a row, rows ascending down a column): each sum over
// a row, or over a column, is then taken in the same order at any count of
// threads, and gives the same bits as one thread does.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

#include "ca/core/parallel.h"
#include "ca/core/table.h"

namespace meridot::ca {

struct CellShares {
  WorkerPool* pool = nullptr;
  std::vector<std::ptrdiff_t> rows, columns;  // bounds of the shares of the rows, of the columns
  // A sparse table in compressed rows, each holding its columns ascending: a
  // share of columns finds its cells in each row by a search. Otherwise the
  // columns are visited by one thread.
  bool ordered = false;
  int rowShares() const { return static_cast<int>(rows.size()) - 1; }
  int columnShares() const { return static_cast<int>(columns.size()) - 1; }
};

// Shares of about as many cells each, a few for each thread of the pool.
CellShares cellSharesOf(const Table& t, WorkerPool& pool);

// Whether each row of compressed rows holds its columns in ascending order
// (checked over the pool's threads).
bool columnsAscending(const SparseTable& m, WorkerPool& pool);

// The first cell at or past column `first` in row i of compressed rows whose
// columns ascend. Given the part of the columns it starts, the `part`-th of
// `parts` runs of about as many cells each, the search starts where that
// share of the row's cells ends and widens from there: a few steps, near one
// another, in most rows, where a search over the whole row reads a line of
// memory at each of its steps.
inline int firstCellFrom(const int* outer, const int* inner, std::ptrdiff_t i, int first, int part = 0, int parts = 1) {
  const int begin = outer[i], end = outer[i + 1];
  if (begin == end || inner[begin] >= first) return begin;
  // inner[low] < first, and high is the end or inner[high] >= first.
  int low = begin, high = end;
  const int guess = begin + static_cast<int>(static_cast<long long>(end - begin) * part / std::max(parts, 1));
  if (guess > low && guess < high) {
    if (inner[guess] < first) {
      low = guess;
      for (int step = 1; low + step < high; step *= 2) {
        if (inner[low + step] >= first) {
          high = low + step;
          break;
        }
        low += step;
      }
    } else {
      high = guess;
      for (int step = 1; high - step > low; step *= 2) {
        if (inner[high - step] < first) {
          low = high - step;
          break;
        }
        high -= step;
      }
    }
  }
  return static_cast<int>(std::lower_bound(inner + low + 1, inner + high, first) - inner);
}

// Calls f(share, i, j, value) for each non-zero cell (a missing value, NaN,
// included), and with `zeros` every cell of a table held whole; by rows or by
// columns as above. f is called from several threads at once: it may write
// only what belongs to the row (column) it is given, or to its share.
template <typename F>
void forEachCellShared(const Table& t, bool byRows, bool zeros, const CellShares& s, F&& f) {
  using Index = std::ptrdiff_t;
  const auto bound = [](const std::vector<Index>& b, int p) { return b[static_cast<std::size_t>(p)]; };
  if (!t.sparse) {
    const auto& d = t.dense;
    const std::vector<Index>& b = byRows ? s.rows : s.columns;
    s.pool->run(static_cast<int>(b.size()) - 1, [&](int p) {
      const Index i0 = byRows ? bound(b, p) : 0, i1 = byRows ? bound(b, p + 1) : t.rows;
      const Index j0 = byRows ? 0 : bound(b, p), j1 = byRows ? t.columns : bound(b, p + 1);
      for (Index j = j0; j < j1; ++j)
        for (Index i = i0; i < i1; ++i) {
          const double v = d(i, j);
          if (zeros || v != 0) f(p, i, j, v);
        }
    });
    return;
  }
  const SparseTable& m = t.sparseCells;
  if (!m.isCompressed()) {
    for (Index i = 0; i < m.outerSize(); ++i)
      for (SparseTable::InnerIterator it(m, i); it; ++it)
        if (it.value() != 0) f(0, i, static_cast<Index>(it.col()), it.value());
    return;
  }
  const int* outer = m.outerIndexPtr();
  const int* inner = m.innerIndexPtr();
  const double* value = m.valuePtr();
  if (byRows) {
    s.pool->run(s.rowShares(), [&](int p) {
      for (Index i = bound(s.rows, p); i < bound(s.rows, p + 1); ++i)
        for (int c = outer[i]; c < outer[i + 1]; ++c)
          if (value[c] != 0) f(p, i, static_cast<Index>(inner[c]), value[c]);
    });
    return;
  }
  if (!s.ordered) {
    for (Index i = 0; i < m.outerSize(); ++i)
      for (int c = outer[i]; c < outer[i + 1]; ++c)
        if (value[c] != 0) f(0, i, static_cast<Index>(inner[c]), value[c]);
    return;
  }
  // Each share reads a little of every row: the rows a few ahead asked of the
  // memory while this one is read, near where the share's cells lie in them.
  constexpr Index ahead = 16;
  const int shares = s.columnShares();
  s.pool->run(shares, [&](int p) {
    const int first = static_cast<int>(bound(s.columns, p)), last = static_cast<int>(bound(s.columns, p + 1));
    const Index rows = m.outerSize();
    for (Index i = 0; i < rows; ++i) {
      if (i + ahead < rows) {
        const int begin = outer[i + ahead];
        const int near = begin + static_cast<int>(static_cast<long long>(outer[i + ahead + 1] - begin) * p / shares);
        __builtin_prefetch(inner + near);
        __builtin_prefetch(value + near);
      }
      for (int c = firstCellFrom(outer, inner, i, first, p, shares); c < outer[i + 1] && inner[c] < last; ++c)
        if (value[c] != 0) f(p, i, static_cast<Index>(inner[c]), value[c]);
    }
  });
}

}  // namespace meridot::ca
