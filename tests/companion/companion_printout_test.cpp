// The printer's bytes on A4 pages (meridot-lpt2pdf).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>

#include "companion/printout.h"
#include "viewer/skimble3.h"
#include "companion/programs.h"
#include "companion/support.h"
#include "support/companion_fixtures.h"

namespace meridot {
namespace {

using namespace companion;

const PrinterSettings a4;
const double pica = cellWidth(a4, 10);
const double condensed = cellWidth(a4, 120.0 / 7);
const double line = 72.0 / 6;

TEST(PrinterGeometry, The8InchLineFillsThePrintableWidthAnd132CondensedColumnsFit) {
  EXPECT_NEAR(80 * pica, a4.printableWidth(), 1e-9);
  EXPECT_LE(132 * condensed, a4.printableWidth());
  EXPECT_LE(137 * condensed, a4.printableWidth() + 1e-9);
  EXPECT_GT(138 * condensed, a4.printableWidth());
  EXPECT_NEAR(condensed / pica, 10 / (120.0 / 7), 1e-12);
}

// Where a character was printed: page, column position and line position.
struct Seen {
  std::size_t page;
  const PrintedMark* mark;
};
std::vector<Seen> marksOf(const Printout& p) {
  std::vector<Seen> out;
  for (std::size_t i = 0; i < p.pages.size(); ++i)
    for (const PrintedMark& m : p.pages[i].marks) out.push_back(Seen{i, &m});
  return out;
}

TEST(PrinterStream, ControlCodesMoveTheHeadAsThePrinterDoes) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t pages;
    // glyph, page, x, line position, pitch of each character printed, in order
    std::vector<std::tuple<std::string, std::size_t, double, double, double>> marks;
  };
  std::string sixtySixLines;
  for (int k = 0; k < 66; ++k) sixtySixLines += "L\r\n";
  std::string eightyOne(81, 'x');
  std::string condensedLine = "\x0f" + std::string(138, 'c');
  const std::vector<Case> cases = {
      {"CR LF", "AB\r\nC", 1, {{"A", 0, 0, 0, pica}, {"B", 0, pica, 0, pica}, {"C", 0, 0, line, pica}}},
      {"CR alone overprints", "AB\rC", 1, {{"A", 0, 0, 0, pica}, {"B", 0, pica, 0, pica}, {"C", 0, 0, 0, pica}}},
      {"LF alone keeps the column", "A\nB", 1, {{"A", 0, 0, 0, pica}, {"B", 0, pica, line, pica}}},
      {"SI condensed, DC2 back", "\x0f" "A\x12" "B", 1, {{"A", 0, 0, 0, condensed}, {"B", 0, condensed, 0, pica}}},
      {"ESC SI condensed", "\x1b\x0f" "A", 1, {{"A", 0, 0, 0, condensed}}},
      {"ESC x 0 and ESC x 1 print nothing", "\x1bx0A\x1bx\x01" "B", 1, {{"A", 0, 0, 0, pica}, {"B", 0, pica, 0, pica}}},
      {"the analysis set-up", "\x1bx0\x0f" "A.\r\n", 1, {{"A", 0, 0, 0, condensed}, {".", 0, condensed, 0, condensed}}},
      {"FF starts a page at the margin", "AB\x0c" "C", 2, {{"A", 0, 0, 0, pica}, {"B", 0, pica, 0, pica}, {"C", 1, 0, 0, pica}}},
      {"a last FF adds no page", "A\x0c", 1, {{"A", 0, 0, 0, pica}}},
      {"FF on an empty page feeds a blank one", "\x0c\x0c" "A", 3, {{"A", 2, 0, 0, pica}}},
      {"66 lines fill a form", sixtySixLines + "M", 2, {}},
      {"code page 437", "\x82\xC9\xE1\x8A\xFA", 1,
       {{"\xC3\xA9", 0, 0, 0, pica}, {"\xE2\x95\x94", 0, pica, 0, pica}, {"\xC3\x9F", 0, 2 * pica, 0, pica},
        {"\xC3\xA8", 0, 3 * pica, 0, pica}, {"\xC2\xB7", 0, 4 * pica, 0, pica}}},
      {"blanks move without ink", "A  B", 1, {{"A", 0, 0, 0, pica}, {"B", 0, 3 * pica, 0, pica}}},
      {"HT every 8 columns", "A\tB", 1, {{"A", 0, 0, 0, pica}, {"B", 0, 8 * pica, 0, pica}}},
      {"BS steps back", "A\bB", 1, {{"A", 0, 0, 0, pica}, {"B", 0, 0, 0, pica}}},
      {"ESC M elite", "\x1bM" "A", 1, {{"A", 0, 0, 0, cellWidth(a4, 12)}}},
      {"ESC W double width", "\x1bW1" "AB", 1, {{"A", 0, 0, 0, 2 * pica}, {"B", 0, 2 * pica, 0, 2 * pica}}},
      {"ESC 0 one eighth of an inch", "\x1b" "0A\r\nB", 1, {{"A", 0, 0, 0, pica}, {"B", 0, 0, 9, pica}}},
      {"unknown sequences print nothing", "\x1bZ" "A\x1bl\x05" "B", 1, {{"A", 0, 0, 0, pica}, {"B", 0, pica, 0, pica}}},
      {"other control bytes print nothing", std::string("A\x01\x07\x7f", 4) + std::string(1, '\0') + "B", 1,
       {{"A", 0, 0, 0, pica}, {"B", 0, pica, 0, pica}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Printout p = interpretPrinterStream(c.bytes, a4);
    EXPECT_EQ(p.pages.size(), c.pages);
    if (c.marks.empty()) continue;
    std::vector<Seen> seen = marksOf(p);
    ASSERT_EQ(seen.size(), c.marks.size());
    for (std::size_t k = 0; k < seen.size(); ++k) {
      auto [glyph, page, x, y, pitch] = c.marks[k];
      EXPECT_EQ(seen[k].mark->glyph, glyph) << k;
      EXPECT_EQ(seen[k].page, page) << k;
      EXPECT_NEAR(seen[k].mark->x, x, 1e-9) << k;
      EXPECT_NEAR(seen[k].mark->line, y, 1e-9) << k;
      EXPECT_NEAR(seen[k].mark->pitch, pitch, 1e-9) << k;
    }
  }
}

TEST(PrinterStream, FullLinesGoOnAtTheNextLineAndFormsHaveTheirLength) {
  Printout p = interpretPrinterStream(std::string(81, 'x'), a4);
  std::vector<Seen> seen = marksOf(p);
  ASSERT_EQ(seen.size(), 81u);
  EXPECT_NEAR(seen[79].mark->x, 79 * pica, 1e-9);
  EXPECT_EQ(seen[79].mark->line, 0);
  EXPECT_EQ(seen[80].mark->x, 0);
  EXPECT_EQ(seen[80].mark->line, line);

  // Condensed: 137 columns on one line, the 138th on the next.
  seen = marksOf(p = interpretPrinterStream("\x0f" + std::string(138, 'c'), a4));
  ASSERT_EQ(seen.size(), 138u);
  EXPECT_EQ(seen[136].mark->line, 0);
  EXPECT_EQ(seen[137].mark->line, line);

  // The form length: 66 lines by default, as asked, or as the stream sets it.
  std::string lines;
  for (int k = 0; k < 100; ++k) lines += "L\r\n";
  EXPECT_EQ(interpretPrinterStream(lines, a4).pages.size(), 2u);
  PrinterSettings short10 = a4;
  short10.linesPerPage = 10;
  EXPECT_EQ(interpretPrinterStream(lines, short10).pages.size(), 10u);
  EXPECT_EQ(interpretPrinterStream(lines + "L", short10).pages.size(), 11u);
  EXPECT_EQ(interpretPrinterStream(std::string("\x1b" "C") + char(20) + lines, a4).pages.size(), 5u);
  // A form length set under printed lines begins a form of its own there, and
  // each page is a form of the length it was fed with.
  const Printout changed = interpretPrinterStream("A\r\n\x1b" "C" + std::string(1, char(5)) + "B\r\n\x1b" "3" +
                                                      std::string(1, char(90)) + "C\r\n\r\nD", a4);
  ASSERT_EQ(changed.pages.size(), 3u);
  EXPECT_EQ(changed.pages[0].formLength, 66 * line);
  EXPECT_EQ(changed.pages[1].formLength, 5 * line);
  EXPECT_EQ(changed.pages[2].formLength, 5 * line);
  for (const PrintedPage& page : changed.pages)
    for (const PrintedMark& m : page.marks) EXPECT_LT(m.line, page.formLength) << m.glyph;
  // Bold, italic and underline go with the characters.
  seen = marksOf(p = interpretPrinterStream("\x1b" "EA\x1b" "FB\x1b" "4C\x1b" "5\x1b-1D \x1b-0E", a4));
  ASSERT_EQ(seen.size(), 6u);  // the blank is underlined, so it leaves a mark
  EXPECT_TRUE(seen[0].mark->bold);
  EXPECT_FALSE(seen[1].mark->bold);
  EXPECT_TRUE(seen[2].mark->italic);
  EXPECT_TRUE(seen[3].mark->underline && seen[4].mark->underline);
  EXPECT_FALSE(seen[5].mark->underline);
  EXPECT_EQ(interpretPrinterStream("\x1bZ\x1bY", a4).skippedSequences, 2);
}

// ---- a real printout ----

class RealPrintout : public test::AnalysisRunFixture {};

// The lines of a printer stream as text: code page 437 as UTF-8, control codes
// (and the two bytes of ESC x 0) left out, blanks at the ends removed.
std::vector<std::string> printedLines(const std::string& bytes) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 27) {
      i += 2;
    } else if (b == '\n') {
      lines.emplace_back();
    } else if (b >= 32) {
      lines.back() += cp437ToUtf8Text(std::string(1, static_cast<char>(b)));
    }
  }
  for (std::string& l : lines) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    std::size_t start = l.find_first_not_of(' ');
    l = start == std::string::npos ? "" : l.substr(start);
  }
  return lines;
}

