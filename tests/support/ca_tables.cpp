/*
 * Makes tables of counts from seeded random draws and writes them as text. Each generator builds
 * its own Random from the seed and draws in a fixed order, so adding, dropping or reordering a
 * draw changes what follows. The dense table fills a row-major array, while the sparse one gathers
 * columns and counts row by row before packing them. Both writers go through a buffered file whose
 * close tells whether everything was written.
 */
#include "support/ca_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

namespace meridot::tables {

namespace {

// Advances x in place, so repeated calls on one variable give successive values.
std::uint64_t splitmix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// k must lie between 1 and 63, as a shift by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Poisson count of mean lambda by inversion of the distribution function.
std::int32_t poisson(Random& rng, double lambda) {
  // One draw serves the whole count: the result is the first k whose cumulated probability reaches
  // u. With lambda 1, f runs 0.368, 0.736, 0.920, so u = 0.8 gives 2.
  double u = rng.uniform();
  double p = std::exp(-lambda);
  double f = p;
  std::int32_t k = 0;
  while (u > f && k < 100000) {
    ++k;
    // Each probability follows from the one before, P(k) = P(k-1) * lambda / k, which avoids
    // factorials.
    p *= lambda / k;
    f += p;
    if (p == 0 && k > lambda) break;  // what is left of the tail is below the rounding of f
  }
  return k;
}

// Buffered writing of numbers and text to a file.
class Out {
 public:
  explicit Out(const std::string& path) : f_(std::fopen(path.c_str(), "wb")), buf_(1 << 16) {}
  ~Out() { close(); }
  bool ok() const { return f_ != nullptr && good_; }
  void text(const std::string& s) {
    for (char c : s) put(c);
  }
  void put(char c) {
    if (used_ == buf_.size()) flush();
    buf_[used_++] = c;
  }
  void number(std::int64_t v) {
    // A 64-bit integer takes at most 20 characters, sign included.
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    for (char* p = tmp; p != r.ptr; ++p) put(*p);
  }
  bool close() {
    // After a failed opening, or on a second call, there is nothing to close and the answer is
    // false.
    if (!f_) return false;
    flush();
    // fclose stands first so that it runs even after a failed write; its own failure counts too,
    // as it may still write buffered bytes.
    good_ = std::fclose(f_) == 0 && good_;
    f_ = nullptr;
    return good_;
  }

