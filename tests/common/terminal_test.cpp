// The real-terminal device run in a pseudo-terminal and behind pipes.
#include "common/cp437.h"
#include "common/keydecode.h"
#include "common/render.h"
#include "common/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "support/pty_screen.h"
#include "support/terminal_screens.h"

// The process environment, passed on unchanged when keysHelper executes the next program and
// copied entry by entry in runWithPipes.
extern char** environ;

namespace meridot {
namespace {

using test::EmulatedScreen;
using test::expectShows;
using test::fillRows;
using test::hex;
using test::hex4;
using test::menuScreen;
using test::promptAttr;
using test::promptRow;
using test::putText;
using test::PtyScreen;
using test::replyCol;


// ============================================================================
// The device helper: this test program run with MERIDOT_TERMINAL_HELPER set acts as a
// small program of the suite on the real terminal. It runs before main(), so nothing
// of the test framework writes to its output.
// ============================================================================

// "keys": the menu screen and a reply line; every key is logged to $MERIDOT_RESULT as
// "kind code", and the code of every key but a printable one is shown on row 19. Enter
// on an empty reply ends (status 0), end of input gives status 3, '!' calls abort().
int keysHelper(FILE* log) {
  Terminal& t = Terminal::instance();
  ScreenGrid g = menuScreen();
  t.start(nullptr, "");
  std::string reply;
  for (;;) {
    // The flag is looked at once per round, before drawing, so a Ctrl-C that arrives during
    // readKey becomes visible only after the next key has come in.
    if (t.breakPressed()) putText(g, 20, 10, "Ctrl-C", makeAttr(12, 1));
    t.present(g, promptRow, replyCol + static_cast<int>(reply.size()));
    std::optional<Key> k;
    try {
      k = t.readKey(true);
    } catch (const EndOfInput&) {
      if (log) std::fprintf(log, "END\n");
      t.stop();
      return 3;
    }
    if (log) std::fprintf(log, "%d %s\n", static_cast<int>(k->kind), hex4(k->biosCode).c_str());
    if (k->kind != KeyKind::Char) putText(g, 19, 10, "Touche " + hex4(k->biosCode), makeAttr(14, 1));
    // Pops first, so the new length is the offset of the cell to blank: with "abc" the length
    // becomes 2 and the cell at replyCol + 2 is cleared. The reply must not be empty, so callers
    // test that first.
    auto erase = [&] {
      reply.pop_back();
      g.at(promptRow, replyCol + static_cast<int>(reply.size())) = Cell{' ', promptAttr};
    };
    switch (k->kind) {
      case KeyKind::Char:
        if (k->ch == '!') std::abort();
        // Keeps the cursor on the row. replyCol is 15, so a reply of 64 characters still takes one
        // more, in column 79, and the cursor then stands in column 80; further characters are
        // dropped but still logged.
        if (replyCol + reply.size() <= 79) {
          g.at(promptRow, replyCol + static_cast<int>(reply.size())) = Cell{k->ch, promptAttr};
          reply.push_back(static_cast<char>(k->ch));
        }
        break;
      case KeyKind::Backspace:
      case KeyKind::Left:
        if (!reply.empty()) erase();
        break;
      case KeyKind::Escape:
        while (!reply.empty()) erase();
        break;
      case KeyKind::Enter:
        if (reply.empty()) {
          // The code of this Enter was put on row 19 above, and the loop will not come round to
          // draw it, so it is presented here.
          t.present(g, promptRow, replyCol);
          // With MERIDOT_NO_STOP the helper leaves through std::exit without calling stop(), so
          // that a test can check the terminal is restored on that path too.
          if (!std::getenv("MERIDOT_NO_STOP")) t.stop();
          if (const char* after = std::getenv("MERIDOT_AFTER")) {
            char* argv[] = {const_cast<char*>(after), nullptr};
            // On success this replaces the process and does not return; return 0 below is reached
            // only when no program was named or it could not be executed.
            execve(after, argv, environ);
          }
          return 0;
        }
        // The row is cleared first so that a short answer leaves no tail of a longer one before
        // it. The reply is copied into the row before the loop below empties it.
        fillRows(g, 23, 23, makeAttr(7, 0));
        putText(g, 23, 1, "R\x82ponse : " + reply, makeAttr(7, 0));
        while (!reply.empty()) erase();
        break;
      default:
        break;
    }
  }
}

// Turns pairs of hex digits into bytes, so "1b5b" gives ESC and '['. A single digit left at the
// end is ignored, and a pair that does not start with a hex digit makes stoi throw.
std::string unhex(std::string_view h) {
  std::string s;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) s.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return s;
}

// "onekey": starts with the bytes $MERIDOT_PENDING (hex) handed on, reads one key, then
// writes what the device holds back and what is still unread in the input to
// $MERIDOT_RESULT as "code|pending|rest" (bytes in hex).
int oneKeyHelper(FILE* log) {
  Terminal& t = Terminal::instance();
  const char* handed = std::getenv("MERIDOT_PENDING");
  t.start(nullptr, handed ? unhex(handed) : "");
  t.present(ScreenGrid{}, 1, 1);
  Key k = *t.readKey(true);
  // Gives bytes typed together with the key time to arrive, so that the loop below finds them.
  usleep(50 * 1000);
  std::string rest;
  for (;;) {
    struct pollfd p = {0, POLLIN, 0};
    unsigned char b;
    // Reads descriptor 0 directly, past the device, so rest holds exactly what the device left
    // there. The zero time-out ends the loop as soon as nothing is waiting; on a pipe whose writer
    // has closed, read returns 0 and ends it as well.
    if (poll(&p, 1, 0) != 1 || read(0, &b, 1) != 1) break;
    rest.push_back(static_cast<char>(b));
  }
  std::string pending = t.pendingInput();
  t.stop();
  if (log) std::fprintf(log, "%s|%s|%s", hex4(k.biosCode).c_str(), hex(pending).c_str(), hex(rest).c_str());
  return 0;
}

// "poll": keys taken with readKey(false) only; logs each key's code and, at the end, the
// longest time one call took. Ends at the key 'q'.
int pollHelper(FILE* log) {
  Terminal& t = Terminal::instance();
  t.start(nullptr, "");
  ScreenGrid g;
  // The test waits for this word before it sends keys, so the polling is under way by then.
  putText(g, 1, 1, "pret", makeAttr(7, 0));
  t.present(g, 2, 1);
  long longest = 0;
  int idle = 0;
  for (;;) {
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    std::optional<Key> k = t.readKey(false);
    clock_gettime(CLOCK_MONOTONIC, &b);
    // Microseconds between the two clock readings. The nanosecond part may be negative and still
    // adds up: from 1.999999 s to 2.000001 s gives 1000000 - 999998 = 2.
    longest = std::max(longest, (b.tv_sec - a.tv_sec) * 1000000L + (b.tv_nsec - a.tv_nsec) / 1000);
    if (!k) {
      ++idle;
      usleep(2000);
      continue;
    }
    // "after-idle" means that at least one poll since the previous key found nothing; the count
    // starts again with each key.
    if (log) std::fprintf(log, "%s %s\n", hex4(k->biosCode).c_str(), idle > 0 ? "after-idle" : "at-once");
    idle = 0;
    putText(g, 3, 1, "Touche " + hex4(k->biosCode), makeAttr(7, 0));
    t.present(g, 2, 1);
    if (k->kind == KeyKind::Char && k->ch == 'q') break;
  }
  if (log) std::fprintf(log, "longest %ld us\n", longest);
  t.stop();
  return 0;
}

// "shown": starts on a terminal said to show the menu screen already, changes one cell.
int shownHelper() {
  Terminal& t = Terminal::instance();
  ScreenGrid g = menuScreen();
  t.start(&g, "");
  // Changed only after start() was given the grid, so the present that follows has this one cell
  // to bring up to date.
  g.at(promptRow, replyCol) = Cell{'7', promptAttr};
  t.present(g, promptRow, replyCol + 1);
  try {
    // Holds the program open while the test looks at the screen; a key or the end of the input
    // lets it finish.
    t.readKey(true);
  } catch (const EndOfInput&) {
  }
  t.stop();
  return 0;
}

// Initialising this constant runs the chosen helper and then exits, so main() is reached only when
// the variable is not set. Objects defined further down in this file, such as oneKeyCases, are not
// constructed yet at that point, so the helpers must not use them.
const bool helperRan = [] {
  const char* scenario = std::getenv("MERIDOT_TERMINAL_HELPER");
  if (!scenario) return false;
  FILE* log = nullptr;
  if (const char* path = std::getenv("MERIDOT_RESULT")) {
    log = std::fopen(path, "w");
    // Unbuffered, so that the lines are in the file at once: a test reads the log while the helper
    // is still running, and nothing is lost when the helper dies by a signal.
    if (log) setvbuf(log, nullptr, _IONBF, 0);
  }
  std::string_view name = scenario;
  // A name that matches none of the first three, "keys" included, runs keysHelper.
  int status = name == "onekey" ? oneKeyHelper(log)
               : name == "poll" ? pollHelper(log)
               : name == "shown" ? shownHelper()
                                 : keysHelper(log);
  std::exit(status);
}();

// The path of this test program, which the tests start again as the helper. readlink adds no
// terminating NUL, so the string is built from the returned length; on failure it is empty.
std::string selfPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// Returns the whole file as bytes. A file that cannot be opened gives an empty string, so a helper
// that wrote no log shows up as a failed comparison.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ============================================================================
// The device in a pseudo-terminal
// ============================================================================

class DeviceTest : public ::testing::Test {
 protected:
  // A new directory for each test keeps the logs and scripts of tests running side by side apart.
  // mkdtemp writes the final name into tmpl, which therefore has to be a modifiable array.
  void SetUp() override {
    char tmpl[] = "/tmp/terminal_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    result_ = dir_ + "/result";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<std::string> env(const std::string& scenario, std::vector<std::string> more = {}) {
    more.push_back("MERIDOT_TERMINAL_HELPER=" + scenario);
    more.push_back("MERIDOT_RESULT=" + result_);
    return more;
  }

