// The report of meridot-ca, in the user's language (companion/i18n.h): its
// figures with the decimal separator of that language, the lines of the
// points formatted in blocks on several threads, the blocks in order.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "ca/core/parallel.h"
#include "ca/output.h"
#include "ca/output_parts.h"
#include "ca/text_blocks.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::ca {

using Eigen::VectorXd;
using Index = std::ptrdiff_t;

namespace {

// The points formatted by one part of the work: enough for the pool's
// hand-over to cost little beside them.
constexpr Index pointsPerPart = 2048;

std::size_t displayWidth(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Cut or padded to `width` characters (UTF-8), on the left or the right.
void appendFitted(std::string& out, const std::string& s, std::size_t width, bool right = false) {
  std::size_t n = 0, k = 0;
  for (; k < s.size(); ++k) {
    if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) {
      if (n == width) break;
      ++n;
    }
  }
  if (right) out.append(width - n, ' ');
  out.append(s, 0, k);
  if (!right) out.append(width - n, ' ');
}

std::string fit(const std::string& s, std::size_t width) {
  std::string t;
  appendFitted(t, s, width);
  return t;
}

// How the figures are written: as printf's "%*.*f", "%*.*e" and "%.*g"
// would write them (std::to_chars gives the same digits), with the decimal
// separator of the user's language.
class Figures {
 public:
  explicit Figures(char separator) : separator_(separator) {}

  // Fixed with `decimals`, right-aligned in `width` characters (more when it needs them).
  void fixed(std::string& out, double v, int decimals, int width) const {
    append(out, v, std::chars_format::fixed, decimals, width);
  }
  std::string fixed(double v, int decimals, int width = 0) const {
    std::string s;
    fixed(s, v, decimals, width);
    return s;
  }
  // Fixed with `decimals` while it fits in `width`, in powers of ten beyond.
  void fitted(std::string& out, double v, int decimals, int width) const {
    char buf[bufferSize];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (ec == std::errc() && end - buf <= width) {
      place(out, buf, end, width);
      return;
    }
    append(out, v, std::chars_format::scientific, std::max(1, width - 8), width);
  }
  // To `digits` significant figures ("%.6g").
  std::string general(double v, int digits) const {
    std::string s;
    append(s, v, std::chars_format::general, digits, 0);
    return s;
  }
  // The chi-square with four decimals while it is not too large for them, in
  // powers of ten beyond (1.82e+302).
  std::string chiSquare(double v) const { return std::fabs(v) < 1e12 ? fixed(v, 4) : general(v, 6); }

 private:
  // The longest fixed text: 309 digits before the point, the decimals after it.
  static constexpr std::size_t bufferSize = 400;

  void append(std::string& out, double v, std::chars_format format, int precision, int width) const {
    char buf[bufferSize];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, format, precision);
    if (ec != std::errc()) end = buf;
    place(out, buf, end, width);
  }
  void place(std::string& out, char* begin, char* end, int width) const {
    if (separator_ != '.')
      if (char* point = std::find(begin, end, '.'); point != end) *point = separator_;
    if (end - begin < width) out.append(static_cast<std::size_t>(width - (end - begin)), ' ');
    out.append(begin, end);
  }
  char separator_;
};

// The text from `from` on with no blanks at the ends of its lines, in place.
void trimLineEnds(std::string& text, std::size_t from = 0) {
  std::size_t to = from;
  for (std::size_t p = from; p < text.size();) {
    std::size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    std::size_t end = e;
    while (end > p && text[end - 1] == ' ') --end;
    if (to != p) std::memmove(&text[to], &text[p], end - p);
    to += end - p;
    if (e < text.size()) text[to++] = '\n';
    p = e + 1;
  }
  text.resize(to);
}

// The report's lines of points [0, count): `line(out, i)` appends point i's,
// in blocks made on `threads` threads (ca/text_blocks.h), each line without
// its trailing blanks.
template <typename Line>
void appendLines(Text& out, int threads, Index count, const Line& line) {
  out.appendInBlocks(count, threads, [&](std::ptrdiff_t first, std::ptrdiff_t last, std::string& text) {
    const std::size_t from = text.size();
    for (Index i = first; i < last; ++i) line(text, i);
    trimLineEnds(text, from);
  });
}

// The names of the points of `index` as the report shows them, and the width
// of their column (6 characters at least, 20 at most).
struct Names {
  std::vector<std::string> names;
  std::size_t width = 6;
};

