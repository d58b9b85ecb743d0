/*
 * Puts the analysis' notes, failures and stages into words. Each of the three public functions
 * switches on a kind and reads the numbers that go with it; points are held 0-based and shown from
 * 1. The notes about points share listOf, which cuts long lists short. The switches have no
 * default: a kind without a case falls through to the return after them, so a new kind needs its
 * own sentence here.
 */
#include "ca/messages.h"

namespace meridot::ca {

namespace {

using Index = std::ptrdiff_t;

// "rows 3 (Paris), 5 and 2 more": the points by number, with their names.
std::string listOf(const std::vector<Index>& points, const std::vector<std::string>& names, const char* one,
                   const char* many) {
  std::string s = points.size() == 1 ? one : many;
  for (std::size_t k = 0; k < points.size(); ++k) {
    // Eight points are shown at most: with 10 points the list ends with " and 2 more".
    if (k == 8) {
      s += " and " + std::to_string(points.size() - k) + " more";
      break;
    }
    s += (k == 0 ? " " : ", ") + std::to_string(points[k] + 1);
    const std::size_t at = static_cast<std::size_t>(points[k]);
    // The names may be fewer than the points, or empty, and such a point is shown by its number
    // alone. Point 2 named Paris gives "3 (Paris)".
    if (at < names.size() && !names[at].empty()) s += " (" + names[at] + ")";
  }
  return s;
}

std::string leftOut(const std::vector<Index>& points, const std::vector<std::string>& names, const char* one,
                    const char* many) {
  const bool single = points.size() == 1;
  return listOf(points, names, one, many) + (single ? " has" : " have") + " a total of zero and " +
         (single ? "is" : "are") + " left out";
}

std::string factors(Index n) { return std::to_string(n) + (n == 1 ? " factor" : " factors"); }

}  // namespace

std::string noteText(const Note& n, const Table& t) {
  switch (n.kind) {
    case NoteKind::ZeroRows: return leftOut(n.points, t.rowNames, "row", "rows");
    case NoteKind::ZeroColumns: return leftOut(n.points, t.columnNames, "column", "columns");
    case NoteKind::SupplementaryRowsEmpty:
      return "supplementary " + listOf(n.points, t.rowNames, "row", "rows") + ": nothing in the active columns, not placed";
    case NoteKind::SupplementaryColumnsEmpty:
      return "supplementary " + listOf(n.points, t.columnNames, "column", "columns") +
             ": nothing in the active rows, not placed";
    case NoteKind::RankBelowAsked:
      return "the active table has rank " + std::to_string(n.rank) + ": " + factors(n.factors) + ", not " +
             std::to_string(n.asked);
    case NoteKind::RankBelowSize:
      return "the active table has rank " + std::to_string(n.rank) + " (less than its " + std::to_string(n.size) + " " +
             (n.sizeIsRows ? "rows" : "columns") + "): " + factors(n.factors);
    // For this kind n.size is the number of threads obtained, not a size of the table.
    case NoteKind::FewerThreads:
      return std::to_string(n.size) + " of the " + std::to_string(n.asked) +
             " threads asked for could be had (the system's limits): the same figures, computed more slowly";
  }
  return {};
}

std::string failureText(const Failure& f) {
  switch (f.kind()) {
    // first() is the 0-based number asked for and second() the number of rows: 11 and 10 give
    // "supplementary row 12: the table has 10 rows".
    case FailureKind::SupplementaryRowOutside:
      return "supplementary row " + std::to_string(f.first() + 1) + ": the table has " + std::to_string(f.second()) +
             " rows";
    case FailureKind::SupplementaryColumnOutside:
      return "supplementary column " + std::to_string(f.first() + 1) + ": the table has " +
             std::to_string(f.second()) + " columns";
    case FailureKind::TooFewActive:
      return "the table has " + std::to_string(f.first()) + " active row(s) and " + std::to_string(f.second()) +
             " active column(s) with a total above zero: the analysis needs at least 2 of each";
    case FailureKind::DecompositionFailed: return "the singular value decomposition failed";
    case FailureKind::GramDecompositionFailed: return "the eigen decomposition of the table's Gram matrix failed";
    case FailureKind::NotConverged:
      // The number of products is told only when it is above zero.
      return f.first() > 0 ? "the iterations of the truncated decomposition did not converge (" +
                                 std::to_string(f.first()) + " products)"
                           : "the iterations of the truncated decomposition did not converge";
    case FailureKind::RankOne:
      return "the table has rank 1: its rows are proportional to one another, there is no factor to extract";
  }
  return f.what();
}

std::string stageText(Stage stage, long products) {
  switch (stage) {
    // The literal is cut after \xA9 because a hex escape takes in every hex digit that follows it:
    // the c of "composition", or the last e of the word in the next case, would become part of the
    // escape.
    case Stage::FullDecomposition: return "d\xC3\xA9""composition compl\xC3\xA8te";
    case Stage::TruncatedDecomposition: return "d\xC3\xA9""composition tronqu\xC3\xA9""e";
    case Stage::Products: return "it\xC3\xA9rations : " + std::to_string(products) + " produits";
  }
  return {};
}

}  // namespace meridot::ca
