// The survey as the analysis takes it: the active questions with their
// categories (missing answers counted as the options say, rare categories
// spread or merged), the supplementary questions and quantities, and which
// individuals are supplementary. The indicator table is never built: each
// question keeps one code per individual.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mca/survey.h"

namespace meridot::mca {

enum class MissingAnswers {
  Level,    // a missing answer is a category of its own, "NA"
  Average,  // the individual gets the shares of the question's categories among those who answered
};

struct PrepareOptions {
  std::vector<int> supQuestions;       // 0-based columns of the survey (its questions, the identifier left out)
  std::vector<int> quantitative;       // numeric supplementary questions, 0-based
  std::vector<std::size_t> supIndividuals;  // 0-based
  std::vector<int> ordered;            // questions whose rare categories merge into a neighbour
  MissingAnswers missing = MissingAnswers::Level;
  double ventilation = 0;              // a category of fewer than this share of the individuals is spread
  std::size_t maxCategories = 1000;    // more categories than this: an identifier, not a question
};

// A categorical question ready for the analysis.
struct CodedQuestion {
  std::string name;
  std::vector<std::string> levels;     // as read ("NA" for the missing answers counted as a category)
  std::vector<std::string> labels;     // as shown: unique over the survey, as FactoMineR names them
  std::vector<std::int32_t> codes;     // per individual; missingAnswer: the shares below (Average only)
  std::vector<double> shares;          // Average: the categories' shares among the active answerers
  bool hasAverage = false;             // some individual takes the shares
  std::int32_t offset = 0;             // of its first category among the active categories
  int column = 0;                      // the question's in the survey, 0-based
};

struct QuantitativeQuestion {
  std::string name;
  std::vector<double> values;          // per individual, a missing value replaced by the mean
  int column = 0;                      // the question's in the survey, 0-based
};

struct Indicator {
  std::size_t individuals = 0;         // all of them, the supplementary ones included
  std::vector<char> supplementary;     // per individual
  std::size_t activeIndividuals = 0;
  std::vector<CodedQuestion> active, supQuestions;
  std::vector<QuantitativeQuestion> quantities;
  std::int32_t categories = 0;         // J: the active categories
  std::vector<std::string> notes;      // what was changed or left out, in words
  std::vector<std::string> ids;        // of the individuals, or empty
  std::string source;
};

// The survey made ready; companion::Failure for what cannot be analysed
// (an identifier as a question, a category that only supplementary
// individuals give, fewer than one active question left).
Indicator prepare(Survey survey, const PrepareOptions& options);

}  // namespace meridot::mca
