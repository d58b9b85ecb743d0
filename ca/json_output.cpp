/*
 * Builds the JSON document of an analysis as text: a head with the overall figures and the
 * eigenvalues, four lists of points, then a tail with the points left out, the notes and, when
 * given, the ellipses. jsonText puts it all into one Text, while jsonDocumentFrame gives the
 * document cut around its two lists of rows, whose entries jsonPointEntries and
 * jsonSupplementaryEntries make apart. Both ways share the same helpers, so brackets, commas and
 * line breaks changed for one must still fit the other. The long lists are written in blocks, so
 * an entry may depend only on its own place in the list.
 */
#include <cmath>
#include <functional>

#include "ca/output.h"
#include "ca/output_parts.h"
#include "ca/text_blocks.h"
#include "companion/json.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

std::string jsonString(const std::string& s) { return companion::jsonQuoted(s); }

namespace {

// A figure of the document: null for one that is not known (a point not placed).
void appendJsonNumber(std::string& s, double v) {
  // JSON has no way to write NaN or an infinity; either would make the whole document unreadable
  // to a parser.
  if (std::isfinite(v)) appendNumber(s, v);
  else s += "null";
}

std::string jsonNumber(double v) {
  std::string s;
  appendJsonNumber(s, v);
  return s;
}

// A member ", \"name\": value" of a point's object.
void appendMember(std::string& s, const char* name, double v) {
  ((s += ", \"") += name) += "\": ";
  appendJsonNumber(s, v);
}

// Row i as an array of numbers; a matrix without columns gives "[]".
void appendRow(std::string& s, const MatrixXd& m, Index i) {
  s += '[';
  for (Index f = 0; f < m.cols(); ++f) {
    if (f) s += ", ";
    appendJsonNumber(s, m(i, f));
  }
  s += ']';
}

// The name is written without escaping, here as in appendMember, so both must be given names that
// hold no quote or backslash.
void appendRowMember(std::string& s, const char* name, const MatrixXd& m, Index i) {
  ((s += ", \"") += name) += "\": ";
  appendRow(s, m, i);
}

// The start of the object of a point of a list: its number in the file and
// its name, after a comma unless it is the list's first.
void appendPointStart(std::string& s, bool first, Index point, const std::function<std::string(Index)>& nameOf,
                      const std::vector<Index>& numbers) {
  s += first ? "\n    {\"index\": " : ",\n    {\"index\": ";
  s += fileNumberText(numbers, point);
  s += ", \"name\": ";
  s += jsonString(nameOf(point));
}

// The entries of the points; `first`: the first of them is the list's first.
void appendPointEntries(Text& s, const Points& p, const std::function<std::string(Index)>& nameOf,
                        const std::vector<Index>& numbers, int threads, bool first) {
  s.appendInBlocks(static_cast<Index>(p.index.size()), threads, [&](Index from, Index last, std::string& t) {
    for (Index i = from; i < last; ++i) {
      // The comma is decided by the place in the whole list, not in the block: if a block starts
      // at 100, entry 100 still begins with a comma. With `first` false even entry 0 gets one, as
      // it then follows entries written before.
      appendPointStart(t, first && i == 0, p.index[static_cast<std::size_t>(i)], nameOf, numbers);
      // The figures are held by place in the list, while p.index[i] is the number of the point in
      // the table: with p.index = {0, 2}, entry 1 takes mass[1] and the name of point 2.
      appendMember(t, "mass", p.mass[i]);
      appendMember(t, "dist2", p.dist2[i]);
      appendMember(t, "inertia", p.inertia[i]);
      appendMember(t, "quality", p.quality[i]);
      appendRowMember(t, "coord", p.principal, i);
      appendRowMember(t, "std", p.standard, i);
      appendRowMember(t, "ctr", p.contribution, i);
      appendRowMember(t, "cos2", p.cos2, i);
      t += '}';
    }
  });
}

void appendPoints(Text& s, const Points& p, const std::function<std::string(Index)>& nameOf,
                  const std::vector<Index>& numbers, int threads) {
  s += '[';
  appendPointEntries(s, p, nameOf, numbers, threads, true);
  // Every entry begins with its own line break and none ends with one, so only a list with entries
  // needs a break before its bracket; an empty list stays "[]".
  s += p.index.empty() ? "]" : "\n  ]";
}

// Works as appendPointEntries does, with "placed" and "outside" among the members and without the
// mass, inertia, "std" and "ctr" of the active points.
void appendSupplementaryEntries(Text& s, const SupplementaryPoints& p, const std::function<std::string(Index)>& nameOf,
                                const std::vector<Index>& numbers, int threads, bool first) {
  s.appendInBlocks(static_cast<Index>(p.index.size()), threads, [&](Index from, Index last, std::string& t) {
    for (Index i = from; i < last; ++i) {
      appendPointStart(t, first && i == 0, p.index[static_cast<std::size_t>(i)], nameOf, numbers);
      // A point that is not placed still gets its entry, told apart by this flag, so the list has
      // one entry for each element of p.index.
      t += p.placed[static_cast<std::size_t>(i)] ? ", \"placed\": true" : ", \"placed\": false";
      appendMember(t, "outside", p.outside[i]);
      appendMember(t, "dist2", p.dist2[i]);
      appendMember(t, "quality", p.quality[i]);
      appendRowMember(t, "coord", p.principal, i);
      appendRowMember(t, "cos2", p.cos2, i);
      t += '}';
    }
  });
}

void appendSupplementary(Text& s, const SupplementaryPoints& p, const std::function<std::string(Index)>& nameOf,
                         const std::vector<Index>& numbers, int threads) {
  s += '[';
  appendSupplementaryEntries(s, p, nameOf, numbers, threads, true);
  s += p.index.empty() ? "]" : "\n  ]";
}

// The numbers go through fileNumberText, as the "index" of a point does, so both ways of naming a
// row or column follow the same numbering.
std::string jsonIndexList(const std::vector<Index>& v, const std::vector<Index>& numbers) {
  std::string s = "[";
  for (std::size_t n = 0; n < v.size(); ++n) s += (n ? ", " : "") + fileNumberText(numbers, v[n]);
  return s + "]";
}

// Ranges of 0-based numbers as [[first, last], ...], 1-based.
std::string jsonRanges(const NumberRanges& ranges) {
  // Both ends of a range are included: {0, 2} and {5, 5} give [[1, 3], [6, 6]].
  std::string s = "[";
  for (std::size_t n = 0; n < ranges.size(); ++n)
    s += (n ? ", [" : "[") + std::to_string(ranges[n].first + 1) + ", " + std::to_string(ranges[n].second + 1) + "]";
  return s + "]";
}

void appendEllipses(Text& s, const Ellipses& e, const Result& r, int threads) {
  // The level is fixed text here, not a field of e: if the ellipses are to stand for another
  // level, this must change too.
  s += "{\"resamples\": " + std::to_string(e.resamples) + ", \"seed\": " + std::to_string(e.seed) +
       ", \"level\": 0.95, \"factors\": " + std::to_string(e.factors);
  // Writes one side. Points and index are matched by place, so points must follow the order of
  // index and be no longer than it.
  auto side = [&](const char* name, const std::vector<ResampledPoint>& points, const std::vector<Index>& index) {
    s += ",\n    \"";
    s += name;
    s += "\": [";
    s.appendInBlocks(static_cast<Index>(points.size()), threads, [&](Index first, Index last, std::string& t) {
      for (Index n = first; n < last; ++n) {
        const ResampledPoint& p = points[static_cast<std::size_t>(n)];
        t += n ? ",\n      {\"index\": " : "\n      {\"index\": ";
        appendWhole(t, index[static_cast<std::size_t>(n)] + 1);
        t += ", \"samples\": ";
        appendWhole(t, p.samples);
        t += ", \"mean\": [";
        for (Index f = 0; f < p.mean.size(); ++f) {
          if (f) t += ", ";
          appendJsonNumber(t, p.mean[f]);
        }
        // The covariance is an array of its rows, one number for each pair of factors: with two
        // factors, [[a, b], [c, d]].
        t += "], \"covariance\": [";
        for (Index a = 0; a < p.covariance.rows(); ++a) {
          if (a) t += ", ";
          appendRow(t, p.covariance, a);
        }
        t += "]}";
      }
    });
    s += points.empty() ? "]" : "\n    ]";
  };
  side("rows", e.rows, r.rows.index);
  side("columns", e.columns, r.columns.index);
  s += '}';
}

// The document up to the list of the rows, of `activeRows` active rows.
std::string documentHead(const Table& table, const Result& r, std::size_t activeRows) {
  std::string s = "{\n";
  s += "  \"table\": " + jsonString(table.source) + ",\n";
  s += "  \"method\": " + std::string(r.sparsePath ? "\"sparse\"" : "\"dense\"") + ",\n";
  // The count of rows comes from the caller, since jsonDocumentFrame is told it apart from r; the
  // columns are counted in r either way.
  s += "  \"activeRows\": " + std::to_string(activeRows) + ",\n";
  s += "  \"activeColumns\": " + std::to_string(r.columns.index.size()) + ",\n";
  s += "  \"total\": " + jsonNumber(r.total) + ",\n";
  s += "  \"totalInertia\": " + jsonNumber(r.totalInertia) + ",\n";
  s += "  \"chiSquare\": " + jsonNumber(r.chiSquare) + ",\n";
  s += "  \"degreesOfFreedom\": " + jsonNumber(r.degreesOfFreedom) + ",\n";
  s += "  \"pValue\": " + jsonNumber(r.pValue) + ",\n";
  s += "  \"eigenvalues\": [";
  // The list is as long as the vector chosen here, and nothing below stretches the cumulative
  // percentage of a shorter one to 100.
  const VectorXd& shown = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
  double running = 0;
  for (Index f = 0; f < shown.size(); ++f) {
    // Rounding errors add up in the sum and could carry it a hair above 100, hence the cap.
    running = std::min(100.0, running + percentOf(r, shown[f]));
    s += std::string(f ? "," : "") + "\n    {\"factor\": " + std::to_string(f + 1) + ", \"value\": " +
         jsonNumber(shown[f]) + ", \"percent\": " + jsonNumber(percentOf(r, shown[f])) +
         ", \"cumulative\": " + jsonNumber(running) + "}";
  }
  s += "\n  ],\n";
  // The opening bracket is left to the caller: appendPoints writes its own, and jsonDocumentFrame
  // adds one.
  return s + "  \"rows\": ";
}

// The document after the list of the supplementary columns.
void appendDocumentTail(Text& text, const Table& table, const Result& r, const Ellipses* ellipses,
                        const Reading& reading, int threads) {
  // The comma that follows the list of supplementary columns is written here, so that list must
  // end without one.
  std::string s = ",\n";
  s += "  \"leftOutRows\": " + jsonIndexList(r.zeroRows, table.rowNumbers) + ",\n";
  s += "  \"leftOutColumns\": " + jsonIndexList(r.zeroColumns, table.columnNumbers) + ",\n";
  // The rows and columns a sparse file declares but gives no entry, in ranges.
  s += "  \"emptyRows\": " + jsonRanges(reading.emptyRows) + ",\n";
  s += "  \"emptyColumns\": " + jsonRanges(reading.emptyColumns) + ",\n";
  s += "  \"notes\": [";
  // A copy, as `reading` is const: its notes come first, then those of the analysis. All are
  // escaped below, since noteText can put names from the table into them.
  std::vector<std::string> notes = reading.notes;
  for (const Note& n : r.notes) notes.push_back(noteText(n, table));
  for (std::size_t n = 0; n < notes.size(); ++n) s += (n ? ", " : "") + jsonString(notes[n]);
  s += "]";
  text += s;
  // Without ellipses the member is left out altogether, not written as null.
  if (ellipses) {
    text += ",\n  \"ellipses\": ";
    appendEllipses(text, *ellipses, r, threads);
  }
  text += "\n}\n";
}

}  // namespace

