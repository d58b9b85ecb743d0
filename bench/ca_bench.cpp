// meridot-ca timed as a whole process against the peers in R, run in the same
// run on the same generated tables:
//   (a) a dense 2,000 x 500 table of Poisson counts, 10 factors, against
//       ca::ca() and FactoMineR::CA();
//   (b) a sparse 20,000 x 50,000 document x term table with Zipf-like column
//       totals and about 3 million non-zeros, 10 factors, against an analysis
//       over RSpectra that never makes the table dense;
//   (c) meridot-ca alone on sparse tables from 1e5 non-zeros up: time and peak
//       memory beside the size of the table held compressed.
// Each program runs once to warm up, then several times; the median wall, user
// and system times and the largest peak memory (wait4) are shown.
//
//   ca_bench [--full] [--runs N] [--peer-runs N] [--no-peers] [--ca PROGRAM]
//            [--only a|b|c] [--keep DIR]
//   ca_bench --write DIR [--nonzeros N]
//                             writes the tables of (a) and (b) and stops; the
//                             sparse one of the same shape with N non-zeros
//
// R's BLAS is the machine's; to time R over another one without changing the
// machine's setting, put its folder first in R_LD_LIBRARY_PATH for this run.
//
// Without Rscript or one of its packages (ca, FactoMineR, Matrix, RSpectra) the
// peers are left out and the output says so.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ca_json.h"
#include "support/ca_tables.h"
#include "support/test_files.h"
#include "support/timed_process.h"

namespace {

namespace fs = std::filesystem;
using meridot::test::ProcessRun;
using meridot::test::runProcess;
namespace tables = meridot::tables;

// The dense table of (a).
tables::DenseParams denseParams() {
  tables::DenseParams p;
  p.rows = 2000;
  p.cols = 500;
  p.seed = 20261;
  return p;
}

struct Options {
  bool full = false;
  bool peers = true;
  int runs = 5;
  int peerRuns = 3;
  std::string only;
  std::string ca;
  std::string keep;
  std::string writeTo;
  std::int64_t nonZeros = 3000000;  // of the sparse table --write writes
};

struct Timing {
  bool ok = false;
  int runs = 0;
  double wall = 0, user = 0, system = 0;
  long peakKb = 0;
  double analysis = -1;  // the peer's own time of the analysis alone, when it says
  std::vector<double> singularValues;
  std::string failure;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Reads the "analysis-seconds" and "singular-values" lines a peer script prints.
void readPeerOutput(const std::string& text, Timing& t, std::vector<double>& analyses) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "analysis-seconds") {
      double s;
      if (words >> s) analyses.push_back(s);
    } else if (key == "singular-values") {
      t.singularValues.clear();
      double v;
      while (words >> v) t.singularValues.push_back(v);
    }
  }
}

// Runs argv once to warm up and then `runs` times. With a jsonPath (for
// meridot-ca) one more run, not timed, writes the results there as JSON and
// their singular values are read: the timed runs write nothing.
Timing timeProgram(const std::vector<std::string>& argv, int runs, const fs::path& work,
                   const std::string& jsonPath = "", bool warmUp = true) {
  Timing t;
  std::vector<double> walls, users, systems, analyses;
  const std::string out = (work / "run.out").string(), err = (work / "run.err").string();
  auto failed = [&](const ProcessRun& r) {
    std::string e = meridot::test::readAll(err);
    if (e.size() > 400) e = e.substr(0, 400) + "...";
    t.failure = !r.started ? "could not be started"
                : r.signal  ? "ended by signal " + std::to_string(r.signal)
                            : "exit status " + std::to_string(r.exitStatus) + (e.empty() ? "" : ": " + e);
    return t;
  };
  for (int k = warmUp ? -1 : 0; k < runs; ++k) {
    const ProcessRun r = runProcess(argv, out, err);
    if (!r.ok()) return failed(r);
    if (k < 0) continue;
    walls.push_back(r.wallSeconds);
    users.push_back(r.userSeconds);
    systems.push_back(r.systemSeconds);
    t.peakKb = std::max(t.peakKb, r.peakKilobytes);
    readPeerOutput(meridot::test::readAll(out), t, analyses);
  }
  if (!jsonPath.empty()) {
    std::vector<std::string> withJson(argv.begin(), argv.end() - 1);
    withJson.insert(withJson.end(), {"--json", jsonPath, argv.back()});
    const ProcessRun r = runProcess(withJson, out, err);
    if (!r.ok()) return failed(r);
    t.singularValues = meridot::test::singularValuesFromJson(meridot::test::readAll(jsonPath));
    std::remove(jsonPath.c_str());
  }
  t.ok = true;
  t.runs = runs;
  t.wall = median(walls);
  t.user = median(users);
  t.system = median(systems);
  if (!analyses.empty()) t.analysis = median(analyses);
  return t;
}

