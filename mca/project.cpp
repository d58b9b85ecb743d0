/*
 * Places the individuals of a new survey on the factors of an earlier analysis, without repeating
 * that analysis. readProjection loads the saved JSON into a Projection: the counts and standard
 * coordinates of each active question's categories, with one eigenvalue per factor. project finds
 * each question and category by its exact name, so their order in the new survey does not matter,
 * and adds up coordinates and squared distances. projectedReport and projectedCsv then turn the
 * Projected into text, computing each cos2 from those two.
 */
#include "mca/project.h"

#include <cstdio>
#include <map>

#include "ca/output.h"
#include "companion/i18n.h"
#include "companion/support.h"
#include "companion/json.h"

namespace meridot::mca {

namespace fs = std::filesystem;
using companion::Failure;
using companion::JsonValue;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

Projection readProjection(const fs::path& path) {
  const std::string text = companion::readWholeFile(path);
  const JsonValue doc = companion::parseJson(text, path.string());
  const JsonValue& questions = doc["activeQuestions"];
  // The number of eigenvalues fixes k, the number of factors, for the whole projection; project
  // uses only their count, not their values.
  const JsonValue& eig = doc["indicatorEigenvalues"];
  if (questions.kind != JsonValue::Kind::Array || eig.kind != JsonValue::Kind::Array ||
      doc["activeIndividuals"].kind != JsonValue::Kind::Number)
    throw Failure(path.string() + ": not a result of meridot-mca --json");
  Projection p;
  p.source = doc["survey"].text;
  p.individuals = doc["activeIndividuals"].number;
  const Index k = static_cast<Index>(eig.items.size());
  p.eigenvalues.resize(k);
  for (Index f = 0; f < k; ++f) p.eigenvalues[f] = eig.items[static_cast<std::size_t>(f)].number;
  for (const JsonValue& q : questions.items) {
    StoredQuestion s;
    s.name = q["name"].text;
    const std::vector<JsonValue>& cats = q["categories"].items;
    s.count.resize(static_cast<Index>(cats.size()));
    s.standard.resize(static_cast<Index>(cats.size()), k);
    for (std::size_t m = 0; m < cats.size(); ++m) {
      s.levels.push_back(cats[m]["level"].text);
      s.count[static_cast<Index>(m)] = cats[m]["count"].number;
      const std::vector<JsonValue>& std = cats[m]["std"].items;
      // Checked before the copy, which reads k values and would run past the end of a shorter
      // list.
      if (static_cast<Index>(std.size()) != k) throw Failure(path.string() + ": a category without its coordinates");
      for (Index f = 0; f < k; ++f) s.standard(static_cast<Index>(m), f) = std[static_cast<std::size_t>(f)].number;
    }
    p.questions.push_back(std::move(s));
  }
  if (p.questions.empty() || k == 0) throw Failure(path.string() + ": a result without questions or factors");
  return p;
}

// F_s = (1/Q) sum_q z_q' G*_q,s and d^2 = (n/Q) sum_j z_j^2 / n_j - 1, with z_q
// the answer's indicator, or the question's shares when it is not known.
Projected project(const Projection& p, const Survey& survey) {
  Projected out;
  const std::size_t n = survey.individuals;
  const Index k = p.eigenvalues.size();
  const double Q = static_cast<double>(p.questions.size());
  out.coord = MatrixXd::Zero(static_cast<Index>(n), k);
  out.dist2 = VectorXd::Zero(static_cast<Index>(n));
  for (const StoredQuestion& sq : p.questions) {
    const Question* found = nullptr;
    // A numeric question of the same name does not count as a match. There is no break, so the
    // last of several questions with one name is taken.
    for (const Question& q : survey.questions)
      if (q.name == sq.name && !q.numeric) found = &q;
    if (!found) throw Failure(survey.source + ": no question " + sq.name + ", which the result's analysis has");
    std::map<std::string, Index> at;
    for (std::size_t m = 0; m < sq.levels.size(); ++m) at[sq.levels[m]] = static_cast<Index>(m);
    const auto na = at.find("NA");
    // The average stands in for an unknown answer. Counts 30 and 10 give shares 0.75 and 0.25;
    // averageD is then 0.5625/30 + 0.0625/10 = 0.025.
    const VectorXd shares = sq.count / sq.count.sum();
    const Eigen::RowVectorXd average = shares.transpose() * sq.standard;
    const double averageD = (shares.array().square() / sq.count.array()).sum();
    // Maps the new survey's level numbers to the stored rows; -1 marks a level the result does not
    // have, which then takes the average.
    std::vector<Index> code(found->levels.size(), -1);
    for (std::size_t m = 0; m < found->levels.size(); ++m) {
      auto it = at.find(found->levels[m]);
      if (it != at.end()) {
        code[m] = it->second;
      } else {
        out.notes.push_back(companion::fill(_("question {}: category {} is not in the result; its answers count as the question's average"),
                                            {sq.name, found->levels[m]}));
      }
    }
    std::size_t unanswered = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t c = found->codes[i];
      // Missing is tested first because its code is not an index into `code`. Such an answer takes
      // the stored category NA if the analysis had one, else the average, and only the latter is
      // counted for the note.
      Index j = c == missingAnswer ? (na != at.end() ? na->second : -1) : code[static_cast<std::size_t>(c)];
      if (c == missingAnswer && j < 0) ++unanswered;
      if (j >= 0) {
        out.coord.row(static_cast<Index>(i)) += sq.standard.row(j) / Q;
        out.dist2[static_cast<Index>(i)] += 1.0 / sq.count[j];
      } else {
        out.coord.row(static_cast<Index>(i)) += average / Q;
        out.dist2[static_cast<Index>(i)] += averageD;
      }
    }
    if (unanswered > 0)
      out.notes.push_back(companion::fill(_("question {}: {} missing answers count as the question's average"),
                                          {sq.name, std::to_string(unanswered)}));
  }
  // Done once every question has added its term. With 100 individuals, 2 questions and answers of
  // counts 25 and 50, the sum is 0.04 + 0.02 = 0.06 and the distance 100/2 × 0.06 - 1 = 2.
  out.dist2 = (p.individuals / Q * out.dist2.array() - 1).matrix();
  for (std::size_t i = 0; i < n; ++i)
    out.names.push_back(i < survey.ids.size() && !survey.ids[i].empty() ? survey.ids[i] : std::to_string(i + 1));
  return out;
}

