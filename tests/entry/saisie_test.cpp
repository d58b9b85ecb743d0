#include "entry/saisie.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>

#include <string>
#include <utility>
#include <vector>

#include "support/program_fixture.h"
#include "support/prompts.h"
#include "support/table_bytes.h"

namespace meridot {
namespace {

namespace prompts = test::prompts;

using test::Outcome;

// The bytes of a table file with the stacked header: each text on a line.
using test::fileLines;

const std::string firstLine =
    " NOM DU FICHIER A OUVRIR   ( ext. COR pour tableau de corr\x82" "lations.....";

class SaisieTest : public test::ProgramFixture {
 protected:
  // Types the name and the two counts.
  void start(const std::string& name, const std::string& rowsTyped,
             const std::string& columnsTyped) {
    replies({name, rowsTyped, columnsTyped});
  }
  // The "I  J ? " prompts on the screen, in order, without the reply.
  std::vector<std::string> cellPrompts() {
    std::vector<std::string> out;
    for (int r = 1; r <= screenRows; ++r) {
      std::string text = row(r);
      auto q = text.find("? ");
      if (!text.empty() && text[0] == ' ' && q != std::string::npos && q < 8)
        out.push_back(text.substr(0, q + 2));
    }
    return out;
  }
};

TEST_F(SaisieTest, ContingencyTwoByThreeScreenAndFile) {
  fillScreen();  // as the menu left it
  start("ESSAI.MAT", "2", "3");
  replies({"1", "2", "3", "4", "5", "6"});
  Outcome end = run(saisie);
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");

  std::vector<std::string> expected = {
      "",
      firstLine,
      prompts::tableNamePrompt + "ESSAI.MAT",
      "", "", "",
      prompts::rowCountPrompt + "2",
      "",
      prompts::columnCountPrompt + "3",
      "", " 1  1 ? 1",
      "", " 1  2 ? 2",
      "", " 1  3 ? 3",
      "", " 2  1 ? 4",
      "", " 2  2 ? 5",
      "", " 2  3 ? 6",
      "", "", "", "",
  };
  EXPECT_EQ(rows(), expected);
  EXPECT_EQ(con().screen.row, 22);  // the line after the last reply
  EXPECT_EQ(con().screen.col, 1);

  std::string file = folder.read("ESSAI.MAT");
  EXPECT_EQ(file, fileLines({" 2 ", " 3 ", " 1 ", " 2 ", " 3 ", " 4 ", " 5 ", " 6 "}));
  EXPECT_EQ(file.size(), 40u);
  EXPECT_TRUE(keys.keys.empty());
}

// The last three characters of the name, exactly as typed, decide the kind: a
// contingency table asks for all four cells of a 2 x 2 table, a correlation
// table for three and mirrors the upper one.
TEST_F(SaisieTest, TableKindFromTheLastThreeCharacters) {
  struct Case {
    std::string typed;
    std::string onDisk;
    bool contingency;
  };
  const Case cases[] = {
      {"ESSAI.MAT", "ESSAI.MAT", true},  {"essai.mat", "essai.mat", true},
      {"FORMAT", "FORMAT", true},        {"essai.Mat", "essai.Mat", false},
      {"ESSAI.COR", "ESSAI.COR", false}, {"ESSAI", "ESSAI", false},
      {"ESSAI.TXT", "ESSAI.TXT", false}, {"ESSAI.MAT ", "ESSAI.MAT", false},
      {"AT", "AT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name \"" + c.typed + "\"");
    reset();
    test::TempFolder here;
    start(c.typed, "2", "2");
    replies({"1", "2", "3", "4"});
    Outcome end = run(saisie);
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    std::string file = here.read(c.onDisk);
    if (c.contingency) {
      EXPECT_EQ(file, fileLines({" 2 ", " 2 ", " 1 ", " 2 ", " 3 ", " 4 "}));
      EXPECT_TRUE(keys.keys.empty());
      EXPECT_EQ(cellPrompts(), (std::vector<std::string>{" 1  1 ? ", " 1  2 ? ", " 2  1 ? ", " 2  2 ? "}));
    } else {
      EXPECT_EQ(file, fileLines({" 2 ", " 2 ", " 1 ", " 2 ", " 2 ", " 3 "}));
      EXPECT_FALSE(keys.keys.empty());  // the fourth value was never asked for
      EXPECT_EQ(cellPrompts(), (std::vector<std::string>{" 1  1 ? ", " 1  2 ? ", " 2  2 ? "}));
    }
  }
}

// Correlation tables: the cells on and above the diagonal are asked for, row by
// row; the cells below take the value of their mirror cell.
TEST_F(SaisieTest, CorrelationAsksUpperCellsAndMirrors) {
  struct Case {
    const char* rows;
    const char* columns;
    std::vector<std::string> asked;
    std::vector<std::string> values;  // the file after the header
  };
  const Case cases[] = {
      {"3", "3",
       {" 1  1 ? ", " 1  2 ? ", " 1  3 ? ", " 2  2 ? ", " 2  3 ? ", " 3  3 ? "},
       {" 11 ", " 12 ", " 13 ", " 12 ", " 22 ", " 23 ", " 13 ", " 23 ", " 33 "}},
      {"3", "2",
       {" 1  1 ? ", " 1  2 ? ", " 2  2 ? "},
       {" 11 ", " 12 ", " 12 ", " 22 ", " 0 ", " 0 "}},
      {"2", "3",
       {" 1  1 ? ", " 1  2 ? ", " 1  3 ? ", " 2  2 ? ", " 2  3 ? "},
       {" 11 ", " 12 ", " 13 ", " 12 ", " 22 ", " 23 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rows) + " x " + c.columns);
    reset();
    test::TempFolder here;
    start("TEST.COR", c.rows, c.columns);
    // Each cell is typed as its row and column digits.
    for (const std::string& p : c.asked) reply(std::string(1, p[1]) + p[4]);
    Outcome end = run(saisie);
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    EXPECT_EQ(cellPrompts(), c.asked);
    std::vector<std::string> lines = {std::string(" ") + c.rows + " ", std::string(" ") + c.columns + " "};
    lines.insert(lines.end(), c.values.begin(), c.values.end());
    EXPECT_EQ(here.read("TEST.COR"), fileLines(lines));
  }
}

// In a correlation table the prompts follow one another, no empty line between.
TEST_F(SaisieTest, CorrelationPromptsFollowDirectly) {
  start("T.COR", "2", "2");
  replies({"1", "0.5", "1"});
  ASSERT_EQ(run(saisie).chainedTo, "MERIDOT.EXE");
  EXPECT_EQ(row(9), prompts::columnCountPrompt + "2");
  EXPECT_EQ(row(10), " 1  1 ? 1");
  EXPECT_EQ(row(11), " 1  2 ? 0.5");
  EXPECT_EQ(row(12), " 2  2 ? 1");
  EXPECT_EQ(folder.read("T.COR"), fileLines({" 2 ", " 2 ", " 1 ", " .5 ", " .5 ", " 1 "}));
}

// Counts that give no cell, and counts that are not whole numbers.
TEST_F(SaisieTest, CountsZeroAndFractional) {
  struct Case {
    const char* rows;
    const char* columns;
    std::vector<std::string> asked;
    std::string file;
  };
  const Case cases[] = {
      {"0", "3", {}, fileLines({" 0 ", " 3 "})},
      {"2", "0", {}, fileLines({" 2 ", " 0 "})},
      {"-3", "2", {}, fileLines({"-3 ", " 2 "})},
      {"2.5", "2", {" 1  1 ? ", " 1  2 ? ", " 2  1 ? ", " 2  2 ? "},
       fileLines({" 2.5 ", " 2 ", " 1 ", " 2 ", " 3 ", " 4 "})},
      {"1", "2.5", {" 1  1 ? ", " 1  2 ? "}, fileLines({" 1 ", " 2.5 ", " 1 ", " 2 "})},
      {"1", "3.5", {" 1  1 ? ", " 1  2 ? ", " 1  3 ? "}, fileLines({" 1 ", " 3.5 ", " 1 ", " 2 ", " 3 "})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rows) + " x " + c.columns);
    reset();
    test::TempFolder here;
    start("ESSAI.MAT", c.rows, c.columns);
    for (std::size_t k = 1; k <= c.asked.size(); ++k) reply(std::to_string(k));
    Outcome end = run(saisie);
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
    EXPECT_EQ(cellPrompts(), c.asked);
    EXPECT_EQ(here.read("ESSAI.MAT"), c.file);
    EXPECT_TRUE(keys.keys.empty());
  }
}

// The square table holds at most 65,535 bytes: the larger count may round to
// 126 at most. Larger or negative bounds stop before any value is asked for.
TEST_F(SaisieTest, TableSizeLimits) {
  struct Case {
    const char* rows;
    const char* columns;
    int error;
  };
  const Case cases[] = {
      {"126", "0", 0},    {"0", "126", 0},   {"126.4", "0", 0}, {"127", "1", 7},
      {"1", "127", 7},    {"126.6", "0", 7}, {"127", "127", 7}, {"-1", "-2", 9},
      {"-0.6", "-0.6", 9}, {"-5", "-1", 9},   {"1E10", "1", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rows) + " x " + c.columns);
    reset();
    test::TempFolder here;
    start("BIG.COR", c.rows, c.columns);
    reply("42");  // a value, should one be asked for
    Outcome end = run(saisie);
    if (c.error == 0) {
      EXPECT_EQ(end.chainedTo, "MERIDOT.EXE");
      EXPECT_TRUE(here.exists("BIG.COR"));
    } else {
      EXPECT_EQ(end.errorCode(), c.error);
      EXPECT_EQ(keys.keys.size(), 3u) << "a value was asked for";  // "42" and Enter untouched
      EXPECT_EQ(row(10), "");
      EXPECT_FALSE(here.exists("BIG.COR"));
    }
  }
}

// The largest table: the corner cells of a 126-wide correlation row and their mirrors.
TEST_F(SaisieTest, LargestTableUsesItsLastCells) {
  start("WIDE.COR", "1", "126");
  for (int j = 1; j <= 126; ++j) reply(std::to_string(j));
  ASSERT_EQ(run(saisie).chainedTo, "MERIDOT.EXE");
  std::vector<std::string> lines = {" 1 ", " 126 "};
  for (int j = 1; j <= 126; ++j) lines.push_back(" " + std::to_string(j) + " ");
  EXPECT_EQ(folder.read("WIDE.COR"), fileLines(lines));
}

// Values are written with the digits of the single-precision value held; a
// reply that is no number, or an empty one, is 0; only the first item counts.
TEST_F(SaisieTest, ValuesAsHeld) {
  start("V.MAT", "1", "5");
  replies({"0.1", "-0.25", "abc", "", "7,8"});
  ASSERT_EQ(run(saisie).chainedTo, "MERIDOT.EXE");
  EXPECT_EQ(folder.read("V.MAT"),
            fileLines({" 1 ", " 5 ", " .1000000014901161 ", "-.25 ", " 0 ", " 0 ", " 7 "}));
}

// An existing file of the name is replaced without a question.
TEST_F(SaisieTest, ReplacesAnExistingFile) {
  folder.write("OLD.MAT", "old content that is longer than the new table\r\n");
  start("OLD.MAT", "1", "1");
  reply("9");
  ASSERT_EQ(run(saisie).chainedTo, "MERIDOT.EXE");
  EXPECT_EQ(folder.read("OLD.MAT"), fileLines({" 1 ", " 1 ", " 9 "}));
}

// A file that cannot be written: the failure is reported as the error stop
// reports it, another name is asked for and the table is written there; the
// kind chosen by the first name stays.
TEST_F(SaisieTest, BadNameAsksForAnotherAndKeepsTheValues) {
  struct Case {
    std::string badName;
    int error;
    bool contingency;
  };
  const Case cases[] = {
      {"nowhere/ESSAI.MAT", 76, true},
      {"", 64, false},
      {"adir.mat", 75, true},  // a folder of that name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name \"" + c.badName + "\"");
    reset();
    test::TempFolder here;
    ::mkdir("adir.mat", 0777);
    start(c.badName, "2", "2");
    if (c.contingency) {
      replies({"1", "2", "3", "4"});
    } else {
      replies({"1", "2", "3"});
    }
    reply("SECOND.COR");
    Outcome end = run(saisie);
    ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");

    std::string expectedFile = c.contingency ? fileLines({" 2 ", " 2 ", " 1 ", " 2 ", " 3 ", " 4 "})
                                           : fileLines({" 2 ", " 2 ", " 1 ", " 2 ", " 2 ", " 3 "});
    EXPECT_EQ(here.read("SECOND.COR"), expectedFile);

    int report = rowHolding("Error");
    ASSERT_GT(report, 0);
    std::string reportText = row(report);
    std::string head = "Error " + std::to_string(c.error) + "  at pgm-ctr: ";
    EXPECT_EQ(reportText.substr(0, head.size()), head);
    EXPECT_EQ(row(report + 1), prompts::otherNamePrompt + "SECOND.COR");
    EXPECT_EQ(con().screen.attr, makeAttr(7, 0));
    // Nothing is left of the failed attempt in the folder.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(here.path())) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 2);  // adir.mat and SECOND.COR
  }
}

// The second name can fail as well: it is asked for again until one works.
TEST_F(SaisieTest, RetriesUntilANameWorks) {
  start("ESSAI.MAT", "1", "1");
  reply("5");
  // The first attempt is made impossible by a folder of the same name.
  ::mkdir("ESSAI.MAT", 0777);
  replies({"", "missing/x.mat", "GOOD.MAT"});
  ASSERT_EQ(run(saisie).chainedTo, "MERIDOT.EXE");
  EXPECT_EQ(folder.read("GOOD.MAT"), fileLines({" 1 ", " 1 ", " 5 "}));
  // Each report begins with a line end of its own, as the error stop's does.
  const std::pair<std::string, std::string> attempts[] = {
      {"Error 75  at pgm-ctr: ", "Autre nom de fichier ?"},
      {"Error 64  at pgm-ctr: ", prompts::otherNamePrompt + "missing/x.mat"},
      {"Error 76  at pgm-ctr: ", prompts::otherNamePrompt + "GOOD.MAT"},
  };
  int previous = 0;
  for (const auto& [report, prompt] : attempts) {
    int r = rowHolding(report);
    ASSERT_GT(r, previous) << report;
    EXPECT_EQ(row(r - 1), "");
    EXPECT_EQ(row(r + 1), prompt);
    previous = r;
  }
}

// A disk that fills up while the table is written (here a limit on the size of
// the files this process writes): the old file stays as it was, and the table
// goes to the second name once there is room again.
TEST_F(SaisieTest, FullDiskAsksForAnotherName) {
  struct RoomAgain : test::PolledKeys {
    std::function<void()> atRetry;
    void show(const Screen& screen) override {
      PolledKeys::show(screen);
      if (atRetry && screen.rowText(screen.row).find("Autre nom de fichier") != std::string::npos) {
        atRetry();
        atRetry = nullptr;
      }
    }
  } retryKeys;
  retryKeys.takeShots = false;
  con().keyboard.keys = &retryKeys;

  folder.write("FULL.MAT", "old table\r\n");
  // 126 x 126 ones: more than the 64 KiB kept in memory before a write, so that
  // the failure comes from printing a value, not from closing the file.
  auto type = [&](std::string_view line) {
    retryKeys.type(line);
    retryKeys.type("\r");
  };
  type("FULL.MAT");
  type("126");
  type("126");
  for (int k = 0; k < 126 * 126; ++k) type("1");
  type("SECOND.MAT");

  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small{1000, before.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto lift = [&] { setrlimit(RLIMIT_FSIZE, &before); };
  retryKeys.atRetry = lift;
  Outcome end = run(saisie);
  lift();
  sigaction(SIGXFSZ, &previous, nullptr);

  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE");
  EXPECT_EQ(folder.read("FULL.MAT"), "old table\r\n");
  std::string expected = fileLines({" 126 ", " 126 "});
  for (int k = 0; k < 126 * 126; ++k) expected += " 1 \r\n";
  EXPECT_EQ(folder.read("SECOND.MAT"), expected);
  int report = rowHolding("Error 61  at pgm-ctr: ");
  ASSERT_GT(report, 0);
  EXPECT_EQ(row(report + 1), prompts::otherNamePrompt + "SECOND.MAT");
}

}  // namespace
}  // namespace meridot
