// meridot-ca: correspondence analysis of a table in one command.
#include "ca/program.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>

#include "ca/cellfiles.h"
#include "ca/axes.h"
#include "ca/clusters.h"
#include "ca/core/analysis.h"
#include "ca/core/ellipses.h"
#include "ca/words/messages.h"
#include "ca/output.h"
#include "ca/pointnames.h"
#include "ca/source.h"
#include "companion/explorer.h"
#include "companion/i18n.h"
#include "companion/mapdata.h"
#include "ca/table.h"
#include "companion/factors.h"
#include "ca/timings.h"
#include "ca/workbook.h"
#include "common/errors.h"
#include "companion/output.h"
#include "companion/spreadsheet.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;
using companion::usageError;

namespace {

const char* const program = "meridot-ca";

const char* const help =
    "Usage: meridot-ca [OPTION]... TABLE\n"
    "Correspondence analysis of a contingency table, in double precision and\n"
    "without the size limits of the suite. TABLE is a table file of the suite\n"
    "(NAME.MAT, its names from NAME.NOM beside it), a CSV file of a spreadsheet\n"
    "(.csv, .tsv or .txt; a first row and column of text are the names), or a\n"
    "sparse table in Matrix Market coordinate form (NAME.mtx, never held whole);\n"
    "any of them may be compressed with gzip or zstd (NAME.mtx.gz, NAME.csv.zst),\n"
    "and - reads the table from standard input. Single-cell counts are read as\n"
    "cells (rows) x genes (columns): TABLE may be a 10x Genomics folder\n"
    "(matrix.mtx, features.tsv and barcodes.tsv, maybe .gz), whose genes x cells\n"
    "matrix is transposed, or an AnnData file (.h5ad: X as CSR, CSC or dense,\n"
    "obs_names and var_names).\n"
    "The report (eigenvalues, then the rows and the columns: mass, squared\n"
    "distance, inertia, coordinates, contributions, cos\xC2\xB2 and quality) is written\n"
    "on standard output. A row or column whose total is zero is left out.\n"
    "\n"
    "  -k, --dims=K         the factors kept (default 5, or as many as there are)\n"
    "      --sup-rows=LIST  supplementary rows, e.g. 15-18 or 1,3,6-8 (1-based)\n"
    "      --sup-cols=LIST  supplementary columns; either LIST may be names instead:\n"
    "                       name:Paris,Lyon (each the name of one row, or column)\n"
    "      --sup-rows-file=FILE, --sup-cols-file=FILE  the names of supplementary\n"
    "                       rows or columns, one a line\n"
    "      --row-names=FILE the row names, one a line\n"
    "      --col-names=FILE the column names, one a line\n"
    "      --names=FILE     a names file of the suite (.NOM): rows, then columns\n"
    "  -o, --output=BASE    the base of the files written (default: TABLE without\n"
    "                       its extension)\n"
    "      --csv            write BASE-eig.csv, BASE-rows.csv and BASE-cols.csv\n"
    "                       (a name that begins with =, +, -, @, a tab or a CR,\n"
    "                       which a spreadsheet would run, after an apostrophe)\n"
    "      --raw            the names in the CSV files exactly as they are\n"
    "      --csv-separator=C the separator of the CSV files: one character, or comma,\n"
    "                       semicolon or tab (default ',')\n"
    "      --decimal-comma  the figures of the CSV files with a decimal comma (with\n"
    "                       --csv-separator ';' for a spreadsheet set for French)\n"
    "      --xlsx=FILE      write the results as a workbook: a sheet each for the\n"
    "                       eigenvalues, the rows, the columns, the supplementary\n"
    "                       rows and columns (and the clusters)\n"
    "      --json=FILE      write the results as one JSON document (- for standard\n"
    "                       output)\n"
    "      --fac            write BASE.FAC and BASE.NOM, the first four factors of\n"
    "                       the points placed, for meridot-map (they replace files\n"
    "                       of those names)\n"
    "      --scree[=FORMATS] the eigenvalues as bars: BASE-scree.svg (FORMATS: a list\n"
    "                       of svg, png and pdf)\n"
    "      --method=M       auto (default), dense (full decomposition) or sparse\n"
    "                       (truncated, S as an operator)\n"
    "      --na=zero        read the missing values of a CSV file (NA, an empty cell)\n"
    "                       as 0; by default they are allowed only where a\n"
    "                       supplementary row meets a supplementary column, and a\n"
    "                       supplementary point with one among the active points\n"
    "                       is not placed\n"
    "      --format=F       the table's kind, whatever its name: csv, mtx or mat\n"
    "                       (by default its extension; from standard input, mtx\n"
    "                       when it opens with a Matrix Market banner, else csv)\n"
    "      --feature-ids    the genes of a 10x folder named by their ids (the first\n"
    "                       column of features.tsv), not their symbols (the second)\n"
    "      --threads=N      threads of the reading of a sparse table and of the\n"
    "                       products with it, and of the resampling (default: every\n"
    "                       core)\n"
    "      --html=FILE      write the results as a page to explore in a browser: the\n"
    "                       map of factors 1 and 2 (any others chosen in the page),\n"
    "                       the eigenvalues, the tables of the rows and the columns\n"
    "                       (one file, no network needed; as meridot-map --html)\n"
    "      --ellipses       the confidence ellipses of the active points in the JSON\n"
    "                       document and the page: the table's counts drawn again (multinomial\n"
    "                       resampling), each resample placed as supplementary points,\n"
    "                       the mean and covariance of each point's places on the\n"
    "                       first six factors at most (for meridot-map --ellipses)\n"
    "      --resamples=N    resamples of the ellipses (default 500)\n"
    "      --seed=S         seed of the resampling (default 1): the same seed gives\n"
    "                       the same ellipses\n"
    "      --clusters[=K]   Ward's clustering of the rows on their factors, cut\n"
    "                       into K clusters (default auto: the largest relative\n"
    "                       loss of inertia), consolidated by k-means; writes\n"
    "                       BASE-clusters.csv, BASE-clusters-desc.csv (the\n"
    "                       columns that characterise each) and the tree as\n"
    "                       BASE-tree.nwk\n"
    "      --cluster-on=S   rows (default) or cols\n"
    "      --min-clusters=N, --max-clusters=N  the bounds of the automatic cut\n"
    "                       (default 3 and min(10, half the points))\n"
    "      --no-consolidation  the clusters of the tree's cut, as they are\n"
    "      --pre-clusters=N past N points, the tree over the N centres of a first\n"
    "                       k-means (default 20000 points, 500 centres); none:\n"
    "                       always the exact tree\n"
    "      --dendrogram[=FORMATS] the tree drawn, coloured by cluster, the cut\n"
    "                       marked: BASE-tree.svg (FORMATS: svg, png, pdf)\n"
    "      --describe-axes  the rows and the columns by increasing coordinate on\n"
    "                       each factor, as dimdesc gives them: in the report (the\n"
    "                       first and last ten of a side), BASE-axes-desc.csv and\n"
    "                       the JSON document\n"
    "  -q, --quiet          no report on standard output\n"
    "      --timings        the wall time of each phase, and the cores it kept\n"
    "                       busy, on standard error at the end\n"
    "  -h, --help           show this help and end\n"
    "      --version        show the version and end\n"
    "\n"
    "Example: meridot-ca children.csv --sup-rows 15-18 --sup-cols 6-8 --csv\n"
    "\n"
    "Exit status: 0 done, 1 the table cannot be analysed or a file cannot be read\n"
    "or written, 2 wrong command line.\n";


void checkNames(const std::vector<std::string>& names, std::ptrdiff_t count, const fs::path& file, const char* what) {
  if (static_cast<std::ptrdiff_t>(names.size()) != count)
    throw companion::Failure(file.string() + ": " + std::to_string(names.size()) + " names for the " + std::to_string(count) +
                  " " + what + " of the table");
}

// The points of the table (0-based, as it holds them) whose numbers in the
// file are in `ranges`, checked against the file's lines first, so that a
// list is never expanded beyond the table.
std::vector<std::ptrdiff_t> pointsIn(const NumberRanges& ranges, std::ptrdiff_t held, std::ptrdiff_t inFile,
                                     const std::vector<std::ptrdiff_t>& numbers, const char* one, const char* many) {
  std::vector<std::ptrdiff_t> points;
  if (ranges.empty()) return points;
  if (ranges.back().second >= inFile)
    throw companion::Failure(std::string("supplementary ") + one + " " +
                  std::to_string(std::max(ranges.back().first, inFile) + 1) + ": the table has " +
                  std::to_string(inFile) + " " + many);
  for (std::ptrdiff_t k = 0; k < held; ++k) {
    const std::ptrdiff_t n = numbers.empty() ? k : numbers[static_cast<std::size_t>(k)];
    auto at = std::upper_bound(ranges.begin(), ranges.end(), n,
                               [](std::ptrdiff_t v, const auto& range) { return v < range.first; });
    if (at != ranges.begin() && n <= std::prev(at)->second) points.push_back(k);
  }
  return points;
}

// The note on the lines of the file with no entry, worded as the analysis
// words the points it leaves out; names by the number in the file.
std::string emptyLinesNote(const NumberRanges& ranges, const std::vector<std::string>& names, const char* one,
                           const char* many, const std::string& supplementary, const char* otherSide = "") {
  std::ptrdiff_t count = 0;
  for (auto [first, last] : ranges) count += last - first + 1;
  std::string s = supplementary + (count == 1 ? one : many);
  std::ptrdiff_t listed = 0;
  for (auto [first, last] : ranges)
    for (std::ptrdiff_t n = first; n <= last && listed < 8; ++n, ++listed) {
      s += (listed == 0 ? " " : ", ") + std::to_string(n + 1);
      const std::size_t at = static_cast<std::size_t>(n);
      if (at < names.size() && !names[at].empty()) s += " (" + names[at] + ")";
    }
  if (count > listed) s += " and " + std::to_string(count - listed) + " more";
  if (!supplementary.empty()) return s + ": nothing in the active " + otherSide + ", not placed";
  return s + (count == 1 ? " has" : " have") + " a total of zero and " + (count == 1 ? "is" : "are") + " left out";
}

// The numbers of `ranges` that are not in `taken`.
NumberRanges without(const NumberRanges& ranges, const NumberRanges& taken) {
  NumberRanges out;
  std::size_t t = 0;
  for (auto [first, last] : ranges) {
    while (t < taken.size() && taken[t].second < first) ++t;
    std::ptrdiff_t from = first;
    for (std::size_t u = t; u < taken.size() && taken[u].first <= last; ++u) {
      if (taken[u].first > from) out.emplace_back(from, taken[u].first - 1);
      from = std::max(from, taken[u].second + 1);
    }
    if (from <= last) out.emplace_back(from, last);
  }
  return out;
}

// The explorer's page of the results, in the user's language: the map of
// factors 1 and 2 with the ellipses when they were made.
std::string explorerPageOf(const std::string& json, const fs::path& table, bool ellipses) {
  companion::useUsersLanguage();
  const companion::MapData data = companion::parseCaJson(json, table.string());
  companion::MapOptions o;
  o.ellipses = ellipses;
  std::string stem = table.stem().string();
  if (!isValidUtf8(stem)) stem = cp437ToUtf8Text(stem);
  o.title = stem + " \xE2\x80\x94 " + companion::fill(_("factors {} and {}"), {"1", "2"});
  return companion::explorerPage(data, o);
}

}  // namespace

