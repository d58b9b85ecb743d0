#include "mca/indicator.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::mca {

using ca::said;
using companion::Failure;
using companion::fill;

namespace {

bool listed(const std::vector<int>& list, int c) { return std::find(list.begin(), list.end(), c) != list.end(); }

// A share as a per cent with two decimals ("2.50 %"), with the decimal separator of the language.
std::string shareText(double share, const ca::Language& l) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f %%", 100 * share);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = l.decimalSeparator;
  return s;
}

// The answers of the active individuals to each category.
std::vector<std::size_t> countsOf(const std::vector<std::int32_t>& codes, std::size_t levels,
                                  const std::vector<char>& sup) {
  std::vector<std::size_t> n(levels, 0);
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (!sup[i] && codes[i] != missingAnswer) ++n[static_cast<std::size_t>(codes[i])];
  return n;
}

// Renumbers the codes through `to` (a category's new code, or missingAnswer)
// and keeps the names of the categories left.
void recode(Question& q, const std::vector<std::int32_t>& to, const std::vector<std::string>& names) {
  for (std::int32_t& c : q.codes)
    if (c != missingAnswer) c = to[static_cast<std::size_t>(c)];
  q.levels = names;
}

// FactoMineR's ventilation without its random draw: the individuals of a rare
// category go, in their order, to the other categories of the question so
// that each has received its share of them (in proportion to its frequency)
// at every step.
void spread(Question& q, double level, const std::vector<char>& sup, std::vector<Note>& notes) {
  const std::vector<std::size_t> n = countsOf(q.codes, q.levels.size(), sup);
  const double answered = static_cast<double>(std::accumulate(n.begin(), n.end(), std::size_t{0}));
  std::vector<char> rare(n.size());
  std::size_t rareCount = 0;
  for (std::size_t k = 0; k < n.size(); ++k) rareCount += rare[k] = static_cast<double>(n[k]) / answered < level;
  if (rareCount == 0 || rareCount == n.size()) return;
  if (n.size() - rareCount == 1) {
    notes.push_back(noteIn([&](const ca::Language& l) {
      return fill(said(l, "question {}: its rare categories are kept, since one category alone is frequent"), {q.name});
    }));
    return;
  }
  std::vector<std::int32_t> to(n.size(), 0);
  std::vector<std::string> names;
  std::vector<double> weight;
  for (std::size_t k = 0; k < n.size(); ++k)
    if (!rare[k]) {
      to[k] = static_cast<std::int32_t>(names.size());
      names.push_back(q.levels[k]);
      weight.push_back(static_cast<double>(n[k]));
    }
  const double kept = std::accumulate(weight.begin(), weight.end(), 0.0);
  std::vector<double> given(names.size(), 0);
  double spreadSoFar = 0;
  for (std::size_t k = 0; k < n.size(); ++k) {
    if (!rare[k]) continue;
    notes.push_back(noteIn([&](const ca::Language& l) {
      return fill(said(l, "question {}: category {} ({} of the individuals) spread over the others in proportion to "
                          "their frequencies"),
                  {q.name, q.levels[k], shareText(n[k] / answered, l)});
    }));
  }
  for (std::int32_t& c : q.codes) {
    if (c == missingAnswer) continue;
    if (!rare[static_cast<std::size_t>(c)]) {
      c = to[static_cast<std::size_t>(c)];
      continue;
    }
    spreadSoFar += 1;
    std::size_t best = 0;
    double most = -1e300;
    for (std::size_t l = 0; l < names.size(); ++l) {
      const double owed = spreadSoFar * weight[l] / kept - given[l];
      if (owed > most) {
        most = owed;
        best = l;
      }
    }
    given[best] += 1;
    c = static_cast<std::int32_t>(best);
  }
  q.levels = names;
}

// An ordered question: a rare category joins its next neighbour (the last one
// its previous), as FactoMineR does for ordered factors, until none is rare.
void merge(Question& q, double level, const std::vector<char>& sup, std::vector<Note>& notes) {
  for (;;) {
    const std::vector<std::size_t> n = countsOf(q.codes, q.levels.size(), sup);
    const double answered = static_cast<double>(std::accumulate(n.begin(), n.end(), std::size_t{0}));
    if (n.size() < 2) return;
    std::size_t j = 0;
    while (j < n.size() && static_cast<double>(n[j]) / answered >= level) ++j;
    if (j == n.size()) return;
    const std::size_t a = j + 1 < n.size() ? j : j - 1, b = a + 1;
    const std::string joined = q.levels[a] + "." + q.levels[b];
    notes.push_back(noteIn([&](const ca::Language& l) {
      return fill(said(l, "question {}: category {} ({} of the individuals) merged with its neighbour into {}"),
                  {q.name, q.levels[j], shareText(n[j] / answered, l), joined});
    }));
    std::vector<std::int32_t> to(n.size());
    std::vector<std::string> names;
    for (std::size_t k = 0; k < n.size(); ++k) {
      if (k == b) {
        to[k] = to[a];
        continue;
      }
      to[k] = static_cast<std::int32_t>(names.size());
      names.push_back(k == a ? joined : q.levels[k]);
    }
    recode(q, to, names);
  }
}

