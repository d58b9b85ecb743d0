#include "common/printer_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "common/errors.h"
#include "common/files.h"

namespace meridot {

namespace {

int printerErrorFor(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return errPrinterPaper;
    default: return errDeviceIO;
  }
}

long long nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

constexpr int defaultTimeoutMs = 10000;

}  // namespace

int printerTimeoutMs(const char* setting) {
  if (!setting || !*setting) return defaultTimeoutMs;
  // A wait is given to the system in milliseconds, in an int.
  constexpr long long longestSeconds = INT_MAX / 1000;
  long long seconds = 0;
  for (const char* p = setting; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    if (seconds <= longestSeconds) seconds = seconds * 10 + (*p - '0');
  }
  if (seconds == 0) return -1;
  return static_cast<int>(std::min(seconds, longestSeconds) * 1000);
}

LinePrinter::~LinePrinter() {
  if (fd_ >= 0) ::close(fd_);
  breakKey = nullptr;  // the terminal may be gone at this point
  endCommand(true);
}

void LinePrinter::connect() {
  const char* setting = std::getenv("MERIDOT_PRINTER");
  std::string dest = (setting && *setting) ? setting : "LPT1.PRN";
  // The programs refuse a setting that is no time-out when they start.
  int timeout = printerTimeoutMs(std::getenv("MERIDOT_PRINTER_TIMEOUT"));
  timeoutMs_ = timeout > 0 ? timeout : defaultTimeoutMs;
  if (dest[0] == '|') {
    // The setting names the command on purpose: running it is the job.
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) raiseError(errDeviceIO);
    pid_t pid = fork();
    if (pid < 0) raiseError(errDeviceIO);
    if (pid == 0) {
      // A group of its own: whatever the command starts can be ended with it.
      setpgid(0, 0);
      dup2(p[0], 0);
      int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      execl("/bin/sh", "sh", "-c", dest.c_str() + 1, static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(pid, pid);  // also here, so that it holds before the first wait
    ::close(p[0]);
    // A command that stops reading must not hold a write up beyond the time-out.
    fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
    fd_ = p[1];
    command_ = pid;
    device_ = true;
    return;
  }
  // The default printer file lies in the working folder among the tables and
  // is written only as they are: a regular file or a new name.
  const bool defaultFile = !(setting && *setting);
  if (defaultFile) {
    if (int refusal = writeRefusal(dest)) raiseError(refusal);
  }
  // A destination named is anything the bytes may go to but the suite's own
  // files: a program, a table, a results or a names file, by any name or link.
  if (!defaultFile && (isProgramFileAt(dest) || isDataFileName(dest) || isDataFileName(linkTarget(dest))))
    raiseError(errAccess);
  struct stat st;
  if (!defaultFile && stat(dest.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    device_ = true;
    fd_ = ::open(dest.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) raiseError(errno == ENXIO ? errPrinterTimeout : errDeviceIO);
    return;
  }
  fd_ = ::open(dest.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (defaultFile ? O_NONBLOCK : 0),
               0666);
  if (fd_ < 0) raiseError(printerErrorFor(errno));
  if (defaultFile && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) raiseError(errAccess);
}

void LinePrinter::send(std::string_view bytes) {
  line_.append(bytes);
  if (line_.size() >= 4096 || (!line_.empty() && line_.back() == '\n')) flush();
}

void LinePrinter::flush() {
  if (line_.empty()) return;
  if (fd_ < 0) connect();
  std::string pending = std::move(line_);
  line_.clear();
  std::string_view bytes = pending;
  long long deadline = -1;  // of the wait for the destination to take more bytes
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (deadline < 0) deadline = nowMs() + timeoutMs_;
      long long left = deadline - nowMs();
      if (left <= 0) fail(errPrinterTimeout, false);
      pollfd p{fd_, POLLOUT, 0};
      int r = poll(&p, 1, static_cast<int>(left));
      if (r > 0 && (p.revents & (POLLERR | POLLHUP))) fail(errDeviceIO, true);
      continue;
    }
    deadline = -1;
    if (n < 0) fail(printerErrorFor(errno), true);
    if (n == 0) fail(errPrinterPaper, true);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A command that ends before it has read every byte has not printed the whole
// output, whatever its exit status says (head -c, a spooler that gave up): the
// bytes left in the pipe would be lost without a word. So the pipe is waited on
// until it is empty; the command gone with bytes still in it is a device error,
// a command that reads nothing for the time-out a printer time-out, and so is a
// Ctrl-C press meanwhile.
void LinePrinter::drainPipe(unsigned presses) {
  constexpr int stepMs = 20;
  for (int waited = 0;; waited += stepMs) {
    int left = 0;
    if (ioctl(fd_, FIONREAD, &left) != 0 || left == 0) return;
    pollfd p{fd_, 0, 0};  // only the end of the reader is of interest
    if (poll(&p, 1, stepMs) > 0 && (p.revents & (POLLERR | POLLHUP))) {
      if (ioctl(fd_, FIONREAD, &left) == 0 && left > 0) fail(errDeviceIO, true);
      return;
    }
    if (waited >= timeoutMs_ || breakSince(presses))
      fail(errPrinterTimeout, false);
  }
}

unsigned LinePrinter::pressesNow() const { return breakKey ? breakKey->presses() : 0; }

bool LinePrinter::breakSince(unsigned presses) const { return pressesNow() != presses; }

// Waits for the command to end, for the time-out at most; a Ctrl-C press since
// `presses` cuts the wait short. True with its status once it has ended.
bool LinePrinter::awaitCommand(int& status, unsigned presses) {
  const long long deadline = nowMs() + timeoutMs_;
  int stepMs = 1;  // a command that ends at once is seen at once
  for (;;) {
    pid_t r = waitpid(command_, &status, WNOHANG);
    if (r == command_) return true;
    if (r < 0 && errno != EINTR) {
      status = 0;  // reaped elsewhere (SIGCHLD ignored): nothing is known against it
      return true;
    }
    long long left = deadline - nowMs();
    if (left <= 0 || breakSince(presses)) return false;
    poll(nullptr, 0, static_cast<int>(std::min<long long>(stepMs, left)));
    stepMs = std::min(stepMs * 2, 20);
  }
}

// Ends the use of the command: after waiting for it (waitFirst), or at once,
// its whole process group killed, so that nothing of it lingers.
void LinePrinter::endCommand(bool waitFirst) {
  if (command_ <= 0) return;
  int status = 0;
  if (!waitFirst || !awaitCommand(status, pressesNow())) {
    kill(-command_, SIGKILL);
    kill(command_, SIGKILL);  // should the group not have been made
    while (waitpid(command_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  command_ = -1;
}

// A failure of the destination: it is closed, its command ended, and the error raised.
void LinePrinter::fail(int code, bool waitForCommand, std::source_location where) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  endCommand(waitForCommand);
  raiseError(code, where);
}

void LinePrinter::finish() {
  flush();
  // A press from here on, while the command is waited for, ends the wait.
  const unsigned presses = pressesNow();
  if (fd_ >= 0) {
    if (command_ > 0) drainPipe(presses);
    ::close(fd_);
    fd_ = -1;
  }
  if (command_ > 0) {
    int status = 0;
    if (!awaitCommand(status, presses)) fail(errPrinterTimeout, false);
    command_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) raiseError(errDeviceIO);
  }
}

}  // namespace meridot
