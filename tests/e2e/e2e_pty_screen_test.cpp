// The end-to-end harness itself, checked against small shell scripts.
#include "support/pty_screen.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace meridot::test {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own for the shell scripts it runs in a pseudo-terminal. A
// PtyScreen is a local of the test body, so it is destroyed, and its program ended, before
// TearDown removes the folder.
class PtyScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/pty_screen_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes an executable shell script and answers its path.
  std::string script(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    // The unnamed stream closes at the end of this statement. A script still open for writing
    // could be incomplete, or be refused by exec as busy.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  std::string dir_;
};

// The terminal's output reaches the emulator in reads of any size: a character
// cut between two reads must still come out whole, wherever the cut falls.
TEST(EmulatedScreenFeed, CharactersCutBetweenReadsComeOutWhole) {
  // The literal is split after some escapes because a hex escape takes in every hex digit that
  // follows: "\x90b" would be read as one number.
  const std::string text = "a\xE2\x95\x90" "b\xC3\xA9" "c\xE2\x96\x88" "d";
  // The text has 12 bytes, so the cuts run from 0 to 12. Cuts 0 and 12 feed one empty piece; cuts
  // 2 and 3 fall inside the three bytes of the first box character.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    EmulatedScreen s;
    s.feed(text.substr(0, cut));
    s.feed(text.substr(cut));
    EXPECT_EQ(s.rowText(1).substr(0, text.size()), text) << cut;
  }
}

TEST_F(PtyScreenTest, TextLandsWhereTheCursorWasPlaced) {
  // Positions count from 1. "xyz" fills columns 78 to 80 of the last row, where a premature wrap
  // would scroll row 3 away. The final cursor move follows "xyz" in the output, hence the settle
  // before the cursor is checked.
  PtyScreen pty(script("pos.sh", R"(printf '\033[2J\033[3;10Habc\033[25;78Hxyz\033[12;40H'; sleep 5)"));
  ASSERT_TRUE(pty.waitForText("xyz")) << pty.dump();
  pty.settle();
  EXPECT_EQ(pty.rowText(3), std::string(9, ' ') + "abc" + std::string(68, ' '));
  EXPECT_EQ(pty.rowText(25).substr(77), "xyz");
  EXPECT_EQ(pty.rowText(25).size(), 80u);
  EXPECT_EQ(pty.cursor(), std::make_pair(12, 40));
}

TEST_F(PtyScreenTest, ColoursAreReportedAsPcColourNumbers) {
  struct Case {
    const char* sgr;
    int fg, bg;
    bool blink;
  };
  // SGR and PC numbering swap the red and blue bits: 31;44 is red on blue, 1 and 4 in SGR but 4
  // and 1 here. Bright colours add 8, so 91 gives 12.
  const Case cases[] = {
      {"0", 7, 0, false},        {"31;44", 4, 1, false},  {"34;41", 1, 4, false},
      {"33;46", 6, 3, false},    {"36;43", 3, 6, false},  {"90;47", 8, 7, false},
      {"94;40", 9, 0, false},    {"91;45", 12, 5, false}, {"93;42", 14, 2, false},
      {"96", 11, 0, false},      {"95;5", 13, 0, true},   {"97;44;5", 15, 1, true},
      {"38;2;170;85;0;48;2;0;0;170", 6, 1, false},        {"38;2;85;255;85;48;2;170;0;170", 10, 5, false},
      {"38;2;250;250;250", 15, 0, false},  // true colours are taken to the nearest VGA colour
  };
  std::string body = "printf '\\033[2J";
  int row = 1;
  // Each case puts one X in column 5 of its own row, then resets the attributes so that none carry
  // over to the next. The 15 cases end at row 15, clear of "fin" on row 20 and of the unwritten
  // row 22.
  for (const Case& c : cases) body += "\\033[" + std::to_string(row++) + ";5H\\033[" + c.sgr + "mX\\033[0m";
  body += "\\033[20;1Hfin'; sleep 5";
  PtyScreen pty(script("colours.sh", body));
  ASSERT_TRUE(pty.waitForText("fin")) << pty.dump();
  row = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sgr);
    EXPECT_EQ(pty.rowText(row).substr(4, 1), "X");
    EXPECT_EQ(pty.fg(row, 5), c.fg);
    EXPECT_EQ(pty.bg(row, 5), c.bg);
    EXPECT_EQ(pty.blink(row, 5), c.blink);
    ++row;
  }
  // Cells never written show the terminal's default colours, taken as light grey on black.
  EXPECT_EQ(pty.fg(22, 1), 7);
  EXPECT_EQ(pty.bg(22, 1), 0);
}

TEST_F(PtyScreenTest, Utf8TextAndBoxDrawingAreCellsOfTheirOwn) {
  PtyScreen pty(script("utf8.sh", R"(printf '\033[2J\033[H╔═╗ é à ç\033[2;1H░▒▓'; sleep 5)"));
  ASSERT_TRUE(pty.waitForText("▓")) << pty.dump();
  // Row text is UTF-8, so the prefix is measured in bytes, while cellText counts screen columns.
  EXPECT_EQ(pty.rowText(1).substr(0, std::string("╔═╗ é à ç").size()), "╔═╗ é à ç");
  EXPECT_EQ(pty.screen().cellText(1, 5), "é");
  EXPECT_EQ(pty.screen().cellText(2, 3), "▓");
  EXPECT_EQ(pty.screen().cellText(2, 4), " ");
}