  std::unique_ptr<PtyScreen> startKeys(std::vector<std::string> more = {}, int rows = 25, int cols = 80) {
    auto pty = std::make_unique<PtyScreen>(selfPath(), dir_, env("keys", std::move(more)), rows, cols);
    return pty;
  }

  // Waits for the menu screen of the helper and its cursor at the reply.
  static bool menuShown(const PtyScreen& s) {
    // The row count is tested first, because a window may have fewer than 25 rows and the last
    // cell looked at is in row 25. Title, bottom right cell and cursor together show that the
    // frame has arrived from top to bottom.
    return s.screen().rows() >= 25 && s.rowText(3).find("M E R I D O T") != std::string::npos &&
           s.screen().cellText(25, 80) == "▓" && s.cursor() == std::make_pair(promptRow, replyCol);
  }

  std::string writeScript(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    // The stream is a temporary, so the file is written and closed at the end of this statement; a
    // script still open for writing could not be executed. The mode set next makes it executable.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  // result_ is opened with "w" by each helper, so a test that starts several in a row finds only
  // the log of the latest one and has to read it before the next starts.
  std::string dir_, result_;
};

TEST_F(DeviceTest, ShowsTheScreenInEveryColourMode) {
  for (const char* colourTerm : {"", "COLORTERM=truecolor", "COLORTERM=24bit"}) {
    SCOPED_TRACE(colourTerm);
    std::vector<std::string> more;
    if (*colourTerm) more.push_back(colourTerm);
    auto pty = startKeys(more);
    ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
    pty->settle();
    expectShows(pty->screen(), menuScreen());
    // "38;2;" begins a 24-bit foreground colour. It must appear when COLORTERM announces such
    // colours and must be absent for the empty entry, which adds no setting.
    bool rgb = pty->received().find("38;2;") != std::string::npos;
    EXPECT_EQ(rgb, *colourTerm != 0);
    std::printf("[ measure  ] start and menu screen (%s): %zu bytes\n", *colourTerm ? colourTerm : "ANSI",
                pty->bytesReceived());
    EXPECT_LE(pty->bytesReceived(), 6500u);
    pty->send("\r");
    EXPECT_EQ(pty->waitExit(), std::optional<int>(0));
  }
}

TEST_F(DeviceTest, EchoOfATypedKeyCostsAtMost16Bytes) {
  auto pty = startKeys();
  ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
  pty->settle();
  std::size_t largest = 0;
  std::string typed;
  for (char ch : std::string("12,5")) {
    // Counting starts again before each key, so the limit of 16 bytes applies to the dearest
    // single echo and not to the sum.
    pty->resetBytesReceived();
    pty->send(std::string(1, ch));
    typed.push_back(ch);
    ASSERT_TRUE(pty->waitFor([&](const PtyScreen& s) {
      return s.rowText(promptRow).substr(replyCol - 1, typed.size()) == typed &&
             s.cursor() == std::make_pair(promptRow, replyCol + int(typed.size()));
    })) << pty->dump();
    pty->settle(50);
    largest = std::max(largest, pty->bytesReceived());
  }
  std::printf("[ measure  ] one key echo on the terminal: at most %zu bytes\n", largest);
  EXPECT_LE(largest, 16u);
  pty->resetBytesReceived();
  pty->send("\x7f");
  ASSERT_TRUE(pty->waitFor([](const PtyScreen& s) { return s.cursor() == std::make_pair(promptRow, replyCol + 3); }));
  pty->settle(50);
  // Deleting the '5' frees the cell at replyCol + 3, where the cursor now stands. It must be blank
  // in the colours of the reply, 15 on 1, not in the terminal's defaults.
  EXPECT_EQ(pty->fg(promptRow, replyCol + 3), 15);
  EXPECT_EQ(pty->bg(promptRow, replyCol + 3), 1);
  EXPECT_EQ(pty->rowText(promptRow).substr(0, replyCol + 3), "Votre choix ? 12, ");
}

TEST_F(DeviceTest, KeysArriveDecodedAndWhole) {
  auto pty = startKeys();
  ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
  struct Case {
    const char* name;
    std::string bytes;
    const char* code;
  };
  // The codes are BIOS key codes in hex, scan code first and character second: Ctrl-Z is 2C and
  // 1A, F1 has no character and gives 3B00 for all three of its sequences, and the accented letter
  // has scan code 0 and its CP437 byte 82.
  const Case cases[] = {
      {"F1 xterm", "\x1bOP", "3B00"},      {"F1 vt", "\x1b[11~", "3B00"},   {"F1 console", "\x1b[[A", "3B00"},
      {"Up", "\x1b[A", "4800"},            {"F5", "\x1b[15~", "3F00"},      {"Ctrl-F1", "\x1b[1;5P", "5E00"},
      {"Page down", "\x1b[6~", "5100"},    {"e acute", "\xc3\xa9", "0082"}, {"Ctrl-Z", "\x1a", "2C1A"},
      {"Ctrl-backslash", "\x1c", "2B1C"}, {"Tab", "\t", "0F09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pty->send("\x01");  // Ctrl-A between the keys, so that each key changes the screen
    ASSERT_TRUE(pty->waitForText("Touche 1E01")) << pty->dump();
    pty->send(c.bytes);
    ASSERT_TRUE(pty->waitForText(std::string("Touche ") + c.code)) << pty->dump();
  }
  // No byte of any of them landed in the reply.
  pty->settle();
  // 14 characters of prompt and 66 blanks make the full row of 80. A sequence decoded only in part
  // would have left letters such as 'P' or '~' here.
  EXPECT_EQ(pty->rowText(promptRow), "Votre choix ? " + std::string(66, ' ')) << pty->dump();
  EXPECT_EQ(pty->cursor(), std::make_pair(promptRow, replyCol));
  pty->send("ok\x1b");
  ASSERT_TRUE(pty->waitForText("Touche 011B")) << pty->dump();
  pty->send("oui\r");
  ASSERT_TRUE(pty->waitForText("R\xc3\xa9ponse : oui")) << pty->dump();
  std::string log = readFile(result_);
  int keys = 0;
  for (char ch : log) keys += ch == '\n';
  // Each of the 11 cases logs two keys, Ctrl-A and its own, and the text after them logs seven: o,
  // k, Esc, o, u, i and Enter, 29 lines in all.
  EXPECT_EQ(keys, 2 * int(std::size(cases)) + 7) << log;
  EXPECT_TRUE(pty->running());
}

TEST_F(DeviceTest, BackspaceLeftAndEscapeEditTheReply) {
  auto pty = startKeys();
  ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
  // Step by step the reply is abc, ab, abd, ab, abe, ab: Left deletes just as Backspace does. The
  // literal is split after \x7f because the 'd' would otherwise be read as another hex digit of
  // the escape.
  pty->send("abc\x7f" "d\x1b[D" "e\b");
  ASSERT_TRUE(pty->waitFor([](const PtyScreen& s) {
    return s.rowText(promptRow).substr(0, 18) == "Votre choix ? ab  " && s.cursor().second == replyCol + 2;
  })) << pty->dump();
  pty->send("xyz");
  ASSERT_TRUE(pty->waitForText("Votre choix ? abxyz")) << pty->dump();
  pty->send("\x1b");
  ASSERT_TRUE(pty->waitFor([](const PtyScreen& s) { return s.cursor() == std::make_pair(promptRow, replyCol); }))
      << pty->dump();
  EXPECT_EQ(pty->rowText(promptRow).substr(0, 20), "Votre choix ?       ");
}

TEST_F(DeviceTest, CtrlCSetsTheBreakFlagAndKeepsTypedAheadKeys) {
  auto pty = startKeys();
  ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
  pty->settle();
  // A terminal normally throws away unread input when Ctrl-C raises its signal; a and b may still
  // be unread here and must survive. The literal is split because c and d are hex digits.
  pty->send("ab\x03" "cd");
  ASSERT_TRUE(pty->waitForText("Votre choix ? abcd")) << pty->dump();
  ASSERT_TRUE(pty->waitForText("Ctrl-C")) << pty->dump();
  EXPECT_TRUE(pty->running());
  // The first Enter submits "abcd" and empties the reply; the second finds it empty and ends the
  // helper.
  pty->send("\r\r");
  EXPECT_EQ(pty->waitExit(), std::optional<int>(0)) << pty->dump();
}

TEST_F(DeviceTest, RestoresTheTerminalWhenItEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::function<void(PtyScreen&)> end;
    int status;
  };
  // Only the first case reaches stop(). The others leave by exit or by a signal, and the terminal
  // must be restored all the same. An end by signal is expected as 128 plus its number, so
  // SIGTERM, 15, gives 143.
  const Case cases[] = {
      {"stop", {}, [](PtyScreen& p) { p.send("\r"); }, 0},
      {"exit without stop", {"MERIDOT_NO_STOP=1"}, [](PtyScreen& p) { p.send("\r"); }, 0},
      {"SIGTERM", {}, [](PtyScreen& p) { kill(p.pid(), SIGTERM); }, 128 + SIGTERM},
      {"SIGHUP", {}, [](PtyScreen& p) { kill(p.pid(), SIGHUP); }, 128 + SIGHUP},
      {"abort", {}, [](PtyScreen& p) { p.send("!"); }, 128 + SIGABRT},
      {"segmentation fault", {}, [](PtyScreen& p) { kill(p.pid(), SIGSEGV); }, 128 + SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pty = startKeys(c.env);
    ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
    pty->settle();
    struct termios raw = pty->modes();
    // The modes while the device runs: no echo and no line editing, but signals stay on for
    // Ctrl-C, with NOFLSH so that it does not discard typed keys. Quit and suspend are disabled so
    // that Ctrl-backslash and Ctrl-Z arrive as keys. VMIN 1 and VTIME 0 make a read wait for one
    // byte.
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u);
    EXPECT_NE(raw.c_lflag & NOFLSH, 0u);
    EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    c.end(*pty);
    ASSERT_EQ(pty->waitExit(), std::optional<int>(c.status)) << pty->dump();
    struct termios after = pty->modes();
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_cc[VQUIT], _POSIX_VDISABLE);
    const std::string& out = pty->received();
    // The last "wrap on" has to come after the last "wrap off". If wrapping was never switched
    // off, wrapOff is npos and the comparisons below fail instead of passing by accident.
    std::size_t wrapOff = out.rfind("\x1b[?7l"), wrapOn = out.rfind("\x1b[?7h");
    ASSERT_NE(wrapOn, std::string::npos);
    EXPECT_GT(wrapOn, wrapOff);
    // Showing the cursor and resetting the colours must also come after that point; the same
    // sequences earlier in the output do not count.
    EXPECT_NE(out.find("\x1b[?25h", wrapOff), std::string::npos);
    EXPECT_NE(out.find("\x1b[0m", wrapOff), std::string::npos);
    // The screen is left as it was.
    EXPECT_NE(pty->rowText(3).find("M E R I D O T"), std::string::npos);
  }
}

TEST_F(DeviceTest, TheNextProgramFindsACookedTerminalWithWrapping) {
  // The script stands for the next program: it records the modes it finds, prints 90 zeros from
  // row 5, column 1, then writes "fini" as the signal to look. The sleep keeps it alive on the
  // terminal while the test reads the screen.
  std::string after = writeScript("after.sh",
                                  "stty -a > " + dir_ + "/stty.txt; printf '\\033[5;1H'; "
                                  "printf '%090d' 0; printf '\\033[10;1Hfini'; sleep 5");
  auto pty = startKeys({"MERIDOT_AFTER=" + after});
  ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
  pty->send("\r");
  ASSERT_TRUE(pty->waitForText("fini")) << pty->dump();
  std::string modes = readFile(dir_ + "/stty.txt");
  // stty puts a minus before a mode that is off, so the leading blank makes this match only the
  // mode that is on. The blank after "-echo" keeps other names beginning with echo from matching.
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
  // 90 digits from column 1 wrap onto the next row.
  EXPECT_EQ(pty->rowText(5), std::string(80, '0'));
  EXPECT_EQ(pty->rowText(6).substr(0, 10), std::string(10, '0'));
}

TEST_F(DeviceTest, ASmallWindowShowsANoticeUntilItIsLargeEnough) {
  // 20 rows by 60 columns is too small both ways; the second shrink below, to 25 by 70, is too
  // narrow only.
  auto pty = startKeys({}, 20, 60);
  ASSERT_TRUE(pty->waitForText("Agrandissez la fen\xc3\xaatre")) << pty->dump();
  EXPECT_TRUE(pty->screen().contains("80 colonnes et 25 lignes")) << pty->dump();
  EXPECT_FALSE(pty->screen().contains("M E R I D O T"));
  pty->resize(25, 80);
  ASSERT_TRUE(pty->waitFor(menuShown)) << pty->dump();
  pty->settle();
  expectShows(pty->screen(), menuScreen(), "after growing");
  // Keys typed while the window was too narrow are echoed once it is large again.
  pty->resize(25, 70);
  ASSERT_TRUE(pty->waitForText("Agrandissez")) << pty->dump();
  // The helper takes these keys into its grid while the notice stays up, so growing the window
  // must draw the grid as it is now and not as it was before.
  pty->send("42");
  pty->settle();
  EXPECT_TRUE(pty->screen().contains("Agrandissez")) << pty->dump();
  pty->resize(30, 100);
  ASSERT_TRUE(pty->waitForText("Votre choix ? 42")) << pty->dump();
  pty->settle();
  ScreenGrid expected = menuScreen();
  putText(expected, promptRow, replyCol, "42", promptAttr);
  expectShows(pty->screen(), expected, "after growing again");
  EXPECT_FALSE(pty->screen().contains("Agrandissez")) << pty->dump();
}

// One run of the "onekey" helper. The last three members are what it logs, "code|pending|rest",
// with pending and rest compared as hex.
struct OneKeyCase {
  const char* name;
  std::string handed;  // bytes the previous program had read but not decoded
  std::string typed;
  const char* code;
  std::string pending, rest;  // held by the device / left in the input
};

// After a CR the device has to look at one more byte. An LF belongs to the same Enter and is
// swallowed; an 'x' is not, so it is held back and appears in pending. In the other cases what
// follows the key stays in the input, and handed bytes are used before it: of "ab", a is the key
// and b stays pending while c is untouched.
const OneKeyCase oneKeyCases[] = {
    {"sequence then letters", "", "\x1b[Dxyz", "4B00", "", "xyz"},
    {"letter then sequence", "", "q\x1bOP", "1071", "", "\x1bOP"},
    {"CR LF then letter", "", "\r\nx", "1C0D", "", "x"},
    {"CR then letter", "", "\rx", "1C0D", "x", ""},
    {"accented letter then more", "", "\xc3\xa9" "ab", "0082", "", "ab"},
    {"F1 then Enter", "", "\x1b[11~\r", "3B00", "", "\r"},
    {"handed letters come first", "ab", "c", "1E61", "b", "c"},
    {"a sequence completed by the input", "\x1b[", "Dz", "4B00", "", "z"},
    {"handed CR, LF typed", "\r", "\nz", "1C0D", "", "z"},
};

std::vector<std::string> withHanded(std::vector<std::string> env, const OneKeyCase& c) {
  if (!c.handed.empty()) env.push_back("MERIDOT_PENDING=" + hex(c.handed));
  return env;
}

TEST_F(DeviceTest, NothingIsReadBeyondTheKeyInATerminal) {
  for (const OneKeyCase& c : oneKeyCases) {
    // Handed bytes are decoded at once, before anything could be typed: see the pipes.
    if (!c.handed.empty()) continue;
    SCOPED_TRACE(c.name);
    PtyScreen pty(selfPath(), dir_, env("onekey"));
    // Typed once the device has set the terminal up, as a user would.
    ASSERT_TRUE(pty.waitFor([](const PtyScreen& s) { return s.bytesReceived() > 0; }));
    pty.settle(50);
    pty.send(c.typed);
    ASSERT_EQ(pty.waitExit(), std::optional<int>(0)) << pty.dump();
    EXPECT_EQ(readFile(result_), std::string(c.code) + "|" + hex(c.pending) + "|" + hex(c.rest));
  }
}

TEST_F(DeviceTest, AKeyWaitingTestNeverWaits) {
  PtyScreen pty(selfPath(), dir_, env("poll"));
  ASSERT_TRUE(pty.waitForText("pret")) << pty.dump();
  pty.settle(50);
  pty.send("\x1b[D");
  ASSERT_TRUE(pty.waitForText("Touche 4B00")) << pty.dump();
  pty.send("\x1b");  // told from a sequence by time alone: a few polls answer "no key" first
  ASSERT_TRUE(pty.waitForText("Touche 011B")) << pty.dump();
  pty.send("\xc3\xa9");
  ASSERT_TRUE(pty.waitForText("Touche 0082")) << pty.dump();
  pty.send("q");
  ASSERT_EQ(pty.waitExit(), std::optional<int>(0)) << pty.dump();
  std::string log = readFile(result_);
  // Keys come whole and in order. Whether a poll answered "no key" before a key
  // depends on the machine's load, except for the lone Esc: it is told from the
  // start of a sequence only by time, during which the polls answer "no key".
  std::string keys;
  // Cuts the log before its closing "longest" line, so that only key lines are split and compared.
  std::istringstream lines(log.substr(0, log.find("longest")));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("011B", 0) == 0) {
      EXPECT_EQ(line, "011B after-idle");
    }
    keys += line.substr(0, 4) + " ";
  }
  EXPECT_EQ(keys, "4B00 011B 0082 1071 ");
  // The number starts 8 characters on, after the 7 letters of "longest" and a blank. The limit is
  // 10 milliseconds for the slowest call.
  long longest = std::stol(log.substr(log.find("longest") + 8));
  EXPECT_LT(longest, 10000) << "a readKey(false) call took " << longest << " microseconds";
}

