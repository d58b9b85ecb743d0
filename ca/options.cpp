// The options of meridot-ca, read into a Command and checked together.
#include <getopt.h>

#include <limits>

#include "ca/cellfiles.h"
#include "ca/clusters.h"
#include "ca/command.h"
#include "ca/output.h"
#include "ca/pointnames.h"
#include "ca/program.h"
#include "ca/source.h"
#include "ca/table.h"
#include "companion/i18n.h"
#include "companion/spreadsheet.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;
using companion::usageError;

namespace {

// Values for the long options that have no letter. They start at 256, above any character, so that
// none can be mistaken for 'k', 'o', 'q' or 'h', or for the '?' that getopt_long returns on a
// fault. A new option needs its value here, its entry in longOptions and its case in takeOption.
enum {
  optSupRows = 256, optSupCols, optRowNames, optColNames, optNames, optCsv, optJson, optFac, optScree,
  optMethod, optFormat, optFeatureIds, optSupRowsFile, optSupColsFile, optThreads, optVersion, optEllipses, optResamples, optSeed, optHtml, optClusters, optClusterOn,
  optMinClusters, optMaxClusters, optNoConsolidation, optPreClusters, optDendrogram, optNa, optTimings, optRaw,
  optDescribeAxes, optCsvSeparator, optDecimalComma, optXlsx
};

// getopt_long stops at the entry of zeros, which must stay last. An option with an optional value
// takes it only after '=': "--scree=png" names a format, while in "--scree png" the word png is an
// operand. Entries that give a letter are handled as their short form is.
const option longOptions[] = {
    {"dims", required_argument, nullptr, 'k'},         {"sup-rows", required_argument, nullptr, optSupRows},
    {"sup-cols", required_argument, nullptr, optSupCols}, {"row-names", required_argument, nullptr, optRowNames},
    {"col-names", required_argument, nullptr, optColNames}, {"names", required_argument, nullptr, optNames},
    {"output", required_argument, nullptr, 'o'},       {"csv", no_argument, nullptr, optCsv},
    {"json", required_argument, nullptr, optJson},     {"fac", no_argument, nullptr, optFac},
    {"scree", optional_argument, nullptr, optScree},   {"method", required_argument, nullptr, optMethod},
    {"threads", required_argument, nullptr, optThreads}, {"quiet", no_argument, nullptr, 'q'},
    {"ellipses", no_argument, nullptr, optEllipses},  {"resamples", required_argument, nullptr, optResamples},
    {"seed", required_argument, nullptr, optSeed},     {"html", required_argument, nullptr, optHtml},
    {"timings", no_argument, nullptr, optTimings},
    {"help", no_argument, nullptr, 'h'},               {"version", no_argument, nullptr, optVersion},
    {"raw", no_argument, nullptr, optRaw},
    {"clusters", optional_argument, nullptr, optClusters}, {"cluster-on", required_argument, nullptr, optClusterOn},
    {"min-clusters", required_argument, nullptr, optMinClusters},
    {"max-clusters", required_argument, nullptr, optMaxClusters},
    {"no-consolidation", no_argument, nullptr, optNoConsolidation},
    {"pre-clusters", required_argument, nullptr, optPreClusters},
    {"dendrogram", optional_argument, nullptr, optDendrogram},
    {"na", required_argument, nullptr, optNa},
    {"format", required_argument, nullptr, optFormat},
    {"feature-ids", no_argument, nullptr, optFeatureIds},
    {"sup-rows-file", required_argument, nullptr, optSupRowsFile},
    {"sup-cols-file", required_argument, nullptr, optSupColsFile},
    {"describe-axes", no_argument, nullptr, optDescribeAxes},
    {"csv-separator", required_argument, nullptr, optCsvSeparator},
    {"decimal-comma", no_argument, nullptr, optDecimalComma},
    {"xlsx", required_argument, nullptr, optXlsx},
    {nullptr, 0, nullptr, 0}};

// A whole number from `least` to `most` into `to`; false for anything else.
template <typename T>
bool numberWithin(const std::string& arg, long least, long most, T& to) {
  // The bounds are checked on the long, before the cast, so a value within them must also fit in
  // T. On false, `to` keeps what it held.
  const std::optional<long> v = wholeNumber(arg);
  if (!v || *v < least || *v > most) return false;
  to = static_cast<T>(*v);
  return true;
}

// An option of the analysis: its factors, its method and threads, the
// resampling of the ellipses, the missing values.
std::optional<int> takeAnalysisOption(int c, const std::string& arg, Command& cmd, std::ostream& err) {
  // takeOption sends only the options named below, so there is no default. nullopt means that the
  // reading goes on; a value is the exit status.
  switch (c) {
    case 'k':
      if (!numberWithin(arg, 1, 100000, cmd.options.dims))
        return usageError(err, program, _("--dims takes a number of factors from 1"));
      // Kept apart from the number itself, so that a count typed by the user can be told from the
      // same count set by default.
      cmd.options.dimsGiven = true;
      break;
    case optMethod:
      if (arg == "auto") cmd.options.method = Method::Auto;
      else if (arg == "dense") cmd.options.method = Method::Dense;
      else if (arg == "sparse") cmd.options.method = Method::Sparse;
      else return usageError(err, program, _("--method takes auto, dense or sparse"));
      break;
    case optThreads:
      if (!numberWithin(arg, 1, 4096, cmd.options.threads))
        return usageError(err, program, _("--threads takes a number from 1"));
      break;
    case optEllipses: cmd.ellipses = true; break;
    case optResamples:
      // At least 2, since a single resample has no spread to draw an ellipse from.
      if (!numberWithin(arg, 2, 1000000, cmd.ellipseOptions.resamples))
        return usageError(err, program, _("--resamples takes a number from 2 to 1000000"));
      break;
    case optSeed:
      if (!numberWithin(arg, 0, std::numeric_limits<long>::max(), cmd.ellipseOptions.seed))
        return usageError(err, program, _("--seed takes a whole number from 0"));
      break;
    case optNa:
      if (arg == "zero") cmd.missing = Missing::AsZero;
      else if (arg == "keep") cmd.missing = Missing::Kept;
      else return usageError(err, program, _("--na takes zero (read NA and empty cells as 0) or keep"));
      break;
  }
  return std::nullopt;
}

// --sup-rows or --sup-cols: numbers and ranges, or names after "name:", added
// to those given before.
std::optional<int> takeSupplementaryList(int c, const std::string& arg, const companion::CommandLine& cl,
                                         Command& cmd, std::ostream& err) {
  // Running out of memory for a long list ends the run with a message that names the option,
  // instead of leaving as an exception.
  try {
    // rfind from position 0 can match only at the start, so this tests for a prefix; substr(5)
    // below then drops the five characters of "name:".
    if (arg.rfind("name:", 0) == 0) {
      const auto names = parseNameList(arg.substr(5));
      if (!names)
        return usageError(err, program,
                          companion::fill(_("{} name: takes names separated by commas, none empty ({} reads names "
                                            "with commas, one a line)"),
                                          {cl.optionAsTyped(c), c == optSupRows ? "--sup-rows-file" : "--sup-cols-file"}));
      auto& target = c == optSupRows ? cmd.supRowNames : cmd.supColumnNames;
      // Names are added as they come, and one given in two options is not removed here, unlike the
      // numbers, which are merged below.
      target.insert(target.end(), names->begin(), names->end());
      return std::nullopt;
    }
    auto list = parseIndexList(arg);
    if (!list)
      return usageError(err, program,
                        companion::fill(_("{} takes numbers and ranges from 1, such as 15-18 or 1,3,6-8, or names: "
                                          "name:Paris,Lyon"),
                                        {cl.optionAsTyped(c)}));
    auto& target = c == optSupRows ? cmd.supRows : cmd.supColumns;
    target.insert(target.end(), list->begin(), list->end());
    // Merging over all the uses of the option keeps each number once: "1-3" then "3-5" leave the
    // single range (0, 4). The numbers are not compared with the size of the table, which is not
    // read yet.
    target = merged(std::move(target));
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    err << program << ": " << companion::fill(_("not enough memory for the list of {}"), {cl.optionAsTyped(c)}) << "\n";
    return companion::exitFailure;
  }
}

// An option of the files written and of their form.
std::optional<int> takeOutputOption(int c, const std::string& arg, const companion::CommandLine& cl, Command& cmd,
                                    std::ostream& err) {
  switch (c) {
    case 'o':
      // A name that cannot be used ends the run at once, before any table is read.
      if (!companion::isOutputName(arg)) return companion::badOutputName(err, program, cl.optionAsTyped(c), arg);
      cmd.base = arg;
      break;
    case optCsv: cmd.csv = true; break;
    case optRaw: cmd.csvFormat.rawNames = true; break;
    case optDescribeAxes: cmd.describe = true; break;
    case optCsvSeparator: {
      const std::optional<char> named = companion::separatorNamed(arg);
      // A name such as semicolon is tried first. Otherwise the text must be a single byte, so a
      // character that takes several in UTF-8 is refused.
      if (!named && arg.size() != 1)
        return usageError(err, program, _("--csv-separator takes one character, or comma, semicolon or tab"));
      cmd.csvFormat.separator = named ? *named : arg[0];
      // The separator alone cannot tell a default from the same character typed, and
      // readCommandLine refuses the option when no CSV file is asked for.
      cmd.separatorGiven = true;
      break;
    }
    case optDecimalComma: cmd.csvFormat.decimalComma = true; break;
    case optXlsx:
      if (!companion::isOutputName(arg)) return companion::badOutputName(err, program, cl.optionAsTyped(c), arg);
      cmd.xlsxFile = fs::path(arg);
      break;
    case optJson:
      if (!companion::isOutputName(arg)) return companion::badOutputName(err, program, cl.optionAsTyped(c), arg);
      cmd.jsonFile = fs::path(arg);
      break;
    case optHtml:
      if (!companion::isOutputName(arg)) return companion::badOutputName(err, program, cl.optionAsTyped(c), arg);
      cmd.htmlFile = fs::path(arg);
      break;
    case optFac: cmd.fac = true; break;
    case optScree:
    case optDendrogram:
      // Without a value, arg is empty and addImageFormats adds svg. Repeated options add their
      // formats to those already there.
      if (!addImageFormats(arg, c == optScree ? cmd.scree : cmd.dendrogram))
        return usageError(err, program, c == optScree ? _("--scree takes svg, png or pdf (or a list of them)")
                                                      : _("--dendrogram takes svg, png or pdf (or a list of them)"));
      // Only noted here: --clusters may still come later on the command line, so the clustering is
      // checked as a whole by clusterOptionsFault after the loop.
      if (c == optDendrogram) cmd.clustering.detailGiven = true;
      break;
  }
  return std::nullopt;
}

// One option taken into `cmd`; the exit status when the run ends there (its
// help, its version, a wrong option).
std::optional<int> takeOption(int c, const std::string& arg, const companion::CommandLine& cl, Command& cmd,
                              std::ostream& out, std::ostream& err) {
  // Each group of options goes to a function of its own. A case added to one of them must be
  // listed here too, or the option ends in the default and is reported as unknown.
  switch (c) {
    case 'k':
    case optMethod:
    case optThreads:
    case optEllipses:
    case optResamples:
    case optSeed:
    case optNa: return takeAnalysisOption(c, arg, cmd, err);
    case optSupRows:
    case optSupCols: return takeSupplementaryList(c, arg, cl, cmd, err);
    // The files of supplementary points add up when their option is repeated; for the files of
    // names below, the last one given counts.
    case optSupRowsFile: cmd.supRowFiles.emplace_back(arg); break;
    case optSupColsFile: cmd.supColumnFiles.emplace_back(arg); break;
    case optRowNames: cmd.rowNamesFile = fs::path(arg); break;
    case optColNames: cmd.colNamesFile = fs::path(arg); break;
    case optNames: cmd.namesFile = fs::path(arg); break;
    case 'o':
    case optCsv:
    case optRaw:
    case optDescribeAxes:
    case optCsvSeparator:
    case optDecimalComma:
    case optXlsx:
    case optJson:
    case optHtml:
    case optFac:
    case optScree:
    case optDendrogram: return takeOutputOption(c, arg, cl, cmd, err);
    case optClusters:
    case optClusterOn:
    case optMinClusters:
    case optMaxClusters:
    case optNoConsolidation:
    case optPreClusters:
      // clusterOption is given the long name, found back from the value c, and returns the text of
      // a fault if there is one.
      if (auto fault = clusterOption(longOptionName(longOptions, c), arg, cmd.clustering))
        return usageError(err, program, *fault);
      break;
    case optFormat:
      if (arg == "csv") cmd.format = TableKind::Csv;
      else if (arg == "mtx") cmd.format = TableKind::MatrixMarket;
      else if (arg == "mat") cmd.format = TableKind::SuiteTable;
      else return usageError(err, program, _("--format takes csv, mtx (Matrix Market) or mat (a table of the suite)"));
      break;
    case optFeatureIds: cmd.geneNames = GeneNames::Ids; break;
    case 'q': cmd.quiet = true; break;
    case optTimings: cmd.timings = true; break;
    // The run ends as soon as the option is met: a wrong option before it has already been
    // reported, and those after it are not read.
    case 'h': out << _(helpText); return companion::exitOk;
    case optVersion: return companion::showVersion(out, program);
    // Also reached for the '?' that getopt_long returns for an option it does not know or one that
    // lacks its value.
    default: return usageError(err, program, companion::fill(_("unknown option or missing value: {}"), {badOption(cl)}));
  }
  return std::nullopt;
}

}  // namespace

