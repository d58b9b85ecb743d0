/*
 * Turns a finished analysis into what the user reads or stores: a text report, CSV tables, a JSON
 * document, a factor file with its names, and a scree plot. Per-factor figures cover the factors
 * in r.eigenvalues, while the eigenvalue tables run over r.allEigenvalues. A category is found in
 * the figures by its running position over the questions, so names and rows must be walked in the
 * same order. Active points come before supplementary ones wherever both are written. The JSON
 * helpers leave brackets and commas for the next one to continue, so their order is fixed.
 */
#include "mca/output.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "ca/core/analysis.h"
#include "ca/core/parallel.h"
#include "ca/output.h"
#include "common/files.h"
#include "common/namesfile.h"
#include "companion/factors.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::mca {

namespace fs = std::filesystem;
using ca::csvField;
using ca::jsonString;
using ca::numberText;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using Index = std::ptrdiff_t;

namespace {

// A figure of the report, with the decimal separator of the user's language.
std::string fixed(double v, int decimals, int width) {
  // snprintf right-aligns the number in `width` and cuts it at the buffer's size; a width of 0
  // adds no padding, as for the totals within a sentence.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
  const char separator = companion::decimalSeparator();
  for (char* c = buf; *c; ++c)
    if (*c == '.') *c = separator;
  return buf;
}

// Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are skipped,
// so "é", two bytes long, counts as one.
std::size_t displayWidth(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Cut or padded to `width` characters (UTF-8).
std::string fit(const std::string& s, std::size_t width) {
  std::string t;
  std::size_t n = 0;
  for (char ch : s) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
      // The cut falls only where a new character starts, so a character of several bytes is kept
      // whole or left out whole. n never passes width, which keeps the subtraction below from
      // wrapping round.
      if (n == width) break;
      ++n;
    }
    t.push_back(ch);
  }
  return t + std::string(width - n, ' ');
}

// The number of factors kept, which sets the columns of the per-factor tables; r.allEigenvalues
// may be longer.
int factors(const MCAResult& r) { return static_cast<int>(r.eigenvalues.size()); }

// JSON has no notation for infinity or NaN, so such a figure becomes null, which parseJson reads
// back as a Null value.
std::string jsonNumber(double v) { return std::isfinite(v) ? numberText(v) : "null"; }

std::string jsonRow(const MatrixXd& m, Index i) {
  std::string s = "[";
  for (Index f = 0; f < m.cols(); ++f) s += (f ? ", " : "") + jsonNumber(m(i, f));
  return s + "]";
}

// The categories of a set of questions as (question, position in the figures).
template <typename F>
void forCategories(const std::vector<CodedQuestion>& questions, F&& f) {
  // The position runs on from one question to the next and is not reset: after a question of two
  // categories, the first category of the following one is at 2. The rows of CategoryFigures are
  // read by this position.
  Index at = 0;
  for (const CodedQuestion& q : questions)
    for (std::size_t k = 0; k < q.levels.size(); ++k) f(q, k, at++);
}

// A table of the report: one line a point, for each factor the columns named.
struct Column {
  const char* title;
  // Not owned: the matrix must live until factorTable returns. It has a row for each name and a
  // column for each factor shown.
  const MatrixXd* values;
  int decimals;
};

// Writes the factors in blocks of three, repeating the names in each block, so that lines stay
// short: with k = 5 the first block holds Dim.1 to Dim.3 and the second Dim.4 and Dim.5. With k =
// 0 only the closing blank line is written.
void factorTable(std::string& out, const std::vector<std::string>& names, const std::vector<Column>& columns,
                 const std::vector<std::function<double(Index, Index)>>& extra, int k) {
  std::size_t w = 6;
  // The name column fits the longest name, but stays between 6 and 22 characters; fit cuts the
  // longer names.
  for (const std::string& n : names) w = std::max(w, std::min<std::size_t>(displayWidth(n), 22));
  const std::size_t per = columns.size() + extra.size();
  for (int first = 0; first < k; first += 3) {
    const int last = std::min(k, first + 3);
    out += fit("", w);
    for (int f = first; f < last; ++f) {
      out += " |";
      for (std::size_t c = 0; c < per; ++c) {
        // The first column of each factor is headed by the factor's number instead of its own
        // title, which is why callers give it an empty one. The columns of `extra` have no title.
        const std::string title = c == 0 ? "Dim." + std::to_string(f + 1) : columns.size() > c ? columns[c].title : "";
        // Padded by characters rather than bytes, to line up with the 8-wide figures below. The
        // minimum keeps the unsigned subtraction from wrapping when a title is longer than 8.
        out += fit("", 8 - std::min<std::size_t>(8, displayWidth(title))) + title;
      }
    }
    out += "\n";
    for (std::size_t n = 0; n < names.size(); ++n) {
      out += fit(names[n], w);
      for (int f = first; f < last; ++f) {
        out += " |";
        for (const Column& c : columns) out += fixed((*c.values)(static_cast<Index>(n), f), c.decimals, 8);
        for (const auto& e : extra) out += fixed(e(static_cast<Index>(n), f), 3, 8);
      }
      out += "\n";
    }
  }
  out += "\n";
}

}  // namespace

