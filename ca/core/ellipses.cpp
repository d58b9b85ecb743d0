#include "ca/core/ellipses.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "ca/core/parallel.h"

namespace meridot::ca {

namespace {

using Index = std::ptrdiff_t;

// The seed of one resample: splitmix64 over the seed and the resample's number.
std::uint64_t resampleSeed(std::uint64_t seed, std::uint64_t resample) {
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * (resample + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

struct Cell {
  Index row, column;  // positions among the active rows and columns
  double count;
};

// The cells of the active table with a count above zero.
std::vector<Cell> activeCells(const Table& table, const Result& r) {
  std::vector<Index> rowAt(static_cast<std::size_t>(table.rows), -1), columnAt(static_cast<std::size_t>(table.columns), -1);
  for (std::size_t k = 0; k < r.rows.index.size(); ++k) rowAt[static_cast<std::size_t>(r.rows.index[k])] = static_cast<Index>(k);
  for (std::size_t k = 0; k < r.columns.index.size(); ++k)
    columnAt[static_cast<std::size_t>(r.columns.index[k])] = static_cast<Index>(k);
  std::vector<Cell> cells;
  for (Index i = 0; i < table.rows; ++i) {
    const Index ri = rowAt[static_cast<std::size_t>(i)];
    if (ri < 0) continue;
    if (!table.sparse) {
      for (Index j = 0; j < table.columns; ++j) {
        const Index cj = columnAt[static_cast<std::size_t>(j)];
        if (cj >= 0 && table.dense(i, j) > 0) cells.push_back({ri, cj, table.dense(i, j)});
      }
      continue;
    }
    for (SparseTable::InnerIterator it(table.sparseCells, i); it; ++it) {
      const Index cj = columnAt[static_cast<std::size_t>(it.col())];
      if (cj >= 0 && it.value() > 0) cells.push_back({ri, cj, it.value()});
    }
  }
  return cells;
}

// Sums over the resamples of one block, relative to the point's own place
// (so that the squares do not lose the small spread to a large mean).
struct Sums {
  Eigen::MatrixXd first;               // point x factor
  std::vector<Eigen::MatrixXd> second;  // per point: factor x factor
  std::vector<int> samples;
  Sums(Index points, int k) : first(Eigen::MatrixXd::Zero(points, k)),
        second(static_cast<std::size_t>(points), Eigen::MatrixXd::Zero(k, k)), samples(static_cast<std::size_t>(points), 0) {}
  void add(Index point, const Eigen::VectorXd& d) {
    first.row(point) += d.transpose();
    second[static_cast<std::size_t>(point)].noalias() += d * d.transpose();
    ++samples[static_cast<std::size_t>(point)];
  }
  void add(const Sums& o) {
    first += o.first;
    for (std::size_t p = 0; p < second.size(); ++p) {
      second[p] += o.second[p];
      samples[p] += o.samples[p];
    }
  }
};

std::vector<ResampledPoint> cloudsOf(const Sums& s, const Eigen::MatrixXd& own) {
  std::vector<ResampledPoint> out;
  for (Index p = 0; p < s.first.rows(); ++p) {
    ResampledPoint r;
    const int n = s.samples[static_cast<std::size_t>(p)];
    r.samples = n;
    const Eigen::VectorXd d = s.first.row(p).transpose() / std::max(n, 1);
    r.mean = own.row(p).transpose() + d;
    r.covariance = n > 1 ? Eigen::MatrixXd((s.second[static_cast<std::size_t>(p)] - n * d * d.transpose()) / (n - 1))
                         : Eigen::MatrixXd::Zero(d.size(), d.size());
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

Ellipses resampleEllipses(const Table& table, const Result& r, const EllipseOptions& options) {
  Ellipses e;
  e.resamples = options.resamples;
  e.seed = options.seed;
  e.factors = std::min<int>(static_cast<int>(r.eigenvalues.size()), ellipseFactors);
  const int k = e.factors;
  const Index nr = static_cast<Index>(r.rows.index.size()), nc = static_cast<Index>(r.columns.index.size());
  const std::vector<Cell> cells = activeCells(table, r);
  double total = 0;
  for (const Cell& c : cells) total += c.count;
  const Eigen::MatrixXd rowStandard = r.rows.standard.leftCols(k), columnStandard = r.columns.standard.leftCols(k);
  const Eigen::MatrixXd rowOwn = r.rows.principal.leftCols(k), columnOwn = r.columns.principal.leftCols(k);
  // The draws: the count of each cell given the counts drawn before it, a
  // binomial of what is left of the total and of the share of the cells left.
  // The total is a whole number of counts, as rmultinom takes it.
  const long long size = std::llround(total);
  // A fixed split of the resamples into blocks, summed in their order: the
  // same figures whatever the number of threads. 48 blocks share out evenly
  // over 2, 3, 4, 6, 8, 12, 16 or 24 threads; fewer when their sums would
  // take more than 256 MB.
  const double blockBytes = 8.0 * static_cast<double>(nr + nc) * (k * k + k + 1);
  const int affordable = static_cast<int>(std::clamp(256e6 / std::max(blockBytes, 1.0), 1.0, 48.0));
  const int blocks = std::max(1, std::min({48, affordable, options.resamples}));
  std::vector<Sums> rowSums(static_cast<std::size_t>(blocks), Sums(nr, k)), columnSums(static_cast<std::size_t>(blocks), Sums(nc, k));
  WorkerPool pool(threadsFor(options.threads));
  pool.run(blocks, [&](int block) {
    Eigen::MatrixXd rowAcc(nr, k), columnAcc(nc, k);
    Eigen::VectorXd rowTotal(nr), columnTotal(nc);
    std::vector<long long> drawn(cells.size());
    for (int s = block; s < options.resamples; s += blocks) {
      std::mt19937_64 engine(resampleSeed(options.seed, static_cast<std::uint64_t>(s)));
      long long left = size;
      double shareLeft = total;
      for (std::size_t c = 0; c < cells.size(); ++c) {
        long long n = 0;
        if (left > 0) {
          const double p = c + 1 == cells.size() ? 1.0 : std::clamp(cells[c].count / shareLeft, 0.0, 1.0);
          n = p >= 1 ? left : std::binomial_distribution<long long>(left, p)(engine);
        }
        drawn[c] = n;
        left -= n;
        shareLeft -= cells[c].count;
      }
      rowAcc.setZero();
      columnAcc.setZero();
      rowTotal.setZero();
      columnTotal.setZero();
      for (std::size_t c = 0; c < cells.size(); ++c) {
        if (drawn[c] == 0) continue;
        const double n = static_cast<double>(drawn[c]);
        rowAcc.row(cells[c].row) += n * columnStandard.row(cells[c].column);
        columnAcc.row(cells[c].column) += n * rowStandard.row(cells[c].row);
        rowTotal[cells[c].row] += n;
        columnTotal[cells[c].column] += n;
      }
      // Each resampled profile placed by the transition formula; a point with
      // nothing drawn has no place in that resample.
      for (Index i = 0; i < nr; ++i)
        if (rowTotal[i] > 0)
          rowSums[static_cast<std::size_t>(block)].add(i, (rowAcc.row(i) / rowTotal[i] - rowOwn.row(i)).transpose());
      for (Index j = 0; j < nc; ++j)
        if (columnTotal[j] > 0)
          columnSums[static_cast<std::size_t>(block)].add(j, (columnAcc.row(j) / columnTotal[j] - columnOwn.row(j)).transpose());
    }
  });
  for (int b = 1; b < blocks; ++b) {
    rowSums[0].add(rowSums[static_cast<std::size_t>(b)]);
    columnSums[0].add(columnSums[static_cast<std::size_t>(b)]);
  }
  e.rows = cloudsOf(rowSums[0], rowOwn);
  e.columns = cloudsOf(columnSums[0], columnOwn);
  return e;
}

PlaneEllipse planeEllipse(const Eigen::VectorXd& mean, const Eigen::MatrixXd& covariance, int a, int b, double level) {
  PlaneEllipse p;
  p.centreX = mean[a];
  p.centreY = mean[b];
  const double sxx = covariance(a, a), syy = covariance(b, b), sxy = covariance(a, b);
  // The eigenvalues of the 2 x 2 covariance, largest first.
  const double mid = (sxx + syy) / 2, half = std::sqrt(std::max(0.0, (sxx - syy) * (sxx - syy) / 4 + sxy * sxy));
  const double t2 = -2 * std::log(1 - level);
  p.major = std::sqrt(std::max(0.0, t2 * (mid + half)));
  p.minor = std::sqrt(std::max(0.0, t2 * (mid - half)));
  p.angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
  return p;
}

}  // namespace meridot::ca
