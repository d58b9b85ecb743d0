// What describes each axis of meridot-ca's result, as FactoMineR's dimdesc
// gives it for a correspondence analysis: the rows (the active ones, then
// the supplementary ones placed) and the columns by increasing coordinate on
// the axis; and what is written of it (the report's section, the CSV file,
// the JSON document's member).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "ca/core/analysis.h"
#include "ca/output.h"

namespace meridot::ca {

// The points of each side of one axis in the order of their coordinates on
// it, as positions among the active points followed by the supplementary ones.
struct AxisOrder {
  std::vector<std::ptrdiff_t> rows, columns;
};
std::vector<AxisOrder> orderOnAxes(const Result& result);

// The report shows the first and the last `axisPointsShown` points of a side
// when it has more than twice as many; the CSV file and the JSON hold them all.
inline constexpr std::size_t axisPointsShown = 10;
std::string axesReport(const Table& table, const Result& result, const std::vector<AxisOrder>& axes);
// BASE-axes-desc.csv: axis, side (row or column), kind (active or
// supplementary), the point's number in the table, its name (guarded as in
// the other CSV files unless rawNames) and its coordinate.
std::string axesCsv(const Table& table, const Result& result, const std::vector<AxisOrder>& axes,
                    const CsvFormat& format = {});
// [{"axis", "rows": [{"index", "name", "supplementary", "coord"}], "columns": [...]}]
std::string axesJson(const Table& table, const Result& result, const std::vector<AxisOrder>& axes);

}  // namespace meridot::ca
