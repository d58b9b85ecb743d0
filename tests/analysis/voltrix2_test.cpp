#include "analysis/voltrix2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/compute.h"
#include "analysis/report.h"
#include "common/console.h"
#include "common/errors.h"
#include "common/namesfile.h"
#include "common/numbers.h"
#include "common/runtime.h"
#include "common/tablefile.h"
#include "support/prompts.h"
#include "support/test_console.h"
#include "support/scripted_keys.h"
#include "support/temp_folder.h"
#include "support/text.h"

namespace meridot {
namespace {

namespace prompts = test::prompts;

using test::trimRight;


class RecordingPrinter : public PrinterDevice {
 public:
  void send(std::string_view b) override { bytes += b; }
  std::string bytes;
};

std::vector<std::string> splitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      return lines;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
}

// Runs the analysis program's dialogue in-process, in a folder of its own.
struct AnalysisProgram : ::testing::Test {
  test::TempFolder folder;
  test::ScriptedKeys keys;
  RecordingPrinter printer;
  Console con;  // after the folder: it goes first
  std::string chained;
  std::optional<int> error;

  void SetUp() override { test::connect(con, keys, printer); }
  void writeTable(const std::string& name, int rows, int columns, const std::vector<float>& values) {
    FileChannels& files = con.files;
    files.open(1, name, 'O');
    writeStackedHeader(files, 1, static_cast<float>(rows), static_cast<float>(columns));
    for (float v : values) writeValueLine(files, 1, v);
    files.close(1);
  }
  void run(const std::string& typed) {
    keys.type(typed);
    try {
      voltrix2(con);
    } catch (const test::ChainedTo& c) {
      chained = c.program;
    } catch (const ErrorStop& e) {
      error = e.code;
    }
  }
  std::vector<std::string> screenRows() const {
    std::vector<std::string> rows;
    for (int r = 1; r <= 25; ++r) rows.push_back(trimRight(con.screen.rowText(r)));
    return rows;
  }
  bool screenHasRow(const std::string& row) const {
    const std::vector<std::string> rows = screenRows();
    return std::find(rows.begin(), rows.end(), row) != rows.end();
  }
  bool screenShows(const std::string& text) const {
    for (const std::string& row : screenRows())
      if (row.find(text) != std::string::npos) return true;
    return false;
  }
};

// A 6 x 5 table with clearly separated eigenvalues.
const std::vector<float> sixByFive = {
    10, 2, 3, 1, 4,   //
    3, 12, 1, 5, 2,   //
    2, 1, 15, 2, 6,   //
    7, 3, 2, 11, 1,   //
    1, 6, 4, 2, 13,   //
    5, 5, 5, 5, 12.6f,
};

TEST_F(AnalysisProgram, WholeRunPrintsTheReportWritesTheResultsAndReturnsToTheMenu) {
  writeTable("T.MAT", 6, 5, sixByFive);
  run("T\rN\rN\r");
  ASSERT_FALSE(error.has_value()) << *error;
  EXPECT_EQ(chained, "MERIDOT.EXE");
  EXPECT_TRUE(screenShows(std::string(24, ' ') + "ANALYSE FACTORIELLE DES CORRESPONDANCES"));
  EXPECT_TRUE(screenShows(prompts::analysedFilePrompt + "T"));
  EXPECT_TRUE(screenShows(prompts::printDataPrompt + "N"));
  EXPECT_TRUE(screenShows(prompts::nameIdentifiersPrompt + "N"));
  EXPECT_TRUE(screenShows("  Calcul en cours"));

  std::vector<std::string> lines = splitLines(printer.bytes);
  ASSERT_GT(lines.size(), 30u);
  EXPECT_EQ(lines[0], "\x1bx0\x0f" "A.C.P.");
  EXPECT_EQ(lines[1], "\x0f" "Calcul des correspondances de la matrice T");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "");
  // The report follows at once: two empty lines and the inertia heading at column 30.
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], std::string(29, ' ') + "Pourcentage d'information par facteur");
  EXPECT_EQ(lines[7], " 1" + std::string(12, ' ') + " 2" + std::string(12, ' ') + " 3" +
                          std::string(12, ' ') + " 4" + std::string(12, ' '));
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[10],
            "     C.ABSO.F1 C.RELA.F1 C.ABSO.F2 C.RELA.F2 C.ABSO.F3 C.RELA.F3. C.ABSO.F4 C.RELA.F4");
  // Five column lines, identifiers L + j, eight fields of ten characters each.
  for (int j = 1; j <= 5; ++j) {
    const std::string& line = lines[10 + j];
    const std::string id = numberText(static_cast<float>(6 + j));
    EXPECT_EQ(line.substr(0, id.size()), id) << line;
    EXPECT_EQ(line.size(), id.size() + 80u) << line;
  }
  EXPECT_EQ(lines[16], "");
  EXPECT_EQ(lines[17], "IDENTIFICAT.");
  EXPECT_EQ(lines[18],
            "      C.ABSO.F1 C.RELA.F1 C.ABSO.F2 C.RELA.F2 C.ABSO.F3 C.RELA.F3 C.ABSO.F4 C.RELA.F4");
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(lines[18 + i].substr(0, 3), numberText(static_cast<float>(i)));
  EXPECT_EQ(lines[25], "");
  EXPECT_EQ(lines[26], std::string(29, ' ') + "COORDONNEES DES POINTS");
  EXPECT_EQ(lines[27], "    F1" + std::string(8, ' ') + "      F2" + std::string(6, ' ') +
                           "        F3" + std::string(4, ' ') + "          F4");
  EXPECT_EQ(lines[34], "");
  EXPECT_EQ(lines[35], "");
  EXPECT_EQ(lines[36], "       F1" + std::string(5, ' ') + "      F2" + std::string(6, ' ') +
                           "        F3" + std::string(4, ' ') + "          F4");
  EXPECT_EQ(lines[42], "");
  EXPECT_EQ(lines[43], "");  // what follows the last line end
  EXPECT_EQ(lines.size(), 44u);

  // The results file: the counts, then every coordinate on one unbroken line.
  std::string fac = folder.read("T.FAC");
  std::string first = " 6" + std::string(12, ' ') + " 5" + std::string(12, ' ') + " 4 \r\n";
  ASSERT_EQ(fac.substr(0, first.size()), first);
  std::string rest = fac.substr(first.size());
  EXPECT_EQ(rest.find('\r'), std::string::npos);
  EXPECT_EQ(rest.find('\n'), std::string::npos);
  EXPECT_EQ(rest.back(), ' ');
  std::istringstream in(rest);
  std::vector<std::string> numbers;
  for (std::string t; in >> t;) numbers.push_back(t);
  ASSERT_EQ(numbers.size(), 4u * (6 + 5));

  // The coordinates printed and stored are those of the computation.
  auto fresh = std::make_unique<AnalysisRun>();
  fresh->rowCount = 6;
  fresh->columnCount = 5;
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 5; ++j) fresh->freq[i][j] = sixByFive[(i - 1) * 5 + (j - 1)];
  computeAnalysis(*fresh);
  for (int i = 1; i <= 6; ++i) {
    std::string expected = numberText(static_cast<float>(i));
    for (int a = 1; a <= 4; ++a) {
      if (a > 1) expected += std::string(10, ' ');
      expected += usingField("+#.###", fresh->rowCoord[i][a]);
    }
    EXPECT_EQ(lines[27 + i], expected);
    for (int a = 1; a <= 4; ++a)
      EXPECT_EQ(numberFromText(numbers[(i - 1) * 4 + (a - 1)]), fresh->rowCoord[i][a]);
  }
  for (int j = 1; j <= 5; ++j) {
    std::string expected = numberText(static_cast<float>(6 + j));
    for (int a = 1; a <= 4; ++a) {
      if (a > 1) expected += std::string(a == 2 ? 11 : 10, ' ');
      expected += usingField("+#.###", fresh->columnCoord[j][a]);
    }
    EXPECT_EQ(lines[36 + j], expected);
    for (int a = 1; a <= 4; ++a)
      EXPECT_EQ(numberFromText(numbers[24 + (j - 1) * 4 + (a - 1)]), fresh->columnCoord[j][a]);
  }
  // Each share starts at the first zone boundary after the previous share's text.
  std::string shares;
  for (int a = 1; a <= 4; ++a) {
    shares += numberText(fresh->inertiaPercent[a + 1]);
    shares += std::string(14 - shares.size() % 14, ' ');
  }
  ASSERT_LT(shares.size() + 13, 132u);
  EXPECT_EQ(lines[8], shares);
}

