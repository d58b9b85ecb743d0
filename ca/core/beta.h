// The regularized incomplete beta function, and through it the upper tail of
// Fisher's F distribution and the two tails of Student's t distribution.
#pragma once

namespace meridot::ca {

// I_x(a, b), or its complement 1 - I_x(a, b) when `upper`, for a, b > 0 and
// 0 <= x <= 1; a relative accuracy near 1e-15 in either tail (1 - x is
// taken in long double). NaN for arguments outside these ranges.
double incompleteBeta(double a, double b, double x, bool upper);
// P(F > f) for F Fisher's with d1 and d2 degrees of freedom.
double fisherUpperTail(double f, double d1, double d2);
// P(|T| >= |t|) for T Student's with df degrees of freedom: the two-sided
// p-value of t.
double studentTwoSidedTail(double t, double df);

}  // namespace meridot::ca
