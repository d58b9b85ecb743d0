/*
 * Builds the French text report of a correspondence analysis as one string. reportText writes the
 * heading, the eigenvalues and the chi-square line, then hands the same string to activeTable and
 * supplementaryTable, which append their blocks of factors, and ends with the rows and columns
 * left aside. The tables line up because headings and figures use matching field widths, and names
 * go through fit, which counts characters and not bytes. A last pass strips the blanks that this
 * padding leaves at line ends.
 */
#include <cmath>
#include <cstdio>

#include "ca/output.h"
#include "ca/output_parts.h"
#include "companion/support.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

namespace {

// Counts the bytes that are not of the form 10xxxxxx, the ones that continue a character in UTF-8:
// "é" is two bytes and counts as one.
std::size_t displayWidth(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Cut or padded to `width` characters (UTF-8), on the left or the right.
std::string fit(const std::string& s, std::size_t width, bool right = false) {
  std::string t;
  std::size_t n = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    if ((c & 0xC0) != 0x80) {
      // The cut falls on the first byte of the character past the width, so the last character
      // kept already has its continuation bytes and is not split.
      if (n == width) break;
      ++n;
    }
    t.push_back(s[k]);
  }
  // n stops at width, so this unsigned subtraction cannot wrap.
  std::string pad(width - n, ' ');
  return right ? pad + t : t + pad;
}

// The width is a minimum: a longer figure comes out longer, which is how fitted sees that it does
// not fit.
std::string fixed(double v, int decimals, int width) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
  return buf;
}

// A figure of the report in `width` characters: fixed with `decimals` while
// it fits, in powers of ten beyond.
std::string fitted(double v, int decimals, int width) {
  std::string s = fixed(v, decimals, width);
  if (static_cast<int>(s.size()) <= width) return s;
  char buf[64];
  // Eight characters are set aside for a sign, the first digit, the point, the e, its sign and
  // three exponent digits. With a width of 11 and 6 decimals, 12345.678901 takes 12 characters, so
  // it is written with 11 - 8 = 3 decimals, as 1.235e+04.
  std::snprintf(buf, sizeof buf, "%*.*e", width, std::max(1, width - 8), v);
  return buf;
}