// Gives the document as a Text still to be joined; jsonDocument gives the same in one string. The
// calls follow the order of the document, and each list writes its own brackets.
Text jsonText(const Table& table, const Result& r, const Ellipses* ellipses, const Reading& reading, int threads) {
  const auto rowNameOf = [&](Index i) { return rowName(table, i); };
  const auto columnNameOf = [&](Index j) { return columnName(table, j); };
  Text text;
  text += documentHead(table, r, r.rows.index.size());
  appendPoints(text, r.rows, rowNameOf, table.rowNumbers, threads);
  text += ",\n  \"columns\": ";
  appendPoints(text, r.columns, columnNameOf, table.columnNumbers, threads);
  text += ",\n  \"supplementaryRows\": ";
  appendSupplementary(text, r.supRows, rowNameOf, table.rowNumbers, threads);
  text += ",\n  \"supplementaryColumns\": ";
  appendSupplementary(text, r.supColumns, columnNameOf, table.columnNumbers, threads);
  appendDocumentTail(text, table, r, ellipses, reading, threads);
  return text;
}

// Entries alone, without brackets, to stand after beforeRows of a JsonFrame. They can come in
// several batches: `first` must be true until a batch has held a point, then false, or a comma is
// missing or one too many.
std::string jsonPointEntries(const Points& p, const NameOf& nameOf, const std::vector<Index>& numbers, bool first) {
  Text t;
  appendPointEntries(t, p, nameOf, numbers, 1, first);
  return t.joined();
}

