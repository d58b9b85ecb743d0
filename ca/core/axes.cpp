/*
 * Measures how well known variables explain the coordinates of points on each axis, then lists the
 * variables and categories that pass a p-value limit. Each fit function takes one variable and
 * returns its figures per axis, reading the weights through the same scaled view and taking
 * p-values from the tails in beta.h. describeAxes works on finished fits alone, which must share
 * the same axes in the same order. NaN marks a figure that can't be had, and since NaN <= level is
 * false, such a p-value keeps its entry out of the descriptions.
 */
#include "ca/core/axes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "ca/core/beta.h"

namespace meridot::ca {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// The sums are made in long double.
using Real = long double;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The weights as condes takes them: that many times the number of points
// when they add up to less than 3. A view of the given weights, scaled.
struct Weights {
  const VectorXd& given;
  double scale;
  // Four points of weight 0.25 add up to 1, so the scale is 4 and each counts as 1. Only a
  // reference to the vector is kept, so it must outlive this view.
  explicit Weights(const VectorXd& w) : given(w), scale(w.sum() < 3 ? static_cast<double>(w.size()) : 1.0) {}
  Real operator[](Index i) const { return static_cast<Real>(given[i]) * scale; }
};

// The p-value of a correlation r over a total weight n: Student's t with
// n - 2 degrees of freedom, t = sqrt(n - 2) sqrt(r^2 / (1 - r^2)), taken
// as written (in double), that the same r gives the same p as condes.
double correlationPValue(double r, double n) {
  const double square = r * r;
  if (std::isnan(square)) return notANumber;
  // A square of 1 or more, which rounding can give, would divide by zero or take the root of a
  // negative number, so t is set to infinity. For r = 0.6 and n = 27, t = 5 * sqrt(0.36 / 0.64) =
  // 3.75 with 25 degrees of freedom. With n at 2 or below the tail function returns NaN.
  const double t = square >= 1 ? std::numeric_limits<double>::infinity() : std::sqrt(n - 2) * std::sqrt(square / (1 - square));
  return studentTwoSidedTail(t, n - 2);
}

}  // namespace