TEST_F(AnalysisProgram, EchoPrintsTheTableWithWholeNumbersAndTheWidthStays132) {
  writeTable("T.MAT", 6, 5, sixByFive);
  run("T\r\rn\r");
  ASSERT_FALSE(error.has_value());
  std::vector<std::string> lines = splitLines(printer.bytes);
  EXPECT_EQ(lines[4], "      1   2   3   4   5 ");
  EXPECT_EQ(lines[5], "  1  10   2   3   1   4 ");
  EXPECT_EQ(lines[10], "  6   5   5   5   5  13 ");
  EXPECT_EQ(con.printer.lineWidth, 132);
}

TEST_F(AnalysisProgram, NamingAsksForEveryRowThenEveryColumn) {
  writeTable("T.MAT", 6, 5, sixByFive);
  std::string replies = "T\rN\ro\r";
  for (int k = 1; k <= 11; ++k) replies += "nom" + std::to_string(k) + "\r";
  run(replies);
  ASSERT_FALSE(error.has_value());
  EXPECT_TRUE(screenShows("Entrez les noms des lignes puis ceux des colonnes"));
  EXPECT_TRUE(screenShows(" 11 ie NOM ? nom11"));
  EXPECT_EQ(chained, "MERIDOT.EXE");
}

TEST_F(AnalysisProgram, NamesAreKeptBesideTheResultsAndNothingElseChanges) {
  // Each reply is read as a text item: leading blanks are skipped, a comma
  // ends the item, double quotes enclose it. The file holds the names so taken.
  struct Name {
    std::string typed, kept;
  };
  const std::vector<Name> names = {{"Paris", "Paris"}, {" Lyon ", "Lyon "}, {"", ""},
                                   {"St-Etienne (42)", "St-Etienne (42)"}, {"a,b", "a"},
                                   {"\"x, y\"", "x, y"}, {"f1", "f1"}, {"f2 bis", "f2 bis"},
                                   {"F 3", "F 3"}, {"f4!", "f4!"}, {"f5", "f5"}};
  writeTable("T.MAT", 6, 5, sixByFive);
  std::string replies = "T\rN\ro\r";
  for (const Name& n : names) replies += n.typed + "\r";
  run(replies);
  ASSERT_FALSE(error.has_value()) << *error;
  EXPECT_EQ(chained, "MERIDOT.EXE");
  std::string expected;
  for (const Name& n : names) expected += n.kept + "\r\n";
  expected += recordLine(recordOfTable(6, 5, sixByFive)) + "\r\n";
  EXPECT_EQ(folder.read("T.NOM"), expected);
  const std::string namedPrinter = printer.bytes, namedFac = folder.read("T.FAC");
  const std::vector<std::string> namedScreen = screenRows();

  // The same run without naming: the same printout and results, no names file.
  std::filesystem::remove(folder.path() / "T.FAC");
  std::filesystem::remove(folder.path() / "T.NOM");
  SetUp();
  printer.bytes.clear();
  chained.clear();
  run("T\rN\rN\r");
  ASSERT_FALSE(error.has_value()) << *error;
  EXPECT_EQ(chained, "MERIDOT.EXE");
  EXPECT_EQ(printer.bytes, namedPrinter);
  EXPECT_EQ(folder.read("T.FAC"), namedFac);
  EXPECT_FALSE(folder.exists("T.NOM"));
  // The screen differs only by the naming dialogue: both end on the progress line.
  EXPECT_EQ(screenRows().back(), namedScreen.back());
  EXPECT_TRUE(screenShows("  Calcul en cours"));
}

