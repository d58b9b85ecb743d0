#include "companion/printout.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/cp437.h"
#include "companion/cairo_output.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::companion {

namespace {

constexpr double carriageInches = 8;  // the printer's line: 80 columns at 10 per inch
constexpr double eps = 1e-6;
constexpr const char* printFont = "DejaVu Sans Mono";

enum : unsigned char {
  NUL = 0, BS = 8, HT = 9, LF = 10, VT = 11, FF = 12, CR = 13, SO = 14, SI = 15,
  DC2 = 18, DC4 = 20, CAN = 24, ESC = 27, DEL = 127
};

struct Head {
  const PrinterSettings& settings;
  Printout out;
  // Character pitch and style.
  double cpi = 10;
  bool condensed = false, doubleWidth = false, lineDoubleWidth = false;
  bool bold = false, doubleStrike = false, italic = false, underline = false;
  // Position: x from the left margin, y from the top of the form, in points.
  double x = 0, y = 0;
  double spacing = 0;

  explicit Head(const PrinterSettings& s) : settings(s) {
    spacing = 72 / s.linesPerInch;
    out.formLength = s.linesPerPage * spacing;
    startPage();
  }

  void startPage() {
    out.pages.emplace_back();
    out.pages.back().formLength = out.formLength;
  }

  void reset() {
    cpi = 10;
    condensed = doubleWidth = lineDoubleWidth = false;
    bold = doubleStrike = italic = underline = false;
    spacing = 72 / settings.linesPerInch;
  }

  double pitch() const {
    double c = cpi;
    if (condensed) c = cpi == 10 ? 120.0 / 7 : cpi == 12 ? 20 : cpi;
    return cellWidth(settings, c) * ((doubleWidth || lineDoubleWidth) ? 2 : 1);
  }

  void newForm() {
    startPage();
    y = 0;
  }
  void feed(double amount) {
    y += amount;
    while (y >= out.formLength - eps) {
      y -= out.formLength;
      if (y < eps) y = 0;
      startPage();
    }
  }
  void lineFeed() {
    lineDoubleWidth = false;
    feed(spacing);
  }
  void carriageReturn() { x = 0; }

  void print(unsigned char byte) {
    const double p = pitch();
    if (x + p > settings.printableWidth() + eps) {
      // The line is full: the printer goes on at the start of the next line.
      carriageReturn();
      lineFeed();
    }
    if (byte != ' ' || underline) {
      PrintedMark m;
      m.x = x;
      m.line = y;
      m.pitch = p;
      m.widthFactor = (doubleWidth || lineDoubleWidth) ? 2 : 1;
      m.glyph = std::string(cp437ToUtf8(byte));
      m.bold = bold || doubleStrike;
      m.italic = italic;
      m.underline = underline;
      out.pages.back().marks.push_back(std::move(m));
    }
    x += p;
  }

  void tab() {
    const double p = pitch();
    double column = std::floor(x / p + eps);
    double next = (std::floor(column / 8) + 1) * 8 * p;
    x = std::min(next, settings.printableWidth());
  }
};

// Parameter bytes of the escape sequences that are passed over.
int ignoredParameters(unsigned char command) {
  switch (command) {
    case 'l': case 'Q': case 't': case 'R': case 'N': case 'U': case 'k': case 'p': case 'S':
    case 'q': case 'w': case 'r': return 1;
    case 'e': case 'f': return 2;
    default: return 0;
  }
}

bool flagOn(unsigned char n) { return n == 1 || n == '1'; }

}  // namespace

std::string notPrinterBytes(std::string_view bytes) {
  struct Mark {
    std::string_view start;
    const char* what;
  };
  static constexpr Mark marks[] = {
      {"%PDF-", N_("a PDF file")},          {"%!PS", N_("a PostScript file")},
      {"\x89PNG\r\n", N_("a PNG picture")},  {"\xFF\xD8\xFF", N_("a JPEG picture")},
      {"GIF8", N_("a GIF picture")},        {"\x7F" "ELF", N_("a program")},
      {"PK\x03\x04", N_("a ZIP archive (or an office document)")},
      {"\x1F\x8B", N_("a compressed (gzip) file")},
      {"\xFF\xFE", N_("UTF-16 text")},      {"\xFE\xFF", N_("UTF-16 text")}};
  for (const Mark& m : marks)
    if (bytes.substr(0, m.start.size()) == m.start) return m.what;
  // Control bytes with no meaning to the printer; the bytes just after an ESC
  // are its parameters, which may take any value.
  std::size_t stray = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == ESC) {
      i += 3;
      continue;
    }
    const bool used = b >= 32 || b == 7 || (b >= BS && b <= SI) || (b >= 17 && b <= DC4) || b == CAN;
    if (!used) ++stray;
  }
  if (stray > 8 && stray * 100 > bytes.size()) return N_("binary data");
  return "";
}