// Names a category by its question and level. A k past the last level counts as a missing answer,
// and "NA" is qualified by the question: for a question Sex it gives "Sex=Sex.NA".
std::string categoryName(const CodedQuestion& q, std::size_t k) {
  const std::string level = k < q.levels.size() ? q.levels[k] : "NA";
  return q.name + "=" + (level == "NA" ? q.name + ".NA" : level);
}

// An individual without an identifier goes by its place in the survey, counted from 1: i = 0 gives
// "1". This holds both when the survey has no identifiers and when a single one is empty.
std::string individualName(const Indicator& ind, std::size_t i) {
  return i < ind.ids.size() && !ind.ids[i].empty() ? ind.ids[i] : std::to_string(i + 1);
}

namespace {

// The title of the report, the table analysed and how it was decomposed.
void reportHeading(std::string& out, const Indicator& ind, const MCAResult& r) {
  out += std::string(_("MULTIPLE CORRESPONDENCE ANALYSIS")) + "   " + ind.source + "\n\n";
  out += companion::fill(_("{} active individuals, {} active questions, {} categories"),
                         {std::to_string(r.individuals), std::to_string(r.questions), std::to_string(r.categoryCount)}) +
         "\n";
  // The number of products is given only for the Lanczos iterations; a full decomposition has none
  // to report.
  out += std::string(_("Table analysed: ")) + (r.method == Method::Burt ? _("the Burt table") : _("the indicator table")) +
         "; " + (r.lanczos ? companion::fill(_("Lanczos iterations ({} products)"), {std::to_string(r.products)})
                           : std::string(_("full decomposition"))) +
         "\n\n";
}

// The eigenvalues, their shares and the running shares, eight factors a block.
void eigenvalueTable(std::string& out, const MCAResult& r) {
  out += std::string(_("Eigenvalues")) + "\n";
  const VectorXd& shown = r.allEigenvalues;
  const Index cols = shown.size();
  std::vector<std::string> rows = {_("Variance"), _("% of var."), _("Cumulative % of var.")};
  double running = 0;
  std::vector<std::vector<double>> values(3);
  for (Index f = 0; f < cols; ++f) {
    // Shares are taken of the total inertia, not of the sum of the eigenvalues listed, so the
    // running share reaches 100 only if the list holds all the inertia. An eigenvalue of 0.5 in a
    // total of 2 is 25%.
    const double pct = 100.0 * shown[f] / r.totalInertia;
    running += pct;
    values[0].push_back(shown[f]);
    values[1].push_back(pct);
    values[2].push_back(running);
  }
  // The values are computed beforehand for all factors, so the running share carries over from
  // block to block: 20 eigenvalues make blocks of 8, 8 and 4.
  for (Index first = 0; first < cols; first += 8) {
    const Index last = std::min(cols, first + 8);
    out += fit("", 22);
    for (Index f = first; f < last; ++f) {
      const std::string t = "Dim." + std::to_string(f + 1);
      out += std::string(9 - std::min<std::size_t>(9, t.size()), ' ') + t;
    }
    out += "\n";
    for (std::size_t line = 0; line < 3; ++line) {
      out += fit(rows[line], 22);
      for (Index f = first; f < last; ++f) out += fixed(values[line][static_cast<std::size_t>(f)], 3, 9);
      out += "\n";
    }
    out += "\n";
  }
  out += std::string(_("Total inertia: ")) + fixed(r.totalInertia, 6, 0) + "\n\n";
}

// Benzécri's or Greenacre's adjusted inertias when the options ask for them.
void adjustedInertias(std::string& out, const MCAResult& r, const ReportOptions& options) {
  // A null pointer means that neither correction was asked for, and nothing is written. A
  // correction asked for but not available gets a line that sends the reader to the notes.
  const Correction* c = options.correction == Shown::Benzecri ? &r.benzecri
                        : options.correction == Shown::Greenacre ? &r.greenacre
                                                                 : nullptr;
  if (c && c->available) {
    // The literal is split after the two bytes of "é" because a hexadecimal escape takes in every
    // hexadecimal digit that follows: joined up, the "c" of "cri" would become part of it.
    out += std::string(options.correction == Shown::Benzecri ? _("Benz\xC3\xA9""cri's adjusted inertias")
                                                             : _("Greenacre's adjusted inertias")) +
           "\n" + fit("", 22);
    for (Index f = 0; f < c->inertia.size(); ++f) {
      const std::string t = "Dim." + std::to_string(f + 1);
      out += std::string(11 - std::min<std::size_t>(11, t.size()), ' ') + t;
    }
    out += "\n" + fit(_("Adjusted inertia"), 22);
    for (Index f = 0; f < c->inertia.size(); ++f) out += fixed(c->inertia[f], 7, 11);
    out += "\n" + fit(_("% of adjusted"), 22);
    double run = 0;
    for (Index f = 0; f < c->inertia.size(); ++f) out += fixed(c->percent[f], 3, 11);
    out += "\n" + fit(_("Cumulative %"), 22);
    // The running share is added up inside the argument, so the factors must be visited once each
    // and in order.
    for (Index f = 0; f < c->inertia.size(); ++f) out += fixed(run += c->percent[f], 3, 11);
    out += "\n";
    if (options.correction == Shown::Greenacre)
      out += std::string(_("Adjusted total inertia: ")) + fixed(c->total, 6, 0) + "\n";
    out += "\n";
  } else if (c) {
    out += std::string(_("The adjusted inertias are not known: see the notes")) + "\n\n";
  }
}

// The first individuals, active then supplementary, on the k factors.
void individualsSection(std::string& out, const Indicator& ind, const MCAResult& r, const ReportOptions& options, int k) {
  const IndividualFigures& iv = r.individualsFigures;
  // individualLines limits the active and the supplementary table separately; at 0 the active
  // table is left out, heading included.
  const std::size_t shownInd = std::min(options.individualLines, iv.index.size());
  if (shownInd > 0) {
    out += (shownInd < iv.index.size() ? companion::fill(_("Individuals (the {} first)"), {std::to_string(shownInd)})
                                       : std::string(_("Individuals"))) +
           "\n";
    std::vector<std::string> names;
    // The first rows are copied into local matrices because factorTable takes pointers to matrices
    // with one row a name. Contributions of individuals come from r.contribution, one value at a
    // time, so that only those of the lines shown are asked for.
    MatrixXd coord = iv.coord.topRows(static_cast<Index>(shownInd)), ctr(coord.rows(), k), cos2(coord.rows(), k);
    for (std::size_t n = 0; n < shownInd; ++n) {
      names.push_back(companion::shownName(individualName(ind, iv.index[n])));
      for (int f = 0; f < k; ++f) {
        ctr(static_cast<Index>(n), f) = r.contribution(static_cast<Index>(n), f);
        cos2(static_cast<Index>(n), f) = iv.cos2(static_cast<Index>(n), f);
      }
    }
    factorTable(out, names, {{"", &coord, 3}, {"ctr", &ctr, 3}, {"cos2", &cos2, 3}}, {}, k);
  }
  const IndividualFigures& si = r.supIndividuals;
  if (!si.index.empty()) {
    const std::size_t m = std::min(options.individualLines, si.index.size());
    out += (m < si.index.size() ? companion::fill(_("Supplementary individuals (the {} first)"), {std::to_string(m)})
                                : std::string(_("Supplementary individuals"))) +
           "\n";
    std::vector<std::string> names;
    // Supplementary individuals take no part in building the factors, so their table has no ctr
    // column.
    MatrixXd coord = si.coord.topRows(static_cast<Index>(m)), cos2(coord.rows(), k);
    for (std::size_t n = 0; n < m; ++n) {
      names.push_back(companion::shownName(individualName(ind, si.index[n])));
      for (int f = 0; f < k; ++f) cos2(static_cast<Index>(n), f) = si.cos2(static_cast<Index>(n), f);
    }
    factorTable(out, names, {{"", &coord, 3}, {"cos2", &cos2, 3}}, {}, k);
  }
}

// The categories, then the questions, active then supplementary, on the k factors.
void questionsSection(std::string& out, const Indicator& ind, const MCAResult& r, int k) {
  std::vector<std::string> names;
  // The names are gathered in the order of the rows of r.categories; factorTable pairs the two by
  // position alone. Only the report passes names through shownName: the files take them as they
  // are.
  forCategories(ind.active, [&](const CodedQuestion& q, std::size_t m, Index) { names.push_back(companion::shownName(q.labels[m])); });
  out += std::string(_("Categories")) + "\n";
  factorTable(out, names,
              {{"", &r.categories.coord, 3}, {"ctr", &r.categories.contribution, 3}, {"cos2", &r.categories.cos2, 3},
               {"v.test", &r.categories.vtest, 3}},
              {}, k);
  std::vector<std::string> questions;
  for (const CodedQuestion& q : ind.active) questions.push_back(companion::shownName(q.name));
  out += std::string(_("Categorical variables (eta2)")) + "\n";
  // One row a question here, in the order of ind.active, not one a category.
  factorTable(out, questions, {{"", &r.eta2, 3}}, {}, k);
  if (!ind.supQuestions.empty()) {
    // The vectors of names are used again for the next table, so they are emptied first; names
    // left over would shift each row and read past the figures.
    names.clear();
    forCategories(ind.supQuestions, [&](const CodedQuestion& q, std::size_t m, Index) { names.push_back(companion::shownName(q.labels[m])); });
    out += std::string(_("Supplementary categories")) + "\n";
    // As with individuals, supplementary categories are placed on the factors afterwards and have
    // no contribution to show.
    factorTable(out, names,
                {{"", &r.supCategories.coord, 3}, {"cos2", &r.supCategories.cos2, 3}, {"v.test", &r.supCategories.vtest, 3}},
                {}, k);
    questions.clear();
    for (const CodedQuestion& q : ind.supQuestions) questions.push_back(companion::shownName(q.name));
    out += std::string(_("Supplementary categorical variables (eta2)")) + "\n";
    factorTable(out, questions, {{"", &r.supEta2, 3}}, {}, k);
  }
  if (!ind.quantities.empty()) {
    questions.clear();
    for (const QuantitativeQuestion& q : ind.quantities) questions.push_back(companion::shownName(q.name));
    out += std::string(_("Supplementary continuous variables (correlations)")) + "\n";
    factorTable(out, questions, {{"", &r.quantitative, 3}}, {}, k);
  }
}

}  // namespace

