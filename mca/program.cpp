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

// N_ only marks the text for translation; the lookup is _(help) in takeOutputOption. It cannot be
// done here, since this constant is initialised before runMca calls useUsersLanguage. Nothing
// links the text to longOptions, so a new option has to be described here by hand.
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

// A whole number from lo to hi, or nullopt.
std::optional<long> numberIn(const std::string& s, long lo, long hi) {
  auto v = ca::wholeNumber(s);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return v;
}

// The cap of 1000000 on a column number keeps the conversion of the parsed values to int within
// range. The values must be 0-based, because questionsOf compares them with the 0-based idColumn
// and makes no shift for the base.
std::optional<std::vector<int>> columnList(const std::string& text) {
  auto list = ca::parseIndexListUpTo(text, 1000000);
  if (!list) return std::nullopt;
  return std::vector<int>(list->begin(), list->end());
}

// The columns of a list added to `to`; false when it is not a list.
bool addColumns(const std::string& arg, std::vector<int>& to) {
  // The list is parsed whole before `to` is touched, so a bad list adds nothing. A good one is
  // appended, so an option given twice accumulates: --sup-vars=3 --sup-vars=5 names both columns.
  auto l = columnList(arg);
  if (!l) return false;
  to.insert(to.end(), l->begin(), l->end());
  return true;
}

// The value of a keyword option: true when `arg` is one of the words.
template <typename E>
bool chosen(const std::string& arg, std::initializer_list<std::pair<const char*, E>> words, E& to) {
  // The match is exact, case included. When no word matches, `to` keeps its former value and the
  // caller reports the error.
  for (const auto& [word, value] : words)
    if (arg == word) {
      to = value;
      return true;
    }
  return false;
}

// A share or a p-value: the whole text a number, or nullopt.
std::optional<double> decimalNumber(const std::string& arg) {
  // from_chars ignores the locale, so the decimal separator is a point in every language. The end
  // pointer must reach the end of the text, which refuses "0.05x" or "5%"; an empty text fails
  // through ec. The text "nan" does parse, so callers have to test the range in a form that NaN
  // fails.
  double v = -1;
  auto [e, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), v);
  if (ec != std::errc() || e != arg.data() + arg.size()) return std::nullopt;
  return v;
}

// The question of a column of the file (0-based): the identifier column counts in the file, not in the survey.
std::vector<int> questionsOf(const std::vector<int>& columns, int idColumn) {
  // Columns after the identifier move down by one, those before it keep their number, and the
  // identifier itself is dropped without a message. With idColumn 2, the columns 0, 2, 5 become
  // the questions 0, 4. A negative idColumn means there is none, and the numbers pass unchanged.
  std::vector<int> out;
  for (int c : columns)
    if (c != idColumn) out.push_back(idColumn >= 0 && c > idColumn ? c - 1 : c);
  return out;
}

// What the command line asks for.
struct Command {
  ReadOptions read;
  PrepareOptions prep;
  AnalysisOptions analysis;
  ReportOptions report;
  // These stay numbered by the columns of the file while the options are read, since --id-col may
  // come after them. readSurveyAndPrepare turns them into question numbers once the identifier
  // column is known.
  std::vector<int> supVars, quantiSup, ordered;
  std::optional<fs::path> jsonFile, projectFile;
  std::optional<std::string> base;
  bool csv = false, fac = false, facInd = false, quiet = false;
  std::vector<companion::ImageFormat> scree, dendrogram;
  ca::ClusterOptions clustering;
  // Kept apart from describeProba so that readCommandLine can tell a threshold given without
  // --describe-axes. The default of 0.05 is applied in writeAxes, not here.
  bool describeGiven = false;
  std::optional<double> describeProba;
  fs::path input, basePath;  // the survey (or the result of --project), the base of the files written

  // Decides which step writes the document: writeFiles skips it when this is true, and showReport
  // writes it after the report.
  bool jsonToStandardOutput() const { return jsonFile && *jsonFile == "-"; }
};

