#include "correct/briskel1.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/numbers.h"
#include "entry/saisie.h"
#include "support/program_fixture.h"
#include "support/prompts.h"
#include "support/table_bytes.h"
#include "support/traced_run.h"

namespace meridot {
namespace {

namespace prompts = test::prompts;

using test::Outcome;
using test::fileLines;
using test::stacked;
using test::zoned;
using test::TracedRun;
using test::runKilledAt;

// The 2 x 3 table 1 2 3 / 4 5 6 as SAISIE writes it.
const std::string table23 = stacked(" 2 ", " 3 ", {" 1 ", " 2 ", " 3 ", " 4 ", " 5 ", " 6 "});

class Briskel1Test : public test::ProgramFixture {
 protected:
  Outcome correct(const std::string& table, std::initializer_list<std::string_view> typed) {
    return runOnTable(briskel1, folder, table, typed);
  }
  // Same in a folder of its own, for tables of cases.
  Outcome correctIn(test::TempFolder& here, const std::string& table,
             std::initializer_list<std::string_view> typed) {
    reset();
    return runOnTable(briskel1, here, table, typed);
  }
};

// One correction from start to end: the screen, row by row, and the file.
// The change is made in row 1 while row 2 is the shown row.
TEST_F(Briskel1Test, OneCorrectionScreenAndFile) {
  Outcome end = correct(table23, {"n", "2", "1,2", "9", "n", "n"});
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_TRUE(keys.keys.empty());
  std::vector<std::string> expected = {
      prompts::listTablePrompt + "n",
      prompts::lineToSeePrompt + "2",
      " 4  5  6",
      prompts::elementPrompt + "1,2",
      "Ligne  1  colonne  2  2 est \x85 modifier en..:9",
      "Nouvelle ligne:",
      " 4  5  6",
      prompts::newTablePrompt + "n",
      "",
      prompts::correctAnotherPrompt + "n",
  };
  EXPECT_EQ(used(), expected);
  EXPECT_EQ(con().screen.row, 11);
  EXPECT_EQ(con().screen.col, 1);
  EXPECT_EQ(folder.read("T.MAT"),
            zoned(" 2 ", " 3 ", {" 1 ", " 9 ", " 3 ", " 4 ", " 5 ", " 6 "}));
}

// The size message of the load is printed on the line after an empty one and
// wiped at once: the listing question stands at the top of an empty screen.
TEST_F(Briskel1Test, SizeMessageThenClearedScreen) {
  // The screen is looked at before each print item; the message is gone before
  // any key is read, so this is the only place it can be seen.
  struct RowThreeWatch : BreakWatch {
    explicit RowThreeWatch(const Screen& s) : screen(s) {}
    bool pressed() const override {
      seen.push_back(screen.rowText(3));
      return false;
    }
    unsigned presses() const override { return 0; }
    const Screen& screen;
    mutable std::vector<std::string> seen;
  } watch(con().screen);
  con().screen.breakWatch = &watch;
  Outcome end = correct(table23, {"n", "0", "0"});
  con().screen.breakWatch = nullptr;
  const std::vector<std::string>& seen = watch.seen;
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  ASSERT_GE(seen.size(), 5u);
  // Before the last item of the message ("Il y a ", L, "lignes et ", C, ...).
  EXPECT_EQ(seen[0], std::string(80, ' '));
  EXPECT_EQ(seen[4], "Il y a  2 lignes et  3 " + std::string(80 - 23, ' '));
  EXPECT_EQ(used(), (std::vector<std::string>{prompts::listTablePrompt + "n", prompts::lineToSeePrompt + "0", " 0  0  0",
                                              prompts::elementPrompt + "0"}));
}

// Only "N" and "n" skip the listing of the table; every other reply lists it.
TEST_F(Briskel1Test, FirstListingQuestion) {
  struct Case {
    std::string reply;
    bool lists;
  };
  const Case cases[] = {{"n", false}, {"N", false}, {"  n", false}, {"n,x", false},
                        {"", true},   {"O", true},  {"x", true},    {"no", true},
                        {"n ", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("reply \"" + c.reply + "\"");
    test::TempFolder here;
    Outcome end = correctIn(here, table23, {c.reply, "1", "abc"});
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    EXPECT_TRUE(keys.keys.empty());
    std::vector<std::string> expected = {prompts::listTablePrompt + c.reply};
    if (c.lists) expected.insert(expected.end(), {"", " 1  2  3", " 4  5  6"});
    expected.insert(expected.end(), {prompts::lineToSeePrompt + "1", " 1  2  3", prompts::elementPrompt + "abc"});
    EXPECT_EQ(used(), trimmed(expected));
    EXPECT_EQ(here.read("T.MAT"), table23);  // nothing was written
  }
}

// The listing after a change reads the file as it now stands.
TEST_F(Briskel1Test, SecondListingQuestion) {
  struct Case {
    std::string reply;
    bool lists;
  };
  const Case cases[] = {{"n", false}, {"N", false}, {"", true}, {"O", true}, {"x", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("reply \"" + c.reply + "\"");
    test::TempFolder here;
    Outcome end = correctIn(here, table23, {"n", "1", "2,3", "-7", c.reply, "n"});
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    EXPECT_TRUE(keys.keys.empty());
    std::vector<std::string> expected = {
        "Nouvelle ligne:", " 1  2  3", prompts::newTablePrompt + c.reply};
    if (c.lists)
      expected.insert(expected.end(), {"Nouveau tableau", "", " 1  2  3", " 4  5 -7"});
    expected.insert(expected.end(), {"", prompts::correctAnotherPrompt + "n"});
    std::vector<std::string> screen = used();
    ASSERT_GE(screen.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(screen.end() - static_cast<long>(expected.size()), screen.end()),
              trimmed(expected));
    EXPECT_EQ(here.read("T.MAT"), zoned(" 2 ", " 3 ", {" 1 ", " 2 ", " 3 ", " 4 ", " 5 ", "-7 "}));
  }
}

// Only "O" and "o" go round the cycle again; each change is written at once.
TEST_F(Briskel1Test, AnotherCorrectionQuestion) {
  struct Case {
    std::string reply;
    bool again;
  };
  const Case cases[] = {{"O", true}, {"o", true}, {"", false}, {"N", false}, {"oui", false},
                        {"x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("reply \"" + c.reply + "\"");
    test::TempFolder here;
    Outcome end = correctIn(here, table23,
                            {"n", "1", "1,1", "10", "n", c.reply, "2", "2,2", "20", "n", "n"});
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    if (c.again) {
      EXPECT_TRUE(keys.keys.empty());
      EXPECT_EQ(here.read("T.MAT"),
                zoned(" 2 ", " 3 ", {" 10 ", " 2 ", " 3 ", " 4 ", " 20 ", " 6 "}));
      EXPECT_EQ(row(rowHolding("Ligne  2  colonne  2")),
                "Ligne  2  colonne  2  5 est \x85 modifier en..:20");
    } else {
      EXPECT_FALSE(keys.keys.empty());
      EXPECT_EQ(here.read("T.MAT"),
                zoned(" 2 ", " 3 ", {" 10 ", " 2 ", " 3 ", " 4 ", " 5 ", " 6 "}));
    }
  }
}

// Row 0 ends the program at once, whatever the column; a reply that is no
// number reads as row 0. A row such as 0.4 is not 0: it addresses row 0 of the
// matrix, whose changes are never written.
TEST_F(Briskel1Test, RowZeroEndsButPointFourDoesNot) {
  struct Case {
    std::string element;
    bool ends;
  };
  const Case cases[] = {{"0", true},      {"0,3", true},  {"0,99", true}, {"abc", true},
                        {"", true},       {"0.0,1", true}, {"0.4,1", false}, {"-0.4,2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("element \"" + c.element + "\"");
    test::TempFolder here;
    Outcome end = correctIn(here, table23, {"n", "0", c.element, "5", "n", "o", "0", "0"});
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    if (c.ends) {
      EXPECT_EQ(keys.keys.size(), 10u);  // "5", "n", "o", "0", "0" were never read
      EXPECT_EQ(here.read("T.MAT"), table23);
    } else {
      EXPECT_TRUE(keys.keys.empty());
      // Row 0 shows " 0  0  0" first, then the change made there.
      const std::string changed = c.element == "0.4,1" ? " 5  0  0" : " 0  5  0";
      EXPECT_EQ(row(3), " 0  0  0");
      EXPECT_EQ(row(rowHolding("Nouvelle ligne:") + 1), changed);
      // The file is rewritten, with the values it had.
      EXPECT_EQ(here.read("T.MAT"), zoned(" 2 ", " 3 ", {" 1 ", " 2 ", " 3 ", " 4 ", " 5 ", " 6 "}));
      // The last cycle shows row 0 as memory holds it.
      EXPECT_EQ(row(rowHolding(prompts::correctAnotherPrompt + "o") + 2), changed);
    }
  }
}

// The line of step 7 shows the numbers as typed; the element is their nearest
// whole numbers, halves going to the even neighbour.
TEST_F(Briskel1Test, ElementNumbersAsTypedAndRounded) {
  Outcome end = correct(table23, {"n", "2.5", "1.5,2.5", "0.5", "n", "n"});
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_EQ(row(2), prompts::lineToSeePrompt + "2.5");
  EXPECT_EQ(row(3), " 4  5  6");  // row 2.5 is row 2
  EXPECT_EQ(row(5), "Ligne  1.5  colonne  2.5  5 est \x85 modifier en..:0.5");
  EXPECT_EQ(row(7), " 4  .5  6");
  EXPECT_EQ(folder.read("T.MAT"), zoned(" 2 ", " 3 ", {" 1 ", " 2 ", " 3 ", " 4 ", " .5 ", " 6 "}));
}

// A single number selects column 0 of that row: the value shown is 0 until a
// change writes there, and such a change stays in memory only.
TEST_F(Briskel1Test, SingleNumberSelectsColumnZero) {
  Outcome end = correct(table23, {"n", "2", "2", "7", "n", "o", "2", "2", "8", "n", "n"});
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_TRUE(keys.keys.empty());
  EXPECT_EQ(row(5), "Ligne  2  colonne  0  0 est \x85 modifier en..:7");
  EXPECT_EQ(row(14), "Ligne  2  colonne  0  7 est \x85 modifier en..:8");
  EXPECT_EQ(folder.read("T.MAT"), zoned(" 2 ", " 3 ", {" 1 ", " 2 ", " 3 ", " 4 ", " 5 ", " 6 "}));
}

// A reply to prompts::newValuePromptOnScreen that is no number sets the element to 0,
// and the file is rewritten with it.
TEST_F(Briskel1Test, ValueThatIsNoNumberIsZero) {
  Outcome end = correct(table23, {"n", "1", "1,3", "abc", "n", "n"});
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_EQ(row(7), " 1  2  0");
  EXPECT_EQ(folder.read("T.MAT"), zoned(" 2 ", " 3 ", {" 1 ", " 2 ", " 0 ", " 4 ", " 5 ", " 6 "}));
}

// A 3 x 5 table has rows 0 to 5: rows 4 and 5 can be shown (zeros) and
// changed, but rows beyond L are never written to the file.
TEST_F(Briskel1Test, RowsBeyondLOfAWideTable) {
  std::vector<std::string> values;
  for (int k = 1; k <= 15; ++k) values.push_back(" " + std::to_string(k) + " ");
  const std::string table = stacked(" 3 ", " 5 ", values);
  Outcome end = correct(table, {"n", "5", "4,2", "8", "n", "o", "4", "5,5", "9", "n", "n"});
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_TRUE(keys.keys.empty());
  EXPECT_EQ(row(3), " 0  0  0  0  0");                                  // row 5
  EXPECT_EQ(row(5), "Ligne  4  colonne  2  0 est \x85 modifier en..:8");
  EXPECT_EQ(row(7), " 0  0  0  0  0");                                  // row 5 again
  EXPECT_EQ(row(12), " 0  8  0  0  0");                                 // row 4 holds the change
  EXPECT_EQ(row(14), "Ligne  5  colonne  5  0 est \x85 modifier en..:9");
  EXPECT_EQ(row(16), " 0  8  0  0  0");
  EXPECT_EQ(folder.read("T.MAT"), zoned(" 3 ", " 5 ", values));
}

// Numbers outside the matrix are refused with the valid range, and the same
// question is asked again, in step 5 as in step 6; nothing is read or written
// outside the matrix (the sanitizer build watches that).
TEST_F(Briskel1Test, OutOfRangeNumbersAskAgain) {
  std::vector<std::string> values;
  for (int k = 1; k <= 15; ++k) values.push_back(" " + std::to_string(k) + " ");
  const std::string table = stacked(" 3 ", " 5 ", values);
  const std::string rowMessage = "Ligne hors du tableau : de 0 \x85 5";
  const std::string columnMessage = "Colonne hors du tableau : de 0 \x85 5";
  struct Case {
    std::string rowTyped;      // refused at "Quelle ligne"
    std::string elementTyped;  // refused at "Quel élément"
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"-1", "6,1", {rowMessage}},
      {"6", "1,6", {columnMessage}},
      {"5.5", "-1,2", {rowMessage}},      // 5.5 rounds to 6
      {"-0.6", "2,-0.6", {columnMessage}},
      {"1E9", "9,9", {rowMessage, columnMessage}},
      {"-40000", "40000,1", {rowMessage}},
      {"32767.4", "1,-1E30", {columnMessage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowTyped + " / " + c.elementTyped);
    test::TempFolder here;
    Outcome end = correctIn(here, table, {"n", c.rowTyped, "1", c.elementTyped, "2,3", "77", "n", "n"});
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    EXPECT_TRUE(keys.keys.empty());
    std::vector<std::string> expected = {
        prompts::listTablePrompt + "n", prompts::lineToSeePrompt + c.rowTyped, rowMessage, prompts::lineToSeePrompt + "1", " 1  2  3  4  5",
        prompts::elementPrompt + c.elementTyped};
    expected.insert(expected.end(), c.messages.begin(), c.messages.end());
    expected.insert(expected.end(), {prompts::elementPrompt + "2,3",
                                     "Ligne  2  colonne  3  8 est \x85 modifier en..:77",
                                     "Nouvelle ligne:", " 1  2  3  4  5"});
    std::vector<std::string> screen = used();
    ASSERT_GE(screen.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.begin() + static_cast<long>(expected.size())),
              expected);
    values[7] = " 77 ";
    EXPECT_EQ(here.read("T.MAT"), zoned(" 3 ", " 5 ", values));
    values[7] = " 8 ";
  }
}

// The range named is that of the matrix: rows 0 to max(L, C), columns 0 to C.
TEST_F(Briskel1Test, RangeFollowsTheShapeOfTheTable) {
  std::vector<std::string> values;
  for (int k = 1; k <= 8; ++k) values.push_back(" " + std::to_string(k) + " ");
  Outcome end = correct(stacked(" 4 ", " 2 ", values), {"n", "5", "4", "4,3", "0"});
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_EQ(row(3), "Ligne hors du tableau : de 0 \x85 4");
  EXPECT_EQ(row(5), " 7  8");
  EXPECT_EQ(row(7), "Colonne hors du tableau : de 0 \x85 2");
}

// A table keyed in by SAISIE and corrected once: the same values but the
// changed one, now under a one-line header; the other number texts unchanged.
TEST_F(Briskel1Test, SaisieTableCorrectedOnce) {
  replies({"ESSAI.MAT", "2", "3", "0.1", "-0.25", "1234.5678", "0.0625", "2.5", "100000"});
  ASSERT_EQ(run(saisie).chainedTo, "MERIDOT.EXE");
  const std::string entered = folder.read("ESSAI.MAT");
  ASSERT_EQ(entered, stacked(" 2 ", " 3 ",
                             {" .1000000014901161 ", "-.25 ", " 1234.567749023438 ", " 6.25E-002 ",
                              " 2.5 ", " 100000 "}));
  reset();
  replies({"ESSAI", "", "2", "2,2", "3", "", "n"});
  Outcome end = run(briskel1);
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_TRUE(keys.keys.empty());
  EXPECT_EQ(folder.read("ESSAI.MAT"),
            " 2             3 \r\n"
            " .1000000014901161 \r\n-.25 \r\n 1234.567749023438 \r\n"
            " 6.25E-002 \r\n 3 \r\n 100000 \r\n");
  // The first listing and the new listing show the number texts read back.
  EXPECT_EQ(row(3), " .1000000014901161 -.25  1234.567749023438");
  EXPECT_EQ(row(4), " 6.25E-002  2.5  100000");
  EXPECT_EQ(row(rowHolding("Nouveau tableau") + 3), " 6.25E-002  3  100000");
}

// A zoned file corrected again keeps its form; the counts are read from either form.
TEST_F(Briskel1Test, ZonedFileCorrectedAgain) {
  const std::string table = zoned(" 2 ", " 3 ", {" 1 ", " 2 ", " 3 ", " 4 ", " 5 ", " 6 "});
  Outcome end = correct(table, {"n", "1", "1,1", "1", "n", "n"});
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_EQ(folder.read("T.MAT"), table);
}

// A long row continues on the next line by the fit rule.
TEST_F(Briskel1Test, LongRowFollowsTheFitRule) {
  std::vector<std::string> values(12, " 12345 ");
  Outcome end = correct(stacked(" 1 ", " 12 ", values), {"n", "1", "0"});
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  std::string eleven;
  for (int k = 0; k < 11; ++k) eleven += " 12345 ";
  eleven.pop_back();
  EXPECT_EQ(row(3), eleven);  // 77 columns; the twelfth would end at column 84
  EXPECT_EQ(row(4), " 12345");
}

// Counts that are not whole: the loops run over the whole numbers up to them.
TEST_F(Briskel1Test, FractionalCounts) {
  const std::string table = stacked(" 2.5 ", " 2 ", {" 1 ", " 2 ", " 3 ", " 4 "});
  Outcome end = correct(table, {"", "2", "2,1", "30", "", "n"});
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_EQ(folder.read("T.MAT"), zoned(" 2.5 ", " 2 ", {" 1 ", " 2 ", " 30 ", " 4 "}));
  EXPECT_EQ(row(rowHolding("Nouveau tableau") + 2), " 1  2");
  EXPECT_EQ(row(rowHolding("Nouveau tableau") + 3), " 30  4");
  EXPECT_EQ(row(rowHolding("Nouveau tableau") + 4), "");
  EXPECT_EQ(row(rowHolding("Nouveau tableau") + 5), prompts::correctAnotherPrompt + "n");
}

// Failures of the load: each stops with its error number and starts nothing.
TEST_F(Briskel1Test, LoadFailures) {
  struct Case {
    std::string name;     // "" for no file
    std::string content;
    int error;
  };
  const Case cases[] = {
      {"", "", 53},
      {"T.MAT", stacked(" 2 ", " 3 ", {" 1 ", " 2 ", " 3 ", " 4 ", " 5 "}), 62},
      {"T.MAT", " 2 \r\n", 62},
      {"T.MAT", stacked(" 127 ", " 127 ", {}), 7},  // 128 x 128 values
      {"T.MAT", stacked(" 16383 ", " 0 ", {}), 7},
      {"T.MAT", stacked(" 1E10 ", " 1 ", {}), 7},
      {"T.MAT", stacked(" 2 ", "-1 ", {}), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    reset();
    test::TempFolder here;
    if (!c.name.empty()) here.write(c.name, c.content);
    replies({"T", "n", "1", "1,1", "1", "n", "n"});
    Outcome end = run(briskel1);
    EXPECT_EQ(end.errorCode(), c.error);
    EXPECT_EQ(end.chainedTo, "");
    if (!c.name.empty()) {
      EXPECT_EQ(here.read(c.name), c.content);
    }
  }
}

// The largest tables the matrix holds: 126 x 126 (127 x 127 values) and
// 16,382 rows without columns.
TEST_F(Briskel1Test, LargestTables) {
  {
    std::vector<std::string> values(126 * 126, " 1 ");
    Outcome end = correct(stacked(" 126 ", " 126 ", values), {"n", "126", "126,126", "2", "n", "n"});
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    values.back() = " 2 ";
    EXPECT_EQ(folder.read("T.MAT"), zoned(" 126 ", " 126 ", values));
  }
  reset();
  {
    test::TempFolder here;
    Outcome end = correctIn(here, stacked(" 16382 ", " 0 ", {}), {"n", "16382", "16382,0", "1", "", "n"});
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    EXPECT_EQ(here.read("T.MAT"), zoned(" 16382 ", " 0 ", {}));
  }
}

// ---- a program killed while it rewrites the table ----

// Killed at any system call of its run, BRISKEL1 leaves the table either as it
// was or complete in its new form, never a header over missing values.
TEST_F(Briskel1Test, KilledAtAnySystemCallLeavesOldOrNewTable) {
  // Large enough for the rewrite to take several writes.
  std::vector<std::string> values;
  for (int k = 0; k < 100 * 100; ++k) values.push_back(" " + std::to_string(1000000 + k) + " ");
  const std::string before = stacked(" 100 ", " 100 ", values);
  values[5 * 100 + 6] = " 42 ";
  const std::string after = zoned(" 100 ", " 100 ", values);

  replies({"T", "n", "1", "6,7", "42", "n", "n"});
  auto child = [this] { _exit(run(briskel1).chainedTo == "MERIDOT.EXE" ? 0 : 1); };

  folder.write("T.MAT", before);
  TracedRun whole = runKilledAt(0, child);
  ASSERT_TRUE(whole.finished);
  ASSERT_TRUE(folder.read("T.MAT") == after);
  ASSERT_GT(whole.stops, 10);

  int keptOld = 0, foundNew = 0;
  for (int k = 1; k <= whole.stops; ++k) {
    folder.write("T.MAT", before);
    TracedRun killed = runKilledAt(k, child);
    std::string now = folder.read("T.MAT");
    if (killed.finished) {
      EXPECT_TRUE(now == after);
      continue;
    }
    if (now == before) {
      ++keptOld;
    } else {
      EXPECT_TRUE(now == after) << "killed at stop " << k << " of " << whole.stops
                                << ": neither the old table nor the new one";
      ++foundNew;
    }
  }
  // Both sides of the moment the new file takes the place of the old one were hit.
  EXPECT_GT(keptOld, 0);
  EXPECT_GT(foundNew, 0);
}

}  // namespace
}  // namespace meridot