void printHeader() {
  std::printf("  %-28s %9s %9s %8s %9s %11s %9s\n", "program", "wall s", "user s", "sys s", "peak MB",
              "analysis s", "wall/ours");
}

void printRow(const std::string& name, const Timing& t, double ours) {
  if (!t.ok) {
    std::printf("  %-28s failed: %s\n", name.c_str(), t.failure.c_str());
    return;
  }
  char analysis[32] = "-";
  if (t.analysis >= 0) std::snprintf(analysis, sizeof analysis, "%.3f", t.analysis);
  std::printf("  %-28s %9.3f %9.3f %8.3f %9.1f %11s %8.1fx\n", name.c_str(), t.wall, t.user, t.system,
              t.peakKb / 1024.0, analysis, ours > 0 ? t.wall / ours : 0.0);
}

// Largest relative difference over the singular values both have.
double largestDifference(const std::vector<double>& a, const std::vector<double>& b, std::size_t& compared) {
  compared = std::min(a.size(), b.size());
  double worst = 0;
  for (std::size_t k = 0; k < compared; ++k) worst = std::max(worst, std::fabs(a[k] - b[k]) / std::fabs(b[k]));
  return worst;
}

void printAgreement(const std::string& peer, const Timing& ours, const Timing& theirs) {
  if (!ours.ok || !theirs.ok) return;
  std::size_t n = 0;
  const double d = largestDifference(ours.singularValues, theirs.singularValues, n);
  if (n == 0)
    std::printf("  singular values: none to compare with %s\n", peer.c_str());
  else
    std::printf("  singular values: largest relative difference to %s over %zu factors: %.2e\n", peer.c_str(), n,
                d);
}

void printAim(const Timing& ours, const std::vector<const Timing*>& peers) {
  const Timing* faster = nullptr;
  for (const Timing* p : peers)
    if (p->ok && (!faster || p->wall < faster->wall)) faster = p;
  if (!ours.ok || !faster) return;
  const double whole = faster->wall / ours.wall;
  std::printf("  faster peer / meridot-ca, whole processes: %.1fx (aim 10x: %s)\n", whole,
              whole >= 10 ? "met" : "not met");
  if (faster->analysis > 0) {
    const double alone = faster->analysis / ours.wall;
    std::printf("  faster peer's analysis alone / meridot-ca whole process: %.1fx (aim 10x: %s)\n", alone,
                alone >= 10 ? "met" : "not met");
  }
}

struct Peers {
  std::string rscript;
  bool dense = false, sparse = false;
  std::string blas;
};

// Finds Rscript and asks it which packages it has and which BLAS it uses.
Peers findPeers(const fs::path& work) {
  Peers p;
  p.rscript = meridot::test::findProgram("Rscript");
  if (p.rscript.empty()) return p;
  const fs::path out = work / "peers.out";
  const ProcessRun r = runProcess(
      {p.rscript, "-e",
       "has <- function(p) requireNamespace(p, quietly = TRUE);"
       "cat('dense', has('ca') && has('FactoMineR'), '\\n');"
       "cat('sparse', has('Matrix') && has('RSpectra'), '\\n');"
       "cat('blas', extSoftVersion()[['BLAS']], '\\n')"},
      out.string());
  if (!r.ok()) return p;
  std::istringstream lines(meridot::test::readAll(out));
  std::string key, value;
  while (lines >> key >> value) {
    if (key == "dense") p.dense = value == "TRUE";
    if (key == "sparse") p.sparse = value == "TRUE";
    if (key == "blas") p.blas = value;
  }
  return p;
}

std::string peerScript(const std::string& name) {
  return std::string(MERIDOT_SOURCE_DIR) + "/bench/peers/" + name;
}