// The codes start at 256, above every character code, so that a long option cannot be confused
// with the short ones 'k', 'o', 'q', 'h' or with the '?' that getopt_long returns for an error.
enum {
  optIdCol = 256, optSupVars, optQuantiSup, optSupInd, optMethod, optCorrection, optNa, optVentilation, optOrdered,
  optMaxCategories, optDecomposition, optThreads, optCsv, optJson, optFac, optFacInd, optScree, optIndLines,
  optProject, optVersion, optClusters, optMinClusters, optMaxClusters, optNoConsolidation, optPreClusters,
  optDendrogram, optDescribeAxes, optDescribeProba
};

// The null third field makes getopt_long return the fourth, which takeOption switches on; the
// all-null last entry ends the table. An optional_argument is only taken when joined by an equals
// sign: in "--scree png" the word png is an operand. The table also gives clusterOption the name
// of its option through longOptionName.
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
    {"describe-axes", no_argument, nullptr, optDescribeAxes},
    {"describe-proba", required_argument, nullptr, optDescribeProba},
    {nullptr, 0, nullptr, 0}};

// One option of the files, the clusters, the axes or the report taken into
// `cmd`; the exit status when the run ends there (its help, its version, a
// wrong option).
std::optional<int> takeOutputOption(int c, const std::string& arg, const companion::CommandLine& cl, Command& cmd,
                                    std::ostream& out, std::ostream& err) {
  switch (c) {
    case 'o':
      // The option can be typed -o or --output, so the message takes its spelling from
      // optionAsTyped rather than from a fixed text.
      if (!companion::isOutputName(arg)) return companion::badOutputName(err, program, cl.optionAsTyped(c), arg);
      cmd.base = arg;
      break;
    case optCsv: cmd.csv = true; break;
    case optJson:
      if (!companion::isOutputName(arg)) return companion::badOutputName(err, program, cl.optionAsTyped(c), arg);
      cmd.jsonFile = fs::path(arg);
      break;
    case optFac: cmd.fac = true; break;
    // --fac-ind sets both flags because writeFiles tests only `fac` before writing the pair of
    // files; facInd alone would produce nothing.
    case optFacInd: cmd.fac = cmd.facInd = true; break;
    case optScree:
      if (!ca::addImageFormats(arg, cmd.scree))
        return usageError(err, program, _("--scree takes svg, png or pdf (or a list of them)"));
      break;
    case optIndLines: {
      auto v = numberIn(arg, 0, 1L << 40);
      if (!v) return usageError(err, program, _("--ind-lines takes a number from 0"));
      cmd.report.individualLines = static_cast<std::size_t>(*v);
      break;
    }
    case optProject: cmd.projectFile = fs::path(arg); break;
    case optClusters:
    case optMinClusters:
    case optMaxClusters:
    case optNoConsolidation:
    case optPreClusters:
      // Five options share this branch. The code is turned back into its long name, and
      // clusterOption reads the value into cmd.clustering or returns the text of the error.
      if (auto fault = ca::clusterOption(ca::longOptionName(longOptions, c), arg, cmd.clustering))
        return usageError(err, program, *fault);
      break;
    case optDendrogram:
      if (!ca::addImageFormats(arg, cmd.dendrogram))
        return usageError(err, program, _("--dendrogram takes svg, png or pdf (or a list of them)"));
      // The formats go to cmd.dendrogram, which writeClusters loops over. This mark goes with the
      // clustering options instead, so that clusterOptionsFault sees it once the whole line is
      // read.
      cmd.clustering.detailGiven = true;
      break;
    case optDescribeAxes: cmd.describeGiven = true; break;
    case optDescribeProba: {
      const std::optional<double> v = decimalNumber(arg);
      // Written as a negated "inside the range" test so that NaN, for which both comparisons are
      // false, is refused too. 1 is accepted and 0 is not.
      if (!v || !(*v > 0 && *v <= 1))
        return usageError(err, program, _("--describe-proba takes a p-value above 0 and at most 1, such as 0.05"));
      cmd.describeProba = *v;
      break;
    }
    case 'q': cmd.quiet = true; break;
    // The run ends as soon as -h is met: later options are not looked at, and the check for a
    // survey name is not reached. An error in an earlier option is reported first.
    case 'h': out << _(help); return companion::exitOk;
    case optVersion: return companion::showVersion(out, program);
    // getopt_long returns '?' for an unknown option and for one that lacks its value, hence a
    // single message for both.
    default: return usageError(err, program, std::string(_("unknown option or missing value: ")) + cl.badOption());
  }
  return std::nullopt;
}

