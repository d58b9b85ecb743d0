// What the analysis tells its caller besides the figures: notes (points left
// out, fewer factors than asked) and failures (a table it cannot analyse), as
// values. The caller words them in its own language.
#pragma once
#include <cstddef>
#include <exception>
#include <vector>

namespace meridot::ca {

enum class NoteKind {
  ZeroRows,                  // points: active rows whose total is zero, left out
  ZeroColumns,               // points: the same for columns
  SupplementaryRowsEmpty,    // points: supplementary rows with nothing in the active columns, not placed
  SupplementaryColumnsEmpty, // points: supplementary columns with nothing in the active rows, not placed
  SupplementaryRowsMissing,  // points: supplementary rows with a missing value in an active column, not placed
  SupplementaryColumnsMissing, // points: supplementary columns with a missing value in an active row, not placed
  SupplementaryRowsOutside,  // points, shares: supplementary rows with part of their total off the active columns
  SupplementaryColumnsOutside, // points, shares: the same for supplementary columns and the active rows
  RankBelowAsked,            // rank, factors, asked: fewer factors than the count asked for
  RankBelowSize,             // rank, factors, size (rows when sizeIsRows): a table of lower rank than its size
  FewerThreads,              // size, asked: the threads the system gave, fewer than the threads asked for
  FactorsUnverified,         // factors, asked: only the first `factors` of the `asked` found passed the check of
                             // their residuals and orthogonality; the others are not reported
  FactorsApproximate,        // factors, shares: from factor `factors` (1-based) on, the figures of the factors
                             // reported may be off by up to shares[0] of themselves (a truncated decomposition
                             // whose residuals stayed above the rounding of S, or values near one another)
};

struct Note {
  NoteKind kind = NoteKind::ZeroRows;
  std::vector<std::ptrdiff_t> points;  // 0-based rows or columns of the table
  std::vector<double> shares;          // for each point, a share from 0 to 1 (the kinds that say so)
  std::ptrdiff_t rank = 0, factors = 0, asked = 0, size = 0;
  bool sizeIsRows = false;
};

enum class FailureKind {
  SupplementaryRowOutside,     // first: the 0-based row, second: the rows of the table
  SupplementaryColumnOutside,  // first: the 0-based column, second: the columns of the table
  TooFewActive,                // first: the active rows, second: the active columns
  NoActiveRows,                // every row of the table is supplementary
  NoActiveColumns,             // every column of the table is supplementary
  MissingActiveCell,           // first: the 0-based row, second: the 0-based column of a missing value (NaN)
  DecompositionFailed,         // the singular value decomposition of a table held whole
  GramDecompositionFailed,     // the eigen decomposition of the Gram matrix
  NotConverged,                // first: the products made (0 when none converged at all)
  RankOne,                     // the rows are proportional to one another
};

class Failure : public std::exception {
 public:
  Failure(FailureKind kind, std::ptrdiff_t first = 0, std::ptrdiff_t second = 0)
      : kind_(kind), first_(first), second_(second) {}
  FailureKind kind() const { return kind_; }
  std::ptrdiff_t first() const { return first_; }
  std::ptrdiff_t second() const { return second_; }
  const char* what() const noexcept override { return "correspondence analysis failure"; }

 private:
  FailureKind kind_;
  std::ptrdiff_t first_, second_;
};

// The long steps, for a progress line.
enum class Stage { FullDecomposition, TruncatedDecomposition, Products };

}  // namespace meridot::ca
