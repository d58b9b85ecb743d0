// The chain as a user meets it, in a real pseudo-terminal: a table keyed in by
// the entry program is corrected through menu entry 4, enlarged by a row and
// then by two columns through entry 5, and read back through entry 2.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/prompts.h"
#include "support/pty_screen.h"
#include "support/table_bytes.h"
#include "support/temp_folder.h"
#include "support/text.h"

namespace meridot::test {
namespace {

// Each wait in these tests is given this same limit in milliseconds.
constexpr int waitMs = 8000;

// The programs, the tables and the printer output share one folder per test, so a table written by
// one program is found by the next one in the chain.
class ChainCorrectExtendTest : public ::testing::Test {
 protected:
  ChainCorrectExtendTest() : folder(false) { folder.linkPrograms(); }

  // The program runs with the folder as its working directory, so a bare name such as ESSAI.MAT
  // resolves there, and the environment variable sends printer output to a file beside it.
  std::unique_ptr<PtyScreen> start(const std::string& program) {
    return std::make_unique<PtyScreen>(
        (folder.path() / program).string(), folder.path().string(),
        std::vector<std::string>{"MERIDOT_PRINTER=" + (folder.path() / "printer.out").string()});
  }

  // Waits for the menu and chooses an entry.
  static void choose(PtyScreen& pty, const std::string& entry) {
    // The text alone is not enough: the cursor must also have reached its place after the question
    // before a reply is sent.
    ASSERT_TRUE(pty.waitFor([](const PtyScreen& p) {
      return p.rowText(24).find("Pressez la touche de votre choix:") != std::string::npos &&
             p.cursor() == std::make_pair(24, 55);
    }, waitMs)) << pty.dump();
    pty.send(entry + "\r");
  }

  // Waits until the cursor stands just after a text that begins a row (the
  // row given, if one is); gives the row.
  static int waitForPrompt(PtyScreen& pty, const std::string& prompt, int row = 0) {
    // Updated at each look at the screen, so after a timeout it holds the last cursor row, not a
    // match. That is why failure returns 0, which is no screen row.
    int found = 0;
    bool ok = pty.waitFor([&](const PtyScreen& p) {
      auto [r, c] = p.cursor();
      found = r;
      // Columns count from 1, so the 8 cells of " 1  1 ? " put the cursor in column 9. An older
      // copy of the question higher up does not match, because the cursor is no longer on its row.
      return (row == 0 || r == row) && rowStartsWith(p, r, prompt) && c == cells(prompt) + 1;
    }, waitMs);
    EXPECT_TRUE(ok) << "waiting for \"" << prompt << "\"\n" << pty.dump();
    return ok ? found : 0;
  }
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "é" is two
  // bytes but one cell. Without this, prompts with accents would expect the cursor too far right.
  static int cells(const std::string& s) {
    int n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  }