// One option taken into `cmd`: those of the reading and the analysis here,
// the others by takeOutputOption; the exit status when the run ends there.
std::optional<int> takeOption(int c, const std::string& arg, const companion::CommandLine& cl, Command& cmd,
                              std::ostream& out, std::ostream& err) {
  switch (c) {
    case 'k': {
      auto v = numberIn(arg, 1, 10000);
      if (!v) return usageError(err, program, _("--dims takes a number of factors from 1"));
      cmd.analysis.dims = static_cast<int>(*v);
      break;
    }
    case optIdCol: {
      auto v = numberIn(arg, 1, 1000000);
      if (!v) return usageError(err, program, _("--id-col takes a column number from 1"));
      // Typed from 1, kept from 0: --id-col=1 gives 0. questionsOf relies on this base, and on a
      // negative value meaning no identifier column.
      cmd.read.idColumn = static_cast<int>(*v - 1);
      break;
    }
    case optSupVars:
    case optQuantiSup:
    case optOrdered:
      // One branch serves three options that differ only in the list they fill; `c` picks the list
      // here and the option's name in the message below. A fourth option of this kind has to be
      // added in both places.
      if (!addColumns(arg, c == optSupVars ? cmd.supVars : c == optQuantiSup ? cmd.quantiSup : cmd.ordered))
        return usageError(err, program,
                          companion::fill(_("{} takes column numbers and ranges from 1, such as 20-36 or 1,3,6-8"),
                                          {c == optSupVars ? "--sup-vars" : c == optQuantiSup ? "--quanti-sup" : "--ordered"}));
      break;
    case optSupInd: {
      auto l = ca::parseIndexListUpTo(arg, 100000000);
      if (!l) return usageError(err, program, _("--sup-ind takes row numbers and ranges from 1, such as 1-10 or 3,7"));
      for (std::ptrdiff_t v : *l) cmd.prep.supIndividuals.push_back(static_cast<std::size_t>(v));
      break;
    }
    case optMethod:
      if (!chosen(arg, {{"indicator", Method::Indicator}, {"burt", Method::Burt}}, cmd.analysis.method))
        return usageError(err, program, _("--method takes indicator or burt"));
      break;
    case optCorrection:
      // Shown::None is not among the words: it is the value left when the option is not given.
      if (!chosen(arg, {{"benzecri", Shown::Benzecri}, {"greenacre", Shown::Greenacre}}, cmd.report.correction))
        return usageError(err, program, _("--correction takes benzecri or greenacre"));
      break;
    case optNa:
      if (!chosen(arg, {{"level", MissingAnswers::Level}, {"average", MissingAnswers::Average}}, cmd.prep.missing))
        return usageError(err, program, _("--na takes level or average"));
      break;
    case optVentilation: {
      const std::optional<double> v = decimalNumber(arg);
      // 0 is allowed and 1 is not, and the negated form also refuses NaN.
      if (!v || !(*v >= 0 && *v < 1))
        return usageError(err, program, _("--ventilation takes a share from 0 to below 1, such as 0.05"));
      cmd.prep.ventilation = *v;
      break;
    }
    case optMaxCategories: {
      auto v = numberIn(arg, 2, 1L << 40);
      if (!v) return usageError(err, program, _("--max-categories takes a number from 2"));
      cmd.prep.maxCategories = static_cast<std::size_t>(*v);
      break;
    }
    case optDecomposition:
      if (!chosen(arg, {{"auto", Decomposition::Auto}, {"dense", Decomposition::Dense}, {"lanczos", Decomposition::Lanczos}},
                  cmd.analysis.decomposition))
        return usageError(err, program, _("--decomposition takes auto, dense or lanczos"));
      break;
    case optThreads: {
      auto v = numberIn(arg, 1, 4096);
      if (!v) return usageError(err, program, _("--threads takes a number from 1"));
      // One value feeds two settings: read.threads, which the reading and writeIndividualsCsv use,
      // and analysis.threads, used by the analysis and describeAxes. Setting only one would leave
      // the other steps at their default.
      cmd.read.threads = cmd.analysis.threads = static_cast<int>(*v);
      break;
    }
    // Codes not handled above go on to takeOutputOption, whose own default is the usage error. An
    // option without a case in either switch is therefore reported as unknown, even if longOptions
    // lists it.
    default: return takeOutputOption(c, arg, cl, cmd, out, err);
  }
  return std::nullopt;
}

