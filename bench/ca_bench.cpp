// meridot-ca timed as a whole process against its peers, in the same run, on
// the same generated tables, 10 factors:
//   dense tables of Poisson counts, 2,000 x 500, 5,000 x 1,000 and
//   10,000 x 2,000, against R's ca::ca() and FactoMineR::CA() (the latter up
//   to 5,000 x 1,000: beyond it takes minutes) and the Python route (numpy and
//   scipy: scipy.linalg.eigh of the Gram matrix of the standardized residuals);
//   sparse document x term tables of 1e6, 1e7 and 3e7 non-zeros, against an
//   analysis in R over RSpectra::svds and one in Python over
//   scipy.sparse.linalg.svds, both with S as an operator, never dense.
// The peers read the table with the fastest reader they have: data.table::fread
// in R, pandas in Python (else read.csv / readMM, numpy / scipy.io).
//
// Whole processes, paired and interleaved: each round runs every program once,
// the order turning from round to round, after a round to warm up; shown are
// the median wall time, the largest peak memory (wait4), the median over the
// rounds of each peer's wall time over meridot-ca's of the same round, and the
// peer's own time of its analysis alone (after its reading). meridot-ca runs
// with --timings: its phases are shown under each table.
//
// The floor: a STREAM-like triad (a = b + s c over arrays far larger than the
// caches, 8 threads and every core, the higher taken) measured in the same
// run, at its start (the floors use it) and again at its end. A table's own traffic is that of the
// passes over the table as meridot-ca holds it: 6 over the L x C doubles of a
// dense table (margins, distances, S made from the table: a read and a write,
// the Gram product, the coordinates), one per product over the compressed rows
// of a sparse one (the products it made, from --timings). Floor = traffic /
// bandwidth; every row shows floor / wall, the fraction of the floor reached.
//
// Then the suite's analysis of the 50 x 30 table tests/peers/random.mat: its
// whole computation in this process against ca() in R, timed by R itself over
// many repetitions, in rounds paired the same way.
//
//   ca_bench [--runs N] [--quick] [--only dense|sparse|suite] [--no-peers]
//            [--ca PROGRAM] [--keep DIR]
//   ca_bench --write DIR [--nonzeros N] [--dense ROWSxCOLUMNS]
//                             writes the dense table (default 2000x500) and the
//                             sparse one of N non-zeros (default 3e6) and stops
// --quick times the smallest dense and sparse tables alone.
//
// Without Rscript or Python 3 with numpy and scipy (or one of the R packages:
// ca, FactoMineR, Matrix, RSpectra) those peers are left out and the output
// says so. R's BLAS is the machine's and is named; the Python peers run with
// OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE unset (OpenBLAS then picks its kernel
// for the processor, which threadpoolctl names when installed); R runs with
// the machine's environment as it is.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/compute.h"
#include "analysis/run.h"
#include "support/ca_json.h"
#include "support/ca_tables.h"
#include "support/test_files.h"
#include "support/timed_process.h"

namespace {

namespace fs = std::filesystem;
using meridot::test::ProcessRun;
using meridot::test::runProcess;
namespace tables = meridot::tables;

struct Options {
  int runs = 3;
  bool quick = false;
  bool peers = true;
  std::string only;
  std::string ca;
  std::string keep;
  std::string writeTo;
  std::int64_t nonZeros = 3000000;  // of the sparse table --write writes
  int denseRows = 2000, denseColumns = 500;  // of the dense table --write writes
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---------------------------------------------------------------- the floor

// The best bandwidth of a STREAM triad over `threads` threads, in bytes per
// second, counting the two arrays read and the one written.
double triadBandwidth(int threads) {
  const std::size_t n = std::size_t{1} << 24;  // 16 Mi doubles, 128 MiB an array
  std::unique_ptr<double[]> a(new double[n]), b(new double[n]), c(new double[n]);
  const std::size_t share = n / static_cast<std::size_t>(threads);
  auto inParallel = [&](auto&& body) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      const std::size_t from = share * static_cast<std::size_t>(t);
      const std::size_t to = t + 1 == threads ? n : from + share;
      pool.emplace_back([&body, from, to] { body(from, to); });
    }
    for (auto& th : pool) th.join();
  };
  // Each thread touches its own share first, so that its pages are near it.
  inParallel([&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      a[i] = 0;
      b[i] = 1;
      c[i] = 2;
    }
  });
  double best = 1e30;
  for (int repeat = 0; repeat < 10; ++repeat) {
    const auto start = std::chrono::steady_clock::now();
    inParallel([&](std::size_t from, std::size_t to) {
      double* __restrict x = a.get();
      const double* __restrict y = b.get();
      const double* __restrict z = c.get();
      for (std::size_t i = from; i < to; ++i) x[i] = y[i] + 3.0 * z[i];
    });
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  volatile double sink = a[n / 2];
  (void)sink;
  return 3.0 * 8.0 * static_cast<double>(n) / best;
}