  // Outlives the terminals, which are locals of the test bodies and are destroyed before the
  // fixture.
  TempFolder folder;
};

TEST_F(ChainCorrectExtendTest, EnterCorrectExtendAndViewATable) {
  auto pty = start("MERIDOT.EXE");

  // SAISIE: a 2 x 3 table.
  choose(*pty, "1");
  waitForPrompt(*pty, prompts::tableNamePrompt);
  pty->send("ESSAI.MAT\r");
  waitForPrompt(*pty, prompts::rowCountPrompt);
  pty->send("2\r");
  waitForPrompt(*pty, prompts::columnCountPrompt);
  pty->send("3\r");
  const char* values[6] = {"1", "2", "3", "4", "0.5", "6"};
  for (int k = 0; k < 6; ++k) {
    // The index runs along the rows: k = 4 gives row 2, column 2, which receives 0.5.
    waitForPrompt(*pty, " " + std::to_string(k / 3 + 1) + "  " + std::to_string(k % 3 + 1) + " ? ");
    pty->send(std::string(values[k]) + "\r");
  }
  // Waiting for the menu here also proves that the entry program is done, so the file can be read
  // on the next line.
  choose(*pty, "4");
  ASSERT_EQ(folder.read("ESSAI.MAT"),
            fileLines({" 2 ", " 3 ", " 1 ", " 2 ", " 3 ", " 4 ", " .5 ", " 6 "}));

  // BRISKEL1: the table listed, element (1, 2) set to 9 while row 2 is shown.
  EXPECT_EQ(waitForPrompt(*pty, prompts::correctedTablePromptOnScreen), 1);
  pty->send("ESSAI\r");
  EXPECT_EQ(waitForPrompt(*pty, prompts::listTablePrompt), 1);  // the size message is already wiped
  for (int r = 2; r <= 24; ++r) EXPECT_EQ(trimRight(pty->rowText(r)), "") << "row " << r;
  // An empty reply counts as yes: a blank line and two table rows fill rows 2 to 4, which puts the
  // next question on row 5.
  pty->send("\r");
  EXPECT_EQ(waitForPrompt(*pty, prompts::lineToSeePrompt), 5);
  EXPECT_EQ(trimRight(pty->rowText(2)), "");
  EXPECT_EQ(trimRight(pty->rowText(3)), " 1  2  3");
  EXPECT_EQ(trimRight(pty->rowText(4)), " 4  .5  6");
  pty->send("2\r");
  EXPECT_EQ(waitForPrompt(*pty, prompts::elementPromptOnScreen), 7);
  EXPECT_EQ(trimRight(pty->rowText(6)), " 4  .5  6");
  pty->send("1,2\r");
  EXPECT_EQ(waitForPrompt(*pty, "Ligne  1  colonne  2  2 est à modifier en..:"), 8);
  pty->send("9\r");
  EXPECT_EQ(waitForPrompt(*pty, prompts::newTablePrompt), 11);
  EXPECT_EQ(trimRight(pty->rowText(9)), "Nouvelle ligne:");
  // The row shown again is the one chosen for viewing, row 2, so the 9 just put in row 1 does not
  // appear here.
  EXPECT_EQ(trimRight(pty->rowText(10)), " 4  .5  6");
  const std::string corrected = zoned(" 2 ", " 3 ", {" 1 ", " 9 ", " 3 ", " 4 ", " .5 ", " 6 "});
  // The program is still waiting at its question, so this shows that the change is on disk before
  // the dialogue ends. The header is now one line with both counts.
  EXPECT_EQ(folder.read("ESSAI.MAT"), corrected);
  pty->send("O\r");
  EXPECT_EQ(waitForPrompt(*pty, prompts::correctAnotherPromptOnScreen), 17);
  const std::vector<std::string> newListing = {"Nouveau tableau", "", " 1  9  3", " 4  .5  6", ""};
  // The five lines of the listing take rows 12 to 16, just above the question on row 17.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(trimRight(pty->rowText(12 + k)), newListing[k]);
  pty->send("n\r");
  choose(*pty, "5");

  // OGMEN2: one row.
  EXPECT_EQ(waitForPrompt(*pty, prompts::extendedTablePromptOnScreen), 1);
  pty->send("ESSAI\r");
  EXPECT_EQ(waitForPrompt(*pty, prompts::addRowsPrompt), 4);
  EXPECT_EQ(trimRight(pty->rowText(2)), "Le fichier :ESSAI.MAT a  2  lignes et  3  colonnes");
  EXPECT_EQ(trimRight(pty->rowText(3)), "Voulez vous ajouter des lignes ou des colonnes:");
  pty->send("O\r");
  waitForPrompt(*pty, prompts::rowsToAddPrompt);
  pty->send("1\r");
  for (int j = 1; j <= 3; ++j) {
    // The questions for the new row 3 stand on rows 6 to 8, and the replies are 7, 8 and 9.
    EXPECT_EQ(waitForPrompt(*pty, "La nouvelle donnée:  3  " + std::to_string(j) + " ..:est: ? "), 5 + j);
    pty->send(std::to_string(6 + j) + "\r");
  }
  EXPECT_EQ(waitForPrompt(*pty, prompts::listTablePrompt), 9);
  const std::string oneRowMore =
      zoned(" 3 ", " 3 ", {" 1 ", " 9 ", " 3 ", " 4 ", " .5 ", " 6 ", " 7 ", " 8 ", " 9 "});
  EXPECT_EQ(folder.read("ESSAI.MAT"), oneRowMore);
  pty->send("O\r");
  EXPECT_EQ(waitForPrompt(*pty, prompts::finishedPrompt), 15);
  // The second count begins a print zone at column 15 with the blank for its sign, so its digit
  // stands in column 16.
  const std::vector<std::string> listing = {" 3" + std::string(13, ' ') + "3", "", " 1  9  3", " 4  .5  6",
                                            " 7  8  9"};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(trimRight(pty->rowText(10 + k)), listing[k]);
  pty->send("N\r");
  choose(*pty, "5");

  // OGMEN2: two columns.
  waitForPrompt(*pty, prompts::extendedTablePromptOnScreen);
  pty->send("ESSAI\r");
  waitForPrompt(*pty, prompts::addRowsPrompt);
  // Declining rows is what leads to the question about columns.
  pty->send("n\r");
  EXPECT_EQ(waitForPrompt(*pty, prompts::addColumnsPrompt), 5);
  pty->send("\r");
  waitForPrompt(*pty, prompts::columnsToAddPrompt);
  pty->send("2\r");
  for (int i = 1; i <= 3; ++i)
    for (int j = 4; j <= 5; ++j) {
      const std::string prompt =
          "Nouvelle colonne : " + std::to_string(i) + std::string(8, ' ') + " " + std::to_string(j) + "  est: ? ";
      // Two questions per table row, one screen line each: i = 3, j = 5 gives 8 + 4 + 1 = 13, and
      // the value typed is 35.
      EXPECT_EQ(waitForPrompt(*pty, prompt), 8 + 2 * (i - 1) + (j - 4));
      pty->send(std::to_string(10 * i + j) + "\r");
    }
  EXPECT_EQ(trimRight(pty->rowText(7)), " 5");
  waitForPrompt(*pty, prompts::listTablePrompt);
  // Values are stored row by row, so the new ones fall between the old: 14 and 15 come after 1, 9,
  // 3 and before 4. An added row only goes at the end.
  const std::string twoColumnsMore =
      zoned(" 3 ", " 5 ", {" 1 ", " 9 ", " 3 ", " 14 ", " 15 ", " 4 ", " .5 ", " 6 ", " 24 ", " 25 ",
                           " 7 ", " 8 ", " 9 ", " 34 ", " 35 "});
  EXPECT_EQ(folder.read("ESSAI.MAT"), twoColumnsMore);
  // After columns are added, the folder also holds the enlarged table under this second name, with
  // identical bytes.
  EXPECT_EQ(folder.read("Transit"), twoColumnsMore);
  pty->send("n\r");
  choose(*pty, "2");

  // SKIMBLE3 shows the enlarged table.
  waitForPrompt(*pty, prompts::viewedFilePrompt);
  pty->send("ESSAI\r");
  waitForPrompt(*pty, prompts::printContentsPrompt);
  EXPECT_EQ(trimRight(pty->rowText(2)), "Le fichier ESSAI.MAT a  3  lignes et  5  colonnes");
  pty->send("n\r");
  waitForPrompt(*pty, prompts::showContentsPromptOnScreen);
  pty->send("\r");
  waitForPrompt(*pty, prompts::readOnPrompt);
  // The viewer prints each value in 7 columns with two decimals, so the .5 of the file reads 0.50
  // here.
  EXPECT_EQ(trimRight(pty->rowText(6)), "   1.00   9.00   3.00  14.00  15.00");
  EXPECT_EQ(trimRight(pty->rowText(7)), "   4.00   0.50   6.00  24.00  25.00");
  EXPECT_EQ(trimRight(pty->rowText(8)), "   7.00   8.00   9.00  34.00  35.00");
  pty->send("n\r");
  ASSERT_TRUE(pty->waitForText(" Pour revenir au menu appuyez sur une touche ", waitMs)) << pty->dump();
  // One key is enough here, without Enter.
  pty->send("z");
  choose(*pty, "7");
  EXPECT_EQ(pty->waitExit(waitMs), 0);
  // Viewing must leave the table as it was.
  EXPECT_EQ(folder.read("ESSAI.MAT"), twoColumnsMore);
}

// Out-of-range numbers in the real terminal: the message and the same question.
TEST_F(ChainCorrectExtendTest, CorrectionRefusesARowOutsideTheTable) {
  // For a 2 x 3 table the matrix has rows 0 to 3, the larger of the two counts. Row 3 is therefore
  // accepted below and shows zeros, while 7 is refused.
  folder.write("T.MAT", " 2 \r\n 3 \r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n 5 \r\n 6 \r\n");
  auto pty = start("BRISKEL1.EXE");
  waitForPrompt(*pty, prompts::correctedTablePromptOnScreen);
  pty->send("T\r");
  waitForPrompt(*pty, prompts::listTablePrompt);
  pty->send("n\r");
  waitForPrompt(*pty, prompts::lineToSeePrompt);
  pty->send("7\r");
  // The row is given because the same question already stands on row 2: right after sending, the
  // cursor may still be there and would match too early. The refusal takes row 3, so the repeat is
  // on row 4.
  EXPECT_EQ(waitForPrompt(*pty, prompts::lineToSeePrompt, 4), 4);
  EXPECT_EQ(trimRight(pty->rowText(3)), "Ligne hors du tableau : de 0 à 3");
  pty->send("3\r");
  EXPECT_EQ(waitForPrompt(*pty, prompts::elementPromptOnScreen), 6);
  EXPECT_EQ(trimRight(pty->rowText(5)), " 0  0  0");
  pty->send("1,4\r");
  // Same reason as above: the first question was on row 6 and the refusal takes row 7.
  EXPECT_EQ(waitForPrompt(*pty, prompts::elementPromptOnScreen, 8), 8);
  EXPECT_EQ(trimRight(pty->rowText(7)), "Colonne hors du tableau : de 0 à 3");
  pty->send("0\r");
  // Row 0 ends the correction: the menu comes, and the file is as it was.
  choose(*pty, "7");
  EXPECT_EQ(pty->waitExit(waitMs), 0);
  EXPECT_EQ(folder.read("T.MAT"), " 2 \r\n 3 \r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n 5 \r\n 6 \r\n");
}

// A missing table stops the correction with the error report; no menu follows.
TEST_F(ChainCorrectExtendTest, MissingTableStopsWithError53) {
  for (const char* program : {"BRISKEL1.EXE", "OGMEN2.EXE"}) {
    SCOPED_TRACE(program);
    auto pty = start(program);
    pty->send("NONE\r");
    ASSERT_TRUE(pty->waitForText("Error 53  at pgm-ctr:", waitMs)) << pty->dump();
    // The exit status carries the error number, so a caller can tell the failure without reading
    // the screen.
    EXPECT_EQ(pty->waitExit(waitMs), 53);
    // The failed opening must not leave an empty table behind. The second program also relies on
    // this, as it looks for the same name in the same folder.
    EXPECT_FALSE(folder.exists("NONE.MAT"));
  }
}

}  // namespace
}  // namespace meridot::test