// The same for the supplementary rows, whose entries stand between betweenRows and afterRows.
std::string jsonSupplementaryEntries(const SupplementaryPoints& p, const NameOf& nameOf,
                                     const std::vector<Index>& numbers, bool first) {
  Text t;
  appendSupplementaryEntries(t, p, nameOf, numbers, 1, first);
  return t.joined();
}

// The document is beforeRows, the entries of the active rows, betweenRows, the entries of the
// supplementary rows, then afterRows. The two counts must match the entries put in: they decide
// the line break before each closing bracket, and activeRows is also a figure of the head.
JsonFrame jsonDocumentFrame(const Table& table, const Result& r, std::size_t activeRows, std::size_t supRows,
                            const Ellipses* ellipses, const Reading& reading) {
  const auto columnNameOf = [&](Index j) { return columnName(table, j); };
  JsonFrame frame;
  frame.beforeRows = documentHead(table, r, activeRows) + "[";
  Text between;
  // Closes the list of the rows just as appendPoints does: a line break before the bracket if
  // there are rows, the bracket alone if there are none.
  between += std::string(activeRows ? "\n  ]" : "]") + ",\n  \"columns\": ";
  appendPoints(between, r.columns, columnNameOf, table.columnNumbers, 1);
  between += ",\n  \"supplementaryRows\": [";
  frame.betweenRows = between.joined();
  Text after;
  after += std::string(supRows ? "\n  ]" : "]") + ",\n  \"supplementaryColumns\": ";
  appendSupplementary(after, r.supColumns, columnNameOf, table.columnNumbers, 1);
  appendDocumentTail(after, table, r, ellipses, reading, 1);
  frame.afterRows = after.joined();
  return frame;
}

std::string jsonDocument(const Table& table, const Result& r, const Ellipses* ellipses, const Reading& reading,
                         int threads) {
  return jsonText(table, r, ellipses, reading, threads).joined();
}

}  // namespace meridot::ca
