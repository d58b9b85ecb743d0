// For the tests of the companion programs: the published tables of tests/peers
// and their coordinates from R, the analysis program run in-process on a
// table, the companion programs run with their messages kept, and the
// external tools of poppler.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/voltrix2.h"
#include "common/files.h"
#include "common/tablefile.h"
#include "companion/support.h"
#include "support/program_fixture.h"

namespace meridot::test {

// At the end of the tests, the font caches are given back, so that the leak
// checker of the sanitized build reports only real leaks.
// The messages are taken in English unless a test asks for another language.
class ReleaseDrawingCaches : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    unsetenv("LANGUAGE");
  }
  void TearDown() override { companion::releaseDrawingCaches(); }
};
inline ::testing::Environment* const releaseDrawingCachesAtEnd =
    ::testing::AddGlobalTestEnvironment(new ReleaseDrawingCaches);

// A table of tests/peers: "L C" on the first line, then one row of values a line.
struct PeerTable {
  int rows = 0, columns = 0;
  std::vector<float> values;  // row by row
};

inline PeerTable readPeerTable(const std::string& name) {
  std::ifstream in(std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/" + name + ".mat");
  PeerTable t;
  in >> t.rows >> t.columns;
  for (double v; t.values.size() < static_cast<std::size_t>(t.rows * t.columns) && in >> v;)
    t.values.push_back(static_cast<float>(v));
  return t;
}

// One peer's figures for a table: (point, factor) -> value, for a quantity
// such as "rowcoord" or "colcoord".
inline std::map<std::pair<int, int>, double> peerFigures(const std::string& name, const std::string& peer,
                                                         const std::string& quantity) {
  std::ifstream in(std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/" + name + "_peers.csv");
  std::map<std::pair<int, int>, double> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, ',');) f.push_back(cell);
    if (f.size() == 5 && f[0] == peer && f[1] == quantity)
      out[{std::stoi(f[2]), std::stoi(f[3])}] = std::stod(f[4]);
  }
  return out;
}

// The analysis program run in-process, in a temporary current folder.
class AnalysisRunFixture : public ProgramFixture {
 protected:
  // Writes NAME.MAT as the entry program does (stacked header).
  void writeTable(const std::string& file, int rows, int columns, const std::vector<float>& values) {
    FileChannels files;
    files.open(1, file, 'O');
    writeStackedHeader(files, 1, static_cast<float>(rows), static_cast<float>(columns));
    for (float v : values) writeValueLine(files, 1, v);
    files.close(1);
  }
  // Runs VOLTRIX2 on NAME.MAT: no copy of the table, names typed when given.
  Outcome analyse(const std::string& name, const std::vector<std::string>& names = {}) {
    reply(name);
    reply("N");
    reply(names.empty() ? "N" : "O");
    for (const std::string& n : names) reply(n);
    return run(voltrix2);
  }
};

// Runs a companion program's function with its arguments, keeping what it says.
struct ProgramResult {
  int status = -1;
  std::string out, err;
};
template <class Program>
ProgramResult runCompanion(Program program, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  ProgramResult r;
  r.status = program(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// The output of a shell command, and its exit status.
inline std::string commandOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = st;
  return out;
}

inline bool haveCommand(const std::string& name) {
  int status = 0;
  commandOutput("command -v " + name + " >/dev/null 2>&1", &status);
  return status == 0;
}

}  // namespace meridot::test