// The names a user has given before (or meridot-csv2mat took from a
// spreadsheet) are shown when the points are named again; an empty reply keeps
// each one as it is in the file, a name typed replaces it.
TEST_F(AnalysisProgram, KnownNamesAreShownAndAnEmptyReplyKeepsThem) {
  writeTable("T.MAT", 6, 5, sixByFive);
  const std::string ile = "\xC3\x8Ele-de-France", oeuvre = "\xC5\x93uvre", pres = "Pr\xC3\xA8s";
  const TableRecord table = recordOfTable(6, 5, sixByFive);
  folder.write("t.nom", namesFileBytes(table, {"Paris", ile, "", "Lyon", oeuvre, pres, "c1", "c2", "c3", "c4", "c5"}));
  struct Reply {
    // The keys before Enter. The terminal gives no key for an accented letter,
    // but a reply is code page 437 text all the same: '\x8A' is \xC3\xA8.
    std::string typed;
    std::string row;    // the question and the reply as the screen shows them
    std::string kept;   // the name in the file afterwards
  };
  const std::vector<Reply> replies = {
      {"", " 1 ie NOM [Paris] ?", "Paris"},
      {"", " 2 ie NOM [Ile-de-France] ?", ile},
      {"Nancy", " 3 ie NOM ? Nancy", "Nancy"},  // no name known: the question as ever
      {"Lille", " 4 ie NOM [Lyon] ? Lille", "Lille"},
      {"   ", " 5 ie NOM [oeuvre] ?", oeuvre},  // blanks make an empty item
      {"", " 6 ie NOM [Pr\x8As] ?", pres},
      {"\"\"", " 7 ie NOM [c1] ? \"\"", "c1"},
      {"Pr\x8As", " 8 ie NOM [c2] ? Pr\x8As", pres},
      {"", " 9 ie NOM [c3] ?", "c3"},
      {"", " 10 ie NOM [c4] ?", "c4"},
      {"", " 11 ie NOM [c5] ?", "c5"},
  };
  keys.type("T\rN\ro\r");
  for (const Reply& r : replies) {
    for (char c : r.typed) keys.press(Key{KeyKind::Char, static_cast<uint8_t>(c), 0});
    keys.type("\r");
  }
  run("");
  ASSERT_FALSE(error.has_value()) << *error;
  EXPECT_EQ(chained, "MERIDOT.EXE");
  std::vector<std::string> kept;
  for (const Reply& r : replies) {
    EXPECT_TRUE(screenHasRow(r.row)) << r.row;
    kept.push_back(r.kept);
  }
  // The file keeps its name as found, whatever the letter case.
  EXPECT_FALSE(folder.exists("T.NOM"));
  EXPECT_EQ(folder.read("t.nom"), namesFileBytes(table, kept));
}