QualitativeFit qualitativeFit(const MatrixXd& coordinates, const VectorXd& weights, const std::vector<std::int32_t>& codes,
                              int levels) {
  const Index n = coordinates.rows(), axes = coordinates.cols();
  if (weights.size() != n || static_cast<Index>(codes.size()) != n)
    throw std::invalid_argument("qualitativeFit: a code and a weight for each point");
  // The codes index `count` and `mean` unchecked from here on, so they are all tested first.
  for (std::int32_t c : codes)
    if (c < 0 || c >= levels) throw std::invalid_argument("qualitativeFit: a code outside the categories");
  const Weights w(weights);
  QualitativeFit fit;
  // Whatever isn't written later stays NaN: the rows of categories without points, and every
  // figure on the early return below.
  fit.r2 = VectorXd::Constant(axes, notANumber);
  fit.pValue = VectorXd::Constant(axes, notANumber);
  fit.estimate = MatrixXd::Constant(levels, axes, notANumber);
  fit.categoryP = MatrixXd::Constant(levels, axes, notANumber);
  std::vector<Real> count(static_cast<std::size_t>(levels), 0);
  for (Index i = 0; i < n; ++i) count[static_cast<std::size_t>(codes[static_cast<std::size_t>(i)])] += w[i];
  const Real W = std::accumulate(count.begin(), count.end(), Real{0});
  fit.given = static_cast<int>(std::count_if(count.begin(), count.end(), [](Real c) { return c > 0; }));
  if (fit.given < 2) return fit;
  std::vector<Real> mean(static_cast<std::size_t>(levels));
  for (Index s = 0; s < axes; ++s) {
    const auto y = coordinates.col(s);
    std::fill(mean.begin(), mean.end(), Real{0});
    for (Index i = 0; i < n; ++i) mean[static_cast<std::size_t>(codes[static_cast<std::size_t>(i)])] += w[i] * static_cast<Real>(y[i]);
    // `mean` still holds weighted sums here, so the grand mean has to be taken before the loop
    // below divides them by their counts.
    const Real grand = std::accumulate(mean.begin(), mean.end(), Real{0}) / W;
    Real centre = 0, between = 0;
    for (std::size_t k = 0; k < mean.size(); ++k) {
      if (!(count[k] > 0)) continue;
      mean[k] /= count[k];
      centre += mean[k];
      between += count[k] * (mean[k] - grand) * (mean[k] - grand);
    }
    // The centre gives each category the same say whatever its weight: means of 1 and 4 give 2.5,
    // hence estimates of -1.5 and 1.5.
    centre /= fit.given;
    Real within = 0, total = 0;
    for (Index i = 0; i < n; ++i) {
      const Real yi = y[i], own = mean[static_cast<std::size_t>(codes[static_cast<std::size_t>(i)])];
      within += w[i] * (yi - own) * (yi - own);
      total += w[i] * (yi - grand) * (yi - grand);
    }
    fit.r2[s] = static_cast<double>(between / (between + within));
    // A total weight of 10 over 3 categories gives 2 and 7 degrees of freedom. If the weight
    // doesn't exceed the number of categories, fisherUpperTail returns NaN.
    const double df1 = fit.given - 1, df2 = static_cast<double>(W) - fit.given;
    const double f = static_cast<double>(between / df1) / static_cast<double>(within / df2);
    fit.pValue[s] = fisherUpperTail(f, df1, df2);
    for (std::size_t k = 0; k < mean.size(); ++k) {
      if (!(count[k] > 0)) continue;
      fit.estimate(static_cast<Index>(k), s) = static_cast<double>(mean[k] - centre);
      // The correlation of the category's indicator with the coordinates.
      const Real r = count[k] * (mean[k] - grand) / std::sqrt(count[k] * (1 - count[k] / W) * total);
      // In r, the numerator is the indicator's weighted co-deviation with the coordinates and
      // count * (1 - count / W) is its own sum of squares. Two categories of weight 2 with all
      // points at 1 and at 3 have grand mean 2 and total 4, so the first gets -2 / sqrt(2 * 0.5 *
      // 4) = -1.
      fit.categoryP(static_cast<Index>(k), s) = correlationPValue(static_cast<double>(r), static_cast<double>(W));
    }
  }
  return fit;
}

QuantitativeFit quantitativeFit(const MatrixXd& coordinates, const VectorXd& weights, const std::vector<double>& values) {
  const Index n = coordinates.rows(), axes = coordinates.cols();
  if (weights.size() != n || static_cast<Index>(values.size()) != n)
    throw std::invalid_argument("quantitativeFit: a value and a weight for each point");
  // The scale is settled by the weights of all points, including those whose value is NaN and
  // which are skipped below.
  const Weights w(weights);
  QuantitativeFit fit;
  fit.correlation = VectorXd::Constant(axes, notANumber);
  fit.pValue = VectorXd::Constant(axes, notANumber);
  Real W = 0, meanX = 0;
  for (Index i = 0; i < n; ++i)
    if (!std::isnan(values[static_cast<std::size_t>(i)])) {
      W += w[i];
      meanX += w[i] * static_cast<Real>(values[static_cast<std::size_t>(i)]);
    }
  // With no points, or none that has a value, every figure stays NaN and the division by W is
  // avoided.
  if (!(W > 0)) return fit;
  meanX /= W;
  // The total weight of the test, as condes counts it when less than 3 is left.
  const double tested = static_cast<double>(W < 3 ? W * n : W);
  for (Index s = 0; s < axes; ++s) {
    const auto y = coordinates.col(s);
    Real meanY = 0;
    for (Index i = 0; i < n; ++i)
      if (!std::isnan(values[static_cast<std::size_t>(i)])) meanY += w[i] * static_cast<Real>(y[i]);
    meanY /= W;
    Real xy = 0, xx = 0, yy = 0;
    for (Index i = 0; i < n; ++i) {
      const double v = values[static_cast<std::size_t>(i)];
      if (std::isnan(v)) continue;
      const Real dx = v - meanX, dy = y[i] - meanY;
      xy += w[i] * dx * dy;
      xx += w[i] * dx * dx;
      yy += w[i] * dy * dy;
    }
    // When the values or the coordinates show no spread at all this is 0 / 0, and the NaN carries
    // over to the p-value.
    const double r = static_cast<double>(xy / std::sqrt(xx * yy));
    fit.correlation[s] = r;
    // Only the p-value depends on `tested`. Of five points weighing 0.2 each, scaled to 1, two
    // with a value leave W = 2, so the test counts 2 * 5 = 10; n includes the points left out.
    fit.pValue[s] = correlationPValue(r, tested);
  }
  return fit;
}

