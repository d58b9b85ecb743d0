// Confidence ellipses of the points of an analysis by resampling the table:
// the counts of the active table drawn again from the multinomial law of
// their total and their shares, each resample's rows and columns placed as
// supplementary points of the analysis, and for each active point the mean
// and covariance of its resampled places, as FactoMineR's ellipseCA does
// (method "multinomial"). The ellipse of a point on a plane of two factors
// holds a share `level` of its resampled places under the normal law:
//   (x - mean)' cov^-1 (x - mean) = chi2_2(level) = -2 ln(1 - level).
#pragma once
#include <cstdint>
#include <vector>

#include "ca/core/analysis.h"

namespace meridot::ca {

// The factors the ellipses are kept for (the first ones): their covariances
// take (factors)² numbers a point.
inline constexpr int ellipseFactors = 6;

struct EllipseOptions {
  int resamples = 500;
  std::uint64_t seed = 1;  // the same seed gives the same ellipses, whatever the threads
  int threads = 0;         // 0: every core
};

// The resampled places of one active point, in principal coordinates.
struct ResampledPoint {
  Eigen::VectorXd mean;        // over the factors kept for the ellipses
  Eigen::MatrixXd covariance;  // with the divisor samples - 1
  int samples = 0;             // resamples in which the point had a total above zero
};

struct Ellipses {
  int resamples = 0;
  std::uint64_t seed = 0;
  int factors = 0;                      // min(factors of the analysis, ellipseFactors)
  std::vector<ResampledPoint> rows, columns;  // in the order of result.rows and result.columns
};

Ellipses resampleEllipses(const Table& table, const Result& result, const EllipseOptions& options);

// The ellipse on the plane of factors a and b (0-based) at that level: its
// centre, its semi-axes (major first) and the angle of the major axis from
// the first factor's direction, in radians.
struct PlaneEllipse {
  double centreX = 0, centreY = 0, major = 0, minor = 0, angle = 0;
};
PlaneEllipse planeEllipse(const Eigen::VectorXd& mean, const Eigen::MatrixXd& covariance, int a, int b,
                          double level = 0.95);

}  // namespace meridot::ca
