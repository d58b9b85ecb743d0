// The companions on foreign input, each run as the program it is:
// - meridot-map on results files of 1,000 and 10,000 points (every label
//   placed or left out, pictures written), against R drawing the same number
//   of points with FactoMineR's label placement (autoLab) on 1,000 points and
//   with plain text() labels, placed nowhere, on 10,000;
// - meridot-csv2mat on a generated CSV of about 100 MB: its time and its peak
//   memory against the size of the input, refused as larger than the suite
//   can load, written with --force, and transposed; R's read.csv2 of the same
//   file as the peer.
// The inputs are generated in a temporary folder and removed afterwards.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Child {
  int status = -1;
  double seconds = 0;
  double peakMegabytes = 0;  // the child's largest resident set
  std::string err;
};

// Runs a program in a folder, its standard error kept, and measures it.
Child runIn(const fs::path& folder, const std::vector<std::string>& argv) {
  Child c;
  const fs::path errFile = folder / ".stderr";
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  c.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::ifstream in(errFile);
  c.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return c;
}

struct Folder {
  fs::path dir;
  explicit Folder(const std::string& name) {
    dir = fs::temp_directory_path() / ("meridot-" + name + "-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
};

const std::string companions = MERIDOT_COMPANION_DIR;

bool haveR(const char* package) {
  return std::system(("Rscript -e 'library(" + std::string(package) + ")' >/dev/null 2>&1").c_str()) == 0;
}

// ---- the map ----

// A results file of n points, 60 % rows, and their names: most points in a
// crowd around the origin, a few far out, as on a map of a large table.
void writeResults(const fs::path& dir, int n) {
  std::mt19937 gen(20251223);
  std::normal_distribution<double> crowd(0, 0.15), far(0, 0.6);
  std::bernoulli_distribution out(0.05);
  const int rows = n * 3 / 5, columns = n - rows;
  std::ofstream fac(dir / "BIG.FAC", std::ios::binary);
  fac << " " << rows << "  " << columns << "  4 \r\n";
  char number[32];
  for (int k = 0; k < n; ++k)
    for (int a = 0; a < 4; ++a) {
      double v = out(gen) ? far(gen) : crowd(gen);
      std::snprintf(number, sizeof number, " %.6f ", v);
      fac << number;
    }
  std::ofstream nom(dir / "BIG.NOM", std::ios::binary);
  for (int k = 1; k <= n; ++k) nom << (k <= rows ? "ligne " : "colonne ") << k << "\r\n";
}

void BM_MapProgram(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Folder f("map-bench");
  writeResults(f.dir, n);
  Child last;
  for (auto _ : state) {
    last = runIn(f.dir, {companions + "/meridot-map", "-q", "BIG.FAC"});
    if (last.status != 0) state.SkipWithError(("meridot-map failed: " + last.err).c_str());
    state.SetIterationTime(last.seconds);
  }
  // "meridot-map: N of M points left unlabelled ..."
  double unlabelled = 0;
  if (std::size_t at = last.err.find("meridot-map: "); at != std::string::npos)
    unlabelled = std::atof(last.err.c_str() + at + 13);
  state.counters["points"] = n;
  state.counters["unlabelled"] = unlabelled;
  state.counters["peak_MB"] = last.peakMegabytes;
}
BENCHMARK(BM_MapProgram)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// R: the same number of points and labels on an SVG of the same size.
void BM_MapInR(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool placed = state.range(1) != 0;
  if (!haveR("FactoMineR")) {
    state.SkipWithError("R with FactoMineR is not installed");
    return;
  }
  Folder f("map-peer");
  std::ofstream(f.dir / "peer.R")
      << "set.seed(1)\n"
      << "n <- " << n << "\n"
      << "x <- c(rnorm(n * 0.95, sd = 0.15), rnorm(n * 0.05, sd = 0.6))\n"
      << "y <- c(rnorm(n * 0.95, sd = 0.15), rnorm(n * 0.05, sd = 0.6))\n"
      << "lab <- paste('point', seq_along(x))\n"
      << "svg('peer.svg', width = 1000 / 72, height = 800 / 72)\n"
      << "plot(x, y, pch = 19, cex = 0.6, asp = 1)\n"
      << (placed ? "FactoMineR::autoLab(x, y, labels = lab, cex = 0.7)\n" : "text(x, y, lab, cex = 0.7, pos = 4)\n")
      << "invisible(dev.off())\n";
  for (auto _ : state) {
    Child c = runIn(f.dir, {"Rscript", "peer.R"});
    if (c.status != 0) state.SkipWithError(("Rscript failed: " + c.err).c_str());
    state.SetIterationTime(c.seconds);
  }
  state.counters["points"] = n;
}
BENCHMARK(BM_MapInR)->Args({1000, 1})->Args({10000, 0})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- the converter ----

// About 100 MB of CSV: a header, then rows of a name and 1,000 counts 0..999.
const fs::path& bigCsv() {
  static Folder folder("csv-bench");
  static const fs::path file = [] {
    fs::path p = folder.dir / "big.csv";
    std::ofstream out(p, std::ios::binary);
    std::mt19937 gen(1);
    std::uniform_int_distribution<int> count(0, 999);
    out << "";
    for (int j = 0; j < 1000; ++j) out << ";c" << j;
    out << "\r\n";
    std::string line;
    for (int i = 0; out.tellp() < 100'000'000; ++i) {
      line = "r" + std::to_string(i);
      for (int j = 0; j < 1000; ++j) line += ";" + std::to_string(count(gen));
      line += "\r\n";
      out << line;
    }
    return p;
  }();
  return file;
}

void BM_Csv2Mat(benchmark::State& state) {
  const fs::path& csv = bigCsv();
  const double inputMegabytes = static_cast<double>(fs::file_size(csv)) / (1024.0 * 1024.0);
  std::vector<std::string> args = {companions + "/meridot-csv2mat", "-q"};
  const int mode = static_cast<int>(state.range(0));  // 0 refused, 1 --force, 2 --force --transpose
  if (mode >= 1) args.push_back("--force");
  if (mode == 2) args.push_back("--transpose");
  args.push_back("-o");
  args.push_back("out.MAT");
  args.push_back(csv.filename().string());
  Child last;
  for (auto _ : state) {
    last = runIn(csv.parent_path(), args);
    if (last.status != (mode == 0 ? 1 : 0)) state.SkipWithError(("unexpected end: " + last.err).c_str());
    if (mode == 0 && last.err.find("more than any program of the suite can load") == std::string::npos)
      state.SkipWithError(("not refused for its size: " + last.err).c_str());
    state.SetIterationTime(last.seconds);
  }
  std::error_code ec;
  state.counters["input_MB"] = inputMegabytes;
  state.counters["peak_MB"] = last.peakMegabytes;
  state.counters["peak_per_input"] = last.peakMegabytes / inputMegabytes;
  state.counters["written_MB"] = mode == 0 ? 0 : static_cast<double>(fs::file_size(csv.parent_path() / "out.MAT", ec)) / (1024.0 * 1024.0);
  fs::remove(csv.parent_path() / "out.MAT", ec);
  fs::remove(csv.parent_path() / "out.NOM", ec);
}
BENCHMARK(BM_Csv2Mat)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// R reading the same CSV (semicolons, names down the side and across).
void BM_Csv2MatPeerR(benchmark::State& state) {
  if (!haveR("utils")) {
    state.SkipWithError("R is not installed");
    return;
  }
  const fs::path& csv = bigCsv();
  const double inputMegabytes = static_cast<double>(fs::file_size(csv)) / (1024.0 * 1024.0);
  std::ofstream(csv.parent_path() / "peer.R")
      << "t <- as.matrix(read.csv2('big.csv', row.names = 1, check.names = FALSE))\n"
      << "writeLines(format(as.vector(t(t))), 'peer.txt')\n";
  Child last;
  for (auto _ : state) {
    last = runIn(csv.parent_path(), {"Rscript", "peer.R"});
    if (last.status != 0) state.SkipWithError(("Rscript failed: " + last.err).c_str());
    state.SetIterationTime(last.seconds);
  }
  state.counters["input_MB"] = inputMegabytes;
  state.counters["peak_MB"] = last.peakMegabytes;
  state.counters["peak_per_input"] = last.peakMegabytes / inputMegabytes;
  std::error_code ec;
  fs::remove(csv.parent_path() / "peer.txt", ec);
}
BENCHMARK(BM_Csv2MatPeerR)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