// The command line read into `cmd`; the exit status when the run ends there.
std::optional<int> readCommandLine(const std::vector<std::string>& args, Command& cmd, std::ostream& out,
                                   std::ostream& err) {
  companion::CommandLine cl(args);
  for (int c; (c = getopt_long(cl.argc(), cl.argv.data(), "k:o:qh", longOptions, nullptr)) != -1;)
    if (auto status = takeOption(c, optarg ? optarg : "", cl, cmd, out, err)) return status;
  // Checks that involve several options wait until the loop is over, because options may come in
  // any order: --describe-proba=0.01 --describe-axes is valid.
  if (auto fault = ca::clusterOptionsFault(cmd.clustering)) return usageError(err, program, *fault);
  if (cmd.describeProba && !cmd.describeGiven)
    return usageError(err, program, _("--describe-proba goes with --describe-axes"));
  // Read after the loop, since options and operands may be mixed on the line. Exactly one operand
  // is needed: the survey, or RESULT.json with --project, where the survey is the option's value.
  const std::vector<std::string> operands = cl.operands();
  if (operands.size() != 1)
    return usageError(err, program, operands.empty() ? _("no survey named") : _("one survey at a time"));
  cmd.input = operands[0];
  // Without -o the files go beside the input: data/tea.csv gives data/tea, hence data/tea-eig.csv.
  // Only the last extension is removed, so a.b.csv gives a.b.
  cmd.basePath = cmd.base ? fs::path(*cmd.base) : cmd.input.parent_path() / cmd.input.stem();
  return std::nullopt;
}

// One run of the analysis, step by step: the survey read, made ready, analysed,
// its files written (with the clusters and the axes' description), the report;
// or the individuals of another survey placed on a result (--project).
class Run {
 public:
  Run(Command& cmd, std::ostream& out, std::ostream& err, bool progressShown)
      : cmd_(cmd), out_(out), err_(err), line_(err, program, progressShown) {
    // The callback holds `this` but is stored in the caller's Command, so the Command must not be
    // used for another analysis once this Run is gone. In runMca the Run lives until run() has
    // returned.
    if (progressShown) cmd_.analysis.progress = [this](const std::string& what) { line_.show(what); };
  }

  int run();

 private:
  void note(const std::string& shown) { line_.say(_("note: ") + shown); }
  int failed(const std::string& message) {
    line_.say(message);
    return companion::exitFailure;
  }
  void projectSurvey();
  void readSurveyAndPrepare();
  void analyseSurvey();
  void writeFiles();
  void writeClusters(companion::Outputs& files);
  void writeAxes(companion::Outputs& files);
  void writeDocument(std::ostream& to) const;
  void showReport();

  // A reference, and the run changes what it refers to: the progress callback, the numeric
  // columns, the question lists of prep. A Command serves one run, since a second would append the
  // numeric columns again.
  Command& cmd_;
  std::ostream& out_;
  std::ostream& err_;
  const companion::ProgressLine line_;
  // Filled in order: ind_ by readSurveyAndPrepare, then result_ by analyseSurvey, which needs
  // ind_. The writing steps need both.
  Indicator ind_;
  MCAResult result_;
  // Empty unless --clusters was asked and writeClusters has run. writeDocument and showReport look
  // at whether it has a value, not at the option; axes_ works the same way.
  std::optional<ca::Clusters> clusters_;
  std::optional<DescribedAxes> axes_;  // --describe-axes
};