// Builds the whole report in one string, section after section, with the same k for each table by
// factor.
std::string reportText(const Indicator& ind, const MCAResult& r, const ReportOptions& options) {
  const int k = factors(r);
  std::string out;
  reportHeading(out, ind, r);
  eigenvalueTable(out, r);
  adjustedInertias(out, r, options);
  individualsSection(out, ind, r, options, k);
  questionsSection(out, ind, r, k);
  return ca::withoutTrailingBlanks(out);
}

// One line for each of r.allEigenvalues. Figures go through numberText and not fixed, which would
// put in the user's decimal separator: a comma there would split the field.
std::string eigenvaluesCsv(const MCAResult& r) {
  std::string s = "factor,eigenvalue,percent,cumulative_percent,benzecri,benzecri_percent,greenacre,greenacre_percent\n";
  double running = 0;
  for (Index f = 0; f < r.allEigenvalues.size(); ++f) {
    const double pct = 100.0 * r.allEigenvalues[f] / r.totalInertia;
    running += pct;
    s += std::to_string(f + 1) + "," + numberText(r.allEigenvalues[f]) + "," + numberText(pct) + "," + numberText(running);
    for (const Correction* c : {&r.benzecri, &r.greenacre}) {
      // A correction may cover fewer factors than there are eigenvalues, or be unavailable. Its
      // two fields are then left empty, so that each line keeps the header's eight fields.
      if (c->available && f < c->inertia.size()) s += "," + numberText(c->inertia[f]) + "," + numberText(c->percent[f]);
      else s += ",,";
    }
    s += "\n";
  }
  return s;
}

