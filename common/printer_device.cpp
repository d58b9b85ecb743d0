#include "common/printer_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

}  // namespace

LinePrinter::~LinePrinter() {
  if (fd_ >= 0) ::close(fd_);
  if (command_ > 0) waitpid(command_, nullptr, 0);
}

void LinePrinter::connect() {
  const char* setting = std::getenv("MERIDOT_PRINTER");
  std::string dest = (setting && *setting) ? setting : "LPT1.PRN";
  if (const char* t = std::getenv("MERIDOT_PRINTER_TIMEOUT")) {
    int seconds = std::atoi(t);
    if (seconds > 0) timeoutMs_ = seconds * 1000;
  }
  if (dest[0] == '|') {
    // The setting names the command on purpose: running it is the job.
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) raiseError(errDeviceIO);
    pid_t pid = fork();
    if (pid < 0) raiseError(errDeviceIO);
    if (pid == 0) {
      dup2(p[0], 0);
      int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      execl("/bin/sh", "sh", "-c", dest.c_str() + 1, static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(p[0]);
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
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      int r = poll(&p, 1, timeoutMs_);
      if (r == 0) raiseError(errPrinterTimeout);
      if (r > 0 && (p.revents & (POLLERR | POLLHUP))) raiseError(errDeviceIO);
      continue;
    }
    if (n < 0) raiseError(printerErrorFor(errno));
    if (n == 0) raiseError(errPrinterPaper);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A command that ends before it has read every byte has not printed the whole
// output, whatever its exit status says (head -c, a spooler that gave up): the
// bytes left in the pipe would be lost without a word. So the pipe is waited on
// until it is empty; the command gone with bytes still in it is a device error,
// a command that reads nothing for the time-out a printer time-out.
void LinePrinter::drainPipe() {
  constexpr int stepMs = 20;
  for (int waited = 0;; waited += stepMs) {
    int left = 0;
    if (ioctl(fd_, FIONREAD, &left) != 0 || left == 0) return;
    pollfd p{fd_, 0, 0};  // only the end of the reader is of interest
    if (poll(&p, 1, stepMs) > 0 && (p.revents & (POLLERR | POLLHUP))) {
      if (ioctl(fd_, FIONREAD, &left) == 0 && left > 0) {
        ::close(fd_);
        fd_ = -1;
        raiseError(errDeviceIO);  // finish() reaps the command on the error path
      }
      return;
    }
    if (waited >= timeoutMs_) {
      ::close(fd_);
      fd_ = -1;
      command_ = -1;  // stalled: not waited for
      raiseError(errPrinterTimeout);
    }
  }
}

void LinePrinter::finish() {
  flush();
  if (fd_ >= 0) {
    if (command_ > 0) {
      try {
        drainPipe();
      } catch (const ErrorStop&) {
        if (command_ > 0) {
          pid_t pid = command_;
          command_ = -1;
          while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
          }
        }
        throw;
      }
    }
    ::close(fd_);
    fd_ = -1;
  }
  if (command_ > 0) {
    int status = 0;
    pid_t pid = command_;
    command_ = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) raiseError(errDeviceIO);
  }
}

}  // namespace meridot
