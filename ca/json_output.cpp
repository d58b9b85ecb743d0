#include <cmath>
#include <functional>

#include "ca/output.h"
#include "ca/output_parts.h"
#include "companion/json.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

std::string jsonString(const std::string& s) { return companion::jsonQuoted(s); }

namespace {

std::string jsonNumber(double v) { return std::isfinite(v) ? numberText(v) : "null"; }

std::string jsonRow(const MatrixXd& m, Index i) {
  std::string s = "[";
  for (Index f = 0; f < m.cols(); ++f) s += (f ? ", " : "") + jsonNumber(m(i, f));
  return s + "]";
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

}  // namespace meridot::ca