// One line a category, with 8 + 4k fields: 16 for two factors. The figures are grouped by kind,
// all the coordinates first, then ctr, cos2 and vtest, and the loops in `lines` must follow the
// order of the header.
std::string categoriesCsv(const Indicator& ind, const MCAResult& r) {
  const int k = factors(r);
  std::string s = "kind,question,category,label,count,mass,dist2,inertia";
  for (const char* q : {"coord", "ctr", "cos2", "vtest"})
    for (int f = 1; f <= k; ++f) s += std::string(",") + q + "_F" + std::to_string(f);
  s += "\n";
  auto lines = [&](const char* kind, const std::vector<CodedQuestion>& qs, const CategoryFigures& c, bool active) {
    forCategories(qs, [&](const CodedQuestion& q, std::size_t m, Index j) {
      s += std::string(kind) + "," + csvField(q.name) + "," + csvField(q.levels[m]) + "," + csvField(q.labels[m]) + "," +
           numberText(c.count[j]) + "," + (active ? numberText(c.mass[j]) : "") + "," + numberText(c.dist2[j]) + "," +
           (active ? numberText(c.inertia[j]) : "");
      for (const MatrixXd* v : {&c.coord, &c.contribution, &c.cos2, &c.vtest})
        for (int f = 0; f < k; ++f) s += "," + (active || v != &c.contribution ? numberText((*v)(j, f)) : "");
      s += "\n";
    });
  };
  lines("active", ind.active, r.categories, true);
  lines("supplementary", ind.supQuestions, r.supCategories, false);
  return s;
}

