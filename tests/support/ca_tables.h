// Generated tables for the double-precision analysis: dense Poisson counts with
// row and column effects, and sparse document x term counts with Zipf-like
// column totals. The same parameters and seed give the same table on every
// machine: the generator has its own random numbers (xoshiro256**, seeded by
// splitmix64) and the sparse tables use only integer arithmetic and correctly
// rounded IEEE additions, products and quotients.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace meridot::tables {

// xoshiro256** seeded through splitmix64.
class Random {
 public:
  explicit Random(std::uint64_t seed);
  std::uint64_t next();
  // Uniform in [0, 1) with 53 random bits.
  double uniform();
  // Uniform integer in [0, n), n > 0, without modulo bias.
  std::uint64_t below(std::uint64_t n);

 private:
  std::uint64_t s_[4];
};

struct DenseParams {
  int rows = 2000;
  int cols = 500;
  int groups = 6;       // planted row and column groups: about groups - 1 strong factors
  double mean = 12.0;   // mean count of a cell
  double lift = 0.8;    // relative excess of a cell whose row and column groups match
  std::uint64_t seed = 1;
};

// Row-major counts.
struct DenseTable {
  int rows = 0;
  int cols = 0;
  std::vector<std::int32_t> counts;
  std::int32_t at(int i, int j) const { return counts[static_cast<std::size_t>(i) * cols + j]; }
};

DenseTable denseTable(const DenseParams& p);

struct SparseParams {
  int rows = 20000;              // documents
  int cols = 50000;              // terms
  std::int64_t nonZeros = 3000000;  // aimed at; every empty term gets one count more
  int topics = 12;               // planted topics: about topics - 1 strong factors
  double topicShare = 0.5;       // share of a document's words drawn from its topic's terms
  double zipfOffset = 2.7;       // term j weighs 1 / (j + 1 + offset)
  std::uint64_t seed = 1;
};

// Compressed rows, each row's columns increasing; no empty row or column.
struct SparseTable {
  int rows = 0;
  int cols = 0;
  std::vector<std::int64_t> rowStart;  // rows + 1 entries
  std::vector<std::int32_t> col;
  std::vector<std::int32_t> count;
  std::int64_t nonZeros() const { return static_cast<std::int64_t>(col.size()); }
  // Bytes of the table held compressed by rows in doubles with 32-bit column
  // indices and 64-bit row starts.
  std::int64_t compressedBytes() const { return nonZeros() * (8 + 4) + (rows + 1) * std::int64_t{8}; }
};

SparseTable sparseTable(const SparseParams& p);

// The document x term tables of the benchmark and of the agreement test:
// 20,000 x 50,000 at 3e6 non-zeros, other sizes of the same shape and density.
SparseParams documentTermParams(std::int64_t nonZeros);

// One line naming every parameter, for the files made from a table.
std::string describe(const DenseParams& p);
std::string describe(const SparseParams& p);

// CSV with names in the first row and column (R1.., C1..) when named, else numbers alone.
bool writeCsv(const DenseTable& t, const std::string& path, bool named = true);
// Matrix Market coordinate integer general, 1-based, in row order.
bool writeMatrixMarket(const SparseTable& t, const std::string& path, const std::string& comment = "");

}  // namespace meridot::tables
