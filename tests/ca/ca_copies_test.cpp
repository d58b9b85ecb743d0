// The compressed table is held once: moving a Table hands its arrays over,
// reading a Matrix Market file leaves one array of values, and the analysis
// of a sparse table never copies its cells. Every allocation through new and
// new[] (Eigen's compressed storage takes its arrays that way) is counted by
// size here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>
#include <string>

#include "ca/core/analysis.h"
#include "ca/table.h"
#include "support/temp_folder.h"

namespace {

std::atomic<std::size_t> largeFrom{~std::size_t{0}}, largeTo{0};
std::atomic<int> largeBlocks{0};

void* counted(std::size_t n) {
  if (n >= largeFrom.load(std::memory_order_relaxed) && n <= largeTo.load(std::memory_order_relaxed))
    largeBlocks.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

// Counts the blocks of at least `bytes` (and at most `most`) allocated while it lives.
class LargeBlocks {
 public:
  explicit LargeBlocks(std::size_t bytes, std::size_t most = ~std::size_t{0}) {
    largeBlocks = 0;
    largeTo = most;
    largeFrom = bytes;
  }
  ~LargeBlocks() { largeFrom = ~std::size_t{0}; }
  int count() const { return largeBlocks.load(); }
};

}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace ca = meridot::ca;

// A sparse table of about `cells` non-zero counts (1 to 9) over rows x columns.
ca::Table sparseTable(int rows, int columns, int cells, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> row(0, rows - 1), column(0, columns - 1), count(1, 9);
  std::vector<Eigen::Triplet<double, int>> triplets;
  for (int k = 0; k < cells; ++k) triplets.emplace_back(row(random), column(random), count(random));
  ca::Table t;
  t.sparse = true;
  t.rows = rows;
  t.columns = columns;
  t.sparseCells.resize(rows, columns);
  t.sparseCells.setFromTriplets(triplets.begin(), triplets.end());
  t.sparseCells.makeCompressed();
  return t;
}

std::size_t valueBytes(const ca::Table& t) { return static_cast<std::size_t>(t.sparseCells.nonZeros()) * sizeof(double); }

TEST(CaCopies, MovingATableHandsItsCellsOver) {
  ca::Table t = sparseTable(300, 400, 40000, 1);
  const double* values = t.sparseCells.valuePtr();
  const long cells = t.sparseCells.nonZeros();
  LargeBlocks large(valueBytes(t) / 2);
  ca::Table moved(std::move(t));
  EXPECT_EQ(moved.sparseCells.valuePtr(), values);
  ca::Table assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.sparseCells.valuePtr(), values);
  ca::SparseTable plain = assigned.sparseCells;  // a copy, counted
  const double* plainValues = plain.valuePtr();
  ca::Table fromPlain;
  fromPlain.sparseCells = std::move(plain);
  EXPECT_EQ(fromPlain.sparseCells.valuePtr(), plainValues);
  EXPECT_EQ(fromPlain.sparseCells.nonZeros(), cells);
  EXPECT_EQ(assigned.sparseCells.nonZeros(), cells);
  EXPECT_EQ(large.count(), 2) << "the one copy made on purpose (values and indices), nothing for the moves";
}

TEST(CaCopies, ReadingAMatrixMarketFileHoldsOneArrayOfValues) {
  meridot::test::TempFolder dir;
  const std::filesystem::path path = dir.path() / "t.mtx";
  {
    std::ofstream out(path);
    const int rows = 500, columns = 700, cells = 100000;
    out << "%%MatrixMarket matrix coordinate real general\n" << rows << " " << columns << " " << cells << "\n";
    std::mt19937 random(2);
    std::uniform_int_distribution<int> row(1, rows), column(1, columns), count(1, 9);
    for (int k = 0; k < cells; ++k) out << row(random) << " " << column(random) << " " << count(random) << "\n";
  }
  // Blocks the size of the values, from the cells held to the entries of
  // the file (the buffers of the text are larger, the indices half as large).
  const ca::Table t = [&] {
    LargeBlocks large(80000 * sizeof(double), 100000 * sizeof(double));
    ca::Table read = ca::readTable(path, 1, ca::Missing::Kept);
    EXPECT_EQ(large.count(), 1) << "the compressed rows' values, once";
    return read;
  }();
  EXPECT_GT(t.sparseCells.nonZeros(), 80000);
}

// Large enough to be shared between threads; the shares' lines are over the
// columns, far smaller than the cells.
TEST(CaCopies, TheAnalysisOfASparseTableCopiesNoCells) {
  for (int threads : {1, 4}) {
    const ca::Table t = sparseTable(600, 800, 200000, 3);
    ca::Options o;
    o.dims = 4;
    o.threads = threads;
    LargeBlocks large(valueBytes(t) / 4);
    const ca::Result r = ca::analyse(t, o);
    EXPECT_TRUE(r.sparsePath);
    EXPECT_EQ(r.eigenvalues.size(), 4);
    EXPECT_EQ(large.count(), 0) << threads << " thread(s)";
  }
}

}  // namespace
