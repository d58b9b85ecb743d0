// The chain as a user meets it, in a real pseudo-terminal: the menu starts the
// entry program, the table typed there comes back through the viewer, on the
// screen and on the printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/prompts.h"
#include "support/pty_screen.h"
#include "support/temp_folder.h"
#include "support/text.h"

namespace meridot::test {
namespace {

constexpr int waitMs = 8000;

class ChainTest : public ::testing::Test {
 protected:
  ChainTest() : folder(false) {
    folder.linkPrograms();
    printerFile = (folder.path() / "printer.out").string();
  }

  std::unique_ptr<PtyScreen> start(const std::string& program) {
    return std::make_unique<PtyScreen>((folder.path() / program).string(), folder.path().string(),
                                       std::vector<std::string>{"MERIDOT_PRINTER=" + printerFile});
  }

  // Waits for the menu and chooses an entry.
  static void choose(PtyScreen& pty, const std::string& entry) {
    ASSERT_TRUE(pty.waitFor([](const PtyScreen& p) {
      return p.rowText(24).find("Pressez la touche de votre choix:") != std::string::npos &&
             p.cursor() == std::make_pair(24, 55);
    }, waitMs)) << pty.dump();
    pty.send(entry + "\r");
  }

  // Waits until the cursor stands just after a prompt that begins a row.
  static void waitForPrompt(PtyScreen& pty, const std::string& prompt) {
    ASSERT_TRUE(pty.waitFor([&](const PtyScreen& p) {
      auto [r, c] = p.cursor();
      return rowStartsWith(p, r, prompt) && c == cells(prompt) + 1;
    }, waitMs)) << "waiting for \"" << prompt << "\"\n" << pty.dump();
  }
  // The cells a UTF-8 text takes: one per character.
  static int cells(const std::string& s) {
    int n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  }

  static std::string field(const std::string& digits) {
    return std::string(7 - digits.size(), ' ') + digits;
  }

  TempFolder folder;
  std::string printerFile;
};

const std::string closing = " Pour revenir au menu appuyez sur une touche ";

TEST_F(ChainTest, EnterATableThenShowAndPrintIt) {
  auto pty = start("MERIDOT.EXE");
  choose(*pty, "1");

  // SAISIE: the name, the counts, the twelve values of a 3 x 4 table.
  waitForPrompt(*pty, prompts::tableNamePrompt);
  EXPECT_EQ(trimRight(pty->rowText(1)), "");
  EXPECT_EQ(trimRight(pty->rowText(2)),
            " NOM DU FICHIER A OUVRIR   ( ext. COR pour tableau de corrélations.....");
  EXPECT_EQ(trimRight(pty->rowText(5)), "");  // the menu is gone
  pty->send("ESSAI.MAT\r");
  waitForPrompt(*pty, prompts::rowCountPrompt);
  EXPECT_EQ(pty->cursor().first, 7);
  pty->send("3\r");
  waitForPrompt(*pty, prompts::columnCountPrompt);
  EXPECT_EQ(pty->cursor().first, 9);
  pty->send("4\r");
  const char* values[12] = {"1", "2", "3", "4", "5", "1234.5", "2.345", "0", "9", "10", "11", "12"};
  int k = 0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 4; ++j) {
      waitForPrompt(*pty, " " + std::to_string(i) + "  " + std::to_string(j) + " ? ");
      EXPECT_EQ(trimRight(pty->rowText(pty->cursor().first - 1)), "");
      pty->send(std::string(values[k++]) + "\r");
    }

  // Back at the menu; the file is there.
  choose(*pty, "2");
  EXPECT_EQ(folder.read("ESSAI.MAT"),
            " 3 \r\n 4 \r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n 5 \r\n 1234.5 \r\n"
            " 2.345000028610229 \r\n 0 \r\n 9 \r\n 10 \r\n 11 \r\n 12 \r\n");

  // SKIMBLE3 on the screen.
  waitForPrompt(*pty, prompts::viewedFilePrompt);
  EXPECT_EQ(pty->cursor().first, 1);
  pty->send("ESSAI\r");
  waitForPrompt(*pty, prompts::printContentsPrompt);
  EXPECT_EQ(trimRight(pty->rowText(2)), "Le fichier ESSAI.MAT a  3  lignes et  4  colonnes");
  EXPECT_EQ(trimRight(pty->rowText(3)), "");
  EXPECT_EQ(pty->cursor().first, 4);
  pty->send("n\r");
  waitForPrompt(*pty, prompts::showContentsPromptOnScreen);
  pty->send("\r");
  waitForPrompt(*pty, prompts::readOnPrompt);
  const std::string shown[3] = {
      field("1.00") + field("2.00") + field("3.00") + field("4.00"),
      field("5.00") + field("1234.50") + field("2.35") + field("0.00"),
      field("9.00") + field("10.00") + field("11.00") + field("12.00"),
  };
  for (int r = 0; r < 3; ++r) EXPECT_EQ(trimRight(pty->rowText(6 + r)), shown[r]);
  EXPECT_EQ(trimRight(pty->rowText(9)), "");
  EXPECT_EQ(pty->cursor().first, 10);
  pty->send("n\r");
  ASSERT_TRUE(pty->waitForText(closing, waitMs)) << pty->dump();
  EXPECT_EQ(pty->rowText(11).substr(0, closing.size()), closing);
  EXPECT_EQ(pty->cursor(), std::make_pair(12, 1));
  pty->settle();
  EXPECT_TRUE(pty->running());  // waits for the key
  pty->send("z");

  choose(*pty, "2");
  waitForPrompt(*pty, prompts::viewedFilePrompt);

