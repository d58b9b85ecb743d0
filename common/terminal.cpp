#include "common/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/keydecode.h"

namespace meridot {

namespace {

// State that the signal handlers reach: only flags, the saved terminal modes and fds.
struct termios savedModes;
volatile sig_atomic_t modesChanged = 0;  // savedModes must be put back
volatile sig_atomic_t screenChanged = 0;  // wrapping is off, colours may be set
volatile sig_atomic_t breakFlag = 0;
volatile sig_atomic_t breakCount = 0;  // presses so far, for the waits that a press cuts short
volatile sig_atomic_t resizeFlag = 0;
int resizePipe[2] = {-1, -1};

constexpr char restoreSequence[] = "\033[0m\033[?25h\033[?7h";
constexpr int escapeWaitMs = 30;

void restoreTerminal() {
  if (screenChanged) {
    // The bytes of a signal handler: no buffer is touched.
    screenChanged = 0;
    ssize_t ignored = ::write(STDOUT_FILENO, restoreSequence, sizeof restoreSequence - 1);
    (void)ignored;
  }
  if (modesChanged) {
    modesChanged = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
  }
}

void onFatalSignal(int sig) {
  restoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered with the default action once this handler returns
}

void onBreak(int) {
  breakFlag = 1;
  breakCount = breakCount + 1;
}

void onResize(int) {
  int saved = errno;
  resizeFlag = 1;
  if (resizePipe[1] >= 0) {
    ssize_t ignored = ::write(resizePipe[1], "w", 1);
    (void)ignored;
  }
  errno = saved;
}

void installHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (pipe(resizePipe) == 0) {
    for (int fd : resizePipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  } else {
    resizePipe[0] = resizePipe[1] = -1;
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  // Reads and writes elsewhere in the program go on across these two; the key wait
  // sees them as an interrupted poll and looks at the flags.
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = onBreak;
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = onResize;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = onFatalSignal;
  sa.sa_flags = 0;
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    struct sigaction old;
    // A signal the caller chose to ignore stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  std::atexit([] { Terminal::instance().stop(); });
}

long long nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;  // the output is gone (closed pipe, hung-up terminal): nothing to do
    }
  }
}

}  // namespace

Terminal& Terminal::instance() {
  static Terminal terminal;
  return terminal;
}

void Terminal::start(const ScreenGrid* shown, std::string pendingInput,
                     std::string_view inheritedModes) {
  if (started_) stop();
  installHandlers();
  const char* colourTerm = std::getenv("COLORTERM");
  mode_ = colourTerm && (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0)
              ? ColourMode::TrueColour
              : ColourMode::Ansi16;
  pending_ = std::move(pendingInput);
  lastByteMs_ = nowMs();
  inputEnded_ = false;

  rawMode_ = false;
  bool inherited = inheritedModes.size() == sizeof savedModes && isatty(STDIN_FILENO);
  if (inherited) std::memcpy(&savedModes, inheritedModes.data(), sizeof savedModes);
  if (isatty(STDIN_FILENO) && (inherited || tcgetattr(STDIN_FILENO, &savedModes) == 0)) {
    struct termios raw = savedModes;
    // The programs draw every byte of the screen themselves and read keys one by one:
    // ECHO, ECHONL  no echo of keys or of line feeds by the terminal driver;
    // ICANON        each byte is read as it comes, not a line at a time;
    // IEXTEN        Ctrl-V and Ctrl-O reach the program instead of the driver.
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
    // ISIG          Ctrl-C still raises SIGINT, the break key of the programs;
    // NOFLSH        and the keys typed ahead are kept when it does.
    raw.c_lflag |= ISIG | NOFLSH;
    // ICRNL, INLCR, IGNCR  Return arrives as CR, line feed as LF: the decoder tells them apart;
    // IXON          Ctrl-S and Ctrl-Q are keys, not flow control;
    // ISTRIP        the eighth bit is kept (UTF-8 input).
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    // A read returns as soon as one byte is there, with no timer of the driver's.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Ctrl-\ and Ctrl-Z neither kill nor suspend a program that has the terminal in
    // raw mode (it would be left so); they are keys like the others.
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    modesChanged = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    rawMode_ = true;
  }
  screenChanged = 1;
  started_ = true;

  out_ = "\033[?7l";  // no wrapping: the bottom right cell can be written without scrolling
  if (shown) {
    front_ = *shown;
    state_ = RenderState{};
  } else {
    front_ = ScreenGrid{};
    out_ += "\033[r";
    out_ += attrSequence(makeAttr(7, 0), mode_);
    out_ += "\033[2J\033[H";
    state_ = RenderState{1, 1, makeAttr(7, 0)};
  }
  wanted_ = front_;
  wantedRow_ = state_.row > 0 ? state_.row : 1;
  wantedCol_ = state_.col > 0 ? state_.col : 1;
  redrawAll_ = false;
  tooSmall_ = false;
  checkWindow(true);
  flush();
}

void Terminal::checkWindow(bool force) {
  if (!force && !resizeFlag) return;
  resizeFlag = 0;
  if (resizePipe[0] >= 0) {
    char buf[64];
    while (::read(resizePipe[0], buf, sizeof buf) > 0) {
    }
  }
  struct winsize ws;
  int rows = screenRows, cols = screenCols;
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  bool changed = rows != winRows_ || cols != winCols_;
  winRows_ = rows;
  winCols_ = cols;
  if (rows < screenRows || cols < screenCols) {
    if (!tooSmall_ || changed) showTooSmall();
    tooSmall_ = true;
    redrawAll_ = true;
  } else {
    // Terminals may cut or move the text when they are resized: draw it all again.
    if (tooSmall_ || (changed && !force)) redrawAll_ = true;
    tooSmall_ = false;
  }
}

