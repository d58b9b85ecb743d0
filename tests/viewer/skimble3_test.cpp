#include "viewer/skimble3.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/program_fixture.h"
#include "support/prompts.h"
#include "support/text.h"

namespace meridot {
namespace {

namespace prompts = test::prompts;

using test::trimRight;

using test::Outcome;
using test::ScreenShot;

// A table file with the stacked header; the counts and values as typed.
std::string tableFile(const std::string& rows, const std::string& columns,
                      const std::vector<std::string>& values) {
  std::string out = " " + rows + " \r\n " + columns + " \r\n";
  for (const std::string& v : values) out += v + "\r\n";
  return out;
}

// Values 1, 2, ..., n, one a line.
std::vector<std::string> counting(int n) {
  std::vector<std::string> out;
  for (int k = 1; k <= n; ++k) out.push_back(" " + std::to_string(k) + " ");
  return out;
}

// The value field of a whole number k: four digit places, the point, two zeros.
std::string field(int k) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%7d.00", k);
  return std::string(buf).substr(3);
}

// The screen line of the values first .. last.
std::string fields(int first, int last) {
  std::string out;
  for (int k = first; k <= last; ++k) out += field(k);
  return out;
}

const std::string screenQuestion =
    prompts::showContentsPrompt;
const std::string closing = " Pour revenir au menu appuyez sur une touche";

class Skimble3Test : public test::ProgramFixture {
 protected:
  // The name, "n" to printing, "" to showing on the screen.
  void screenPath(const std::string& name) { replies({name, "n", ""}); }
  // The key that ends the program.
  void anyKey() { keys.type("x"); }

