/*
 * Finds which questions, categories and quantities are linked to each factor of an analysis, and
 * writes the findings as French text, CSV or JSON. describeAxes fits each variable separately on
 * the active individuals' coordinates, lets ca::describeAxes pick the links at the given level,
 * then turns the variable numbers it returns back into names and v-tests. The result must come
 * from the same indicator, because v-tests are found by row position. A v-test of NAN means there
 * is none, and each of the three writers shows that in its own way.
 */
#include "mca/axes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ca/core/axes.h"
#include "ca/core/parallel.h"
#include "ca/output.h"
#include "companion/support.h"
#include "mca/output.h"

namespace meridot::mca {

using Eigen::Index;
using Eigen::MatrixXd;

namespace {

// A question described, and where the analysis keeps its categories' v-tests.
struct Described {
  // Both pointers refer to the caller's indicator and result and own nothing.
  const CodedQuestion* question = nullptr;
  const MatrixXd* vtest = nullptr;  // the analysis's categories (active or supplementary)
  // For supplementary questions this is a running total: after one with 3 categories, the next
  // starts at row 3.
  Index first = 0;                  // the question's first row in them
};

// The codes of the active individuals, in `codes` or, when every individual
// is active and answers, the question's own; the number of categories, one
// more when some answer is missing and shared out.
int codesOf(const CodedQuestion& q, const std::vector<std::size_t>& individuals, std::vector<std::int32_t>& codes,
            const std::vector<std::int32_t>*& used) {
  // Missing answers become one extra category after the real ones: with 3 levels, codes 0 to 2 are
  // kept, a missing answer becomes 3 and the function returns 4. `used` may point at `codes`,
  // which must then live as long as it is read.
  const auto missing = static_cast<std::int32_t>(q.levels.size());
  used = &q.codes;
  if (individuals.size() == q.codes.size() && std::none_of(q.codes.begin(), q.codes.end(), [](std::int32_t c) { return c < 0; }))
    return missing;
  used = &codes;
  codes.resize(individuals.size());
  bool shared = false;
  for (std::size_t r = 0; r < individuals.size(); ++r) {
    const std::int32_t c = q.codes[individuals[r]];
    codes[r] = c >= 0 ? c : missing;
    shared = shared || c < 0;
  }
  return missing + (shared ? 1 : 0);
}

}  // namespace

DescribedAxes describeAxes(const Indicator& ind, const MCAResult& result, double level, int threads) {
  const IndividualFigures& iv = result.individualsFigures;
  // Every active individual has the same weight.
  const Eigen::VectorXd weights = Eigen::VectorXd::Ones(iv.coord.rows());
  // The questions in the survey's order, each with where its categories' figures are.
  std::vector<Described> questions;
  for (const CodedQuestion& q : ind.active) questions.push_back({&q, &result.categories.vtest, q.offset});
  Index supFirst = 0;
  for (const CodedQuestion& q : ind.supQuestions) {
    questions.push_back({&q, &result.supCategories.vtest, supFirst});
    supFirst += static_cast<Index>(q.levels.size());
  }
  // Sorting has to come before the fits: the links refer to variables by their place in these
  // sorted lists. Active and supplementary questions are mixed here, each still carrying its own
  // v-test table.
  std::stable_sort(questions.begin(), questions.end(),
                   [](const Described& a, const Described& b) { return a.question->column < b.question->column; });
  std::vector<const QuantitativeQuestion*> quantities;
  for (const QuantitativeQuestion& q : ind.quantities) quantities.push_back(&q);
  std::stable_sort(quantities.begin(), quantities.end(),
                   [](const QuantitativeQuestion* a, const QuantitativeQuestion* b) { return a->column < b->column; });

  // One question or quantity a part, each fitted on its own.
  const std::size_t variables = questions.size() + quantities.size();
  // The work is counted as individuals times variables: 100,000 individuals with 10 variables stay
  // on one thread, with 11 they exceed 1,048,576 and use several.
  ca::WorkerPool pool(iv.index.size() * variables > (1u << 20) ? ca::threadsFor(threads) : 1);
  std::vector<ca::QualitativeFit> qualitative(questions.size());
  std::vector<ca::QuantitativeFit> quantitative(quantities.size());
  // Parts number the questions first, then the quantities: with 5 questions, part 7 is quantity 2.
  // Each part writes only its own slot of vectors sized beforehand, so no lock is needed.
  pool.run(static_cast<int>(variables), [&](int part) {
    const auto k = static_cast<std::size_t>(part);
    if (k < questions.size()) {
      std::vector<std::int32_t> codes;
      const std::vector<std::int32_t>* used = nullptr;
      const int levels = codesOf(*questions[k].question, iv.index, codes, used);
      qualitative[k] = ca::qualitativeFit(iv.coord, weights, *used, levels);
      return;
    }
    const QuantitativeQuestion& q = *quantities[k - questions.size()];
    if (iv.index.size() == q.values.size()) {  // every individual active
      quantitative[k - questions.size()] = ca::quantitativeFit(iv.coord, weights, q.values);
      return;
    }
    std::vector<double> values(iv.index.size());
    // Brings the values into the row order of the coordinates, which hold active individuals only.
    for (std::size_t r = 0; r < iv.index.size(); ++r) values[r] = q.values[iv.index[r]];
    quantitative[k - questions.size()] = ca::quantitativeFit(iv.coord, weights, values);
  });

  DescribedAxes out;
  out.level = level;
  const auto described = ca::describeAxes(quantitative, qualitative, level);
  for (std::size_t s = 0; s < described.size(); ++s) {
    const ca::AxisDescription& a = described[s];
    AxisLines lines;
    for (const ca::Link& l : a.quantitative) lines.quantitative.push_back({quantities[l.variable]->name, l.value, l.pValue, NAN});
    for (const ca::Link& l : a.qualitative) lines.qualitative.push_back({questions[l.variable].question->name, l.value, l.pValue, NAN});
    for (const ca::Link& l : a.categories) {
      const Described& d = questions[l.variable];
      const auto k = static_cast<std::size_t>(l.category);
      // The extra category made for missing answers has no row in the analysis's table, so reading
      // one would run into the next question or past the end.
      const double vtest = k < d.question->levels.size() ? (*d.vtest)(d.first + static_cast<Index>(k), static_cast<Index>(s)) : NAN;
      lines.categories.push_back({categoryName(*d.question, k), l.value, l.pValue, vtest});
    }
    out.axes.push_back(std::move(lines));
  }
  return out;
}

namespace {

// The buffer bounds the text at 63 characters; snprintf cuts anything longer.
std::string figure(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// JSON has no notation for NaN or infinity, so a v-test that does not exist is written as null.
std::string jsonNumber(double v) { return std::isfinite(v) ? ca::numberText(v) : "null"; }

}  // namespace

// A heading appears only when its list has lines, and an axis with nothing in any of the three
// lists gets a sentence saying so. Axes are numbered from 1.
std::string axesReport(const DescribedAxes& d) {
  std::string s = "Description des axes (p \xE2\x89\xA4 " + figure("%g", d.level) + ")\n";
  for (std::size_t a = 0; a < d.axes.size(); ++a) {
    const AxisLines& l = d.axes[a];
    s += "\nAxe " + std::to_string(a + 1) + "\n";
    auto part = [&](const char* title, const std::vector<AxisLine>& lines, bool withVTest) {
      if (lines.empty()) return;
      s += std::string("  ") + title + "\n";
      for (const AxisLine& line : lines) {
        s += "    " + companion::shownName(line.name) + "  " + figure("%.4f", line.value) + "  " + figure("%.3e", line.pValue);
        if (withVTest && std::isfinite(line.vTest)) s += "  " + figure("%.3f", line.vTest);
        s += "\n";
      }
    };
    part("Variables quantitatives (corr\xC3\xA9lation, p) :", l.quantitative, false);
    part("Variables qualitatives (R\xC2\xB2, p) :", l.qualitative, false);
    part("Modalit\xC3\xA9s (estimation, p, v-test) :", l.categories, true);
    if (l.quantitative.empty() && l.qualitative.empty() && l.categories.empty())
      s += "  aucune variable ni modalit\xC3\xA9 au seuil\n";
  }
  return s + "\n";
}

// All three kinds of link share the same six columns, told apart by `part`. A v-test that is not
// finite leaves its field empty, so the column count holds.
std::string axesCsv(const DescribedAxes& d) {
  std::string s = "axis,part,name,value,p_value,v_test\n";
  for (std::size_t a = 0; a < d.axes.size(); ++a) {
    auto part = [&](const char* name, const std::vector<AxisLine>& lines) {
      for (const AxisLine& l : lines)
        s += std::to_string(a + 1) + "," + name + "," + ca::csvField(l.name) + "," + ca::numberText(l.value) + "," +
             ca::numberText(l.pValue) + "," + (std::isfinite(l.vTest) ? ca::numberText(l.vTest) : std::string()) + "\n";
    };
    part("quantitative", d.axes[a].quantitative);
    part("qualitative", d.axes[a].qualitative);
    part("category", d.axes[a].categories);
  }
  return s;
}

// Every axis carries all three arrays, empty ones included, so a reader can count on the keys. The
// value's key changes with the kind of link: correlation, r2 or estimate.
std::string axesJson(const DescribedAxes& d) {
  std::string s = "{\"level\": " + ca::numberText(d.level) + ", \"axes\": [";
  for (std::size_t a = 0; a < d.axes.size(); ++a) {
    s += std::string(a ? ", " : "") + "{\"axis\": " + std::to_string(a + 1);
    auto part = [&](const char* name, const char* value, const std::vector<AxisLine>& lines, bool withVTest) {
      s += std::string(", \"") + name + "\": [";
      for (std::size_t q = 0; q < lines.size(); ++q) {
        s += std::string(q ? ", " : "") + "{\"name\": " + ca::jsonString(lines[q].name) + ", \"" + value +
             "\": " + jsonNumber(lines[q].value) + ", \"p_value\": " + jsonNumber(lines[q].pValue);
        // The key is present for categories alone, even when its value is null.
        if (withVTest) s += ", \"v_test\": " + jsonNumber(lines[q].vTest);
        s += "}";
      }
      s += "]";
    };
    part("quantitative", "correlation", d.axes[a].quantitative, false);
    part("qualitative", "r2", d.axes[a].qualitative, false);
    part("categories", "estimate", d.axes[a].categories, true);
    s += "}";
  }
  return s + "]}";
}

}  // namespace meridot::mca
