#include "common/printer_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/errors.h"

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
  struct stat st;
  if (stat(dest.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    device_ = true;
    fd_ = ::open(dest.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) raiseError(errno == ENXIO ? errPrinterTimeout : errDeviceIO);
    return;
  }
  fd_ = ::open(dest.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) raiseError(printerErrorFor(errno));
}

void LinePrinter::send(std::string_view bytes) {
  if (fd_ < 0) connect();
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

void LinePrinter::finish() {
  if (fd_ >= 0) {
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