  // SKIMBLE3 on the printer.
  pty->send("ESSAI\r");
  waitForPrompt(*pty, prompts::printContentsPrompt);
  pty->send("o\r");
  ASSERT_TRUE(pty->waitForText(closing, waitMs)) << pty->dump();
  EXPECT_EQ(trimRight(pty->rowText(4)), trimRight(prompts::printContentsPrompt + "o"));
  EXPECT_EQ(trimRight(pty->rowText(5)), "");
  for (int r = 0; r < 3; ++r) EXPECT_EQ(trimRight(pty->rowText(6 + r)), shown[r]);
  EXPECT_EQ(pty->rowText(9).substr(0, closing.size()), closing);
  pty->send("q");
  choose(*pty, "7");
  EXPECT_EQ(pty->waitExit(waitMs), 0);

  std::string expected = "\x1bx0\x0f" "Fichier:ESSAI.MAT\r\n"
                         "Le fichier ESSAI.MAT a  3  lignes et  4  colonnes\r\n"
                         "\r\n";
  for (const std::string& line : shown) expected += line + "\r\n";
  EXPECT_EQ(folder.read("printer.out"), expected);
}

// The key that ends the viewer is dropped: the menu starts with an empty reply.
TEST_F(ChainTest, ClosingKeyIsNotPassedToTheMenu) {
  folder.write("T.MAT", " 1 \r\n 1 \r\n 7 \r\n");
  auto pty = start("SKIMBLE3.EXE");
  waitForPrompt(*pty, prompts::viewedFilePrompt);
  pty->send("T\rn\rn\r");
  ASSERT_TRUE(pty->waitForText(closing, waitMs)) << pty->dump();
  pty->send("5");
  ASSERT_TRUE(pty->waitFor([](const PtyScreen& p) {
    return p.rowText(24).find("Pressez la touche de votre choix:") != std::string::npos &&
           p.cursor() == std::make_pair(24, 55);
  }, waitMs)) << pty->dump();
  pty->settle(300);
  // The "? " of the menu's reply at columns 53 and 54, the block at 55 not
  // covered by any character.
  EXPECT_EQ(pty->rowText(24).substr(52, 5), "? █");
  EXPECT_EQ(pty->cursor(), std::make_pair(24, 55));
  pty->send("7\r");
  EXPECT_EQ(pty->waitExit(waitMs), 0);
}

// 25 rows of 2: the page question after rows 10 and 20; the third page ends at
// row 25 with every value read, and the closing message follows at once.
TEST_F(ChainTest, TwentyFiveRowsInPages) {
  std::string file = " 25 \r\n 2 \r\n";
  for (int v = 1; v <= 50; ++v) file += " " + std::to_string(v) + " \r\n";
  folder.write("P25.MAT", file);
  auto pty = start("MERIDOT.EXE");
  choose(*pty, "2");
  waitForPrompt(*pty, prompts::viewedFilePrompt);
  pty->send("P25\r");
  waitForPrompt(*pty, prompts::printContentsPrompt);
  pty->send("\r");
  waitForPrompt(*pty, prompts::showContentsPromptOnScreen);
  pty->send("\r");

  auto rowOf = [&](int tableRow) {
    return field(std::to_string(2 * tableRow - 1) + ".00") + field(std::to_string(2 * tableRow) + ".00");
  };
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    ASSERT_TRUE(pty->waitFor([&](const PtyScreen& p) {
      auto [r, col] = p.cursor();
      return rowStartsWith(p, r, prompts::readOnPrompt) && col == cells(prompts::readOnPrompt) + 1 &&
             trimRight(p.rowText(r - 1)) == rowOf(page * 10);
    }, waitMs)) << pty->dump();
    int q = pty->cursor().first;
    // The tenth row of the page right above the question, no empty line.
    for (int back = 1; back <= 10; ++back)
      EXPECT_EQ(trimRight(pty->rowText(q - back)), rowOf(page * 10 + 1 - back));
    pty->send("O\r");
  }
  ASSERT_TRUE(pty->waitForText(closing, waitMs)) << pty->dump();
  pty->settle();
  int c = pty->cursor().first - 1;
  EXPECT_EQ(pty->rowText(c).substr(0, closing.size()), closing);
  for (int back = 1; back <= 5; ++back)
    EXPECT_EQ(trimRight(pty->rowText(c - back)), rowOf(26 - back));
  EXPECT_EQ(trimRight(pty->rowText(c - 6)), prompts::readOnPrompt + "O");
  pty->send(" ");
  choose(*pty, "7");
  EXPECT_EQ(pty->waitExit(waitMs), 0);
}

// Ctrl-C ends the viewer at its next output with the normal end: no message,
// no menu.
TEST_F(ChainTest, BreakEndsTheViewerAtItsNextOutput) {
  std::string file = " 25 \r\n 2 \r\n";
  for (int v = 1; v <= 50; ++v) file += " " + std::to_string(v) + " \r\n";
  folder.write("P25.MAT", file);
  auto pty = start("SKIMBLE3.EXE");
  waitForPrompt(*pty, prompts::viewedFilePrompt);
  pty->send("P25\r\r\r");
  waitForPrompt(*pty, prompts::readOnPrompt);
  int q = pty->cursor().first;
  pty->send("\x03");
  pty->settle();
  EXPECT_TRUE(pty->running());  // nothing was output since the press
  pty->send("O\r");
  EXPECT_EQ(pty->waitExit(waitMs), 0);
  EXPECT_EQ(trimRight(pty->rowText(q)), prompts::readOnPrompt + "O");
  for (int r = q + 1; r <= 24; ++r) EXPECT_EQ(trimRight(pty->rowText(r)), "") << r;
  EXPECT_FALSE(pty->screen().contains("Error"));
  EXPECT_FALSE(pty->screen().contains("Pressez"));
}

}  // namespace
}  // namespace meridot::test
