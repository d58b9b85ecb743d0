#include "ca/output.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/namesfile.h"
#include "common/numbers.h"
#include "companion/factormap.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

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

}  // namespace meridot::ca
