#include "ca/core/gram_operator.h"

#include <algorithm>

#include "ca/core/cells.h"

namespace meridot::ca {

using Eigen::VectorXd;
using Index = std::ptrdiff_t;

// y = S x (x over the active columns, y over the active rows); z is over the
// table's columns, zero at the columns left out.
void applyS(const ActiveTable& a, const double* x, double* y, VectorXd& z) {
  double centre = 0;
  for (Index k = 0; k < a.lc(); ++k) {
    z[a.columns[static_cast<std::size_t>(k)]] = x[k] * a.invSqrtC[k];
    centre += a.sqrtC[k] * x[k];
  }
  const SparseTable& m = *a.cells;
  const int* outer = m.outerIndexPtr();
  const int* inner = m.innerIndexPtr();
  const double* value = m.valuePtr();
  a.pool->run(static_cast<int>(a.rowParts.size()) - 1, [&](int p) {
    for (Index k = a.rowParts[static_cast<std::size_t>(p)]; k < a.rowParts[static_cast<std::size_t>(p) + 1]; ++k) {
      const Index i = a.rows[static_cast<std::size_t>(k)];
      double sum = 0;
      for (int c = outer[i]; c < outer[i + 1]; ++c) sum += value[c] * z[inner[c]];
      y[k] = a.rowScale[k] * sum - a.sqrtR[k] * centre;
    }
  });
}

// The columns of the table cut into `blocks` runs of about as many cells each
// (over its rows, a share of its cells), for the threads of S' y.
std::vector<int> columnBlocks(const ActiveTable& a, int blocks) {
  const SparseTable& m = *a.cells;
  std::vector<Index> count(static_cast<std::size_t>(m.cols()), 0);
  const Index step = std::max<Index>(1, a.la() / 1000);
  for (Index k = 0; k < a.la(); k += step) {
    const Index i = a.rows[static_cast<std::size_t>(k)];
    for (int c = m.outerIndexPtr()[i]; c < m.outerIndexPtr()[i + 1]; ++c) ++count[static_cast<std::size_t>(m.innerIndexPtr()[c])];
  }
  Index total = 0;
  for (Index n : count) total += n;
  std::vector<int> bounds{0};
  Index seen = 0;
  for (Index j = 0; j < m.cols(); ++j) {
    seen += count[static_cast<std::size_t>(j)];
    if (static_cast<int>(bounds.size()) < blocks && total > 0 &&
        static_cast<double>(seen) * blocks >= static_cast<double>(total) * static_cast<double>(bounds.size()))
      bounds.push_back(static_cast<int>(j + 1));
  }
  if (bounds.back() != m.cols()) bounds.push_back(static_cast<int>(m.cols()));
  return bounds;
}

// Where each active row's cells of each run of columns begin, found once for
// every product: starts[k * (runs + 1) + b] for the active row k and the run b
// from bounds[b] on, then the end of the row. Empty for a single run.
std::vector<int> cellStarts(const ActiveTable& a, const std::vector<int>& bounds) {
  const int runs = static_cast<int>(bounds.size()) - 1;
  if (runs <= 1) return {};
  const SparseTable& m = *a.cells;
  const int* outer = m.outerIndexPtr();
  const int* inner = m.innerIndexPtr();
  const std::size_t width = static_cast<std::size_t>(runs) + 1;
  std::vector<int> starts(static_cast<std::size_t>(a.la()) * width);
  const int shares = a.pool->size();
  a.pool->run(shares, [&](int p) {
    for (Index k = a.la() * p / shares; k < a.la() * (p + 1) / shares; ++k) {
      const Index i = a.rows[static_cast<std::size_t>(k)];
      int* row = starts.data() + static_cast<std::size_t>(k) * width;
      for (int b = 0; b < runs; ++b) row[b] = firstCellFrom(outer, inner, i, bounds[static_cast<std::size_t>(b)], b, runs);
      row[runs] = outer[i + 1];
    }
  });
  return starts;
}

// x = S' y, from the same rows: each share sums into its own line over the
// table's columns, then the lines are added. A share is cut by columns into
// parts the threads take apart (each row's cells of a part from `starts`, as
// cellStarts gives them): every line is summed in the order of its rows
// whatever the cut.
void applySt(const ActiveTable& a, const double* y, double* x, std::vector<VectorXd>& sums,
             const std::vector<int>& blocks, const std::vector<int>& starts) {
  const SparseTable& m = *a.cells;
  const int* outer = m.outerIndexPtr();
  const int* inner = m.innerIndexPtr();
  const double* value = m.valuePtr();
  double centre = 0;
  for (Index k = 0; k < a.la(); ++k) centre += a.sqrtR[k] * y[k];
  const int cut = static_cast<int>(blocks.size()) - 1;
  a.pool->run(a.shares() * cut, [&](int part) {
    const int p = part / cut, b = part % cut;
    const int first = blocks[static_cast<std::size_t>(b)], last = blocks[static_cast<std::size_t>(b) + 1];
    VectorXd& acc = sums[static_cast<std::size_t>(p)];
    acc.segment(first, last - first).setZero();
    for (Index k = a.parts[static_cast<std::size_t>(p)]; k < a.parts[static_cast<std::size_t>(p) + 1]; ++k) {
      const Index i = a.rows[static_cast<std::size_t>(k)];
      const double w = y[k] * a.rowScale[k];
      if (cut == 1) {
        for (int c = outer[i]; c < outer[i + 1]; ++c) acc[inner[c]] += value[c] * w;
      } else {
        // A part reads a run of each row: the next row's run asked of the
        // memory while this one is summed.
        const int* row = starts.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(cut + 1);
        if (k + 1 < a.parts[static_cast<std::size_t>(p) + 1]) {
          const int* next = row + cut + 1;
          for (int c = next[b]; c < next[b + 1]; c += 8) __builtin_prefetch(value + c);
          for (int c = next[b]; c < next[b + 1]; c += 16) __builtin_prefetch(inner + c);
        }
        for (int c = row[b]; c < row[b + 1]; ++c) acc[inner[c]] += value[c] * w;
      }
    }
  });
  const int shares = a.shares();
  const Index lc = a.lc();
  const int blocksOfX = lc > 20000 && shares > 1 ? 4 * a.pool->size() : 1;
  a.pool->run(blocksOfX, [&](int b) {
    for (Index k = lc * b / blocksOfX; k < lc * (b + 1) / blocksOfX; ++k) {
      const Index j = a.columns[static_cast<std::size_t>(k)];
      double sum = 0;
      for (int p = 0; p < shares; ++p) sum += sums[static_cast<std::size_t>(p)][j];
      x[k] = a.invSqrtC[k] * sum - a.sqrtC[k] * centre;
    }
  });
}

// Into how many parts by columns each share of S' y is cut: enough for a few
// parts a thread, when the rows are long enough that the search of each
// part's cells costs little beside them.
int cutOfShares(const ActiveTable& a) {
  const int threads = a.pool->size();
  if (threads == 1 || a.shares() == 1 || !a.ascending) return 1;
  const double cellsPerRow = static_cast<double>(a.cells->nonZeros()) / static_cast<double>(std::max<Index>(1, a.la()));
  const int wanted = (4 * threads + a.shares() - 1) / a.shares();
  return std::max(1, std::min(wanted, static_cast<int>(cellsPerRow / 32)));
}

}  // namespace meridot::ca
