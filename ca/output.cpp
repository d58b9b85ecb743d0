#include "ca/output.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/errors.h"
#include "common/files.h"
#include "common/namesfile.h"
#include "common/numbers.h"
#include "companion/json.h"
#include "companion/spreadsheet.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

namespace {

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
      if (n == width) break;
      ++n;
    }
    t.push_back(s[k]);
  }
  std::string pad(width - n, ' ');
  return right ? pad + t : t + pad;
}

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
  std::snprintf(buf, sizeof buf, "%*.*e", width, std::max(1, width - 8), v);
  return buf;
}

std::string general(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string fourFigures(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// The chi-square with four decimals while it is not too large for them, in
// powers of ten beyond (1.82e+302).
std::string chiSquareText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, std::fabs(v) < 1e12 ? "%.4f" : "%.6g", v);
  return buf;
}

// A factor's share of the total inertia, in per cent; the eigenvalues sum to
// the total inertia, so that a share or a running sum above 100 is rounding.
double percentOf(const Result& r, double eig) {
  return r.totalInertia > 0 ? std::min(100.0, 100.0 * eig / r.totalInertia) : 0.0;
}

int factors(const Result& r) { return static_cast<int>(r.eigenvalues.size()); }

std::size_t nameWidth(const std::vector<std::string>& names) {
  std::size_t w = 6;
  for (const std::string& n : names) w = std::max(w, std::min<std::size_t>(displayWidth(n), 20));
  return w;
}

// One table of the report for the active points: their own figures, then the
// factors by groups of three.
void activeTable(std::string& out, const std::string& title, const std::vector<std::string>& names,
                 const Points& p, int k) {
  const std::size_t w = nameWidth(names);
  out += title + "\n\n";
  out += fit("", w) + "     Masse      Dist²    Inertie    Qualité\n";
  for (std::size_t n = 0; n < names.size(); ++n) {
    const Index i = static_cast<Index>(n);
    out += fit(names[n], w) + fixed(p.mass[i], 6, 10) + fitted(p.dist2[i], 6, 11) + fixed(p.inertia[i], 6, 11) +
           fixed(p.quality[i], 4, 11) + "\n";
  }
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

}  // namespace

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string jsonString(const std::string& s) { return companion::jsonQuoted(s); }