namespace {

// The printed lines of a report as text: control codes and the bytes of the
// set-up sequences left out, blanks at the ends removed.
std::vector<std::string> textLines(std::string_view bytes) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == ESC) {
      i += 2;
    } else if (b == LF) {
      lines.emplace_back();
    } else if (b >= 32) {
      lines.back().push_back(static_cast<char>(b));
    }
  }
  for (std::string& l : lines) {
    std::size_t a = l.find_first_not_of(' '), z = l.find_last_not_of(' ');
    l = a == std::string::npos ? "" : l.substr(a, z - a + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The whole number a line begins with, or -1.
long leadingWhole(const std::string& line) {
  std::size_t k = 0;
  while (k < line.size() && line[k] >= '0' && line[k] <= '9') ++k;
  if (k == 0 || k > 9 || (k < line.size() && line[k] != ' ')) return -1;
  return std::stol(line.substr(0, k));
}

// The analysis: complete once it has printed the coordinates of its last
// point (the highest identifier of its contribution tables), or the reason
// the table was refused.
bool analysisComplete(const std::vector<std::string>& lines) {
  auto coordinates = std::find(lines.begin(), lines.end(), "COORDONNEES DES POINTS");
  if (coordinates == lines.end()) {
    if (lines.size() < 3) return false;
    const std::string& last = lines.back();
    return last.size() > 1 && last.back() == '.' && (last.rfind("Le ", 0) == 0 || last.rfind("La ", 0) == 0);
  }
  long lastPoint = 0;
  for (auto l = lines.begin(); l != coordinates; ++l) lastPoint = std::max(lastPoint, leadingWhole(*l));
  return lastPoint > 0 && coordinates + 1 != lines.end() && leadingWhole(lines.back()) == lastPoint;
}

// The printout of a table: "Le fichier NAME a L lignes et C colonnes", then
// L rows of C values, each with its decimal point.
bool tablePrintoutComplete(const std::vector<std::string>& lines) {
  auto described = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.rfind("Le fichier ", 0) == 0; });
  if (described == lines.end()) return false;
  const std::string& d = *described;
  std::size_t a = d.rfind(" a "), et = d.rfind(" lignes et ");
  if (a == std::string::npos || et == std::string::npos || et < a) return false;
  double rows = std::atof(d.c_str() + a + 3), columns = std::atof(d.c_str() + et + 11);
  double expected = std::floor(std::max(rows, 0.0)) * std::floor(std::max(columns, 0.0));
  double printed = 0;
  for (auto l = described + 1; l != lines.end(); ++l) printed += static_cast<double>(std::count(l->begin(), l->end(), '.'));
  return printed >= expected;
}

}  // namespace

std::vector<PrinterReport> findReports(std::string_view bytes) {
  static constexpr std::string_view setUp = "\x1bx0\x0f";
  std::vector<PrinterReport> reports;
  std::size_t start = 0;
  for (std::size_t at = bytes.find(setUp); at != std::string_view::npos; at = bytes.find(setUp, at + 1)) {
    if (at > start) reports.push_back(PrinterReport{start, at});
    start = at;
  }
  if (start < bytes.size() || reports.empty()) reports.push_back(PrinterReport{start, bytes.size()});
  for (PrinterReport& r : reports) {
    std::string_view b = bytes.substr(r.begin, r.end - r.begin);
    if (b.substr(0, setUp.size()) != setUp) continue;
    const std::vector<std::string> lines = textLines(b);
    if (!lines.empty() && lines[0] == "A.C.P.") {
      r.kind = PrinterReport::Kind::Analysis;
      r.cutShort = !analysisComplete(lines);
    } else if (!lines.empty() && lines[0].rfind("Fichier:", 0) == 0) {
      r.kind = PrinterReport::Kind::TablePrintout;
      r.cutShort = !tablePrintoutComplete(lines);
    }
  }
  return reports;
}

double cellWidth(const PrinterSettings& settings, double charactersPerInch) {
  const double scale = settings.printableWidth() / (carriageInches * 72);
  return 72 / charactersPerInch * scale;
}

