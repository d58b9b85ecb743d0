#include <cmath>
#include <functional>

#include "ca/output.h"
#include "ca/output_parts.h"
#include "companion/spreadsheet.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

namespace {

// A figure of a CSV file: empty for one that is not known (a point not placed).
std::string csvNumber(double v) { return std::isfinite(v) ? numberText(v) : ""; }

// The points of one side as CSV lines: active ones first, then the supplementary ones.
std::string pointsCsv(const Result& r, const Points& p, const SupplementaryPoints& sp,
                      const std::function<std::string(Index)>& nameOf, const std::vector<Index>& numbers,
                      bool rawNames) {
  auto field = [&](Index i) {
    const std::string name = nameOf(i);
    return csvField(rawNames ? name : companion::guardedName(name));
  };
  const int k = factorCount(r);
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

}  // namespace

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

}  // namespace meridot::ca
