/*
 * Runs a program in a pseudo-terminal and keeps the screen it draws in a libvterm emulator. Bytes
 * go from the master side through pump() into received_ and EmulatedScreen::feed(), while the
 * emulator's own replies and the keys of send() go back the same way. Nothing is read in the
 * background: the screen moves on only while a method that pumps is called, so a test waits with
 * waitFor(), settle() or waitExit() before it looks. Rows and columns count from 1, and colours
 * are given as PC attribute numbers.
 */
#include "support/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace meridot::test {

namespace {

// From ANSI colour order to PC order, which swaps the red and blue bits: ANSI 1 (red) becomes 4,
// ANSI 3 (red and green) becomes 6, and 8 to 15 are the same with 8 added.
constexpr int pcFromAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

constexpr int vga[16][3] = {{0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
                            {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
                            {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
                            {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// Smallest squared distance, the lower index winning a tie. For example (170,170,0) gives 6, at 85
// * 85 = 7225 from (170,85,0), while 10 and 14 are both at 21675.
int nearestVga(int r, int g, int b) {
  int best = 0;
  long bestDist = LONG_MAX;
  for (int i = 0; i < 16; ++i) {
    long dr = r - vga[i][0], dg = g - vga[i][1], db = b - vga[i][2];
    long d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

// Example: é is U+00E9, so the second branch writes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Monotonic, so setting the system clock does not stretch or cut a time limit.
long long nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void forwardReply(const char* s, size_t len, void* user) {
  auto* reply = static_cast<std::function<void(std::string_view)>*>(user);
  if (*reply) (*reply)(std::string_view(s, len));
}

}  // namespace

// ---------------------------------------------------------------------------
// EmulatedScreen
// ---------------------------------------------------------------------------

EmulatedScreen::EmulatedScreen(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  // The emulator keeps the address of reply_, not its content: onReply() may set the function
  // later, but this object must not change its place in memory.
  vterm_output_set_callback(vt_, forwardReply, &reply_);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

EmulatedScreen::~EmulatedScreen() { vterm_free(vt_); }

void EmulatedScreen::feed(std::string_view bytes) {
  // The emulator decodes UTF-8 only within one call: a character cut between two
  // reads of the terminal waits here for the rest of its bytes.
  std::string data = partial_ + std::string(bytes);
  partial_.clear();
  std::size_t end = data.size();
  // After the loop, data[lead - 1] is the last byte that is not a continuation byte, the one that
  // tells how long the last character is.
  std::size_t lead = end;
  while (lead > 0 && end - lead < 4 && (static_cast<unsigned char>(data[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > 0) {
    unsigned char c = static_cast<unsigned char>(data[lead - 1]);
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // With data "a\xC3", lead is 2 and need is 2, but only one byte is there: \xC3 is kept in
    // partial_ and "a" goes on. The next call puts \xC3 in front of its \xA9 and é is whole.
    if (need > 1 && end - (lead - 1) < need) {
      partial_ = data.substr(lead - 1);
      data.resize(lead - 1);
    }
  }
  if (data.empty()) return;
  vterm_input_write(vt_, data.data(), data.size());
  vterm_screen_flush_damage(screen_);
}

void EmulatedScreen::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

void EmulatedScreen::onReply(std::function<void(std::string_view)> reply) { reply_ = std::move(reply); }

namespace {

// The bounds are checked here because libvterm counts from 0: cell (1,1) is its position {0,0}.
VTermScreenCell cellAt(VTermScreen* screen, int rows, int cols, int row, int col) {
  if (row < 1 || row > rows || col < 1 || col > cols)
    throw std::out_of_range("cell (" + std::to_string(row) + "," + std::to_string(col) + ") is off the screen");
  VTermScreenCell cell;
  std::memset(&cell, 0, sizeof cell);
  VTermPos pos{row - 1, col - 1};
  vterm_screen_get_cell(screen, pos, &cell);
  return cell;
}

// Default colours read as 7 on 0, the first 16 indexed ones go through the table, and the others
// are turned into RGB and matched to the nearest VGA colour.
int pcColour(VTermScreen* screen, VTermColor c, bool foreground) {
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&c)) return 7;
  if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&c)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) return pcFromAnsi[c.indexed.idx];
  vterm_screen_convert_color_to_rgb(screen, &c);
  return nearestVga(c.rgb.red, c.rgb.green, c.rgb.blue);
}

}  // namespace

std::string EmulatedScreen::cellText(int row, int col) const {
  VTermScreenCell cell = cellAt(screen_, rows_, cols_, row, col);
  std::string s;
  if (cell.chars[0] == 0 || cell.chars[0] == static_cast<uint32_t>(-1)) return " ";
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) appendUtf8(s, cell.chars[i]);
  return s;
}

std::string EmulatedScreen::rowText(int row) const {
  std::string s;
  for (int col = 1; col <= cols_; ++col) {
    VTermScreenCell cell = cellAt(screen_, rows_, cols_, row, col);
    if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide glyph
    s += cellText(row, col);
  }
  return s;
}

int EmulatedScreen::fg(int row, int col) const {
  return pcColour(screen_, cellAt(screen_, rows_, cols_, row, col).fg, true);
}

int EmulatedScreen::bg(int row, int col) const {
  return pcColour(screen_, cellAt(screen_, rows_, cols_, row, col).bg, false);
}

bool EmulatedScreen::blink(int row, int col) const {
  return cellAt(screen_, rows_, cols_, row, col).attrs.blink != 0;
}

std::pair<int, int> EmulatedScreen::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1};
}

// Searched row by row, so a text that wraps onto the next row is not found.
bool EmulatedScreen::contains(std::string_view utf8) const {
  for (int r = 1; r <= rows_; ++r)
    if (rowText(r).find(utf8) != std::string::npos) return true;
  return false;
}

std::string EmulatedScreen::dump() const {
  std::string s;
  for (int r = 1; r <= rows_; ++r) {
    std::string num = std::to_string(r);
    s += std::string(3 - num.size(), ' ') + num + " |" + rowText(r) + "|\n";
  }
  auto [cr, cc] = cursor();
  s += "cursor at row " + std::to_string(cr) + ", column " + std::to_string(cc) + "\n";
  return s;
}

// ---------------------------------------------------------------------------
// PtyScreen
// ---------------------------------------------------------------------------

PtyScreen::PtyScreen(const std::string& program, const std::string& workDir,
                     const std::vector<std::string>& env, int rows, int cols)
    : screen_(rows, cols) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
  const char* slaveName = ptsname(master_);
  if (!slaveName) throw std::runtime_error("no pseudo-terminal name");
  std::string slave = slaveName;
  struct winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // Set before the fork, so the program finds the right size from its first look.
  ioctl(master_, TIOCSWINSZ, &ws);

  // Everything the child needs is prepared before fork: after it only exec-safe calls.
  std::vector<std::string> entries;
  // True for an inherited variable that must not reach the program: the terminal settings of the
  // test's own surroundings and any name that env gives itself.
  auto overridden = [&env](std::string_view entry) {
    std::string_view name = entry.substr(0, entry.find('='));
    if (name == "TERM" || name == "COLORTERM") return true;
    for (const std::string& e : env)
      if (std::string_view(e).substr(0, e.find('=')) == name) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) entries.emplace_back(*e);
  entries.emplace_back("TERM=xterm-256color");
  for (const std::string& e : env) entries.push_back(e);
  std::vector<char*> envp;
  // These pointers lead into the strings of entries, which must not grow or change from here to
  // execve.
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    // A new session has no controlling terminal, which TIOCSCTTY requires, and makes the child the
    // leader of the group the destructor kills.
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(127);
    ioctl(fd, TIOCSCTTY, 0);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fd > 2) close(fd);
    // Ignored signals stay ignored across execve, so the defaults are put back.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
    execve(path.c_str(), argv, envp.data());
    // _exit, not exit: the child must not run the test process's exit handlers or flush its copied
    // buffers.
    _exit(127);
  }
  // pump() reads until EAGAIN and send() relies on it too; a blocking master would hang both.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  int fd = master_;
  screen_.onReply([fd](std::string_view reply) {
    ssize_t ignored = write(fd, reply.data(), reply.size());
    (void)ignored;
  });
}

PtyScreen::~PtyScreen() {
  if (pid_ > 0 && !status_) {
    kill(-pid_, SIGKILL);  // the program is the leader of its own process group
    // The child may not have reached setsid yet, and then there is no such group to kill.
    kill(pid_, SIGKILL);
    reap(true);
  }
  if (master_ >= 0) close(master_);
}

// Waits up to timeoutMs for output, then takes all that is there; returns the number of bytes, 0
// on a timeout.
std::size_t PtyScreen::pump(int timeoutMs) {
  std::size_t total = 0;
  if (hungUp_) {
    // Still takes its time after a hang-up, so that the loops calling it do not spin.
    if (timeoutMs > 0) usleep(static_cast<useconds_t>(timeoutMs) * 1000);
    return 0;
  }
  struct pollfd p = {master_, POLLIN, 0};
  int n = poll(&p, 1, timeoutMs);
  if (n <= 0) return 0;
  char buf[4096];
  for (;;) {
    ssize_t got = read(master_, buf, sizeof buf);
    if (got > 0) {
      received_.append(buf, static_cast<std::size_t>(got));
      screen_.feed(std::string_view(buf, static_cast<std::size_t>(got)));
      total += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    hungUp_ = true;  // EIO: nobody has the terminal open any more
    break;
  }
  return total;
}

// A write may take only part of the bytes, so the rest is tried again; a terminal that stays full
// for 10 seconds throws.
void PtyScreen::send(std::string_view bytes) {
  long long deadline = nowMs() + 10000;
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && nowMs() < deadline) {
      pump(10);  // the program may be waiting for its output to be read
    } else {
      throw std::runtime_error("cannot type into the terminal: " + std::string(std::strerror(errno)));
    }
  }
}