// Which names file beside the table is offered: one that names every point of
// a table of these counts (its values may have been corrected since), read in
// code page 437 when it is an older file. Another is replaced by the names
// typed. A run that does not name the points leaves any names file as it is.
TEST_F(AnalysisProgram, ANamesFileIsOfferedWhenItNamesThePointsOfATableOfTheseCounts) {
  std::vector<std::string> eleven;
  for (int k = 1; k <= 11; ++k) eleven.push_back("n" + std::to_string(k));
  std::vector<float> corrected = sixByFive;
  corrected[3] = 40;
  const TableRecord table = recordOfTable(6, 5, sixByFive);
  std::string older;
  for (int k = 1; k <= 11; ++k) older += (k == 1 ? std::string("Pr\x8As") : "n" + std::to_string(k)) + "\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::string firstShown;  // the first question; the names are offered when it holds one
    std::string firstKept;
  };
  const std::vector<Case> cases = {
      {"this table", namesFileBytes(table, eleven), " 1 ie NOM [n1] ?", "n1"},
      {"its values corrected since", namesFileBytes(recordOfTable(6, 5, corrected), eleven), " 1 ie NOM [n1] ?", "n1"},
      {"an older file in code page 437", older, " 1 ie NOM [Pr\x8As] ?", "Pr\xC3\xA8s"},
      {"a table of 5 x 6", namesFileBytes(TableRecord{5, 6, table.digest}, eleven), " 1 ie NOM ?", ""},
      {"ten names", namesFileBytes(TableRecord{5, 5, table.digest},
                                   std::vector<std::string>(eleven.begin(), eleven.end() - 1)), " 1 ie NOM ?", ""},
      {"an older file of twelve lines", older + "n12\r\n", " 1 ie NOM ?", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    keys.keys.clear();
    error.reset();
    writeTable("T.MAT", 6, 5, sixByFive);
    folder.write("T.NOM", c.bytes);
    run("T\rN\rN\r");
    ASSERT_FALSE(error.has_value()) << *error;
    EXPECT_EQ(folder.read("T.NOM"), c.bytes);

    SetUp();
    std::string replies = "T\rN\rO\r\rx\r";
    for (int k = 3; k <= 11; ++k) replies += "\r";
    run(replies);
    ASSERT_FALSE(error.has_value()) << *error;
    EXPECT_TRUE(screenHasRow(c.firstShown)) << c.firstShown;
    NamesFile written = parseNamesFile(folder.read("T.NOM"));
    EXPECT_EQ(written.table, table);
    ASSERT_EQ(written.names.size(), 11u);
    EXPECT_EQ(written.names[0], c.firstKept);
    EXPECT_EQ(written.names[1], "x");
    const bool offered = !c.firstKept.empty();
    EXPECT_EQ(written.names[10], offered ? "n11" : "");
  }
}

