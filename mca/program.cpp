// meridot-mca: the multiple correspondence analysis of a survey in one command.
#include "mca/program.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "ca/output.h"
#include "ca/program.h"
#include "companion/i18n.h"
#include "companion/output.h"
#include "companion/support.h"
#include "mca/analysis.h"
#include "mca/clusters.h"
#include "mca/json.h"
#include "mca/output.h"
#include "mca/project.h"

namespace meridot::mca {

namespace fs = std::filesystem;
using companion::usageError;

namespace {

const char* const program = "meridot-mca";

const char* const help = N_(
    "Usage: meridot-mca [OPTION]... SURVEY\n"
    "       meridot-mca --project=NEW RESULT.json [OPTION]...\n"
    "Multiple correspondence analysis of a survey: individuals x questions, each\n"
    "answer a category. SURVEY is a CSV file (.csv, .tsv, .txt; a first row of\n"
    "question names; each distinct text of a column is a category, numbers too),\n"
    "an SPSS file (.sav, .zsav, .por), a Stata file (.dta) or a SAS file\n"
    "(.sas7bdat, .xpt), whose value labels name the categories and whose declared\n"
    "missing values are missing answers. The indicator table is never built.\n"
    "The report (eigenvalues, individuals, categories with ctr, cos2 and v.test,\n"
    "eta2 of the questions, the supplementary elements) is written on standard\n"
    "output. Columns are numbered from 1 as in the file, the identifier column\n"
    "included.\n"
    "\n"
    "  -k, --dims=K            the factors kept (default 5)\n"
    "      --id-col=N          column N holds the individuals' identifiers\n"
    "      --sup-vars=LIST     supplementary questions, e.g. 20-36 or 1,3,6-8\n"
    "      --quanti-sup=LIST   supplementary numeric questions: their correlations\n"
    "      --sup-ind=LIST      supplementary individuals (1-based, as the rows)\n"
    "      --method=M          indicator (default) or burt\n"
    "      --correction=C      benzecri or greenacre: the adjusted inertias\n"
    "      --na=M              level (default: a missing answer is the category NA\n"
    "                          of its question) or average (the shares of the\n"
    "                          question's categories among those who answered)\n"
    "      --ventilation=S     a category of fewer than the share S of the\n"
    "                          individuals (e.g. 0.05) is spread over the others\n"
    "                          in proportion to their frequencies\n"
    "      --ordered=LIST      questions whose rare categories join a neighbour\n"
    "      --max-categories=N  more categories make a question an identifier\n"
    "                          (default 1000)\n"
    "      --decomposition=D   auto (default), dense or lanczos\n"
    "      --threads=N         threads of the reading and the products (default:\n"
    "                          every core)\n"
    "  -o, --output=BASE       the base of the files written (default: SURVEY\n"
    "                          without its extension)\n"
    "      --csv               write BASE-eig.csv, BASE-cats.csv, BASE-vars.csv\n"
    "                          and BASE-ind.csv\n"
    "      --json=FILE         write the results as one JSON document (- for\n"
    "                          standard output)\n"
    "      --fac               write BASE.FAC and BASE.NOM (the categories) for\n"
    "                          meridot-map\n"
    "      --fac-ind           the individuals in BASE.FAC too\n"
    "      --scree[=FORMATS]   the eigenvalues as bars: BASE-scree.svg (FORMATS:\n"
    "                          a list of svg, png and pdf)\n"
    "      --clusters[=K]      Ward's clustering of the individuals on their\n"
    "                          factors, cut into K clusters (default auto), then\n"
    "                          consolidated by k-means: BASE-clusters.csv,\n"
    "                          BASE-clusters-desc.csv (the categories of each)\n"
    "                          and the tree as BASE-tree.nwk\n"
    "      --min-clusters=N, --max-clusters=N  the bounds of the automatic cut\n"
    "      --no-consolidation  the clusters of the tree's cut, as they are\n"
    "      --pre-clusters=N    past N individuals, the tree over the N centres of\n"
    "                          a first k-means (default 500 past 20000); none\n"
    "      --dendrogram[=FORMATS]  the tree drawn: BASE-tree.svg\n"
    "      --ind-lines=N       the individuals shown in the report (default 10)\n"
    "      --project=NEW       place the individuals of the survey NEW on the\n"
    "                          result RESULT.json written by --json\n"
    "  -q, --quiet             no report on standard output\n"
    "  -h, --help              show this help and end\n"
    "      --version           show the version and end\n"
    "\n"
    "Example: meridot-mca tea.csv --quanti-sup 19 --sup-vars 20-36\n"
    "\n"
    "Exit status: 0 done, 1 the survey cannot be analysed or a file cannot be read\n"
    "or written, 2 wrong command line.\n");

std::optional<long> wholeNumber(const std::string& s) {
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A whole number from lo to hi, or nullopt.
std::optional<long> numberIn(const std::string& s, long lo, long hi) {
  auto v = wholeNumber(s);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return v;
}

std::optional<std::vector<int>> columnList(const std::string& text) {
  auto list = ca::parseIndexListUpTo(text, 1000000);
  if (!list) return std::nullopt;
  return std::vector<int>(list->begin(), list->end());
}

// The value of a keyword option: true when `arg` is one of the words.
template <typename E>
bool chosen(const std::string& arg, std::initializer_list<std::pair<const char*, E>> words, E& to) {
  for (const auto& [word, value] : words)
    if (arg == word) {
      to = value;
      return true;
    }
  return false;
}

// The question of a column of the file (0-based): the identifier column counts in the file, not in the survey.
std::vector<int> questionsOf(const std::vector<int>& columns, int idColumn) {
  std::vector<int> out;
  for (int c : columns)
    if (c != idColumn) out.push_back(idColumn >= 0 && c > idColumn ? c - 1 : c);
  return out;
}

enum {
  optIdCol = 256, optSupVars, optQuantiSup, optSupInd, optMethod, optCorrection, optNa, optVentilation, optOrdered,
  optMaxCategories, optDecomposition, optThreads, optCsv, optJson, optFac, optFacInd, optScree, optIndLines,
  optProject, optVersion, optClusters, optMinClusters, optMaxClusters, optNoConsolidation, optPreClusters,
  optDendrogram
};
const option longOptions[] = {
    {"dims", required_argument, nullptr, 'k'},
    {"id-col", required_argument, nullptr, optIdCol},
    {"sup-vars", required_argument, nullptr, optSupVars},
    {"quanti-sup", required_argument, nullptr, optQuantiSup},
    {"sup-ind", required_argument, nullptr, optSupInd},
    {"method", required_argument, nullptr, optMethod},
    {"correction", required_argument, nullptr, optCorrection},
    {"na", required_argument, nullptr, optNa},
    {"ventilation", required_argument, nullptr, optVentilation},
    {"ordered", required_argument, nullptr, optOrdered},
    {"max-categories", required_argument, nullptr, optMaxCategories},
    {"decomposition", required_argument, nullptr, optDecomposition},
    {"threads", required_argument, nullptr, optThreads},
    {"output", required_argument, nullptr, 'o'},
    {"csv", no_argument, nullptr, optCsv},
    {"json", required_argument, nullptr, optJson},
    {"fac", no_argument, nullptr, optFac},
    {"fac-ind", no_argument, nullptr, optFacInd},
    {"scree", optional_argument, nullptr, optScree},
    {"ind-lines", required_argument, nullptr, optIndLines},
    {"project", required_argument, nullptr, optProject},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, optVersion},
    {"clusters", optional_argument, nullptr, optClusters},
    {"min-clusters", required_argument, nullptr, optMinClusters},
    {"max-clusters", required_argument, nullptr, optMaxClusters},
    {"no-consolidation", no_argument, nullptr, optNoConsolidation},
    {"pre-clusters", required_argument, nullptr, optPreClusters},
    {"dendrogram", optional_argument, nullptr, optDendrogram},
    {nullptr, 0, nullptr, 0}};

// What the command line asks of meridot-mca.
struct McaCommand {
  ReadOptions read;
  PrepareOptions prep;
  AnalysisOptions analysis;
  ReportOptions report;
  std::vector<int> supVars, quantiSup, ordered;
  std::optional<fs::path> jsonFile, projectFile;
  std::optional<std::string> base;
  bool csv = false, fac = false, facInd = false, quiet = false;
  std::vector<companion::ImageFormat> scree, dendrogram;
  ca::ClusterOptions clustering;
};

// An option of what is read and how it is analysed, into the command; the exit
// status of a wrong value. `known` is false for an option of another kind.
std::optional<int> readAnalysisOption(int c, const std::string& arg, McaCommand& m, std::ostream& err, bool& known) {
  auto list = [&](std::vector<int>& to) {
    auto l = columnList(arg);
    if (!l) return false;
    to.insert(to.end(), l->begin(), l->end());
    return true;
  };
  known = true;
  switch (c) {
    case 'k': {
      auto v = numberIn(arg, 1, 10000);
      if (!v) return usageError(err, program, _("--dims takes a number of factors from 1"));
      m.analysis.dims = static_cast<int>(*v);
      break;
    }
    case optIdCol: {
      auto v = numberIn(arg, 1, 1000000);
      if (!v) return usageError(err, program, _("--id-col takes a column number from 1"));
      m.read.idColumn = static_cast<int>(*v - 1);
      break;
    }
    case optSupVars:
    case optQuantiSup:
    case optOrdered:
      if (!list(c == optSupVars ? m.supVars : c == optQuantiSup ? m.quantiSup : m.ordered))
        return usageError(err, program,
                          companion::fill(_("{} takes column numbers and ranges from 1, such as 20-36 or 1,3,6-8"),
                                          {c == optSupVars ? "--sup-vars" : c == optQuantiSup ? "--quanti-sup" : "--ordered"}));
      break;
    case optSupInd: {
      auto l = ca::parseIndexListUpTo(arg, 100000000);
      if (!l) return usageError(err, program, _("--sup-ind takes row numbers and ranges from 1, such as 1-10 or 3,7"));
      for (std::ptrdiff_t v : *l) m.prep.supIndividuals.push_back(static_cast<std::size_t>(v));
      break;
    }
    case optMethod:
      if (!chosen(arg, {{"indicator", Method::Indicator}, {"burt", Method::Burt}}, m.analysis.method))
        return usageError(err, program, _("--method takes indicator or burt"));
      break;
    case optCorrection:
      if (!chosen(arg, {{"benzecri", Shown::Benzecri}, {"greenacre", Shown::Greenacre}}, m.report.correction))
        return usageError(err, program, _("--correction takes benzecri or greenacre"));
      break;
    case optNa:
      if (!chosen(arg, {{"level", MissingAnswers::Level}, {"average", MissingAnswers::Average}}, m.prep.missing))
        return usageError(err, program, _("--na takes level or average"));
      break;
    case optVentilation: {
      double v = -1;
      auto [e, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), v);
      if (ec != std::errc() || e != arg.data() + arg.size() || !(v >= 0 && v < 1))
        return usageError(err, program, _("--ventilation takes a share from 0 to below 1, such as 0.05"));
      m.prep.ventilation = v;
      break;
    }
    case optMaxCategories: {
      auto v = numberIn(arg, 2, 1L << 40);
      if (!v) return usageError(err, program, _("--max-categories takes a number from 2"));
      m.prep.maxCategories = static_cast<std::size_t>(*v);
      break;
    }
    case optDecomposition:
      if (!chosen(arg, {{"auto", Decomposition::Auto}, {"dense", Decomposition::Dense}, {"lanczos", Decomposition::Lanczos}},
                  m.analysis.decomposition))
        return usageError(err, program, _("--decomposition takes auto, dense or lanczos"));
      break;
    case optThreads: {
      auto v = numberIn(arg, 1, 4096);
      if (!v) return usageError(err, program, _("--threads takes a number from 1"));
      m.read.threads = m.analysis.threads = static_cast<int>(*v);
      break;
    }
    default: known = false; break;
  }
  return std::nullopt;
}

// An option of what is written, into the command; the exit status when the
// program ends there (help, version, a wrong option or value).
std::optional<int> readOutputOption(int c, const std::string& arg, McaCommand& m, companion::CommandLine& cl,
                                    std::ostream& out, std::ostream& err) {
  switch (c) {
    case 'o':
      if (!companion::isOutputName(arg)) return companion::badOutputName(err, program, cl.optionAsTyped(c), arg);
      m.base = arg;
      break;
    case optCsv: m.csv = true; break;
    case optJson:
      if (!companion::isOutputName(arg)) return companion::badOutputName(err, program, cl.optionAsTyped(c), arg);
      m.jsonFile = fs::path(arg);
      break;
    case optFac: m.fac = true; break;
    case optFacInd: m.fac = m.facInd = true; break;
    case optScree:
      if (!ca::addImageFormats(arg, m.scree))
        return usageError(err, program, _("--scree takes svg, png or pdf (or a list of them)"));
      break;
    case optIndLines: {
      auto v = numberIn(arg, 0, 1L << 40);
      if (!v) return usageError(err, program, _("--ind-lines takes a number from 0"));
      m.report.individualLines = static_cast<std::size_t>(*v);
      break;
    }
    case optProject: m.projectFile = fs::path(arg); break;
    case optClusters:
    case optMinClusters:
    case optMaxClusters:
    case optNoConsolidation:
    case optPreClusters:
      if (auto fault = ca::clusterOption(ca::longOptionName(longOptions, c), arg, m.clustering))
        return usageError(err, program, *fault);
      break;
    case optDendrogram:
      if (!ca::addImageFormats(arg, m.dendrogram))
        return usageError(err, program, _("--dendrogram takes svg, png or pdf (or a list of them)"));
      m.clustering.detailGiven = true;
      break;
    case 'q': m.quiet = true; break;
    case 'h': out << _(help); return companion::exitOk;
    case optVersion: return companion::showVersion(out, program);
    default: return usageError(err, program, std::string(_("unknown option or missing value: ")) + cl.badOption());
  }
  return std::nullopt;
}

// Reads the options into the command; an exit status when the program ends there.
std::optional<int> readMcaOptions(companion::CommandLine& cl, McaCommand& m, std::ostream& out, std::ostream& err) {
  for (int c; (c = getopt_long(cl.argc(), cl.argv.data(), "k:o:qh", longOptions, nullptr)) != -1;) {
    const std::string arg = optarg ? optarg : "";
    bool known = false;
    if (std::optional<int> ended = readAnalysisOption(c, arg, m, err, known)) return ended;
    if (known) continue;
    if (std::optional<int> ended = readOutputOption(c, arg, m, cl, out, err)) return ended;
  }
  return std::nullopt;
}

// What the program is doing, on one line of the terminal that each step
// overwrites, when it is shown.
struct Progress {
  bool shown;
  std::ostream& err;
  void say(const std::string& what) const {
    if (shown) err << "\r" << program << ": " << what << "\x1b[K" << std::flush;
  }
  void end() const {
    if (shown) err << "\r\x1b[K" << std::flush;
  }
};

// --project: the individuals of a second survey placed on the factors of a
// JSON document of meridot-mca.
void projectSurvey(const fs::path& input, const fs::path& basePath, const McaCommand& m, const Progress& progress,
                   std::ostream& out, std::ostream& err) {
  progress.say(_("reading ") + m.projectFile->string());
  const Projection projection = readProjection(input);
  Survey fresh = readSurvey(*m.projectFile, m.read);
  const Projected placed = project(projection, fresh);
  progress.end();
  for (const std::string& note : placed.notes) err << program << ": " << _("note: ") << note << "\n";
  companion::Outputs files(out, {input, *m.projectFile});
  if (m.csv) files.add(basePath.string() + "-projected.csv").write(projectedCsv(placed));
  if (!m.quiet) files.add("-").write(projectedReport(projection, placed, m.report.individualLines));
  files.commit();
}

// The clusters of the individuals, with their files (table, descriptions,
// tree, dendrograms) added to the outputs.
ca::Clusters clustersWithTheirFiles(const Indicator& ind, const MCAResult& result, const McaCommand& m,
                                    const std::string& b, companion::Outputs& files, const Progress& progress) {
  if (result.individualsFigures.index.size() < 2)
    throw companion::Failure(_("--clusters: fewer than two active individuals to cluster"));
  if (result.individualsFigures.coord.cols() > 256)
    throw companion::Failure(_("--clusters works on at most 256 factors: give --dims 256 or fewer"));
  progress.say(_("clusters"));
  ca::Clusters clusters = clusterIndividuals(ind, result, m.clustering);
  progress.end();
  files.add(b + "-clusters.csv").write(ca::clustersCsv(clusters));
  files.add(b + "-clusters-desc.csv").write(ca::clusterDescriptionsCsv(clusters));
  files.add(b + "-tree.nwk").write(ca::treeNewick(clusters));
  for (companion::ImageFormat f : m.dendrogram)
    ca::writeDendrogram(clusters, f, files.add(b + "-tree" + companion::extensionOf(f)));
  return clusters;
}

// The JSON document, with the clusters as its last member when there are some.
std::string jsonDocument(const Indicator& ind, const MCAResult& result, const std::optional<ca::Clusters>& clusters) {
  std::ostringstream whole;
  writeJson(ind, result, whole);
  if (!clusters) return whole.str();
  std::string text = whole.str();
  const std::size_t end = text.find_last_of('}');
  text.insert(end == std::string::npos ? text.size() : end, ",\n  \"clusters\": " + ca::clustersJson(*clusters) + "\n");
  return text;
}

// The analysis of the survey: its files put in place, all or none, then the
// report, and the JSON document on standard output after it.
void analyseSurvey(const fs::path& input, const fs::path& basePath, McaCommand& m, const Progress& progress,
                   std::ostream& out, std::ostream& err) {
  for (int c : m.quantiSup) m.read.numericColumns.push_back(c);
  m.prep.supQuestions = questionsOf(m.supVars, m.read.idColumn);
  m.prep.quantitative = questionsOf(m.quantiSup, m.read.idColumn);
  m.prep.ordered = questionsOf(m.ordered, m.read.idColumn);
  progress.say(_("reading ") + input.string());
  Survey survey = readSurvey(companion::findIgnoringCase(input), m.read);
  Indicator ind = prepare(std::move(survey), m.prep);
  for (const std::string& note : ind.notes) {
    progress.end();
    err << program << ": " << _("note: ") << note << "\n";
  }
  const MCAResult result = analyse(ind, m.analysis);
  progress.end();
  for (const std::string& note : result.notes) err << program << ": " << _("note: ") << note << "\n";

  companion::Outputs files(out, {companion::findIgnoringCase(input)});
  const std::string b = basePath.string();
  if (m.csv) {
    files.add(b + "-eig.csv").write(eigenvaluesCsv(result));
    files.add(b + "-cats.csv").write(categoriesCsv(ind, result));
    files.add(b + "-vars.csv").write(variablesCsv(ind, result));
    writeIndividualsCsv(ind, result, files.add(b + "-ind.csv"), m.read.threads);
  }
  std::optional<ca::Clusters> clusters;
  if (m.clustering.wanted) clusters = clustersWithTheirFiles(ind, result, m, b, files, progress);
  if (m.jsonFile && *m.jsonFile != "-") files.add(*m.jsonFile).write(jsonDocument(ind, result, clusters));
  if (m.fac) {
    companion::Output& results = files.add(b + ".FAC", companion::OutputRule::SuiteFile);
    writeFactorFiles(ind, result, m.facInd, results, files.add(b + ".NOM", companion::OutputRule::SuiteFile));
  }
  for (companion::ImageFormat f : m.scree) writeScree(result, f, files.add(b + "-scree" + companion::extensionOf(f)));
  files.commit();
  companion::Outputs shown(out);
  if (!m.quiet)
    shown.add("-").write(reportText(ind, result, m.report) + (clusters ? "\n" + ca::clustersReport(*clusters) : ""));
  if (m.jsonFile && *m.jsonFile == "-") shown.add("-").write(jsonDocument(ind, result, clusters));
  shown.commit();
}

}  // namespace

