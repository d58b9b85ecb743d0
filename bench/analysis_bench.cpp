// Time of the whole computation of an analysis of a 50 x 30 table (the random
// table of the peer fixtures, uniform counts 1..100): masses, matrix, Jacobi
// eigen-decomposition, inertia shares, coordinates, distances and the
// contributions of every point. The Jacobi step is also timed alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "analysis/compute.h"
#include "analysis/jacobi.h"
#include "analysis/run.h"

namespace {

using meridot::AnalysisRun;

// The fixture table when the sources are at hand, else a table of the same kind.
std::unique_ptr<AnalysisRun> loadedTable() {
  auto run = std::make_unique<AnalysisRun>();
  run->rowCount = 50;
  run->columnCount = 30;
  run->factorCount = 4;
  bool loaded = false;
#ifdef MERIDOT_SOURCE_DIR
  std::ifstream in(std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/random.mat");
  int L = 0, C = 0;
  if (in >> L >> C && L == 50 && C == 30) {
    loaded = true;
    for (int i = 1; i <= L; ++i)
      for (int j = 1; j <= C; ++j) loaded = loaded && static_cast<bool>(in >> run->freq[i][j]);
  }
#endif
  if (!loaded) {
    std::fprintf(stderr, "random.mat not found: timing a generated 50 x 30 table\n");
    std::mt19937 gen(19870615);
    std::uniform_int_distribution<int> d(1, 100);
    for (int i = 1; i <= 50; ++i)
      for (int j = 1; j <= 30; ++j) run->freq[i][j] = static_cast<float>(d(gen));
  }
  return run;
}

void BM_WholeAnalysis(benchmark::State& state) {
  const auto table = loadedTable();
  auto run = std::make_unique<AnalysisRun>();
  float sink = 0;
  for (auto _ : state) {
    *run = *table;
    meridot::computeAnalysis(*run);
    for (int j = 1; j <= run->columnCount; ++j) {
      meridot::columnContributions(*run, j);
      sink += run->absContrib[1] + run->relContrib[4];
    }
    for (int i = 1; i <= run->rowCount; ++i) {
      meridot::rowContributions(*run, i);
      sink += run->absContrib[1] + run->relContrib[4];
    }
    benchmark::DoNotOptimize(sink);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WholeAnalysis)->Unit(benchmark::kMicrosecond);

void BM_JacobiOnly(benchmark::State& state) {
  auto prepared = loadedTable();
  meridot::computeMasses(*prepared);
  meridot::buildCorrMatrix(*prepared);
  auto run = std::make_unique<AnalysisRun>();
  for (auto _ : state) {
    *run = *prepared;
    meridot::jacobiEigen(*run, run->columnCount);
    benchmark::DoNotOptimize(run->eigenValues);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_JacobiOnly)->Unit(benchmark::kMicrosecond);

// The cost of the copy of the run that both timings above include.
void BM_CopyOfTheRun(benchmark::State& state) {
  const auto table = loadedTable();
  auto run = std::make_unique<AnalysisRun>();
  for (auto _ : state) {
    *run = *table;
    benchmark::DoNotOptimize(run->freq);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyOfTheRun)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
