// What the tails of the chi-square, F and t distributions share: the sums
// in long double, log(1 + t) without its cancellation, and Stirling's series
// of log Gamma.
#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace meridot::ca::stirling {

using Real = long double;
inline constexpr Real pi = 3.141592653589793238462643383279502884L;

// t - log(1 + t), which loses its digits to cancellation near t = 0 when
// taken as written: there by its series t^2/2 - t^3/3 + t^4/4 - ...
inline Real logOnePlusComplement(Real t) {
  if (std::fabs(t) >= 0.5L) return t - std::log1p(t);
  Real power = t * t, sum = 0;
  for (int n = 2; n < 200; ++n) {
    const Real term = power / n;
    sum += (n % 2 == 0) ? term : -term;
    if (std::fabs(term) <= std::fabs(sum) * std::numeric_limits<Real>::epsilon()) break;
    power *= t;
  }
  return sum;
}

// Bernoulli numbers B_2, B_4, ..., B_30.
inline constexpr std::array<Real, 15> bernoulli = {
    1.0L / 6,          -1.0L / 30,          1.0L / 42,           -1.0L / 30,          5.0L / 66,
    -691.0L / 2730,    7.0L / 6,            -3617.0L / 510,      43867.0L / 798,      -174611.0L / 330,
    854513.0L / 138,   -236364091.0L / 2730, 8553103.0L / 6,     -23749461029.0L / 870, 8615841276005.0L / 14322};

// log Gamma*(a), Gamma*(a) = Gamma(a) / (sqrt(2 pi) a^(a - 1/2) e^-a), by
// Stirling's series: for a >= 10 its terms fall below the long double's
// precision before they grow again.
inline Real logGammaStar(Real a) {
  Real sum = 0, power = 1 / a;
  const Real inverseSquare = 1 / (a * a);
  for (std::size_t j = 1; j <= 10; ++j) {
    sum += bernoulli[j - 1] / (2 * j * (2 * j - 1)) * power;
    power *= inverseSquare;
  }
  return sum;
}

}  // namespace meridot::ca::stirling