// The steps depend on each other's members and must keep this order. A Failure or a lack of memory
// in any of them becomes a message and exit status 1; other exceptions pass on to the caller.
int Run::run() {
  try {
    // Tested before the survey's format, because with --project the operand is a JSON result,
    // which is not one of the survey formats.
    if (cmd_.projectFile) {
      projectSurvey();
      return companion::exitOk;
    }
    SurveyFormat format;
    // Only the answer matters here, not `format`. Testing the name before any reading makes an
    // unsupported file a command line error (status 2) instead of a failure (status 1).
    if (!surveyFormatOf(cmd_.input, format))
      return usageError(err_, program,
                        cmd_.input.string() + _(": a survey is a CSV file (.csv, .tsv, .txt), .sav, .zsav, .por, .dta, "
                                                ".sas7bdat or .xpt"));
    readSurveyAndPrepare();
    analyseSurvey();
    writeFiles();
    showReport();
  } catch (const companion::Failure& e) {
    return failed(e.what());
  } catch (const std::bad_alloc&) {
    return failed(_("not enough memory for this survey"));
  }
  return companion::exitOk;
}

// --project: the individuals of the survey NEW placed on the result read.
void Run::projectSurvey() {
  line_.show(_("reading ") + cmd_.projectFile->string());
  const Projection projection = readProjection(cmd_.input);
  // The survey goes to project() without prepare(), so its categories keep the texts of the file,
  // which are matched with the stored ones. Of the options, only those in cmd_.read act on this
  // reading.
  Survey fresh = readSurvey(*cmd_.projectFile, cmd_.read);
  const Projected placed = project(projection, fresh);
  line_.clear();
  for (const std::string& n : placed.notes) note(n);
  companion::Outputs files(out_, {cmd_.input, *cmd_.projectFile});
  // The base comes from the operand, here the result: out/tea.json gives out/tea-projected.csv,
  // not a name made from the new survey.
  if (cmd_.csv) files.add(cmd_.basePath.string() + "-projected.csv").write(projectedCsv(placed));
  if (!cmd_.quiet) files.add("-").write(projectedReport(projection, placed, cmd_.report.individualLines));
  files.commit();
}

// The survey read, its questions named by the file's columns, and made ready
// for the analysis, with the notes of what was changed or left out.
void Run::readSurveyAndPrepare() {
  // The reader counts the file's columns, identifier included, so this list is passed unshifted
  // and before the reading. The lists for prepare() count questions: with the identifier in column
  // 0, column 18 is 18 here and 17 in prep.quantitative.
  for (int c : cmd_.quantiSup) cmd_.read.numericColumns.push_back(c);
  cmd_.prep.supQuestions = questionsOf(cmd_.supVars, cmd_.read.idColumn);
  cmd_.prep.quantitative = questionsOf(cmd_.quantiSup, cmd_.read.idColumn);
  cmd_.prep.ordered = questionsOf(cmd_.ordered, cmd_.read.idColumn);
  line_.show(_("reading ") + cmd_.input.string());
  Survey survey = readSurvey(companion::findIgnoringCase(cmd_.input), cmd_.read);
  // The survey is moved into prepare() and must not be used afterwards; the later steps work from
  // ind_.
  ind_ = prepare(std::move(survey), cmd_.prep);
  for (const Note& n : ind_.notes) {
    line_.clear();
    note(n.shown);
  }
}

void Run::analyseSurvey() {
  result_ = analyse(ind_, cmd_.analysis);
  // The progress line is cleared before the notes so that they do not land on the same line. This
  // also removes the "reading" line when the preparation gave no note.
  line_.clear();
  for (const Note& n : result_.notes) note(n.shown);
}

void Run::writeFiles() {
  // All the files are gathered in one Outputs and committed at the end. An exception on the way,
  // such as the limits tested in writeClusters, leaves this method before the commit.
  companion::Outputs files(out_, {companion::findIgnoringCase(cmd_.input)});
  const std::string b = cmd_.basePath.string();
  if (cmd_.csv) {
    files.add(b + "-eig.csv").write(eigenvaluesCsv(result_));
    files.add(b + "-cats.csv").write(categoriesCsv(ind_, result_));
    files.add(b + "-vars.csv").write(variablesCsv(ind_, result_));
    writeIndividualsCsv(ind_, result_, files.add(b + "-ind.csv"), cmd_.read.threads);
  }
  // The clusters and the axes come before the JSON because writeDocument adds them only if
  // clusters_ and axes_ are already filled.
  if (cmd_.clustering.wanted) writeClusters(files);
  if (cmd_.describeGiven) writeAxes(files);
  if (cmd_.jsonFile && !cmd_.jsonToStandardOutput()) {
    std::ostringstream json;
    writeDocument(json);
    files.add(*cmd_.jsonFile).write(json.str());
  }
  if (cmd_.fac) {
    // `results` is still in use after the second add, so Outputs must keep an entry in place when
    // another one is added.
    companion::Output& results = files.add(b + ".FAC", companion::OutputRule::SuiteFile);
    writeFactorFiles(ind_, result_, cmd_.facInd, results, files.add(b + ".NOM", companion::OutputRule::SuiteFile));
  }
  for (companion::ImageFormat f : cmd_.scree)
    writeScree(result_, f, files.add(b + "-scree" + companion::extensionOf(f)));
  files.commit();
}