int runMca(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressShown) {
  companion::useUsersLanguage();
  companion::CommandLine cl(args);
  McaCommand m;
  if (std::optional<int> ended = readMcaOptions(cl, m, out, err)) return *ended;
  if (auto fault = ca::clusterOptionsFault(m.clustering)) return usageError(err, program, *fault);
  const std::vector<std::string> operands = cl.operands();
  if (operands.size() != 1)
    return usageError(err, program, operands.empty() ? _("no survey named") : _("one survey at a time"));
  const fs::path input = operands[0];
  const fs::path basePath = m.base ? fs::path(*m.base) : input.parent_path() / input.stem();
  const Progress progress{progressShown, err};
  if (progressShown) m.analysis.progress = [&progress](const std::string& what) { progress.say(what); };
  try {
    if (m.projectFile) {
      projectSurvey(input, basePath, m, progress, out, err);
      return companion::exitOk;
    }
    SurveyFormat format;
    if (!surveyFormatOf(input, format))
      return usageError(err, program,
                        input.string() + _(": a survey is a CSV file (.csv, .tsv, .txt), .sav, .zsav, .por, .dta, "
                                           ".sas7bdat or .xpt"));
    analyseSurvey(input, basePath, m, progress, out, err);
  } catch (const companion::Failure& e) {
    progress.end();
    err << program << ": " << e.what() << "\n";
    return companion::exitFailure;
  } catch (const std::bad_alloc&) {
    progress.end();
    err << program << ": " << _("not enough memory for this survey") << "\n";
    return companion::exitFailure;
  }
  return companion::exitOk;
}

}  // namespace meridot::mca
