#include "ca/core/chisquare.h"

#include <cmath>
#include <limits>
#include <vector>

#include "ca/core/stirling.h"

namespace meridot::ca {

namespace {

// The sums are made in long double; the result is rounded once to double.
using stirling::bernoulli;
using stirling::logGammaStar;
using stirling::logOnePlusComplement;
using stirling::pi;
using stirling::Real;
constexpr Real epsilon = std::numeric_limits<Real>::epsilon();

// log(x^a e^-x / Gamma(a)), the factor every expansion shares, as
// -a (t - log(1 + t)) + log(sqrt(a / 2 pi) / Gamma*(a)) with t = (x - a) / a:
// no large terms cancel, so that it keeps its relative accuracy for any a.
Real logPrefactor(Real a, Real x) {
  if (a < 10) return a * std::log(x) - x - std::lgamma(a);
  const Real t = (x - a) / a;
  return -a * logOnePlusComplement(t) + 0.5L * std::log(a / (2 * pi)) - logGammaStar(a);
}

// P(a, x) by its series, for x < a + 1.
Real lowerSeries(Real a, Real x) {
  Real term = 1 / a, sum = term;
  for (int n = 1; n < 1000000; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * epsilon) break;
  }
  return sum * std::exp(logPrefactor(a, x));
}

// Q(a, x) by its continued fraction (modified Lentz), for x >= a + 1.
Real upperFraction(Real a, Real x) {
  constexpr Real tiny = 1e-4000L;
  Real b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
  for (int n = 1; n < 1000000; ++n) {
    const Real an = -n * (n - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const Real delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < epsilon) break;
  }
  return std::exp(logPrefactor(a, x)) * h;
}

// Temme's uniform asymptotic expansion, for large a and x near a. With
// lambda = x / a and eta^2 / 2 = lambda - 1 - log(lambda) (eta of the sign
// of lambda - 1),
//   Q(a, x) = erfc(eta sqrt(a / 2)) / 2
//             + exp(-a eta^2 / 2) / sqrt(2 pi a) sum_k C_k(eta) a^-k,
//   C_0 = 1 / (lambda - 1) - 1 / eta,
//   C_k = (1 / eta) C_(k-1)'(eta) + (-1)^k g_k / (lambda - 1),
// with g_k the coefficients of Gamma*(a) = sum_k g_k a^-k. Each C_k is
// analytic at eta = 0 (where the formulas cancel) and is summed from its
// Taylor series, whose coefficients are made once from that of lambda(eta).
constexpr int temmeTerms = 25;     // k = 0 .. temmeTerms - 1
constexpr int taylorTerms = 45;    // powers of eta kept in each C_k
constexpr Real temmeFrom = 25;     // a from which it is used
constexpr Real temmeReach = 0.4L;  // for |x - a| <= temmeReach a

struct TemmeCoefficients {
  std::vector<std::vector<Real>> c;  // c[k][n]: the coefficient of eta^n in C_k
};

TemmeCoefficients makeTemmeCoefficients() {
  const int total = taylorTerms + 2 * temmeTerms + 2;
  // lambda - 1 = sum_m u_m eta^m, from (lambda - 1) dlambda/deta = eta lambda.
  std::vector<Real> u(static_cast<std::size_t>(total + 2), 0);
  u[1] = 1;
  for (int m = 2; m <= total + 1; ++m) {
    Real s = u[static_cast<std::size_t>(m - 1)];
    for (int i = 2; i <= m - 1; ++i) s -= u[static_cast<std::size_t>(i)] * (m - i + 1) * u[static_cast<std::size_t>(m - i + 1)];
    u[static_cast<std::size_t>(m)] = s / (m + 1);
  }
  // 1 / (lambda - 1) = (1 / eta) sum_n b_n eta^n.
  std::vector<Real> b(static_cast<std::size_t>(total + 1), 0);
  b[0] = 1;
  for (int n = 1; n <= total; ++n) {
    Real s = 0;
    for (int i = 1; i <= n; ++i) s -= u[static_cast<std::size_t>(i + 1)] * b[static_cast<std::size_t>(n - i)];
    b[static_cast<std::size_t>(n)] = s;
  }
  // g_k: the exponential of Stirling's series in z = 1 / a.
  std::vector<Real> f(temmeTerms + 1, 0), g(temmeTerms + 1, 0);
  for (int j = 1; 2 * j - 1 <= temmeTerms; ++j)
    f[static_cast<std::size_t>(2 * j - 1)] = bernoulli[static_cast<std::size_t>(j - 1)] / (2 * j * (2 * j - 1));
  g[0] = 1;
  for (int n = 1; n <= temmeTerms; ++n) {
    Real s = 0;
    for (int m = 1; m <= n; ++m) s += m * f[static_cast<std::size_t>(m)] * g[static_cast<std::size_t>(n - m)];
    g[static_cast<std::size_t>(n)] = s / n;
  }
  TemmeCoefficients t;
  t.c.resize(temmeTerms);
  std::vector<Real>& c0 = t.c[0];
  c0.resize(static_cast<std::size_t>(total));
  for (int n = 0; n < total; ++n) c0[static_cast<std::size_t>(n)] = b[static_cast<std::size_t>(n + 1)];
  for (int k = 1; k < temmeTerms; ++k) {
    const std::vector<Real>& prev = t.c[static_cast<std::size_t>(k - 1)];
    std::vector<Real>& next = t.c[static_cast<std::size_t>(k)];
    const Real sign = k % 2 ? -1 : 1;
    const int length = static_cast<int>(prev.size()) - 2;
    next.resize(static_cast<std::size_t>(length));
    for (int m = 0; m < length; ++m)
      next[static_cast<std::size_t>(m)] = (m + 2) * prev[static_cast<std::size_t>(m + 2)] +
                                          sign * g[static_cast<std::size_t>(k)] * b[static_cast<std::size_t>(m + 1)];
  }
  for (std::vector<Real>& ck : t.c) ck.resize(taylorTerms);
  return t;
}

Real temme(Real a, Real x) {
  static const TemmeCoefficients coefficients = makeTemmeCoefficients();
  const Real t = (x - a) / a;
  const Real half = logOnePlusComplement(t);  // eta^2 / 2
  const Real eta = (t < 0 ? -1 : 1) * std::sqrt(2 * half);
  Real sum = 0, power = 1;
  for (const std::vector<Real>& ck : coefficients.c) {
    Real value = 0;
    for (auto n = ck.size(); n-- > 0;) value = value * eta + ck[n];
    const Real term = value * power;
    sum += term;
    if (std::fabs(term) <= std::fabs(sum) * epsilon) break;
    power /= a;
  }
  return std::erfc(eta * std::sqrt(a / 2)) / 2 + std::exp(-a * half) / std::sqrt(2 * pi * a) * sum;
}

}  // namespace

double regularizedUpperGamma(double a, double x) {
  if (std::isnan(a) || std::isnan(x) || a <= 0 || x < 0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0) return 1.0;
  if (std::isinf(x)) return 0.0;
  const Real la = a, lx = x;
  if (la >= temmeFrom && std::fabs(lx - la) <= temmeReach * la) return static_cast<double>(temme(la, lx));
  if (lx < la + 1) return static_cast<double>(1 - lowerSeries(la, lx));
  return static_cast<double>(upperFraction(la, lx));
}

double chiSquareUpperTail(double x, double df) { return regularizedUpperGamma(df / 2.0, x / 2.0); }

}  // namespace meridot::ca
