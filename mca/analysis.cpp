// The multiple correspondence analysis: the factors of the indicator table
// (mca/analysis_parts.h, mca/decomposition.cpp), then the individuals, the
// categories, the questions and the quantities of the survey placed on them.
#include "mca/analysis.h"

#include <algorithm>
#include <cmath>

#include "companion/i18n.h"
#include "companion/support.h"
#include "mca/analysis_parts.h"

namespace meridot::mca {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using companion::Failure;
using Index = std::ptrdiff_t;
using decomposition::Factors;
using decomposition::Layout;
using decomposition::Progress;
using decomposition::rowParts;
using decomposition::Shares;

namespace {

// The principal coordinates of every individual: the transition formula
//   F_is = (1/Q) sum_q G*_(answer of i to q), s.
MatrixXd individualsOn(const Layout& l, const Shares& shares, const MatrixXd& standard, ca::WorkerPool& pool) {
  // Runs over supplementary individuals as well as active ones, since both are placed from the
  // same standard coordinates. `extend` gives column J + q the share-weighted mean of the
  // question's categories: shares 0.25 and 0.75 of coordinates 2 and -2 give -1. Dividing by Q
  // beforehand leaves a plain sum for the inner loop.
  const Index K = standard.cols();
  MatrixXd F = MatrixXd::Zero(static_cast<Index>(l.n), K);
  std::vector<VectorXd> g;
  for (Index s = 0; s < K; ++s) {
    VectorXd col = standard.col(s);
    shares.extend(l, col);
    g.push_back(col / l.Q);
  }
  // The parts cut the individuals into adjoining ranges, so each f[i] is written by one part and
  // no lock is needed.
  pool.run(rowParts, [&](int part) {
    for (Index s = 0; s < K; ++s) {
      double* f = F.col(s).data();
      for (int q = 0; q < l.Q; ++q)
        for (std::size_t i = l.begin(part); i < l.end(part); ++i) f[i] += g[static_cast<std::size_t>(s)][l.column(q, i)];
    }
  });
  return F;
}

// The squared distances of the individuals to the centroid:
//   d_i^2 = (n/Q) sum_j z_ij^2 / n_j - 1.
VectorXd individualDistances(const Layout& l, const Shares& shares, const VectorXd& count, ca::WorkerPool& pool) {
  // Each column's term of the sum is prepared once, with the J + q columns holding the sum of
  // share^2 / n_j for a missing answer. Active categories must have a positive count, as it is a
  // divisor.
  VectorXd inv(l.J + l.Q);
  for (int j = 0; j < l.J; ++j) inv[j] = 1.0 / count[j];
  for (int q = 0; q < l.Q; ++q) {
    double sum = 0;
    for (auto [j, s] : shares.of[static_cast<std::size_t>(q)]) sum += s * s / count[j];
    inv[l.J + q] = sum;
  }
  VectorXd d = VectorXd::Zero(static_cast<Index>(l.n));
  pool.run(rowParts, [&](int part) {
    for (int q = 0; q < l.Q; ++q)
      for (std::size_t i = l.begin(part); i < l.end(part); ++i) d[static_cast<Index>(i)] += inv[l.column(q, i)];
    // Scaled once all the questions are added. With n = 100, Q = 2 and answers given by 50 and 20
    // individuals: 100 / 2 * (0.02 + 0.05) - 1 = 2.5.
    for (std::size_t i = l.begin(part); i < l.end(part); ++i) d[static_cast<Index>(i)] = l.nActive / l.Q * d[static_cast<Index>(i)] - 1;
  });
  return d;
}

// A supplementary question: each category at the barycentre of its active
// individuals (divided by sqrt(lambda), as a supplementary column of the
// indicator table), and the question's eta^2.
double vtestCoefficient(double count, double n) { return count < n ? std::sqrt(count * (n - 1) / (n - count)) : 0.0; }

// Fills rows `at` to `at` + m - 1 of `c` and one row of `eta2`, which the caller must already have
// sized. `sumF2` has to be summed over the active individuals, the same ones that are gathered
// here.
void placeQuestion(const Layout& l, const CodedQuestion& q, const MatrixXd& F, const VectorXd& lambda,
                   const VectorXd& sumF2, CategoryFigures& c, Index at, MatrixXd& eta2, Index row) {
  const Index K = F.cols(), m = static_cast<Index>(q.levels.size());
  MatrixXd sum = MatrixXd::Zero(m, K);
  VectorXd n = VectorXd::Zero(m);
  for (std::size_t i = 0; i < l.n; ++i) {
    // A missing answer is left out here, not spread over the categories as the active questions'
    // shares do.
    if (l.ind.supplementary[i] || q.codes[i] < 0) continue;
    sum.row(q.codes[i]) += F.row(static_cast<Index>(i));
    n[q.codes[i]] += 1;
  }
  for (Index k = 0; k < m; ++k) {
    c.count[at + k] = n[k];
    // 20 answers among 100 give 100 / 20 - 1 = 4. A category nobody gives, or everybody gives,
    // ends at 0, and the cos^2 below then stays 0 instead of dividing by it.
    c.dist2[at + k] = n[k] > 0 ? l.nActive / n[k] - 1 : 0;
    // For 20 answers among 100 the coefficient is sqrt(20 * 99 / 80), about 4.97, so a coordinate
    // of 0.5 has a v-test near 2.49. A category given by everyone gets 0.
    const double coef = vtestCoefficient(n[k], l.nActive);
    for (Index s = 0; s < K; ++s) {
      c.coord(at + k, s) = n[k] > 0 ? sum(k, s) / n[k] / std::sqrt(lambda[s]) : 0;
      c.cos2(at + k, s) = c.dist2[at + k] > 0 ? c.coord(at + k, s) * c.coord(at + k, s) / c.dist2[at + k] : 0;
      c.vtest(at + k, s) = c.coord(at + k, s) * coef;
    }
  }
  // Between-category sum of squares over the total. No mean is subtracted, because the active
  // individuals' coordinates on a non-trivial factor are centred on 0.
  for (Index s = 0; s < K; ++s) {
    double between = 0;
    for (Index k = 0; k < m; ++k)
      if (n[k] > 0) between += sum(k, s) * sum(k, s) / n[k];
    eta2(row, s) = between / sumF2[s];
  }
}

// The standard coordinates of the supplementary categories on every
// non-trivial factor, from the cross table of their answers with the active
// ones, for the Burt table's cos^2: sum over the factors of the squared
// barycentres of their individuals.
VectorXd supBurtSquares(const Layout& l, const Shares& shares, const CodedQuestion& q, const MatrixXd& allStandard) {
  const Index m = static_cast<Index>(q.levels.size());
  // The last Q columns collect the missing active answers, which `fold` then spreads over the real
  // categories before the product with the J rows of `allStandard`.
  MatrixXd cross = MatrixXd::Zero(m, l.J + l.Q);
  VectorXd n = VectorXd::Zero(m);
  for (std::size_t i = 0; i < l.n; ++i) {
    if (l.ind.supplementary[i] || q.codes[i] < 0) continue;
    n[q.codes[i]] += 1;
    for (int a = 0; a < l.Q; ++a) cross(q.codes[i], l.column(a, i)) += 1;
  }
  VectorXd out(m);
  for (Index k = 0; k < m; ++k) {
    VectorXd row = cross.row(k).transpose();
    shares.fold(l, row);
    // The transition formula applied to a whole category at once: its answer counts divided by Q *
    // n_k give the mean position of its individuals on every factor, without keeping all the
    // individuals' coordinates on all factors.
    const VectorXd bary = allStandard.transpose() * row / (l.Q * n[k]);
    out[k] = bary.squaredNorm();
  }
  return out;
}

// The active categories and the questions' eta^2 (of the indicator table, or
// as FactoMineR gives the Burt table's: coordinates times sqrt(lambda), cos^2
// over every factor). Returns the standard coordinates.
MatrixXd activeCategories(const Layout& l, const Factors& f, const VectorXd& count, const VectorXd& squares, bool burt,
                          MCAResult& res) {
  CategoryFigures& cat = res.categories;
  const VectorXd c = count / (l.nActive * l.Q);
  cat.count = count;
  cat.mass = c;
  // When no answer is shared out, `squares` equals `count` and this is n / n_j - 1. Shares make
  // the squares smaller than the counts, so the general form is needed.
  cat.dist2 = (l.nActive * squares.array() / count.array().square() - 1).matrix();
  cat.inertia = c.cwiseProduct(cat.dist2);
  // Eigenvectors have norm 1, so dividing by the root of the mass gives coordinates of weighted
  // variance 1; the principal ones have variance lambda. For the same reason the squared entries
  // of V are contributions that add up to 100 per factor.
  const MatrixXd standard = c.cwiseSqrt().cwiseInverse().asDiagonal() * f.V;
  const MatrixXd principal = standard * f.lambda.cwiseSqrt().asDiagonal();
  cat.contribution = 100.0 * f.V.array().square();
  res.eta2 = MatrixXd::Zero(l.Q, f.lambda.size());
  for (int q = 0; q < l.Q; ++q) {
    const CodedQuestion& cq = l.ind.active[static_cast<std::size_t>(q)];
    for (std::size_t m = 0; m < cq.levels.size(); ++m) {
      const Index j = cq.offset + static_cast<Index>(m);
      // Taken from the principal coordinates before any Burt scaling. The mean of a factor's eta^2
      // over the Q questions gives back its eigenvalue.
      res.eta2.row(q) += (count[j] / l.nActive) * principal.row(j).array().square().matrix();
    }
  }
  if (burt) {
    cat.coord = principal * f.lambda.cwiseSqrt().asDiagonal();
    // The squared distance of each category in the Burt table, summed over every non-trivial
    // factor and not just the K kept. `allV` and `computed` must therefore match column for
    // column, which is why this branch depends on the dense decomposition.
    const VectorXd all2 = (c.cwiseInverse().asDiagonal() * f.allV.array().square().matrix()) * f.computed.array().square().matrix();
    cat.cos2 = cat.coord.array().square().colwise() / all2.array();
  } else {
    cat.coord = principal;
    cat.cos2 = cat.coord.array().square().colwise() / cat.dist2.array();
  }
  VectorXd coef(l.J);
  for (int j = 0; j < l.J; ++j) coef[j] = vtestCoefficient(count[j], l.nActive);
  // Reads the coordinates after the choice above, so the Burt v-tests carry the extra sqrt(lambda)
  // too. With lambda = 0.25, a principal coordinate of 0.8 counts as 0.4.
  cat.vtest = coef.asDiagonal() * cat.coord;
  return standard;
}

// The supplementary questions: their categories at the barycentres of their
// individuals (F over every individual), with cos^2, v-test and eta^2.
void supplementaryQuestions(const Layout& l, const Shares& shares, const Factors& f, const MatrixXd& F,
                            const VectorXd& sumF2, bool burt, MCAResult& res) {
  // All the supplementary questions' categories are stacked in one table, `at` being the first row
  // of the current question. Mass, inertia and contribution stay empty, since these categories
  // take no part in building the factors.
  const Index k = f.lambda.size();
  Index total = 0;
  for (const CodedQuestion& q : l.ind.supQuestions) total += static_cast<Index>(q.levels.size());
  CategoryFigures& sc = res.supCategories;
  sc.count = VectorXd::Zero(total);
  sc.dist2 = VectorXd::Zero(total);
  sc.coord = MatrixXd::Zero(total, k);
  sc.cos2 = sc.vtest = sc.coord;
  res.supEta2 = MatrixXd::Zero(static_cast<Index>(l.ind.supQuestions.size()), k);
  const VectorXd c = res.categories.mass;
  const MatrixXd allStandard = burt ? MatrixXd(c.cwiseSqrt().cwiseInverse().asDiagonal() * f.allV) : MatrixXd();
  for (std::size_t q = 0, at = 0; q < l.ind.supQuestions.size(); ++q) {
    const CodedQuestion& sq = l.ind.supQuestions[q];
    const Index m = static_cast<Index>(sq.levels.size());
    placeQuestion(l, sq, F, f.lambda, sumF2, sc, static_cast<Index>(at), res.supEta2, static_cast<Index>(q));
    if (burt) {
      // As the Burt table's supplementary rows: times sqrt(lambda), their cos^2 over every factor.
      const VectorXd all2 = supBurtSquares(l, shares, sq, allStandard);
      for (Index r = static_cast<Index>(at); r < static_cast<Index>(at) + m; ++r) {
        // The coordinates are rescaled first because the cos^2 and v-test that follow are
        // recomputed from them, replacing what placeQuestion wrote.
        sc.coord.row(r) = sc.coord.row(r).cwiseProduct(f.lambda.cwiseSqrt().transpose());
        sc.cos2.row(r) = sc.coord.row(r).array().square() / all2[r - static_cast<Index>(at)];
        sc.vtest.row(r) = sc.coord.row(r) * vtestCoefficient(sc.count[r], l.nActive);
      }
    }
    at += static_cast<std::size_t>(m);
  }
}

// The quantities' correlations with the factors over the active individuals.
MatrixXd correlations(const Layout& l, const MatrixXd& F, const VectorXd& meanF) {
  // Means and sums cover the active individuals alone, and `meanF` must have been taken over the
  // same ones. A quantity that is constant among them has no variance and gets a correlation of 0.
  const Index k = F.cols();
  MatrixXd r = MatrixXd::Zero(static_cast<Index>(l.ind.quantities.size()), k);
  for (std::size_t v = 0; v < l.ind.quantities.size(); ++v) {
    const std::vector<double>& x = l.ind.quantities[v].values;
    double mean = 0;
    for (std::size_t i = 0; i < l.n; ++i)
      if (!l.ind.supplementary[i]) mean += x[i];
    mean /= l.nActive;
    double sxx = 0;
    VectorXd sxf = VectorXd::Zero(k), sff = VectorXd::Zero(k);
    for (std::size_t i = 0; i < l.n; ++i) {
      if (l.ind.supplementary[i]) continue;
      const double dx = x[i] - mean;
      sxx += dx * dx;
      for (Index s = 0; s < k; ++s) {
        const double df = F(static_cast<Index>(i), s) - meanF[s];
        sxf[s] += dx * df;
        sff[s] += df * df;
      }
    }
    for (Index s = 0; s < k; ++s) r(static_cast<Index>(v), s) = sxx > 0 ? sxf[s] / std::sqrt(sxx * sff[s]) : 0.0;
  }
  return r;
}

// The rows of `from` at `index`.
MatrixXd rowsAt(const std::vector<std::size_t>& index, const MatrixXd& from) {
  // Keeps the order of `index`, so row r of the result belongs to individual index[r]. A vector
  // passes as a matrix of one column, which callers take back with col(0).
  MatrixXd out(static_cast<Index>(index.size()), from.cols());
  for (std::size_t r = 0; r < index.size(); ++r) out.row(static_cast<Index>(r)) = from.row(static_cast<Index>(index[r]));
  return out;
}

}  // namespace

// The order of the steps matters: the counts feed the decomposition, its factors give the
// categories' standard coordinates, these place the individuals, and the individuals in turn place
// the supplementary questions and the quantities.
MCAResult analyse(const Indicator& ind, const AnalysisOptions& options) {
  const Layout l(ind);
  const Shares shares(l);
  MCAResult res;
  res.method = options.method;
  res.individuals = ind.activeIndividuals;
  res.questions = l.Q;
  res.categoryCount = l.J;
  // The columns of one question add up to 1 for each individual, so each question costs one
  // dimension: 10 categories in 3 questions with 200 active individuals leave min(199, 7) = 7
  // factors.
  const int nontrivial = static_cast<int>(std::min<double>(l.nActive - 1, l.J - l.Q));
  if (nontrivial < 1)
    throw Failure(companion::fill(_("the active questions have {} categories in all for {} questions: there is no "
                                    "factor to extract"),
                                  {std::to_string(l.J), std::to_string(l.Q)}));
  // Small tables stay on one thread: 50,000 individuals with 4 questions make exactly 200,000
  // answers and do not pass the threshold.
  ca::WorkerPool pool(static_cast<double>(l.n) * l.Q > 2e5 ? ca::threadsFor(options.threads) : 1);
  const Progress progress = [&](const std::string& what) {
    if (options.progress) options.progress(what);
  };
  progress(_("counting the answers"));
  VectorXd count, squares;
  decomposition::columnSums(l, shares, pool, count, squares);
  // The sum of the categories' inertias, known without any eigenvalue, so it also serves the
  // Lanczos path. Without shared answers it equals J / Q - 1.
  const double indicatorTotal = ((squares.array() - count.array().square() / l.nActive) / (l.Q * count.array())).sum();

  const bool dense = options.decomposition == Decomposition::Dense ||
                     (options.decomposition == Decomposition::Auto && l.J <= denseCategories);
  // The Burt cos^2 needs every non-trivial eigenvector, which only the dense path supplies, hence
  // the refusal before any decomposition starts.
  const bool burt = options.method == Method::Burt;
  if (burt && !dense)
    throw Failure(companion::fill(_("the Burt table's figures need the dense decomposition: at most {} active "
                                    "categories, not {}"),
                                  {std::to_string(denseCategories), std::to_string(l.J)}));
  const int K = std::min(options.dims, nontrivial);
  const Factors f = dense ? decomposition::denseFactors(l, shares, count, nontrivial, K, pool, progress)
                          : decomposition::lanczosFactors(l, shares, count, K, pool, progress);
  res.lanczos = !dense;
  res.products = f.products;
  res.allKnown = f.allKnown;
  res.burtInertia = f.burtInertia;
  res.indicatorEigenvalues = f.lambda;
  // The Burt table's eigenvalues are the squares of the indicator's, 0.4 becoming 0.16. The
  // unsquared ones are kept apart because MCAResult::contribution divides by them.
  res.eigenvalues = burt ? VectorXd(f.lambda.array().square()) : f.lambda;
  res.allEigenvalues = burt ? VectorXd(f.computed.array().square()) : f.computed;
  res.totalInertia = burt ? f.burtInertia : indicatorTotal;
  decomposition::adjustedInertias(l, f, res);

  progress(_("the categories"));
  const MatrixXd standard = activeCategories(l, f, count, squares, burt, res);

  // The individuals: their coordinates kept once (the active ones' figures
  // are read from them), those of the supplementary ones apart.
  progress(_("the individuals"));
  // Must be given the standard coordinates, not those stored in res.categories. Not const, so that
  // the matrix can be moved into the result at the end.
  MatrixXd F = individualsOn(l, shares, standard, pool);
  const VectorXd d2 = individualDistances(l, shares, count, pool);
  // Splits the survey's individuals into two lists, each in increasing order; the rows of the
  // figures below follow them.
  for (std::size_t i = 0; i < l.n; ++i) (ind.supplementary[i] ? res.supIndividuals : res.individualsFigures).index.push_back(i);
  const bool anySup = !res.supIndividuals.index.empty();
  res.supIndividuals.coord = rowsAt(res.supIndividuals.index, F);
  res.supIndividuals.dist2 = rowsAt(res.supIndividuals.index, d2).col(0);
  res.individualsFigures.dist2 = anySup ? VectorXd(rowsAt(res.individualsFigures.index, d2).col(0)) : d2;
  const Index k = f.lambda.size();
  VectorXd sumF2 = VectorXd::Zero(k), meanF = VectorXd::Zero(k);
  for (std::size_t i = 0; i < l.n; ++i)
    if (!ind.supplementary[i]) {
      sumF2 += F.row(static_cast<Index>(i)).array().square().matrix().transpose();
      meanF += F.row(static_cast<Index>(i)).transpose();
    }
  meanF /= l.nActive;
  supplementaryQuestions(l, shares, f, F, sumF2, burt, res);
  res.quantitative = correlations(l, F, meanF);
  // Left to the end because it may empty F, which the supplementary questions and the correlations
  // read. Without supplementary individuals the matrix is handed over, sparing a second copy.
  res.individualsFigures.coord = anySup ? rowsAt(res.individualsFigures.index, F) : std::move(F);
  return res;
}

}  // namespace meridot::mca
