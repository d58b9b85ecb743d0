// A built program run as a process of its own, in a folder, with what it
// writes on its standard streams kept: its standard output to a file, a device
// or closed; under limits (file size, address space); signalled while it runs.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace meridot::test {

struct BuiltRun {
  int status = -1;  // the exit status; -1 when a signal ended it
  int signal = 0;   // the signal that ended it
  std::string out, err;
};

struct RunSetting {
  // Where standard output goes: "" kept (BuiltRun::out), "-" closed (>&-),
  // anything else the file or device of that path, opened for writing.
  std::string standardOutput;
  long long fileSizeLimit = -1;     // bytes (RLIMIT_FSIZE), -1 for none; SIGXFSZ as a shell leaves it
  long long addressSpaceLimit = -1; // bytes (RLIMIT_AS), -1 for none
  std::vector<std::string> env;     // NAME=VALUE added to the environment
  // Called with the process once it has started, before it is waited for.
  std::function<void(pid_t)> whileRunning;
};

// Runs program with args (args[0] excluded) in folder; standard input is empty.
BuiltRun runBuilt(const std::string& program, const std::vector<std::string>& args,
                  const std::filesystem::path& folder, const RunSetting& setting = {});

#ifdef MERIDOT_COMPANION_DIR
// The path of a companion program of the build (meridot-ca, meridot-map, ...).
inline std::string companionProgram(const std::string& name) {
  return std::string(MERIDOT_COMPANION_DIR) + "/" + name;
}
#endif

// The hidden files of a folder (names starting with '.'): what a program must never leave.
std::vector<std::string> hiddenFiles(const std::filesystem::path& folder);

}  // namespace meridot::test
