// Time of the whole computation of an analysis of a 50 x 30 table (the random
// table of the peer fixtures, uniform counts 1..100): masses, matrix, Jacobi
// eigen-decomposition, inertia shares, coordinates, distances and the
// contributions of every point. The Jacobi step is also timed alone.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>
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

// ---- the whole program, and the peers in R ----

// Runs a command with the given standard input in a folder; answers its exit status.
int runIn(const std::string& folder, const std::vector<std::string>& argv, const std::string& input,
          const std::vector<std::string>& env = {}) {
  int in[2];
  if (pipe(in) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder with the table as RANDOM.MAT, the analysis program, and a menu
// program that ends at once (the run ends where it starts the menu).
struct RunFolder {
  std::filesystem::path dir;
  RunFolder() {
    dir = std::filesystem::temp_directory_path() / ("meridot-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/random.mat",
                               dir / "RANDOM.MAT", std::filesystem::copy_options::overwrite_existing);
    std::error_code ec;
    std::filesystem::create_symlink(std::string(MERIDOT_SUITE_DIR) + "/VOLTRIX2.EXE", dir / "VOLTRIX2.EXE", ec);
    std::filesystem::create_symlink("/bin/true", dir / "MERIDOT.EXE", ec);
    std::ofstream(dir / "peer.R") << "library(ca)\n"
                                     "x <- scan('RANDOM.MAT', quiet = TRUE)\n"
                                     "m <- matrix(x[-(1:2)], nrow = x[1], byrow = TRUE)\n"
                                     "r <- ca(m, nd = 4)\n";
  }
  ~RunFolder() { std::filesystem::remove_all(dir); }
};

// From the start of the program to the results file (and the start of the menu).
void BM_ProgramRun(benchmark::State& state) {
  RunFolder f;
  for (auto _ : state) {
    if (runIn(f.dir, {"./VOLTRIX2.EXE"}, "RANDOM\rN\rN\r", {"MERIDOT_PRINTER=/dev/null"}) != 0)
      state.SkipWithError("the analysis program failed");
  }
  if (!std::filesystem::exists(f.dir / "RANDOM.FAC")) state.SkipWithError("no results file");
}
BENCHMARK(BM_ProgramRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

bool haveR() { return std::system("Rscript -e 'library(ca); library(FactoMineR)' >/dev/null 2>&1") == 0; }

// An Rscript that loads the same table and runs ca().
void BM_RscriptCa(benchmark::State& state) {
  if (!haveR()) {
    state.SkipWithError("R with ca and FactoMineR is not installed");
    return;
  }
  RunFolder f;
  for (auto _ : state) {
    if (runIn(f.dir, {"Rscript", "peer.R"}, "") != 0) state.SkipWithError("Rscript failed");
  }
}
BENCHMARK(BM_RscriptCa)->Unit(benchmark::kMillisecond)->Iterations(10);

// ca() and CA() in-process in R, timed by R itself over many repetitions.
void BM_PeersInProcess(benchmark::State& state) {
  if (!haveR()) {
    state.SkipWithError("R with ca and FactoMineR is not installed");
    return;
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    std::string cmd = "Rscript " + std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/time_peers.R";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
  }
  double ca = 0, fm = 0;
  std::size_t at = out.find("ca():");
  if (at != std::string::npos) ca = std::atof(out.c_str() + at + 5);
  at = out.find("CA():");
  if (at != std::string::npos) fm = std::atof(out.c_str() + at + 5);
  state.counters["ca_ms"] = ca;
  state.counters["CA_ms"] = fm;
}
BENCHMARK(BM_PeersInProcess)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