 private:
  void flush() {
    // The buffer is emptied even when the write fails; good_ remembers the failure until close.
    if (f_ && used_ && std::fwrite(buf_.data(), 1, used_, f_) != used_) good_ = false;
    used_ = 0;
  }
  std::FILE* f_;
  std::vector<char> buf_;
  std::size_t used_ = 0;
  bool good_ = true;
};

}  // namespace

Random::Random(std::uint64_t seed) {
  for (auto& s : s_) s = splitmix64(seed);
}

std::uint64_t Random::next() {
  const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

// The shift keeps 53 bits, which a double holds exactly, so the largest result is 1 - 2^-53.
double Random::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

std::uint64_t Random::below(std::uint64_t n) {
  // Unsigned -n is 2^64 - n. For n = 10 the limit is 6, and the 2^64 - 6 draws kept divide evenly
  // among the ten remainders.
  const std::uint64_t limit = -n % n;  // 2^64 mod n: draws below it would favour small values
  for (;;) {
    const std::uint64_t x = next();
    if (x >= limit) return x % n;
  }
}

DenseTable denseTable(const DenseParams& p) {
  Random rng(p.seed);
  DenseTable t;
  t.rows = p.rows;
  t.cols = p.cols;
  std::vector<double> rowEffect(p.rows), colEffect(p.cols);
  std::vector<int> rowGroup(p.rows), colGroup(p.cols);
  for (int i = 0; i < p.rows; ++i) {
    rowEffect[i] = 0.5 + rng.uniform();
    rowGroup[i] = static_cast<int>(rng.below(p.groups));
  }
  for (int j = 0; j < p.cols; ++j) {
    colEffect[j] = 0.5 + rng.uniform();
    colGroup[j] = static_cast<int>(rng.below(p.groups));
  }
  // Mean of a cell before scaling: effects average 1, a share 1/groups of the cells is lifted.
  const double scale = p.mean / (1.0 + p.lift / p.groups);
  t.counts.resize(static_cast<std::size_t>(p.rows) * p.cols);
  for (int i = 0; i < p.rows; ++i)
    for (int j = 0; j < p.cols; ++j) {
      // With the default parameters scale is 12 / 1.1333 = 10.59: at average effects a matching
      // cell has mean 19.06 and the others 10.59, which averages 12 over six groups.
      const double lift = rowGroup[i] == colGroup[j] ? 1.0 + p.lift : 1.0;
      t.counts[static_cast<std::size_t>(i) * p.cols + j] =
          poisson(rng, scale * rowEffect[i] * colEffect[j] * lift);
    }
  return t;
}

SparseTable sparseTable(const SparseParams& p) {
  Random rng(p.seed);
  SparseTable t;
  t.rows = p.rows;
  t.cols = p.cols;
  // Distribution function of the Zipf-like term weights.
  std::vector<double> cumulative(p.cols);
  double total = 0;
  for (int j = 0; j < p.cols; ++j) {
    total += 1.0 / (j + 1 + p.zipfOffset);
    cumulative[j] = total;
  }
  auto drawTerm = [&]() {
    // Picks the first term whose cumulated weight exceeds u, so a term's chance is its weight over
    // total. The bound by the last column covers a product rounded up to total itself.
    const double u = rng.uniform() * total;
    auto it = std::upper_bound(cumulative.begin(), cumulative.end(), u);
    return static_cast<int>(std::min<std::ptrdiff_t>(it - cumulative.begin(), p.cols - 1));
  };
  const std::int64_t mean = std::max<std::int64_t>(1, p.nonZeros / p.rows);
  // A row asks for at most half the columns, which limits the draws wasted on terms it already
  // has.
  const std::int64_t cap = std::max(1, p.cols / 2);
  const std::int64_t lo = std::max<std::int64_t>(1, mean / 2);
  // At the default sizes mean is 150, lo 75 and span 151, so a row gets 75 to 225 distinct terms,
  // 150 on average.
  const std::int64_t span = std::max<std::int64_t>(1, mean - lo + 1 + mean / 2);
  std::vector<std::int32_t> seenIn(p.cols, -1), countOf(p.cols, 0), colTotal(p.cols, 0);
  std::vector<std::int32_t> terms;
  std::vector<std::vector<std::int32_t>> rowsCols(p.rows), rowsCounts(p.rows);
  for (int i = 0; i < p.rows; ++i) {
    const int topic = static_cast<int>(rng.below(p.topics));
    const std::int64_t distinct = std::min<std::int64_t>(cap, lo + static_cast<std::int64_t>(rng.below(span)));
    terms.clear();
    while (static_cast<std::int64_t>(terms.size()) < distinct) {
      int j = drawTerm();
      if (rng.uniform() < p.topicShare) {
        // Moves the term to its topic's place in the same block of topics: with 12 topics, topic 5
        // and j = 30, k is 30 - 6 + 5 = 29. Past the last column the drawn term stays.
        const int k = j - j % p.topics + topic;
        if (k < p.cols) j = k;
      }
      // seenIn holds the last row that drew the term, so countOf is reset on first use instead of
      // being cleared whole for each row.
      if (seenIn[j] != i) {
        seenIn[j] = i;
        countOf[j] = 0;
        terms.push_back(j);
      }
      // Repeats raise the count without bringing the row nearer to distinct.
      ++countOf[j];
    }
    // Terms come in drawing order; sorting them before the counts are read keeps both lists
    // parallel and the columns increasing.
    std::sort(terms.begin(), terms.end());
    rowsCols[i] = terms;
    rowsCounts[i].reserve(terms.size());
    for (int j : terms) {
      rowsCounts[i].push_back(countOf[j]);
      colTotal[j] += countOf[j];
    }
  }
  // A term no document drew gets one count in a document of its own choice.
  for (int j = 0; j < p.cols; ++j) {
    if (colTotal[j] != 0) continue;
    // The row depends on the seed, the column and the number of rows, not on how far rng has
    // advanced.
    std::uint64_t h = p.seed ^ (0x51ed270b27u + static_cast<std::uint64_t>(j));
    const int i = static_cast<int>(splitmix64(h) % static_cast<std::uint64_t>(p.rows));
    auto& cols = rowsCols[i];
    // The term is not in the row yet, since its total is 0; inserting at the same offset in both
    // lists keeps them sorted and parallel.
    const auto at = std::lower_bound(cols.begin(), cols.end(), j) - cols.begin();
    cols.insert(cols.begin() + at, j);
    rowsCounts[i].insert(rowsCounts[i].begin() + at, 1);
  }
  t.rowStart.assign(1, 0);
  for (int i = 0; i < p.rows; ++i) {
    t.col.insert(t.col.end(), rowsCols[i].begin(), rowsCols[i].end());
    t.count.insert(t.count.end(), rowsCounts[i].begin(), rowsCounts[i].end());
    // Row i thus runs from rowStart[i] up to, but not including, rowStart[i + 1].
    t.rowStart.push_back(static_cast<std::int64_t>(t.col.size()));
    // Swapping with an empty vector gives the memory back, where clear would keep it, so the table
    // is not held twice in full.
    std::vector<std::int32_t>().swap(rowsCols[i]);
    std::vector<std::int32_t>().swap(rowsCounts[i]);
  }
  return t;
}

SparseParams documentTermParams(std::int64_t nonZeros) {
  SparseParams p;
  // Both sides grow with the square root, so the density stays at 0.003: 750,000 non-zeros give
  // 10,000 x 25,000.
  const double scale = std::sqrt(static_cast<double>(nonZeros) / 3e6);
  p.rows = static_cast<int>(std::lround(20000 * scale));
  p.cols = static_cast<int>(std::lround(50000 * scale));
  p.nonZeros = nonZeros;
  p.seed = 20262;
  return p;
}

std::string describe(const DenseParams& p) {
  char line[256];
  // 17 significant digits let a double be read back exactly.
  std::snprintf(line, sizeof line, "dense rows=%d cols=%d groups=%d mean=%.17g lift=%.17g seed=%llu",
                p.rows, p.cols, p.groups, p.mean, p.lift, static_cast<unsigned long long>(p.seed));
  return line;
}

std::string describe(const SparseParams& p) {
  char line[256];
  std::snprintf(line, sizeof line,
                "sparse rows=%d cols=%d nonzeros=%lld topics=%d topicshare=%.17g zipfoffset=%.17g seed=%llu",
                p.rows, p.cols, static_cast<long long>(p.nonZeros), p.topics, p.topicShare, p.zipfOffset,
                static_cast<unsigned long long>(p.seed));
  return line;
}

bool writeCsv(const DenseTable& t, const std::string& path, bool named) {
  Out out(path);
  if (named) {
    for (int j = 0; j < t.cols; ++j) {
      out.text(",C");
      out.number(j + 1);
    }
    out.put('\n');
  }
  for (int i = 0; i < t.rows; ++i) {
    if (named) {
      out.put('R');
      out.number(i + 1);
    }
    for (int j = 0; j < t.cols; ++j) {
      // A named row already starts with its name, so its first value needs a comma too.
      if (named || j > 0) out.put(',');
      out.number(t.at(i, j));
    }
    out.put('\n');
  }
  return out.close();
}

bool writeMatrixMarket(const SparseTable& t, const std::string& path, const std::string& comment) {
  Out out(path);
  out.text("%%MatrixMarket matrix coordinate integer general\n");
  if (!comment.empty()) out.text("% " + comment + "\n");
  out.number(t.rows);
  out.put(' ');
  out.number(t.cols);
  out.put(' ');
  out.number(t.nonZeros());
  out.put('\n');
  for (int i = 0; i < t.rows; ++i)
    for (std::int64_t k = t.rowStart[i]; k < t.rowStart[i + 1]; ++k) {
      out.number(i + 1);
      out.put(' ');
      out.number(t.col[k] + 1);
      out.put(' ');
      out.number(t.count[k]);
      out.put('\n');
    }
  return out.close();
}

}  // namespace meridot::tables