// The higher of the triads at 8 threads and at every core, in bytes per second.
double measureFloor(const char* when) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const double eight = triadBandwidth(std::min(8, cores));
  const double all = triadBandwidth(cores);
  std::printf("bandwidth (STREAM triad, %s): %.1f GB/s with %d threads, %.1f GB/s with %d\n", when, eight / 1e9,
              std::min(8, cores), all / 1e9, cores);
  return std::max(eight, all);
}

// The load average of the machine, as /proc/loadavg gives it ("" elsewhere):
// the peers over OpenBLAS suffer most from a loaded machine, their threads
// waiting for one another.
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0;
  if (!(in >> one >> five)) return "";
  char text[64];
  std::snprintf(text, sizeof text, "load average %.1f (1 min), %.1f (5 min)", one, five);
  return text;
}

// ---------------------------------------------------------------- programs

struct Peers {
  std::string rscript, rBlas;
  bool rDense = false, rFactoMineR = false, rSparse = false, rFread = false;
  std::string python, pythonBlas;
  bool pandas = false;
};

// The environment of the Python peers: OpenBLAS left to choose its kernel.
std::vector<std::string> pythonCommand(const Peers& p, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"env", "-u", "OPENBLAS_CORETYPE", "-u", "OPENBLAS_L2_SIZE", p.python};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Peers findPeers(const fs::path& work) {
  Peers p;
  const fs::path out = work / "peers.out";
  std::string key, value;
  p.rscript = meridot::test::findProgram("Rscript");
  if (!p.rscript.empty()) {
    const ProcessRun r = runProcess(
        {p.rscript, "-e",
         "has <- function(p) requireNamespace(p, quietly = TRUE);"
         "cat('ca', has('ca'), '\\n'); cat('factominer', has('FactoMineR'), '\\n');"
         "cat('sparse', has('Matrix') && has('RSpectra'), '\\n'); cat('fread', has('data.table'), '\\n');"
         "cat('blas', extSoftVersion()[['BLAS']], '\\n')"},
        out.string());
    std::istringstream lines(r.ok() ? meridot::test::readAll(out) : "");
    while (lines >> key >> value) {
      if (key == "ca") p.rDense = value == "TRUE";
      if (key == "factominer") p.rFactoMineR = value == "TRUE";
      if (key == "sparse") p.rSparse = value == "TRUE";
      if (key == "fread") p.rFread = value == "TRUE";
      if (key == "blas") p.rBlas = value;
    }
    if (!r.ok()) p.rscript.clear();
  }
  // Debian's Python first: another one in PATH may lack numpy.
  for (const std::string candidate : {"/usr/bin/python3", "python3"}) {
    const std::string found = meridot::test::findProgram(candidate);
    if (found.empty()) continue;
    Peers probe = p;
    probe.python = found;
    const ProcessRun r = runProcess(
        pythonCommand(probe,
                      {"-c",
                       "import numpy, scipy.linalg, scipy.sparse.linalg\n"
                       "try:\n import pandas; print('pandas', pandas.__version__)\n"
                       "except ImportError: pass\n"
                       "try:\n"
                       " import threadpoolctl\n"
                       " for i in threadpoolctl.threadpool_info():\n"
                       "  if i.get('user_api') == 'blas':\n"
                       "   print('blas', '%s-%s-kernel-%s-%d-threads' % (i.get('internal_api'), i.get('version'),"
                       " i.get('architecture'), i.get('num_threads')))\n"
                       "except ImportError:\n"
                       " print('blas', 'unknown-(no-threadpoolctl)')\n"}),
        out.string());
    if (!r.ok()) continue;
    p.python = found;
    std::istringstream lines(meridot::test::readAll(out));
    while (lines >> key >> value) {
      if (key == "pandas") p.pandas = true;
      if (key == "blas") p.pythonBlas = value;
    }
    break;
  }
  return p;
}