// Squared correlation ratios and correlations share the columns F1 to Fk; the first field tells
// which of them a line holds.
std::string variablesCsv(const Indicator& ind, const MCAResult& r) {
  const int k = factors(r);
  std::string s = "kind,question";
  for (int f = 1; f <= k; ++f) s += ",F" + std::to_string(f);
  s += "\n";
  auto lines = [&](const char* kind, const std::string& name, const MatrixXd& m, Index row) {
    s += std::string(kind) + "," + csvField(name);
    for (int f = 0; f < k; ++f) s += "," + numberText(m(row, f));
    s += "\n";
  };
  for (std::size_t q = 0; q < ind.active.size(); ++q) lines("eta2", ind.active[q].name, r.eta2, static_cast<Index>(q));
  for (std::size_t q = 0; q < ind.supQuestions.size(); ++q)
    lines("eta2_supplementary", ind.supQuestions[q].name, r.supEta2, static_cast<Index>(q));
  for (std::size_t q = 0; q < ind.quantities.size(); ++q)
    lines("correlation", ind.quantities[q].name, r.quantitative, static_cast<Index>(q));
  return s;
}

namespace {

// One line of the individuals' file.
void individualLine(const Indicator& ind, const MCAResult& r, const IndividualFigures& set, bool active, Index i,
                    std::string& s) {
  const int k = factors(r);
  // i is the row in this set's figures, `at` the individual's place in the whole survey. With
  // supplementary individuals set apart the two differ: use i for the figures and `at` for the
  // name and the number, which is written from 1.
  const std::size_t at = set.index[static_cast<std::size_t>(i)];
  s += active ? "active," : "supplementary,";
  s += std::to_string(at + 1);
  s += ',';
  s += csvField(individualName(ind, at));
  s += ',';
  s += numberText(set.dist2[i]);
  for (int f = 0; f < k; ++f) (s += ',') += numberText(set.coord(i, f));
  for (int f = 0; f < k; ++f) {
    s += ',';
    // r.contribution goes by the row among the active individuals, so a supplementary row must not
    // be passed to it; its fields stay empty between their commas.
    if (active) s += numberText(r.contribution(i, f));
  }
  for (int f = 0; f < k; ++f) (s += ',') += numberText(set.cos2(i, f));
  s += '\n';
}

}  // namespace

