// Multiple correspondence analysis: the correspondence analysis of the
// indicator table of the active questions (or of their Burt table), with
// the individuals, categories and questions of the survey placed on its
// factors. The indicator table is never built: the Burt table is counted
// from the codes when the categories are few, and beyond, the indicator's
// standardized residuals are an operator for the Lanczos iterations.
#pragma once
#include <Eigen/Dense>
#include <functional>
#include <string>
#include <vector>

#include "mca/indicator.h"

namespace meridot::mca {

enum class Method { Indicator, Burt };
enum class Decomposition { Auto, Dense, Lanczos };

struct AnalysisOptions {
  int dims = 5;
  Method method = Method::Indicator;
  Decomposition decomposition = Decomposition::Auto;
  int threads = 0;  // 0: every core
  std::function<void(const std::string&)> progress;
};

// The categories of a set of questions, in the order of the questions.
struct CategoryFigures {
  Eigen::VectorXd count;      // n_j: how many active individuals give it (a share for a missing answer's average)
  Eigen::VectorXd mass, dist2, inertia;
  Eigen::MatrixXd coord, contribution, cos2, vtest;  // category x factor; contribution in per cent (active only)
};

// The individuals: their coordinates and distances alone, the rest read
// from them (a survey of millions keeps one matrix of them, not three).
struct IndividualFigures {
  std::vector<std::size_t> index;  // 0-based individuals of the survey
  Eigen::VectorXd dist2;
  Eigen::MatrixXd coord;
  double cos2(Eigen::Index r, Eigen::Index s) const { return coord(r, s) * coord(r, s) / dist2[r]; }
};

// An eigenvalue correction: the adjusted inertias of the factors whose
// indicator eigenvalue exceeds 1/Q, and their shares in per cent.
struct Correction {
  Eigen::VectorXd inertia, percent;
  double total = 0;
  bool available = false;
};

struct MCAResult {
  Method method = Method::Indicator;
  std::size_t individuals = 0;       // active
  int questions = 0;                 // Q, active
  int categoryCount = 0;             // J, active
  Eigen::VectorXd indicatorEigenvalues;  // of the factors kept
  Eigen::VectorXd eigenvalues;       // as reported: the indicator's, or their squares for the Burt table
  Eigen::VectorXd allEigenvalues;    // every non-trivial one (as reported) when all are known, else those computed
  bool allKnown = false;
  double totalInertia = 0;           // as reported
  double burtInertia = 0;            // the sum of the squared indicator eigenvalues (when known)
  Correction benzecri, greenacre;
  bool lanczos = false;
  int products = 0;
  CategoryFigures categories, supCategories;
  Eigen::MatrixXd eta2, supEta2;     // question x factor
  Eigen::MatrixXd quantitative;      // correlations with the factors: quantity x factor
  IndividualFigures individualsFigures, supIndividuals;
  std::vector<Note> notes;
  // An active individual's contribution to a factor, in per cent: F^2 / (n lambda).
  double contribution(Eigen::Index r, Eigen::Index s) const {
    const double f = individualsFigures.coord(r, s);
    return 100.0 * f * f / (static_cast<double>(individuals) * indicatorEigenvalues[s]);
  }
};

// The categories' count above which the decomposition is Lanczos's.
inline constexpr int denseCategories = 1500;

// Throws companion::Failure when there is nothing to analyse (a single
// category in all) or the iterations do not converge.
MCAResult analyse(const Indicator& indicator, const AnalysisOptions& options);

}  // namespace meridot::mca