std::string projectedReport(const Projection& p, const Projected& placed, std::size_t lines) {
  std::string s = std::string(_("New individuals placed on the result of ")) + p.source + "\n\n";
  const std::size_t shown = std::min(lines, placed.names.size());
  const Index k = placed.coord.cols();
  s += placed.names.size() > shown ? companion::fill(_("Individuals (the {} first)"), {std::to_string(shown)}) + "\n"
                                   : std::string(_("Individuals")) + "\n";
  char buf[64];
  s += std::string(12, ' ');
  for (Index f = 0; f < k; ++f) {
    std::snprintf(buf, sizeof buf, " | %7s %7s", ("Dim." + std::to_string(f + 1)).c_str(), "cos2");
    s += buf;
  }
  s += "\n";
  for (std::size_t i = 0; i < shown; ++i) {
    // The name is padded or cut to 12 bytes, the width left blank in the heading, so that the
    // columns line up.
    std::snprintf(buf, sizeof buf, "%-12.12s", placed.names[i].c_str());
    s += buf;
    for (Index f = 0; f < k; ++f) {
      const double x = placed.coord(static_cast<Index>(i), f);
      // cos2 is the share of the squared distance that the factor carries: a coordinate of 0.5
      // with dist2 2 gives 0.125.
      std::snprintf(buf, sizeof buf, " | %7.3f %7.3f", x, x * x / placed.dist2[static_cast<Index>(i)]);
      s += buf;
    }
    s += "\n";
  }
  return s;
}

std::string projectedCsv(const Projected& placed) {
  const Index k = placed.coord.cols();
  std::string s = "index,id,dist2";
  for (Index f = 1; f <= k; ++f) s += ",coord_F" + std::to_string(f);
  for (Index f = 1; f <= k; ++f) s += ",cos2_F" + std::to_string(f);
  s += "\n";
  for (std::size_t i = 0; i < placed.names.size(); ++i) {
    const Index r = static_cast<Index>(i);
    s += std::to_string(i + 1) + "," + ca::csvField(placed.names[i]) + "," + ca::numberText(placed.dist2[r]);
    // All the coordinates come first, then all the cos2, in two loops that must follow the order
    // of the header. Unlike the report, the file holds every individual.
    for (Index f = 0; f < k; ++f) s += "," + ca::numberText(placed.coord(r, f));
    for (Index f = 0; f < k; ++f) s += "," + ca::numberText(placed.coord(r, f) * placed.coord(r, f) / placed.dist2[r]);
    s += "\n";
  }
  return s;
}

}  // namespace meridot::mca