void writeIndividualsCsv(const Indicator& ind, const MCAResult& r, companion::Output& out, int threads) {
  const int k = factors(r);
  std::string header = "kind,index,id,dist2";
  for (const char* q : {"coord", "ctr", "cos2"})
    for (int f = 1; f <= k; ++f) header += std::string(",") + q + "_F" + std::to_string(f);
  out.write(header + "\n");
  // The lines made by every thread, a batch at a time, and written in their order.
  const std::size_t total = r.individualsFigures.index.size() + r.supIndividuals.index.size();
  // Up to 100000 individuals, one thread does the work.
  ca::WorkerPool pool(total > 100000 ? ca::threadsFor(threads) : 1);
  constexpr std::size_t linesPerPart = 2048;
  // A batch has two parts for each thread and each part 2048 lines: a pool of size 4 makes 8
  // parts, or 16384 lines, and part 3 of the first batch holds rows 6144 to 8191. Memory thus
  // depends on the batch and not on the number of individuals.
  const int parts = 2 * pool.size();
  std::vector<std::string> texts(static_cast<std::size_t>(parts));
  for (const IndividualFigures* set : {&r.individualsFigures, &r.supIndividuals}) {
    const bool active = set == &r.individualsFigures;
    const std::size_t n = set->index.size();
    for (std::size_t from = 0; from < n; from += linesPerPart * static_cast<std::size_t>(parts)) {
      pool.run(parts, [&](int p) {
        std::string& t = texts[static_cast<std::size_t>(p)];
        // Needed even for a part without lines: in the last batch a part may start past n, and its
        // text from the batch before would be written again. Each part touches only its own
        // string, so the threads need no lock.
        t.clear();
        const std::size_t first = from + linesPerPart * static_cast<std::size_t>(p);
        for (std::size_t i = first; i < std::min(n, first + linesPerPart); ++i)
          individualLine(ind, r, *set, active, static_cast<Index>(i), t);
      });
      // Writing waits until run has returned, and goes by part number, so the file is the same
      // whatever the number of threads.
      for (const std::string& t : texts) out.write(t);
    }
  }
}

