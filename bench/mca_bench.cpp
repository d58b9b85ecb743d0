// meridot-mca timed as a whole process on generated surveys of 50 questions
// of 2 to 8 categories each (answers drawn around a latent score, so that
// the factors are real), 10 factors:
//   10^5 individuals, against FactoMineR's MCA (read.csv, then MCA) in R;
//   10^6 and 5 x 10^6 individuals, meridot-mca alone.
// meridot-mca runs its two decompositions: the full one from the Burt table
// counted from the codes (its choice for these 250 categories), and the
// Lanczos iterations on the indicator's residuals as an operator.
// Each run's wall time and peak memory (wait4) are shown, beside the size of
// the indicator's column indices (n x Q x 4 bytes). meridot-mca runs the whole
// analysis (the individuals' figures included) without writing them, as
// FactoMineR keeps them in memory; at 10^5 it runs again with --csv, whose
// eigenvalues are compared with FactoMineR's.
//
//   mca_bench [--no-peers] [--sizes N,N,...] [--keep DIR] [--mca PROGRAM]
//
// Without Rscript or FactoMineR the peer is left out and the output says so.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/timed_process.h"

namespace {

namespace fs = std::filesystem;
using meridot::test::ProcessRun;
using meridot::test::runProcess;

constexpr int questions = 50;
constexpr int factors = 10;

std::uint64_t splitmix(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double uniform(std::uint64_t& s) { return static_cast<double>(splitmix(s) >> 11) * 0x1.0p-53; }

// Question q has 2 + q % 7 categories; an individual's answer is its latent
// score (one of two, by question) plus noise, cut at even steps.
void writeSurvey(const fs::path& path, long n) {
  std::ofstream out(path, std::ios::binary);
  std::string buf;
  for (int q = 0; q < questions; ++q) buf += (q ? ",q" : "q") + std::to_string(q + 1);
  buf += "\n";
  std::uint64_t seed = 20261224;
  for (long i = 0; i < n; ++i) {
    const double a = uniform(seed) * 2 - 1, b = uniform(seed) * 2 - 1;
    for (int q = 0; q < questions; ++q) {
      const int m = 2 + q % 7;
      const double score = (q % 2 ? a : b) * 0.8 + (uniform(seed) * 2 - 1) * 0.6;
      int c = static_cast<int>((score + 1.4) / 2.8 * m);
      c = std::clamp(c, 0, m - 1);
      if (q) buf += ',';
      buf += 'c';
      buf += static_cast<char>('1' + c);
    }
    buf += '\n';
    if (buf.size() > (1u << 22)) {
      out << buf;
      buf.clear();
    }
  }
  out << buf;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<double> numbersOf(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The eigenvalues of meridot-mca's eigenvalue CSV.
std::vector<double> eigenvaluesOf(const fs::path& csv) {
  std::vector<double> v;
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const std::size_t a = line.find(','), b = line.find(',', a + 1);
    v.push_back(std::stod(line.substr(a + 1, b - a - 1)));
  }
  return v;
}

void show(const char* who, long n, const ProcessRun& r) {
  const double indices = static_cast<double>(n) * questions * 4 / 1048576.0;
  std::printf("%-12s %9ld %10.2f %12.0f %14.0f  %s\n", who, n, r.wallSeconds, r.peakKilobytes / 1024.0, indices,
              r.ok() ? "" : "(failed)");
}

}  // namespace

int main(int argc, char** argv) {
  bool peers = true;
  std::vector<long> sizes = {100000, 1000000, 5000000};
  std::string mca = std::string(MERIDOT_COMPANION_DIR) + "/meridot-mca";
  std::string keep;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--no-peers") peers = false;
    else if (a == "--sizes" && k + 1 < argc) {
      sizes.clear();
      std::stringstream s(argv[++k]);
      for (std::string item; std::getline(s, item, ',');) sizes.push_back(static_cast<long>(std::stod(item)));
    } else if (a == "--keep" && k + 1 < argc) keep = argv[++k];
    else if (a == "--mca" && k + 1 < argc) mca = argv[++k];
    else {
      std::fprintf(stderr, "usage: mca_bench [--no-peers] [--sizes N,N,...] [--keep DIR] [--mca PROGRAM]\n");
      return 2;
    }
  }
  const std::string rscript = meridot::test::findProgram("Rscript");
  const std::string script = std::string(MERIDOT_SOURCE_DIR) + "/bench/peers/mca_factominer.R";
  if (peers && rscript.empty()) {
    std::printf("Rscript not found: FactoMineR is left out\n");
    peers = false;
  }
  if (peers && !runProcess({rscript, "-e", "library(FactoMineR)"}).ok()) {
    std::printf("FactoMineR not installed: it is left out\n");
    peers = false;
  }
  const fs::path dir = keep.empty() ? fs::temp_directory_path() / ("mca_bench." + std::to_string(getpid())) : fs::path(keep);
  fs::create_directories(dir);
  std::printf("Multiple correspondence analysis: %d questions of 2-8 categories, %d factors, %ld cores\n", questions,
              factors, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-12s %9s %10s %12s %14s\n", "program", "n", "wall (s)", "peak (MiB)", "indices (MiB)");
  for (long n : sizes) {
    const fs::path survey = dir / ("survey" + std::to_string(n) + ".csv");
    writeSurvey(survey, n);
    const std::string base = (dir / ("out" + std::to_string(n))).string();
    const ProcessRun ours = runProcess({mca, survey.string(), "-k", std::to_string(factors), "-q"});
    show("meridot-mca", n, ours);
    // The path of the surveys with many categories: Lanczos on the indicator's residuals.
    show("  lanczos", n, runProcess({mca, survey.string(), "-k", std::to_string(factors), "-q", "--decomposition=lanczos"}));
    if (peers && n <= 100000) {
      const ProcessRun files = runProcess({mca, survey.string(), "-k", std::to_string(factors), "-q", "--csv", "-o", base});
      show("  with --csv", n, files);
      const fs::path eig = dir / "factominer.txt";
      const ProcessRun r = runProcess({rscript, script, survey.string(), std::to_string(factors)}, eig.string());
      show("FactoMineR", n, r);
      const std::vector<double> theirs = numbersOf(readAll(eig)), mine = eigenvaluesOf(base + "-eig.csv");
      double worst = 0;
      for (std::size_t f = 0; f < theirs.size() && f < mine.size(); ++f)
        worst = std::max(worst, std::fabs(theirs[f] - mine[f]) / theirs[f]);
      if (r.ok() && ours.ok())
        std::printf("  speed-up %.1fx; first %zu eigenvalues agree to %.1e relative\n", r.wallSeconds / ours.wallSeconds,
                    std::min(theirs.size(), mine.size()), worst);
    }
    std::error_code ec;
    if (keep.empty()) fs::remove(survey, ec);
  }
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}