TEST_F(DeviceTest, AScreenHandedOnIsNotDrawnAgain) {
  PtyScreen pty(selfPath(), dir_, env("shown"));
  ASSERT_TRUE(pty.waitFor([](const PtyScreen& s) { return s.screen().cellText(promptRow, replyCol) == "7"; }))
      << pty.dump();
  pty.settle();
  // Only the changed cell reached the terminal; nothing was cleared or drawn besides.
  EXPECT_EQ(pty.received().find("\x1b[2J"), std::string::npos);
  EXPECT_LE(pty.bytesReceived(), 40u) << hex(pty.received());
  // The emulated terminal started out blank although the device was told it showed the menu, so
  // the rest of the row must still be blank; any redrawing would show up here.
  EXPECT_EQ(pty.rowText(promptRow), std::string(replyCol - 1, ' ') + "7" + std::string(80 - replyCol, ' '));
  EXPECT_EQ(pty.fg(promptRow, replyCol), 15);
  EXPECT_EQ(pty.bg(promptRow, replyCol), 1);
  EXPECT_EQ(pty.cursor(), std::make_pair(promptRow, replyCol + 1));
  EXPECT_FALSE(pty.screen().contains("M E R I D O T"));
  pty.send("x");
  EXPECT_EQ(pty.waitExit(), std::optional<int>(0));
}

