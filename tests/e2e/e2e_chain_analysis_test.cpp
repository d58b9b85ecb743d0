// The analysis through the chain in a real pseudo-terminal: menu, 3, the
// dialogue, the report on the printer and the results file, back to the menu.
// The printer bytes and the results file must be those of the same run made
// in-process, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/voltrix2.h"
#include "common/namesfile.h"
#include "common/numbers.h"
#include "support/program_fixture.h"
#include "support/pty_screen.h"
#include "support/temp_folder.h"

namespace meridot::test {
namespace {

const std::vector<float> sixByFive = {10, 2, 3, 1, 4, 3, 12, 1, 5, 2, 2, 1, 15, 2, 6,
                                      7, 3, 2, 11, 1, 1, 6, 4, 2, 13, 5, 5, 5, 5, 12.6f};

std::string stackedTable(int rows, int columns, const std::vector<float>& values) {
  std::string out = numberText(static_cast<float>(rows)) + "\r\n" +
                    numberText(static_cast<float>(columns)) + "\r\n";
  for (float v : values) out += numberText(v) + "\r\n";
  return out;
}

bool menuAsks(const PtyScreen& p) { return p.cursor() == std::make_pair(24, 55); }

class ChainAnalysis : public ProgramFixture {
 protected:
  // The same run in-process: the printer bytes and the results file it gives.
  std::pair<std::string, std::string> inProcess(const std::string& table, const std::string& keysTyped) {
    folder.write("T.MAT", table);
    keys.type(keysTyped);
    Outcome end = run(voltrix2);
    EXPECT_EQ(end.chainedTo, "MERIDOT.EXE");
    return {printer.bytes, folder.read("T.FAC")};
  }
};

TEST_F(ChainAnalysis, ReportAndResultsFileThroughTheMenu) {
  const std::string table = stackedTable(6, 5, sixByFive);
  const std::string typed = "T\r\rN\r";  // print the table, no names
  auto [expectedPrinter, expectedResults] = inProcess(table, typed);
  ASSERT_FALSE(expectedResults.empty());

  TempFolder work(false);
  work.linkPrograms();
  work.write("T.MAT", table);
  PtyScreen pty(std::string(MERIDOT_SUITE_DIR) + "/MERIDOT.EXE", work.path().string(),
                {"MERIDOT_PRINTER=" + (work.path() / "LPT1.PRN").string()});
  ASSERT_TRUE(pty.waitFor(menuAsks)) << pty.dump();
  pty.send("3\r");
  ASSERT_TRUE(pty.waitForText("sans extension )? ")) << pty.dump();
  EXPECT_TRUE(pty.screen().contains("                        ANALYSE FACTORIELLE DES CORRESPONDANCES"));
  pty.send("T\r");
  ASSERT_TRUE(pty.waitForText("(O/N) ? ")) << pty.dump();
  pty.send("\r");
  ASSERT_TRUE(pty.waitForText("identificateurs (O/N) ? ")) << pty.dump();
  pty.send("N\r");
  // Back at the menu once the results are written.
  ASSERT_TRUE(pty.waitFor([](const PtyScreen& p) {
    return p.screen().contains("Pressez la touche de votre choix") && menuAsks(p);
  })) << pty.dump();
  EXPECT_EQ(work.read("LPT1.PRN"), expectedPrinter);
  EXPECT_EQ(work.read("T.FAC"), expectedResults);
  pty.send("7\r");
  EXPECT_EQ(pty.waitExit(), 0);
}

// Naming the points again on a real terminal: the names known are shown in
// their screen form, Enter keeps them as the file holds them (accents the
// keyboard of the suite cannot type included), a name typed replaces one; the
// report is the same as without names.
TEST_F(ChainAnalysis, KnownNamesAreOfferedOnTheTerminalAndKept) {
  const std::string table = stackedTable(6, 5, sixByFive);
  auto [expectedPrinter, expectedResults] = inProcess(table, "T\rN\rN\r");
  const TableRecord record = recordOfTable(6, 5, sixByFive);
  std::vector<std::string> names = {"Paris", "\xC3\x8Ele-de-France", "Lyon", "", "Nantes", "\xC5\x93uvre",
                                    "nord", "sud", "est", "ouest", "centre"};

  TempFolder work(false);
  work.linkPrograms();
  work.write("T.MAT", table);
  work.write("T.NOM", namesFileBytes(record, names));
  PtyScreen pty(std::string(MERIDOT_SUITE_DIR) + "/MERIDOT.EXE", work.path().string(),
                {"MERIDOT_PRINTER=" + (work.path() / "LPT1.PRN").string()});
  ASSERT_TRUE(pty.waitFor(menuAsks)) << pty.dump();
  pty.send("3\r");
  // Each question as the screen shows it, and the reply.
  const std::vector<std::pair<std::string, std::string>> dialogue = {
      {"sans extension )? ", "T"}, {"(O/N) ? ", "N"}, {"identificateurs (O/N) ? ", "O"},
      {" 1 ie NOM [Paris] ? ", ""}, {" 2 ie NOM [Ile-de-France] ? ", ""}, {" 3 ie NOM [Lyon] ? ", "Lille"},
      {" 4 ie NOM ? ", "Nancy"}, {" 5 ie NOM [Nantes] ? ", ""}, {" 6 ie NOM [oeuvre] ? ", ""},
      {" 7 ie NOM [nord] ? ", ""}, {" 8 ie NOM [sud] ? ", ""}, {" 9 ie NOM [est] ? ", ""},
      {" 10 ie NOM [ouest] ? ", ""}, {" 11 ie NOM [centre] ? ", ""}};
  for (const auto& [question, reply] : dialogue) {
    ASSERT_TRUE(pty.waitForText(question)) << question << "\n" << pty.dump();
    pty.send(reply + "\r");
  }
  names[2] = "Lille";
  names[3] = "Nancy";
  ASSERT_TRUE(pty.waitFor([](const PtyScreen& p) {
    return p.screen().contains("Pressez la touche de votre choix") && menuAsks(p);
  })) << pty.dump();
  EXPECT_EQ(work.read("T.NOM"), namesFileBytes(record, names));
  EXPECT_EQ(work.read("LPT1.PRN"), expectedPrinter);
  EXPECT_EQ(work.read("T.FAC"), expectedResults);
  pty.send("7\r");
  EXPECT_EQ(pty.waitExit(), 0);
}

TEST_F(ChainAnalysis, TablesThatCannotBeAnalysedShowTheirReasonAndGoBackToTheMenu) {
  struct Case {
    std::string table;
    const char* shown;  // part of the reason on the screen
  };
  std::vector<float> zeroColumn = sixByFive;
  for (int i = 0; i < 6; ++i) zeroColumn[i * 5 + 1] = 0;
  const Case cases[] = {
      {stackedTable(51, 5, std::vector<float>(255, 1)), "51 lignes"},
      {stackedTable(6, 31, std::vector<float>(186, 1)), "31 colonnes"},
      {stackedTable(6, 5, zeroColumn), "La colonne 2"},
  };
  for (const Case& c : cases) {
    TempFolder work(false);
    work.linkPrograms();
    work.write("T.MAT", c.table);
    PtyScreen pty(std::string(MERIDOT_SUITE_DIR) + "/MERIDOT.EXE", work.path().string(),
                  {"MERIDOT_PRINTER=" + (work.path() / "LPT1.PRN").string()});
    ASSERT_TRUE(pty.waitFor(menuAsks)) << pty.dump();
    pty.send("3\r");
    ASSERT_TRUE(pty.waitForText("sans extension )? ")) << pty.dump();
    pty.send("T\r");
    ASSERT_TRUE(pty.waitForText(c.shown)) << c.shown << "\n" << pty.dump();
    ASSERT_TRUE(pty.waitForText("appuyez sur une touche")) << pty.dump();
    EXPECT_NE(work.read("LPT1.PRN").find(c.shown), std::string::npos) << c.shown;
    EXPECT_FALSE(work.exists("T.FAC"));
    pty.send("x");
    ASSERT_TRUE(pty.waitFor(menuAsks)) << pty.dump();
    pty.send("7\r");
    EXPECT_EQ(pty.waitExit(), 0);
  }
}

}  // namespace
}  // namespace meridot::test
