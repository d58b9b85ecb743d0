// The menu program in a real pseudo-terminal: banner, menu, the reply at row 24,
// and the start of the tools (stand-in program files that record their start).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/pty_screen.h"
#include "support/temp_folder.h"
#include "support/text.h"

namespace meridot {
namespace {

using test::trimRight;

namespace fs = std::filesystem;
using test::PtyScreen;
using test::TempFolder;

std::string menuExe() { return std::string(MERIDOT_SUITE_DIR) + "/MERIDOT.EXE"; }

// A folder with the menu program and stand-ins for the five tools.
struct MenuFolder {
  TempFolder folder{false};
  MenuFolder() {
    fs::create_symlink(menuExe(), folder.path() / "MERIDOT.EXE");
    for (const char* tool : {"SAISIE", "SKIMBLE3", "VOLTRIX2", "BRISKEL1", "OGMEN2"}) {
      std::string name = std::string(tool) + ".EXE";
      folder.write(name, std::string("#!/bin/sh\necho started > STARTED-") + tool + "\n");
      chmod((folder.path() / name).c_str(), 0755);
    }
  }
  std::string dir() const { return folder.path().string(); }
};

// Waits until the menu asks for the choice.
void waitForMenu(PtyScreen& pty) {
  ASSERT_TRUE(pty.waitFor([](const PtyScreen& p) { return p.cursor() == std::make_pair(24, 55); }))
      << pty.dump();
  pty.settle(50);
}

TEST(MenuScreen, BannerMenuAndPromptWithTheirColours) {
  MenuFolder f;
  PtyScreen pty(menuExe(), f.dir());
  waitForMenu(pty);
  EXPECT_EQ(pty.rowText(2), "     ┌" + [] {
    std::string s;
    for (int i = 0; i < 67; ++i) s += "─";
    return s;
  }() + "┐" + std::string(6, ' '));
  EXPECT_EQ(pty.rowText(3).substr(0, 5 + 3 + 3), "     │   ");
  EXPECT_NE(pty.rowText(3).find("╔"), std::string::npos);
  std::string row11 = trimRight(pty.rowText(11));
  EXPECT_NE(row11.find("─Version 0.10─"), std::string::npos) << row11;
  EXPECT_EQ(row11.substr(0, 5), "     ");
  // "(c)" ends the art of row 8, just before the frame.
  EXPECT_NE(pty.rowText(8).find("(c)║   │"), std::string::npos) << pty.rowText(8);
  for (int r = 4; r <= 9; ++r) {
    EXPECT_NE(pty.rowText(r).find(r < 8 ? "█" : r == 8 ? "▀" : "─"), std::string::npos) << r;
    EXPECT_EQ(pty.rowText(r).substr(0, 14), "     │   ║") << r;
  }
  // Banner cells light blue on black; the rest of the screen blue.
  EXPECT_EQ(pty.fg(2, 6), 9);
  EXPECT_EQ(pty.bg(2, 6), 0);
  EXPECT_EQ(pty.bg(6, 40), 0);
  EXPECT_EQ(pty.bg(2, 5), 1);
  EXPECT_EQ(pty.bg(2, 75), 1);
  EXPECT_EQ(pty.bg(12, 1), 1);
  EXPECT_EQ(pty.bg(25, 80), 1);
  // The menu rows, bright white on blue.
  const char* menu[10] = {
      "╔═══╗  ╔════════════════════════════════╗",
      "║ 1 ╠══╣ Saisir un tableau              ║",
      "║ 2 ╠══╣ Lire un tableau *.MAT          ║",
      "║ 3 ╠══╣ Calcul Analyse Correspondance  ║",
      "║ 4 ╠══╣ Corriger un tableau *.MAT      ║",
      "║ 5 ╠══╣ Ajouter Lignes ou Colonnes     ║",
      "║ 6 ╠══╣ Pour le graph utiliser         ║",
      "║   ╠══╣          GRAPH.BAS en GWBASIC. ║",
      "║ 7 ╠══╣ Sortie du programme            ║",
      "╚═══╝  ╚════════════════════════════════╝",
  };
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(trimRight(pty.rowText(13 + i)), std::string(17, ' ') + menu[i]) << 13 + i;
    EXPECT_EQ(pty.fg(13 + i, 18), 15);
    EXPECT_EQ(pty.bg(13 + i, 18), 1);
  }
  // The prompt row: text in light magenta, "? " in blue on light grey at 53-54.
  EXPECT_EQ(pty.rowText(24), std::string(19, ' ') + "Pressez la touche de votre choix:? █" +
                                 std::string(25, ' '));
  EXPECT_EQ(pty.fg(24, 20), 13);
  EXPECT_EQ(pty.bg(24, 20), 1);
  EXPECT_EQ(pty.fg(24, 53), 1);
  EXPECT_EQ(pty.bg(24, 53), 7);
  EXPECT_EQ(pty.fg(24, 55), 13);  // the block, not yet covered by a typed key
  // Typing covers the block from column 55.
  pty.send("9");
  ASSERT_TRUE(pty.waitFor([](const PtyScreen& p) { return p.cursor().second == 56; }));
  EXPECT_EQ(pty.screen().cellText(24, 55), "9");
  EXPECT_EQ(pty.bg(24, 55), 7);
  pty.send("\x7f");
  ASSERT_TRUE(pty.waitFor([](const PtyScreen& p) { return p.cursor().second == 55; }));
  EXPECT_EQ(pty.screen().cellText(24, 55), " ");
  pty.send("7\r");
  EXPECT_EQ(pty.waitExit(), 0);
}

TEST(MenuScreen, ReplyAboveSevenScrollsAndAsksAgainInGrey) {
  MenuFolder f;
  PtyScreen pty(menuExe(), f.dir());
  waitForMenu(pty);
  for (const char* reply : {"8", "99", "1E3"}) {
    std::string row13 = pty.rowText(13);
    pty.send(std::string(reply) + "\r");
    ASSERT_TRUE(pty.waitFor([&](const PtyScreen& p) {
      return p.rowText(12) == row13 && p.cursor() == std::make_pair(24, 55);
    })) << reply << "\n" << pty.dump();
    pty.settle(50);
    EXPECT_EQ(pty.rowText(24).substr(52, 2), "? ");
    EXPECT_EQ(pty.fg(24, 53), 7);
    EXPECT_EQ(pty.bg(24, 53), 0);
    EXPECT_EQ(pty.bg(25, 1), 1);  // row 25 is never moved
  }
  // Each reply moved rows 1 to 24 up by one: the menu's last row is now three rows higher.
  EXPECT_NE(pty.rowText(19).find("╚═══╝"), std::string::npos) << pty.dump();
  pty.send("7\r");
  EXPECT_EQ(pty.waitExit(), 0);
}

TEST(MenuScreen, RepliesThatEndTheProgramClearTheScreen) {
  for (const char* reply : {"7", "6", "", "0", "-1", "2.5", "abc"}) {
    MenuFolder f;
    PtyScreen pty(menuExe(), f.dir());
    waitForMenu(pty);
    pty.send(std::string(reply) + "\r");
    EXPECT_EQ(pty.waitExit(), 0) << reply;
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(trimRight(pty.rowText(r)), "") << reply << " row " << r;
    EXPECT_EQ(pty.bg(10, 10), 0);
    for (const char* tool : {"SAISIE", "SKIMBLE3", "VOLTRIX2", "BRISKEL1", "OGMEN2"})
      EXPECT_FALSE(f.folder.exists(std::string("STARTED-") + tool)) << reply;
    // The terminal is given back in its usual modes.
    termios t = pty.modes();
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ICANON);
  }
}

