// Checked arithmetic: formulas are evaluated in extended precision (long double,
// 64-bit significand) and rounded to single precision when stored. Faults raise
// error 6 (overflow), 11 (division by zero, also 0/0) and 5 (invalid operation)
// at the statement that caused them.
#pragma once
#include <cmath>
#include <limits>
#include <source_location>

#include "common/errors.h"

namespace meridot {

using Real = long double;
// The results depend on the x87 extended format: a build where long double is
// double (or quadruple) would give other numbers, so it must not compile.
static_assert(std::numeric_limits<Real>::digits == 64, "long double must have a 64-bit significand");

// Rounds an extended value to single precision; overflow is error 6, NaN error 5.
inline float store(Real v, std::source_location where = std::source_location::current()) {
  if (std::isnan(v)) raiseError(errInvalid, where);
  float f = static_cast<float>(v);
  if (std::isinf(f)) raiseError(errOverflow, where);
  return f;
}

// a / b in extended precision; a zero divisor is error 11.
inline Real divide(Real a, Real b, std::source_location where = std::source_location::current()) {
  if (b == 0) raiseError(errDivision, where);
  Real q = a / b;
  if (std::isinf(q)) raiseError(errOverflow, where);
  return q;
}

// Square root in extended precision; a negative argument is error 5.
inline Real squareRoot(Real a, std::source_location where = std::source_location::current()) {
  if (a < 0 || std::isnan(a)) raiseError(errInvalid, where);
  return std::sqrt(a);
}

}  // namespace meridot