std::vector<std::string> caCommand(const Options& o, const std::string& table, const std::string& method,
                                   int threads = 0) {
  std::vector<std::string> argv{o.ca, "-q", "--dims", "10", "--method=" + method};
  if (threads > 0) {
    argv.push_back("--threads");
    argv.push_back(std::to_string(threads));
  }
  argv.push_back(table);
  return argv;
}

void benchDense(const Options& o, const Peers& peers, const fs::path& work) {
  const tables::DenseParams p = denseParams();
  const std::string table = (work / "dense.csv").string(), json = (work / "dense.json").string();
  tables::writeCsv(tables::denseTable(p), table);
  std::printf("\n(a) dense %d x %d table of Poisson counts, 10 factors (%s)\n", p.rows, p.cols,
              tables::describe(p).c_str());
  const Timing ours = timeProgram(caCommand(o, table, "auto"), o.runs, work, json);
  const Timing ours1 = timeProgram(caCommand(o, table, "auto", 1), o.runs, work);
  Timing ca, fm;
  if (peers.dense) {
    ca = timeProgram({peers.rscript, peerScript("ca_dense.R"), table, "ca", "10"}, o.peerRuns, work);
    fm = timeProgram({peers.rscript, peerScript("ca_dense.R"), table, "factominer", "10"}, o.peerRuns, work);
  }
  printHeader();
  printRow("meridot-ca", ours, ours.wall);
  printRow("meridot-ca --threads 1", ours1, ours.wall);
  if (!peers.dense) {
    std::printf("  R peers not timed: %s\n",
                peers.rscript.empty() ? "Rscript not found" : "R package ca or FactoMineR missing");
    return;
  }
  printRow("R ca::ca()", ca, ours.wall);
  printRow("R FactoMineR::CA()", fm, ours.wall);
  printAim(ours, {&ca, &fm});
  printAgreement("ca::ca()", ours, ca);
  printAgreement("FactoMineR::CA()", ours, fm);
}

void benchSparse(const Options& o, const Peers& peers, const fs::path& work) {
  const tables::SparseParams p = tables::documentTermParams(3000000);
  const std::string table = (work / "sparse.mtx").string(), json = (work / "sparse.json").string();
  const tables::SparseTable t = tables::sparseTable(p);
  tables::writeMatrixMarket(t, table, tables::describe(p));
  std::printf("\n(b) sparse %d x %d document x term table, %lld non-zeros, 10 factors (%s)\n", t.rows, t.cols,
              static_cast<long long>(t.nonZeros()), tables::describe(p).c_str());
  const Timing ours = timeProgram(caCommand(o, table, "sparse"), o.runs, work, json);
  const Timing ours1 = timeProgram(caCommand(o, table, "sparse", 1), o.runs, work);
  Timing rs;
  if (peers.sparse)
    rs = timeProgram({peers.rscript, peerScript("ca_sparse.R"), table, "10"}, o.peerRuns, work, "", false);
  printHeader();
  printRow("meridot-ca --method=sparse", ours, ours.wall);
  printRow("  the same, --threads 1", ours1, ours.wall);
  const double compressedMb = t.compressedBytes() / 1048576.0;
  if (ours.ok)
    std::printf("  table held compressed: %.1f MB; meridot-ca peak / compressed: %.2f\n", compressedMb,
                ours.peakKb / 1024.0 / compressedMb);
  if (!peers.sparse) {
    std::printf("  R peer not timed: %s\n",
                peers.rscript.empty() ? "Rscript not found" : "R package Matrix or RSpectra missing");
    return;
  }
  printRow("R RSpectra::svds() operator", rs, ours.wall);
  printAim(ours, {&rs});
  printAgreement("RSpectra", ours, rs);
}