std::string peerScript(const std::string& name) { return std::string(MERIDOT_SOURCE_DIR) + "/bench/peers/" + name; }

struct Program {
  Program(std::string n, std::vector<std::string> a, bool o = false) : name(std::move(n)), argv(std::move(a)), ours(o) {}
  std::string name;
  std::vector<std::string> argv;
  bool ours = false;
  // Measured:
  std::vector<double> walls, analyses, ratios;
  long peakKb = 0;
  std::string reader;
  std::vector<double> singularValues;
  std::string failure;
  std::vector<std::vector<std::pair<std::string, double>>> phases;  // ours: wall time of each phase, per run
  std::vector<std::vector<std::pair<std::string, double>>> cores;   // ours: cores of each phase, per run
  long products = 0;
  bool ok() const { return failure.empty() && !walls.empty(); }
};

// Reads what a peer script prints: its reader, its analysis time, its singular values.
void readPeerOutput(const std::string& text, Program& p) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "analysis-seconds") {
      double s;
      if (words >> s) p.analyses.push_back(s);
    } else if (key == "reader") {
      words >> p.reader;
    } else if (key == "singular-values") {
      p.singularValues.clear();
      double v;
      while (words >> v) p.singularValues.push_back(v);
    }
  }
}

// Reads the phases meridot-ca --timings prints on its error stream.
void readTimings(const std::string& text, Program& p) {
  std::istringstream lines(text);
  std::string line;
  std::vector<std::pair<std::string, double>> walls, cores;
  while (std::getline(lines, line)) {
    char name[32];
    double wall = 0, busy = 0;
    long count = 0;
    if (std::sscanf(line.c_str(), "  %31s %lf s %lf cores", name, &wall, &busy) == 3) {
      walls.push_back({name, wall});
      cores.push_back({name, busy});
    } else if (std::sscanf(line.c_str(), "  products %ld", &count) == 1) {
      p.products = count;
    }
  }
  p.phases.push_back(walls);
  p.cores.push_back(cores);
}

// Runs the programs in rounds, each once a round, the order turning; the
// first round warms up and is not counted.
void runRounds(std::vector<Program>& programs, int runs, const fs::path& work) {
  const std::string out = (work / "run.out").string(), err = (work / "run.err").string();
  const std::size_t n = programs.size();
  for (int round = -1; round < runs; ++round) {
    std::vector<double> wallOf(n, -1);
    for (std::size_t m = 0; m < n; ++m) {
      Program& p = programs[(m + static_cast<std::size_t>(round + 1)) % n];
      if (!p.failure.empty()) continue;
      const ProcessRun r = runProcess(p.argv, out, err);
      if (!r.ok()) {
        std::string e = meridot::test::readAll(err);
        if (e.size() > 300) e = e.substr(0, 300) + "...";
        p.failure = !r.started ? "could not be started"
                    : r.signal  ? "ended by signal " + std::to_string(r.signal)
                                : "exit status " + std::to_string(r.exitStatus) + (e.empty() ? "" : ": " + e);
        continue;
      }
      if (round < 0) continue;
      wallOf[static_cast<std::size_t>(&p - programs.data())] = r.wallSeconds;
      p.walls.push_back(r.wallSeconds);
      p.peakKb = std::max(p.peakKb, r.peakKilobytes);
      if (p.ours)
        readTimings(meridot::test::readAll(err), p);
      else
        readPeerOutput(meridot::test::readAll(out), p);
    }
    if (round < 0 || wallOf[0] <= 0) continue;
    for (std::size_t k = 1; k < n; ++k)
      if (wallOf[k] > 0) programs[k].ratios.push_back(wallOf[k] / wallOf[0]);
  }
}