namespace {

std::string jsonNumber(double v) { return std::isfinite(v) ? numberText(v) : "null"; }

// A figure of a CSV file: empty for one that is not known (a point not placed).
std::string csvNumber(double v) { return std::isfinite(v) ? numberText(v) : ""; }

std::string jsonRow(const MatrixXd& m, Index i) {
  std::string s = "[";
  for (Index f = 0; f < m.cols(); ++f) s += (f ? ", " : "") + jsonNumber(m(i, f));
  return s + "]";
}

// The 1-based number in the file of a point of the table (numbers: Table::rowNumbers or columnNumbers).
std::string fileNumberText(const std::vector<Index>& numbers, Index i) {
  return std::to_string((numbers.empty() ? i : numbers[static_cast<std::size_t>(i)]) + 1);
}

// The points of one side as CSV lines: active ones first, then the supplementary ones.
std::string pointsCsv(const Result& r, const Points& p, const SupplementaryPoints& sp,
                      const std::function<std::string(Index)>& nameOf, const std::vector<Index>& numbers,
                      bool rawNames) {
  auto field = [&](Index i) {
    const std::string name = nameOf(i);
    return csvField(rawNames ? name : companion::guardedName(name));
  };
  const int k = factors(r);
  std::string s = "kind,index,name,mass,dist2,inertia,quality";
  for (const char* q : {"coord", "std", "ctr", "cos2"})
    for (int f = 1; f <= k; ++f) s += std::string(",") + q + "_F" + std::to_string(f);
  s += ",outside\n";
  for (std::size_t n = 0; n < p.index.size(); ++n) {
    const Index i = static_cast<Index>(n);
    s += "active," + fileNumberText(numbers, p.index[n]) + "," + field(p.index[n]) + "," + numberText(p.mass[i]) +
         "," + numberText(p.dist2[i]) + "," + numberText(p.inertia[i]) + "," + numberText(p.quality[i]);
    for (const MatrixXd* m : {&p.principal, &p.standard, &p.contribution, &p.cos2})
      for (int f = 0; f < k; ++f) s += "," + numberText((*m)(i, f));
    s += ",\n";
  }
  for (std::size_t n = 0; n < sp.index.size(); ++n) {
    const Index i = static_cast<Index>(n);
    s += "supplementary," + fileNumberText(numbers, sp.index[n]) + "," + field(sp.index[n]) + ",," +
         csvNumber(sp.dist2[i]) + ",," + csvNumber(sp.quality[i]);
    for (int f = 0; f < k; ++f) s += "," + csvNumber(sp.principal(i, f));
    s += std::string(static_cast<std::size_t>(2 * k), ',');
    for (int f = 0; f < k; ++f) s += "," + csvNumber(sp.cos2(i, f));
    s += "," + csvNumber(sp.outside[i]) + "\n";
  }
  return s;
}

std::string jsonPoints(const Points& p, const std::function<std::string(Index)>& nameOf, const std::vector<Index>& numbers) {
  std::string s = "[";
  for (std::size_t n = 0; n < p.index.size(); ++n) {
    const Index i = static_cast<Index>(n);
    s += std::string(n ? "," : "") + "\n    {\"index\": " + fileNumberText(numbers, p.index[n]) +
         ", \"name\": " + jsonString(nameOf(p.index[n])) + ", \"mass\": " + jsonNumber(p.mass[i]) +
         ", \"dist2\": " + jsonNumber(p.dist2[i]) + ", \"inertia\": " + jsonNumber(p.inertia[i]) +
         ", \"quality\": " + jsonNumber(p.quality[i]) + ", \"coord\": " + jsonRow(p.principal, i) +
         ", \"std\": " + jsonRow(p.standard, i) + ", \"ctr\": " + jsonRow(p.contribution, i) +
         ", \"cos2\": " + jsonRow(p.cos2, i) + "}";
  }
  return s + (p.index.empty() ? "]" : "\n  ]");
}

std::string jsonSupplementary(const SupplementaryPoints& p, const std::function<std::string(Index)>& nameOf,
                              const std::vector<Index>& numbers) {
  std::string s = "[";
  for (std::size_t n = 0; n < p.index.size(); ++n) {
    const Index i = static_cast<Index>(n);
    s += std::string(n ? "," : "") + "\n    {\"index\": " + fileNumberText(numbers, p.index[n]) +
         ", \"name\": " + jsonString(nameOf(p.index[n])) + ", \"placed\": " + (p.placed[n] ? "true" : "false") +
         ", \"outside\": " + jsonNumber(p.outside[i]) + ", \"dist2\": " + jsonNumber(p.dist2[i]) +
         ", \"quality\": " + jsonNumber(p.quality[i]) + ", \"coord\": " + jsonRow(p.principal, i) +
         ", \"cos2\": " + jsonRow(p.cos2, i) + "}";
  }
  return s + (p.index.empty() ? "]" : "\n  ]");
}

std::string jsonIndexList(const std::vector<Index>& v, const std::vector<Index>& numbers) {
  std::string s = "[";
  for (std::size_t n = 0; n < v.size(); ++n) s += (n ? ", " : "") + fileNumberText(numbers, v[n]);
  return s + "]";
}

// Ranges of 0-based numbers as [[first, last], ...], 1-based.
std::string jsonRanges(const NumberRanges& ranges) {
  std::string s = "[";
  for (std::size_t n = 0; n < ranges.size(); ++n)
    s += (n ? ", [" : "[") + std::to_string(ranges[n].first + 1) + ", " + std::to_string(ranges[n].second + 1) + "]";
  return s + "]";
}

// The lines of the file with no entry, for the report: " ligne 3;", " lignes 5 à 99;".
std::string emptyLinesText(const NumberRanges& ranges, const char* one, const char* many) {
  std::string s;
  for (auto [first, last] : ranges)
    s += first == last ? std::string(" ") + one + " " + std::to_string(first + 1) + ";"
                       : std::string(" ") + many + " " + std::to_string(first + 1) + " \xC3\xA0 " + std::to_string(last + 1) + ";";
  return s;
}

}  // namespace

std::string rowName(const Table& table, Index i) {
  const std::size_t at = static_cast<std::size_t>(i);
  return at < table.rowNames.size() && !table.rowNames[at].empty() ? table.rowNames[at] : fileNumberText(table.rowNumbers, i);
}

std::string columnName(const Table& table, Index j) {
  const std::size_t at = static_cast<std::size_t>(j);
  return at < table.columnNames.size() && !table.columnNames[at].empty() ? table.columnNames[at]
                                                                           : fileNumberText(table.columnNumbers, j);
}

