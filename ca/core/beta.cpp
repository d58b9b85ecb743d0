#include "ca/core/beta.h"

#include <cmath>
#include <limits>

#include "ca/core/stirling.h"

namespace meridot::ca {

namespace {

// The sums are made in long double; the result is rounded once to double.
using stirling::logGammaStar;
using stirling::logOnePlusComplement;
using stirling::pi;
using stirling::Real;
constexpr Real epsilon = std::numeric_limits<Real>::epsilon();

// log Gamma*(a) for any a > 0: Stirling's series from 10, below it from
// log Gamma, whose terms are small there.
Real logGammaStarAny(Real a) {
  if (a >= 10) return logGammaStar(a);
  return std::lgamma(a) - 0.5L * std::log(2 * pi) - (a - 0.5L) * std::log(a) + a;
}

// log(x^a y^b / B(a, b)), the factor of the continued fraction. With
// p = a / (a + b) and q = b / (a + b), and Gamma(z) = sqrt(2 pi) z^(z - 1/2)
// e^-z Gamma*(z),
//   x^a y^b / B(a, b) = (x / p)^a (y / q)^b sqrt(a b / (2 pi (a + b)))
//                       Gamma*(a + b) / (Gamma*(a) Gamma*(b)),
// where no large terms cancel: a log(x / p) + b log(y / q) is, near the
// mean, -a (u - log(1 + u)) - b (v - log(1 + v)) + (a + b)(x + y - 1) with
// u = x / p - 1 and v = y / q - 1.
Real logPrefactor(Real a, Real b, Real x, Real y) {
  const Real p = a / (a + b), q = b / (a + b);
  const Real u = (x - p) / p, v = (y - q) / q;
  Real powers;
  if (std::fabs(u) < 0.5L && std::fabs(v) < 0.5L)
    powers = -a * logOnePlusComplement(u) - b * logOnePlusComplement(v) + (a + b) * (x + y - 1);
  else
    powers = a * std::log(x / p) + b * std::log(y / q);
  return powers + 0.5L * std::log(a * b / (2 * pi * (a + b))) + logGammaStarAny(a + b) - logGammaStarAny(a) -
         logGammaStarAny(b);
}

// I_x(a, b) by its continued fraction (modified Lentz), which converges
// quickly for x < (a + 1) / (a + b + 2):
//   I_x(a, b) = x^a y^b / (a B(a, b)) / (1 + d_1 / (1 + d_2 / (1 + ...))),
//   d_(2m+1) = -(a + m)(a + b + m) x / ((a + 2m)(a + 2m + 1)),
//   d_(2m) = m (b - m) x / ((a + 2m - 1)(a + 2m)).
Real lowerFraction(Real a, Real b, Real x, Real y) {
  constexpr Real tiny = 1e-4000L;
  auto guarded = [](Real t) { return std::fabs(t) < tiny ? tiny : t; };
  Real c = 1, d = 1 / guarded(1 - (a + b) * x / (a + 1)), h = d;
  for (int m = 1; m < 10000000; ++m) {
    const Real even = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m));
    d = 1 / guarded(1 + even * d);
    c = guarded(1 + even / c);
    h *= d * c;
    const Real odd = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1));
    d = 1 / guarded(1 + odd * d);
    c = guarded(1 + odd / c);
    const Real delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < epsilon) break;
  }
  return std::exp(logPrefactor(a, b, x, y)) * h / a;
}

// I_x(a, b) or its complement, y = 1 - x: the fraction for the tail it
// converges for, the other tail its complement.
Real incompleteBetaOf(Real a, Real b, Real x, Real y, bool upper) {
  if (x == 0) return upper ? 1 : 0;
  if (y == 0) return upper ? 0 : 1;
  if (x < (a + 1) / (a + b + 2)) {
    const Real lower = lowerFraction(a, b, x, y);
    return upper ? 1 - lower : lower;
  }
  const Real swapped = lowerFraction(b, a, y, x);
  return upper ? swapped : 1 - swapped;
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double incompleteBeta(double a, double b, double x, bool upper) {
  if (std::isnan(a) || std::isnan(b) || std::isnan(x) || !(a > 0) || !(b > 0) || x < 0 || x > 1 || std::isinf(a) ||
      std::isinf(b))
    return notANumber;
  return static_cast<double>(incompleteBetaOf(a, b, x, 1 - static_cast<Real>(x), upper));
}

// P(F > f) = I_x(d2 / 2, d1 / 2) with x = d2 / (d2 + d1 f), y = 1 - x, both
// taken from f in long double (a rounded x would cost d2 / 2 times its
// rounding when d2 is large).
double fisherUpperTail(double f, double d1, double d2) {
  if (std::isnan(f) || !(d1 > 0) || !(d2 > 0) || std::isinf(d1) || std::isinf(d2)) return notANumber;
  if (f <= 0) return 1.0;
  if (std::isinf(f)) return 0.0;
  const Real scaled = static_cast<Real>(d1) * f, whole = d2 + scaled;
  return static_cast<double>(incompleteBetaOf(static_cast<Real>(d2) / 2, static_cast<Real>(d1) / 2, d2 / whole,
                                              scaled / whole, false));
}

// P(|T| >= |t|) = I_x(df / 2, 1 / 2) with x = df / (df + t^2).
double studentTwoSidedTail(double t, double df) {
  if (std::isnan(t) || !(df > 0) || std::isinf(df)) return notANumber;
  if (std::isinf(t)) return 0.0;
  const Real square = static_cast<Real>(t) * t, whole = df + square;
  return static_cast<double>(
      incompleteBetaOf(static_cast<Real>(df) / 2, 0.5L, df / whole, square / whole, false));
}

}  // namespace meridot::ca
