// What describes each axis of a multiple correspondence analysis, as
// FactoMineR's dimdesc lists it: the supplementary quantities by their
// correlation with the individuals' coordinates on the axis, the questions
// (active and supplementary) by the R^2 of the one-way analysis of those
// coordinates, and their categories by their estimates, each with its
// p-value and kept where it is at most the level (0.05 by default).
#pragma once
#include <string>
#include <vector>

#include "mca/analysis.h"
#include "mca/indicator.h"

namespace meridot::mca {

// One line of an axis's description: a quantity's correlation, a question's
// R^2 or a category's estimate, its p-value, and for a category its v-test
// on the axis as the analysis gives it (NaN for the missing answers of a
// question counted by --na=average, which are no category of the analysis).
struct AxisLine {
  std::string name;  // the question, or QUESTION=CATEGORY
  double value = 0, pValue = 0, vTest = 0;
};

struct AxisLines {
  std::vector<AxisLine> quantitative, qualitative, categories;
};

struct DescribedAxes {
  double level = 0.05;
  std::vector<AxisLines> axes;  // each factor kept
};

// The active individuals' coordinates on each factor described by every
// question of the survey, in the survey's order: the missing answers a
// category of their question (QUESTION=QUESTION.NA), whatever --na says, a
// missing quantity its mean, as FactoMineR's analysis leaves them for
// dimdesc. A question of which the active individuals give fewer than two
// categories describes nothing. The questions are shared between `threads`
// threads (0: every core) when the survey is large.
DescribedAxes describeAxes(const Indicator& ind, const MCAResult& result, double level, int threads = 0);

// The report's section, BASE-axes-desc.csv, and the JSON document's member "axes_description".
std::string axesReport(const DescribedAxes& d);
std::string axesCsv(const DescribedAxes& d);
std::string axesJson(const DescribedAxes& d);

}  // namespace meridot::mca