template <typename NameOf>
Names namesOf(WorkerPool& pool, const std::vector<Index>& index, const NameOf& nameOf) {
  Names n;
  const Index count = static_cast<Index>(index.size());
  n.names.resize(index.size());
  const Index parts = (count + pointsPerPart - 1) / pointsPerPart;
  std::vector<std::size_t> widths(static_cast<std::size_t>(parts), 6);
  pool.run(static_cast<int>(parts), [&](int p) {
    std::size_t& w = widths[static_cast<std::size_t>(p)];
    for (Index i = p * pointsPerPart, end = std::min(count, i + pointsPerPart); i < end; ++i) {
      std::string& name = n.names[static_cast<std::size_t>(i)];
      name = nameOf(index[static_cast<std::size_t>(i)]);
      w = std::max(w, std::min<std::size_t>(displayWidth(name), 20));
    }
  });
  for (std::size_t w : widths) n.width = std::max(n.width, w);
  return n;
}

struct Section {
  int threads;
  const Figures& figures;
};

// One table of the report for the active points: their own figures, then the
// factors by groups of three.
void activeTable(Text& out, const Section& at, const char* title, const Names& names, const Points& p, int k) {
  const std::size_t w = names.width;
  const Figures& f = at.figures;
  const Index count = static_cast<Index>(names.names.size());
  out += std::string(title) + "\n\n";
  // TRANSLATORS: the headings over columns of 10, 11, 11 and 11 characters, each right-aligned.
  out += fit("", w) + _("      Mass      Dist\xC2\xB2    Inertia    Quality") + "\n";
  appendLines(out, at.threads, count, [&](std::string& s, Index i) {
    appendFitted(s, names.names[static_cast<std::size_t>(i)], w);
    f.fixed(s, p.mass[i], 6, 10);
    f.fitted(s, p.dist2[i], 6, 11);
    f.fixed(s, p.inertia[i], 6, 11);
    f.fixed(s, p.quality[i], 4, 11);
    s += '\n';
  });
  for (int first = 0; first < k; first += 3) {
    const int last = std::min(k, first + 3);
    std::string head = "\n" + fit("", w);
    for (int g = first; g < last; ++g) head += " | " + fit("F" + std::to_string(g + 1), 24);
    head += "\n" + fit("", w);
    for (int g = first; g < last; ++g) head += " |     Coord   Contr   cos\xC2\xB2";
    head += "\n";
    trimLineEnds(head);
    out += head;
    appendLines(out, at.threads, count, [&](std::string& s, Index i) {
      appendFitted(s, names.names[static_cast<std::size_t>(i)], w);
      for (int g = first; g < last; ++g) {
        s += " | ";
        f.fixed(s, p.principal(i, g), 5, 9);
        f.fixed(s, p.contribution(i, g), 2, 8);
        f.fixed(s, p.cos2(i, g), 4, 7);
      }
      s += '\n';
    });
  }
  out += "\n";
}

void supplementaryTable(Text& out, const Section& at, const char* title, const Names& names,
                        const SupplementaryPoints& p, int k, bool columns) {
  if (names.names.empty()) return;
  const std::size_t w = names.width;
  const Figures& f = at.figures;
  const Index count = static_cast<Index>(names.names.size());
  // A point not placed: nothing on the active points, or a missing value among them.
  const std::string nothing = std::string("   ") + (columns ? _("not placed: nothing in the active rows")
                                                            : _("not placed: nothing in the active columns"));
  const std::string missing = std::string("   ") + (columns ? _("not placed: a missing value in the active rows")
                                                            : _("not placed: a missing value in the active columns"));
  out += std::string(title) + "\n\n";
  for (int first = 0; first < k; first += 4) {
    const int last = std::min(k, first + 4);
    // TRANSLATORS: the headings over columns of 11 and 9 characters, each right-aligned.
    std::string head = fit("", w) + _("      Dist\xC2\xB2    % out");
    for (int g = first; g < last; ++g) head += " | " + fit("F" + std::to_string(g + 1), 16);
    head += "\n" + fit("", w + 20);
    for (int g = first; g < last; ++g) head += " |     Coord   cos\xC2\xB2";
    head += "\n";
    trimLineEnds(head);
    out += head;
    appendLines(out, at.threads, count, [&](std::string& s, Index i) {
      appendFitted(s, names.names[static_cast<std::size_t>(i)], w);
      if (!p.placed[static_cast<std::size_t>(i)]) {
        s.append(11, ' ');
        if (std::isfinite(p.outside[i])) f.fitted(s, 100 * p.outside[i], 2, 9);
        else s.append(9, ' ');
        s += !(p.outside[i] < 1) ? nothing : missing;
        s += '\n';
        return;
      }
      f.fitted(s, p.dist2[i], 6, 11);
      if (std::isfinite(p.outside[i])) f.fitted(s, 100 * p.outside[i], 2, 9);
      else s.append(9, ' ');
      for (int g = first; g < last; ++g) {
        s += " | ";
        f.fixed(s, p.principal(i, g), 5, 9);
        f.fixed(s, p.cos2(i, g), 4, 7);
      }
      s += '\n';
    });
    out += "\n";
  }
}

