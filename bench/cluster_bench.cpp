// meridot-ca --clusters timed as a whole process against FactoMineR's HCPC
// (after CA(), with 5 factors, its automatic cut and consolidation), on the
// same generated tables of counts: n rows in groups of different profiles
// over 12 columns. R's tree needs its full distance matrix (n^2 / 2 doubles)
// and refuses more than 65,536 points: it runs up to --peer-upto rows.
//
//   cluster_bench [--sizes N,N,...] [--runs K] [--peer-upto N] [--no-peers] [--keep DIR]
//
// Each program runs --runs times (default 3, once past 100,000 rows); the
// median wall time and the largest peak memory (wait4) are shown. Without
// Rscript or FactoMineR the peer is left out and the output says so.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/timed_process.h"

namespace {

namespace fs = std::filesystem;
using meridot::test::ProcessRun;
using meridot::test::runProcess;

void writeTable(const fs::path& path, long rows) {
  std::mt19937_64 random(static_cast<unsigned long>(rows));
  const int groups = 6, cols = 12;
  std::vector<std::vector<double>> profile(groups, std::vector<double>(cols));
  for (auto& p : profile)
    for (double& v : p) v = std::uniform_real_distribution<double>(0.2, 3.0)(random);
  std::ofstream out(path);
  out << "";
  for (int j = 0; j < cols; ++j) out << ",c" << j + 1;
  out << "\n";
  for (long i = 0; i < rows; ++i) {
    const auto& p = profile[static_cast<std::size_t>(i % groups)];
    out << "r" << i + 1;
    for (int j = 0; j < cols; ++j) out << "," << std::poisson_distribution<int>(8.0 * p[static_cast<std::size_t>(j)])(random) + 1;
    out << "\n";
  }
}

struct Timing {
  bool ok = false;
  double seconds = 0;
  long peakKilobytes = 0;
};

Timing timed(const std::vector<std::string>& argv, int runs, const fs::path& folder) {
  std::vector<double> walls;
  Timing t;
  for (int r = 0; r < runs; ++r) {
    const ProcessRun run = runProcess(argv, (folder / "out.txt").string(), (folder / "err.txt").string());
    if (!run.ok()) return t;
    walls.push_back(run.wallSeconds);
    t.peakKilobytes = std::max(t.peakKilobytes, run.peakKilobytes);
  }
  std::sort(walls.begin(), walls.end());
  t.ok = true;
  t.seconds = walls[walls.size() / 2];
  return t;
}

std::string cell(const Timing& t) {
  if (!t.ok) return "      failed";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%8.2f s %6ld MB", t.seconds, t.peakKilobytes / 1024);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes{2000, 10000, 30000, 100000, 1000000};
  int runs = 3;
  long peerUpTo = 10000;  // R's HCPC took 15 GB and more past that
  bool peers = true;
  std::string keep;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--sizes" && k + 1 < argc) {
      sizes.clear();
      std::stringstream s(argv[++k]);
      for (std::string n; std::getline(s, n, ',');) sizes.push_back(std::stol(n));
    } else if (a == "--runs" && k + 1 < argc) runs = std::atoi(argv[++k]);
    else if (a == "--peer-upto" && k + 1 < argc) peerUpTo = std::atol(argv[++k]);
    else if (a == "--no-peers") peers = false;
    else if (a == "--keep" && k + 1 < argc) keep = argv[++k];
    else {
      std::fprintf(stderr, "usage: cluster_bench [--sizes N,N,...] [--runs K] [--peer-upto N] [--no-peers] [--keep DIR]\n");
      return 2;
    }
  }
  const fs::path folder = keep.empty() ? fs::temp_directory_path() / ("cluster_bench." + std::to_string(getpid())) : fs::path(keep);
  fs::create_directories(folder);
  const std::string ca = std::string(MERIDOT_COMPANION_DIR) + "/meridot-ca";
  const std::string rscript = meridot::test::findProgram("Rscript");
  if (peers && (rscript.empty() || !runProcess({rscript, "-e", "library(FactoMineR)"}).ok())) {
    std::printf("Rscript or FactoMineR missing: meridot-ca alone\n");
    peers = false;
  }
  const fs::path peerScript = folder / "hcpc.R";
  std::ofstream(peerScript) << "suppressPackageStartupMessages(library(FactoMineR))\n"
                               "x <- read.csv(commandArgs(TRUE)[1], row.names = 1)\n"
                               "h <- HCPC(CA(x, ncp = 5, graph = FALSE), nb.clust = -1, graph = FALSE)\n"
                               "cat(max(as.integer(h$data.clust$clust)), '\\n')\n";
  std::printf("Ward's tree of the rows on 5 factors, automatic cut, consolidation (whole processes)\n");
  std::printf("(past 20,000 rows meridot-ca makes its tree over 500 centres of a first k-means; the exact\n"
              " tree, --pre-clusters=none, is timed too up to 100,000 rows)\n");
  std::printf("%10s  %-20s  %-20s  %-20s  %s\n", "rows", "meridot-ca", "exact tree", "FactoMineR HCPC", "ratio");
  for (long n : sizes) {
    const fs::path table = folder / ("t" + std::to_string(n) + ".csv");
    writeTable(table, n);
    const int k = n > 100000 ? 1 : runs;
    const Timing ours = timed({ca, table.string(), "--dims", "5", "--clusters", "-q"}, k, folder);
    Timing exact;
    const bool exactRuns = n > 20000 && n <= 100000;
    if (exactRuns) exact = timed({ca, table.string(), "--dims", "5", "--clusters", "--pre-clusters=none", "-q"}, 1, folder);
    Timing theirs;
    const bool peerRuns = peers && n <= peerUpTo;
    if (peerRuns) theirs = timed({rscript, peerScript.string(), table.string()}, k, folder);
    char ratio[32] = "";
    if (ours.ok && theirs.ok) std::snprintf(ratio, sizeof ratio, "%.1fx", theirs.seconds / ours.seconds);
    std::printf("%10ld  %-20s  %-20s  %-20s  %s\n", n, cell(ours).c_str(), exactRuns ? cell(exact).c_str() : "   (the same)",
                peerRuns ? cell(theirs).c_str() : "   not run", ratio);
    std::fflush(stdout);
  }
  if (keep.empty()) fs::remove_all(folder);
  return 0;
}
