// The upper tail of the chi-square distribution, through the regularized
// incomplete gamma function.
#pragma once

namespace meridot::ca {

// Q(a, x) = Gamma(a, x) / Gamma(a), for a > 0 and x >= 0.
double regularizedUpperGamma(double a, double x);
// P(X >= x) for X chi-square with df degrees of freedom: Q(df / 2, x / 2).
double chiSquareUpperTail(double x, double df);

}  // namespace meridot::ca