// Our singular values, from one more run that writes JSON (not timed).
void readOurValues(Program& ours, const fs::path& work) {
  if (!ours.ok()) return;
  const std::string json = (work / "ours.json").string();
  std::vector<std::string> argv(ours.argv.begin(), ours.argv.end() - 1);
  argv.insert(argv.end(), {"--json", json, ours.argv.back()});
  if (runProcess(argv).ok()) ours.singularValues = meridot::test::singularValuesFromJson(meridot::test::readAll(json));
  std::remove(json.c_str());
}

void printTable(const std::vector<Program>& programs, double floorSeconds) {
  std::printf("  %-42s %8s %9s %10s %11s %11s\n", "program", "wall s", "peak MB", "peer/ours", "floor/wall",
              "analysis s");
  for (const Program& p : programs) {
    if (!p.ok()) {
      std::printf("  %-42s failed: %s\n", p.name.c_str(), p.failure.c_str());
      continue;
    }
    const double wall = median(p.walls);
    char ratio[32] = "1.0x", analysis[32] = "-";
    if (!p.ours) std::snprintf(ratio, sizeof ratio, "%.1fx", median(p.ratios));
    if (!p.analyses.empty()) std::snprintf(analysis, sizeof analysis, "%.3f", median(p.analyses));
    std::printf("  %-42s %8.3f %9.1f %10s %10.1f%% %11s\n", p.name.c_str(), wall, p.peakKb / 1024.0, ratio,
                100.0 * floorSeconds / wall, analysis);
  }
}

// meridot-ca's phases: the median wall time and cores of each.
// meridot-ca's phases, and the speed of its reading of the table's text.
void printPhases(const Program& ours, std::uintmax_t textBytes) {
  if (!ours.ok() || ours.phases.empty()) return;
  std::printf("  meridot-ca's phases (median wall s, cores):");
  double reading = 0, readingCores = 0;
  for (std::size_t k = 0; k < ours.phases.front().size(); ++k) {
    std::vector<double> walls, cores;
    for (std::size_t r = 0; r < ours.phases.size(); ++r)
      if (k < ours.phases[r].size()) {
        walls.push_back(ours.phases[r][k].second);
        cores.push_back(ours.cores[r][k].second);
      }
    std::printf(" %s %.3f (%.1f)", ours.phases.front()[k].first.c_str(), median(walls), median(cores));
    if (ours.phases.front()[k].first == "reading") {
      reading = median(walls);
      readingCores = median(cores);
    }
  }
  if (ours.products > 0) std::printf("; %ld products", ours.products);
  std::printf("\n");
  if (reading > 0)
    std::printf("  reading: %.0f MB/s of text (%.0f MB/s a core kept busy)\n", textBytes / 1e6 / reading,
                textBytes / 1e6 / reading / std::max(readingCores, 1e-3));
}

void printAgreement(const Program& ours, const std::vector<Program>& programs) {
  for (const Program& p : programs) {
    if (p.ours || !p.ok() || ours.singularValues.empty() || p.singularValues.empty()) continue;
    const std::size_t n = std::min(ours.singularValues.size(), p.singularValues.size());
    double worst = 0;
    for (std::size_t k = 0; k < n; ++k)
      worst = std::max(worst, std::fabs(ours.singularValues[k] - p.singularValues[k]) / std::fabs(p.singularValues[k]));
    std::printf("  singular values: largest relative difference to %s over %zu factors: %.1e\n", p.name.c_str(), n,
                worst);
  }
}

void printAim(const std::vector<Program>& programs) {
  const Program* fastest = nullptr;
  for (const Program& p : programs)
    if (!p.ours && p.ok() && (!fastest || median(p.ratios) < median(fastest->ratios))) fastest = &p;
  if (!fastest || !programs.front().ok()) return;
  const double ratio = median(fastest->ratios);
  std::printf("  fastest peer (%s) / meridot-ca, whole processes: %.1fx (aim 10x: %s)\n", fastest->name.c_str(), ratio,
              ratio >= 10 ? "met" : "not met");
}

std::vector<std::string> caCommand(const Options& o, const std::string& table, const std::string& method) {
  return {o.ca, "-q", "--timings", "--dims", "10", "--method=" + method, table};
}

std::string readerSuffix(const std::string& reader) { return reader.empty() ? "" : " [" + reader + "]"; }

