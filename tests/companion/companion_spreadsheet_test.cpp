// Spreadsheets: CSV into a table file (meridot-csv2mat), coordinates into CSV
// (meridot-fac2csv), and the round trip through the analysis.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>

#include "common/numbers.h"
#include "common/namesfile.h"
#include "companion/factors.h"
#include "companion/programs.h"
#include "companion/spreadsheet.h"
#include "companion/support.h"
#include "support/companion_fixtures.h"

namespace meridot {
namespace {

namespace fs = std::filesystem;
using namespace companion;

// Fixture of the spreadsheet tests: it takes the folder and the program runs from
// AnalysisRunFixture and adds two helpers. One checks and strips the record at the end of a names
// file, the other makes the table bytes that a converted CSV must equal.
class Spreadsheets : public test::AnalysisRunFixture {
 protected:
  // The names of a names file written beside the table file `table`, one a
  // line; its last line must record that table as the suite's reader gives it.
  std::string namesBesideTable(const std::string& namesFile, const std::string& table) {
    const std::string bytes = folder.read(namesFile);
    // The search starts three bytes from the end, so the file's own last CR LF, two bytes from the
    // end, is passed over. For "x\r\nREC\r\n", 8 bytes, it starts at 5 and finds the line end at
    // 1, which puts the record at 3.
    const std::size_t last = bytes.rfind("\r\n", bytes.size() - 3);
    // With no earlier line end the file is a single line, and the record is looked for at its
    // start.
    const std::size_t start = last == std::string::npos ? 0 : last + 2;
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << bytes;
    std::optional<TableRecord> record = parseRecordLine(bytes.substr(start, bytes.size() - 2 - start));
    // Without a record the whole content goes back to the caller, so its comparison of names shows
    // what was there. The return also keeps the lines below from using an empty optional.
    if (!record) {
      ADD_FAILURE() << namesFile << " has no record of its table: " << bytes;
      return bytes;
    }
    // The record's own rows and columns are given to the reader, so a record that states another
    // size than the table's does not pass by agreeing with itself.
    EXPECT_EQ(*record, readTableRecord(table, record->rows, record->columns)) << bytes;
    // What is left are the lines of names, each still with its CR LF; callers compare them as one
    // string, row names first and column names after them.
    return bytes.substr(0, start);
  }
  // The bytes of NAME.MAT as the entry program writes it.
  std::string tableAsTheSuiteWritesIt(int rows, int columns, const std::vector<float>& values) {
    // REF.MAT is written into the test's own folder, so no test may keep a file of that name
    // there. It is removed once its bytes are taken, which leaves the folder as it was for the
    // tests that count its files.
    writeTable("REF.MAT", rows, columns, values);
    std::string bytes = folder.read("REF.MAT");
    fs::remove(folder.path() / "REF.MAT");
    return bytes;
  }
};

// A CSV line of fields.
std::string csvLine(const std::vector<std::string>& fields, char sep, const std::string& end = "\r\n") {
  std::string out;
  // The separator goes before each field but the first, so {"", "A"} with a comma gives ",A".
  // Nothing is quoted here: a field that holds a separator, a quote or a line end must come with
  // its quotes already on.
  for (std::size_t k = 0; k < fields.size(); ++k) out += (k ? std::string(1, sep) : "") + fields[k];
  return out + end;
}

// Splits a line at the separators outside double quotes and drops the quotes: a,"b,c" gives a and
// b,c. A doubled quote flips the state twice and leaves no character, so this serves only for
// names without quotes in them. An empty line gives one empty field.
std::vector<std::string> splitOn(const std::string& line, char sep) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == sep && !quoted) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// The expected bytes are spelt out here, not taken from the entry program as in the other tests,
// so a change common to both writers would still be noticed. The values follow the two sizes row
// by row.
TEST_F(Spreadsheets, TheSmallTableIsWrittenByteForByteAsTheSuiteWritesIt) {
  folder.write("t.csv", "1,2,3\r\n4,5,6\r\n");
  test::ProgramResult r = test::runCompanion(runCsv2Mat, {"meridot-csv2mat", "t.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "t.MAT: 2 rows, 3 columns\n");
  // The stacked header and one number text a line, CR LF: 8 lines, 40 bytes.
  EXPECT_EQ(folder.read("t.MAT"), " 2 \r\n 3 \r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n 5 \r\n 6 \r\n");
  // A CSV of numbers alone leaves no names file, not even one of empty names.
  EXPECT_FALSE(folder.exists("t.NOM"));
}

// Builds one table in many spellings and asks for the same bytes from each. The reference is made
// once, before the loop that empties the folder.
TEST_F(Spreadsheets, LayoutsOfTheSameTableAllGiveTheSameTableFile) {
  // One table, with fractions as the suite keeps them (single precision).
  const std::vector<std::vector<std::string>> cells = {
      {"0.1", "2.5", "-3"}, {"1E3", "12345.678", "0"}, {"7", "0.0625", "1e-3"}};
  // The reference values go through single precision row by row, so 0.1 is the nearest float and
  // 1E3 and 1e-3 are plain numbers by the time they are written.
  std::vector<float> values;
  for (const auto& row : cells)
    for (const std::string& c : row) values.push_back(std::stof(c));
  const std::string expected = tableAsTheSuiteWritesIt(3, 3, values);
  // The row is taken by value, so the cells keep their points for the other layouts. 12345.678
  // becomes 12345,678, which stays one field only where the separator is not a comma.
  auto withDecimalComma = [](std::vector<std::string> row) {
    for (std::string& c : row) std::replace(c.begin(), c.end(), '.', ',');
    return row;
  };
  struct Case {
    const char* what;
    std::string csv;
    std::vector<std::string> options;
    std::string names;  // expected NAME.NOM, "" for none
  };
  std::string plain, semicolon, tab, lf, named, quotedNames, bom, french, blanks, noEnd;
  for (const auto& row : cells) {
    plain += csvLine(row, ',');
    semicolon += csvLine(row, ';');
    tab += csvLine(row, '\t');
    lf += csvLine(row, ',', "\n");
    french += csvLine(withDecimalComma(row), ';');
    // Blanks before, after and on both sides of a number, one kind for each column: the first row
    // is " 0.1,2.5 ,  -3  ".
    blanks += csvLine({" " + row[0], row[1] + " ", "  " + row[2] + "  "}, ',');
  }
  // Takes off the final CR LF, so the last row ends with the file.
  noEnd = plain.substr(0, plain.size() - 2);
  named = csvLine({"", "A", "B", "C"}, ',');
  // Names that hold a comma, doubled quotes and a line end. In the names file, one name a line,
  // the line end cannot stay: its CR and its LF each become a blank, hence the two blanks in "sur
  // deux". The corner cell "pays" names no row or column and is dropped.
  quotedNames = csvLine({"\"pays\"", "\"Nord, Est\"", "\"dit \"\"X\"\"\"", "\"sur\r\ndeux\""}, ';');
  const char* rowNames[] = {"r1", "r2", "r3"};
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> row = {rowNames[i]};
    row.insert(row.end(), cells[i].begin(), cells[i].end());
    named += csvLine(row, ',');
    std::vector<std::string> frenchRow = withDecimalComma(row);
    // The quotes go on after the decimal commas are made, and replace the bare name copied with
    // the row.
    frenchRow[0] = "\"" + std::string(rowNames[i]) + "\"";
    quotedNames += csvLine(frenchRow, ';');
  }
  bom = "\xEF\xBB\xBF" + plain;
  const std::vector<Case> cases = {
      {"comma", plain, {}, ""},
      {"semicolon", semicolon, {}, ""},
      {"tab", tab, {}, ""},
      {"LF line ends", lf, {}, ""},
      {"no last line end", noEnd, {}, ""},
      {"blanks around numbers", blanks, {}, ""},
      {"decimal comma with semicolons", french, {}, ""},
      {"byte order mark", bom, {}, ""},
      {"names of rows and columns", named, {}, "r1\r\nr2\r\nr3\r\nA\r\nB\r\nC\r\n"},
      {"quoted names", quotedNames, {}, "r1\r\nr2\r\nr3\r\nNord, Est\r\ndit \"X\"\r\nsur  deux\r\n"},
      {"separator given", semicolon, {"--separator", ";"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is emptied before each case: an in.MAT left by the last one would be refused
    // without --force, and a left in.NOM would pass for names of this case.
    for (const auto& e : fs::directory_iterator(folder.path())) fs::remove_all(e.path());
    folder.write("in.csv", c.csv);
    std::vector<std::string> args = {"meridot-csv2mat", "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("in.csv");
    test::ProgramResult r = test::runCompanion(runCsv2Mat, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(folder.read("in.MAT"), expected);
    // The names file must be there exactly when the case has names.
    EXPECT_EQ(folder.exists("in.NOM"), !c.names.empty());
    if (!c.names.empty()) {
      EXPECT_EQ(namesBesideTable("in.NOM", "in.MAT"), c.names);
    }
    // The byte order mark is mentioned on the error output for the one case that begins with it,
    // and for no other, though -q has silenced the usual line on standard output.
    EXPECT_EQ(r.err.find("byte order mark") != std::string::npos, c.csv == bom) << r.err;
  }
}

// Each refusal must give status 1, name the file first, say where and why, and leave nothing
// written.
TEST_F(Spreadsheets, WhatIsNoTableOfNumbersIsRefusedWithWhereAndWhy) {
  struct Case {
    const char* what;
    std::string csv;
    std::vector<std::string> says;  // parts of the message
  };
  const std::vector<Case> cases = {
      {"empty file", "", {"empty"}},
      {"only blank lines", "\r\n \r\n\r\n", {"empty"}},
      {"only a byte order mark", "\xEF\xBB\xBF", {"empty"}},
      {"UTF-16", std::string("\xFF\xFE" "1\0,\0" "2\0", 8), {"UTF-16"}},
      {"ragged rows", "1,2,3\r\n4,5\r\n6,7,8\r\n", {"line 2 has 2 fields", "line 1 has 3", "comma"}},
      {"a longer row", "1;2\r\n3;4\r\n5;6;7\r\n", {"line 3 has 3 fields", "semicolon"}},
      {"a blank line inside", "1,2\r\n\r\n3,4\r\n", {"line 2 has 1 field"}},
      {"a text cell", "1,2,3\r\n4,abc,6\r\n", {"line 2, column 2 (B)", "\"abc\"", "not a number"}},
      {"a number with a unit", "a,b\r\nx,12kg\r\n", {"line 2, column 2", "\"12kg\""}},
      {"decimal comma with commas", "1,2\r\n3,\"4,5\"\r\n5,6\r\n", {"line 2, column 2", "\"4,5\""}},
      {"an empty cell", "1,2,3\r\n4,,6\r\n", {"line 2, column 2 (B) is empty"}},
      {"names but no numbers", "a,b,c\r\nd,e,f\r\n", {"not a number"}},
      {"a header only", "x,a,b\r\n", {"names but no numbers"}},
      {"a quote left open", "1,\"2\r\n3,4\r\n", {"line 1", "never closed"}},
      {"text after a quote", "1,\"2\"x\r\n3,4\r\n", {"line 1", "after the closing double quote"}},
      {"too large", "1,2\r\n3,1e39\r\n", {"line 2, column 2", "too large"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(folder.path())) fs::remove_all(e.path());
    folder.write("bad.csv", c.csv);
    test::ProgramResult r = test::runCompanion(runCsv2Mat, {"meridot-csv2mat", "bad.csv"});
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 can only match at the start, so this asks that the
    // message begin with the program and file names.
    EXPECT_EQ(r.err.rfind("meridot-csv2mat: bad.csv", 0), 0u) << r.err;
    for (const std::string& part : c.says) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(folder.exists("bad.MAT"));
    EXPECT_FALSE(folder.exists("bad.NOM"));
    // The one entry left is bad.csv itself, so a file left under some other name, such as a
    // half-written one, would fail here too.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
  }
}

// Covers names the program finds by itself, names it must be told of because they are numbers, and
// the swap of the two lists by --transpose.
TEST_F(Spreadsheets, NamesAreFoundOrToldAndTransposingSwapsThem) {
  struct Case {
    const char* what;
    std::string csv;
    std::vector<std::string> options;
    int rows, columns;
    std::string names;
  };
  // A side without names gets empty lines, so that the names file keeps one line for each point:
  // with a header alone, two empty lines for the rows come before a and b. With --row-names, 1,2,3
  // and 4,5,6 become the names 1 and 4 over a 2 x 2 table. A first row of plain numbers is taken
  // for names only with --header, but years under an empty corner and over named rows need no
  // option.
  const std::vector<Case> cases = {
      {"header alone", "a,b\r\n1,2\r\n3,4\r\n", {}, 2, 2, "\r\n\r\na\r\nb\r\n"},
      {"row names alone", "x,1,2\r\ny,3,4\r\n", {}, 2, 2, "x\r\ny\r\n\r\n\r\n"},
      {"years as column names, told", "1990,2000\r\n1,2\r\n", {"--header"}, 1, 2, "\r\n1990\r\n2000\r\n"},
      {"years over named rows", ",1990,2000\r\nx,1,2\r\n", {}, 1, 2, "x\r\n1990\r\n2000\r\n"},
      {"a first column of numbers told to be names", "1,2,3\r\n4,5,6\r\n", {"--row-names"}, 2, 2, "1\r\n4\r\n\r\n\r\n"},
      {"transposed", ",A,B,C\r\nr1,1,2,3\r\nr2,4,5,6\r\n", {"--transpose"}, 3, 2, "A\r\nB\r\nC\r\nr1\r\nr2\r\n"},
      {"accents in UTF-8", ",\xC3\xA9t\xC3\xA9,hiver\r\nPr\xC3\xA8s,1,2\r\n", {}, 1, 2, "Pr\xC3\xA8s\r\n\xC3\xA9t\xC3\xA9\r\nhiver\r\n"},
      {"accents in Windows-1252", ",\xE9t\xE9,hiver\r\nPr\xE8s,1,2\r\n", {}, 1, 2, "Pr\xC3\xA8s\r\n\xC3\xA9t\xC3\xA9\r\nhiver\r\n"},
      // Kept as they are, though a code page 437 screen cannot show them.
      {"characters code page 437 lacks", ",\xE2\x82\xAC,\xC3\x8Ele-de-France\r\n\xC5\x93uvre,1,2\r\n", {}, 1, 2,
       "\xC5\x93uvre\r\n\xE2\x82\xAC\r\n\xC3\x8Ele-de-France\r\n"},
      {"Windows-1252 letters code page 437 lacks, and a byte it leaves unused", ",\xC0 l'est,\x9C\x81\r\nx,1,2\r\n", {}, 1, 2,
       "x\r\n\xC3\x80 l'est\r\n\xC5\x93?\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(folder.path())) fs::remove_all(e.path());
    folder.write("n.csv", c.csv);
    std::vector<std::string> args = {"meridot-csv2mat"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("n.csv");
    test::ProgramResult r = test::runCompanion(runCsv2Mat, args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string mat = folder.read("n.MAT");
    // Cuts out the first two lines, the sizes: the inner search finds the first CR LF, the outer
    // one starts after it and finds the second, and 2 more takes that line end in. For 2 x 2 this
    // is " 2 \r\n 2 \r\n".
    EXPECT_EQ(mat.substr(0, mat.find("\r\n", mat.find("\r\n") + 2) + 2),
              numberText(static_cast<float>(c.rows)) + "\r\n" + numberText(static_cast<float>(c.columns)) + "\r\n");
    EXPECT_EQ(namesBesideTable("n.NOM", "n.MAT"), c.names);
  }
  // Transposing moves the values too.
  folder.write("n.csv", "1,2,3\r\n4,5,6\r\n");
  // -f is needed because the last case of the loop has left its n.MAT in the folder.
  ASSERT_EQ(test::runCompanion(runCsv2Mat, {"meridot-csv2mat", "-t", "-f", "n.csv"}).status, 0);
  // The 2 x 3 rows 1 2 3 and 4 5 6 must come out as the 3 x 2 rows 1 4, 2 5 and 3 6. The sizes and
  // names checked above would not show values left in their old order.
  EXPECT_EQ(folder.read("n.MAT"), tableAsTheSuiteWritesIt(3, 2, {1, 4, 2, 5, 3, 6}));
}

// An existing table stops the whole run, so no names file may appear beside a table it does not
// belong to; --force replaces the table and writes both.
TEST_F(Spreadsheets, ExistingFilesAreKeptUnlessForced) {
  folder.write("t.csv", ",a,b\r\nx,1,2\r\n");
  folder.write("t.MAT", "my table");
  test::ProgramResult r = test::runCompanion(runCsv2Mat, {"meridot-csv2mat", "t.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("t.MAT exists already"), std::string::npos) << r.err;
  EXPECT_EQ(folder.read("t.MAT"), "my table");
  EXPECT_FALSE(folder.exists("t.NOM"));
  // Found whatever the letter case, as the suite finds its files.
  fs::rename("t.MAT", "T.mat");
  // The name asked for and the file on disk differ in letter case alone. Taken as two files, the
  // old table would stay unnoticed beside the new one.
  r = test::runCompanion(runCsv2Mat, {"meridot-csv2mat", "-o", "T.MAT", "t.csv"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(folder.read("T.mat"), "my table");
  r = test::runCompanion(runCsv2Mat, {"meridot-csv2mat", "--force", "-o", "T.MAT", "t.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The forced write goes into the file that was found, under its old spelling, while the new
  // names file takes its name from the output asked for.
  EXPECT_EQ(folder.read("T.mat"), tableAsTheSuiteWritesIt(1, 2, {1, 2}));
  EXPECT_EQ(namesBesideTable("T.NOM", "T.mat"), "x\r\na\r\nb\r\n");
  // The command line.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  // Status 2 stands for a wrong command line and 1 for a file that cannot be used. --decimal-comma
  // alone is refused because the separator is a comma unless another is given, and 0,5 would then
  // read as two fields.
  for (const Case& c : std::vector<Case>{{{"meridot-csv2mat", "--help"}, 0, "Usage: meridot-csv2mat"},
                                         {{"meridot-csv2mat"}, 2, "no CSV file"},
                                         {{"meridot-csv2mat", "-s", "|", "t.csv"}, 2, "--separator"},
                                         {{"meridot-csv2mat", "--nope", "t.csv"}, 2, "--nope"},
                                         {{"meridot-csv2mat", "none.csv"}, 1, "none.csv"},
                                         {{"meridot-fac2csv", "--help"}, 0, "Usage: meridot-fac2csv"},
                                         {{"meridot-fac2csv"}, 2, "no results file"},
                                         {{"meridot-fac2csv", "--decimal-comma", "X.FAC"}, 2, "--decimal-comma"},
                                         {{"meridot-fac2csv", "X.FAC"}, 1, "X.FAC"}}) {
    SCOPED_TRACE(c.args.back());
    auto program = c.args[0] == "meridot-csv2mat" ? runCsv2Mat : runFac2Csv;
    test::ProgramResult res = test::runCompanion(program, c.args);
    EXPECT_EQ(res.status, c.status);
    // Help is looked for on standard output and complaints on the error output, so a message sent
    // to the wrong one fails.
    EXPECT_NE((c.status == 0 ? res.out : res.err).find(c.says), std::string::npos) << res.out << res.err;
  }
}

// The published table from a spreadsheet, analysed, and its coordinates back
// into a spreadsheet: the same coordinates as R's, and the names kept.
TEST_F(Spreadsheets, RoundTripOfThePublishedAuthorTable) {
  test::PeerTable t = test::readPeerTable("author");
  ASSERT_EQ(t.rows, 26);
  std::vector<std::string> columns = {"three daughters (buck)", "drifters (michener)", "lost world (clark)",
                                      "east wind (buck)", "farewell to arms (hemingway)",
                                      "sound and fury 7 (faulkner)", "sound and fury 6 (faulkner)",
                                      "profiles of future (clark)", "islands (hemingway)", "pendorric 3 (holt)",
                                      "asia (michener)", "pendorric 2 (holt)"};
  // As a spreadsheet exports it: the texts as rows, the letters as columns
  // (so the analysis needs the table transposed), semicolons, quoted names.
  std::string csv = "\xEF\xBB\xBF\"texte\"";
  // One heading for each of the 26 letters. They are the rows of the analysed table but stand here
  // as columns.
  for (char c = 'a'; c <= 'z'; ++c) csv += ";\"" + std::string(1, c) + "\"";
  csv += "\r\n";
  for (int j = 0; j < 12; ++j) {
    csv += "\"" + columns[static_cast<std::size_t>(j)] + "\"";
    // The values are stored row by row, 12 to a letter, so letter i of text j is at i * 12 + j:
    // the letter b in the first text is value 12. Running over i inside j writes the table
    // transposed, and --transpose must turn it back.
    for (int i = 0; i < 26; ++i) csv += ";" + std::to_string(static_cast<int>(t.values[static_cast<std::size_t>(i * 12 + j)]));
    csv += "\r\n";
  }
  folder.write("author.csv", csv);
  test::ProgramResult r = test::runCompanion(runCsv2Mat, {"meridot-csv2mat", "--transpose", "author.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "author.MAT: 26 rows, 12 columns; names in author.NOM\n");
  EXPECT_EQ(folder.read("author.MAT"), tableAsTheSuiteWritesIt(26, 12, t.values));

  // The analysis program, with no names typed: the names file stays as made.
  test::Outcome end = analyse("author");
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE") << end.errorCode();
  r = test::runCompanion(runFac2Csv, {"meridot-fac2csv", "author.FAC"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 26 rows and 12 columns make 38 points; with the heading the CSV has the 39 lines asked for
  // below.
  EXPECT_EQ(r.out, "author-coord.csv: 38 points\n");

  const std::string out = folder.read("author-coord.csv");
  std::vector<std::string> lines;
  // Each turn takes the text up to the next CR LF and goes on two bytes after it. Text after the
  // last line end would not be collected.
  for (std::size_t at = 0, end2; (end2 = out.find("\r\n", at)) != std::string::npos; at = end2 + 2)
    lines.push_back(out.substr(at, end2 - at));
  ASSERT_EQ(lines.size(), 39u);
  EXPECT_EQ(lines[0], "kind,id,name,F1,F2,F3,F4");
  const FactorFile fac = readFactorFile("author.FAC");
  auto rowsR = test::peerFigures("author", "FactoMineR", "rowcoord");
  auto colsR = test::peerFigures("author", "FactoMineR", "colcoord");
  ASSERT_EQ(rowsR.size(), 26u * 4);
  // Each factor's direction is arbitrary: R's sign is taken from the row
  // farthest out on that factor.
  double sign[5];
  for (int a = 1; a <= 4; ++a) {
    int far = 1;
    for (int i = 1; i <= 26; ++i)
      if (std::fabs(rowsR[{i, a}]) > std::fabs(rowsR[{far, a}])) far = i;
    // R's figures are numbered from 1 and the coordinates of the results file from 0, hence the
    // two subtractions. Signs that differ make the product negative: 0.3 against -0.3 gives -1.
    // The farthest row is used because near zero a rounding difference could flip the sign.
    sign[a] = (rowsR[{far, a}] * fac.coords[static_cast<std::size_t>(far - 1)][static_cast<std::size_t>(a - 1)] < 0) ? -1 : 1;
  }
  for (int k = 1; k <= 38; ++k) {
    SCOPED_TRACE("point " + std::to_string(k));
    std::vector<std::string> f = splitOn(lines[static_cast<std::size_t>(k)], ',');
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f[0], k <= 26 ? "row" : "column");
    EXPECT_EQ(f[1], std::to_string(k));
    // The points are numbered through, rows first: 1 to 26 are the letters a to z, and 27 is the
    // first column, at index 0 of the names.
    EXPECT_EQ(f[2], k <= 26 ? std::string(1, static_cast<char>('a' + k - 1)) : columns[static_cast<std::size_t>(k - 27)]);
    for (int a = 1; a <= 4; ++a) {
      float v = 0;
      // Three fields, kind, id and name, come before the coordinates, so factor 1 is field 3.
      const std::string& text = f[static_cast<std::size_t>(2 + a)];
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      // The whole field must be read as a number; a value followed by anything else would
      // otherwise pass on its first digits. The exact comparison below then holds only if the text
      // has enough digits to give back the same float.
      ASSERT_TRUE(ec == std::errc() && p == text.data() + text.size()) << text;
      // The very value of the results file, and R's: the analysis works in
      // single precision, and on this table its third and fourth factors
      // (the smaller eigenvalues) agree with R's to about 1e-3, on
      // coordinates up to 0.6. A table read in another order or transposed
      // would be off by tenths.
      EXPECT_EQ(v, fac.coords[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(a - 1)]);
      double peer = k <= 26 ? rowsR[{k, a}] : colsR[{k - 26, a}];
      EXPECT_NEAR(v, sign[a] * peer, 2e-3) << "factor " << a;
    }
  }

  // Semicolons and decimal commas for a spreadsheet of the region, to standard output.
  r = test::runCompanion(runFac2Csv, {"meridot-fac2csv", "-s", ";", "--decimal-comma", "--bom", "-o", "-", "author.FAC"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("\xEF\xBB\xBFkind;id;name;F1;F2;F3;F4\r\n", 0), 0u);
  EXPECT_NE(r.out.find("\r\ncolumn;27;three daughters (buck);"), std::string::npos);
  // The search starts 34 characters on, within the coordinates of point 27, and runs to the end of
  // the output. It can ask for no point at all because none of the names that follow holds one.
  EXPECT_EQ(r.out.find('.', r.out.find("column;27;three daughters (buck);") + 34), std::string::npos);
  // And without names.
  r = test::runCompanion(runFac2Csv, {"meridot-fac2csv", "--numbers", "-o", "-", "author.FAC"});
  // With --numbers the name is left empty but its column stays, so the coordinates keep their
  // places.
  EXPECT_NE(r.out.find("\r\ncolumn,27,,"), std::string::npos);
}

// A 6 x 5 table and its names as a spreadsheet holds them.
const char* const namedSixByFive =
    ";nord;\xC5\x93uvre;est;ouest;centre\r\n"
    "Paris;10;2;3;1;4\r\n"
    "\xC3\x8Ele-de-France;3;12;1;5;2\r\n"
    "Lyon;2;1;15;2;6\r\n"
    "Lille;7;3;2;11;1\r\n"
    "Nantes;1;6;4;2;13\r\n"
    "Pr\xC3\xA8s;5;5;5;5;12,5\r\n";

// The names of a spreadsheet go through the analysis unharmed, and label the
// results of their own table only.
TEST_F(Spreadsheets, NamesKeptThroughTheAnalysisLabelTheirOwnTableOnly) {
  folder.write("T.csv", namedSixByFive);
  ASSERT_EQ(test::runCompanion(runCsv2Mat, {"meridot-csv2mat", "-q", "T.csv"}).status, 0);
  const std::string names = folder.read("T.NOM");
  ASSERT_NE(names.find("\xC3\x8Ele-de-France\r\n"), std::string::npos) << names;

  // Naming the points again with Enter alone keeps the names file as it was.
  test::Outcome end = analyse("T", std::vector<std::string>(11, ""));
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE") << end.errorCode();
  EXPECT_EQ(folder.read("T.NOM"), names);
  test::ProgramResult r = test::runCompanion(runFac2Csv, {"meridot-fac2csv", "-o", "-", "T.FAC"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\r\nrow,2,\xC3\x8Ele-de-France,"), std::string::npos) << r.out;
  // Column ids go on after the rows, so the second column of a table of 6 rows is point 8.
  EXPECT_NE(r.out.find("\r\ncolumn,8,\xC5\x93uvre,"), std::string::npos) << r.out;

  // Another table of the same size, analysed without naming: the names file
  // stays, but neither the export nor the map takes its names for these results.
  writeTable("T.MAT", 6, 5, {10, 2, 3, 1, 4, 3, 12, 1, 5, 2, 2, 1, 15, 2, 6,
                              7, 3, 2, 11, 1, 1, 6, 4, 2, 13, 5, 5, 5, 5, 20});
  // The new table differs from the spreadsheet's in its last value alone, 20 in place of 12.5. The
  // sizes and the number of names still agree, so only the record of the values can tell the two
  // apart.
  end = analyse("T");
  ASSERT_EQ(end.chainedTo, "MERIDOT.EXE") << end.errorCode();
  EXPECT_EQ(folder.read("T.NOM"), names);
  r = test::runCompanion(runFac2Csv, {"meridot-fac2csv", "-o", "-", "T.FAC"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("T.NOM names another table than T.MAT"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("shown by number"), std::string::npos) << r.err;
  // The two commas show the point kept with an empty name, not left out.
  EXPECT_NE(r.out.find("\r\nrow,2,,"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Paris"), std::string::npos) << r.out;
  r = test::runCompanion(runMap, {"meridot-map", "-f", "svg", "T.FAC"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("T.NOM names another table than T.MAT"), std::string::npos) << r.err;
  // Asked for by name, names of another table are refused.
  r = test::runCompanion(runFac2Csv, {"meridot-fac2csv", "-o", "-", "--names", "T.NOM", "T.FAC"});
  // Names found beside the results are passed over with a warning, but names the user asked for
  // must not be dropped quietly, so the run fails.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("names another table"), std::string::npos) << r.err;

  // A table without names written beside a names file: a word only when that
  // file, which records no table, would be taken for the new table's.
  folder.write("T.csv", "1,2\r\n3,4\r\n");
  r = test::runCompanion(runCsv2Mat, {"meridot-csv2mat", "-f", "-q", "T.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // T.NOM still records the 6 x 5 table, so it cannot be taken for the names of this 2 x 2 one,
  // and nothing need be said.
  EXPECT_EQ(r.err.find("not from this CSV"), std::string::npos) << r.err;
  EXPECT_EQ(folder.read("T.NOM"), names);
  // Four names and no record: they are as many as the 2 + 2 points of the new table and would be
  // taken for its own. The warning must come even with -q.
  folder.write("T.NOM", "a\r\nb\r\nc\r\nd\r\n");
  r = test::runCompanion(runCsv2Mat, {"meridot-csv2mat", "-f", "-q", "T.csv"});
  EXPECT_NE(r.err.find("T.NOM beside the table is not from this CSV"), std::string::npos) << r.err;
}

// What the companions make of a names file beside the results: used when it
// belongs to them, not used (with the reason) when it does not, used with a
// word when it cannot be checked.
TEST_F(Spreadsheets, NamesAreCheckedAgainstTheTableOfTheResults) {
  std::vector<float> values;
  for (int v = 1; v <= 30; ++v) values.push_back(static_cast<float>(v));
  std::vector<float> other = values;
  // One changed value out of 30 is enough to make it another table of the same size.
  other[29] = 99;
  std::vector<std::string> eleven;
  for (int k = 1; k <= 11; ++k) eleven.push_back("p" + std::to_string(k));
  const TableRecord table = recordOfTable(6, 5, values);
  writeTable("SIX.MAT", 6, 5, values);
  writeTable("SEVEN.MAT", 7, 5, std::vector<float>(35, 1));
  const std::string sixByFive = folder.read("SIX.MAT"), sevenByFive = folder.read("SEVEN.MAT");
  std::string older;  // an older names file: code page 437, no record
  // The first name is \x90t\x82, which in code page 437 is the same word as the UTF-8 name put in
  // olderNames below; the others are plain letters and digits and read alike in both.
  for (int k = 1; k <= 11; ++k) older += (k == 1 ? std::string("\x90t\x82") : eleven[static_cast<std::size_t>(k - 1)]) + "\r\n";
  std::vector<std::string> olderNames = eleven;
  olderNames[0] = "\xC3\x89t\xC3\xA9";
  // Marks a file that is not to be written, which differs from a file with no bytes in it.
  const std::string none = "-";  // no such file
  struct Case {
    const char* what;
    std::string names, table;  // bytes of T.NOM and T.MAT beside T.FAC, or none
    bool byName;               // given with --names
    std::vector<std::string> used;
    std::string says;          // in the warning ("" for none) or, with failure, the Failure
    bool failure;
  };
  // The 5 x 6 record keeps the same digest and the same 11 points, so the sizes alone must refuse
  // it. The table cut to 40 bytes ends cleanly after eight lines of 5 bytes, the two sizes and 6
  // of the 30 values. Where the table is absent, unreadable or of another size the names cannot be
  // checked, and they are used with a word.
  const std::vector<Case> cases = {
      {"its own table", namesFileBytes(table, eleven), sixByFive, false, eleven, "", false},
      {"its own table, by name", namesFileBytes(table, eleven), sixByFive, true, eleven, "", false},
      {"the table changed since", namesFileBytes(recordOfTable(6, 5, other), eleven), sixByFive, false, {},
       "names another table than T.MAT", false},
      {"the table changed since, by name", namesFileBytes(recordOfTable(6, 5, other), eleven), sixByFive, true, {},
       "names another table than T.MAT", true},
      {"a table of 5 x 6", namesFileBytes(TableRecord{5, 6, table.digest}, eleven), sixByFive, false, {},
       "a table of 5 rows and 6 columns", false},
      {"twelve names", namesFileBytes(TableRecord{7, 5, 0}, std::vector<std::string>(12, "x")), sixByFive, false, {},
       "holds 12 names", false},
      {"an older file", older, sixByFive, false, olderNames, "does not record the table", false},
      {"an older file, by name", older, sixByFive, true, olderNames, "", false},
      {"no table beside the results", namesFileBytes(table, eleven), none, false, eleven, "T.MAT is not beside", false},
      {"another table beside the results", namesFileBytes(table, eleven), sevenByFive, false, eleven,
       "T.MAT is a table of 7 rows and 5 columns, not the table of T.FAC", false},
      {"a table cut short", namesFileBytes(table, eleven), sixByFive.substr(0, 40), false, eleven,
       "T.MAT cannot be read (error 62)", false},
      {"no names file", none, sixByFive, false, {}, "", false},
  };
  FactorFile results;
  results.rows = 6;
  results.columns = 5;
  // The check needs the sizes and the number of points, 6 + 5; the coordinates themselves can stay
  // zero.
  results.coords.resize(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files go first, so a case that has none of one does not meet the one written for the
    // case before.
    fs::remove(folder.path() / "T.NOM");
    fs::remove(folder.path() / "T.MAT");
    if (c.names != none) folder.write("T.NOM", c.names);
    if (c.table != none) folder.write("T.MAT", c.table);
    std::string warning;
    std::optional<fs::path> given;
    if (c.byName) given = fs::path("T.NOM");
    try {
      std::vector<std::string> used = loadPointNames("T.FAC", given, results, warning);
      // Reached only when nothing was thrown, so a case that should have failed is reported here
      // with the number of names it got.
      EXPECT_FALSE(c.failure) << "used " << used.size() << " names";
      EXPECT_EQ(used, c.used);
      if (c.says.empty()) {
        EXPECT_EQ(warning, "");
      } else {
        EXPECT_NE(warning.find(c.says), std::string::npos) << warning;
      }
      if (!c.says.empty()) {
        // A warning must also say what came of it: no names returned means the points go by
        // number, otherwise the names are used in spite of the doubt.
        EXPECT_NE(warning.find(c.used.empty() ? "shown by number" : "are used"), std::string::npos) << warning;
      }
    } catch (const Failure& e) {
      EXPECT_TRUE(c.failure) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// Names a spreadsheet would run as formulas are written so that it shows them
// as text, unless --raw asks for them exactly.
TEST_F(Spreadsheets, NamesThatLookLikeFormulasAreWrittenAsText) {
  struct Case {
    std::string name, guarded;
  };
  // A name that begins with =, +, -, @, a tab or a CR gets an apostrophe before it; the one with a
  // CR needs quotes as well to stay one field. The sign counts only in first place, so a=b and a
  // name with a blank before = stay as they are, and an apostrophe already there is not doubled.
  const std::vector<Case> cases = {
      {"=SUM(A1:A9)", "'=SUM(A1:A9)"}, {"+33 1 23", "'+33 1 23"},  {"-x", "'-x"},
      {"@cmd", "'@cmd"},               {"\tx", "'\tx"},            {"\rx", "\"'\rx\""},
      {"a=b", "a=b"},                  {"'quoted", "'quoted"},      {"", ""},
      {" =x", " =x"},                  {"\xC3\xA9=", "\xC3\xA9="}};
  FactorFile f;
  f.rows = static_cast<int>(cases.size());
  f.columns = 1;
  // One point for each of the 11 cases as rows, and one more for the single column, whose name is
  // -1.
  f.coords.assign(cases.size() + 1, {0.5f, 0, 0, 0});
  std::vector<std::string> names;
  for (const Case& c : cases) names.push_back(c.name);
  names.push_back("-1");
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw" : "guarded");
    CoordinateCsvOptions o;
    o.rawNames = raw;
    const std::string csv = coordinatesCsv(f, names, o);
    for (std::size_t k = 0; k < cases.size(); ++k) {
      // --raw takes away the apostrophe but not the quoting, which the CSV needs for the name with
      // a CR.
      const std::string field = raw ? (cases[k].name.find('\r') != std::string::npos ? "\"" + cases[k].name + "\""
                                                                                   : cases[k].name)
                                    : cases[k].guarded;
      // The line ends on both sides make this match a whole line, so an extra character before or
      // after the name cannot slip through.
      const std::string line = "\r\nrow," + std::to_string(k + 1) + "," + field + ",0.5,0,0,0\r\n";
      EXPECT_NE(csv.find(line), std::string::npos) << k << ": " << csv;
    }
  }
  // Through the program: the names file beside the results, and --raw.
  std::string nom;
  for (const std::string& n : names) nom += n + "\r\n";
  folder.write("F.NOM", nom);
  // The results file is written by hand: the sizes 11 and 1, then 4, the number of coordinates
  // that follow for each of the 12 points.
  std::string fac = " " + std::to_string(f.rows) + "  1  4 \r\n";
  for (std::size_t k = 0; k < f.coords.size(); ++k) fac += " .5  0  0  0 ";
  folder.write("F.FAC", fac);
  test::ProgramResult r = test::runCompanion(runFac2Csv, {"meridot-fac2csv", "F.FAC", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\r\nrow,1,'=SUM(A1:A9),"), std::string::npos) << r.out;
  // The column comes after the 11 rows as point 12. Its name -1 reads as a number, yet it is
  // guarded like the other names that begin with a sign.
  EXPECT_NE(r.out.find("\r\ncolumn,12,'-1,"), std::string::npos) << r.out;
  r = test::runCompanion(runFac2Csv, {"meridot-fac2csv", "--raw", "F.FAC", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\r\nrow,1,=SUM(A1:A9),"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\r\ncolumn,12,-1,"), std::string::npos) << r.out;
  EXPECT_NE(test::runCompanion(runFac2Csv, {"meridot-fac2csv", "--help"}).out.find("--raw"), std::string::npos);
}

// A table larger than any program of the suite can load ((L + 1) x (C + 1)
// over 16,383 values) is refused before anything is written; --force writes it.
TEST_F(Spreadsheets, TablesTooLargeForTheSuiteAreWrittenOnlyWhenForced) {
  struct Case {
    int rows, columns;
    bool fits;
  };
  // The extra row and column decide: 126 x 128 makes 127 x 129 = 16,383 and just fits, while 127 x
  // 128, only 16,256 values by itself, makes 128 x 129 = 16,512 and does not. A single column
  // counts double: 8190 rows make 16,382, and 16,382 rows make 32,766.
  for (const Case& c : std::vector<Case>{{126, 128, true}, {128, 126, true}, {127, 128, false},
                                         {16382, 1, false}, {8190, 1, true}, {200, 100, false}}) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    for (const auto& e : fs::directory_iterator(folder.path())) fs::remove_all(e.path());
    std::string csv;
    std::vector<float> values;
    for (int i = 0; i < c.rows; ++i) {
      for (int j = 0; j < c.columns; ++j) {
        // Whole numbers from 0 to 99, exact in single precision, that change along rows and
        // columns, so that values put in the wrong place show up.
        values.push_back(static_cast<float>((i * 31 + j * 7) % 100));
        csv += (j ? ";" : "") + std::to_string((i * 31 + j * 7) % 100);
      }
      csv += "\r\n";
    }
    folder.write("big.csv", csv);
    test::ProgramResult r = test::runCompanion(runCsv2Mat, {"meridot-csv2mat", "big.csv"});
    if (c.fits) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(folder.read("big.MAT"), tableAsTheSuiteWritesIt(c.rows, c.columns, values));
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("more than any program of the suite can load"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    // Only big.csv may be there after the refusal, with no table begun and then given up.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    // The option stands after the file name here, so it must be understood in either place.
    r = test::runCompanion(runCsv2Mat, {"meridot-csv2mat", "big.csv", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder.read("big.MAT"), tableAsTheSuiteWritesIt(c.rows, c.columns, values));
  }
}

// A file of several megabytes is read a block at a time: quoted names that
// hold separators, line ends and quotes, and CR LF line ends, wherever the
// blocks are cut, give the same table and names as a small file.
TEST_F(Spreadsheets, LargeFilesReadInBlocksGiveTheSameTable) {
  // The header has an empty quoted corner and names that hold a separator, a CR LF and a doubled
  // quote, the same difficulties as in the rows.
  std::string csv = "\"\";\"a;b\";\"c\r\nd\";\"e\"\"f\"\r\n";
  std::vector<float> values;
  std::string names;
  const int rows = 30000;
  for (int i = 0; i < rows; ++i) {
    // From 0 to 66 letters x at the end make the rows of different lengths, so the cuts between
    // blocks do not keep falling at the same place in a row.
    std::string name = "row \"" + std::to_string(i) + "\";\n" + std::string(static_cast<std::size_t>(i % 67), 'x');
    std::string quoted;
    for (char ch : name) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    csv += "\"" + quoted + "\"";
    names += name;
    // Only the name just added is changed, by counting back its length from the end. Its LF
    // becomes one blank, as the program writes it, and the line ends of the names before it stay.
    std::replace(names.end() - static_cast<std::ptrdiff_t>(name.size()), names.end(), '\n', ' ');
    names += "\r\n";
    for (int j = 0; j < 3; ++j) {
      values.push_back(static_cast<float>(i % 1000) + static_cast<float>(j) / 4);
      // The fractions are written 0, 25 and 50 after a decimal comma: row 7, second value, is 7,25
      // and stands for 7 + 1/4. Quarters are exact in single precision, so no rounding enters the
      // comparison.
      csv += ";" + std::to_string(i % 1000) + "," + std::to_string(25 * j);
    }
    csv += "\r\n";
  }
  // Guards the test itself: with a shorter text no cut might fall inside the rows, and the
  // comparison would prove nothing about blocks.
  ASSERT_GT(csv.size(), 2u << 20);  // more than two blocks
  folder.write("big.csv", csv);
  // 30,001 x 4 is far over the 16,383 values the suite can load, so the table is written only with
  // --force.
  test::ProgramResult r = test::runCompanion(runCsv2Mat, {"meridot-csv2mat", "--force", "big.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "big.MAT: 30000 rows, 3 columns; names in big.NOM\n");
  EXPECT_EQ(folder.read("big.MAT"), tableAsTheSuiteWritesIt(rows, 3, values));
  // The whole names file is compared here: the row names, the three column names, with two blanks
  // where the CR LF was, and last the record of the table.
  EXPECT_EQ(folder.read("big.NOM"),
            names + "a;b\r\nc  d\r\ne\"f\r\n" + recordLine(recordOfTable(rows, 3, values)) + "\r\n");
}

}  // namespace
}  // namespace meridot