std::string numberText(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

std::string reportText(const Table& table, const Result& r, const Reading& reading) {
  // Names as a terminal shows them safely: their control characters escaped.
  const auto rowName = [](const Table& t, Index i) { return companion::shownName(ca::rowName(t, i)); };
  const auto columnName = [](const Table& t, Index j) { return companion::shownName(ca::columnName(t, j)); };
  const int k = factors(r);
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
    running = std::min(100.0, running + percentOf(r, shown[f]));
    out += fit("F" + std::to_string(f + 1), 7) + fixed(shown[f], 10, 16) + fixed(percentOf(r, shown[f]), 4, 12) +
           fixed(running, 4, 12) + "\n";
  }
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
  if (!r.zeroRows.empty() || !r.zeroColumns.empty() || !reading.emptyRows.empty() || !reading.emptyColumns.empty()) {
    out += "Laiss\xC3\xA9""es de c\xC3\xB4t\xC3\xA9 (total nul) :";
    for (Index i : r.zeroRows) out += " ligne " + rowName(table, i) + ";";
    out += emptyLinesText(reading.emptyRows, "ligne", "lignes");
    for (Index j : r.zeroColumns) out += " colonne " + columnName(table, j) + ";";
    out += emptyLinesText(reading.emptyColumns, "colonne", "colonnes");
    out.pop_back();
    out += "\n";
  }
  return withoutTrailingBlanks(out);
}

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

std::string eigenvaluesCsv(const Result& r) {
  std::string s = "factor,eigenvalue,singular_value,percent,cumulative_percent\n";
  const VectorXd& shown = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
  double running = 0;
  for (Index f = 0; f < shown.size(); ++f) {
    running = std::min(100.0, running + percentOf(r, shown[f]));
    s += std::to_string(f + 1) + "," + numberText(shown[f]) + "," + numberText(std::sqrt(shown[f])) + "," +
         numberText(percentOf(r, shown[f])) + "," + numberText(running) + "\n";
  }
  return s;
}

std::string rowsCsv(const Table& table, const Result& r, bool rawNames) {
  return pointsCsv(r, r.rows, r.supRows, [&](Index i) { return rowName(table, i); }, table.rowNumbers, rawNames);
}

std::string columnsCsv(const Table& table, const Result& r, bool rawNames) {
  return pointsCsv(r, r.columns, r.supColumns, [&](Index j) { return columnName(table, j); }, table.columnNumbers,
                   rawNames);
}

namespace {

std::string jsonEllipses(const Ellipses& e, const Result& r) {
  std::string s = "{\"resamples\": " + std::to_string(e.resamples) + ", \"seed\": " + std::to_string(e.seed) +
                  ", \"level\": 0.95, \"factors\": " + std::to_string(e.factors);
  auto side = [&](const char* name, const std::vector<ResampledPoint>& points, const std::vector<Index>& index) {
    s += std::string(",\n    \"") + name + "\": [";
    for (std::size_t n = 0; n < points.size(); ++n) {
      const ResampledPoint& p = points[n];
      s += std::string(n ? "," : "") + "\n      {\"index\": " + std::to_string(index[n] + 1) +
           ", \"samples\": " + std::to_string(p.samples) + ", \"mean\": [";
      for (Index f = 0; f < p.mean.size(); ++f) s += (f ? ", " : "") + jsonNumber(p.mean[f]);
      s += "], \"covariance\": [";
      for (Index a = 0; a < p.covariance.rows(); ++a) s += std::string(a ? ", " : "") + jsonRow(p.covariance, a);
      s += "]}";
    }
    s += points.empty() ? "]" : "\n    ]";
  };
  side("rows", e.rows, r.rows.index);
  side("columns", e.columns, r.columns.index);
  return s + "}";
}

}  // namespace

