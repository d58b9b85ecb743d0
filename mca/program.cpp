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
#include "mca/axes.h"
#include "mca/clusters.h"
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
    "      --describe-axes     what describes each factor, as dimdesc gives it: the\n"
    "                          supplementary quantities by their correlation with\n"
    "                          the individuals' coordinates, the questions by the\n"
    "                          R\xC2\xB2 of their one-way analysis, the categories by\n"
    "                          their estimates, each with its p-value: in the\n"
    "                          report, BASE-axes-desc.csv and the JSON document\n"
    "      --describe-proba=P  only those of p-value at most P (default 0.05)\n"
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

}  // namespace

int runMca(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressShown) {
  companion::useUsersLanguage();
  companion::CommandLine cl(args);
  enum {
    optIdCol = 256, optSupVars, optQuantiSup, optSupInd, optMethod, optCorrection, optNa, optVentilation, optOrdered,
    optMaxCategories, optDecomposition, optThreads, optCsv, optJson, optFac, optFacInd, optScree, optIndLines,
    optProject, optVersion, optClusters, optMinClusters, optMaxClusters, optNoConsolidation, optPreClusters,
    optDendrogram, optDescribeAxes, optDescribeProba
  };
  static const option longOptions[] = {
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
      {"describe-axes", no_argument, nullptr, optDescribeAxes},
      {"describe-proba", required_argument, nullptr, optDescribeProba},
      {nullptr, 0, nullptr, 0}};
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
  bool describeGiven = false;
  std::optional<double> describeProba;
  for (int c; (c = getopt_long(cl.argc(), cl.argv.data(), "k:o:qh", longOptions, nullptr)) != -1;) {
    const std::string arg = optarg ? optarg : "";
    auto list = [&](std::vector<int>& to) {
      auto l = columnList(arg);
      if (!l) return false;
      to.insert(to.end(), l->begin(), l->end());
      return true;
    };
    switch (c) {
      case 'k': {
        auto v = numberIn(arg, 1, 10000);
        if (!v) return usageError(err, program, _("--dims takes a number of factors from 1"));
        analysis.dims = static_cast<int>(*v);
        break;
      }
      case optIdCol: {
        auto v = numberIn(arg, 1, 1000000);
        if (!v) return usageError(err, program, _("--id-col takes a column number from 1"));
        read.idColumn = static_cast<int>(*v - 1);
        break;
      }
      case optSupVars:
      case optQuantiSup:
      case optOrdered:
        if (!list(c == optSupVars ? supVars : c == optQuantiSup ? quantiSup : ordered))
          return usageError(err, program,
                            companion::fill(_("{} takes column numbers and ranges from 1, such as 20-36 or 1,3,6-8"),
                                            {c == optSupVars ? "--sup-vars" : c == optQuantiSup ? "--quanti-sup" : "--ordered"}));
        break;
      case optSupInd: {
        auto l = ca::parseIndexListUpTo(arg, 100000000);
        if (!l) return usageError(err, program, _("--sup-ind takes row numbers and ranges from 1, such as 1-10 or 3,7"));
        for (std::ptrdiff_t v : *l) prep.supIndividuals.push_back(static_cast<std::size_t>(v));
        break;
      }
      case optMethod:
        if (!chosen(arg, {{"indicator", Method::Indicator}, {"burt", Method::Burt}}, analysis.method))
          return usageError(err, program, _("--method takes indicator or burt"));
        break;
      case optCorrection:
        if (!chosen(arg, {{"benzecri", Shown::Benzecri}, {"greenacre", Shown::Greenacre}}, report.correction))
          return usageError(err, program, _("--correction takes benzecri or greenacre"));
        break;
      case optNa:
        if (!chosen(arg, {{"level", MissingAnswers::Level}, {"average", MissingAnswers::Average}}, prep.missing))
          return usageError(err, program, _("--na takes level or average"));
        break;
      case optVentilation: {
        double v = -1;
        auto [e, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), v);
        if (ec != std::errc() || e != arg.data() + arg.size() || !(v >= 0 && v < 1))
          return usageError(err, program, _("--ventilation takes a share from 0 to below 1, such as 0.05"));
        prep.ventilation = v;
        break;
      }
      case optMaxCategories: {
        auto v = numberIn(arg, 2, 1L << 40);
        if (!v) return usageError(err, program, _("--max-categories takes a number from 2"));
        prep.maxCategories = static_cast<std::size_t>(*v);
        break;
      }
      case optDecomposition:
        if (!chosen(arg, {{"auto", Decomposition::Auto}, {"dense", Decomposition::Dense}, {"lanczos", Decomposition::Lanczos}},
                    analysis.decomposition))
          return usageError(err, program, _("--decomposition takes auto, dense or lanczos"));
        break;
      case optThreads: {
        auto v = numberIn(arg, 1, 4096);
        if (!v) return usageError(err, program, _("--threads takes a number from 1"));
        read.threads = analysis.threads = static_cast<int>(*v);
        break;
      }
      case 'o':
        if (!companion::isOutputName(arg)) return companion::badOutputName(err, program, cl.optionAsTyped(c), arg);
        base = arg;
        break;
      case optCsv: csv = true; break;
      case optJson:
        if (!companion::isOutputName(arg)) return companion::badOutputName(err, program, cl.optionAsTyped(c), arg);
        jsonFile = fs::path(arg);
        break;
      case optFac: fac = true; break;
      case optFacInd: fac = facInd = true; break;
      case optScree:
        if (!ca::addImageFormats(arg, scree))
          return usageError(err, program, _("--scree takes svg, png or pdf (or a list of them)"));
        break;
      case optIndLines: {
        auto v = numberIn(arg, 0, 1L << 40);
        if (!v) return usageError(err, program, _("--ind-lines takes a number from 0"));
        report.individualLines = static_cast<std::size_t>(*v);
        break;
      }
      case optProject: projectFile = fs::path(arg); break;
      case optClusters:
      case optMinClusters:
      case optMaxClusters:
      case optNoConsolidation:
      case optPreClusters:
        if (auto fault = ca::clusterOption(ca::longOptionName(longOptions, c), arg, clustering))
          return usageError(err, program, *fault);
        break;
      case optDendrogram:
        if (!ca::addImageFormats(arg, dendrogram))
          return usageError(err, program, _("--dendrogram takes svg, png or pdf (or a list of them)"));
        clustering.detailGiven = true;
        break;
      case optDescribeAxes: describeGiven = true; break;
      case optDescribeProba: {
        double v = -1;
        auto [e, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), v);
        if (ec != std::errc() || e != arg.data() + arg.size() || !(v > 0 && v <= 1))
          return usageError(err, program, _("--describe-proba takes a p-value above 0 and at most 1, such as 0.05"));
        describeProba = v;
        break;
      }
      case 'q': quiet = true; break;
      case 'h': out << _(help); return companion::exitOk;
      case optVersion: return companion::showVersion(out, program);
      default: return usageError(err, program, std::string(_("unknown option or missing value: ")) + cl.badOption());
    }
  }
  if (auto fault = ca::clusterOptionsFault(clustering)) return usageError(err, program, *fault);
  if (describeProba && !describeGiven) return usageError(err, program, _("--describe-proba goes with --describe-axes"));
  const std::vector<std::string> operands = cl.operands();
  if (operands.size() != 1)
    return usageError(err, program, operands.empty() ? _("no survey named") : _("one survey at a time"));
  const fs::path input = operands[0];
  const fs::path basePath = base ? fs::path(*base) : input.parent_path() / input.stem();
  auto progress = [&](const std::string& what) {
    if (progressShown) err << "\r" << program << ": " << what << "\x1b[K" << std::flush;
  };
  auto endProgress = [&] {
    if (progressShown) err << "\r\x1b[K" << std::flush;
  };
  if (progressShown) analysis.progress = progress;
  try {
    if (projectFile) {
      progress(_("reading ") + projectFile->string());
      const Projection projection = readProjection(input);
      Survey fresh = readSurvey(*projectFile, read);
      const Projected placed = project(projection, fresh);
      endProgress();
      for (const std::string& note : placed.notes) err << program << ": " << _("note: ") << note << "\n";
      companion::Outputs files(out, {input, *projectFile});
      if (csv) files.add(basePath.string() + "-projected.csv").write(projectedCsv(placed));
      if (!quiet) files.add("-").write(projectedReport(projection, placed, report.individualLines));
      files.commit();
      return companion::exitOk;
    }
    SurveyFormat format;
    if (!surveyFormatOf(input, format))
      return usageError(err, program,
                        input.string() + _(": a survey is a CSV file (.csv, .tsv, .txt), .sav, .zsav, .por, .dta, "
                                           ".sas7bdat or .xpt"));
    for (int c : quantiSup) read.numericColumns.push_back(c);
    prep.supQuestions = questionsOf(supVars, read.idColumn);
    prep.quantitative = questionsOf(quantiSup, read.idColumn);
    prep.ordered = questionsOf(ordered, read.idColumn);
    progress(_("reading ") + input.string());
    Survey survey = readSurvey(companion::findIgnoringCase(input), read);
    Indicator ind = prepare(std::move(survey), prep);
    for (const std::string& note : ind.notes) {
      endProgress();
      err << program << ": " << _("note: ") << note << "\n";
    }
    const MCAResult result = analyse(ind, analysis);
    endProgress();
    for (const std::string& note : result.notes) err << program << ": " << _("note: ") << note << "\n";

    companion::Outputs files(out, {companion::findIgnoringCase(input)});
    const std::string b = basePath.string();
    if (csv) {
      files.add(b + "-eig.csv").write(eigenvaluesCsv(result));
      files.add(b + "-cats.csv").write(categoriesCsv(ind, result));
      files.add(b + "-vars.csv").write(variablesCsv(ind, result));
      writeIndividualsCsv(ind, result, files.add(b + "-ind.csv"), read.threads);
    }
    std::optional<ca::Clusters> clusters;
    if (clustering.wanted) {
      if (result.individualsFigures.index.size() < 2)
        throw companion::Failure(_("--clusters: fewer than two active individuals to cluster"));
      if (result.individualsFigures.coord.cols() > 256)
        throw companion::Failure(_("--clusters works on at most 256 factors: give --dims 256 or fewer"));
      progress(_("clusters"));
      clusters = clusterIndividuals(ind, result, clustering);
      endProgress();
      files.add(b + "-clusters.csv").write(ca::clustersCsv(*clusters));
      files.add(b + "-clusters-desc.csv").write(ca::clusterDescriptionsCsv(*clusters));
      files.add(b + "-tree.nwk").write(ca::treeNewick(*clusters));
      for (companion::ImageFormat f : dendrogram)
        ca::writeDendrogram(*clusters, f, files.add(b + "-tree" + companion::extensionOf(f)));
    }
    std::optional<DescribedAxes> axes;
    if (describeGiven) {
      progress(_("axes"));
      axes = describeAxes(ind, result, describeProba.value_or(0.05), analysis.threads);
      endProgress();
      files.add(b + "-axes-desc.csv").write(axesCsv(*axes));
    }
    // The JSON document, with the clusters and the axes' description as its
    // last members when there are some.
    auto writeDocument = [&](std::ostream& to) {
      if (!clusters && !axes) return writeJson(ind, result, to);
      std::ostringstream whole;
      writeJson(ind, result, whole);
      std::string text = whole.str(), members;
      if (clusters) members += ",\n  \"clusters\": " + ca::clustersJson(*clusters);
      if (axes) members += ",\n  \"axes_description\": " + axesJson(*axes);
      const std::size_t end = text.find_last_of('}');
      text.insert(end == std::string::npos ? text.size() : end, members + "\n");
      to << text;
    };
    if (jsonFile && *jsonFile != "-") {
      std::ostringstream json;
      writeDocument(json);
      files.add(*jsonFile).write(json.str());
    }
    if (fac) {
      companion::Output& results = files.add(b + ".FAC", companion::OutputRule::SuiteFile);
      writeFactorFiles(ind, result, facInd, results, files.add(b + ".NOM", companion::OutputRule::SuiteFile));
    }
    for (companion::ImageFormat f : scree) writeScree(result, f, files.add(b + "-scree" + companion::extensionOf(f)));
    files.commit();
    // The report once the files are in place, and the JSON on standard output after it.
    companion::Outputs shown(out);
    if (!quiet)
      shown.add("-").write(reportText(ind, result, report) + (clusters ? "\n" + ca::clustersReport(*clusters) : "") +
                           (axes ? "\n" + axesReport(*axes) : ""));
    if (jsonFile && *jsonFile == "-") {
      std::ostringstream json;
      writeDocument(json);
      shown.add("-").write(json.str());
    }
    shown.commit();
  } catch (const companion::Failure& e) {
    endProgress();
    err << program << ": " << e.what() << "\n";
    return companion::exitFailure;
  } catch (const std::bad_alloc&) {
    endProgress();
    err << program << ": " << _("not enough memory for this survey") << "\n";
    return companion::exitFailure;
  }
  return companion::exitOk;
}

}  // namespace meridot::mca