std::optional<long> wholeNumber(const std::string& s) {
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The option as typed: a long one up to its '=', a short one alone.
std::string badOption(const companion::CommandLine& cl) {
  const std::string typed = optind >= 1 && optind <= cl.argc() ? cl.argv[static_cast<std::size_t>(optind - 1)] : "";
  if (typed.rfind("--", 0) == 0) return typed.substr(0, typed.find('='));
  if (optopt > 0 && optopt < 128) return std::string("-") + static_cast<char>(optopt);
  return typed;
}

std::optional<NumberRanges> parseIndexList(const std::string& text) {
  NumberRanges out;
  std::size_t p = 0;
  if (text.empty()) return std::nullopt;
  while (p <= text.size()) {
    std::size_t q = text.find(',', p);
    if (q == std::string::npos) q = text.size();
    const std::string item = text.substr(p, q - p);
    const std::size_t dash = item.find('-');
    auto first = wholeNumber(item.substr(0, dash));
    auto last = dash == std::string::npos ? first : wholeNumber(item.substr(dash + 1));
    if (!first || !last || *first < 1 || *last < *first) return std::nullopt;
    out.emplace_back(*first - 1, *last - 1);
    p = q + 1;
  }
  return merged(std::move(out));
}

std::optional<std::vector<std::ptrdiff_t>> parseIndexListUpTo(const std::string& text, std::ptrdiff_t most) {
  const std::optional<NumberRanges> ranges = parseIndexList(text);
  if (!ranges || (!ranges->empty() && ranges->back().second > most)) return std::nullopt;
  std::vector<std::ptrdiff_t> out;
  for (auto [first, last] : *ranges)
    for (std::ptrdiff_t v = first; v <= last; ++v) out.push_back(v);
  return out;
}

NumberRanges merged(NumberRanges ranges) {
  std::sort(ranges.begin(), ranges.end());
  NumberRanges out;
  for (auto [first, last] : ranges) {
    if (!out.empty() && first <= out.back().second + 1)
      out.back().second = std::max(out.back().second, last);
    else
      out.emplace_back(first, last);
  }
  return out;
}

bool addImageFormats(const std::string& text, std::vector<companion::ImageFormat>& formats) {
  const std::string list = text.empty() ? "svg" : text;
  for (std::size_t p = 0; p <= list.size();) {
    std::size_t q = list.find(',', p);
    if (q == std::string::npos) q = list.size();
    const std::string f = list.substr(p, q - p);
    if (f == "svg") formats.push_back(companion::ImageFormat::Svg);
    else if (f == "png") formats.push_back(companion::ImageFormat::Png);
    else if (f == "pdf") formats.push_back(companion::ImageFormat::Pdf);
    else return false;
    p = q + 1;
  }
  return true;
}

namespace {

// What the command line asks for.
struct Command {
  Options options;
  fs::path tablePath, basePath;
  std::optional<fs::path> rowNamesFile, colNamesFile, namesFile, jsonFile, htmlFile, xlsxFile;
  std::optional<std::string> base;
  bool csv = false, fac = false, quiet = false, timings = false, ellipses = false, separatorGiven = false,
       describe = false;
  CsvFormat csvFormat;
  EllipseOptions ellipseOptions;
  Missing missing = Missing::Kept;
  std::optional<TableKind> format;  // as --format gives it
  std::optional<TableKind> kind;    // as --format or the name gives it
  bool fromInput = false;           // the table read from standard input
  bool tenxFolder = false;          // a 10x Genomics folder
  bool annData = false;             // an AnnData file (HDF5)
  bool unnamed = false;             // standard input, or a folder without a name of its own
  GeneNames geneNames = GeneNames::Symbols;
  fs::path plainPath;               // the table's path without a compression's extension
  std::vector<companion::ImageFormat> scree, dendrogram;
  ClusterOptions clustering;
  NumberRanges supRows, supColumns;  // as numbered in the file
  std::vector<std::string> supRowNames, supColumnNames;
  std::vector<fs::path> supRowFiles, supColumnFiles;

  bool jsonToStandardOutput() const { return jsonFile && *jsonFile == "-"; }
};

enum {
  optSupRows = 256, optSupCols, optRowNames, optColNames, optNames, optCsv, optJson, optFac, optScree,
  optMethod, optFormat, optFeatureIds, optSupRowsFile, optSupColsFile, optThreads, optVersion, optEllipses, optResamples, optSeed, optHtml, optClusters, optClusterOn,
  optMinClusters, optMaxClusters, optNoConsolidation, optPreClusters, optDendrogram, optNa, optTimings, optRaw,
  optDescribeAxes, optCsvSeparator, optDecimalComma, optXlsx
};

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
  const std::optional<long> v = wholeNumber(arg);
  if (!v || *v < least || *v > most) return false;
  to = static_cast<T>(*v);
  return true;
}

// One option taken into `cmd`; the exit status when the run ends there (its
// help, its version, a wrong option).
std::optional<int> takeOption(int c, const std::string& arg, const companion::CommandLine& cl, Command& cmd,
                              std::ostream& out, std::ostream& err) {
  switch (c) {
    case 'k':
      if (!numberWithin(arg, 1, 100000, cmd.options.dims))
        return usageError(err, program, "--dims takes a number of factors from 1");
      cmd.options.dimsGiven = true;
      break;
    case optSupRows:
    case optSupCols: try {
      if (arg.rfind("name:", 0) == 0) {
        const auto names = parseNameList(arg.substr(5));
        if (!names)
          return usageError(err, program, cl.optionAsTyped(c) + " name: takes names separated by commas, none empty (" +
                                              (c == optSupRows ? "--sup-rows-file" : "--sup-cols-file") +
                                              " reads names with commas, one a line)");
        auto& target = c == optSupRows ? cmd.supRowNames : cmd.supColumnNames;
        target.insert(target.end(), names->begin(), names->end());
        break;
      }
      auto list = parseIndexList(arg);
      if (!list)
        return usageError(err, program, cl.optionAsTyped(c) +
                                            " takes numbers and ranges from 1, such as 15-18 or 1,3,6-8, or names: name:Paris,Lyon");
      auto& target = c == optSupRows ? cmd.supRows : cmd.supColumns;
      target.insert(target.end(), list->begin(), list->end());
      target = merged(std::move(target));
      break;
    } catch (const std::bad_alloc&) {
      err << program << ": not enough memory for the list of " << cl.optionAsTyped(c) << "\n";
      return companion::exitFailure;
    }
    case optSupRowsFile: cmd.supRowFiles.emplace_back(arg); break;
    case optSupColsFile: cmd.supColumnFiles.emplace_back(arg); break;
    case optRowNames: cmd.rowNamesFile = fs::path(arg); break;
    case optColNames: cmd.colNamesFile = fs::path(arg); break;
    case optNames: cmd.namesFile = fs::path(arg); break;
    case 'o':
      if (!companion::isOutputName(arg)) return companion::badOutputName(err, program, cl.optionAsTyped(c), arg);
      cmd.base = arg;
      break;
    case optCsv: cmd.csv = true; break;
    case optRaw: cmd.csvFormat.rawNames = true; break;
    case optDescribeAxes: cmd.describe = true; break;
    case optCsvSeparator: {
      const std::optional<char> named = companion::separatorNamed(arg);
      if (!named && arg.size() != 1)
        return usageError(err, program, "--csv-separator takes one character, or comma, semicolon or tab");
      cmd.csvFormat.separator = named ? *named : arg[0];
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
      if (!addImageFormats(arg, c == optScree ? cmd.scree : cmd.dendrogram))
        return usageError(err, program, std::string(c == optScree ? "--scree" : "--dendrogram") +
                                            " takes svg, png or pdf (or a list of them)");
      if (c == optDendrogram) cmd.clustering.detailGiven = true;
      break;
    case optMethod:
      if (arg == "auto") cmd.options.method = Method::Auto;
      else if (arg == "dense") cmd.options.method = Method::Dense;
      else if (arg == "sparse") cmd.options.method = Method::Sparse;
      else return usageError(err, program, "--method takes auto, dense or sparse");
      break;
    case optThreads:
      if (!numberWithin(arg, 1, 4096, cmd.options.threads))
        return usageError(err, program, "--threads takes a number from 1");
      break;
    case optEllipses: cmd.ellipses = true; break;
    case optResamples:
      if (!numberWithin(arg, 2, 1000000, cmd.ellipseOptions.resamples))
        return usageError(err, program, "--resamples takes a number from 2 to 1000000");
      break;
    case optSeed:
      if (!numberWithin(arg, 0, std::numeric_limits<long>::max(), cmd.ellipseOptions.seed))
        return usageError(err, program, "--seed takes a whole number from 0");
      break;
    case optNa:
      if (arg == "zero") cmd.missing = Missing::AsZero;
      else if (arg == "keep") cmd.missing = Missing::Kept;
      else return usageError(err, program, "--na takes zero (read NA and empty cells as 0) or keep");
      break;
    case optClusters:
    case optClusterOn:
    case optMinClusters:
    case optMaxClusters:
    case optNoConsolidation:
    case optPreClusters:
      if (auto fault = clusterOption(longOptionName(longOptions, c), arg, cmd.clustering))
        return usageError(err, program, *fault);
      break;
    case optFormat:
      if (arg == "csv") cmd.format = TableKind::Csv;
      else if (arg == "mtx") cmd.format = TableKind::MatrixMarket;
      else if (arg == "mat") cmd.format = TableKind::SuiteTable;
      else return usageError(err, program, "--format takes csv, mtx (Matrix Market) or mat (a table of the suite)");
      break;
    case optFeatureIds: cmd.geneNames = GeneNames::Ids; break;
    case 'q': cmd.quiet = true; break;
    case optTimings: cmd.timings = true; break;
    case 'h': out << help; return companion::exitOk;
    case optVersion: return companion::showVersion(out, program);
    default: return usageError(err, program, "unknown option or missing value: " + badOption(cl));
  }
  return std::nullopt;
}

// The command line read into `cmd`; the exit status when the run ends there.
std::optional<int> readCommandLine(const std::vector<std::string>& args, Command& cmd, std::ostream& out,
                                   std::ostream& err) {
  companion::CommandLine cl(args);
  for (int c; (c = getopt_long(cl.argc(), cl.argv.data(), "k:o:qh", longOptions, nullptr)) != -1;)
    if (auto status = takeOption(c, optarg ? optarg : "", cl, cmd, out, err)) return status;
  // getopt_long has moved the operands behind the options.
  std::vector<std::string> operands;
  for (int k = optind; k < cl.argc(); ++k) operands.emplace_back(cl.argv[static_cast<std::size_t>(k)]);
  if (operands.size() != 1)
    return usageError(err, program, operands.empty() ? "no table named" : "one table at a time");
  if (cmd.namesFile && (cmd.rowNamesFile || cmd.colNamesFile))
    return usageError(err, program, "--names gives both the row and the column names: not with --row-names or --col-names");
  if (cmd.ellipses && !cmd.jsonFile && !cmd.htmlFile)
    return usageError(err, program, "--ellipses puts the ellipses in the JSON document or the page: give --json FILE or --html FILE");
  if (auto fault = clusterOptionsFault(cmd.clustering)) return usageError(err, program, *fault);
  if (std::string fault = csvSeparatorFault(cmd.csvFormat.separator, cmd.csvFormat.decimalComma); !fault.empty())
    return usageError(err, program, fault);
  if ((cmd.separatorGiven || cmd.csvFormat.decimalComma) && !cmd.csv && !cmd.clustering.wanted && !cmd.describe)
    return usageError(err, program, "--csv-separator and --decimal-comma are for the CSV files: give --csv, --clusters or --describe-axes");
  cmd.csvFormat.threads = cmd.options.threads;
  cmd.tablePath = operands[0];
  cmd.fromInput = isStandardInput(cmd.tablePath);
  std::error_code ec;
  cmd.tenxFolder = !cmd.fromInput && fs::is_directory(cmd.tablePath, ec);
  cmd.annData = !cmd.fromInput && !cmd.tenxFolder && !cmd.format &&
                (withoutCompressionExtension(cmd.tablePath).extension() == ".h5ad" || isHdf5File(cmd.tablePath));
  cmd.kind = cmd.format ? cmd.format : tableKindOf(cmd.tablePath);
  if (cmd.geneNames == GeneNames::Ids && !cmd.tenxFolder)
    return usageError(err, program, "--feature-ids names the genes of a 10x Genomics folder: give the folder");
  if (!cmd.kind && !cmd.fromInput && !cmd.tenxFolder && !cmd.annData)
    return usageError(err, program, cmd.tablePath.string() + ": a table is NAME.MAT, a CSV file (.csv, .tsv, .txt) or NAME.mtx, "
                                        "maybe compressed (.gz, .zst), or - for standard input; or give --format");
  if (cmd.options.method == Method::Dense && cmd.kind == TableKind::MatrixMarket)
    return usageError(err, program, "--method=dense: a sparse table is never held whole");
  // A folder names the files written beside it after itself.
  const fs::path folder = cmd.tablePath.filename().empty() ? cmd.tablePath.parent_path() : cmd.tablePath;
  cmd.unnamed = cmd.fromInput || (cmd.tenxFolder && (folder.filename() == "." || folder.filename() == ".." ||
                                                     folder.filename().empty()));
  if (cmd.unnamed && !cmd.base && (cmd.csv || cmd.fac || !cmd.scree.empty() || cmd.clustering.wanted))
    return usageError(err, program, std::string(cmd.fromInput ? "a table read from standard input" : "a folder without a name") +
                                        ": give -o BASE, the base of the files written");
  cmd.plainPath = cmd.tenxFolder ? folder : withoutCompressionExtension(cmd.tablePath);
  cmd.basePath = cmd.base ? fs::path(*cmd.base)
                 : cmd.unnamed ? fs::path("table")
                 : cmd.tenxFolder ? folder
                                  : cmd.plainPath.parent_path() / cmd.plainPath.stem();
  return std::nullopt;
}

// One run of the analysis, step by step: the table read with its names, what
// the reading found, the analysis, the files, the report.
class Run {
 public:
  Run(Command& cmd, std::ostream& out, std::ostream& err, bool progressShown)
      : cmd_(cmd), out_(out), err_(err), progressShown_(progressShown) {
    tableFile_ = cmd.fromInput || cmd.tenxFolder ? cmd.tablePath : companion::findIgnoringCase(cmd.tablePath);
    if (cmd.tenxFolder) {
      if (const std::optional<TenxFiles> files = tenxFilesIn(tableFile_))
        for (const fs::path& p : {files->matrix, files->features, files->barcodes})
          if (!p.empty()) read_.push_back(p);
    } else if (!cmd.fromInput) {
      read_.push_back(tableFile_);
    }
    for (const auto& names : {cmd.namesFile, cmd.rowNamesFile, cmd.colNamesFile})
      if (names) read_.push_back(*names);
    for (const auto& files : {cmd.supRowFiles, cmd.supColumnFiles}) read_.insert(read_.end(), files.begin(), files.end());
  }

  int run();

 private:
  void progress(const std::string& what) {
    if (progressShown_) err_ << "\r" << program << ": " << what << "\x1b[K" << std::flush;
  }
  void endProgress() {
    if (progressShown_) err_ << "\r\x1b[K" << std::flush;
  }
  void watchAnalysis();
  void readTableAndNames();
  void chooseNamedPoints();
  void noteWhatTheReadingFound();
  void analyseTable();
  void writeFiles();
  void writeClusters(companion::Outputs& files);
  void writeJsonAndPage(companion::Outputs& files);
  void showReport();
  int failed(const std::string& message) {
    if (progressShown_) err_ << "\r\x1b[K";
    err_ << program << ": " << message << "\n";
    return companion::exitFailure;
  }
  // A file of the results, never over one read, nor over the names file
  // beside the table (--fac renews it, as the analysis of the suite does;
  // nothing else replaces it).
  companion::Output& add(companion::Outputs& files, const fs::path& path,
                         companion::OutputRule rule = companion::OutputRule::Any) {
    if (namesBeside_) companion::refuseOverwritingInput(path, {*namesBeside_});
    return files.add(path, rule);
  }

  Command& cmd_;
  std::ostream& out_;
  std::ostream& err_;
  const bool progressShown_;
  // The phases timed: the reading (of the table and its names), the analysis
  // up to its decomposition, the decomposition with the coordinates and
  // contributions, the files, the clusters, the report.
  PhaseTimes times_;
  // What is being built, for a want of memory; the files read, never written over.
  std::string stage_ = "the table";
  std::vector<fs::path> read_;
  fs::path tableFile_;
  std::optional<fs::path> namesBeside_;
  Table table_;
  Reading reading_;
  Result result_;
  std::optional<Clusters> clusters_;
  std::vector<AxisOrder> axes_;  // --describe-axes
  Text json_;
};

int Run::run() {
  // The phases' times shown at the end, whatever the end.
  struct ShownAtTheEnd {
    PhaseTimes& times;
    std::ostream& err;
    bool shown;
    ~ShownAtTheEnd() {
      times.stop();
      if (shown) err << times.text(program) << std::flush;
    }
  } timesShown{times_, err_, cmd_.timings};
  watchAnalysis();
  try {
    readTableAndNames();
    noteWhatTheReadingFound();
    analyseTable();
    writeFiles();
    showReport();
  } catch (const companion::Failure& e) {
    return failed(e.what());
  } catch (const std::bad_alloc&) {
    return failed("not enough memory for " + stage_);
  } catch (const ErrorStop& e) {
    return failed(cmd_.tablePath.string() + ": " + companion::suiteErrorText(e.code));
  }
  return companion::exitOk;
}

// The analysis's progress on the terminal, its stages timed, its notes on err.
void Run::watchAnalysis() {
  if (progressShown_ || cmd_.timings)
    cmd_.options.progress = [this, started = false](Stage stage, long products) mutable {
      if (!started) times_.start("decomposition");
      started = true;
      progress(stageText(stage, products));
    };
  cmd_.options.notify = [this](const Note& note) {
    if (progressShown_) err_ << "\r\x1b[K";
    err_ << program << ": note: " << companion::shownName(noteText(note, table_)) << "\n";
  };
}

void Run::readTableAndNames() {
  times_.start("reading");
  progress("lecture de " + cmd_.tablePath.string());
  table_ = cmd_.tenxFolder ? readTenxFolder(tableFile_, cmd_.geneNames, cmd_.options.threads)
           : cmd_.annData  ? readH5ad(tableFile_)
                           : readTable(tableFile_, cmd_.options.threads, cmd_.missing, cmd_.kind);
  if (cmd_.options.method == Method::Dense && table_.sparse)
    throw companion::Failure("--method=dense: a sparse table is never held whole");
  if (cmd_.namesFile) {
    applySuiteNames(table_, *cmd_.namesFile);
  } else if (!cmd_.fromInput && !cmd_.tenxFolder && !cmd_.annData && !cmd_.rowNamesFile && !cmd_.colNamesFile && table_.rowNames.empty() &&
             table_.columnNames.empty()) {
    const fs::path beside = companion::findIgnoringCase(companion::withExtension(cmd_.plainPath, ".NOM"));
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) {
      namesBeside_ = beside;
      try {
        applySuiteNames(table_, beside);
      } catch (const companion::Failure& e) {
        err_ << program << ": note: the names beside the table are not used: " << e.what() << "\n";
      }
    }
  }
  if (cmd_.rowNamesFile) {
    table_.rowNames = readNameLines(*cmd_.rowNamesFile, table_.unmappedNameBytes);
    checkNames(table_.rowNames, table_.fileRows, *cmd_.rowNamesFile, "rows");
  }
  if (cmd_.colNamesFile) {
    table_.columnNames = readNameLines(*cmd_.colNamesFile, table_.unmappedNameBytes);
    checkNames(table_.columnNames, table_.fileColumns, *cmd_.colNamesFile, "columns");
  }
  chooseNamedPoints();
}

// The supplementary points chosen by name, among the names of every line of
// the file, added to those chosen by number.
void Run::chooseNamedPoints() {
  for (const fs::path& f : cmd_.supRowFiles)
    for (std::string& name : readPointNames(f)) cmd_.supRowNames.push_back(std::move(name));
  for (const fs::path& f : cmd_.supColumnFiles)
    for (std::string& name : readPointNames(f)) cmd_.supColumnNames.push_back(std::move(name));
  for (auto range : numbersOfNames(cmd_.supRowNames, table_.rowNames, "row", "rows")) cmd_.supRows.push_back(range);
  for (auto range : numbersOfNames(cmd_.supColumnNames, table_.columnNames, "column", "columns"))
    cmd_.supColumns.push_back(range);
  cmd_.supRows = merged(std::move(cmd_.supRows));
  cmd_.supColumns = merged(std::move(cmd_.supColumns));
}

// The supplementary points found in the table, and what the reading found:
// names that are no text, and the lines of a sparse file with no entry, which
// the table does not hold (the notes the analysis would give for them).
void Run::noteWhatTheReadingFound() {
  Table& t = table_;
  cmd_.options.supRows = pointsIn(cmd_.supRows, t.rows, t.fileRows, t.rowNumbers, "row", "rows");
  cmd_.options.supColumns = pointsIn(cmd_.supColumns, t.columns, t.fileColumns, t.columnNumbers, "column", "columns");
  const NumberRanges emptyRows = emptyRowsOf(t), emptyColumns = emptyColumnsOf(t);
  const NumberRanges leftOutRows = without(emptyRows, cmd_.supRows), leftOutColumns = without(emptyColumns, cmd_.supColumns);
  std::vector<std::string>& notes = reading_.notes;
  if (t.unmappedNameBytes > 0)
    notes.push_back(companion::unmappedBytesNote(t.unmappedNameBytes));
  if (!leftOutRows.empty()) notes.push_back(emptyLinesNote(leftOutRows, t.rowNames, "row", "rows", ""));
  if (!leftOutColumns.empty()) notes.push_back(emptyLinesNote(leftOutColumns, t.columnNames, "column", "columns", ""));
  if (NumberRanges sup = without(emptyRows, without(emptyRows, cmd_.supRows)); !sup.empty())
    notes.push_back(emptyLinesNote(sup, t.rowNames, "row", "rows", "supplementary ", "columns"));
  if (NumberRanges sup = without(emptyColumns, without(emptyColumns, cmd_.supColumns)); !sup.empty())
    notes.push_back(emptyLinesNote(sup, t.columnNames, "column", "columns", "supplementary ", "rows"));
  for (const std::string& n : notes) {
    if (progressShown_) err_ << "\r\x1b[K";
    err_ << program << ": note: " << companion::shownName(n) << "\n";
  }
  reading_.emptyRows = leftOutRows;
  reading_.emptyColumns = leftOutColumns;
  keepHeldNames(t.rowNames, t.rowNumbers, t.rows);
  keepHeldNames(t.columnNames, t.columnNumbers, t.columns);
}

void Run::analyseTable() {
  stage_ = "the analysis";
  // A sparse file may give no line at all a value (its entries all zero).
  if (table_.rows == 0 || table_.columns == 0)
    throw companion::Failure(failureText(ca::Failure(FailureKind::TooFewActive, table_.rows, table_.columns), table_));
  times_.start("preparation");
  try {
    result_ = analyse(table_, cmd_.options);
  } catch (const ca::Failure& e) {
    throw companion::Failure(failureText(e, table_));
  }
  times_.stop();
  if (result_.sparsePath) times_.count("products", result_.iterations);
  endProgress();
}

void Run::writeFiles() {
  stage_ = "the results";
  const Result& r = result_;
  if (cmd_.fac) {
    // What the map and meridot-fac2csv read, or nothing.
    const std::size_t rowsPlaced = r.rows.index.size() + r.supRows.index.size(),
                      columnsPlaced = r.columns.index.size() + r.supColumns.index.size();
    if (std::max(rowsPlaced, columnsPlaced) > static_cast<std::size_t>(companion::mostFactorFileCount))
      throw companion::Failure("--fac: " + std::to_string(rowsPlaced) + " rows and " + std::to_string(columnsPlaced) +
                               " columns placed, more than the " + std::to_string(companion::mostFactorFileCount) +
                               " of each a results file and its names file hold; nothing is written (--csv and --json "
                               "take any size)");
  }
  if (cmd_.csv || (cmd_.jsonFile && !cmd_.jsonToStandardOutput()) || cmd_.htmlFile || cmd_.xlsxFile || cmd_.fac ||
      !cmd_.scree.empty() || cmd_.clustering.wanted || cmd_.describe)
    times_.start("files");
  companion::Outputs files(out_, read_);
  const std::string base = cmd_.basePath.string();
  if (cmd_.csv) {
    add(files, base + "-eig.csv").write(eigenvaluesCsv(r, cmd_.csvFormat));
    write(add(files, base + "-rows.csv"), rowsCsvText(table_, r, cmd_.csvFormat));
    write(add(files, base + "-cols.csv"), columnsCsvText(table_, r, cmd_.csvFormat));
  }
  if (cmd_.clustering.wanted) writeClusters(files);
  if (cmd_.describe) {
    axes_ = orderOnAxes(r);
    add(files, base + "-axes-desc.csv").write(axesCsv(table_, r, axes_, cmd_.csvFormat));
  }
  if (cmd_.xlsxFile)
    writeWorkbook(table_, r, clusters_ ? &*clusters_ : nullptr, add(files, *cmd_.xlsxFile, companion::OutputRule::NamedFile),
                  cmd_.options.threads);
  if (cmd_.jsonFile || cmd_.htmlFile) writeJsonAndPage(files);
  if (cmd_.fac) {
    add(files, base + ".FAC", companion::OutputRule::SuiteFile).write(factorFileBytes(table_, r));
    files.add(base + ".NOM", companion::OutputRule::SuiteFile).write(namesFileBytes(table_, r));
  }
  for (companion::ImageFormat f : cmd_.scree)
    writeScreePlot(r, f, add(files, base + "-scree" + companion::extensionOf(f)));
  files.commit();
}

void Run::writeClusters(companion::Outputs& files) {
  const ClusterOptions& c = cmd_.clustering;
  const std::size_t points = c.onColumns ? result_.columns.index.size() : result_.rows.index.size();
  if (result_.eigenvalues.size() > 256)
    throw companion::Failure("--clusters works on at most 256 factors: give --dims 256 or fewer");
  if (points < 2)
    throw companion::Failure(std::string("--clusters: fewer than two active ") + (c.onColumns ? "columns" : "rows") +
                             " to cluster");
  stage_ = "the clusters";
  times_.start("clusters");
  clusters_ = clusterPoints(table_, result_, c);
  times_.start("files");
  const std::string base = cmd_.basePath.string();
  add(files, base + "-clusters.csv").write(clustersCsv(*clusters_, cmd_.csvFormat));
  add(files, base + "-tree.nwk").write(treeNewick(*clusters_));
  add(files, base + "-clusters-desc.csv").write(clusterDescriptionsCsv(*clusters_, cmd_.csvFormat));
  for (companion::ImageFormat f : cmd_.dendrogram)
    writeDendrogram(*clusters_, f, add(files, base + "-tree" + companion::extensionOf(f)));
}

void Run::writeJsonAndPage(companion::Outputs& files) {
  std::optional<Ellipses> resampled;
  if (cmd_.ellipses) {
    progress("r\xC3\xA9" "\xC3\xA9" "chantillonnage");
    cmd_.ellipseOptions.threads = cmd_.options.threads;
    resampled = resampleEllipses(table_, result_, cmd_.ellipseOptions);
    endProgress();
  }
  json_ = jsonText(table_, result_, resampled ? &*resampled : nullptr, reading_, cmd_.options.threads);
  if (clusters_) json_.insertBefore("\n}", ",\n  \"clusters\": " + clustersJson(*clusters_));
  if (cmd_.describe) json_.insertBefore("\n}", ",\n  \"axes_description\": " + axesJson(table_, result_, axes_));
  if (cmd_.jsonFile && !cmd_.jsonToStandardOutput()) write(add(files, *cmd_.jsonFile), json_);
  if (cmd_.htmlFile)
    add(files, *cmd_.htmlFile)
        .write(explorerPageOf(json_.joined(), cmd_.unnamed ? cmd_.basePath : cmd_.plainPath, resampled.has_value()));
}

// The report once the files are in place, and the JSON on standard output after it.
void Run::showReport() {
  if (!cmd_.quiet || cmd_.jsonToStandardOutput()) times_.start("report");
  companion::Outputs shown(out_);
  if (!cmd_.quiet)
    shown.add("-").write(reportText(table_, result_, reading_) + (clusters_ ? "\n" + clustersReport(*clusters_) : "") +
                         (cmd_.describe ? "\n" + axesReport(table_, result_, axes_) : ""));
  if (cmd_.jsonToStandardOutput()) write(shown.add("-"), json_);
  shown.commit();
  times_.stop();
}

}  // namespace

int runCa(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressShown) {
  Command cmd;
  if (auto status = readCommandLine(args, cmd, out, err)) return *status;
  return Run(cmd, out, err, progressShown).run();
}

}  // namespace meridot::ca