// ============================================================================
// The device behind pipes
// ============================================================================

struct PipeRun {
  // Stays -1 when the pipes cannot be created, which no exit status or signal can produce.
  int status = -1;
  std::string output;
};

PipeRun runWithPipes(const std::vector<std::string>& extraEnv, const std::string& input) {
  int in[2], out[2];
  PipeRun run;
  if (pipe(in) != 0 || pipe(out) != 0) return run;
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) entries.emplace_back(*e);
  for (const std::string& e : extraEnv) entries.push_back(e);
  std::vector<char*> envp;
  // These pointers lead into the strings of entries, so nothing may be added to it from here on.
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = selfPath();
  char* argv[] = {self.data(), nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The child must not keep the original ends open: while it held in[1] itself, its own input
    // could never come to an end.
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execve(self.c_str(), argv, envp.data());
    // Reached only when execve fails. _exit leaves without running the exit handlers or flushing
    // the output buffers copied from the test process.
    _exit(127);
  }
  close(in[0]);
  // While the parent kept this end open, the read loop below would never see the end of the
  // output.
  close(out[1]);
  // The whole input is written before any output is read, so it has to fit into the pipe's buffer;
  // the inputs here are a few bytes long.
  ssize_t ignored = write(in[1], input.data(), input.size());
  (void)ignored;
  // Tells the helper that no more input follows, which is how the keys scenario ends with status
  // 3.
  close(in[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) run.output.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return run;
}