void benchGrowth(const Options& o, const fs::path& work) {
  std::vector<std::int64_t> sizes{100000, 300000, 1000000, 3000000};
  if (o.full) {
    sizes.push_back(10000000);
    sizes.push_back(30000000);
  }
  std::printf("\n(c) meridot-ca --method=sparse, 10 factors, as the table grows%s\n",
              o.full ? "" : " (to 3e6 non-zeros; --full goes to 3e7)");
  // The memory aim: a peak of at most twice the packed table plus a modest
  // multiple of (L + C) K doubles; the last column is that multiple.
  std::printf("  packed: the table in compressed rows (8-byte values, 4-byte columns);"
              " excess: (peak - 2 packed) / ((L+C) K doubles)\n");
  std::printf("  %10s %7s %7s %9s %9s %9s %10s %9s %8s %10s %7s\n", "non-zeros", "rows", "columns", "wall s",
              "user s", "peak MB", "packed MB", "(L+C)K MB", "peak/pk", "us/nonzero", "excess");
  const std::string table = (work / "growth.mtx").string();
  for (std::int64_t n : sizes) {
    const tables::SparseParams p = tables::documentTermParams(n);
    std::int64_t nonZeros = 0, rows = 0, cols = 0, packed = 0;
    {
      const tables::SparseTable t = tables::sparseTable(p);
      tables::writeMatrixMarket(t, table, tables::describe(p));
      nonZeros = t.nonZeros();
      rows = t.rows;
      cols = t.cols;
      packed = t.compressedBytes();
    }
    const Timing r = timeProgram(caCommand(o, table, "sparse"), n >= 10000000 ? 1 : o.runs, work, "",
                                 n < 10000000);
    if (!r.ok) {
      std::printf("  %10lld failed: %s\n", static_cast<long long>(nonZeros), r.failure.c_str());
      continue;
    }
    const double packedMb = packed / 1048576.0, factorsMb = (rows + cols) * 10 * 8 / 1048576.0;
    const double peakMb = r.peakKb / 1024.0;
    std::printf("  %10lld %7lld %7lld %9.3f %9.3f %9.1f %10.1f %9.1f %8.2f %10.3f %7.1f\n",
                static_cast<long long>(nonZeros), static_cast<long long>(rows), static_cast<long long>(cols), r.wall,
                r.user, peakMb, packedMb, factorsMb, peakMb / packedMb, 1e6 * r.wall / nonZeros,
                (peakMb - 2 * packedMb) / factorsMb);
  }
  std::remove(table.c_str());
}

int writeTables(const std::string& dir, std::int64_t nonZeros) {
  fs::create_directories(dir);
  const tables::DenseParams d = denseParams();
  const tables::SparseParams s = tables::documentTermParams(nonZeros);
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
    if (a == "--full") o.full = true;
    else if (a == "--no-peers") o.peers = false;
    else if (a == "--runs" && value(v)) o.runs = std::max(1, std::atoi(v.c_str()));
    else if (a == "--peer-runs" && value(v)) o.peerRuns = std::max(1, std::atoi(v.c_str()));
    else if (a == "--only" && value(o.only)) {}
    else if (a == "--ca" && value(o.ca)) {}
    else if (a == "--keep" && value(o.keep)) {}
    else if (a == "--write" && value(o.writeTo)) {}
    else if (a == "--nonzeros" && value(v)) o.nonZeros = std::max<std::int64_t>(1000, std::atoll(v.c_str()));
    else {
      std::fprintf(stderr,
                   "usage: ca_bench [--full] [--runs N] [--peer-runs N] [--no-peers] [--ca PROGRAM]\n"
                   "                [--only a|b|c] [--keep DIR]\n"
                   "       ca_bench --write DIR [--nonzeros N]\n");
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
  if (!o.writeTo.empty()) return writeTables(o.writeTo, o.nonZeros);
  std::printf("meridot-ca against the peers in R\n");
  if (access(o.ca.c_str(), X_OK) != 0) {
    std::printf("%s is not built: nothing to time\n", o.ca.c_str());
    return 0;
  }
  const fs::path work = o.keep.empty() ? fs::temp_directory_path() / ("meridot-ca-bench-" + std::to_string(getpid()))
                                       : fs::path(o.keep);
  fs::create_directories(work);
  Peers peers;
  if (o.peers) peers = findPeers(work);
  std::printf("meridot-ca: %s; %d timed runs after a warm-up, medians\n", o.ca.c_str(), o.runs);
  if (!o.peers)
    std::printf("R peers: left out (--no-peers)\n");
  else if (peers.rscript.empty())
    std::printf("R peers: Rscript not found, meridot-ca timed alone\n");
  else
    std::printf("R peers: %s, %d timed runs; R's BLAS: %s\n", peers.rscript.c_str(), o.peerRuns,
                peers.blas.empty() ? "unknown" : peers.blas.c_str());
  if (o.only.empty() || o.only == "a") benchDense(o, peers, work);
  if (o.only.empty() || o.only == "b") benchSparse(o, peers, work);
  if (o.only.empty() || o.only == "c") benchGrowth(o, work);
  if (o.keep.empty()) fs::remove_all(work);
  return 0;
}
