#include "common/newfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace meridot {

int writeAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// ---- hidden names removed when a signal ends the program ----
//
// The handler may only touch what is safe in a signal handler: fixed slots of
// names, each claimed and let go through an atomic flag, and unlink.

namespace {

constexpr int hiddenSlots = 64;
struct HiddenSlot {
  std::atomic<bool> claimed{false}, ready{false};
  char name[PATH_MAX];
};
HiddenSlot hidden[hiddenSlots];

constexpr int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeHiddenAndEnd(int sig) {
  for (HiddenSlot& s : hidden)
    if (s.ready.load()) unlink(s.name);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Installed once, and only for the signals that would end the program without
// a word (a program that handles them itself, as the suite's terminal does,
// keeps its own handling).
void watchSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : cleanedSignals) {
      struct sigaction old;
      if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction sa {};
      sa.sa_handler = removeHiddenAndEnd;
      sigemptyset(&sa.sa_mask);
      for (int other : cleanedSignals) sigaddset(&sa.sa_mask, other);
      sigaction(sig, &sa, nullptr);
    }
  });
}

// A slot is claimed first, then filled, then made ready: the handler reads
// only ready slots. Past the last slot a name is not watched.
void claimSlot(const std::string& name) {
  if (name.size() >= PATH_MAX) return;
  watchSignals();
  for (HiddenSlot& s : hidden) {
    bool expected = false;
    if (!s.claimed.compare_exchange_strong(expected, true)) continue;
    std::memcpy(s.name, name.c_str(), name.size() + 1);
    s.ready.store(true);
    return;
  }
}

void releaseSlot(const std::string& name) {
  for (HiddenSlot& s : hidden)
    if (s.ready.load() && name == s.name) {
      s.ready.store(false);
      s.claimed.store(false);
      return;
    }
}

}  // namespace

int NewFile::open(const std::string& target, bool named) {
  abandon();
  target_ = target;
  const std::string folder = folderOf(target);
#ifdef O_TMPFILE
  fd_ = named ? -1 : ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) return 0;
#endif
  std::string pattern = folder + "/.meridot-XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return errno;
  hiddenName_ = pattern;
  claimSlot(hiddenName_);
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  return 0;
}

std::string NewFile::path() const {
  return hiddenName_.empty() ? "/proc/self/fd/" + std::to_string(fd_) : hiddenName_;
}

int NewFile::sync() { return fsync(fd_) == 0 ? 0 : errno; }

int NewFile::replaceTarget() {
  const std::string folder = folderOf(target_);
  if (hiddenName_.empty()) {
    // Give the unnamed file a name next to the target, then rename it over.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0;; ++attempt) {
      char suffix[48];
      std::snprintf(suffix, sizeof suffix, "/.meridot-%d-%d", static_cast<int>(getpid()), attempt);
      std::string name = folder + suffix;
      if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        hiddenName_ = name;
        claimSlot(hiddenName_);
        break;
      }
      if (errno != EEXIST || attempt > 100) return errno;
    }
  }
  if (rename(hiddenName_.c_str(), target_.c_str()) != 0) return errno;
  releaseSlot(hiddenName_);
  hiddenName_.clear();
  int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    fsync(dirfd);
    ::close(dirfd);
  }
  return 0;
}

int NewFile::close() {
  if (fd_ < 0) return 0;
  const int r = ::close(fd_);
  fd_ = -1;
  return r == 0 ? 0 : errno;
}

void NewFile::abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!hiddenName_.empty()) {
    unlink(hiddenName_.c_str());
    releaseSlot(hiddenName_);
    hiddenName_.clear();
  }
}

}  // namespace meridot
