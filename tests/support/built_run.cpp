/*
 * Runs a program in a child process and gathers its exit status or ending signal along with its
 * output. Between fork and execv the child sets up its folder, descriptors, signals, limits and
 * environment. The parent reads the stream files only after waitpid has returned, when the child
 * can write no more, and then removes the temporary folder that held them.
 */
#include "support/built_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace meridot::test {

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Soft and hard limits are set alike, so an unprivileged program cannot raise its own again; a
// negative size leaves the inherited limit.
void limit(int resource, long long bytes) {
  if (bytes < 0) return;
  rlimit r{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  setrlimit(resource, &r);
}

}  // namespace

BuiltRun runBuilt(const std::string& program, const std::vector<std::string>& args, const fs::path& folder,
                  const RunSetting& setting) {
  // The streams are kept outside the folder, whose files the tests look at.
  char pattern[] = "/tmp/meridot-run-XXXXXX";
  const fs::path kept = mkdtemp(pattern) ? fs::path(pattern) : fs::temp_directory_path();
  const fs::path outPath = kept / "out", errPath = kept / "err";
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    // Status 126 means the folder could not be entered, 127 below that execv failed.
    if (chdir(folder.c_str()) != 0) _exit(126);
    int in = ::open("/dev/null", O_RDONLY);
    dup2(in, 0);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    if (setting.standardOutput == "-") {
      ::close(1);
    } else {
      const std::string to = setting.standardOutput.empty() ? outPath.string() : setting.standardOutput;
      int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) out = ::open(to.c_str(), O_WRONLY);
      dup2(out, 1);
      if (out > 2) ::close(out);
    }
    // A descriptor that landed on 0, 1 or 2 is the stream itself and stays open.
    for (int fd : {in, err})
      if (fd > 2) ::close(fd);
    // Ignored signals stay ignored across execv: the program would then get write errors instead
    // of being ended.
    signal(SIGXFSZ, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    limit(RLIMIT_FSIZE, setting.fileSizeLimit);
    limit(RLIMIT_AS, setting.addressSpaceLimit);
    // putenv keeps the pointer, not a copy; the strings of setting last until execv.
    for (const std::string& e : setting.env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> cargs;
    for (const std::string& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
    cargs.push_back(nullptr);
    execv(program.c_str(), cargs.data());
    _exit(127);
  }
  BuiltRun r;
  if (pid < 0) return r;
  // Until waitpid collects the child, pid still names it, even if it has already ended.
  if (setting.whileRunning) setting.whileRunning(pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  // Stays empty when the output went elsewhere, since outPath was then never created.
  r.out = slurp(outPath);
  r.err = slurp(errPath);
  std::error_code ec;
  fs::remove_all(kept, ec);
  return r;
}

std::vector<std::string> hiddenFiles(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().front() == '.') out.push_back(e.path().filename().string());
  return out;
}

}  // namespace meridot::test