// A missing answer as the category "NA" of its question.
void missingAsLevel(Question& q) {
  if (std::find(q.codes.begin(), q.codes.end(), missingAnswer) == q.codes.end()) return;
  const std::int32_t na = static_cast<std::int32_t>(q.levels.size());
  q.levels.push_back("NA");
  for (std::int32_t& c : q.codes)
    if (c == missingAnswer) c = na;
}

// The categories no active individual gives, left out of the question; a
// supplementary individual who gives one of them cannot be placed.
void dropEmpty(Question& q, const std::vector<char>& sup, bool active) {
  const std::vector<std::size_t> n = countsOf(q.codes, q.levels.size(), sup);
  std::vector<std::int32_t> to(n.size(), missingAnswer);
  std::vector<std::string> names;
  for (std::size_t k = 0; k < n.size(); ++k)
    if (n[k] > 0) {
      to[k] = static_cast<std::int32_t>(names.size());
      names.push_back(q.levels[k]);
    } else if (active) {
      throw Failure(fill(_("question {}: category {} is given by supplementary individuals alone: make these answers "
                           "missing, or the individuals active"),
                         {q.name, q.levels[k]}));
    }
  if (names.size() != n.size()) recode(q, to, names);
}

CodedQuestion coded(Question&& q) {
  CodedQuestion c;
  c.name = std::move(q.name);
  c.levels = std::move(q.levels);
  c.codes = std::move(q.codes);
  return c;
}

// The names shown, as FactoMineR names them: a category's text, or
// QUESTION_TEXT for every category of a question that shares the text of one
// of its categories with another question, QUESTION.y for the bare y and n,
// QUESTION.NA for the missing answers (which are no shared text).
void labelCategories(std::vector<CodedQuestion*> all) {
  std::map<std::string, int> uses;
  for (CodedQuestion* q : all)
    for (const std::string& l : std::set<std::string>(q->levels.begin(), q->levels.end()))
      if (l != "NA") ++uses[l];
  for (CodedQuestion* q : all) {
    q->labels.clear();
    const bool shares = std::any_of(q->levels.begin(), q->levels.end(), [&](const std::string& l) { return l != "NA" && uses[l] > 1; });
    for (const std::string& l : q->levels) {
      if (l == "NA") q->labels.push_back(q->name + ".NA");
      else if (shares) q->labels.push_back(q->name + "_" + l);
      else if (l == "y" || l == "n" || l == "Y" || l == "N") q->labels.push_back(q->name + "." + l);
      else q->labels.push_back(l);
    }
  }
}

// The individuals of the survey and which of them are supplementary, its
// identifiers and the note of its bytes read as '?'.
void takeIndividuals(Survey& survey, const PrepareOptions& options, Indicator& ind) {
  ind.individuals = survey.individuals;
  ind.source = survey.source;
  ind.ids = std::move(survey.ids);
  if (survey.unmappedNameBytes > 0)
    ind.notes.push_back(noteIn([&](const ca::Language& l) {
      return companion::unmappedBytesNote(survey.unmappedNameBytes, l.text != nullptr);
    }));
  ind.supplementary.assign(ind.individuals, 0);
  for (std::size_t i : options.supIndividuals) {
    if (i >= ind.individuals)
      throw Failure(fill(_("supplementary individual {}: the survey has {} individuals"),
                         {std::to_string(i + 1), std::to_string(ind.individuals)}));
    ind.supplementary[i] = 1;
  }
  ind.activeIndividuals = static_cast<std::size_t>(std::count(ind.supplementary.begin(), ind.supplementary.end(), 0));
  if (ind.activeIndividuals < 2) throw Failure(_("the analysis needs at least two active individuals"));
}

// A numeric supplementary question, a missing value replaced by the mean.
QuantitativeQuestion quantityOf(Question& q, int c) {
  if (!q.numeric) throw Failure(fill(_("question {} was not read as numbers"), {q.name}));
  QuantitativeQuestion v;
  v.name = q.name;
  v.column = c;
  double sum = 0, count = 0;
  for (std::size_t i = 0; i < q.values.size(); ++i)
    if (!std::isnan(q.values[i])) {
      sum += q.values[i];
      count += 1;
    }
  if (count == 0) throw Failure(fill(_("question {}: no value at all"), {q.name}));
  const double mean = sum / count;
  for (double& x : q.values)
    if (std::isnan(x)) x = mean;
  v.values = std::move(q.values);
  return v;
}

