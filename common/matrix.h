// The table matrix the tools set aside for a table: single-precision values,
// rows 0 to rowBound and columns 0 to columnBound, in one block of at most
// 65,535 bytes (16,383 values). Every access is checked against the bounds.
#pragma once
#include <cstddef>
#include <new>
#include <source_location>
#include <vector>

#include "common/errors.h"
#include "common/numbers.h"

namespace meridot {

struct TableMatrix {
  static constexpr long maxValues = 16383;

  int rowBound = 0;
  int columnBound = 0;
  std::vector<float> cells;

  // Sets the block aside, all zeros: a negative bound is error 9, a block over
  // the limit (or memory that runs out) error 7.
  void allocate(int rows, int columns,
                std::source_location where = std::source_location::current()) {
    if (rows < 0 || columns < 0) raiseError(errSubscript, where);
    long values = (rows + 1L) * (columns + 1L);
    if (values > maxValues) raiseError(errMemory, where);
    try {
      cells.assign(static_cast<std::size_t>(values), 0.0f);
    } catch (const std::bad_alloc&) {
      raiseError(errMemory, where);
    }
    rowBound = rows;
    columnBound = columns;
  }

  // Cell (i, j); an index outside the bounds is error 9.
  float& at(int i, int j, std::source_location where = std::source_location::current()) {
    if (i < 0 || i > rowBound || j < 0 || j > columnBound) raiseError(errSubscript, where);
    return cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(columnBound + 1) +
                 static_cast<std::size_t>(j)];
  }
};

// The bound given by a count read from a table file: the count as a whole
// number. A count that no block could hold is error 7 before the conversion.
inline int matrixBound(float count, std::source_location where = std::source_location::current()) {
  if (count > static_cast<float>(TableMatrix::maxValues)) raiseError(errMemory, where);
  return toWhole(count, where);
}

// Loops over a count run over the whole numbers 1, 2, ... up to and including
// the count (a count of 2.5 gives 1 and 2).
inline bool within(int index, float count) { return static_cast<float>(index) <= count; }

}  // namespace meridot
