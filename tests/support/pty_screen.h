// End-to-end test support: a program run in a pseudo-terminal whose output is read by
// a terminal emulator (libvterm), so that tests look at the screen a user would see.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace meridot::test {

// A terminal emulator without a program: bytes in, cells out. Rows and columns from 1.
class EmulatedScreen {
 public:
  explicit EmulatedScreen(int rows = 25, int cols = 80);
  ~EmulatedScreen();
  EmulatedScreen(const EmulatedScreen&) = delete;
  EmulatedScreen& operator=(const EmulatedScreen&) = delete;

  void feed(std::string_view bytes);
  void resize(int rows, int cols);
  // Where the emulator's answers to queries (device status and the like) go.
  void onReply(std::function<void(std::string_view)> reply);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // UTF-8 text of one cell; an empty cell is a blank.
  std::string cellText(int row, int col) const;
  // UTF-8 text of a whole row, every cell included.
  std::string rowText(int row) const;
  // Colours as PC colour numbers: 0 black, 1 blue, ... 7 light grey, 8 dark grey ... 15 white.
  // ANSI colours are mapped back through the PC order, true colours back from the VGA
  // palette (nearest), the terminal's default colours count as 7 on 0.
  int fg(int row, int col) const;
  int bg(int row, int col) const;
  bool blink(int row, int col) const;
  std::pair<int, int> cursor() const;  // (row, col)
  bool contains(std::string_view utf8) const;
  // The whole screen as text with row numbers, and the cursor.
  std::string dump() const;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_, cols_;
  std::function<void(std::string_view)> reply_;
  std::string partial_;  // the start of a UTF-8 character cut by a read
};

// A program started in a new pseudo-terminal (default 80 x 25, TERM=xterm-256color and no
// COLORTERM), with no arguments. It may replace itself by exec: the terminal stays.
class PtyScreen {
 public:
  // `env` entries are "NAME=value"; they are added to (or replace) the test's environment.
  // A program that cannot be started exits with status 127.
  explicit PtyScreen(const std::string& program, const std::string& workDir = "",
                     const std::vector<std::string>& env = {}, int rows = 25, int cols = 80);
  ~PtyScreen();  // kills the program if it still runs
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // Types bytes at the keyboard.
  void send(std::string_view bytes);
  // Reads the program's output until cond holds (true) or the time is over (false).
  bool waitFor(std::function<bool(const PtyScreen&)> cond, int timeoutMs = 5000);
  bool waitForText(std::string_view utf8, int timeoutMs = 5000);
  // Reads the output until the program has written nothing for quietMs.
  void settle(int quietMs = 150);
  // Changes the window size; the program receives SIGWINCH.
  void resize(int rows, int cols);

  std::string rowText(int row) const { return screen_.rowText(row); }
  int fg(int row, int col) const { return screen_.fg(row, col); }
  int bg(int row, int col) const { return screen_.bg(row, col); }
  bool blink(int row, int col) const { return screen_.blink(row, col); }
  std::pair<int, int> cursor() const { return screen_.cursor(); }
  std::string dump() const { return screen_.dump(); }
  const EmulatedScreen& screen() const { return screen_; }

  // Exit status once the program has ended (128 + n when killed by signal n), after all
  // its output has been read; std::nullopt when it still runs after timeoutMs.
  std::optional<int> waitExit(int timeoutMs = 5000);
  bool running();
  pid_t pid() const { return pid_; }

  // Bytes written by the program since the start or the last reset, and those bytes.
  std::size_t bytesReceived() const { return received_.size(); }
  const std::string& received() const { return received_; }
  void resetBytesReceived() { received_.clear(); }

  // The terminal's current modes (as the program left them).
  struct termios modes() const;

 private:
  // Reads what is there within timeoutMs; answers the number of bytes read.
  std::size_t pump(int timeoutMs);
  void reap(bool block);

  int master_ = -1;
  pid_t pid_ = -1;
  bool hungUp_ = false;
  std::optional<int> status_;
  EmulatedScreen screen_;
  std::string received_;
};

}  // namespace meridot::test