// Works in three steps: the options one by one, the checks between them, then what follows from
// the path of the table. A value returned is the exit status of a run that ends here, and cmd may
// then be only partly filled; with nullopt the run goes on.
std::optional<int> readCommandLine(const std::vector<std::string>& args, Command& cmd, std::ostream& out,
                                   std::ostream& err) {
  // getopt_long needs an array of char* whose order it can change, so it works on the one in cl
  // and not on args.
  companion::CommandLine cl(args);
  // optarg is null for an option without a value, and a std::string cannot be made from null,
  // hence the empty text. The loop ends at -1, when no option is left.
  for (int c; (c = getopt_long(cl.argc(), cl.argv.data(), "k:o:qh", longOptions, nullptr)) != -1;)
    if (auto status = takeOption(c, optarg ? optarg : "", cl, cmd, out, err)) return status;
  // getopt_long has moved the operands behind the options.
  std::vector<std::string> operands;
  // optind is now the place of the first operand.
  for (int k = optind; k < cl.argc(); ++k) operands.emplace_back(cl.argv[static_cast<std::size_t>(k)]);
  if (operands.size() != 1)
    return usageError(err, program, operands.empty() ? _("no table named") : _("one table at a time"));
  // Rules that tie several options together wait until all have been read, so the order in which
  // they were typed does not matter.
  if (cmd.namesFile && (cmd.rowNamesFile || cmd.colNamesFile))
    return usageError(err, program,
                      _("--names gives both the row and the column names: not with --row-names or --col-names"));
  if (cmd.ellipses && !cmd.jsonFile && !cmd.htmlFile)
    return usageError(err, program,
                      _("--ellipses puts the ellipses in the JSON document or the page: give --json FILE or --html FILE"));
  if (auto fault = clusterOptionsFault(cmd.clustering)) return usageError(err, program, *fault);
  // The two are judged together: with fields parted by commas, a decimal comma would make 1,5 look
  // like two fields.
  if (std::string fault = csvSeparatorFault(cmd.csvFormat.separator, cmd.csvFormat.decimalComma); !fault.empty())
    return usageError(err, program, fault);
  if ((cmd.separatorGiven || cmd.csvFormat.decimalComma) && !cmd.csv && !cmd.clustering.wanted && !cmd.describe)
    return usageError(err, program,
                      _("--csv-separator and --decimal-comma are for the CSV files: give --csv, --clusters or "
                        "--describe-axes"));
  // Copied after the loop, so that --threads counts wherever it stands on the command line.
  cmd.csvFormat.threads = cmd.options.threads;
  cmd.tablePath = operands[0];
  // The sources are told apart in order, each test leaving out those before it: standard input,
  // then a folder, then an HDF5 file. The name for standard input is thus never looked up on the
  // disk.
  cmd.fromInput = isStandardInput(cmd.tablePath);
  std::error_code ec;
  // With an error code, is_directory gives false for a path that does not exist instead of
  // throwing.
  cmd.tenxFolder = !cmd.fromInput && fs::is_directory(cmd.tablePath, ec);
  // A kind given with --format wins, and the file is then not looked into. Otherwise the
  // extension, once that of the compression is dropped, or the content of the file is enough.
  cmd.annData = !cmd.fromInput && !cmd.tenxFolder && !cmd.format &&
                (withoutCompressionExtension(cmd.tablePath).extension() == ".h5ad" || isHdf5File(cmd.tablePath));
  // May stay empty. That is a fault only for an ordinary file: the check below spares standard
  // input, a folder and a table marked annData.
  cmd.kind = cmd.format ? cmd.format : tableKindOf(cmd.tablePath);
  if (cmd.geneNames == GeneNames::Ids && !cmd.tenxFolder)
    return usageError(err, program, _("--feature-ids names the genes of a 10x Genomics folder: give the folder"));
  if (!cmd.kind && !cmd.fromInput && !cmd.tenxFolder && !cmd.annData)
    return usageError(err, program,
                      companion::fill(_("{}: a table is NAME.MAT, a CSV file (.csv, .tsv, .txt) or NAME.mtx, maybe "
                                        "compressed (.gz, .zst), or - for standard input; or give --format"),
                                      {cmd.tablePath.string()}));
  // An empty cmd.kind is not equal to MatrixMarket, so a table whose kind is not known yet passes
  // this check.
  if (cmd.options.method == Method::Dense && cmd.kind == TableKind::MatrixMarket)
    return usageError(err, program, _("--method=dense: a sparse table is never held whole"));
  // A folder names the files written beside it after itself.
  const fs::path folder = cmd.tablePath.filename().empty() ? cmd.tablePath.parent_path() : cmd.tablePath;
  // For "data/run1/" the name after the last slash is empty, so folder is "data/run1" and run1
  // serves as the name. ".", ".." and "/" have no name to give to files, and neither has standard
  // input.
  cmd.unnamed = cmd.fromInput || (cmd.tenxFolder && (folder.filename() == "." || folder.filename() == ".." ||
                                                     folder.filename().empty()));
  if (cmd.unnamed && !cmd.base && (cmd.csv || cmd.fac || !cmd.scree.empty() || cmd.clustering.wanted))
    return usageError(err, program,
                      cmd.fromInput ? _("a table read from standard input: give -o BASE, the base of the files written")
                                    : _("a folder without a name: give -o BASE, the base of the files written"));
  // For a file this drops only the extension of the compression: "prices.csv.gz" becomes
  // "prices.csv".
  cmd.plainPath = cmd.tenxFolder ? folder : withoutCompressionExtension(cmd.tablePath);
  // The first that applies: the base given with -o, "table" for a source without a name, the
  // folder itself, or the path of the table without its extension. "in/prices.csv.gz" has become
  // "in/prices.csv" and gives "in/prices", so the files are written beside the table.
  cmd.basePath = cmd.base ? fs::path(*cmd.base)
                 : cmd.unnamed ? fs::path("table")
                 : cmd.tenxFolder ? folder
                                  : cmd.plainPath.parent_path() / cmd.plainPath.stem();
  return std::nullopt;
}

}  // namespace meridot::ca