TEST_F(DeviceTest, KeysFromAPipeAndTheScreenAsAByteStream) {
  // The first Enter submits "a", since Left has removed b and neither F1 nor the accented letter
  // enters the reply. The second submits "c", which replaces the first answer on row 23.
  PipeRun run = runWithPipes(env("keys"), std::string("ab\x1b[D\x1bOP\xc3\xa9\r\n") + "c\n" + "\x1b");
  EXPECT_EQ(run.status, 3);  // the input ended
  std::string log = readFile(result_);
  EXPECT_EQ(log,
            "0 1E61\n"   // a
            "0 3062\n"   // b
            "4 4B00\n"   // Left
            "5 3B00\n"   // F1
            "6 0082\n"   // é
            "1 1C0D\n"   // CR LF, one Enter
            "0 2E63\n"   // c
            "1 1C0D\n"   // LF
            "3 011B\n"   // the ESC at the very end
            "END\n");
  // The same frames as on a terminal of 80 x 25.
  EmulatedScreen emu;
  emu.feed(run.output);
  ScreenGrid expected = menuScreen();
  putText(expected, 23, 1, "R\x82ponse : c", makeAttr(7, 0));
  putText(expected, promptRow, replyCol, "  ", promptAttr);  // where a, b and c were erased
  putText(expected, 19, 10, "Touche 011B", makeAttr(14, 1));
  expectShows(emu, expected);
  EXPECT_EQ(emu.cursor(), std::make_pair(promptRow, replyCol));
  EXPECT_NE(run.output.find("\x1b[?7h"), std::string::npos);
}

TEST_F(DeviceTest, NothingIsReadBeyondTheKeyInAPipe) {
  for (const OneKeyCase& c : oneKeyCases) {
    SCOPED_TRACE(c.name);
    // Here the typed bytes are followed by the end of the input, and handed bytes go in through
    // MERIDOT_PENDING, so the outcome does not depend on when anything is typed.
    PipeRun run = runWithPipes(withHanded(env("onekey"), c), c.typed);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(readFile(result_), std::string(c.code) + "|" + hex(c.pending) + "|" + hex(c.rest));
  }
}

TEST_F(DeviceTest, EmptyInputEndsAtOnce) {
  PipeRun run = runWithPipes(env("keys"), "");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(readFile(result_), "END\n");
}

}  // namespace
}  // namespace meridot
