// Writing and reading back the largest table the entry program makes: 126 x 126
// values under a stacked header, through the file channels.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/console.h"
#include "common/files.h"
#include "common/tablefile.h"

namespace {

namespace fs = std::filesystem;

constexpr int side = 126;

// A folder of its own for the benchmark's files, made the current folder.
struct BenchFolder {
  fs::path previous = fs::current_path();
  fs::path path = fs::temp_directory_path() / ("meridot-bench-" + std::to_string(getpid()));
  BenchFolder() {
    fs::create_directories(path);
    fs::current_path(path);
  }
  ~BenchFolder() {
    fs::current_path(previous);
    fs::remove_all(path);
  }
};

// Values of several lengths of number text, as typed tables have.
float valueAt(int i, int j) { return static_cast<float>((i * 131 + j * 17) % 1000) / 8.0f; }

void writeTable(meridot::FileChannels& files) {
  files.open(1, "BENCH.MAT", 'O');
  meridot::writeStackedHeader(files, 1, side, side);
  for (int i = 1; i <= side; ++i)
    for (int j = 1; j <= side; ++j) meridot::writeValueLine(files, 1, valueAt(i, j));
  files.closeAll();
}

void BM_WriteTable126(benchmark::State& state) {
  BenchFolder folder;
  meridot::FileChannels files;
  for (auto _ : state) writeTable(files);
  state.counters["bytes"] = static_cast<double>(fs::file_size("BENCH.MAT"));
}
BENCHMARK(BM_WriteTable126)->Unit(benchmark::kMillisecond);

void BM_ReadTable126(benchmark::State& state) {
  BenchFolder folder;
  meridot::FileChannels files;
  writeTable(files);
  for (auto _ : state) {
    files.open(1, "BENCH.MAT", 'I');
    float rows = files.readFileNumber(1);
    float columns = files.readFileNumber(1);
    float sum = 0;
    for (int k = 0; k < static_cast<int>(rows * columns); ++k) sum += files.readFileNumber(1);
    files.closeAll();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadTable126)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