void benchDense(const Options& o, const Peers& peers, double bandwidth, const fs::path& work) {
  std::vector<std::pair<int, int>> sizes{{2000, 500}, {5000, 1000}, {10000, 2000}};
  if (o.quick) sizes.resize(1);
  for (auto [rows, cols] : sizes) {
    tables::DenseParams p;
    p.rows = rows;
    p.cols = cols;
    p.seed = 20261;
    const std::string table = (work / "dense.csv").string();
    tables::writeCsv(tables::denseTable(p), table);
    const double held = 8.0 * rows * cols, floorSeconds = 6 * held / bandwidth;
    std::printf("\ndense %d x %d, 10 factors (%s)\n  %s\n", rows, cols, tables::describe(p).c_str(),
                loadAverage().c_str());
    std::printf("  text %.1f MB; held %.1f MB; floor %.4f s (6 passes over the held table)\n",
                fs::file_size(table) / 1e6, held / 1e6, floorSeconds);
    std::vector<Program> programs;
    programs.push_back({"meridot-ca", caCommand(o, table, "auto"), true});
    if (peers.rDense)
      programs.push_back({"R ca::ca()", {peers.rscript, peerScript("ca_dense.R"), table, "ca", "10"}});
    if (peers.rFactoMineR && rows <= 5000)
      programs.push_back({"R FactoMineR::CA()", {peers.rscript, peerScript("ca_dense.R"), table, "factominer", "10"}});
    if (!peers.python.empty())
      programs.push_back({"Python numpy/scipy eigh of Gram", pythonCommand(peers, {peerScript("ca_dense.py"), table, "10"})});
    runRounds(programs, o.runs, work);
    readOurValues(programs.front(), work);
    for (Program& q : programs) q.name += readerSuffix(q.reader);
    printTable(programs, floorSeconds);
    printPhases(programs.front(), fs::file_size(table));
    printAim(programs);
    printAgreement(programs.front(), programs);
    std::remove(table.c_str());
  }
}

void benchSparse(const Options& o, const Peers& peers, double bandwidth, const fs::path& work) {
  std::vector<std::int64_t> sizes{1000000, 10000000, 30000000};
  if (o.quick) sizes.resize(1);
  for (std::int64_t n : sizes) {
    const tables::SparseParams p = tables::documentTermParams(n);
    const std::string table = (work / "sparse.mtx").string();
    std::int64_t nonZeros = 0, compressed = 0;
    int rows = 0, cols = 0;
    {
      const tables::SparseTable t = tables::sparseTable(p);
      tables::writeMatrixMarket(t, table, tables::describe(p));
      nonZeros = t.nonZeros();
      compressed = t.compressedBytes();
      rows = t.rows;
      cols = t.cols;
    }
    std::printf("\nsparse %d x %d, %lld non-zeros, 10 factors (%s)\n  %s\n", rows, cols,
                static_cast<long long>(nonZeros), tables::describe(p).c_str(), loadAverage().c_str());
    std::vector<Program> programs;
    programs.push_back({"meridot-ca --method=sparse", caCommand(o, table, "sparse"), true});
    if (peers.rSparse)
      programs.push_back({"R RSpectra::svds() operator", {peers.rscript, peerScript("ca_sparse.R"), table, "10"}});
    if (!peers.python.empty())
      programs.push_back(
          {"Python scipy svds() operator", pythonCommand(peers, {peerScript("ca_sparse.py"), table, "10"})});
    runRounds(programs, o.runs, work);
    readOurValues(programs.front(), work);
    const Program& ours = programs.front();
    const double floorSeconds = static_cast<double>(std::max(1L, ours.products)) * compressed / bandwidth;
    std::printf("  text %.1f MB; compressed %.1f MB; floor %.4f s (%ld products, a pass each)", fs::file_size(table) / 1e6,
                compressed / 1e6, floorSeconds, ours.products);
    if (ours.ok()) std::printf("; meridot-ca peak / compressed %.2f", ours.peakKb * 1024.0 / compressed);
    std::printf("\n");
    for (Program& q : programs) q.name += readerSuffix(q.reader);
    printTable(programs, floorSeconds);
    printPhases(ours, fs::file_size(table));
    printAim(programs);
    printAgreement(ours, programs);
    std::remove(table.c_str());
  }
}

// ---------------------------------------------------------------- the suite's analysis

