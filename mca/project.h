// New individuals placed on a stored result (the JSON document of --json):
// the transition formula from the categories' standard coordinates, so that a
// survey's second wave lands on the first one's map.
#pragma once
#include <Eigen/Dense>
#include <filesystem>
#include <string>
#include <vector>

#include "mca/survey.h"

namespace meridot::mca {

struct StoredQuestion {
  std::string name;
  std::vector<std::string> levels;
  Eigen::VectorXd count;      // n_j of the analysis
  Eigen::MatrixXd standard;   // category x factor
};

struct Projection {
  std::string source;
  double individuals = 0;     // n of the analysis
  std::vector<StoredQuestion> questions;
  Eigen::VectorXd eigenvalues;  // the indicator's, of the factors stored
};

struct Projected {
  std::vector<std::string> names;  // of the new individuals
  Eigen::VectorXd dist2;
  Eigen::MatrixXd coord;
  std::vector<std::string> notes;
};

// Reads the result; companion::Failure when it is not one meridot-mca wrote.
Projection readProjection(const std::filesystem::path& json);
// Places every individual of `survey`: each active question of the result
// found by its name; an answer the result does not know, or none, counts as
// the question's average (its categories' shares), with a note.
Projected project(const Projection& projection, const Survey& survey);
std::string projectedReport(const Projection& projection, const Projected& placed, std::size_t lines);
std::string projectedCsv(const Projected& placed);

}  // namespace meridot::mca
