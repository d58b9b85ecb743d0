#include "ca/words/messages.h"

#include <charconv>
#include <cstdio>
#include <initializer_list>

namespace meridot::ca {

namespace {

using Index = std::ptrdiff_t;

// The pattern with each "{}" replaced by the next argument.
std::string filled(const char* pattern, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '{' && p[1] == '}' && arg != args.end()) {
      out += *arg++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string number(Index n) { return std::to_string(n); }

// A share as a per cent, to three significant figures ("31.8 %", "0.00123 %").
std::string percent(double share, const Language& l) {
  char buf[48];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 2, 100 * share, std::chars_format::general, 3);
  std::string s(buf, ec == std::errc() ? end : buf);
  for (char& c : s)
    if (c == '.') c = l.decimalSeparator;
  return s + " %";
}

// "rows 3 (Paris), 5 and 2 more": the noun, then the points by their numbers
// in the file with their names (and their shares, when given).
std::string listOf(const char* noun, const NamedPoints& p, const Language& l, const std::vector<double>& shares = {}) {
  std::string s = noun;
  for (std::size_t k = 0; k < p.listed.size(); ++k) {
    const auto& [numberInFile, name] = p.listed[k];
    s += (k == 0 ? " " : ", ") + number(numberInFile);
    if (!name.empty()) s += " (" + name + ")";
    if (k < shares.size()) s += " " + percent(shares[k], l);
  }
  if (p.count > static_cast<Index>(p.listed.size()))
    s += filled(said(l, " and {} more"), {number(p.count - static_cast<Index>(p.listed.size()))});
  return s;
}

// The points of a note as NamedPoints (numbers: Table::rowNumbers or columnNumbers).
NamedPoints named(const std::vector<Index>& points, const std::vector<std::string>& names,
                  const std::vector<Index>& numbers) {
  NamedPoints p;
  p.count = static_cast<Index>(points.size());
  for (std::size_t k = 0; k < points.size() && k < pointsListed; ++k) {
    const std::size_t at = static_cast<std::size_t>(points[k]);
    p.listed.emplace_back((numbers.empty() ? points[k] : numbers[at]) + 1, at < names.size() ? names[at] : "");
  }
  return p;
}

const char* pointNoun(bool columns, Index n, const Language& l) {
  return columns ? saidOf(l, "column", "columns", n) : saidOf(l, "row", "rows", n);
}

const char* supplementaryNoun(bool columns, Index n, const Language& l) {
  return columns ? saidOf(l, "supplementary column", "supplementary columns", n)
                 : saidOf(l, "supplementary row", "supplementary rows", n);
}

std::string missingText(const NamedPoints& p, bool columns, const Language& l) {
  const std::string list = listOf(supplementaryNoun(columns, p.count, l), p, l);
  return columns ? filled(saidOf(l, "{}: a missing value (NA) in an active row, not placed",
                                 "{}: a missing value (NA) in an active row, not placed", p.count), {list})
                 : filled(saidOf(l, "{}: a missing value (NA) in an active column, not placed",
                                 "{}: a missing value (NA) in an active column, not placed", p.count), {list});
}

std::string outsideText(const Note& n, const NamedPoints& p, bool columns, const Language& l) {
  const std::string list = listOf(supplementaryNoun(columns, p.count, l), p, l, n.shares);
  if (columns)
    return filled(saidOf(l,
                         "{}: that share of its total lies off the active rows; its profile is taken over the active "
                         "rows alone",
                         "{}: those shares of their totals lie off the active rows; their profiles are taken over the "
                         "active rows alone",
                         p.count),
                  {list});
  return filled(saidOf(l,
                       "{}: that share of its total lies off the active columns; its profile is taken over the active "
                       "columns alone",
                       "{}: those shares of their totals lie off the active columns; their profiles are taken over "
                       "the active columns alone",
                       p.count),
                {list});
}

// (two texts, as the companions count factors, rather than the catalog's plural forms)
std::string factors(Index n, const Language& l) {
  return filled(n == 1 ? said(l, "{} factor") : said(l, "{} factors"), {number(n)});
}

}  // namespace

std::string leftOutText(const NamedPoints& p, bool columns, const Language& l) {
  return filled(saidOf(l, "{} has a total of zero and is left out", "{} have a total of zero and are left out", p.count),
                {listOf(pointNoun(columns, p.count, l), p, l)});
}

std::string notPlacedText(const NamedPoints& p, bool columns, const Language& l) {
  const std::string list = listOf(supplementaryNoun(columns, p.count, l), p, l);
  return columns ? filled(saidOf(l, "{}: nothing in the active rows, not placed",
                                 "{}: nothing in the active rows, not placed", p.count), {list})
                 : filled(saidOf(l, "{}: nothing in the active columns, not placed",
                                 "{}: nothing in the active columns, not placed", p.count), {list});
}

std::string noteText(const Note& n, const Table& t, const Language& l) {
  const auto rows = [&] { return named(n.points, t.rowNames, t.rowNumbers); };
  const auto columns = [&] { return named(n.points, t.columnNames, t.columnNumbers); };
  switch (n.kind) {
    case NoteKind::ZeroRows: return leftOutText(rows(), false, l);
    case NoteKind::ZeroColumns: return leftOutText(columns(), true, l);
    case NoteKind::SupplementaryRowsEmpty: return notPlacedText(rows(), false, l);
    case NoteKind::SupplementaryColumnsEmpty: return notPlacedText(columns(), true, l);
    case NoteKind::SupplementaryRowsMissing: return missingText(rows(), false, l);
    case NoteKind::SupplementaryColumnsMissing: return missingText(columns(), true, l);
    case NoteKind::SupplementaryRowsOutside: return outsideText(n, rows(), false, l);
    case NoteKind::SupplementaryColumnsOutside: return outsideText(n, columns(), true, l);
    case NoteKind::RankBelowAsked:
      return filled(said(l, "the active table has rank {}: {}, not {}"),
                    {number(n.rank), factors(n.factors, l), number(n.asked)});
    case NoteKind::RankBelowSize:
      return filled(n.sizeIsRows ? said(l, "the active table has rank {} (less than its {} rows): {}")
                                 : said(l, "the active table has rank {} (less than its {} columns): {}"),
                    {number(n.rank), number(n.size), factors(n.factors, l)});
    case NoteKind::FewerThreads:
      return filled(said(l, "{} of the {} threads asked for could be had (the system's limits): the same figures, "
                            "computed more slowly"),
                    {number(n.size), number(n.asked)});
    case NoteKind::FactorsUnverified:
      if (n.factors == 0)
        return filled(said(l, "none of the {} factors found passed the check of their residuals ||S v - s u|| and "
                              "orthogonality: the others are not reported (the full decomposition, --method=dense, "
                              "may resolve them)"),
                      {number(n.asked)});
      return filled(said(l, "only {} of the {} factors found passed the check of their residuals ||S v - s u|| and "
                            "orthogonality: the others are not reported (the full decomposition, --method=dense, may "
                            "resolve them)"),
                    {factors(n.factors, l), number(n.asked)});
    case NoteKind::FactorsApproximate: {
      char share[32];
      std::snprintf(share, sizeof share, "%.1e", n.shares.empty() ? 0.0 : n.shares[0]);
      std::string bound = share;
      for (char& c : bound)
        if (c == '.') c = l.decimalSeparator;
      return filled(said(l, "the figures of factor {} and after may be off by up to {} of themselves (their singular "
                            "values lie near one another or near the rounding of the table, which the truncated "
                            "decomposition cannot resolve further): the full decomposition, --method=dense, gives them "
                            "to their last digits"),
                    {number(n.factors), bound});
    }
  }
  return {};
}

std::string failureText(const Failure& f, const Table& t, const Language& l) {
  switch (f.kind()) {
    case FailureKind::SupplementaryRowOutside:
      return filled(said(l, "supplementary row {}: the table has {} rows"), {number(f.first() + 1), number(f.second())});
    case FailureKind::SupplementaryColumnOutside:
      return filled(said(l, "supplementary column {}: the table has {} columns"),
                    {number(f.first() + 1), number(f.second())});
    case FailureKind::TooFewActive:
      return filled(said(l, "the table has {} active row(s) and {} active column(s) with a total above zero: the "
                            "analysis needs at least 2 of each"),
                    {number(f.first()), number(f.second())});
    case FailureKind::NoActiveRows: return said(l, "every row is supplementary: no active row is left to analyse");
    case FailureKind::NoActiveColumns:
      return said(l, "every column is supplementary: no active column is left to analyse");
    case FailureKind::MissingActiveCell: {
      // The table's cells as a spreadsheet's file holds them: below a line of
      // column names, right of a column of row names.
      const Index line = f.first() + 1 + (t.columnNames.empty() ? 0 : 1);
      const Index column = f.second() + 1 + (t.rowNames.empty() ? 0 : 1);
      return filled(said(l, "{}: line {}, column {} (row {}, column {}): a missing value (NA or an empty cell) in the "
                            "active table; --na=zero reads it as 0, or make its row or column supplementary "
                            "(--sup-rows, --sup-cols)"),
                    {t.source, number(line), number(column), number(f.first() + 1), number(f.second() + 1)});
    }
    case FailureKind::DecompositionFailed: return said(l, "the singular value decomposition failed");
    case FailureKind::GramDecompositionFailed:
      return said(l, "the eigen decomposition of the table's Gram matrix failed");
    case FailureKind::NotConverged:
      return f.first() > 0
                 ? filled(said(l, "the iterations of the truncated decomposition did not converge ({} products)"),
                          {number(f.first())})
                 : said(l, "the iterations of the truncated decomposition did not converge");
    case FailureKind::RankOne:
      return said(l, "the table has rank 1: its rows are proportional to one another, there is no factor to extract");
  }
  return f.what();
}

std::string stageText(Stage stage, long products, const Language& l) {
  switch (stage) {
    case Stage::FullDecomposition: return said(l, "full decomposition");
    case Stage::TruncatedDecomposition: return said(l, "truncated decomposition");
    case Stage::Products: return filled(said(l, "iterations: {} products"), {std::to_string(products)});
  }
  return {};
}

}  // namespace meridot::ca