std::string jsonDocument(const Table& table, const Result& r, const Ellipses* ellipses, const Reading& reading) {
  std::string s = "{\n";
  s += "  \"table\": " + jsonString(table.source) + ",\n";
  s += "  \"method\": " + std::string(r.sparsePath ? "\"sparse\"" : "\"dense\"") + ",\n";
  s += "  \"activeRows\": " + std::to_string(r.rows.index.size()) + ",\n";
  s += "  \"activeColumns\": " + std::to_string(r.columns.index.size()) + ",\n";
  s += "  \"total\": " + jsonNumber(r.total) + ",\n";
  s += "  \"totalInertia\": " + jsonNumber(r.totalInertia) + ",\n";
  s += "  \"chiSquare\": " + jsonNumber(r.chiSquare) + ",\n";
  s += "  \"degreesOfFreedom\": " + jsonNumber(r.degreesOfFreedom) + ",\n";
  s += "  \"pValue\": " + jsonNumber(r.pValue) + ",\n";
  s += "  \"eigenvalues\": [";
  const VectorXd& shown = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
  double running = 0;
  for (Index f = 0; f < shown.size(); ++f) {
    running = std::min(100.0, running + percentOf(r, shown[f]));
    s += std::string(f ? "," : "") + "\n    {\"factor\": " + std::to_string(f + 1) + ", \"value\": " +
         jsonNumber(shown[f]) + ", \"percent\": " + jsonNumber(percentOf(r, shown[f])) +
         ", \"cumulative\": " + jsonNumber(running) + "}";
  }
  s += "\n  ],\n";
  const auto rowNameOf = [&](Index i) { return rowName(table, i); };
  const auto columnNameOf = [&](Index j) { return columnName(table, j); };
  s += "  \"rows\": " + jsonPoints(r.rows, rowNameOf, table.rowNumbers) + ",\n";
  s += "  \"columns\": " + jsonPoints(r.columns, columnNameOf, table.columnNumbers) + ",\n";
  s += "  \"supplementaryRows\": " + jsonSupplementary(r.supRows, rowNameOf, table.rowNumbers) + ",\n";
  s += "  \"supplementaryColumns\": " + jsonSupplementary(r.supColumns, columnNameOf, table.columnNumbers) + ",\n";
  s += "  \"leftOutRows\": " + jsonIndexList(r.zeroRows, table.rowNumbers) + ",\n";
  s += "  \"leftOutColumns\": " + jsonIndexList(r.zeroColumns, table.columnNumbers) + ",\n";
  // The rows and columns a sparse file declares but gives no entry, in ranges.
  s += "  \"emptyRows\": " + jsonRanges(reading.emptyRows) + ",\n";
  s += "  \"emptyColumns\": " + jsonRanges(reading.emptyColumns) + ",\n";
  s += "  \"notes\": [";
  std::vector<std::string> notes = reading.notes;
  for (const Note& n : r.notes) notes.push_back(noteText(n, table));
  for (std::size_t n = 0; n < notes.size(); ++n) s += (n ? ", " : "") + jsonString(notes[n]);
  s += "]";
  if (ellipses) s += ",\n  \"ellipses\": " + jsonEllipses(*ellipses, r);
  s += "\n}\n";
  return s;
}

namespace {

// The points of one side placed on the map, in the order of the table: (position, is supplementary);
// a supplementary point not placed has no line.
std::vector<std::pair<Index, bool>> placedPoints(const Points& p, const SupplementaryPoints& sp) {
  std::vector<std::pair<Index, bool>> out;
  std::size_t a = 0, s = 0;
  while (a < p.index.size() || s < sp.index.size()) {
    if (s == sp.index.size() || (a < p.index.size() && p.index[a] < sp.index[s])) {
      out.emplace_back(static_cast<Index>(a++), false);
    } else {
      if (sp.placed[s]) out.emplace_back(static_cast<Index>(s), true);
      ++s;
    }
  }
  return out;
}

}  // namespace

std::string factorFileBytes(const Table&, const Result& r) {
  const auto rows = placedPoints(r.rows, r.supRows), columns = placedPoints(r.columns, r.supColumns);
  std::string s = companion::factorFileFirstLine(rows.size(), columns.size());
  auto put = [&](const MatrixXd& m, Index i) {
    for (Index f = 0; f < 4; ++f) s += companion::factorFileNumber(f < m.cols() ? m(i, f) : 0.0);
  };
  for (auto [i, sup] : rows) put(sup ? r.supRows.principal : r.rows.principal, i);
  for (auto [j, sup] : columns) put(sup ? r.supColumns.principal : r.columns.principal, j);
  return s;
}