// A supplementary question: its missing answers a category, its rare
// categories spread, those no active individual gives left out.
void addSupplementary(Question& q, int c, const PrepareOptions& options, Indicator& ind) {
  missingAsLevel(q);
  if (options.ventilation > 0) spread(q, options.ventilation, ind.supplementary, ind.notes);
  dropEmpty(q, ind.supplementary, false);
  ind.supQuestions.push_back(coded(std::move(q)));
  ind.supQuestions.back().column = c;
}

// An active question, its rare categories spread or merged and its missing
// answers counted as the options say; refused when it is an identifier, left
// out with a note when it tells no one apart.
void addActive(Question& q, int c, const PrepareOptions& options, Indicator& ind) {
  if (options.ventilation > 0 && q.levels.size() > 1) {
    if (listed(options.ordered, c)) merge(q, options.ventilation, ind.supplementary, ind.notes);
    else spread(q, options.ventilation, ind.supplementary, ind.notes);
  }
  if (options.missing == MissingAnswers::Level) missingAsLevel(q);
  dropEmpty(q, ind.supplementary, true);
  const std::vector<std::size_t> n = countsOf(q.codes, q.levels.size(), ind.supplementary);
  const std::size_t answered = std::accumulate(n.begin(), n.end(), std::size_t{0});
  if (q.levels.size() > options.maxCategories ||
      (ind.activeIndividuals >= 20 && q.levels.size() == ind.activeIndividuals))
    throw Failure(fill(_("question {} has {} categories for {} individuals: an identifier rather than a question; "
                         "name it with --id-col, or leave it out as supplementary (--sup-vars), or allow more "
                         "categories with --max-categories (now {})"),
                       {q.name, std::to_string(q.levels.size()), std::to_string(ind.activeIndividuals),
                        std::to_string(options.maxCategories)}));
  if (answered == 0) {
    ind.notes.push_back(noteIn([&](const ca::Language& l) {
      return fill(said(l, "question {}: no active individual answers it; left out"), {q.name});
    }));
    return;
  }
  if (q.levels.size() < 2) {
    ind.notes.push_back(noteIn([&](const ca::Language& l) {
      return q.levels.empty()
                 ? fill(said(l, "question {}: a single category among the active individuals tells no one apart; "
                                "left out (name it with --sup-vars to keep it out of the analysis)"),
                        {q.name})
                 : fill(said(l, "question {}: a single category ({}) among the active individuals tells no one "
                                "apart; left out (name it with --sup-vars to keep it out of the analysis)"),
                        {q.name, q.levels[0]});
    }));
    return;
  }
  CodedQuestion cq = coded(std::move(q));
  cq.column = c;
  if (options.missing == MissingAnswers::Average && answered < ind.activeIndividuals) {
    cq.hasAverage = true;
    for (std::size_t k = 0; k < n.size(); ++k) cq.shares.push_back(static_cast<double>(n[k]) / static_cast<double>(answered));
  }
  cq.offset = ind.categories;
  ind.categories += static_cast<std::int32_t>(cq.levels.size());
  ind.active.push_back(std::move(cq));
}

}  // namespace

Indicator prepare(Survey survey, const PrepareOptions& options) {
  Indicator ind;
  takeIndividuals(survey, options, ind);
  const int width = static_cast<int>(survey.questions.size());
  for (const std::vector<int>* list : {&options.supQuestions, &options.quantitative, &options.ordered})
    for (int c : *list)
      if (c < 0 || c >= width)
        throw Failure(fill(_("question {}: the survey has {} questions"), {std::to_string(c + 1), std::to_string(width)}));
  for (int c = 0; c < width; ++c) {
    Question& q = survey.questions[static_cast<std::size_t>(c)];
    if (listed(options.quantitative, c)) ind.quantities.push_back(quantityOf(q, c));
    else if (listed(options.supQuestions, c)) addSupplementary(q, c, options, ind);
    else addActive(q, c, options, ind);
  }
  if (ind.active.empty()) throw Failure(_("no active question is left for the analysis"));
  std::vector<CodedQuestion*> all;
  for (CodedQuestion& q : ind.active) all.push_back(&q);
  for (CodedQuestion& q : ind.supQuestions) all.push_back(&q);
  labelCategories(all);
  return ind;
}

}  // namespace meridot::mca
