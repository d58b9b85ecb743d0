// The printer's bytes put on paper: a dot-matrix printer of the ESC/P family
// with an 8-inch line (80 columns at 10 characters per inch, 137 in condensed
// print) on fanfold forms, its output laid on A4 pages. The whole 8-inch line
// is scaled to the printable width of the page, so that the 132 columns of the
// condensed report fit across a portrait page.
//
// Understood: CR (back to the left margin), LF (one line down), FF (next
// form), BS, HT (every 8 columns), VT (as LF), SI and ESC SI (condensed on),
// DC2 (condensed off), and the escape sequences ESC @ (reset), ESC x n (draft
// or letter quality: same glyphs here), ESC E / ESC F and ESC G / ESC H
// (bold), ESC 4 / ESC 5 (italic), ESC - n (underline), ESC P / ESC M / ESC g
// (10, 12, 15 characters per inch), ESC W n (double width), ESC ! n (the
// master select), ESC 0 / ESC 2 / ESC 3 n / ESC A n (line spacing), ESC J n
// (feed), ESC C n and ESC C 0 n (form length). Other escape sequences are
// passed over (ESC and the byte after it) and counted. Bytes 32 to 255 are
// printed as the glyphs of code page 437.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "companion/output.h"

namespace meridot::companion {

struct PrinterSettings {
  double pageWidth = 595.276;   // A4, in points (1/72 inch)
  double pageHeight = 841.890;
  double sideMargin = 28.3465;  // 10 mm left and right
  int linesPerPage = 66;        // form length, in lines of the starting spacing
  double linesPerInch = 6;
  double printableWidth() const { return pageWidth - 2 * sideMargin; }
};

// One character printed: where the print head put it and how.
struct PrintedMark {
  double x = 0;      // left edge, in points from the left margin
  double line = 0;   // top of the print line, in points from the top of the form
  double pitch = 0;  // width of the character cell, points
  double widthFactor = 1;  // 2 in double width
  std::string glyph;       // UTF-8
  bool bold = false, italic = false, underline = false;
};

struct PrintedPage {
  std::vector<PrintedMark> marks;
  double formLength = 0;  // points: the length of the form this page is
};

// A note laid over the printout (not printer bytes): on a page, at a line.
struct PrintoutNote {
  std::size_t page = 0;
  double line = 0;   // top of the line it takes, in points from the top of the form
  std::string text;  // UTF-8
};

struct Printout {
  std::vector<PrintedPage> pages;
  std::vector<PrintoutNote> notes;
  double formLength = 0;       // points, the paper the printer feeds per form (at the end)
  int skippedSequences = 0;    // escape sequences not understood
};

// Why the bytes are not a printer's (a PDF, a picture, a program, binary
// data: "a PDF file"), or "" when they may well be. Conservative: only the
// marks of well-known file formats at the start, or control bytes no printer
// of the family uses making up more than 1 % of the bytes.
std::string notPrinterBytes(std::string_view bytes);

// One run's report in a printer file, which holds every run one after the
// other. A report begins with the printer set-up the programs send first
// (ESC x 0, draft quality, and SI, condensed print); bytes before the first
// set-up form a report of their own.
struct PrinterReport {
  std::size_t begin = 0, end = 0;  // bytes [begin, end) of the stream
  enum class Kind { Analysis, TablePrintout, Other } kind = Kind::Other;
  // The report stops before its end: the run was stopped (an error stop)
  // before it printed the rest. Only the reports of the suite are judged.
  bool cutShort = false;
};
std::vector<PrinterReport> findReports(std::string_view bytes);

// Interprets the printer's bytes. A stream ending at the top of a new form
// does not add an empty page at the end. Each (offset, text) of `notes` puts
// a note on the line after the one the head is on when it reaches that byte.
Printout interpretPrinterStream(std::string_view bytes, const PrinterSettings& settings,
                                const std::vector<std::pair<std::size_t, std::string>>& notes = {});

// The pages as a PDF of A4 pages (DejaVu Sans Mono); the form is centred
// vertically on the page, and scaled down if it is longer than the page.
void writePrintoutPdf(const Printout& printout, const PrinterSettings& settings,
                      Output& output, const std::string& title);

// The width of a character cell in points for a pitch in characters per inch.
double cellWidth(const PrinterSettings& settings, double charactersPerInch);

}  // namespace meridot::companion