namespace {

// The digest of the whole table as the suite stores it, each value rounded to
// single precision; a table file of the suite is digested through the suite's
// own reader, so that the names file matches what the other programs find.
std::uint64_t digestOfTable(const Table& table, Index placedRows, Index placedColumns) {
  if (tableKindOf(table.source) == TableKind::SuiteTable && placedRows == table.rows &&
      placedColumns == table.columns) {
    try {
      TableRecord found = readTableRecord(table.source, static_cast<int>(table.rows), static_cast<int>(table.columns));
      if (found.rows == table.rows && found.columns == table.columns) return found.digest;
    } catch (const ErrorStop&) {
      // Read by its own rule below.
    }
  }
  TableDigest digest(static_cast<int>(table.rows), static_cast<int>(table.columns));
  for (Index i = 0; i < table.rows; ++i) {
    if (!table.sparse) {
      for (Index j = 0; j < table.columns; ++j) digest.add(static_cast<float>(table.dense(i, j)));
      continue;
    }
    Index j = 0;
    for (SparseTable::InnerIterator it(table.sparseCells, i); it; ++it) {
      for (; j < it.col(); ++j) digest.add(0.0f);
      digest.add(static_cast<float>(it.value()));
      ++j;
    }
    for (; j < table.columns; ++j) digest.add(0.0f);
  }
  return digest.record().digest;
}

}  // namespace

std::string namesFileBytes(const Table& table, const Result& r) {
  std::vector<std::string> names;
  const auto rows = placedPoints(r.rows, r.supRows), columns = placedPoints(r.columns, r.supColumns);
  for (auto [i, sup] : rows)
    names.push_back(rowName(table, (sup ? r.supRows.index : r.rows.index)[static_cast<std::size_t>(i)]));
  for (auto [j, sup] : columns)
    names.push_back(columnName(table, (sup ? r.supColumns.index : r.columns.index)[static_cast<std::size_t>(j)]));
  const auto placedRows = static_cast<Index>(rows.size()), placedColumns = static_cast<Index>(columns.size());
  const TableRecord record{static_cast<int>(placedRows), static_cast<int>(placedColumns),
                           digestOfTable(table, placedRows, placedColumns)};
  return meridot::namesFileBytes(record, names);
}

void writeScreePlot(const Result& r, companion::ImageFormat format, companion::Output& output) {
  const VectorXd& shown = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
  const double width = 760, height = 460;
  const double left = 70, right = width - 30, top = 60, bottom = height - 60;
  companion::writeCairoImage(format, width, height, output, [&](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    double most = 0;
    for (Index f = 0; f < shown.size(); ++f) most = std::max(most, percentOf(r, shown[f]));
    // A round top for the scale: 10, 20, 25, 50 or 100 per cent.
    double scaleTop = 100;
    for (double t : {5.0, 10.0, 20.0, 25.0, 50.0, 100.0})
      if (most <= t) {
        scaleTop = t;
        break;
      }
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 15);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_move_to(cr, left, 34);
    cairo_show_text(cr, "Valeurs propres (% de l'inertie totale)");
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    cairo_set_line_width(cr, 0.6);
    for (int g = 0; g <= 5; ++g) {
      const double v = scaleTop * g / 5, y = bottom - (bottom - top) * g / 5;
      cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
      cairo_move_to(cr, left, y);
      cairo_line_to(cr, right, y);
      cairo_stroke(cr);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g %%", v);
      cairo_text_extents_t e;
      cairo_text_extents(cr, buf, &e);
      cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
      cairo_move_to(cr, left - 8 - e.x_advance, y + 4);
      cairo_show_text(cr, buf);
    }
    const Index n = shown.size();
    const double slot = n > 0 ? (right - left) / static_cast<double>(n) : 0;
    for (Index f = 0; f < n; ++f) {
      const double h = (bottom - top) * std::min(1.0, percentOf(r, shown[f]) / scaleTop);
      const double x = left + slot * static_cast<double>(f) + slot * 0.15;
      cairo_set_source_rgb(cr, companion::rowColour.r, companion::rowColour.g, companion::rowColour.b);
      cairo_rectangle(cr, x, bottom - h, slot * 0.7, h);
      cairo_fill(cr);
      if (n <= 40) {
        const std::string label = "F" + std::to_string(f + 1);
        cairo_text_extents_t e;
        cairo_text_extents(cr, label.c_str(), &e);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_move_to(cr, x + slot * 0.35 - e.x_advance / 2, bottom + 16);
        cairo_show_text(cr, label.c_str());
      }
    }
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, left, top);
    cairo_line_to(cr, left, bottom);
    cairo_line_to(cr, right, bottom);
    cairo_stroke(cr);
  });
}

}  // namespace meridot::ca
