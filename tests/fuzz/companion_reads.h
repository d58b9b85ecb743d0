// What the fuzz targets of the companions' readers share: the invariants of a
// table as meridot-ca reads it, and of a name as the companions read and show it.
#pragma once
#include <cmath>
#include <string>
#include <string_view>

#include "ca/table.h"
#include "common/cp437.h"
#include "companion/support.h"
#include "harness.h"

namespace meridot::fuzz {

// A table as read: its sizes those of its cells, every cell a count (finite,
// not negative) or a missing value, a sparse table holding only positive cells within its lines,
// the lines it holds numbered within the file's, ascending, names one a line.
inline void checkTable(const ca::Table& t) {
  FUZZ_CHECK(t.rows >= 0 && t.columns >= 0, "negative sizes");
  FUZZ_CHECK(t.fileRows >= t.rows && t.fileColumns >= t.columns, "holds more lines than the file declares");
  if (t.sparse) {
    FUZZ_CHECK(t.sparseCells.rows() == t.rows && t.sparseCells.cols() == t.columns, "sparse sizes");
    FUZZ_CHECK(t.sparseCells.isCompressed(), "not compressed");
    for (Eigen::Index i = 0; i < t.sparseCells.outerSize(); ++i)
      for (ca::SparseTable::InnerIterator it(t.sparseCells, i); it; ++it)
        FUZZ_CHECK(std::isfinite(it.value()) && it.value() > 0, "cell (%ld, %ld) is %g", static_cast<long>(it.row()),
                   static_cast<long>(it.col()), it.value());
  } else {
    FUZZ_CHECK(t.dense.rows() == t.rows && t.dense.cols() == t.columns, "dense sizes");
    // NaN: a missing value of a CSV file, which the analysis takes in hand.
    for (Eigen::Index i = 0; i < t.dense.rows(); ++i)
      for (Eigen::Index j = 0; j < t.dense.cols(); ++j)
        FUZZ_CHECK(std::isnan(t.dense(i, j)) || (std::isfinite(t.dense(i, j)) && t.dense(i, j) >= 0),
                   "the cell (%ld, %ld) is %g", static_cast<long>(i), static_cast<long>(j), t.dense(i, j));
  }
  auto ascending = [](const std::vector<std::ptrdiff_t>& numbers, std::ptrdiff_t held, std::ptrdiff_t inFile) {
    if (numbers.empty()) return held == inFile || held == 0;
    if (static_cast<std::ptrdiff_t>(numbers.size()) != held || numbers.front() < 0 || numbers.back() >= inFile) return false;
    for (std::size_t k = 1; k < numbers.size(); ++k)
      if (numbers[k - 1] >= numbers[k]) return false;
    return true;
  };
  FUZZ_CHECK(ascending(t.rowNumbers, t.rows, t.fileRows), "row numbers");
  FUZZ_CHECK(ascending(t.columnNumbers, t.columns, t.fileColumns), "column numbers");
  for (const auto* names : {&t.rowNames, &t.columnNames})
    for (const std::string& n : *names) FUZZ_CHECK(isValidUtf8(n), "a name that is not UTF-8");
  FUZZ_CHECK(t.rowNames.empty() || static_cast<std::ptrdiff_t>(t.rowNames.size()) == t.rows, "row names");
  FUZZ_CHECK(t.columnNames.empty() || static_cast<std::ptrdiff_t>(t.columnNames.size()) == t.columns, "column names");
}

// A name as the companions read it is UTF-8; as they show it, it holds no
// control character at all.
inline void checkName(std::string_view raw) {
  int unmapped = 0;
  const std::string utf8 = companion::textToUtf8(raw, unmapped);
  FUZZ_CHECK(isValidUtf8(utf8), "textToUtf8 gives no UTF-8");
  FUZZ_CHECK(unmapped >= 0 && static_cast<std::size_t>(unmapped) <= raw.size(), "unmapped count");
  const std::string shown = companion::shownName(utf8);
  FUZZ_CHECK(isValidUtf8(shown), "shownName breaks UTF-8");
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const auto b = static_cast<unsigned char>(shown[k]);
    FUZZ_CHECK(b >= 0x20 && b != 0x7F, "shownName leaves the control byte %u", b);
    if (b == 0xC2 && k + 1 < shown.size()) {
      const auto c = static_cast<unsigned char>(shown[k + 1]);
      FUZZ_CHECK(c >= 0xA0 || c < 0x80, "shownName leaves a C1 control");
    }
  }
}

}  // namespace meridot::fuzz