TEST_F(AnalysisProgram, TablesTheAnalysisCannotTreatAreRefusedBeforeTheReport) {
  struct Case {
    int rows, columns;
    std::vector<float> values;
    const char* cause;  // a word the message must hold
  };
  std::vector<float> zeroColumn = sixByFive;
  for (int i = 0; i < 6; ++i) zeroColumn[i * 5 + 2] = 0;
  std::vector<float> negative = sixByFive;
  negative[7] = -1;
  const std::vector<Case> cases = {
      {51, 5, std::vector<float>(255, 1), "50"},
      {6, 31, std::vector<float>(186, 1), "30"},
      {4, 5, std::vector<float>(20, 1), "5"},
      {6, 5, zeroColumn, "3"},
      {6, 5, negative, "2"},
      {6, 5, std::vector<float>(30, 1), "valeur propre"},
  };
  for (const Case& c : cases) {
    SetUp();
    keys.keys.clear();
    printer.bytes.clear();
    chained.clear();
    error.reset();
    folder.write("T.FAC", "old");
    writeTable("T.MAT", c.rows, c.columns, c.values);
    run("T\rN\rN\r ");
    EXPECT_FALSE(error.has_value()) << c.rows << "x" << c.columns << " error " << error.value_or(0);
    EXPECT_EQ(chained, "MERIDOT.EXE");
    EXPECT_EQ(folder.read("T.FAC"), "old");
    std::vector<std::string> lines = splitLines(printer.bytes);
    ASSERT_GE(lines.size(), 2u);
    const std::string& reason = lines[lines.size() - 2];
    EXPECT_NE(reason.find(c.cause), std::string::npos) << c.rows << "x" << c.columns << ": " << reason;
    EXPECT_TRUE(screenShows(reason.substr(0, 60))) << reason;
    EXPECT_EQ(printer.bytes.find("Pourcentage"), std::string::npos);
  }
}

TEST_F(AnalysisProgram, MissingTableIsError53AfterThePrinterHeading) {
  run("NOPE\r");
  EXPECT_EQ(error, errFileNotFound);
  EXPECT_EQ(printer.bytes,
            "\x1bx0\x0f" "A.C.P.\r\n\x0f" "Calcul des correspondances de la matrice NOPE\r\n\r\n\r\n");
}

}  // namespace
}  // namespace meridot
