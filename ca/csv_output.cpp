/*
 * Turns the result of a correspondence analysis into CSV text: one table of eigenvalues and one
 * table of points for each side. A points table is built from a heading, the lines of the active
 * points and the lines of the supplementary ones, and the three must agree on the same columns in
 * the same order. Lines are written in blocks through Text, and the variants that return a string
 * join those blocks at the end. Every setting of the output travels in CsvFormat, whose separator
 * is expected to have passed csvSeparatorFault.
 */
#include <cmath>
#include <functional>

#include "ca/output.h"
#include "ca/output_parts.h"
#include "ca/text_blocks.h"
#include "companion/i18n.h"
#include "companion/spreadsheet.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

// The separator here is a fixed comma; fields that follow a CsvFormat go through appendCsvName
// instead.
std::string csvField(const std::string& s) {
  std::string out;
  companion::appendCsvField(out, s, ',');
  return out;
}

// Returns an empty string when the separator can be used, otherwise the message to show. With a
// decimal comma, 0,5 would fall apart into two fields, so that pair is refused first. The tab must
// be let through before the next test, which refuses the other control characters. A character
// such as ';' or '|' reaches the end and is accepted.
std::string csvSeparatorFault(char c, bool decimalComma) {
  const auto u = static_cast<unsigned char>(c);
  if (c == ',' && decimalComma) return _("--decimal-comma needs a separator other than ','");
  if (c == '\t') return "";
  if (u < 0x20 || u >= 0x7f) return _("the separator is one character of ASCII text: no control character, no line end");
  // A figure may hold digits, a sign, a point or an exponent, as in 1.5e-07, and a heading letters
  // and an underscore, as in coord_F1. The headings are appended without quoting, so a separator
  // found in them would shift the columns.
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-' ||
      c == '_')
    return companion::fill(_("the separator cannot be '{}', which the figures or the headings hold"), {std::string(1, c)});
  if (c == '"' || c == '\'')
    return companion::fill(_("the separator cannot be a quote: {} marks the names"), {std::string(1, c)});
  return "";
}

void appendCsvName(std::string& out, const std::string& name, const CsvFormat& format) {
  companion::appendCsvField(out, format.rawNames ? name : companion::guardedName(name), format.separator);
}

void appendCsvNumber(std::string& out, double v, const CsvFormat& format) {
  appendNumber(out, v, format.decimalComma);
}

namespace {

// The fields of a CSV line, each after the separator.
struct CsvLine {
  // Held by reference: each call appends straight to the caller's string. Since the separator goes
  // before a field, the first field of the line must already be there when the first call is made.
  std::string& s;
  const CsvFormat& format;
  void number(double v) {
    s += format.separator;
    appendCsvNumber(s, v, format);
  }
  // A figure that may not be known (a point not placed): empty then.
  void known(double v) {
    // The separator is written even when the figure is not, so that the later fields stay under
    // their headings.
    s += format.separator;
    if (std::isfinite(v)) appendCsvNumber(s, v, format);
  }
  void empty(std::size_t fields = 1) { s.append(fields, format.separator); }
};

// The heading of the points' file of k factors.
std::string pointsHeader(int k, const CsvFormat& format) {
  // The order here is a contract with appendActiveLines and appendSupplementaryLines. For k = 2
  // there are 7 leading headings, 4 x 2 for the factors and "outside", 16 in all.
  const char sep = format.separator;
  std::string s = "kind";
  for (const char* h : {"index", "name", "mass", "dist2", "inertia", "quality"}) (s += sep) += h;
  // Grouped by quantity, not by factor: coord_F1, coord_F2, std_F1, std_F2 and so on.
  for (const char* q : {"coord", "std", "ctr", "cos2"})
    for (int f = 1; f <= k; ++f) ((s += sep) += q) += "_F" + std::to_string(f);
  (s += sep) += "outside\n";
  return s;
}

// The first fields of a point's line: its kind, its number in the file, its name.
void appendLead(std::string& t, const char* kind, Index point, const NameOf& nameOf, const std::vector<Index>& numbers,
                const CsvFormat& format) {
  // No separator follows the name, because CsvLine puts one before each field it adds. The point
  // is a position in the table, taken from the index of the points, not the place of the line
  // among them.
  t += kind;
  t += format.separator;
  t += fileNumberText(numbers, point);
  t += format.separator;
  appendCsvName(t, nameOf(point), format);
}

void appendActiveLines(Text& text, const Points& p, const NameOf& nameOf, const std::vector<Index>& numbers,
                       const CsvFormat& format) {
  // The number of factors comes from the matrix, while pointsCsv takes that of the heading from
  // the result; the two have to be equal.
  const int k = static_cast<int>(p.principal.cols());
  // The callback writes only to the string it is given and reads the rest, so no block depends on
  // the text of another.
  text.appendInBlocks(static_cast<Index>(p.index.size()), format.threads, [&](Index first, Index last, std::string& t) {
    CsvLine line{t, format};
    for (Index i = first; i < last; ++i) {
      appendLead(t, "active", p.index[static_cast<std::size_t>(i)], nameOf, numbers, format);
      for (const VectorXd* v : {&p.mass, &p.dist2, &p.inertia, &p.quality}) line.number((*v)[i]);
      for (const MatrixXd* m : {&p.principal, &p.standard, &p.contribution, &p.cos2})
        for (int f = 0; f < k; ++f) line.number((*m)(i, f));
      // The last column, "outside", applies to supplementary points only.
      line.empty();
      t += '\n';
    }
  });
}

void appendSupplementaryLines(Text& text, const SupplementaryPoints& sp, const NameOf& nameOf,
                              const std::vector<Index>& numbers, const CsvFormat& format) {
  const int k = static_cast<int>(sp.principal.cols());
  text.appendInBlocks(static_cast<Index>(sp.index.size()), format.threads, [&](Index first, Index last, std::string& t) {
    CsvLine line{t, format};
    for (Index i = first; i < last; ++i) {
      appendLead(t, "supplementary", sp.index[static_cast<std::size_t>(i)], nameOf, numbers, format);
      // Mass and inertia stay empty, as do the 2k fields of std and ctr below. For k = 2 the
      // separators add up to 2 + 4 + 2 + 4 + 2 + 1 = 15, as in a line of an active point.
      line.empty();
      line.known(sp.dist2[i]);
      line.empty();
      line.known(sp.quality[i]);
      for (int f = 0; f < k; ++f) line.known(sp.principal(i, f));
      line.empty(static_cast<std::size_t>(2 * k));
      for (int f = 0; f < k; ++f) line.known(sp.cos2(i, f));
      line.known(sp.outside[i]);
      t += '\n';
    }
  });
}

// The points of one side as CSV lines: active ones first, then the supplementary ones.
Text pointsCsv(const Result& r, const Points& p, const SupplementaryPoints& sp, const NameOf& nameOf,
               const std::vector<Index>& numbers, const CsvFormat& format) {
  Text text;
  text += pointsHeader(factorCount(r), format);
  appendActiveLines(text, p, nameOf, numbers, format);
  appendSupplementaryLines(text, sp, nameOf, numbers, format);
  return text;
}

// Only the treatment of names is chosen; the separator and the rest keep the defaults of
// CsvFormat, the same that pointsCsvHeader uses.
CsvFormat plainFormat(bool rawNames) {
  CsvFormat format;
  format.rawNames = rawNames;
  return format;
}

}  // namespace