namespace {

// Positions 0 to count - 1 by increasing key, stably, NaN last (as R's
// order), then reversed when `decreasing` (as rev(order(...))).
template <typename Key>
std::vector<std::size_t> ordered(std::size_t count, Key key, bool decreasing) {
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double ka = key(a), kb = key(b);
    // A NaN key never goes before another and two NaNs compare as equal, which keeps the strict
    // weak ordering that stable_sort requires.
    if (std::isnan(ka)) return false;
    return std::isnan(kb) || ka < kb;
  });
  // Reversing also turns ties round and brings NaN to the front: keys 0.9, NaN, 0.9, 0.2 sort to
  // 3, 0, 2, 1 and come out as 1, 2, 0, 3.
  if (decreasing) std::reverse(order.begin(), order.end());
  return order;
}

// Zero and NaN are returned as they are, so a NaN estimate gives a NaN key.
double signOf(double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : v; }

}  // namespace

std::vector<AxisDescription> describeAxes(const std::vector<QuantitativeFit>& quantitative,
                                          const std::vector<QualitativeFit>& qualitative, double level) {
  // The number of axes is read from the first fit only; every other fit is indexed up to it.
  const Index axes = !qualitative.empty()    ? qualitative.front().r2.size()
                     : !quantitative.empty() ? quantitative.front().correlation.size()
                                             : 0;
  std::vector<AxisDescription> described(static_cast<std::size_t>(axes));
  for (Index s = 0; s < axes; ++s) {
    AxisDescription& d = described[static_cast<std::size_t>(s)];
    for (std::size_t v : ordered(
             quantitative.size(), [&](std::size_t v) { return quantitative[v].correlation[s]; }, true))
      if (quantitative[v].pValue[s] <= level)
        d.quantitative.push_back({v, -1, quantitative[v].correlation[s], quantitative[v].pValue[s]});
    std::vector<Link> kept;
    for (std::size_t v = 0; v < qualitative.size(); ++v)
      if (qualitative[v].pValue[s] <= level) kept.push_back({v, -1, qualitative[v].r2[s], qualitative[v].pValue[s]});
    // The positions sorted here are those within `kept`, not variable numbers; each Link carries
    // its own variable.
    for (std::size_t q : ordered(kept.size(), [&](std::size_t q) { return kept[q].pValue; }, false))
      d.qualitative.push_back(kept[q]);
    std::vector<Link> all;
    for (std::size_t v = 0; v < qualitative.size(); ++v) {
      const QualitativeFit& fit = qualitative[v];
      if (fit.given < 2) continue;
      for (Index k = 0; k < fit.estimate.rows(); ++k)
        if (!std::isnan(fit.estimate(k, s))) all.push_back({v, static_cast<int>(k), fit.estimate(k, s), fit.categoryP(k, s)});
    }
    // Positive estimates come first, from the smallest p-value up, then negative ones, ending with
    // the smallest: p = 0.01 with a positive estimate has key 100, p = 0.001 with a negative one
    // -1000. A p-value of 0 gives an infinite key, at either end.
    for (std::size_t q : ordered(all.size(), [&](std::size_t q) { return signOf(all[q].value) / all[q].pValue; }, true))
      if (all[q].pValue <= level) d.categories.push_back(all[q]);
  }
  return described;
}

std::vector<std::ptrdiff_t> byCoordinate(const VectorXd& coordinate) {
  std::vector<std::ptrdiff_t> order;
  // NaN is dropped before the sort because the plain < below would not be a valid ordering with
  // it.
  for (Index i = 0; i < coordinate.size(); ++i)
    if (!std::isnan(coordinate[i])) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::ptrdiff_t a, std::ptrdiff_t b) { return coordinate[a] < coordinate[b]; });
  return order;
}

}  // namespace meridot::ca