void Run::writeClusters(companion::Outputs& files) {
  // Both limits are tested before the clustering starts. The first counts the active individuals
  // of the result, not the rows of the survey; the second counts the factors kept, so 256 passes
  // and 257 is refused.
  if (result_.individualsFigures.index.size() < 2)
    throw companion::Failure(_("--clusters: fewer than two active individuals to cluster"));
  if (result_.individualsFigures.coord.cols() > 256)
    throw companion::Failure(_("--clusters works on at most 256 factors: give --dims 256 or fewer"));
  line_.show(_("clusters"));
  clusters_ = clusterIndividuals(ind_, result_, cmd_.clustering);
  line_.clear();
  const std::string b = cmd_.basePath.string();
  files.add(b + "-clusters.csv").write(ca::clustersCsv(*clusters_));
  files.add(b + "-clusters-desc.csv").write(ca::clusterDescriptionsCsv(*clusters_));
  files.add(b + "-tree.nwk").write(ca::treeNewick(*clusters_));
  for (companion::ImageFormat f : cmd_.dendrogram)
    ca::writeDendrogram(*clusters_, f, files.add(b + "-tree" + companion::extensionOf(f)));
}

void Run::writeAxes(companion::Outputs& files) {
  line_.show(_("axes"));
  axes_ = describeAxes(ind_, result_, cmd_.describeProba.value_or(0.05), cmd_.analysis.threads);
  line_.clear();
  files.add(cmd_.basePath.string() + "-axes-desc.csv").write(axesCsv(*axes_));
}

// The JSON document, with the clusters and the axes' description as its
// last members when there are some.
void Run::writeDocument(std::ostream& to) const {
  // With nothing to add, the document goes straight to the stream; otherwise it is held whole in
  // memory so that members can be inserted.
  if (!clusters_ && !axes_) return writeJson(ind_, result_, to);
  std::ostringstream whole;
  writeJson(ind_, result_, whole);
  std::string text = whole.str(), members;
  if (clusters_) members += ",\n  \"clusters\": " + ca::clustersJson(*clusters_);
  if (axes_) members += ",\n  \"axes_description\": " + axesJson(*axes_);
  // The last brace closes the outermost object, so inserting before it keeps one single document:
  // {"a": 1} becomes {"a": 1, "clusters": ...}. Each added member starts with its comma, which
  // requires writeJson to have written at least one member.
  const std::size_t end = text.find_last_of('}');
  text.insert(end == std::string::npos ? text.size() : end, members + "\n");
  to << text;
}

// The report once the files are in place, and the JSON on standard output after it.
void Run::showReport() {
  companion::Outputs shown(out_);
  if (!cmd_.quiet)
    shown.add("-").write(reportText(ind_, result_, cmd_.report) + (clusters_ ? "\n" + ca::clustersReport(*clusters_) : "") +
                         (axes_ ? "\n" + axesReport(*axes_) : ""));
  // --quiet drops the report but not this document. Without it, standard output holds the report
  // followed by the JSON, so a program that parses the output needs -q as well.
  if (cmd_.jsonToStandardOutput()) {
    std::ostringstream json;
    writeDocument(json);
    shown.add("-").write(json.str());
  }
  shown.commit();
}

}  // namespace

int runMca(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressShown) {
  // Called before the command line is read, so that its errors and the help are already in the
  // user's language.
  companion::useUsersLanguage();
  Command cmd;
  if (auto status = readCommandLine(args, cmd, out, err)) return *status;
  return Run(cmd, out, err, progressShown).run();
}

}  // namespace meridot::mca