namespace {

// The bytes of an escape sequence after its ESC, read one at a time; one cut
// off by the end of the stream is not there.
struct SequenceBytes {
  std::string_view bytes;
  std::size_t& i;
  bool next(unsigned char& v) {
    if (i + 1 >= bytes.size()) return false;
    v = static_cast<unsigned char>(bytes[++i]);
    return true;
  }
};

// The notes placed where their offset in the stream is reached, each on a
// line of its own with a blank line after it.
struct NotePlacer {
  Head& h;
  const std::vector<std::pair<std::size_t, std::string>>& notes;
  std::size_t next = 0;
  void placeUpTo(std::size_t offset) {
    for (; next < notes.size() && notes[next].first <= offset; ++next) {
      // On a line of its own: the next one when the head has printed on this one.
      if (h.x > 0) {
        h.carriageReturn();
        h.lineFeed();
      }
      h.out.notes.push_back(PrintoutNote{h.out.pages.size() - 1, h.y, notes[next].second});
      h.lineFeed();
      h.lineFeed();
    }
  }
};

// A byte outside an escape sequence: a control code or a character to
// print. False for ESC, which starts a sequence.
bool plainByte(Head& h, unsigned char b) {
  switch (b) {
    case CR: h.carriageReturn(); return true;
    case LF:
    case VT: h.lineFeed(); return true;
    case FF:
      h.carriageReturn();
      h.lineDoubleWidth = false;
      h.newForm();
      return true;
    case BS: h.x = std::max(0.0, h.x - h.pitch()); return true;
    case HT: h.tab(); return true;
    case SI: h.condensed = true; return true;
    case DC2: h.condensed = false; return true;
    case SO: h.lineDoubleWidth = true; return true;
    case DC4: h.lineDoubleWidth = false; return true;
    case ESC: return false;
    default:
      if (b >= 32 && b != DEL) h.print(b);
      return true;  // other control bytes do nothing
  }
}

// ESC ! n: the pitch and every attribute at once, one bit each.
void selectPrintMode(Head& h, unsigned char v) {
  h.cpi = (v & 1) ? 12 : 10;
  h.condensed = (v & 4) != 0;
  h.bold = (v & 8) != 0;
  h.doubleStrike = (v & 16) != 0;
  h.doubleWidth = (v & 32) != 0;
  h.italic = (v & 64) != 0;
  h.underline = (v & 128) != 0;
}

// ESC C n (n lines) or ESC C 0 n (n inches).
void setFormLength(Head& h, SequenceBytes& s) {
  unsigned char v = 0;
  if (!s.next(v)) return;
  double length = 0;
  if (v == 0) {
    unsigned char inches = 0;
    if (s.next(inches)) length = 72.0 * inches;
  } else {
    length = v * h.spacing;
  }
  // Setting the form length makes the present line the top of a form of that
  // length: what is printed above it is on the form before.
  if (length > 0) {
    h.out.formLength = length;
    if (!h.out.pages.back().marks.empty()) h.startPage();
    h.out.pages.back().formLength = length;
    h.y = 0;
  }
}

// The escape sequence of command byte c, its parameters read from s; one not
// understood is passed over with its parameters and counted.
void escapeSequence(Head& h, unsigned char c, SequenceBytes& s) {
  unsigned char v = 0;
  switch (c) {
    case '@': h.reset(); break;
    case 'x': s.next(v); break;  // draft or letter quality: the same glyphs
    case 'E': h.bold = true; break;
    case 'F': h.bold = false; break;
    case 'G': h.doubleStrike = true; break;
    case 'H': h.doubleStrike = false; break;
    case '4': h.italic = true; break;
    case '5': h.italic = false; break;
    case '-': if (s.next(v)) h.underline = flagOn(v); break;
    case 'W': if (s.next(v)) h.doubleWidth = flagOn(v); break;
    case 'P': h.cpi = 10; break;
    case 'M': h.cpi = 12; break;
    case 'g': h.cpi = 15; break;
    case SI: h.condensed = true; break;
    case '!': if (s.next(v)) selectPrintMode(h, v); break;
    case '0': h.spacing = 72.0 / 8; break;
    case '2': h.spacing = 72.0 / 6; break;
    case '3': if (s.next(v)) h.spacing = 72.0 * v / 180; break;
    case 'A': if (s.next(v)) h.spacing = 72.0 * v / 60; break;
    case 'J': if (s.next(v)) h.feed(72.0 * v / 180); break;
    case 'C': setFormLength(h, s); break;
    default:
      for (int k = ignoredParameters(c); k > 0 && s.next(v); --k) {
      }
      ++h.out.skippedSequences;
      break;
  }
}

}  // namespace

Printout interpretPrinterStream(std::string_view bytes, const PrinterSettings& settings,
                                const std::vector<std::pair<std::size_t, std::string>>& notes) {
  Head h(settings);
  const std::size_t n = bytes.size();
  NotePlacer placer{h, notes};
  for (std::size_t i = 0; i < n; ++i) {
    placer.placeUpTo(i);
    if (plainByte(h, static_cast<unsigned char>(bytes[i]))) continue;
    // An escape sequence; one cut off by the end of the stream is dropped.
    SequenceBytes sequence{bytes, i};
    unsigned char c = 0;
    if (!sequence.next(c)) break;
    escapeSequence(h, c, sequence);
  }
  placer.placeUpTo(n);
  if (h.out.pages.size() > 1 && h.out.pages.back().marks.empty() &&
      (h.out.notes.empty() || h.out.notes.back().page + 1 < h.out.pages.size()))
    h.out.pages.pop_back();
  return std::move(h.out);
}

