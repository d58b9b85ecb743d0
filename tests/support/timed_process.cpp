/*
 * Finds a program, starts it in a child with its three standard streams redirected, waits for it
 * and turns the kernel's accounting into a ProcessRun. A failure before or at the fork gives the
 * defaults back, with started false; an exec that fails in the child shows as exit status 127.
 */
#include "support/timed_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace meridot::test {

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

int openOutput(const std::string& path) {
  // Close-on-exec keeps this descriptor out of the program; the copies dup2 makes for 1 and 2 lack
  // that flag and stay open.
  return open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

ProcessRun runProcess(const std::vector<std::string>& argv, const std::string& outputPath,
                      const std::string& errorPath, const std::vector<std::string>& extraEnv) {
  ProcessRun run;
  if (argv.empty()) return run;
  // Everything the child needs is made before the fork: it only redirects and execs.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  for (const std::string& e : extraEnv) envStrings.push_back(e);
  std::vector<char*> env;
  // Pointers are taken only once envStrings is complete, since a growing vector moves its strings.
  for (std::string& e : envStrings) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string path = findProgram(argv[0]);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = openOutput(outputPath);
  const int err = openOutput(errorPath);
  if (path.empty() || in < 0 || out < 0 || err < 0) {
    for (int fd : {in, out, err})
      if (fd >= 0) close(fd);
    return run;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(path.c_str(), args.data(), env.data());
    _exit(127);
  }
  close(in);
  close(out);
  close(err);
  if (pid < 0) return run;
  run.started = true;
  int status = 0;
  rusage use{};
  // wait4 reports the use of this one child; a wait cut short by a signal to the caller is simply
  // repeated.
  while (wait4(pid, &status, 0, &use) < 0) {
    if (errno != EINTR) return run;
  }
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.userSeconds = seconds(use.ru_utime);
  run.systemSeconds = seconds(use.ru_stime);
  run.peakKilobytes = use.ru_maxrss;
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in PATH stands for the current folder.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace meridot::test