TEST_F(PtyScreenTest, ExitStatusAndOutputWrittenJustBeforeTheEnd) {
  // With no sleep after the printf, the text may still be unread when the program ends; waitExit
  // must not lose it.
  PtyScreen pty(script("exit.sh", R"(printf 'dernier mot'; exit 3)"));
  std::optional<int> status = pty.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 3);
  EXPECT_TRUE(pty.screen().contains("dernier mot")) << pty.dump();
}

TEST_F(PtyScreenTest, WaitExitTimesOutWhileTheProgramRuns) {
  PtyScreen pty(script("sleep.sh", "sleep 5"));
  EXPECT_FALSE(pty.waitExit(200).has_value());
  EXPECT_TRUE(pty.running());
}

TEST_F(PtyScreenTest, TypedBytesReachTheProgram) {
  // The terminal also echoes "bonjour", so the script wraps its reply in "lu <...>" to tell it
  // from the echo. The closing bracket right after the word shows that the typed CR ended the line
  // without becoming part of it.
  PtyScreen pty(script("read.sh", R"(read line; printf '\033[10;1Hlu <%s>' "$line"; sleep 5)"));
  pty.send("bonjour\r");
  ASSERT_TRUE(pty.waitForText("lu <bonjour>")) << pty.dump();
}

TEST_F(PtyScreenTest, CtrlCInterruptsTheForegroundProgram) {
  // The pseudo-terminal is the program's controlling terminal: ^C raises SIGINT.
  PtyScreen pty(script("int.sh", "printf pret; exec sleep 30"));
  ASSERT_TRUE(pty.waitForText("pret"));
  pty.settle();
  pty.send("\x03");
  std::optional<int> status = pty.waitExit();
  ASSERT_TRUE(status.has_value());
  // A death by signal is reported the way a shell does it: SIGINT is 2, so 130. The script uses
  // exec so that sleep itself is the process waited for.
  EXPECT_EQ(*status, 128 + SIGINT);
}

TEST_F(PtyScreenTest, AProgramChainKeepsTheTerminal) {
  script("second.sh", R"(printf '\033[5;1Hdeuxieme'; exit 7)");
  // "./second.sh" is found only because dir_ is passed as the working folder. exec keeps the
  // process, so the status 7 comes from the second script.
  PtyScreen pty(script("first.sh", R"(printf '\033[2J\033[1;1Hpremier'; exec ./second.sh)"), dir_);
  std::optional<int> status = pty.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 7);
  EXPECT_EQ(pty.rowText(1).substr(0, 7), "premier") << pty.dump();
  EXPECT_EQ(pty.rowText(5).substr(0, 8), "deuxieme") << pty.dump();
}

TEST_F(PtyScreenTest, EnvironmentDirectoryAndWindowSize) {
  setenv("COLORTERM", "truecolor", 1);  // the harness's own terminal does not leak in
  PtyScreen pty(script("env.sh", R"sh(printf '%s/%s/%s/%s/' "$TERM" "${COLORTERM-aucun}" "$EXTRA" "$(pwd)"; stty size; read x; stty size; sleep 5)sh"),
                dir_, {"EXTRA=oui"}, 30, 100);
  unsetenv("COLORTERM");
  std::string expected = "xterm-256color/aucun/oui/" + fs::canonical(dir_).string() + "/30 100";
  ASSERT_TRUE(pty.waitForText(expected)) << pty.dump();
  EXPECT_EQ(pty.screen().rows(), 30);
  EXPECT_EQ(pty.screen().cols(), 100);
  // The script is held at "read x" until the CR arrives, so resizing first guarantees that the
  // second stty sees the new size.
  pty.resize(25, 80);
  pty.send("\r");
  ASSERT_TRUE(pty.waitForText("25 80")) << pty.dump();
}

TEST_F(PtyScreenTest, AMissingProgramExitsWith127) {
  PtyScreen pty(dir_ + "/absent");
  std::optional<int> status = pty.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 127);
}

TEST_F(PtyScreenTest, CountsTheBytesTheProgramWrites) {
  PtyScreen pty(script("count.sh", R"(printf 'abcde'; read x; printf '0123456789'; sleep 5)"));
  ASSERT_TRUE(pty.waitForText("abcde"));
  // Settling before the reset keeps late bytes of the first output out of the second count.
  pty.settle();
  EXPECT_EQ(pty.bytesReceived(), 5u);
  pty.resetBytesReceived();
  EXPECT_EQ(pty.bytesReceived(), 0u);
  pty.send("\r");
  ASSERT_TRUE(pty.waitForText("0123456789"));
  pty.settle();
  // The echo of the typed CR (as CR LF) and the ten digits.
  EXPECT_EQ(pty.received(), "\r\n0123456789");
}

TEST_F(PtyScreenTest, DestructionEndsTheProgram) {
  pid_t pid;
  {
    PtyScreen pty(script("long.sh", "exec sleep 60"));
    pid = pty.pid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(pty.running());
  }
  errno = 0;
  // Signal 0 only tests whether the process exists. An ended child that nobody has waited for
  // still exists, so ESRCH also proves that the destructor reaped it.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(PtyScreenTest, ModesShowWhatTheProgramSet) {
  PtyScreen pty(script("stty.sh", R"(stty -echo -icanon; printf fait; sleep 5)"));
  // "fait" is printed after stty has run, so once it shows, the modes are already set.
  ASSERT_TRUE(pty.waitForText("fait"));
  struct termios t = pty.modes();
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
}

}  // namespace
}  // namespace meridot::test
