/*
 * Puts the notes and failures of the analysis, which carry only a kind and some figures, into
 * English sentences, and its stages into French ones. Points come as 0-based indices into the
 * table and are shown 1-based; lists of points go through the table's own numbers and names, so
 * the Table passed must be the one the analysis ran on. What the figures of a note or failure mean
 * depends on its kind, so each case reads them in its own way.
 */
#include "ca/words/messages.h"

#include <cstdio>

namespace meridot::ca {

namespace {

using Index = std::ptrdiff_t;

// A share as a per cent, to three significant figures ("31.8 %", "0.00123 %").
std::string percent(double share) {
  // Very small shares turn to exponent form: a share of 1e-7 gives "1e-05 %".
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g %%", 100 * share);
  return buf;
}

// "rows 3 (Paris), 5 and 2 more": the points by number, with their names
// (and their shares, when given).
// numbers: Table::rowNumbers or columnNumbers, the points' numbers in the file.
std::string listOf(const std::vector<Index>& points, const std::vector<std::string>& names,
                   const std::vector<Index>& numbers, const char* one, const char* many,
                   const std::vector<double>& shares = {}) {
  // An empty `numbers` means that the table's indices are already those of the file.
  std::string s = points.size() == 1 ? one : many;
  for (std::size_t k = 0; k < points.size(); ++k) {
    // Eight points are written out and the rest counted: ten points end in "and 2 more".
    if (k == 8) {
      s += " and " + std::to_string(points.size() - k) + " more";
      break;
    }
    const std::size_t at = static_cast<std::size_t>(points[k]);
    // The number shown is the file's, not the table's: points {0, 1} with numbers {2, 4} are
    // listed as 3, 5.
    s += (k == 0 ? " " : ", ") + std::to_string((numbers.empty() ? points[k] : numbers[at]) + 1);
    // Names go by the table's index, like the numbers; the list may be empty or short, and a point
    // without a name shows its number alone.
    if (at < names.size() && !names[at].empty()) s += " (" + names[at] + ")";
    // Shares go by the place in `points`, not by the table's index.
    if (k < shares.size()) s += " " + percent(shares[k]);
  }
  return s;
}

// `other` is the plural of the opposite side, "columns" for a row. One row numbered 3 with a share
// of 0.25 gives "supplementary row 3 25 %: that share of its total lies off the active columns;
// its profile is taken over the active columns alone".
std::string offActive(const Note& n, const std::vector<std::string>& names, const std::vector<Index>& numbers,
                      const char* one, const char* many, const char* other) {
  const bool single = n.points.size() == 1;
  return "supplementary " + listOf(n.points, names, numbers, one, many, n.shares) + ": " +
         (single ? "that share of its total lies" : "those shares of their totals lie") + " off the active " + other +
         "; " + (single ? "its profile is" : "their profiles are") + " taken over the active " + other + " alone";
}

std::string leftOut(const std::vector<Index>& points, const std::vector<std::string>& names,
                    const std::vector<Index>& numbers, const char* one, const char* many) {
  const bool single = points.size() == 1;
  return listOf(points, names, numbers, one, many) + (single ? " has" : " have") + " a total of zero and " +
         (single ? "is" : "are") + " left out";
}

std::string factors(Index n) { return std::to_string(n) + (n == 1 ? " factor" : " factors"); }

}  // namespace

// The switch has no default, so that a compiler can warn of a kind added without its text; the
// empty string at the end is for a value outside the enumeration.
std::string noteText(const Note& n, const Table& t) {
  switch (n.kind) {
    case NoteKind::ZeroRows: return leftOut(n.points, t.rowNames, t.rowNumbers, "row", "rows");
    case NoteKind::ZeroColumns: return leftOut(n.points, t.columnNames, t.columnNumbers, "column", "columns");
    case NoteKind::SupplementaryRowsEmpty:
      return "supplementary " + listOf(n.points, t.rowNames, t.rowNumbers, "row", "rows") + ": nothing in the active columns, not placed";
    case NoteKind::SupplementaryColumnsEmpty:
      return "supplementary " + listOf(n.points, t.columnNames, t.columnNumbers, "column", "columns") +
             ": nothing in the active rows, not placed";
    case NoteKind::SupplementaryRowsMissing:
      return "supplementary " + listOf(n.points, t.rowNames, t.rowNumbers, "row", "rows") +
             ": a missing value (NA) in an active column, not placed";
    case NoteKind::SupplementaryColumnsMissing:
      return "supplementary " + listOf(n.points, t.columnNames, t.columnNumbers, "column", "columns") +
             ": a missing value (NA) in an active row, not placed";
    case NoteKind::SupplementaryRowsOutside: return offActive(n, t.rowNames, t.rowNumbers, "row", "rows", "columns");
    case NoteKind::SupplementaryColumnsOutside: return offActive(n, t.columnNames, t.columnNumbers, "column", "columns", "rows");
    // Rank 3 with 2 factors where 5 were asked for reads "the active table has rank 3: 2 factors,
    // not 5".
    case NoteKind::RankBelowAsked:
      return "the active table has rank " + std::to_string(n.rank) + ": " + factors(n.factors) + ", not " +
             std::to_string(n.asked);
    case NoteKind::RankBelowSize:
      return "the active table has rank " + std::to_string(n.rank) + " (less than its " + std::to_string(n.size) + " " +
             (n.sizeIsRows ? "rows" : "columns") + "): " + factors(n.factors);
    // Here `size` is the number of threads obtained, not a size of the table.
    case NoteKind::FewerThreads:
      return std::to_string(n.size) + " of the " + std::to_string(n.asked) +
             " threads asked for could be had (the system's limits): the same figures, computed more slowly";
    // `asked` is here the number of factors found and `factors` the number that passed: 0 of 5
    // reads "none of the 5 factors found passed", 2 of 5 "only 2 factors of the 5 factors found
    // passed".
    case NoteKind::FactorsUnverified:
      return (n.factors == 0 ? std::string("none") : "only " + factors(n.factors)) + " of the " +
             std::to_string(n.asked) +
             " factors found passed the check of their residuals ||S v - s u|| and orthogonality: the others are not "
             "reported (the full decomposition, --method=dense, may resolve them)";
    // The first of `shares` is here a relative error, written to two figures: 0.00012 gives
    // "1.2e-04". `factors` is the number of the first factor concerned, not a count.
    case NoteKind::FactorsApproximate: {
      char share[32];
      std::snprintf(share, sizeof share, "%.1e", n.shares.empty() ? 0.0 : n.shares[0]);
      return "the figures of factor " + std::to_string(n.factors) +
             " and after may be off by up to " + share +
             " of themselves (their singular values lie near one another or near the rounding of the table, "
             "which the truncated decomposition cannot resolve further): the full decomposition, --method=dense, "
             "gives them to their last digits";
    }
  }
  return {};
}

// first() is a 0-based point for the kinds that name a row, a column or a cell, hence the + 1, but
// a plain count for TooFewActive and NotConverged.
std::string failureText(const Failure& f, const Table& t) {
  switch (f.kind()) {
    case FailureKind::SupplementaryRowOutside:
      return "supplementary row " + std::to_string(f.first() + 1) + ": the table has " + std::to_string(f.second()) +
             " rows";
    case FailureKind::SupplementaryColumnOutside:
      return "supplementary column " + std::to_string(f.first() + 1) + ": the table has " +
             std::to_string(f.second()) + " columns";
    case FailureKind::TooFewActive:
      return "the table has " + std::to_string(f.first()) + " active row(s) and " + std::to_string(f.second()) +
             " active column(s) with a total above zero: the analysis needs at least 2 of each";
    case FailureKind::NoActiveRows:
      return "every row is supplementary: no active row is left to analyse";
    case FailureKind::NoActiveColumns:
      return "every column is supplementary: no active column is left to analyse";
    case FailureKind::MissingActiveCell: {
      // The table's cells as a spreadsheet's file holds them: below a line of
      // column names, right of a column of row names.
      const Index line = f.first() + 1 + (t.columnNames.empty() ? 0 : 1);
      const Index column = f.second() + 1 + (t.rowNames.empty() ? 0 : 1);
      return t.source + ": line " + std::to_string(line) + ", column " + std::to_string(column) + " (row " +
             std::to_string(f.first() + 1) + ", column " + std::to_string(f.second() + 1) +
             "): a missing value (NA or an empty cell) in the active table; --na=zero reads it as 0, or make its "
             "row or column supplementary (--sup-rows, --sup-cols)";
    }
    case FailureKind::DecompositionFailed: return "the singular value decomposition failed";
    case FailureKind::GramDecompositionFailed: return "the eigen decomposition of the table's Gram matrix failed";
    // The count of products is given only when it is above zero.
    case FailureKind::NotConverged:
      return f.first() > 0 ? "the iterations of the truncated decomposition did not converge (" +
                                 std::to_string(f.first()) + " products)"
                           : "the iterations of the truncated decomposition did not converge";
    case FailureKind::RankOne:
      return "the table has rank 1: its rows are proportional to one another, there is no factor to extract";
  }
  return f.what();
}

// `products` is used by the Products stage alone.
std::string stageText(Stage stage, long products) {
  switch (stage) {
    // The literal is split after \xA9 because the c that follows is a hexadecimal digit and would
    // be taken into the escape; the same goes for the final e of the next case. The bytes are
    // UTF-8.
    case Stage::FullDecomposition: return "d\xC3\xA9""composition compl\xC3\xA8te";
    case Stage::TruncatedDecomposition: return "d\xC3\xA9""composition tronqu\xC3\xA9""e";
    case Stage::Products: return "it\xC3\xA9rations : " + std::to_string(products) + " produits";
  }
  return {};
}

}  // namespace meridot::ca
