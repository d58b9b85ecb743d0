// meridot-ca-mpi under mpirun against meridot-ca, in the same run on the same
// generated document x term tables (Zipf-like column totals, as ca_bench's):
//   strong scaling: tables of 1e7 and 3e7 non-zeros at 1, 2, 4 and 8 ranks,
//     beside meridot-ca with as many threads and with every core;
//   weak scaling: 2.5e6 non-zeros per rank, the table growing with the ranks;
//   the same 3e7 table read from PETSc's binary form (meridot-mtx2petsc);
// each with the slowest rank's time of each step (--timings) and the peak
// memory of the ranks. Every run is made once to warm up, then --runs times;
// the medians are shown (the conversion is timed once). 10 factors each time.
//
//   mpi_bench [--runs N] [--ranks 1,2,4,8] [--tables 1e7,3e7] [--strong-only] [--csv] [--quick] [--keep DIR]
//
// --tables: the non-zeros of the tables of the strong scaling.
// --strong-only: the strong scaling alone.
// --csv: both programs write the CSV files of the results (meridot-ca-mpi's
//   rows by every rank), beside the analysis timed without them.
// --quick: tables ten times smaller (a check that the benchmark runs).
// The machine's other work shows in the times: run it on a quiet machine.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ca_tables.h"
#include "support/timed_process.h"

namespace {

namespace fs = std::filesystem;
namespace tables = meridot::tables;
using meridot::test::ProcessRun;

const std::string kCompanions = MERIDOT_COMPANION_DIR;

struct Settings {
  int runs = 3;
  std::vector<int> ranks{1, 2, 4, 8};
  double scale = 1;
  std::string keep;
  std::vector<double> tables{1e7, 3e7};
  bool strongOnly = false, csv = false;
};

struct Timing {
  bool ok = false;
  double wall = 0;
  long peakKb = 0;
  std::string steps;  // meridot-ca-mpi's --timings line, without its name
  std::string failure;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Timing timed(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& folder, int runs) {
  Timing t;
  std::vector<double> walls;
  const std::string err = (folder / "bench-err").string();
  for (int k = 0; k <= runs; ++k) {
    const ProcessRun r = meridot::test::runProcess(argv, "", err, env);
    if (!r.ok()) {
      t.failure = slurp(err);
      return t;
    }
    if (k == 0 && runs > 0) continue;  // the warm-up
    walls.push_back(r.wallSeconds);
    t.peakKb = std::max(t.peakKb, r.peakKilobytes);
    const std::string text = slurp(err);
    const std::size_t at = text.find("timings: ");
    if (at != std::string::npos) t.steps = text.substr(at + 9, text.find('\n', at) - at - 9);
  }
  t.ok = true;
  t.wall = median(walls);
  return t;
}

std::vector<std::string> mpirun(int ranks) {
  std::vector<std::string> argv{meridot::test::findProgram("mpirun")};
  if (geteuid() == 0) argv.push_back("--allow-run-as-root");
  for (const char* a : {"--oversubscribe", "--bind-to", "core", "-n"}) argv.push_back(a);
  argv.push_back(std::to_string(ranks));
  return argv;
}

const std::vector<std::string> kMpiEnv = {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1",
                                          "OMPI_MCA_btl_vader_single_copy_mechanism=none"};

void show(const std::string& what, const Timing& t) {
  if (!t.ok) {
    std::printf("  %-34s failed: %s\n", what.c_str(), t.failure.substr(0, 200).c_str());
    return;
  }
  std::printf("  %-34s %8.3f s  peak %7.1f MB\n", what.c_str(), t.wall, static_cast<double>(t.peakKb) / 1024.0);
  if (!t.steps.empty()) std::printf("  %-34s %s\n", "", t.steps.c_str());
  std::fflush(stdout);
}

std::string tableOf(std::int64_t nonZeros, const fs::path& folder) {
  const fs::path path = folder / ("dt" + std::to_string(nonZeros) + ".mtx");
  if (!fs::exists(path)) {
    const tables::SparseParams p = tables::documentTermParams(nonZeros);
    const tables::SparseTable t = tables::sparseTable(p);
    if (!tables::writeMatrixMarket(t, path.string(), tables::describe(p))) {
      std::fprintf(stderr, "mpi_bench: cannot write %s\n", path.c_str());
      std::exit(1);
    }
    std::printf("table %s: %d x %d, %lld non-zeros, %.0f MB as text\n", path.filename().c_str(), t.rows, t.cols,
                static_cast<long long>(t.nonZeros()), static_cast<double>(fs::file_size(path)) / 1e6);
  }
  return path.string();
}

// The CSV files of the results, in the folder of the tables (written over at each run).
std::vector<std::string> csvFiles(const fs::path& folder) { return {"--csv", "-o", (folder / "results").string()}; }

Timing runCa(const std::string& table, int threads, const fs::path& folder, int runs, bool csv = false) {
  std::vector<std::string> argv{kCompanions + "/meridot-ca", "-q", "--dims", "10"};
  if (threads > 0) argv.push_back("--threads=" + std::to_string(threads));
  if (csv)
    for (const std::string& a : csvFiles(folder)) argv.push_back(a);
  argv.push_back(table);
  return timed(argv, {}, folder, runs);
}

Timing runMpi(const std::string& table, int ranks, const fs::path& folder, int runs, bool csv = false) {
  std::vector<std::string> argv = mpirun(ranks);
  for (const std::string& a : {kCompanions + "/meridot-ca-mpi", std::string("-q"), std::string("--timings"),
                               std::string("--dims"), std::string("10")})
    argv.push_back(a);
  if (csv)
    for (const std::string& a : csvFiles(folder)) argv.push_back(a);
  argv.push_back(table);
  return timed(argv, kMpiEnv, folder, runs);
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--runs" && k + 1 < argc) s.runs = std::max(1, std::atoi(argv[++k]));
    else if (a == "--quick") s.scale = 0.1;
    else if (a == "--keep" && k + 1 < argc) s.keep = argv[++k];
    else if (a == "--strong-only") s.strongOnly = true;
    else if (a == "--csv") s.csv = true;
    else if (a == "--tables" && k + 1 < argc) {
      s.tables.clear();
      std::stringstream list(argv[++k]);
      for (std::string n; std::getline(list, n, ',');) s.tables.push_back(std::max(1e3, std::atof(n.c_str())));
    }
    else if (a == "--ranks" && k + 1 < argc) {
      s.ranks.clear();
      std::stringstream list(argv[++k]);
      for (std::string n; std::getline(list, n, ',');) s.ranks.push_back(std::max(1, std::atoi(n.c_str())));
    } else {
      std::fprintf(stderr,
                   "usage: mpi_bench [--runs N] [--ranks 1,2,4,8] [--tables 1e7,3e7] [--strong-only] [--csv] [--quick] "
                   "[--keep DIR]\n");
      return 2;
    }
  }
  std::printf("== meridot-ca-mpi against meridot-ca (10 factors; medians of %d runs after a warm-up)\n", s.runs);
  if (meridot::test::findProgram("mpirun").empty() || access((kCompanions + "/meridot-ca-mpi").c_str(), X_OK) != 0) {
    std::printf("mpirun or meridot-ca-mpi is missing (Open MPI, PETSc and SLEPc): nothing to time\n");
    return 0;
  }
  const fs::path folder = s.keep.empty() ? fs::temp_directory_path() / ("mpi_bench." + std::to_string(getpid()))
                                         : fs::path(s.keep);
  fs::create_directories(folder);
  std::printf("cores: %ld; tables in %s\n", sysconf(_SC_NPROCESSORS_ONLN), folder.c_str());