namespace {

// Where a form goes on its page: centred, and pressed to fit a page shorter
// than it; the head prints `baseline` below the line's top.
struct FormOnPage {
  double top = 0, squeeze = 1;
  static constexpr double baseline = 0.75 * 72 / 6;
};

// The marks of a page, each run of characters side by side in one style
// drawn as one text; `advance` is the monospace font's at size 1.
void drawMarks(cairo_t* cr, const PrintedPage& page, const PrinterSettings& settings, const FormOnPage& form,
               double advance) {
  const auto& marks = page.marks;
  for (std::size_t i = 0; i < marks.size();) {
    const PrintedMark& m = marks[i];
    std::string text = m.glyph;
    std::size_t j = i + 1;
    double next = m.x + m.pitch;
    while (j < marks.size() && marks[j].line == m.line && std::fabs(marks[j].x - next) < eps &&
           marks[j].pitch == m.pitch && marks[j].bold == m.bold && marks[j].italic == m.italic &&
           marks[j].underline == m.underline && marks[j].widthFactor == m.widthFactor) {
      text += marks[j].glyph;
      next += marks[j].pitch;
      ++j;
    }
    cairo_select_font_face(cr, printFont, m.italic ? CAIRO_FONT_SLANT_OBLIQUE : CAIRO_FONT_SLANT_NORMAL,
                           m.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t fm;
    cairo_matrix_init_scale(&fm, m.pitch / advance, m.pitch / m.widthFactor / advance);
    cairo_set_font_matrix(cr, &fm);
    const double bx = settings.sideMargin + m.x;
    const double by = form.top + (m.line + FormOnPage::baseline) * form.squeeze;
    cairo_move_to(cr, bx, by);
    cairo_show_text(cr, text.c_str());
    if (m.underline) {
      cairo_set_line_width(cr, 0.5);
      cairo_move_to(cr, bx, by + 1.5);
      cairo_line_to(cr, settings.sideMargin + next, by + 1.5);
      cairo_stroke(cr);
    }
    i = j;
  }
}

// The notes of page pageIndex in red, in a frame, over the line they take.
void drawNotes(cairo_t* cr, const Printout& printout, std::size_t pageIndex, const PrintedPage& page,
               const PrinterSettings& settings, const FormOnPage& form) {
  for (const PrintoutNote& note : printout.notes) {
    if (note.page != pageIndex) continue;
    cairo_select_font_face(cr, printFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 9);
    cairo_text_extents_t te;
    cairo_text_extents(cr, note.text.c_str(), &te);
    const double size = std::min(9.0, 9 * (settings.printableWidth() - 8) / std::max(1.0, te.x_advance));
    cairo_set_font_size(cr, size);
    const double y = form.top + std::min(note.line, page.formLength - 14) * form.squeeze;
    cairo_set_source_rgb(cr, 0.75, 0.05, 0.05);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, settings.sideMargin, y, settings.printableWidth(), 14 * form.squeeze);
    cairo_stroke(cr);
    cairo_move_to(cr, settings.sideMargin + 4, y + 10 * form.squeeze);
    cairo_show_text(cr, note.text.c_str());
    cairo_set_source_rgb(cr, 0, 0, 0);
  }
}

}  // namespace

void writePrintoutPdf(const Printout& printout, const PrinterSettings& settings,
                      Output& output, const std::string& title) {
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(writeToOutput, &output, settings.pageWidth, settings.pageHeight);
  if (!title.empty()) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "meridot-lpt2pdf");
  cairo_t* cr = cairo_create(surface);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, fo);
  cairo_font_options_destroy(fo);

  // The advance of the monospace font at size 1, to size it to each pitch.
  cairo_select_font_face(cr, printFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 1);
  cairo_text_extents_t e;
  cairo_text_extents(cr, "0", &e);
  const double advance = e.x_advance > 0 ? e.x_advance : 0.6;

  for (std::size_t k = 0; k < printout.pages.size(); ++k) {
    const PrintedPage& page = printout.pages[k];
    const double room = settings.pageHeight - 20;
    FormOnPage form;
    form.squeeze = std::min(1.0, room / page.formLength);
    form.top = (settings.pageHeight - page.formLength * form.squeeze) / 2;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    drawMarks(cr, page, settings, form, advance);
    drawNotes(cr, printout, k, page, settings, form);
    cairo_show_page(cr);
  }
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  finishSurface(surface, status, output, N_("the PDF cannot be written ({})"));
}

}  // namespace meridot::companion