std::string eigenvaluesCsv(const Result& r, const CsvFormat& format) {
  const char sep = format.separator;
  std::string s = "factor";
  for (const char* h : {"eigenvalue", "singular_value", "percent", "cumulative_percent"}) (s += sep) += h;
  s += '\n';
  // With a full decomposition the table lists all the eigenvalues, not just those of the factors
  // kept.
  const VectorXd& shown = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
  double running = 0;
  CsvLine line{s, format};
  for (Index f = 0; f < shown.size(); ++f) {
    // Rounding can carry the sum of the shares slightly above 100, so the running total is capped.
    running = std::min(100.0, running + percentOf(r, shown[f]));
    // The factor's number opens the line, so it is written without a separator; CsvLine adds the
    // others.
    appendWhole(s, f + 1);
    line.number(shown[f]);
    line.number(std::sqrt(shown[f]));
    line.number(percentOf(r, shown[f]));
    line.number(running);
    s += '\n';
  }
  return s;
}

Text rowsCsvText(const Table& table, const Result& r, const CsvFormat& format) {
  return pointsCsv(r, r.rows, r.supRows, [&](Index i) { return rowName(table, i); }, table.rowNumbers, format);
}

Text columnsCsvText(const Table& table, const Result& r, const CsvFormat& format) {
  return pointsCsv(r, r.columns, r.supColumns, [&](Index j) { return columnName(table, j); }, table.columnNumbers,
                   format);
}

std::string rowsCsv(const Table& table, const Result& r, const CsvFormat& format) {
  return rowsCsvText(table, r, format).joined();
}

std::string columnsCsv(const Table& table, const Result& r, const CsvFormat& format) {
  return columnsCsvText(table, r, format).joined();
}

// The heading alone, line end included, to go before the lines of the two functions below; k must
// be the number of columns of their matrices.
std::string pointsCsvHeader(int k) { return pointsHeader(k, {}); }

std::string activePointsCsv(const Points& p, const NameOf& nameOf, const std::vector<Index>& numbers, bool rawNames) {
  Text text;
  appendActiveLines(text, p, nameOf, numbers, plainFormat(rawNames));
  return text.joined();
}

std::string supplementaryPointsCsv(const SupplementaryPoints& p, const NameOf& nameOf,
                                   const std::vector<Index>& numbers, bool rawNames) {
  Text text;
  appendSupplementaryLines(text, p, nameOf, numbers, plainFormat(rawNames));
  return text.joined();
}

}  // namespace meridot::ca