std::string squeezeBlanks(const std::string& s) {
  return std::regex_replace(s, std::regex(" +"), " ");
}

TEST_F(RealPrintout, TheAnalysisReportOnA4PagesWith132ColumnsAndItsAccents) {
  ASSERT_TRUE(test::haveCommand("pdfinfo") && test::haveCommand("pdftotext") && test::haveCommand("pdffonts"));
  // A 50 x 30 table with the copy of the table asked for (lines of 124
  // columns), then a table the analysis refuses, whose message has accents.
  test::PeerTable t = test::readPeerTable("random");
  writeTable("RANDOM.MAT", t.rows, t.columns, t.values);
  replies({"RANDOM", "O", "N"});
  ASSERT_EQ(run(voltrix2).chainedTo, "MERIDOT.EXE");
  std::vector<float> negative(25, 3);
  negative[7] = -2;
  writeTable("NEG.MAT", 5, 5, negative);
  replies({"NEG", "N", "N", ""});
  ASSERT_EQ(run(voltrix2).chainedTo, "MERIDOT.EXE");
  const std::string bytes = printer.bytes;
  folder.write("LPT1.PRN", bytes);

  test::ProgramResult r = test::runCompanion(runLpt2Pdf, {"meridot-lpt2pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  // No form feed in the stream: a page every 66 lines.
  const std::vector<std::string> lines = printedLines(bytes);
  const std::size_t linesFed = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  const std::size_t pages = (linesFed + (lines.back().empty() ? 0 : 1) + 65) / 66;
  ASSERT_GE(pages, 3u);
  EXPECT_EQ(r.out, "LPT1.pdf: " + std::to_string(pages) + " pages\n");
  std::string info = test::commandOutput("pdfinfo LPT1.pdf");
  EXPECT_NE(info.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(test::commandOutput("pdffonts LPT1.pdf").find("DejaVuSansMono"), std::string::npos);

  // The text of the PDF, page by page, is the text of the stream, 66 lines a page.
  for (std::size_t page = 1; page <= pages; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    std::string text = test::commandOutput("pdftotext -layout -f " + std::to_string(page) + " -l " +
                                           std::to_string(page) + " LPT1.pdf -");
    std::vector<std::string> want, got;
    for (std::size_t k = (page - 1) * 66; k < std::min(lines.size(), page * 66); ++k)
      if (!lines[k].empty()) want.push_back(squeezeBlanks(lines[k]));
    std::stringstream in(text);
    for (std::string l; std::getline(in, l, '\n');) {
      l.erase(std::remove(l.begin(), l.end(), '\f'), l.end());
      std::size_t a = l.find_first_not_of(' '), b = l.find_last_not_of(' ');
      if (a != std::string::npos) got.push_back(squeezeBlanks(l.substr(a, b - a + 1)));
    }
    EXPECT_EQ(got, want);
  }
  const std::string all = test::commandOutput("pdftotext -layout LPT1.pdf -");
  EXPECT_NE(all.find("n\xC3\xA9gative : analyse impossible"), std::string::npos);

  // Every word within the printable width; the longest line (the copy of the
  // table, more than 120 columns) ends that many condensed columns from the margin.
  std::size_t widest = 0;
  {
    std::string current;
    for (char c : bytes) {
      if (c == '\n') {
        current.clear();
      } else if (c != '\r') {
        current += c;
        std::size_t end = current.find_last_not_of(' ');
        // The set-up codes of the first line take no room.
        std::size_t codes = current.rfind('\x0f') == std::string::npos ? 0 : current.rfind('\x0f') + 1;
        if (end != std::string::npos && end >= codes) widest = std::max(widest, end + 1 - codes);
      }
    }
  }
  ASSERT_GT(widest, 120u);
  std::string boxes = test::commandOutput("pdftotext -bbox LPT1.pdf -");
  static const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)")re");
  double left = 1e9, right = 0;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
    left = std::min(left, std::stod((*it)[1]));
    right = std::max(right, std::stod((*it)[2]));
  }
  EXPECT_NEAR(left, a4.sideMargin, 0.5 * condensed);
  EXPECT_NEAR(right, a4.sideMargin + static_cast<double>(widest) * condensed, 0.5 * condensed);
  EXPECT_LE(right, a4.pageWidth - a4.sideMargin);
}

