// LECTURE.EXE in a real pseudo-terminal: the name prompt, the counts, the choice,
// the display page by page, the keys, and the way it leaves the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/prompts.h"
#include "support/pty_screen.h"
#include "support/temp_folder.h"
#include "support/text.h"

namespace meridot {
namespace {

namespace prompts = test::prompts;

using test::trimRight;

namespace fs = std::filesystem;
using test::PtyScreen;
using test::TempFolder;

// The terminal sends F1 as three bytes, the first being the byte that Esc sends alone, so the two
// keys differ only in what follows that byte.
const std::string F1 = "\x1bOP";
const std::string Esc = "\x1b";
const std::string choiceShow = "Afficher le contenu du fichier à l'écran........[F1]";
const std::string choiceBack = "Retour au menu principal.......................[ESC]";
const std::string pauseMessage = "Appuyez sur une touche pour continuer";

std::string lectureExe() { return std::string(MERIDOT_SUITE_DIR) + "/LECTURE.EXE"; }

// Columns count from 1, so `at(10, text)` puts nine blanks before the text; `col` must be at least
// 1.
std::string at(int col, const std::string& text) { return std::string(col - 1, ' ') + text; }

// Without the trailing blanks, an empty screen line compares equal to "".
std::string row(const PtyScreen& pty, int r) { return trimRight(pty.rowText(r)); }

bool screenBlank(const PtyScreen& pty) {
  for (int r = 1; r <= 25; ++r)
    if (!row(pty, r).empty()) return false;
  return true;
}

// The line of one table row: value k at column 5 k.
std::string valuesLine(const std::vector<int>& values) {
  std::string s;
  for (std::size_t j = 0; j < values.size(); ++j) {
    // Pads or cuts the line so that the next value starts at its own column. For {1, 101, -1} the
    // lengths before each value are 4, 9 and 14, which gives "    1,   101, -1,". A value of five
    // characters fills its field, and the next one then overwrites its comma.
    s.resize(5 * (j + 1) - 1, ' ');
    s += std::to_string(values[j]) + ",";
  }
  return s;
}

// A new fixture, and with it a new folder, is made for each test, so table files never pass from
// one test to another.
class LectureE2E : public ::testing::Test {
 protected:
  std::string dir() const { return folder.path().string(); }

  // Starts the program and types the name once the prompt waits for it.
  void start(PtyScreen& pty, const std::string& name) {
    ASSERT_TRUE(pty.waitFor([](const PtyScreen& p) { return p.cursor() == std::make_pair(10, 36); }))
        << pty.dump();
    EXPECT_EQ(row(pty, 10), at(10, "Nom du fichier à ouvrir :"));
    pty.send(name + "\r");
    ASSERT_TRUE(pty.waitForText(choiceBack)) << pty.dump();
    pty.settle(50);
  }
  // Sends one key and waits until the screen has been redrawn.
  void key(PtyScreen& pty, const std::string& bytes) {
    // No change of the screen is demanded here, because some tests send keys that must change
    // nothing.
    pty.send(bytes);
    if (bytes == Esc) {
      // A lone Esc is told from the start of a sequence by a short silence.
      pty.settle(120);
    } else {
      pty.settle(80);
    }
  }
  void pressF1(PtyScreen& pty) {
    pty.send(F1);
    // The choice is the screen that carries "[ESC]", so its disappearance shows that F1 was taken.
    // Call this only while the choice is on the screen, otherwise the condition holds at once and
    // proves nothing.
    ASSERT_TRUE(pty.waitFor([](const PtyScreen& p) { return !p.screen().contains("[ESC]"); }))
        << pty.dump();
    pty.settle(80);
  }
  void expectChoiceOnly(const PtyScreen& pty) {
    for (int r = 1; r <= 25; ++r) {
      std::string expected = r == 18 ? at(10, choiceShow) : r == 20 ? at(10, choiceBack) : "";
      EXPECT_EQ(row(pty, r), expected) << r << "\n" << pty.dump();
    }
  }
  void endWithEsc(PtyScreen& pty) {
    pty.send(Esc);
    std::optional<int> status = pty.waitExit();
    ASSERT_TRUE(status.has_value()) << pty.dump();
    EXPECT_EQ(*status, 0);
    // The terminal is given back with its line mode and echo.
    struct termios t = pty.modes();
    // The modes are read after the program has ended, so they are those it leaves behind.
    EXPECT_NE(t.c_lflag & ICANON, 0u);
    EXPECT_NE(t.c_lflag & ECHO, 0u);
  }