  // Checks that the program ended as it should after the closing message: the key taken and
  // dropped, and the menu started.
  void expectMenuAfterKey(const Outcome& end) {
    EXPECT_EQ(end.chainedTo, "MERIDOT.EXE");
    EXPECT_TRUE(keys.keys.empty());
    EXPECT_FALSE(con().keyboard.keptKey.has_value());
  }
  // The screen when the program waited for the closing key.
  const ScreenShot& last() const { return keys.shots.back(); }
};

TEST_F(Skimble3Test, ThreeByFourOnTheScreen) {
  folder.write("ESSAI.MAT", tableFile("3", "4", counting(12)));
  fillScreen();  // as the menu left it
  screenPath("ESSAI");
  reply("n");
  anyKey();
  Outcome end = run(skimble3);
  expectMenuAfterKey(end);
  std::vector<std::string> expected = {
      prompts::viewedFilePrompt + "ESSAI",
      "Le fichier ESSAI.MAT a  3  lignes et  4  colonnes",
      "",
      trimRight(prompts::printContentsPrompt + "n"),
      trimRight(screenQuestion),
      fields(1, 4),
      fields(5, 8),
      fields(9, 12),
      "",
      prompts::readOnPrompt + "n",
      closing,
  };
  expected.resize(screenRows);
  EXPECT_EQ(rows(), expected);
  // The question of the next page was asked once.
  ASSERT_EQ(keys.shots.size(), 5u);
  EXPECT_EQ(keys.shots[3].at(10), trimRight(prompts::readOnPrompt));
  EXPECT_EQ(last().row, 12);
}

// Ten rows a page: the question follows the tenth row of a page directly; when
// every value has been read the showing ends without a further question.
TEST_F(Skimble3Test, PagesOfTenRows) {
  struct Case {
    int rows;
    std::vector<std::string> answers;  // to the questions of the next page
    std::vector<int> questionsAfter;   // the last table row shown before each question
    bool emptyLineBeforeLast;          // the last question follows an empty line
    int closingAfterRow;               // the table row right before the closing
                                       // message, 0 when the last question is
  };
  const Case cases[] = {
      // 25 rows: questions after rows 10 and 20; the third page ends at row 25
      // with every value read, and goes on to the closing message at once.
      {25, {"O", "O"}, {10, 20}, false, 25},
      // "o" is not "O": the showing ends after ten rows.
      {25, {"o"}, {10}, false, 0},
      {25, {"O", "n"}, {10, 20}, false, 0},
      // 20 rows: both questions without an empty line; "O" after row 20 ends.
      {20, {"O", "O"}, {10, 20}, false, 0},
      // 3 rows: the rows run out before the page is full: an empty line, the question.
      {3, {"O"}, {3}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, answers " + std::to_string(c.answers.size()) +
                 " starting with " + c.answers[0]);
    reset();
    test::TempFolder here;
    here.write("T.MAT", tableFile(std::to_string(c.rows), "2", counting(2 * c.rows)));
    screenPath("T");
    for (const std::string& a : c.answers) reply(a);
    anyKey();
    Outcome end = run(skimble3);
    expectMenuAfterKey(end);

    // Shots: the name, the questions to print and to show, each question of
    // the next page, and the wait for the key.
    ASSERT_EQ(keys.shots.size(), 3 + c.questionsAfter.size() + 1);
    for (std::size_t q = 0; q < c.questionsAfter.size(); ++q) {
      SCOPED_TRACE("question " + std::to_string(q + 1));
      const ScreenShot& shot = keys.shots[3 + q];
      int r = shot.row;  // the question's row, the cursor after "? "
      EXPECT_EQ(shot.at(r), trimRight(prompts::readOnPrompt));
      int tableRow = c.questionsAfter[q];
      bool emptyLine = q + 1 == c.questionsAfter.size() && c.emptyLineBeforeLast;
      if (emptyLine) {
        EXPECT_EQ(shot.at(r - 1), "");
      }
      EXPECT_EQ(shot.at(emptyLine ? r - 2 : r - 1), fields(2 * tableRow - 1, 2 * tableRow));
    }
    const ScreenShot& atKey = last();
    EXPECT_EQ(atKey.at(atKey.row - 1), closing);
    if (c.closingAfterRow == 0) {
      EXPECT_EQ(atKey.at(atKey.row - 2), prompts::readOnPrompt + c.answers.back());
    } else {
      EXPECT_EQ(atKey.at(atKey.row - 2), fields(2 * c.closingAfterRow - 1, 2 * c.closingAfterRow));
    }
  }
}

TEST_F(Skimble3Test, TwentyFiveRowsThirdPageEndsWithoutQuestion) {
  folder.write("T.MAT", tableFile("25", "2", counting(50)));
  screenPath("T");
  replies({"O", "O"});
  anyKey();
  Outcome end = run(skimble3);
  expectMenuAfterKey(end);
  // The last screen: rows 21 to 25 of the table, then the closing message.
  std::vector<std::string> tail;
  for (int r = 21; r <= 25; ++r) tail.push_back(fields(2 * r - 1, 2 * r));
  tail.push_back(closing);
  std::vector<std::string> shown = rows();
  int closingRow = last().row - 1;
  EXPECT_EQ(std::vector<std::string>(shown.begin() + closingRow - 6, shown.begin() + closingRow),
            tail);
  EXPECT_EQ(shown[static_cast<std::size_t>(closingRow - 7)], prompts::readOnPrompt + "O");
}

// 0 columns: each row an empty line, then the empty line before the page question and the
// question; "O" shows the same lines again.
TEST_F(Skimble3Test, NoColumns) {
  folder.write("Z.MAT", tableFile("3", "0", {}));
  screenPath("Z");
  replies({"O", "x"});
  anyKey();
  Outcome end = run(skimble3);
  expectMenuAfterKey(end);
  ASSERT_EQ(keys.shots.size(), 6u);
  for (int q = 3; q <= 4; ++q) {
    const ScreenShot& shot = keys.shots[static_cast<std::size_t>(q)];
    EXPECT_EQ(shot.at(shot.row), trimRight(prompts::readOnPrompt));
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(shot.at(shot.row - k), "") << k;
    EXPECT_NE(shot.at(shot.row - 5), "");
  }
  EXPECT_EQ(keys.shots[3].row, 10);  // rows 6 to 9 empty
  EXPECT_EQ(keys.shots[4].row, 15);
}

// "n" to showing: no value is shown and no further question is asked.
TEST_F(Skimble3Test, NoToShowingEndsAtOnce) {
  folder.write("ESSAI.MAT", tableFile("2", "2", counting(4)));
  replies({"ESSAI", "N", "n"});
  anyKey();
  Outcome end = run(skimble3);
  expectMenuAfterKey(end);
  EXPECT_EQ(row(5), screenQuestion + "n");
  EXPECT_EQ(row(6), closing);
  EXPECT_EQ(row(7), "");
  EXPECT_TRUE(printer.bytes.empty());
}

// Only the exact replies lead anywhere but the default course of each question.
TEST_F(Skimble3Test, RepliesOfTheQuestions) {
  struct Case {
    const char* toPrint;
    const char* toShow;  // nullptr when the question is not asked
    bool printed;
    bool shown;
  };
  const Case cases[] = {
      {"o", nullptr, true, false}, {"O", nullptr, true, false}, {"oui", "", false, true},
      {"", "", false, true},       {"n", "N", false, false},    {"n", "non", false, true},
      {"N", "x", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.toPrint + "\" / \"" + (c.toShow ? c.toShow : "-") + "\"");
    reset();
    test::TempFolder here;
    here.write("A.MAT", tableFile("1", "2", {" 5 ", " 6 "}));
    reply("A");
    reply(c.toPrint);
    if (c.toShow) reply(c.toShow);
    if (c.shown) reply("n");
    anyKey();
    Outcome end = run(skimble3);
    expectMenuAfterKey(end);
    EXPECT_EQ(!printer.bytes.empty(), c.printed);
    EXPECT_EQ(rowHolding(screenQuestion) != 0, c.toShow != nullptr);
    EXPECT_EQ(rowHolding(fields(5, 6)) != 0, c.printed || c.shown);
  }
}

// Values are shown with the pattern ####.##, rounded; what does not fit shows
// as % and the number.
TEST_F(Skimble3Test, ValueFields) {
  folder.write("V.MAT", tableFile("1", "7", {" 5 ", " 1234.5 ", " 2.345 ", " 0 ", "-.5 ",
                                              " 99.995 ", " 12345 "}));
  screenPath("V");
  reply("n");
  anyKey();
  expectMenuAfterKey(run(skimble3));
  EXPECT_EQ(row(6), std::string("   5.00") + "1234.50" + "   2.35" + "   0.00" + "  -0.50" +
                        " 100.00" + "%12345");
}

TEST_F(Skimble3Test, MissingFile) {
  folder.write("NAME.MAT", tableFile("1", "1", {" 1 "}));
  for (const char* typed : {"OTHER", "NAME.MAT", ""}) {
    SCOPED_TRACE(typed);
    reset();
    reply(typed);
    Outcome end = run(skimble3);
    EXPECT_EQ(end.errorCode(), 53);
    EXPECT_EQ(row(2), "");  // nothing shown after the question
  }
}

// Fewer values than L x C: error 62 when the missing value is to be read.
TEST_F(Skimble3Test, TooFewValues) {
  for (bool print : {false, true}) {
    SCOPED_TRACE(print ? "print path" : "screen path");
    reset();
    test::TempFolder here;
    here.write("S.MAT", tableFile("2", "3", counting(4)));
    if (print) {
      replies({"S", "o"});
    } else {
      screenPath("S");
    }
    Outcome end = run(skimble3);
    EXPECT_EQ(end.errorCode(), 62);
    // The values there were have been shown.
    EXPECT_EQ(rowHolding(fields(1, 3)) != 0, true);
    EXPECT_EQ(rowHolding(field(4)) != 0, true);
  }
}

// L = 2.5: rows 1 and 2 are shown and, as values read never equals L x C, the
// question follows; "O" reads on beyond the table.
TEST_F(Skimble3Test, FractionalRowCount) {
  folder.write("F.MAT", tableFile("2.5", "3", counting(6)));
  screenPath("F");
  reply("O");
  Outcome end = run(skimble3);
  EXPECT_EQ(end.errorCode(), 62);
  ASSERT_EQ(keys.shots.size(), 4u);
  const ScreenShot& q = keys.shots[3];
  EXPECT_EQ(q.at(2), "Le fichier F.MAT a  2.5  lignes et  3  colonnes");
  EXPECT_EQ(q.at(6), fields(1, 3));
  EXPECT_EQ(q.at(7), fields(4, 6));
  EXPECT_EQ(q.at(8), "");
  EXPECT_EQ(q.at(9), trimRight(prompts::readOnPrompt));

  // Any other reply ends normally.
  reset();
  test::TempFolder here;
  here.write("F.MAT", tableFile("2.5", "3", counting(6)));
  screenPath("F");
  reply("n");
  anyKey();
  expectMenuAfterKey(run(skimble3));
}

// A row of more than 11 values goes on on the next line, 11 values to a line.
TEST_F(Skimble3Test, LongRowsWrapOnTheScreen) {
  folder.write("W.MAT", tableFile("2", "12", counting(24)));
  screenPath("W");
  reply("n");
  anyKey();
  expectMenuAfterKey(run(skimble3));
  EXPECT_EQ(row(6), fields(1, 11));
  EXPECT_EQ(row(7), fields(12, 12));
  EXPECT_EQ(row(8), fields(13, 23));
  EXPECT_EQ(row(9), fields(24, 24));
  EXPECT_EQ(row(10), "");
  EXPECT_EQ(row(11), trimRight(prompts::readOnPrompt + "n"));
}

// The print path: printer set-up, the name, the size, an empty line and the
// rows, wrapped at the printer width in force; the screen shows the same rows.
TEST_F(Skimble3Test, PrintPath) {
  struct Case {
    int width;
    int columns;
    std::vector<int> lineLengths;  // values on each printer line of a table row
  };
  const Case cases[] = {
      {80, 3, {3}},
      {80, 11, {11}},
      {80, 12, {11, 1}},
      {132, 12, {12}},
      {132, 19, {18, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + ", " + std::to_string(c.columns) + " columns");
    reset();
    con().printer.lineWidth = c.width;
    test::TempFolder here;
    here.write("P.MAT", tableFile("2", std::to_string(c.columns), counting(2 * c.columns)));
    replies({"P", "o"});
    anyKey();
    expectMenuAfterKey(run(skimble3));

    std::string expected = "\x1bx0\x0f" "Fichier:P.MAT\r\n";
    expected += "Le fichier P.MAT a  2  lignes et  " + std::to_string(c.columns) + "  colonnes\r\n";
    expected += "\r\n";
    std::vector<std::string> screenLines;
    for (int r = 1; r <= 2; ++r) {
      int k = (r - 1) * c.columns + 1;
      std::string screenRow;
      for (std::size_t part = 0; part < c.lineLengths.size(); ++part) {
        std::string line = fields(k, k + c.lineLengths[part] - 1);
        k += c.lineLengths[part];
        expected += line + "\r\n";
        screenRow += line;
      }
      for (std::size_t at = 0; at < screenRow.size(); at += 77) screenLines.push_back(screenRow.substr(at, 77));
    }
    EXPECT_EQ(printer.bytes, expected);
    EXPECT_EQ(con().printer.counter, 0);

    EXPECT_EQ(row(4), prompts::printContentsPrompt + "o");
    EXPECT_EQ(row(5), "");
    for (std::size_t i = 0; i < screenLines.size(); ++i)
      EXPECT_EQ(row(6 + static_cast<int>(i)), screenLines[i]);
    EXPECT_EQ(row(6 + static_cast<int>(screenLines.size())), closing);
  }
}

// A printer that fails stops the program at its first output.
TEST_F(Skimble3Test, PrinterFailure) {
  struct OutOfPaper : PrinterDevice {
    void send(std::string_view) override { raiseError(errPrinterPaper); }
  } failing;
  folder.write("P.MAT", tableFile("1", "1", {" 1 "}));
  con().printer.device = &failing;
  replies({"P", "o"});
  Outcome end = run(skimble3);
  EXPECT_EQ(end.errorCode(), 27);
  con().printer.device = &printer;
}

// The table holds at most 16,383 values; a negative bound is error 9. Both are
// found before the first question.
TEST_F(Skimble3Test, TableSizeLimits) {
  struct Case {
    const char* rows;
    const char* columns;
    int error;
  };
  const Case cases[] = {
      {"126", "128", 0}, {"128", "126", 0}, {"127", "127", 7}, {"16383", "0", 7},
      {"16382", "0", 0}, {"-1", "2", 9},    {"2", "-1", 9},    {"-0.4", "2", 0},
      {"2", "-0.6", 9},  {"40000", "1", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rows) + " x " + c.columns);
    reset();
    test::TempFolder here;
    here.write("B.MAT", tableFile(c.rows, c.columns, {}));
    replies({"B", "n", "n"});
    anyKey();
    Outcome end = run(skimble3);
    if (c.error == 0) {
      expectMenuAfterKey(end);
    } else {
      EXPECT_EQ(end.errorCode(), c.error);
      EXPECT_EQ(rowHolding("Voulez"), 0);
    }
  }
}

// A table of 100 x 100 is shown completely, ten pages of ten rows, each row
// over ten screen lines.
TEST_F(Skimble3Test, HundredByHundred) {
  auto value = [](int k) { return k % 997; };
  std::vector<std::string> values;
  for (int k = 1; k <= 10000; ++k) values.push_back(" " + std::to_string(value(k)) + " ");
  folder.write("H.MAT", tableFile("100", "100", values));
  screenPath("H");
  for (int page = 1; page <= 10; ++page) reply("O");
  anyKey();
  expectMenuAfterKey(run(skimble3));
  ASSERT_EQ(keys.shots.size(), 3u + 10u + 1u);
  // The last two screen lines of row 100 stand above the tenth question.
  const ScreenShot& q = keys.shots[12];
  std::string lastButOne;
  for (int k = 9989; k <= 9999; ++k) lastButOne += field(value(k));
  EXPECT_EQ(q.at(q.row - 1), field(value(10000)));
  EXPECT_EQ(q.at(q.row - 2), lastButOne);
  // "O" then finds every value read: the closing message follows the question.
  EXPECT_EQ(last().at(last().row - 2), prompts::readOnPrompt + "O");
}

}  // namespace
}  // namespace meridot