std::string general(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Significant figures, not decimals, so that a tiny p-value does not read as zero: 0.0000123 gives
// 1.23e-05.
std::string fourFigures(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// The chi-square with four decimals while it is not too large for them, in
// powers of ten beyond (1.82e+302).
std::string chiSquareText(double v) {
  char buf[64];
  // Written with %.4f, 1e302 would need over 300 characters and be cut by the buffer. A NaN fails
  // the comparison and takes the second form.
  std::snprintf(buf, sizeof buf, std::fabs(v) < 1e12 ? "%.4f" : "%.6g", v);
  return buf;
}

// Between 6 and 20 characters; fit cuts longer names to 20, so two long names may look alike in a
// table.
std::size_t nameWidth(const std::vector<std::string>& names) {
  std::size_t w = 6;
  for (const std::string& n : names) w = std::max(w, std::min<std::size_t>(displayWidth(n), 20));
  return w;
}

// One table of the report for the active points: their own figures, then the
// factors by groups of three.
void activeTable(std::string& out, const std::string& title, const std::vector<std::string>& names,
                 const Points& p, int k) {
  // names[n] must belong to the point at place n of p, not to row n of the table, since the same n
  // picks the figures.
  const std::size_t w = nameWidth(names);
  out += title + "\n\n";
  out += fit("", w) + "     Masse      Dist²    Inertie    Qualité\n";
  for (std::size_t n = 0; n < names.size(); ++n) {
    const Index i = static_cast<Index>(n);
    out += fit(names[n], w) + fixed(p.mass[i], 6, 10) + fitted(p.dist2[i], 6, 11) + fixed(p.inertia[i], 6, 11) +
           fixed(p.quality[i], 4, 11) + "\n";
  }
  // Seven factors give three blocks: F1 to F3, F4 to F6, then F7 alone. The 24 characters of a
  // factor's heading are the 9, 8 and 7 of its three figures.
  for (int first = 0; first < k; first += 3) {
    const int last = std::min(k, first + 3);
    out += "\n" + fit("", w);
    for (int f = first; f < last; ++f)
      out += " | " + fit("F" + std::to_string(f + 1), 24);
    out += "\n" + fit("", w);
    for (int f = first; f < last; ++f) out += " |     Coord   Contr   cos²";
    out += "\n";
    for (std::size_t n = 0; n < names.size(); ++n) {
      const Index i = static_cast<Index>(n);
      out += fit(names[n], w);
      for (int f = first; f < last; ++f)
        out += " | " + fixed(p.principal(i, f), 5, 9) + fixed(p.contribution(i, f), 2, 8) + fixed(p.cos2(i, f), 4, 7);
      out += "\n";
    }
  }
  out += "\n";
}

void supplementaryTable(std::string& out, const std::string& title, const std::vector<std::string>& names,
                        const SupplementaryPoints& p, int k, const char* otherSide) {
  if (names.empty()) return;
  const std::size_t w = nameWidth(names);
  out += title + "\n\n";
  // A factor takes 9 + 7 = 16 characters here, hence four to a block. The w + 20 below covers the
  // name, the 11 of Dist² and the 9 of % hors.
  for (int first = 0; first < k; first += 4) {
    const int last = std::min(k, first + 4);
    out += fit("", w) + "      Dist²   % hors";
    for (int f = first; f < last; ++f) out += " | " + fit("F" + std::to_string(f + 1), 16);
    out += "\n" + fit("", w + 20);
    for (int f = first; f < last; ++f) out += " |     Coord   cos²";
    out += "\n";
    for (std::size_t n = 0; n < names.size(); ++n) {
      const Index i = static_cast<Index>(n);
      const std::string outside = std::isfinite(p.outside[i]) ? fitted(100 * p.outside[i], 2, 9) : fit("", 9);
      if (!p.placed[n]) {
        // Nothing on the active points, or a missing value among them.
        const bool nothing = !(p.outside[i] < 1);
        // The test above is a negation so that a NaN share counts as nothing on the active points;
        // a share of 0.4 gives the missing value message instead. The literal is split before the
        // e because the hexadecimal escape would take that letter as one more digit.
        out += fit(names[n], w) + fit("", 11) + outside + "   non plac\xC3\xA9" + "e : " +
               (nothing ? "rien dans les " : "valeur manquante dans les ") + otherSide + " actives\n";
        continue;
      }
      out += fit(names[n], w) + fitted(p.dist2[i], 6, 11) + outside;
      for (int f = first; f < last; ++f) out += " | " + fixed(p.principal(i, f), 5, 9) + fixed(p.cos2(i, f), 4, 7);
      out += "\n";
    }
    out += "\n";
  }
}

template <typename NameOf>
std::vector<std::string> namesOf(const std::vector<Index>& index, NameOf nameOf) {
  std::vector<std::string> names;
  for (Index i : index) names.push_back(nameOf(i));
  return names;
}

// The lines of the file with no entry, for the report: " ligne 3;", " lignes 5 à 99;".
std::string emptyLinesText(const NumberRanges& ranges, const char* one, const char* many) {
  // Ranges count from 0 and include their last line: {4, 98} gives " lignes 5 à 99;".
  std::string s;
  for (auto [first, last] : ranges)
    s += first == last ? std::string(" ") + one + " " + std::to_string(first + 1) + ";"
                       : std::string(" ") + many + " " + std::to_string(first + 1) + " \xC3\xA0 " + std::to_string(last + 1) + ";";
  return s;
}

}  // namespace

std::string reportText(const Table& table, const Result& r, const Reading& reading) {
  // Names as a terminal shows them safely: their control characters escaped.
  const auto rowName = [](const Table& t, Index i) { return companion::shownName(ca::rowName(t, i)); };
  // The ca:: is needed: inside its own initializer the bare name means the lambda being declared,
  // not the function.
  const auto columnName = [](const Table& t, Index j) { return companion::shownName(ca::columnName(t, j)); };
  const int k = factorCount(r);
  std::string out;
  out += "ANALYSE DES CORRESPONDANCES   " + companion::shownName(table.source) + "\n\n";
  out += "Tableau actif : " + std::to_string(r.rows.index.size()) + " lignes, " + std::to_string(r.columns.index.size()) +
         " colonnes, total " + general(r.total) + "\n";
  out += std::string("D\xC3\xA9""composition : ") + (r.sparsePath ? "tronqu\xC3\xA9""e (" + std::to_string(r.iterations) + " produits)" : "compl\xC3\xA8te") + "\n\n";
  out += "Valeurs propres\n\n";
  out += "Facteur   Valeur propre   % inertie   % cumul\xC3\xA9\n";
  // Every eigenvalue when they are all known, the ones kept otherwise.
  const VectorXd& shown = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
  double running = 0;
  for (Index f = 0; f < shown.size(); ++f) {
    // Held at 100, which rounding in the sum could otherwise pass slightly.
    running = std::min(100.0, running + percentOf(r, shown[f]));
    out += fit("F" + std::to_string(f + 1), 7) + fixed(shown[f], 10, 16) + fixed(percentOf(r, shown[f]), 4, 12) +
           fixed(running, 4, 12) + "\n";
  }
  // A width of 0 means no padding, as these figures stand in running text.
  out += "\nInertie totale : " + fixed(r.totalInertia, 10, 0) + "\n";
  out += "Khi-deux : " + chiSquareText(r.chiSquare) + "   ddl : " + fixed(r.degreesOfFreedom, 0, 0) + "   p : " +
         fourFigures(r.pValue) + "\n\n";
  const auto rowNameOf = [&](Index i) { return rowName(table, i); };
  const auto columnNameOf = [&](Index j) { return columnName(table, j); };
  activeTable(out, "Lignes", namesOf(r.rows.index, rowNameOf), r.rows, k);
  activeTable(out, "Colonnes", namesOf(r.columns.index, columnNameOf), r.columns, k);
  supplementaryTable(out, "Lignes suppl\xC3\xA9mentaires", namesOf(r.supRows.index, rowNameOf), r.supRows, k,
                     "colonnes");
  supplementaryTable(out, "Colonnes suppl\xC3\xA9mentaires", namesOf(r.supColumns.index, columnNameOf), r.supColumns, k,
                     "lignes");
  // Two sources meet here: rows and columns the table knows, given by name, and ranges of empty
  // lines noted while reading, given by number.
  if (!r.zeroRows.empty() || !r.zeroColumns.empty() || !reading.emptyRows.empty() || !reading.emptyColumns.empty()) {
    out += "Laiss\xC3\xA9""es de c\xC3\xB4t\xC3\xA9 (total nul) :";
    for (Index i : r.zeroRows) out += " ligne " + rowName(table, i) + ";";
    out += emptyLinesText(reading.emptyRows, "ligne", "lignes");
    for (Index j : r.zeroColumns) out += " colonne " + columnName(table, j) + ";";
    out += emptyLinesText(reading.emptyColumns, "colonne", "colonnes");
    // Drops the semicolon after the last item. The condition above ensures there is at least one
    // item, so the colon of the heading is not what goes.
    out.pop_back();
    out += "\n";
  }
  return withoutTrailingBlanks(out);
}

// Strips blanks only, not tabs, and stops at the start of the line, so a line of padding becomes
// an empty one. A last line without a line end gets none: "ab  \ncd " becomes "ab\ncd".
std::string withoutTrailingBlanks(const std::string& text) {
  std::string trimmed;
  for (std::size_t p = 0; p < text.size();) {
    std::size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    std::size_t end = e;
    while (end > p && text[end - 1] == ' ') --end;
    trimmed.append(text, p, end - p);
    if (e < text.size()) trimmed += '\n';
    p = e + 1;
  }
  return trimmed;
}

}  // namespace meridot::ca