  TempFolder folder{false};
};

TEST_F(LectureE2E, TwoByThreeTableWithOrWithoutCommas) {
  // Both files must give the same screen: the commas shown come from the program, even when the
  // file separates its values with blanks.
  const char* files[] = {"2,3\r\n1,2,3,\r\n4,5,6,\r\n", "2,3\r\n1 2 3\r\n4 5 6\r\n"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    folder.write("TABLE.MAT", file);
    PtyScreen pty(lectureExe(), dir());
    start(pty, "TABLE.MAT");
    EXPECT_EQ(row(pty, 10), at(10, prompts::lectureFilePromptOnScreen + "TABLE.MAT"));
    EXPECT_EQ(row(pty, 15), at(10, "Le fichier -TABLE.MAT- possède 2 lignes et 3 colonnes"));
    EXPECT_EQ(row(pty, 18), at(10, choiceShow));
    EXPECT_EQ(row(pty, 20), at(10, choiceBack));
    pressF1(pty);
    EXPECT_EQ(row(pty, 1), "    1,   2,   3,") << pty.dump();
    EXPECT_EQ(row(pty, 2), "    4,   5,   6,");
    for (int r = 3; r <= 25; ++r) EXPECT_EQ(row(pty, r), "") << r;
    EXPECT_EQ(pty.fg(1, 5), 7);
    EXPECT_EQ(pty.bg(1, 5), 0);
    EXPECT_EQ(pty.bg(25, 80), 0);
    key(pty, "x");
    expectChoiceOnly(pty);
    endWithEsc(pty);
    EXPECT_EQ(folder.read("TABLE.MAT"), file);
  }
}

TEST_F(LectureE2E, TableInSaisieFormShowsItsRowCountAndNoValue) {
  std::string file = " 2 \r\n 3 \r\n";
  for (int k = 1; k <= 6; ++k) file += " " + std::to_string(k) + " \r\n";
  // The first line holds the 2 alone and the 3 stands on the next line, hence a count of 2 rows
  // and 0 columns and an empty display.
  folder.write("SAISIE.MAT", file);
  PtyScreen pty(lectureExe(), dir());
  start(pty, "saisie.mat");  // found whatever the case of its letters
  EXPECT_EQ(row(pty, 15), at(10, "Le fichier -saisie.mat- possède 2 lignes et 0 colonnes"));
  pressF1(pty);
  EXPECT_TRUE(screenBlank(pty)) << pty.dump();
  key(pty, " ");
  expectChoiceOnly(pty);
  endWithEsc(pty);
}

TEST_F(LectureE2E, ThirtyRowsPauseAfterLine22AndGoOnAtLine1) {
  std::string file = "30,3\r\n";
  for (int i = 1; i <= 30; ++i)
    file += std::to_string(i) + "," + std::to_string(100 + i) + "," + std::to_string(-i) + ",\r\n";
  folder.write("T30.MAT", file);
  PtyScreen pty(lectureExe(), dir());
  start(pty, "T30.MAT");
  EXPECT_EQ(row(pty, 15), at(10, "Le fichier -T30.MAT- possède 30 lignes et 3 colonnes"));
  pressF1(pty);
  ASSERT_TRUE(pty.waitForText(pauseMessage)) << pty.dump();
  for (int r = 1; r <= 22; ++r) EXPECT_EQ(row(pty, r), valuesLine({r, 100 + r, -r})) << r;
  EXPECT_EQ(row(pty, 23), "");
  EXPECT_EQ(row(pty, 24), at(10, pauseMessage));
  EXPECT_EQ(row(pty, 25), "");
  key(pty, "\r");
  for (int r = 1; r <= 8; ++r) EXPECT_EQ(row(pty, r), valuesLine({22 + r, 122 + r, -22 - r})) << r;
  // Nothing of the first page may remain under the last row, and the last page carries no pause
  // message.
  for (int r = 9; r <= 25; ++r) EXPECT_EQ(row(pty, r), "") << r << "\n" << pty.dump();
  key(pty, "a");
  expectChoiceOnly(pty);
  endWithEsc(pty);
}

TEST_F(LectureE2E, KeysOtherThanF1AndEscDoNothing) {
  folder.write("T.MAT", "2,3\n1,2,3,\n4,5,6,\n");
  PtyScreen pty(lectureExe(), dir());
  start(pty, "T.MAT");
  std::string before = pty.dump();
  // Several of these resemble the two active keys: the arrows begin with the byte of Esc, one
  // sequence differs from F1 only in its last letter, and another ends in the same P.
  for (const char* k : {"\r", "a", "Q", "5", "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOQ",
                        "\x1b[1;2P", "\x7f", "\t"}) {
    key(pty, k);
    EXPECT_EQ(pty.dump(), before) << testing::PrintToString(std::string(k));
  }
  pressF1(pty);
  EXPECT_EQ(row(pty, 1), "    1,   2,   3,") << pty.dump();
  key(pty, " ");
  expectChoiceOnly(pty);
  endWithEsc(pty);
}

TEST_F(LectureE2E, SecondF1ShowsTheSameTableAgain) {
  // These rows end without a comma, yet the display still puts one after the last value.
  folder.write("T.MAT", "2,3\n10,20,30\n40,50,60\n");
  PtyScreen pty(lectureExe(), dir());
  start(pty, "T.MAT");
  pressF1(pty);
  std::string first = pty.dump();
  EXPECT_EQ(row(pty, 2), "    40,  50,  60,") << first;
  key(pty, " ");
  expectChoiceOnly(pty);
  pressF1(pty);
  // The second display must match the first in full, so showing the table does not use it up.
  EXPECT_EQ(pty.dump(), first);
  key(pty, " ");
  endWithEsc(pty);
}

TEST_F(LectureE2E, MissingNameCreatesNoFile) {
  PtyScreen pty(lectureExe(), dir());
  start(pty, "  FAUTE.MAT");
  EXPECT_EQ(row(pty, 15), at(10, "Le fichier -FAUTE.MAT- possède 0 lignes et 0 colonnes"));
  pressF1(pty);
  EXPECT_TRUE(screenBlank(pty)) << pty.dump();
  // The empty screen stays until a key is pressed.
  pty.settle(200);
  EXPECT_TRUE(screenBlank(pty));
  key(pty, "z");
  expectChoiceOnly(pty);
  endWithEsc(pty);
  // An empty folder proves that opening the unknown name did not create it.
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(LectureE2E, FolderNameIsRefusedWithAMessage) {
  fs::create_directory(folder.path() / "DOSSIER");
  PtyScreen pty(lectureExe(), dir());
  // `start` waits for the choice, so this also checks that the refusal does not end the program.
  start(pty, "DOSSIER");
  EXPECT_EQ(row(pty, 13), at(10, "Le fichier -DOSSIER- ne peut pas être ouvert en lecture."));
  EXPECT_EQ(row(pty, 15), at(10, "Le fichier -DOSSIER- possède 0 lignes et 0 colonnes"));
  endWithEsc(pty);
}

TEST_F(LectureE2E, CountOf60ShowsRowsAndColumns1To49) {
  std::string file = "60,60\n";
  for (int i = 1; i <= 60; ++i) {
    // The value tells its place: 2301 is row 23, column 1.
    for (int j = 1; j <= 60; ++j) file += std::to_string(100 * i + j) + " ";
    file += "\n";
  }
  folder.write("G.MAT", file);
  PtyScreen pty(lectureExe(), dir());
  start(pty, "G.MAT");
  EXPECT_EQ(row(pty, 15), at(10, "Le fichier -G.MAT- possède 60 lignes et 60 colonnes"));
  pressF1(pty);
  ASSERT_TRUE(pty.waitForText(pauseMessage)) << pty.dump();
  EXPECT_EQ(pty.rowText(1).substr(0, 14), "    101, 102, ");
  key(pty, " ");
  ASSERT_TRUE(pty.waitForText(pauseMessage)) << pty.dump();
  // A page holds 22 rows, so the second begins with row 23 and the third with row 45.
  EXPECT_EQ(pty.rowText(1).substr(0, 14), "    2301,2302,");
  key(pty, " ");
  // Rows 45 to 49; row 49 on line 5 ends with its column 49 on line 8.
  EXPECT_EQ(pty.rowText(1).substr(0, 14), "    4501,4502,") << pty.dump();
  EXPECT_EQ(row(pty, 8).substr(row(pty, 8).size() - 5), "4949,");
  EXPECT_EQ(row(pty, 9), "");
  EXPECT_FALSE(pty.screen().contains(pauseMessage));
  // 4950 would be column 50 of row 49, the first one past the limit.
  EXPECT_FALSE(pty.screen().contains("4950"));
  key(pty, " ");
  expectChoiceOnly(pty);
  endWithEsc(pty);
}

TEST_F(LectureE2E, NegativeCountShowsNothing) {
  folder.write("N.MAT", "-1,3\n1,2,3\n");
  PtyScreen pty(lectureExe(), dir());
  start(pty, "N.MAT");
  // The negative count is reported as read, and no row is displayed, although the file holds one.
  EXPECT_EQ(row(pty, 15), at(10, "Le fichier -N.MAT- possède -1 lignes et 3 colonnes"));
  pressF1(pty);
  EXPECT_TRUE(screenBlank(pty)) << pty.dump();
  key(pty, " ");
  expectChoiceOnly(pty);
  endWithEsc(pty);
}

TEST_F(LectureE2E, EndOfTheInputEndsTheProgramWithAMessage) {
  folder.write("T.MAT", "2,3\n1,2,3,\n4,5,6,\n");
  // The keys come from a pipe that ends after the name, F1 and one key.
  std::string script = (folder.path() / "run.sh").string();
  // The shell's printf turns the escapes into a carriage return and the bytes of F1; the x then
  // leaves the display. Only the input is a pipe, so the output still reaches the pseudo-terminal.
  // The temporary stream closes the script at the end of this statement, before it is run.
  std::ofstream(script) << "#!/bin/sh\nprintf 'T.MAT\\r\\033OPx' | exec '" << lectureExe() << "'\n";
  chmod(script.c_str(), 0755);
  PtyScreen pty(script, dir());
  std::optional<int> status = pty.waitExit();
  ASSERT_TRUE(status.has_value()) << pty.dump();
  // The status of a pipeline is that of its last command, so this 1 is LECTURE's own, unlike the 0
  // that Esc gives.
  EXPECT_EQ(*status, 1);
  EXPECT_TRUE(pty.screen().contains("Fin des données au clavier : le programme s'arrête.")) << pty.dump();
  EXPECT_EQ(row(pty, 18), at(10, choiceShow));  // it ended at the choice, after the display
  EXPECT_TRUE(fs::exists(folder.path() / "T.MAT"));
}

}  // namespace
}  // namespace meridot