// The condition is tried at least once, even with a limit of 0, and again at least about every 20
// ms, since it may depend on something other than output, such as the program's end.
bool PtyScreen::waitFor(std::function<bool(const PtyScreen&)> cond, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  for (;;) {
    pump(0);
    if (cond(*this)) return true;
    long long left = deadline - nowMs();
    if (left <= 0) return false;
    pump(static_cast<int>(left < 20 ? left : 20));
  }
}

bool PtyScreen::waitForText(std::string_view utf8, int timeoutMs) {
  std::string text(utf8);
  return waitFor([text](const PtyScreen& s) { return s.screen().contains(text); }, timeoutMs);
}

// Each arrival of output starts the quiet time afresh; 20 seconds bound the whole for a program
// that never stops writing.
void PtyScreen::settle(int quietMs) {
  long long limit = nowMs() + 20000;
  long long quietUntil = nowMs() + quietMs;
  while (nowMs() < quietUntil && nowMs() < limit) {
    long long left = quietUntil - nowMs();
    if (pump(static_cast<int>(left)) > 0) quietUntil = nowMs() + quietMs;
  }
}

void PtyScreen::resize(int rows, int cols) {
  // Output already written for the old size goes to the emulator first. The emulator is then
  // resized before the terminal, whose change signals the program, so that its redraw meets the
  // new size.
  pump(0);
  struct winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  screen_.resize(rows, cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyScreen::reap(bool block) {
  // Once collected, the process number may be given to another process, so it is not waited for
  // again.
  if (status_ || pid_ <= 0) return;
  int st = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    // An end by signal is given as 128 plus its number, as shells do: SIGKILL, 9, gives 137.
    if (WIFEXITED(st)) status_ = WEXITSTATUS(st);
    else if (WIFSIGNALED(st)) status_ = 128 + WTERMSIG(st);
  }
}

bool PtyScreen::running() {
  reap(false);
  return !status_;
}

std::optional<int> PtyScreen::waitExit(int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  while (!status_) {
    // Output is read while waiting: a program blocked on a full terminal would never end.
    pump(10);
    reap(false);
    if (!status_ && nowMs() >= deadline) return std::nullopt;
  }
  // What the program wrote last is still in the terminal: read it to the end.
  long long drainUntil = nowMs() + 1000;
  // Stops at the hang-up, after 20 ms without output, or after one second, as a child of the
  // program may still hold the terminal open.
  while (!hungUp_ && nowMs() < drainUntil)
    if (pump(20) == 0 && !hungUp_) break;
  return status_;
}

struct termios PtyScreen::modes() const {
  struct termios t{};
  tcgetattr(master_, &t);
  return t;
}

}  // namespace meridot::test