TEST(MenuScreen, ChoicesStartTheirTools) {
  struct Case {
    const char* reply;
    const char* tool;
  };
  const Case cases[] = {{"1", "SAISIE"},   {"2", "SKIMBLE3"}, {"3", "VOLTRIX2"}, {"4", "BRISKEL1"},
                        {"5", "OGMEN2"},   {"   3", "VOLTRIX2"}, {"3.0", "VOLTRIX2"},
                        {"3abc", "VOLTRIX2"}, {"2,7", "SKIMBLE3"}};
  for (const Case& c : cases) {
    MenuFolder f;
    PtyScreen pty(menuExe(), f.dir());
    waitForMenu(pty);
    pty.send(std::string(c.reply) + "\r");
    EXPECT_EQ(pty.waitExit(), 0) << c.reply;
    EXPECT_EQ(f.folder.read(std::string("STARTED-") + c.tool), "started\n") << c.reply;
  }
}

TEST(MenuScreen, MissingOrUnstartableToolEndsWithTheErrorReport) {
  struct Case {
    const char* content;  // nullptr: no file at all
    mode_t mode;
    int error;
  };
  const Case cases[] = {{nullptr, 0, 53}, {"not a program\n", 0755, 206}, {"#!/bin/sh\n", 0644, 206}};
  for (const Case& c : cases) {
    MenuFolder f;
    fs::remove(f.folder.path() / "SAISIE.EXE");
    if (c.content) {
      f.folder.write("SAISIE.EXE", c.content);
      chmod((f.folder.path() / "SAISIE.EXE").c_str(), c.mode);
    }
    PtyScreen pty(menuExe(), f.dir());
    waitForMenu(pty);
    pty.send("1\r");
    EXPECT_EQ(pty.waitExit(), c.error) << pty.dump();
    std::string expected = "Error " + std::to_string(c.error) + "  at pgm-ctr: ";
    bool found = false;
    for (int r = 1; r <= 25; ++r) {
      std::string row = pty.rowText(r);
      if (row.rfind(expected, 0) == 0) {
        found = true;
        EXPECT_EQ(pty.fg(r, 1), 7);
        EXPECT_EQ(pty.bg(r, 1), 0);
      }
    }
    EXPECT_TRUE(found) << pty.dump();
  }
}

}  // namespace
}  // namespace meridot