// The whole computation of the suite's analysis of the table, contributions
// included: microseconds per analysis, the median of batches.
double suiteAnalysisMicroseconds(const meridot::AnalysisRun& table) {
  auto run = std::make_unique<meridot::AnalysisRun>();
  std::vector<double> batches;
  volatile float sink = 0;
  for (int batch = 0; batch < 7; ++batch) {
    const int count = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < count; ++k) {
      *run = table;
      meridot::computeAnalysis(*run);
      for (int j = 1; j <= run->columnCount; ++j) {
        meridot::columnContributions(*run, j);
        sink = sink + run->absContrib[1];
      }
      for (int i = 1; i <= run->rowCount; ++i) {
        meridot::rowContributions(*run, i);
        sink = sink + run->absContrib[1];
      }
    }
    batches.push_back(1e6 * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count);
  }
  return median(batches);
}

void benchSuite(const Options& o, const Peers& peers, const fs::path& work) {
  const std::string source = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/random.mat";
  auto table = std::make_unique<meridot::AnalysisRun>();
  std::ifstream in(source);
  int L = 0, C = 0;
  bool loaded = static_cast<bool>(in >> L >> C) && L == 50 && C == 30;
  table->rowCount = 50;
  table->columnCount = 30;
  table->factorCount = 4;
  for (int i = 1; loaded && i <= L; ++i)
    for (int j = 1; loaded && j <= C; ++j) loaded = static_cast<bool>(in >> table->freq[i][j]);
  std::printf("\nthe suite's analysis (VOLTRIX2) of the 50 x 30 table %s: the whole computation with the\n"
              "contributions, in this process, against ca() in R timed by R over 200 repetitions\n",
              source.c_str());
  if (!loaded) {
    std::printf("  %s cannot be read: not timed\n", source.c_str());
    return;
  }
  std::printf("  %s\n", loadAverage().c_str());
  const bool withR = peers.rDense && peers.rFactoMineR;
  if (!withR) std::printf("  R with ca and FactoMineR not found: the suite's analysis timed alone\n");
  const std::string out = (work / "suite.out").string();
  std::vector<double> ours, theirs, ratios;
  for (int round = -1; round < o.runs; ++round) {
    const double us = suiteAnalysisMicroseconds(*table);
    double caMs = -1;
    if (withR && runProcess({peers.rscript, std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/time_peers.R"}, out).ok()) {
      const std::string text = meridot::test::readAll(out);
      const std::size_t at = text.find("ca():");
      if (at != std::string::npos) caMs = std::atof(text.c_str() + at + 5);
    }
    if (round < 0) continue;
    ours.push_back(us);
    if (caMs > 0) {
      theirs.push_back(caMs * 1000);
      ratios.push_back(caMs * 1000 / us);
    }
  }
  std::printf("  the suite's computation: %.0f us per analysis (median of %d rounds)\n", median(ours), o.runs);
  if (!theirs.empty())
    std::printf("  R ca::ca(): %.0f us per analysis; ca() / the suite's, paired rounds: %.2fx (aim 2.2x: %s)\n",
                median(theirs), median(ratios), median(ratios) >= 2.2 ? "met" : "not met");
}

// ---------------------------------------------------------------- main

int writeTables(const std::string& dir, const Options& o) {
  fs::create_directories(dir);
  tables::DenseParams d;
  d.rows = o.denseRows;
  d.cols = o.denseColumns;
  d.seed = 20261;
  const tables::SparseParams s = tables::documentTermParams(o.nonZeros);
  const bool ok = tables::writeCsv(tables::denseTable(d), dir + "/dense.csv") &&
                  tables::writeMatrixMarket(tables::sparseTable(s), dir + "/sparse.mtx", tables::describe(s));
  std::printf("%s/dense.csv: %s\n%s/sparse.mtx: %s\n", dir.c_str(), tables::describe(d).c_str(), dir.c_str(),
              tables::describe(s).c_str());
  return ok ? 0 : 1;
}

bool parse(int argc, char** argv, Options& o) {
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    auto value = [&](std::string& into) {
      if (k + 1 >= argc) return false;
      into = argv[++k];
      return true;
    };
    std::string v;
    if (a == "--quick") o.quick = true;
    else if (a == "--no-peers") o.peers = false;
    else if (a == "--runs" && value(v)) o.runs = std::max(1, std::atoi(v.c_str()));
    else if (a == "--only" && value(o.only)) {}
    else if (a == "--ca" && value(o.ca)) {}
    else if (a == "--keep" && value(o.keep)) {}
    else if (a == "--write" && value(o.writeTo)) {}
    else if (a == "--nonzeros" && value(v)) o.nonZeros = std::max<std::int64_t>(1000, std::atoll(v.c_str()));
    else if (a == "--dense" && value(v) && std::sscanf(v.c_str(), "%dx%d", &o.denseRows, &o.denseColumns) == 2 &&
             o.denseRows > 0 && o.denseColumns > 0) {}
    else {
      std::fprintf(stderr,
                   "usage: ca_bench [--runs N] [--quick] [--only dense|sparse|suite] [--no-peers] [--ca PROGRAM]\n"
                   "                [--keep DIR]\n"
                   "       ca_bench --write DIR [--nonzeros N] [--dense ROWSxCOLUMNS]\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a file
  Options o;
  o.ca = std::string(MERIDOT_COMPANION_DIR) + "/meridot-ca";
  if (!parse(argc, argv, o)) return 2;
  if (!o.writeTo.empty()) return writeTables(o.writeTo, o);
  std::printf("meridot-ca against its peers in R and Python, whole processes, paired and interleaved\n");
  const bool haveCa = access(o.ca.c_str(), X_OK) == 0;
  if (!haveCa) std::printf("%s is not built: only the suite's analysis is timed\n", o.ca.c_str());
  const fs::path work = o.keep.empty() ? fs::temp_directory_path() / ("meridot-ca-bench-" + std::to_string(getpid()))
                                       : fs::path(o.keep);
  fs::create_directories(work);
  Peers peers;
  if (o.peers) peers = findPeers(work);
  std::printf("meridot-ca: %s; %d rounds after a round to warm up, medians\n", o.ca.c_str(), o.runs);
  if (!o.peers) {
    std::printf("peers: left out (--no-peers)\n");
  } else {
    if (peers.rscript.empty())
      std::printf("R: Rscript not found, the R peers left out\n");
    else
      std::printf("R: %s; BLAS %s; reader %s; packages:%s%s%s\n", peers.rscript.c_str(),
                  peers.rBlas.empty() ? "unknown" : peers.rBlas.c_str(),
                  peers.rFread ? "data.table::fread" : "read.csv/readMM (data.table missing)",
                  peers.rDense ? " ca" : " (ca missing)", peers.rFactoMineR ? " FactoMineR" : " (FactoMineR missing)",
                  peers.rSparse ? " Matrix RSpectra" : " (Matrix or RSpectra missing)");
    if (peers.python.empty())
      std::printf("Python: no Python 3 with numpy and scipy, the Python peers left out\n");
    else
      std::printf("Python: %s; BLAS %s (OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE unset); reader %s\n",
                  peers.python.c_str(), peers.pythonBlas.c_str(), peers.pandas ? "pandas" : "numpy/scipy.io (no pandas)");
  }
  const char* coretype = std::getenv("OPENBLAS_CORETYPE");
  const char* l2 = std::getenv("OPENBLAS_L2_SIZE");
  std::printf("this environment: OPENBLAS_CORETYPE=%s OPENBLAS_L2_SIZE=%s (R runs with them)\n",
              coretype ? coretype : "(unset)", l2 ? l2 : "(unset)");
  double bandwidth = 0;
  if (haveCa && o.only != "suite") bandwidth = measureFloor("at the start");
  if (haveCa && (o.only.empty() || o.only == "dense")) benchDense(o, peers, bandwidth, work);
  if (haveCa && (o.only.empty() || o.only == "sparse")) benchSparse(o, peers, bandwidth, work);
  if (haveCa && o.only != "suite") {
    const double again = measureFloor("at the end");
    std::printf("(the floors above are at %.1f GB/s, the start's; the end's is %.1f GB/s)\n", bandwidth / 1e9,
                again / 1e9);
  }
  if (o.only.empty() || o.only == "suite") benchSuite(o, peers, work);
  if (o.keep.empty()) fs::remove_all(work);
  return 0;
}
