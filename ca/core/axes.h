// What describes each axis of an analysis, as the points' coordinates on it
// are explained by the variables known of the points: for a qualitative
// variable, the one-way analysis of variance of the coordinates by its
// categories (its R^2 and the F test's p-value) and, for each category, its
// estimate in the contrast that sums to zero (the mean coordinate of its
// points less the unweighted mean of the categories' means) with the
// p-value of the correlation of its indicator with the coordinates; for a
// quantitative variable, its correlation with the coordinates and the
// p-value of that correlation. Then each axis's description, ranked and cut
// at a p-value as FactoMineR's dimdesc (condes) ranks and cuts it.
#pragma once
#include <Eigen/Dense>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace meridot::ca {

// The points are the rows of `coordinates` (point x axis), each with its
// weight (> 0). Weights that add up to less than 3 count as that many times
// the number of points, as condes takes them. The degrees of freedom are
// those of the weights: the F test of a variable with K categories given has
// K - 1 and sum(w) - K, the t test of a correlation sum(w) - 2.

// A qualitative variable's link with each axis. `codes` gives the category of
// each point, 0 to levels - 1 (std::invalid_argument for a code outside, or
// for as many codes or weights as there are no points). Only the categories
// some point gives count: those no point gives have NaN figures, and a
// variable of fewer than two has NaN for R^2 and p.
struct QualitativeFit {
  int given = 0;                       // the categories given
  Eigen::VectorXd r2, pValue;          // per axis
  Eigen::MatrixXd estimate, categoryP; // category x axis
};
QualitativeFit qualitativeFit(const Eigen::MatrixXd& coordinates, const Eigen::VectorXd& weights,
                              const std::vector<std::int32_t>& codes, int levels);

// A quantitative variable's correlation with each axis (weighted, as cov.wt's
// maximum likelihood one) and its p-value. A NaN value leaves its point out;
// std::invalid_argument when there are not as many values as points.
struct QuantitativeFit {
  Eigen::VectorXd correlation, pValue;  // per axis
};
QuantitativeFit quantitativeFit(const Eigen::MatrixXd& coordinates, const Eigen::VectorXd& weights,
                                const std::vector<double>& values);

// One line of an axis's description: the variable (its position in the list
// given) and, for a category, its position among the variable's categories;
// the correlation, R^2 or estimate, and the p-value.
struct Link {
  std::size_t variable = 0;
  int category = -1;
  double value = 0, pValue = 0;
};

// An axis described, each part listed where its p-value is at most `level`:
// the quantitative variables by decreasing correlation, the qualitative
// ones by increasing p-value, the categories (of every qualitative variable)
// by decreasing sign(estimate) / p-value; ties are in dimdesc's order (the
// given order for the p-values, the reverse of it for the other two).
struct AxisDescription {
  std::vector<Link> quantitative, qualitative, categories;
};
std::vector<AxisDescription> describeAxes(const std::vector<QuantitativeFit>& quantitative,
                                          const std::vector<QualitativeFit>& qualitative, double level);

// The points in the order of their coordinates (ascending, ties in the order
// given), those with a NaN coordinate left out.
std::vector<std::ptrdiff_t> byCoordinate(const Eigen::VectorXd& coordinate);

}  // namespace meridot::ca