  std::printf("\n-- strong scaling: the same table at every count of ranks\n");
  for (const double n : s.tables) {
    const std::string table = tableOf(static_cast<std::int64_t>(n * s.scale), folder);
    std::printf("%s\n", fs::path(table).filename().c_str());
    show("meridot-ca, every core", runCa(table, 0, folder, s.runs));
    if (s.csv) show("meridot-ca, every core, --csv", runCa(table, 0, folder, s.runs, true));
    for (int p : s.ranks) {
      show("meridot-ca, " + std::to_string(p) + " thread(s)", runCa(table, p, folder, s.runs));
      show("meridot-ca-mpi, " + std::to_string(p) + " rank(s)", runMpi(table, p, folder, s.runs));
      if (s.csv) show("meridot-ca-mpi, " + std::to_string(p) + " rank(s), --csv", runMpi(table, p, folder, s.runs, true));
    }
  }
  if (s.strongOnly) {
    if (s.keep.empty()) fs::remove_all(folder);
    return 0;
  }

  std::printf("\n-- the 3e7 table in PETSc's binary form (meridot-mtx2petsc), read by rows\n");
  {
    const std::string table = tableOf(static_cast<std::int64_t>(3e7 * s.scale), folder);
    const std::string binary = fs::path(table).replace_extension(".petsc").string();
    std::vector<std::string> convert = mpirun(4);
    for (const std::string& a : {kCompanions + "/meridot-mtx2petsc", std::string("--force"), table}) convert.push_back(a);
    show("meridot-mtx2petsc, 4 ranks", timed(convert, kMpiEnv, folder, 0));
    for (int p : s.ranks) show("meridot-ca-mpi, " + std::to_string(p) + " rank(s)", runMpi(binary, p, folder, s.runs));
  }

  std::printf("\n-- weak scaling: 2.5e6 non-zeros per rank\n");
  for (int p : s.ranks) {
    const std::string table = tableOf(static_cast<std::int64_t>(2.5e6 * p * s.scale), folder);
    std::printf("%s\n", fs::path(table).filename().c_str());
    show("meridot-ca, every core", runCa(table, 0, folder, s.runs));
    show("meridot-ca-mpi, " + std::to_string(p) + " rank(s)", runMpi(table, p, folder, s.runs));
  }
  if (s.keep.empty()) fs::remove_all(folder);
  return 0;
}
