// The factors kept out of a decomposition and the figures of the points on
// them: standard and principal coordinates, contributions, squared cosines
// and qualities.
#include <algorithm>
#include <cmath>

#include "ca/core/decomposition.h"
#include "ca/core/steps.h"

namespace meridot::ca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;
using steps::at;
using steps::Real;

namespace {

// The share of themselves the figures of a factor may be off by, beyond which
// a note says so: the agreement the analysis holds itself to against an exact
// one (and that the R packages' figures show on every table they resolve).
constexpr double approximateFrom = 1e-9;

}  // namespace

// The factors kept: the singular values above the rank cut, at most as many
// as asked for; the notes of a table of lower rank.
Index factorsKept(const Decomposition& d, const Options& o, Index la, Index lc, Result& res,
                  const std::function<void(Note)>& note) {
  // The rank cut (roundingLevel) and the factors vouched for are the
  // decomposition's.
  if (d.rank == 0) throw Failure(FailureKind::RankOne);
  const Index positive = d.rank;
  res.fullDecomposition = d.complete;
  if (d.rankKnown) res.allEigenvalues = d.sigma.head(positive).array().square();
  if (d.unverified > 0) {
    Note n;
    n.kind = NoteKind::FactorsUnverified;
    n.factors = d.vouched;
    n.asked = d.vouched + d.unverified;
    note(n);
  }
  // A factor is reported to its last digits or with the share it may be off by.
  for (std::size_t f = 0; f < d.accuracy.size() && static_cast<Index>(f) < std::min<Index>(o.dims, positive); ++f)
    if (!(d.accuracy[f] <= approximateFrom)) {
      Note n;
      n.kind = NoteKind::FactorsApproximate;
      n.factors = static_cast<Index>(f) + 1;
      double worst = 0;
      for (std::size_t g = f; g < d.accuracy.size() && static_cast<Index>(g) < std::min<Index>(o.dims, positive); ++g)
        worst = std::max(worst, d.accuracy[g]);
      n.shares = {worst};
      note(n);
      break;
    }
  const Index smaller = std::min(la, lc);
  Note n;
  n.rank = positive + 1;
  n.factors = positive;
  if (d.rankKnown && positive < o.dims && o.dimsGiven) {
    n.kind = NoteKind::RankBelowAsked;
    n.asked = o.dims;
    note(n);
  } else if (d.rankKnown && positive < smaller - 1) {
    n.kind = NoteKind::RankBelowSize;
    n.size = smaller;
    n.sizeIsRows = la <= lc;
    note(n);
  }
  return std::min<Index>({static_cast<Index>(o.dims), positive, d.vouched});
}

// The singular vectors of the factors kept, each turned so that its largest
// column entry is positive: the same orientation whatever the path.
void orient(MatrixXd& u, MatrixXd& v) {
  for (Index f = 0; f < v.cols(); ++f) {
    Index atMost = 0;
    v.col(f).cwiseAbs().maxCoeff(&atMost);
    if (v(atMost, f) < 0) {
      v.col(f) = -v.col(f);
      u.col(f) = -u.col(f);
    }
  }
}

// Standard coordinates from singular vectors, the masses in long double (a
// mass may lie below the range of a double).
MatrixXd standardOf(const MatrixXd& vectors, const std::vector<Real>& mass) {
  MatrixXd s(vectors.rows(), vectors.cols());
  for (Index i = 0; i < vectors.rows(); ++i) {
    const Real root = std::sqrt(mass[at(i)]);
    for (Index f = 0; f < vectors.cols(); ++f) s(i, f) = static_cast<double>(vectors(i, f) / root);
  }
  return s;
}

// The squared cosines of points placed at `principal` with squared distances
// `dist2`: never above 1 (an excess is rounding, the coordinates being a
// projection of the profile), 0 for a point at the centroid.
MatrixXd squaredCosines(const MatrixXd& principal, const VectorXd& dist2) {
  MatrixXd cos2(principal.rows(), principal.cols());
  for (Index i = 0; i < principal.rows(); ++i)
    for (Index f = 0; f < principal.cols(); ++f)
      cos2(i, f) = dist2[i] > 0 ? std::min(1.0, principal(i, f) * principal(i, f) / dist2[i]) : 0.0;
  return cos2;
}

VectorXd qualities(const MatrixXd& cos2) { return cos2.rowwise().sum().cwiseMin(1.0); }

// The contributions of points to the factors, in per cent of each one's
// eigenvalue: mass times squared coordinate over the eigenvalue.
MatrixXd contributions(const VectorXd& mass, const MatrixXd& principal, const VectorXd& sigma) {
  MatrixXd c(principal.rows(), principal.cols());
  for (Index f = 0; f < sigma.size(); ++f)
    c.col(f) = 100.0 * mass.cwiseProduct(principal.col(f).cwiseAbs2()) / (sigma[f] * sigma[f]);
  return c;
}

namespace steps {

namespace {

VectorXd asVector(const std::vector<Real>& v) {
  VectorXd out(static_cast<Index>(v.size()));
  for (std::size_t k = 0; k < v.size(); ++k) out[static_cast<Index>(k)] = static_cast<double>(v[k]);
  return out;
}

}  // namespace

// The figures of the active points of one side from their principal
// coordinates: standard coordinates, contributions (per cent of each factor's
// eigenvalue), squared cosines and quality.
void activeFigures(Points& p, const Side& side, const MatrixXd& principal, const std::vector<Real>& dist2,
                   const VectorXd& sigma) {
  const Index n = static_cast<Index>(side.active.size());
  p.index = side.active;
  p.mass = asVector(side.mass);
  p.dist2.resize(n);
  p.inertia.resize(n);
  for (Index i = 0; i < n; ++i) {
    p.dist2[i] = static_cast<double>(dist2[at(i)]);
    p.inertia[i] = static_cast<double>(side.mass[at(i)] * dist2[at(i)]);
  }
  p.principal = principal.topRows(n);
  p.standard = p.principal * sigma.cwiseInverse().asDiagonal();
  p.contribution = contributions(p.mass, p.principal, sigma);
  p.cos2 = squaredCosines(p.principal, p.dist2);
  p.quality = qualities(p.cos2);
}

}  // namespace steps

}  // namespace meridot::ca
