// A program run as a process of its own, waited for with its resource use: the
// wall time, the user and system times and the peak resident memory.
#pragma once
#include <string>
#include <vector>

namespace meridot::test {

struct ProcessRun {
  bool started = false;
  int exitStatus = -1;  // -1 when the process did not end by itself
  int signal = 0;       // the signal that ended it, else 0
  double wallSeconds = 0, userSeconds = 0, systemSeconds = 0;
  long peakKilobytes = 0;
  bool ok() const { return started && exitStatus == 0; }
};

// Runs argv[0] (looked up in PATH) with argv, standard input from /dev/null and
// standard output to outputPath ("" for /dev/null); standard error to
// errorPath ("" for /dev/null). extraEnv holds NAME=VALUE strings added to the
// environment of the child alone.
ProcessRun runProcess(const std::vector<std::string>& argv, const std::string& outputPath = "",
                      const std::string& errorPath = "", const std::vector<std::string>& extraEnv = {});

// The first program of that name found in PATH ("" when none), or name itself
// when it holds a slash and names an executable file.
std::string findProgram(const std::string& name);

}  // namespace meridot::test