namespace meridot {
namespace {

// Runs the menu with its standard input and output on pipes; answers the exit
// status and what it wrote.
std::pair<int, std::string> runPiped(const std::string& dir, const std::string& input) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[1]);
    close(out[0]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl("./MERIDOT.EXE", "MERIDOT.EXE", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  std::string output;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(MenuPiped, KeysComeFromAPipeAndItsEndEndsTheProgram) {
  MenuFolder f;
  auto [status, output] = runPiped(f.dir(), "8\r99\n");
  EXPECT_EQ(status, 1);
  // The message is drawn in the screen's own code page, as French text.
  EXPECT_NE(output.find("le programme s'arr"), std::string::npos);
  auto [status7, output7] = runPiped(f.dir(), "8\r7\r");
  EXPECT_EQ(status7, 0);
  EXPECT_EQ(output7.find("le programme s'arr"), std::string::npos);
  auto [status2, output2] = runPiped(f.dir(), "2\r");
  EXPECT_EQ(status2, 0);
  EXPECT_EQ(f.folder.read("STARTED-SKIMBLE3"), "started\n");
}

}  // namespace
}  // namespace meridot

namespace meridot {
namespace {

// Keys typed while one program replaces the other are neither echoed nor lost,
// and the last program of the chain gives the terminal back in its usual modes.
TEST(MenuChain, TypedAheadKeysReachTheNextProgramAndModesComeBack) {
  TempFolder folder(false);
  folder.linkPrograms();
  PtyScreen pty(menuExe(), folder.path().string(), {"MERIDOT_PRINTER=" + (folder.path() / "P").string()});
  waitForMenu(pty);
  // The reply and the table name in one burst: the name must reach the analysis.
  pty.send("3\rNOPE\r");
  EXPECT_EQ(pty.waitExit(), 53) << pty.dump();
  EXPECT_TRUE(pty.screen().contains("sans extension )? NOPE")) << pty.dump();
  termios t = pty.modes();
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ICANON);
}

}  // namespace
}  // namespace meridot