namespace {

// The members of the JSON document on the eigenvalues: all of them, those of
// the indicator table, and the adjusted inertias.
void jsonEigenvalues(std::string& s, const MCAResult& r, int k) {
  // Each member written here ends with a comma, so another member must follow.
  s += "  \"eigenvalues\": [";
  double running = 0;
  for (Index f = 0; f < r.allEigenvalues.size(); ++f) {
    const double pct = 100.0 * r.allEigenvalues[f] / r.totalInertia;
    running += pct;
    s += std::string(f ? "," : "") + "\n    {\"factor\": " + std::to_string(f + 1) + ", \"value\": " +
         jsonNumber(r.allEigenvalues[f]) + ", \"percent\": " + jsonNumber(pct) + ", \"cumulative\": " + jsonNumber(running) + "}";
  }
  s += "\n  ],\n";
  s += "  \"indicatorEigenvalues\": [";
  // Only the k factors kept, where the list above has all the eigenvalues.
  for (Index f = 0; f < k; ++f) s += (f ? ", " : "") + jsonNumber(r.indicatorEigenvalues[f]);
  s += "],\n";
  for (const auto& [name, c] : {std::pair<const char*, const Correction*>{"benzecri", &r.benzecri}, {"greenacre", &r.greenacre}}) {
    s += "  \"" + std::string(name) + "\": ";
    if (!c->available) {
      // The key is written even without a correction, with null for its value.
      s += "null,\n";
      continue;
    }
    s += "{\"total\": " + jsonNumber(c->total) + ", \"inertia\": [";
    for (Index f = 0; f < c->inertia.size(); ++f) s += (f ? ", " : "") + jsonNumber(c->inertia[f]);
    s += "], \"percent\": [";
    for (Index f = 0; f < c->percent.size(); ++f) s += (f ? ", " : "") + jsonNumber(c->percent[f]);
    s += "]},\n";
  }
}

// The active and the supplementary questions, the active ones with what
// placing new individuals needs: the categories' counts and standard coordinates.
void jsonQuestions(std::string& s, const Indicator& ind, const MCAResult& r) {
  // Standard coordinates are the principal ones divided by the root of the analysed table's
  // eigenvalue. For the Burt table that eigenvalue is the square of the indicator's, so the
  // divisor is the indicator eigenvalue itself. With 0.25, an indicator coordinate of 0.5 is
  // divided by 0.5 and a Burt coordinate of 0.25 by 0.25: both give 1. VectorXd gives the two
  // branches a common type.
  const MatrixXd standard = r.categories.coord * (r.method == Method::Burt ? r.indicatorEigenvalues.cwiseInverse()
                                                                           : VectorXd(r.indicatorEigenvalues.cwiseSqrt().cwiseInverse()))
                                                     .asDiagonal();
  auto questions = [&](const char* key, const std::vector<CodedQuestion>& qs, const CategoryFigures& c, const MatrixXd& eta2,
                       bool active) {
    s += "  \"" + std::string(key) + "\": [";
    // Declared outside the loop over the questions, since it is the running position of
    // forCategories and must not start again at each question.
    Index j = 0;
    for (std::size_t q = 0; q < qs.size(); ++q) {
      s += std::string(q ? "," : "") + "\n    {\"name\": " + jsonString(qs[q].name) + ", \"eta2\": " +
           jsonRow(eta2, static_cast<Index>(q)) + ", \"categories\": [";
      for (std::size_t m = 0; m < qs[q].levels.size(); ++m, ++j) {
        s += std::string(m ? "," : "") + "\n      {\"level\": " + jsonString(qs[q].levels[m]) + ", \"label\": " +
             jsonString(qs[q].labels[m]) + ", \"count\": " + jsonNumber(c.count[j]) + ", \"dist2\": " +
             jsonNumber(c.dist2[j]) + ", \"coord\": " + jsonRow(c.coord, j);
        // `standard` has rows for the active categories only, so j must not index it for the
        // supplementary ones.
        if (active)
          s += ", \"std\": " + jsonRow(standard, j) + ", \"ctr\": " + jsonRow(c.contribution, j);
        s += ", \"cos2\": " + jsonRow(c.cos2, j) + ", \"vtest\": " + jsonRow(c.vtest, j) + "}";
      }
      s += "]}";
    }
    s += qs.empty() ? "],\n" : "\n  ],\n";
  };
  questions("activeQuestions", ind.active, r.categories, r.eta2, true);
  questions("supplementaryQuestions", ind.supQuestions, r.supCategories, r.supEta2, false);
}

// The quantitative questions' correlations with the factors, and the notes.
void jsonQuantitiesAndNotes(std::string& s, const Indicator& ind, const MCAResult& r) {
  s += "  \"quantitative\": [";
  for (std::size_t q = 0; q < ind.quantities.size(); ++q)
    s += std::string(q ? "," : "") + "\n    {\"name\": " + jsonString(ind.quantities[q].name) + ", \"correlation\": " +
         jsonRow(r.quantitative, static_cast<Index>(q)) + "}";
  s += ind.quantities.empty() ? "],\n" : "\n  ],\n";
  s += "  \"notes\": [";
  // One index runs over both lists, the preparation's notes before the analysis's: with two of the
  // first, n = 2 is r.notes[0]. The array is left open, and writeJson closes it.
  for (std::size_t n = 0; n < ind.notes.size() + r.notes.size(); ++n)
    s += (n ? ", " : "") + jsonString(n < ind.notes.size() ? ind.notes[n].english : r.notes[n - ind.notes.size()].english);
}

// The individuals, active then supplementary, written a megabyte at a time;
// s holds what is not written yet.
void jsonIndividuals(std::string& s, const Indicator& ind, const MCAResult& r, std::ostream& out) {
  // Shared by both sets, so that a comma also separates the last active individual from the first
  // supplementary one.
  bool first = true;
  for (const IndividualFigures* set : {&r.individualsFigures, &r.supIndividuals}) {
    for (std::size_t n = 0; n < set->index.size(); ++n) {
      const Index i = static_cast<Index>(n);
      s += std::string(first ? "" : ",") + "\n    {\"index\": " + std::to_string(set->index[n] + 1) + ", \"id\": " +
           jsonString(individualName(ind, set->index[n])) + ", \"supplementary\": " +
           (set == &r.supIndividuals ? "true" : "false") + ", \"dist2\": " + jsonNumber(set->dist2[i]) +
           ", \"coord\": " + jsonRow(set->coord, i) + "}";
      first = false;
      // Tested after each whole individual, so s may pass 1048576 bytes by part of one record.
      // What remains at the end is left for the caller to write.
      if (s.size() > (1u << 20)) {
        out << s;
        s.clear();
      }
    }
  }
  // Closes the array and the document itself, so nothing may be added after it.
  s += first ? "]\n}\n" : "\n  ]\n}\n";
}

}  // namespace