// A printer file holds every run one after the other. Each run's report is
// found where its printer set-up begins, and a report of the suite that stops
// before its end (the run was stopped by an error) is marked in the PDF;
// --last renders the last report only.
TEST_F(RealPrintout, EachRunsReportIsFoundAndThoseCutShortAreMarked) {
  ASSERT_TRUE(test::haveCommand("pdftotext") && test::haveCommand("pdfinfo"));
  std::string file;
  std::vector<std::string> alone;  // each report's bytes
  auto keep = [&]() {
    alone.push_back(printer.bytes);
    file += printer.bytes;
    reset();
  };
  test::PeerTable t = test::readPeerTable("author");
  writeTable("AUTHOR.MAT", t.rows, t.columns, t.values);
  replies({"AUTHOR", "N", "N"});
  ASSERT_EQ(run(voltrix2).chainedTo, "MERIDOT.EXE");
  keep();
  std::vector<float> negative(25, 3);
  negative[7] = -2;
  writeTable("NEG.MAT", 5, 5, negative);
  replies({"NEG", "N", "N", ""});
  ASSERT_EQ(run(voltrix2).chainedTo, "MERIDOT.EXE");  // refused, with its reason: complete
  keep();
  replies({"NONE"});
  ASSERT_EQ(run(voltrix2).errorCode(), 53);  // no such table: an error stop
  keep();
  writeTable("T.MAT", 3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  replies({"T", "O"});
  keys.type("x");
  ASSERT_EQ(run(skimble3).chainedTo, "MERIDOT.EXE");
  keep();
  folder.write("CUT.MAT", " 3 \r\n 4 \r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n 5 \r\n");
  replies({"CUT", "O"});
  ASSERT_EQ(run(skimble3).errorCode(), 62);  // the table file ends in its second row
  keep();
  // The analysis of the first run, stopped in its coordinates.
  const std::string& full = alone[0];
  std::size_t cut = full.find("COORDONNEES DES POINTS");
  ASSERT_NE(cut, std::string::npos);
  for (int k = 0; k < 6; ++k) cut = full.find('\n', cut) + 1;
  alone.push_back(full.substr(0, cut));
  file += alone.back();

  using Kind = PrinterReport::Kind;
  struct Want {
    Kind kind;
    bool cutShort;
  };
  const std::vector<Want> want = {{Kind::Analysis, false},      {Kind::Analysis, false},
                                  {Kind::Analysis, true},       {Kind::TablePrintout, false},
                                  {Kind::TablePrintout, true},  {Kind::Analysis, true}};
  const std::vector<PrinterReport> reports = findReports(file);
  ASSERT_EQ(reports.size(), want.size());
  std::size_t at = 0;
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE("report " + std::to_string(k + 1));
    EXPECT_EQ(reports[k].begin, at);
    EXPECT_EQ(reports[k].end, at + alone[k].size());
    at += alone[k].size();
    EXPECT_EQ(reports[k].kind, want[k].kind);
    EXPECT_EQ(reports[k].cutShort, want[k].cutShort);
  }
  // Bytes of another program, before the first set-up, are a report of their own, not judged.
  std::vector<PrinterReport> other = findReports("Hello\r\n" + alone[2]);
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(other[0].kind, Kind::Other);
  EXPECT_FALSE(other[0].cutShort);
  EXPECT_TRUE(other[1].cutShort);

  // The whole file: the three reports cut short marked where they stop.
  folder.write("LPT1.PRN", file);
  test::ProgramResult r = test::runCompanion(runLpt2Pdf, {"meridot-lpt2pdf", "LPT1.PRN"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int k : {3, 5, 6}) EXPECT_NE(r.err.find("report " + std::to_string(k) + " of 6 stops before its end"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("report 1 of"), std::string::npos) << r.err;
  const std::string marker = "REPORT CUT SHORT";
  std::string text = test::commandOutput("pdftotext -layout LPT1.pdf -");
  std::vector<std::size_t> marks;
  for (std::size_t p = text.find(marker); p != std::string::npos; p = text.find(marker, p + 1)) marks.push_back(p);
  ASSERT_EQ(marks.size(), 3u) << text;
  // Each after the last line of its report and before the next one.
  EXPECT_LT(text.find("matrice NONE"), marks[0]);
  EXPECT_LT(marks[0], text.find("Fichier:T.MAT"));
  EXPECT_LT(text.find("Fichier:CUT.MAT"), marks[1]);
  EXPECT_LT(marks[1], text.rfind("A.C.P."));
  EXPECT_LT(text.rfind("COORDONNEES DES POINTS"), marks[2]);

  // --last: the last report alone, as many pages as it takes by itself.
  r = test::runCompanion(runLpt2Pdf, {"meridot-lpt2pdf", "--last", "LPT1.PRN", "-o", "last.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t pages = interpretPrinterStream(alone.back(), a4).pages.size();
  EXPECT_EQ(r.out, "last.pdf: " + std::to_string(pages) + (pages == 1 ? " page\n" : " pages\n"));
  text = test::commandOutput("pdftotext -layout last.pdf -");
  EXPECT_EQ(text.find("Fichier:"), std::string::npos);
  EXPECT_EQ(text.find("A.C.P."), text.rfind("A.C.P."));
  EXPECT_NE(text.find(marker), std::string::npos);
  EXPECT_NE(r.err.find("report 6 of 6"), std::string::npos) << r.err;
  // The last report complete: no mark.
  folder.write("TWO.PRN", alone[2] + alone[3]);
  r = test::runCompanion(runLpt2Pdf, {"meridot-lpt2pdf", "--last", "TWO.PRN"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  text = test::commandOutput("pdftotext -layout TWO.pdf -");
  EXPECT_EQ(text.find(marker), std::string::npos);
  EXPECT_NE(text.find("Fichier:T.MAT"), std::string::npos);
}

TEST_F(RealPrintout, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  folder.write("EMPTY.PRN", "");
  folder.write("ONE.PRN", "\x1bx0\x0f" "A.C.P.\r\n");
  const std::vector<Case> cases = {
      {{"meridot-lpt2pdf", "--help"}, 0, "Usage: meridot-lpt2pdf"},
      {{"meridot-lpt2pdf"}, 1, "LPT1.PRN"},
      {{"meridot-lpt2pdf", "EMPTY.PRN"}, 1, "nothing to print"},
      {{"meridot-lpt2pdf", "--lines", "0", "ONE.PRN"}, 2, "--lines"},
      {{"meridot-lpt2pdf", "--lpi", "x", "ONE.PRN"}, 2, "--lpi"},
      {{"meridot-lpt2pdf", "--margin", "80", "ONE.PRN"}, 2, "--margin"},
      {{"meridot-lpt2pdf", "-", "ONE.PRN"}, 2, "one printer file"},
      {{"meridot-lpt2pdf", "-"}, 2, "--output"},
      {{"meridot-lpt2pdf", "-o", "out.pdf", "one.prn"}, 0, "out.pdf: 1 page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    test::ProgramResult r = test::runCompanion(runLpt2Pdf, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.says), std::string::npos) << r.out << r.err;
  }
  EXPECT_FALSE(folder.exists("EMPTY.pdf"));
  EXPECT_TRUE(folder.exists("out.pdf"));
}

}  // namespace
}  // namespace meridot
