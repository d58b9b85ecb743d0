/*
 * Forks, lets the child ask to be traced and stop itself, then drives it from one system call stop
 * to the next. The count of stops decides when it is killed; finished is set only when child()
 * itself ends the process with status 0, as a plain return gives 2.
 */
#include "support/traced_run.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace meridot::test {

TracedRun runKilledAt(int killAt, const std::function<void()>& child) {
  pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    // Whatever happens, the child must not return into the test program.
    try {
      child();
    } catch (...) {
      _exit(3);
    }
    _exit(2);
  }
  TracedRun result;
  int status = 0;
  waitpid(pid, &status, 0);
  // Marks system call stops with bit 0x80, so that a real SIGTRAP is not counted, and has the
  // child killed if the tracer ends.
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)));
  int pass = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
    pass = 0;
    if (waitpid(pid, &status, 0) < 0) return result;
    if (WIFEXITED(status)) {
      result.finished = WEXITSTATUS(status) == 0;
      return result;
    }
    if (WIFSIGNALED(status)) return result;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      if (++result.stops == killAt) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return result;
      }
    } else {
      // Another signal is kept for the next PTRACE_SYSCALL, which delivers it.
      pass = WSTOPSIG(status);
    }
  }
}

}  // namespace meridot::test