void writeJson(const Indicator& ind, const MCAResult& r, std::ostream& out) {
  const int k = factors(r);
  std::string s = "{\n";
  s += "  \"survey\": " + jsonString(ind.source) + ",\n";
  s += "  \"method\": " + std::string(r.method == Method::Burt ? "\"burt\"" : "\"indicator\"") + ",\n";
  s += "  \"activeIndividuals\": " + std::to_string(r.individuals) + ",\n";
  s += "  \"questions\": " + std::to_string(r.questions) + ",\n";
  s += "  \"categories\": " + std::to_string(r.categoryCount) + ",\n";
  s += "  \"totalInertia\": " + jsonNumber(r.totalInertia) + ",\n";
  jsonEigenvalues(s, r, k);
  jsonQuestions(s, ind, r);
  jsonQuantitiesAndNotes(s, ind, r);
  // Closes the notes left open by jsonQuantitiesAndNotes and opens the array that jsonIndividuals
  // fills.
  s += "],\n  \"individuals\": [";
  out << s;
  // Without this the part already written would come out a second time with the first individuals.
  s.clear();
  jsonIndividuals(s, ind, r, out);
  out << s;
}

void writeFactorFiles(const Indicator& ind, const MCAResult& r, bool individuals, companion::Output& fac,
                      companion::Output& names) {
  std::vector<std::string> pointNames;
  std::vector<const MatrixXd*> sources;
  forCategories(ind.active, [&](const CodedQuestion& q, std::size_t m, Index) { pointNames.push_back(q.labels[m]); });
  forCategories(ind.supQuestions, [&](const CodedQuestion& q, std::size_t m, Index) { pointNames.push_back(q.labels[m]); });
  // Taken before the individuals are added to pointNames, so it counts the categories alone: the
  // categories are the rows of the factor file and the individuals, if wanted, its columns.
  const Index rows = static_cast<Index>(pointNames.size());
  Index columns = 0;
  if (individuals) {
    for (const IndividualFigures* set : {&r.individualsFigures, &r.supIndividuals})
      for (std::size_t i : set->index) pointNames.push_back(individualName(ind, i));
    columns = static_cast<Index>(r.individualsFigures.index.size() + r.supIndividuals.index.size());
  }
  std::string s = companion::factorFileFirstLine(static_cast<std::size_t>(rows), static_cast<std::size_t>(columns));
  auto put = [&](const MatrixXd& m, Index i) {
    // Each point takes exactly four coordinates, whatever the number of factors: with two factors
    // the last two are 0, and factors past the fourth are left out.
    for (Index f = 0; f < 4; ++f) s += companion::factorFileNumber(f < m.cols() ? m(i, f) : 0.0);
  };
  // The points must come in the order of pointNames: active categories, supplementary categories,
  // active individuals, supplementary individuals. The two files are matched by position only.
  for (Index j = 0; j < r.categories.coord.rows(); ++j) put(r.categories.coord, j);
  for (Index j = 0; j < r.supCategories.coord.rows(); ++j) put(r.supCategories.coord, j);
  if (individuals) {
    for (Index i = 0; i < r.individualsFigures.coord.rows(); ++i) put(r.individualsFigures.coord, i);
    for (Index i = 0; i < r.supIndividuals.coord.rows(); ++i) put(r.supIndividuals.coord, i);
  }
  fac.write(s);
  // The record of a table the points do not come from: the map says the names cannot be checked.
  const TableRecord record{static_cast<int>(rows), static_cast<int>(columns), 0};
  names.write(meridot::namesFileBytes(record, pointNames));
}

void writeScree(const MCAResult& r, companion::ImageFormat format, companion::Output& output) {
  // Borrows the scree plot of the ca code by filling in a ca::Result with just the eigenvalues and
  // the total inertia; its other members keep their defaults. fullDecomposition is set whatever
  // r.lanczos says.
  ca::Result shown;
  shown.fullDecomposition = true;
  shown.allEigenvalues = r.allEigenvalues;
  shown.eigenvalues = r.eigenvalues;
  shown.totalInertia = r.totalInertia;
  ca::writeScreePlot(shown, format, output);
}

}  // namespace meridot::mca