void Terminal::showTooSmall() {
  out_ += "\033[0m\033[H\033[2J\033[?7h";
  out_ += "Agrandissez la fen\u00eatre : 80 colonnes et 25 lignes au moins.\r\n";
  out_ += "Elle a maintenant " + std::to_string(winCols_) + " colonnes et " + std::to_string(winRows_) +
          " lignes.";
  out_ += "\033[?7l";
  state_ = RenderState{};
}

void Terminal::drawWanted(bool full) {
  if (full) {
    out_ += "\033[0m\033[2J";
    state_ = RenderState{};
  }
  out_ += renderChange(front_, wanted_, wantedRow_, wantedCol_, mode_, full, state_);
  front_ = wanted_;
  redrawAll_ = false;
}

void Terminal::flush() {
  if (out_.empty()) return;
  writeAll(out_);
  out_.clear();
}

void Terminal::present(const ScreenGrid& grid, int cursorRow, int cursorCol) {
  wanted_ = grid;
  wantedRow_ = cursorRow;
  wantedCol_ = cursorCol;
  if (!started_) return;
  checkWindow(false);
  if (!tooSmall_) drawWanted(redrawAll_);
  flush();
}

Terminal::ReadResult Terminal::readByte(int timeoutMs) {
  long long deadline = timeoutMs < 0 ? 0 : nowMs() + timeoutMs;
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      long long left = deadline - nowMs();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {resizePipe[0], POLLIN, 0}};
    int n = poll(fds, resizePipe[0] >= 0 ? 2 : 1, wait);
    if (n < 0 && errno != EINTR) return ReadResult::End;
    if (resizeFlag && started_) {
      checkWindow(false);
      if (redrawAll_ && !tooSmall_) drawWanted(true);
      flush();
    }
    if (n > 0 && fds[0].revents) {
      unsigned char b;
      ssize_t got = ::read(STDIN_FILENO, &b, 1);
      if (got == 1) {
        pending_.push_back(static_cast<char>(b));
        lastByteMs_ = nowMs();
        return ReadResult::Byte;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return ReadResult::End;  // end of the data, or the terminal hung up (EIO)
    }
    if (n == 0 || (timeoutMs >= 0 && nowMs() >= deadline)) return ReadResult::Timeout;
  }
}

// Enter typed as CR LF (from a file or another system) is one key: the LF is taken
// with it when it is already there.
void Terminal::takeLineFeedAfterReturn() {
  ReadResult r = readByte(0);
  if (r == ReadResult::End) inputEnded_ = true;
  if (r == ReadResult::Byte && pending_ == "\n") pending_.clear();
}

std::optional<Key> Terminal::readKey(bool wait) {
  auto take = [this](const DecodeResult& d) {
    bool loneReturn = d.consumed == 1 && pending_[0] == '\r';
    pending_.erase(0, d.consumed);
    if (loneReturn && pending_.empty() && !inputEnded_) takeLineFeedAfterReturn();
    return d.key;
  };
  for (;;) {
    if (!pending_.empty()) {
      DecodeResult d = decodeKey(pending_, inputEnded_);
      if (d.status == DecodeStatus::Key) return take(d);
      // Part of a key: the rest of an escape sequence comes at once, a lone Escape
      // is followed by nothing for a while.
      ReadResult r = readByte(0);
      if (r == ReadResult::End) inputEnded_ = true;
      if (r != ReadResult::Timeout) continue;
      long long left = lastByteMs_ + escapeWaitMs - nowMs();
      if (left <= 0) return take(decodeKey(pending_, true));
      if (!wait) return std::nullopt;
      if (readByte(static_cast<int>(left)) == ReadResult::End) inputEnded_ = true;
      continue;
    }
    if (inputEnded_) throw EndOfInput{};
    ReadResult r = readByte(wait ? -1 : 0);
    if (r == ReadResult::Timeout) return std::nullopt;
    if (r == ReadResult::End) {
      inputEnded_ = true;
      throw EndOfInput{};
    }
  }
}

void Terminal::stop() {
  if (!started_) return;
  started_ = false;
  if (screenChanged) {
    out_ += restoreSequence;  // in the same write as the last frame
    screenChanged = 0;
  }
  flush();
  restoreTerminal();
  rawMode_ = false;
}

void Terminal::stopForChain() {
  if (!started_) return;
  bool raw = rawMode_;
  modesChanged = raw ? 0 : modesChanged;
  stop();
  modesChanged = raw ? 1 : 0;
  rawMode_ = raw;
}

std::string Terminal::terminalModes() const {
  if (!rawMode_) return "";
  return std::string(reinterpret_cast<const char*>(&meridot::savedModes), sizeof meridot::savedModes);
}

std::string Terminal::pendingInput() const { return pending_; }

const ScreenGrid& Terminal::shown() const { return front_; }

bool Terminal::breakPressed() const { return breakFlag != 0; }

unsigned Terminal::breakPresses() const { return static_cast<unsigned>(breakCount); }

}  // namespace meridot
