#include "ca/workbook.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ca/output.h"
#include "ca/output_parts.h"
#include "companion/support.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

namespace {

// What a sheet of a workbook holds at most.
constexpr Index sheetRows = 1048576, sheetColumns = 16384;

[[noreturn]] void refuse(const std::string& why) { throw companion::Failure("--xlsx: " + why); }

void check(lxw_error e, const char* sheet) {
  if (e == LXW_NO_ERROR) return;
  if (e == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
    refuse(std::string("a name of the sheet ") + sheet + " is longer than the 32,767 characters a cell holds");
  refuse(std::string("the sheet ") + sheet + " cannot be written (" + lxw_strerror(e) + ")");
}

// One sheet, written a row at a time from the top (as libxlsxwriter's
// constant-memory mode wants it).
class Sheet {
 public:
  Sheet(lxw_workbook* book, const char* name, const std::vector<std::string>& headings, Index rows) : name_(name) {
    if (rows + 1 > sheetRows)
      refuse(std::string("the sheet ") + name + " would have " + std::to_string(rows) + " rows, more than the " +
             std::to_string(sheetRows - 1) + " a sheet holds below its headings; nothing is written (--csv and "
             "--json take any size)");
    if (static_cast<Index>(headings.size()) > sheetColumns)
      refuse(std::string("the sheet ") + name + " would have " + std::to_string(headings.size()) +
             " columns, more than the " + std::to_string(sheetColumns) + " a sheet holds (fewer --dims)");
    sheet_ = workbook_add_worksheet(book, name);
    if (!sheet_) refuse(std::string("the sheet ") + name + " cannot be made");
    for (const std::string& h : headings) text(h);
  }
  void next() {
    ++row_;
    column_ = 0;
  }
  void number(double v) {
    // An empty cell for a figure not known: a workbook holds no NaN.
    if (std::isfinite(v)) check(worksheet_write_number(sheet_, row_, column_, v, nullptr), name_);
    ++column_;
  }
  void text(const std::string& s) {
    check(worksheet_write_string(sheet_, row_, column_, s.c_str(), nullptr), name_);
    ++column_;
  }
  void numbers(const MatrixXd& m, Index i) {
    for (Index f = 0; f < m.cols(); ++f) number(m(i, f));
  }

 private:
  lxw_worksheet* sheet_ = nullptr;
  const char* name_;
  lxw_row_t row_ = 0;
  lxw_col_t column_ = 0;
};

std::vector<std::string> headings(std::initializer_list<const char*> first, std::initializer_list<const char*> perFactor,
                                  int k, std::initializer_list<const char*> last = {}) {
  std::vector<std::string> h(first.begin(), first.end());
  for (const char* q : perFactor)
    for (int f = 1; f <= k; ++f) h.push_back(std::string(q) + "_F" + std::to_string(f));
  h.insert(h.end(), last.begin(), last.end());
  return h;
}

void eigenvaluesSheet(lxw_workbook* book, const Result& r) {
  const VectorXd& shown = r.fullDecomposition ? r.allEigenvalues : r.eigenvalues;
  Sheet s(book, "eigenvalues", {"factor", "eigenvalue", "singular_value", "percent", "cumulative_percent"},
          shown.size());
  double running = 0;
  for (Index f = 0; f < shown.size(); ++f) {
    running = std::min(100.0, running + percentOf(r, shown[f]));
    s.next();
    s.number(static_cast<double>(f + 1));
    s.number(shown[f]);
    s.number(std::sqrt(shown[f]));
    s.number(percentOf(r, shown[f]));
    s.number(running);
  }
}

using NameOf = std::function<std::string(Index)>;

// The next row of a sheet of points, with the point's number in the file and its name.
void startPoint(Sheet& s, Index point, const NameOf& nameOf, const std::vector<Index>& numbers) {
  s.next();
  s.number(std::stod(fileNumberText(numbers, point)));
  s.text(nameOf(point));
}

void pointsSheet(lxw_workbook* book, const char* name, const Result& r, const Points& p, const NameOf& nameOf,
                 const std::vector<Index>& numbers) {
  Sheet s(book, name,
          headings({"index", "name", "mass", "dist2", "inertia", "quality"}, {"coord", "std", "ctr", "cos2"},
                   factorCount(r)),
          static_cast<Index>(p.index.size()));
  for (std::size_t n = 0; n < p.index.size(); ++n) {
    const Index i = static_cast<Index>(n);
    startPoint(s, p.index[n], nameOf, numbers);
    for (const VectorXd* v : {&p.mass, &p.dist2, &p.inertia, &p.quality}) s.number((*v)[i]);
    for (const MatrixXd* m : {&p.principal, &p.standard, &p.contribution, &p.cos2}) s.numbers(*m, i);
  }
}

void supplementarySheet(lxw_workbook* book, const char* name, const Result& r, const SupplementaryPoints& p,
                        const NameOf& nameOf, const std::vector<Index>& numbers) {
  Sheet s(book, name, headings({"index", "name", "dist2", "quality"}, {"coord", "cos2"}, factorCount(r), {"outside"}),
          static_cast<Index>(p.index.size()));
  for (std::size_t n = 0; n < p.index.size(); ++n) {
    const Index i = static_cast<Index>(n);
    startPoint(s, p.index[n], nameOf, numbers);
    s.number(p.dist2[i]);
    s.number(p.quality[i]);
    s.numbers(p.principal, i);
    s.numbers(p.cos2, i);
    s.number(p.outside[i]);
  }
}

void clustersSheets(lxw_workbook* book, const Clusters& c) {
  Sheet points(book, "clusters", {"point", "name", "cluster", "cluster_before_consolidation", "distance_to_centre"},
               static_cast<Index>(c.points.size()));
  for (std::size_t k = 0; k < c.points.size(); ++k) {
    points.next();
    points.number(static_cast<double>(c.points[k] + 1));
    points.text(c.names[k]);
    points.number(c.consolidated.cluster[k] + 1);
    points.number(c.cut.cluster[k] + 1);
    points.number(c.distance[k]);
  }
  Index characteristics = 0;
  for (const auto& ch : c.characteristic) characteristics += static_cast<Index>(ch.size());
  Sheet described(book, "cluster descriptions",
                  {"cluster", "point", "name", "cluster_percent", "table_percent", "category_percent", "cluster_count",
                   "total_count", "p_value", "v_test"},
                  characteristics);
  for (int k = 0; k < c.count; ++k)
    for (const Characteristic& col : c.characteristic[static_cast<std::size_t>(k)]) {
      described.next();
      described.number(k + 1);
      described.number(static_cast<double>(col.index));
      described.text(col.name);
      for (double v : {col.clusterPercent, col.tablePercent, col.categoryPercent, col.clusterCount, col.totalCount,
                       col.pValue, col.vTest})
        described.number(v);
    }
}

// A workbook left unfinished is dropped, nothing written.
struct DropBook {
  void operator()(lxw_workbook* book) const { lxw_workbook_free(book); }
};

}  // namespace

void writeWorkbook(const Table& table, const Result& r, const Clusters* clusters, companion::Output& output) {
  const std::string name = output.newFileName();
  lxw_workbook_options options{};
  // Each sheet's rows go to a temporary file as they are written, not held.
  options.constant_memory = LXW_TRUE;
  // Past 4 GB the archive needs the ZIP64 extensions.
  const Index points = static_cast<Index>(r.rows.index.size() + r.columns.index.size() + r.supRows.index.size() +
                                          r.supColumns.index.size());
  options.use_zip64 = points * (4 * factorCount(r) + 8) * 24 > (Index{1} << 32) ? LXW_TRUE : LXW_FALSE;
  std::unique_ptr<lxw_workbook, DropBook> book(workbook_new_opt(name.c_str(), &options));
  if (!book) refuse("the workbook cannot be made");
  const auto rowNameOf = [&](Index i) { return rowName(table, i); };
  const auto columnNameOf = [&](Index j) { return columnName(table, j); };
  eigenvaluesSheet(book.get(), r);
  pointsSheet(book.get(), "rows", r, r.rows, rowNameOf, table.rowNumbers);
  pointsSheet(book.get(), "columns", r, r.columns, columnNameOf, table.columnNumbers);
  supplementarySheet(book.get(), "supplementary rows", r, r.supRows, rowNameOf, table.rowNumbers);
  supplementarySheet(book.get(), "supplementary columns", r, r.supColumns, columnNameOf, table.columnNumbers);
  if (clusters) clustersSheets(book.get(), *clusters);
  errno = 0;
  const lxw_error closed = workbook_close(book.release());
  if (closed == LXW_NO_ERROR) return;
  if (errno != 0) output.fail(errno);
  throw companion::Failure(output.name() + ": " + lxw_strerror(closed));
}

}  // namespace meridot::ca
