/*
 * Turns a correspondence analysis result into an ordered list of points for each axis, then writes
 * that list as report text, CSV or JSON. orderOnAxes has to run first: it makes one entry per
 * eigenvalue, and the three writers walk those entries, numbering the axes from 1. A point travels
 * as a position p, counted through the active points of its side and then the supplementary ones.
 * PointOf turns the position back into a name, a number and a coordinate, so a writer needs the
 * same Result the order was made from.
 */
#include "ca/axes.h"

#include <cstdio>

#include "ca/core/axes.h"
#include "ca/output.h"
#include "companion/spreadsheet.h"
#include "companion/support.h"

namespace meridot::ca {

using Eigen::Index;

namespace {

// One point of a side: active (position below the count of active points) or supplementary.
struct PointOf {
  // Both are references into the Result, so a PointOf must not outlive it.
  const Points& active;
  const SupplementaryPoints& supplementary;
  bool rows;
  bool isSupplementary(Index p) const { return p >= static_cast<Index>(active.index.size()); }
  Index tableIndex(Index p) const {
    const auto n = static_cast<Index>(active.index.size());
    // With 5 active points, position 4 reads active.index[4] and position 6 reads
    // supplementary.index[1]. sideOn joins the two sets in this same order; if the two disagreed,
    // points would be written with the wrong names.
    return p < n ? active.index[static_cast<std::size_t>(p)] : supplementary.index[static_cast<std::size_t>(p - n)];
  }
  double coord(Index p, Index s) const {
    const auto n = static_cast<Index>(active.index.size());
    return p < n ? active.principal(p, s) : supplementary.principal(p - n, s);
  }
  std::string name(const Table& t, Index p) const { return rows ? rowName(t, tableIndex(p)) : columnName(t, tableIndex(p)); }
  Index number(const Table& t, Index p) const {
    return (rows ? t.rowNumber(tableIndex(p)) : t.columnNumber(tableIndex(p))) + 1;
  }
};

PointOf rowsOf(const Result& r) { return {r.rows, r.supRows, true}; }
PointOf columnsOf(const Result& r) { return {r.columns, r.supColumns, false}; }

// The coordinates on axis s of the active points then the supplementary
// ones (NaN for those not placed).
Eigen::VectorXd sideOn(const Points& active, const SupplementaryPoints& sup, Index s) {
  const auto n = static_cast<Index>(active.index.size()), m = static_cast<Index>(sup.index.size());
  Eigen::VectorXd c(n + m);
  // A side without points may hold a matrix without columns, where column s does not exist, hence
  // the test before each copy.
  if (n > 0) c.head(n) = active.principal.col(s);
  if (m > 0) c.tail(m) = sup.principal.col(s);
  return c;
}

std::string fixed(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

}  // namespace

std::vector<AxisOrder> orderOnAxes(const Result& r) {
  std::vector<AxisOrder> axes(static_cast<std::size_t>(r.eigenvalues.size()));
  for (Index s = 0; s < r.eigenvalues.size(); ++s) {
    axes[static_cast<std::size_t>(s)].rows = byCoordinate(sideOn(r.rows, r.supRows, s));
    axes[static_cast<std::size_t>(s)].columns = byCoordinate(sideOn(r.columns, r.supColumns, s));
  }
  return axes;
}

std::string axesReport(const Table& table, const Result& r, const std::vector<AxisOrder>& axes) {
  // The literal is split after \xA9 because a hexadecimal escape takes in every hex digit that
  // follows, and the "e" of "es" is one.
  std::string s = "Description des axes (coordonn\xC3\xA9""es croissantes ; * : suppl\xC3\xA9mentaire)\n";
  for (std::size_t a = 0; a < axes.size(); ++a) {
    s += "\nAxe " + std::to_string(a + 1) + "\n";
    auto side = [&](const char* title, const PointOf& of, const std::vector<Index>& order) {
      s += std::string("  ") + title + "\n";
      // Exactly twice axisPointsShown is still written whole, so the line of omitted points never
      // announces zero.
      const bool cut = order.size() > 2 * axisPointsShown;
      for (std::size_t q = 0; q < order.size(); ++q) {
        if (cut && q == axisPointsShown) {
          s += "    \xE2\x80\xA6 (" + std::to_string(order.size() - 2 * axisPointsShown) + " autres)\n";
          // The jump lands on the first point of the tail, which this same pass then writes. With
          // 25 points, positions 0 to 9 are shown, "5 autres" is announced, and positions 15 to 24
          // follow.
          q = order.size() - axisPointsShown;
        }
        const Index p = order[q];
        s += "    " + companion::shownName(of.name(table, p)) + (of.isSupplementary(p) ? " *" : "") + "  " +
             fixed(of.coord(p, static_cast<Index>(a))) + "\n";
      }
    };
    side("Lignes :", rowsOf(r), axes[a].rows);
    side("Colonnes :", columnsOf(r), axes[a].columns);
  }
  return s + "\n";
}

std::string axesCsv(const Table& table, const Result& r, const std::vector<AxisOrder>& axes, const CsvFormat& format) {
  const char sep = format.separator;
  // The leading std::string makes each + a concatenation; a literal plus the char sep would be
  // pointer arithmetic.
  std::string s = std::string("axis") + sep + "side" + sep + "kind" + sep + "index" + sep + "name" + sep + "coord\n";
  for (std::size_t a = 0; a < axes.size(); ++a) {
    auto side = [&](const char* title, const PointOf& of, const std::vector<Index>& order) {
      for (Index p : order) {
        s += std::to_string(a + 1) + sep + title + sep + (of.isSupplementary(p) ? "supplementary" : "active") + sep +
             std::to_string(of.number(table, p)) + sep;
        appendCsvName(s, of.name(table, p), format);
        s += sep;
        appendCsvNumber(s, of.coord(p, static_cast<Index>(a)), format);
        s += '\n';
      }
    };
    side("row", rowsOf(r), axes[a].rows);
    side("column", columnsOf(r), axes[a].columns);
  }
  return s;
}

std::string axesJson(const Table& table, const Result& r, const std::vector<AxisOrder>& axes) {
  std::string s = "[";
  for (std::size_t a = 0; a < axes.size(); ++a) {
    s += std::string(a ? ", " : "") + "{\"axis\": " + std::to_string(a + 1);
    auto side = [&](const char* title, const PointOf& of, const std::vector<Index>& order) {
      s += std::string(", \"") + title + "\": [";
      for (std::size_t q = 0; q < order.size(); ++q) {
        const Index p = order[q];
        // The comma goes before every point but the first, so an empty side gives a valid empty
        // array.
        s += std::string(q ? ", " : "") + "{\"index\": " + std::to_string(of.number(table, p)) + ", \"name\": " +
             jsonString(of.name(table, p)) + ", \"supplementary\": " + (of.isSupplementary(p) ? "true" : "false") +
             ", \"coord\": " + numberText(of.coord(p, static_cast<Index>(a))) + "}";
      }
      s += "]";
    };
    side("rows", rowsOf(r), axes[a].rows);
    side("columns", columnsOf(r), axes[a].columns);
    s += "}";
  }
  return s + "]";
}

}  // namespace meridot::ca