// The points left out for a total of zero: " row 3;", and the lines of the
// file with no entry, " rows 5 to 99;".
void appendLeftOut(std::string& out, const std::vector<std::string>& points, const NumberRanges& ranges, bool columns) {
  for (const std::string& name : points)
    out += " " + companion::fill(columns ? _("column {}") : _("row {}"), {name}) + ";";
  for (auto [first, last] : ranges)
    out += " " +
           (first == last ? companion::fill(columns ? _("column {}") : _("row {}"), {std::to_string(first + 1)})
                          : companion::fill(columns ? _("columns {} to {}") : _("rows {} to {}"),
                                            {std::to_string(first + 1), std::to_string(last + 1)})) +
           ";";
}

}  // namespace

Text report(const Table& table, const Result& r, const Reading& reading, int threads) {
  // Names as a terminal shows them safely: their control characters escaped.
  const auto rowName = [&](Index i) { return companion::shownName(ca::rowName(table, i)); };
  const auto columnName = [&](Index j) { return companion::shownName(ca::columnName(table, j)); };
  WorkerPool pool(threadsFor(threads));
  const Figures f(companion::decimalSeparator());
  const Section at{threads, f};
  const int k = factorCount(r);
  std::string head;
  head += std::string(_("CORRESPONDENCE ANALYSIS")) + "   " + companion::shownName(table.source) + "\n\n";
  head += companion::fill(_("Active table: {} rows, {} columns, total {}"),
                         {std::to_string(r.rows.index.size()), std::to_string(r.columns.index.size()),
                          f.general(r.total, 6)}) +
         "\n";
  head += (r.sparsePath ? companion::fill(_("Decomposition: truncated ({} products)"), {std::to_string(r.iterations)})
                       : std::string(_("Decomposition: full"))) +
         "\n\n";
  head += std::string(_("Eigenvalues")) + "\n\n";
  // TRANSLATORS: the headings over columns of 7 characters (left-aligned), 16, 12 and 12 (right-aligned).
  head += std::string(_("Factor       Eigenvalue   % inertia % cumulated")) + "\n";
  // Every eigenvalue when they are all known, the ones kept otherwise.
  const VectorXd& shown = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
  double running = 0;
  for (Index g = 0; g < shown.size(); ++g) {
    running = std::min(100.0, running + percentOf(r, shown[g]));
    head += fit("F" + std::to_string(g + 1), 7);
    f.fixed(head, shown[g], 10, 16);
    f.fixed(head, percentOf(r, shown[g]), 4, 12);
    f.fixed(head, running, 4, 12);
    head += "\n";
  }
  head += "\n" + companion::fill(_("Total inertia: {}"), {f.fixed(r.totalInertia, 10)}) + "\n";
  head += companion::fill(_("Chi-square: {}   df: {}   p: {}"),
                         {f.chiSquare(r.chiSquare), f.fixed(r.degreesOfFreedom, 0), f.general(r.pValue, 4)}) +
         "\n\n";
  trimLineEnds(head);
  Text out;
  out += head;
  activeTable(out, at, _("Rows"), namesOf(pool, r.rows.index, rowName), r.rows, k);
  activeTable(out, at, _("Columns"), namesOf(pool, r.columns.index, columnName), r.columns, k);
  supplementaryTable(out, at, _("Supplementary rows"), namesOf(pool, r.supRows.index, rowName), r.supRows, k, false);
  supplementaryTable(out, at, _("Supplementary columns"), namesOf(pool, r.supColumns.index, columnName), r.supColumns,
                     k, true);
  if (!r.zeroRows.empty() || !r.zeroColumns.empty() || !reading.emptyRows.empty() || !reading.emptyColumns.empty()) {
    std::vector<std::string> rows, columns;
    for (Index i : r.zeroRows) rows.push_back(rowName(i));
    for (Index j : r.zeroColumns) columns.push_back(columnName(j));
    std::string line = _("Left out (a total of zero):");
    appendLeftOut(line, rows, reading.emptyRows, false);
    appendLeftOut(line, columns, reading.emptyColumns, true);
    line.pop_back();
    line += "\n";
    trimLineEnds(line);
    out += line;
  }
  // Every line is without its trailing blanks already, the points' in their blocks.
  return out;
}

std::string reportText(const Table& table, const Result& r, const Reading& reading, int threads) {
  return report(table, r, reading, threads).joined();
}

std::string withoutTrailingBlanks(const std::string& text) {
  std::string trimmed = text;
  trimLineEnds(trimmed);
  return trimmed;
}

}  // namespace meridot::ca
