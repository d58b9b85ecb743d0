// meridot-ca: correspondence analysis of a table in one command.
#include "ca/program.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <optional>

#include "ca/clusters.h"
#include "ca/core/analysis.h"
#include "ca/core/ellipses.h"
#include "ca/language.h"
#include "ca/words/messages.h"
#include "ca/output.h"
#include "companion/explorer.h"
#include "companion/i18n.h"
#include "companion/mapdata.h"
#include "ca/table.h"
#include "companion/factors.h"
#include "ca/timings.h"
#include "common/errors.h"
#include "companion/output.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;
using companion::usageError;

namespace {

const char* const program = "meridot-ca";

const char* const help = N_(
    "Usage: meridot-ca [OPTION]... TABLE\n"
    "Correspondence analysis of a contingency table, in double precision and\n"
    "without the size limits of the suite. TABLE is a table file of the suite\n"
    "(NAME.MAT, its names from NAME.NOM beside it), a CSV file of a spreadsheet\n"
    "(.csv, .tsv or .txt; a first row and column of text are the names), or a\n"
    "sparse table in Matrix Market coordinate form (NAME.mtx, never held whole).\n"
    "The report (eigenvalues, then the rows and the columns: mass, squared\n"
    "distance, inertia, coordinates, contributions, cos\xC2\xB2 and quality) is written\n"
    "on standard output. A row or column whose total is zero is left out.\n"
    "\n"
    "  -k, --dims=K         the factors kept (default 5, or as many as there are)\n"
    "      --sup-rows=LIST  supplementary rows, e.g. 15-18 or 1,3,6-8 (1-based)\n"
    "      --sup-cols=LIST  supplementary columns\n"
    "      --row-names=FILE the row names, one a line\n"
    "      --col-names=FILE the column names, one a line\n"
    "      --names=FILE     a names file of the suite (.NOM): rows, then columns\n"
    "  -o, --output=BASE    the base of the files written (default: TABLE without\n"
    "                       its extension)\n"
    "      --csv            write BASE-eig.csv, BASE-rows.csv and BASE-cols.csv\n"
    "                       (a name that begins with =, +, -, @, a tab or a CR,\n"
    "                       which a spreadsheet would run, after an apostrophe)\n"
    "      --raw            the names in the CSV files exactly as they are\n"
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
    "      --threads=N      threads of the reading of a sparse table, of the\n"
    "                       products with it, of the resampling and of the report\n"
    "                       (default: every core)\n"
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
    "  -q, --quiet          no report on standard output\n"
    "      --timings        the wall time of each phase, and the cores it kept\n"
    "                       busy, on standard error at the end\n"
    "  -h, --help           show this help and end\n"
    "      --version        show the version and end\n"
    "\n"
    "Example: meridot-ca children.csv --sup-rows 15-18 --sup-cols 6-8 --csv\n"
    "\n"
    "Exit status: 0 done, 1 the table cannot be analysed or a file cannot be read\n"
    "or written, 2 wrong command line.\n");


void checkNames(const std::vector<std::string>& names, std::ptrdiff_t count, const fs::path& file, bool columns) {
  if (static_cast<std::ptrdiff_t>(names.size()) != count)
    throw companion::Failure(companion::fill(columns ? _("{}: {} names for the {} columns of the table")
                                                     : _("{}: {} names for the {} rows of the table"),
                                             {file.string(), std::to_string(names.size()), std::to_string(count)}));
}

// The points of the table (0-based, as it holds them) whose numbers in the
// file are in `ranges`, checked against the file's lines first, so that a
// list is never expanded beyond the table.
std::vector<std::ptrdiff_t> pointsIn(const NumberRanges& ranges, std::ptrdiff_t held, std::ptrdiff_t inFile,
                                     const std::vector<std::ptrdiff_t>& numbers, bool columns,
                                     const Language& language) {
  std::vector<std::ptrdiff_t> points;
  if (ranges.empty()) return points;
  if (ranges.back().second >= inFile)
    throw companion::Failure(failureText(
        ca::Failure(columns ? FailureKind::SupplementaryColumnOutside : FailureKind::SupplementaryRowOutside,
                    std::max(ranges.back().first, inFile), inFile),
        Table{}, language));
  for (std::ptrdiff_t k = 0; k < held; ++k) {
    const std::ptrdiff_t n = numbers.empty() ? k : numbers[static_cast<std::size_t>(k)];
    auto at = std::upper_bound(ranges.begin(), ranges.end(), n,
                               [](std::ptrdiff_t v, const auto& range) { return v < range.first; });
    if (at != ranges.begin() && n <= std::prev(at)->second) points.push_back(k);
  }
  return points;
}

// The lines of the file with no entry, as the notes name the points the
// analysis leaves out; names by the number in the file.
NamedPoints linesNamed(const NumberRanges& ranges, const std::vector<std::string>& names) {
  NamedPoints p;
  for (auto [first, last] : ranges) {
    p.count += last - first + 1;
    for (std::ptrdiff_t n = first; n <= last && p.listed.size() < pointsListed; ++n) {
      const std::size_t at = static_cast<std::size_t>(n);
      p.listed.emplace_back(n + 1, at < names.size() ? names[at] : "");
    }
  }
  return p;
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

int runCa(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressShown) {
  const Language language = usersLanguage();
  companion::CommandLine cl(args);
  enum {
    optSupRows = 256, optSupCols, optRowNames, optColNames, optNames, optCsv, optJson, optFac, optScree,
    optMethod, optThreads, optVersion, optEllipses, optResamples, optSeed, optHtml, optClusters, optClusterOn,
    optMinClusters, optMaxClusters, optNoConsolidation, optPreClusters, optDendrogram, optNa, optTimings, optRaw
  };
  static const option longOptions[] = {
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
      {nullptr, 0, nullptr, 0}};
  Options options;
  std::optional<fs::path> rowNamesFile, colNamesFile, namesFile, jsonFile, htmlFile;
  std::optional<std::string> base;
  bool csv = false, fac = false, quiet = false, timings = false, ellipses = false, raw = false;
  EllipseOptions ellipseOptions;
  Missing missing = Missing::Kept;
  std::vector<companion::ImageFormat> scree, dendrogram;
  ClusterOptions clustering;
  NumberRanges supRows, supColumns;  // as numbered in the file
  for (int c; (c = getopt_long(cl.argc(), cl.argv.data(), "k:o:qh", longOptions, nullptr)) != -1;) {
    const std::string arg = optarg ? optarg : "";
    switch (c) {
      case 'k': {
        auto v = wholeNumber(arg);
        if (!v || *v < 1 || *v > 100000) return usageError(err, program, _("--dims takes a number of factors from 1"));
        options.dims = static_cast<int>(*v);
        options.dimsGiven = true;
        break;
      }
      case optSupRows:
      case optSupCols: try {
        auto list = parseIndexList(arg);
        if (!list)
          return usageError(err, program,
                            companion::fill(_("{} takes numbers and ranges from 1, such as 15-18 or 1,3,6-8"),
                                            {cl.optionAsTyped(c)}));
        auto& target = c == optSupRows ? supRows : supColumns;
        target.insert(target.end(), list->begin(), list->end());
        target = merged(std::move(target));
        break;
      } catch (const std::bad_alloc&) {
        err << program << ": " << companion::fill(_("not enough memory for the list of {}"), {cl.optionAsTyped(c)}) << "\n";
        return companion::exitFailure;
      }
      case optRowNames: rowNamesFile = fs::path(arg); break;
      case optColNames: colNamesFile = fs::path(arg); break;
      case optNames: namesFile = fs::path(arg); break;
      case 'o':
        if (!companion::isOutputName(arg)) return companion::badOutputName(err, program, cl.optionAsTyped(c), arg);
        base = arg;
        break;
      case optCsv: csv = true; break;
      case optRaw: raw = true; break;
      case optJson:
        if (!companion::isOutputName(arg)) return companion::badOutputName(err, program, cl.optionAsTyped(c), arg);
        jsonFile = fs::path(arg);
        break;
      case optHtml:
        if (!companion::isOutputName(arg)) return companion::badOutputName(err, program, cl.optionAsTyped(c), arg);
        htmlFile = fs::path(arg);
        break;
      case optFac: fac = true; break;
      case optScree:
      case optDendrogram:
        if (!addImageFormats(arg, c == optScree ? scree : dendrogram))
          return usageError(err, program, c == optScree ? _("--scree takes svg, png or pdf (or a list of them)")
                                                        : _("--dendrogram takes svg, png or pdf (or a list of them)"));
        if (c == optDendrogram) clustering.detailGiven = true;
        break;
      case optMethod:
        if (arg == "auto") options.method = Method::Auto;
        else if (arg == "dense") options.method = Method::Dense;
        else if (arg == "sparse") options.method = Method::Sparse;
        else return usageError(err, program, _("--method takes auto, dense or sparse"));
        break;
      case optThreads: {
        auto v = wholeNumber(arg);
        if (!v || *v < 1 || *v > 4096) return usageError(err, program, _("--threads takes a number from 1"));
        options.threads = static_cast<int>(*v);
        break;
      }
      case optEllipses: ellipses = true; break;
      case optResamples: {
        auto v = wholeNumber(arg);
        if (!v || *v < 2 || *v > 1000000) return usageError(err, program, _("--resamples takes a number from 2 to 1000000"));
        ellipseOptions.resamples = static_cast<int>(*v);
        break;
      }
      case optSeed: {
        auto v = wholeNumber(arg);
        if (!v || *v < 0) return usageError(err, program, _("--seed takes a whole number from 0"));
        ellipseOptions.seed = static_cast<std::uint64_t>(*v);
        break;
      }
      case optNa:
        if (arg == "zero") missing = Missing::AsZero;
        else if (arg == "keep") missing = Missing::Kept;
        else return usageError(err, program, _("--na takes zero (read NA and empty cells as 0) or keep"));
        break;
      case optClusters:
      case optClusterOn:
      case optMinClusters:
      case optMaxClusters:
      case optNoConsolidation:
      case optPreClusters:
        if (auto fault = clusterOption(longOptionName(longOptions, c), arg, clustering))
          return usageError(err, program, *fault);
        break;
      case 'q': quiet = true; break;
      case optTimings: timings = true; break;
      case 'h': out << _(help); return companion::exitOk;
      case optVersion: return companion::showVersion(out, program);
      default:
        return usageError(err, program, companion::fill(_("unknown option or missing value: {}"), {badOption(cl)}));
    }
  }
  // getopt_long has moved the operands behind the options.
  std::vector<std::string> operands;
  for (int k = optind; k < cl.argc(); ++k) operands.emplace_back(cl.argv[static_cast<std::size_t>(k)]);
  if (operands.size() != 1)
    return usageError(err, program, operands.empty() ? _("no table named") : _("one table at a time"));
  if (namesFile && (rowNamesFile || colNamesFile))
    return usageError(err, program,
                      _("--names gives both the row and the column names: not with --row-names or --col-names"));
  if (ellipses && !jsonFile && !htmlFile)
    return usageError(err, program,
                      _("--ellipses puts the ellipses in the JSON document or the page: give --json FILE or --html FILE"));
  if (auto fault = clusterOptionsFault(clustering)) return usageError(err, program, *fault);
  const fs::path tablePath = operands[0];
  if (!tableKindOf(tablePath))
    return usageError(err, program,
                      companion::fill(_("{}: a table is NAME.MAT, a CSV file (.csv, .tsv, .txt) or NAME.mtx"),
                                      {tablePath.string()}));
  if (options.method == Method::Dense && tableKindOf(tablePath) == TableKind::MatrixMarket)
    return usageError(err, program, _("--method=dense: a sparse table is never held whole"));
  const fs::path basePath = base ? fs::path(*base) : tablePath.parent_path() / tablePath.stem();

  auto progress = [&](const std::string& what) {
    if (progressShown) err << "\r" << program << ": " << what << "\x1b[K" << std::flush;
  };
  // The phases timed: the reading (of the table and its names), the analysis
  // up to its decomposition, the decomposition with the coordinates and
  // contributions, the files, the clusters, the report; shown at the end,
  // whatever the end.
  PhaseTimes times;
  struct ShownAtTheEnd {
    PhaseTimes& times;
    std::ostream& err;
    bool shown;
    ~ShownAtTheEnd() {
      times.stop();
      if (shown) err << times.text(program) << std::flush;
    }
  } timesShown{times, err, timings};
  if (progressShown || timings)
    options.progress = [&, started = false](Stage stage, long products) mutable {
      if (!started) times.start("decomposition");
      started = true;
      progress(stageText(stage, products, language));
    };
  const Table* analysed = nullptr;
  options.notify = [&](const Note& note) {
    if (progressShown) err << "\r\x1b[K";
    err << program << ": " << companion::fill(_("note: {}"), {companion::shownName(noteText(note, *analysed, language))})
        << "\n";
  };
  // What is being built, for a want of memory; the files read, never written over.
  const char* stage = N_("not enough memory for the table");
  std::vector<fs::path> read{companion::findIgnoringCase(tablePath)};
  // The names file beside the table is also the names file of its results:
  // --fac renews it, as the analysis of the suite does; nothing else replaces it.
  std::optional<fs::path> namesBeside;
  for (const auto& names : {namesFile, rowNamesFile, colNamesFile})
    if (names) read.push_back(*names);
  try {
    times.start("reading");
    progress(companion::fill(_("reading {}"), {tablePath.string()}));
    Table table = readTable(read[0], options.threads, missing);
    if (namesFile) {
      applySuiteNames(table, *namesFile);
    } else if (!rowNamesFile && !colNamesFile && table.rowNames.empty() && table.columnNames.empty()) {
      const fs::path beside = companion::findIgnoringCase(companion::withExtension(tablePath, ".NOM"));
      std::error_code ec;
      if (fs::is_regular_file(beside, ec)) {
        namesBeside = beside;
        try {
          applySuiteNames(table, beside);
        } catch (const companion::Failure& e) {
          err << program << ": " << companion::fill(_("note: the names beside the table are not used: {}"), {e.what()})
              << "\n";
        }
      }
    }
    if (rowNamesFile) {
      table.rowNames = readNameLines(*rowNamesFile, table.unmappedNameBytes);
      checkNames(table.rowNames, table.fileRows, *rowNamesFile, false);
    }
    if (colNamesFile) {
      table.columnNames = readNameLines(*colNamesFile, table.unmappedNameBytes);
      checkNames(table.columnNames, table.fileColumns, *colNamesFile, true);
    }
    options.supRows = pointsIn(supRows, table.rows, table.fileRows, table.rowNumbers, false, language);
    options.supColumns = pointsIn(supColumns, table.columns, table.fileColumns, table.columnNumbers, true, language);
    // What the reading found: names that are no text, and the lines of a
    // sparse file with no entry, which the table does not hold (the notes the
    // analysis would give for them).
    const NumberRanges emptyRows = emptyRowsOf(table), emptyColumns = emptyColumnsOf(table);
    const NumberRanges leftOutRows = without(emptyRows, supRows), leftOutColumns = without(emptyColumns, supColumns);
    Reading reading;
    if (table.unmappedNameBytes > 0)
      reading.notes.push_back(companion::fill(_("{} byte(s) of the names are no character and are read as '?'"),
                                              {std::to_string(table.unmappedNameBytes)}));
    if (!leftOutRows.empty()) reading.notes.push_back(leftOutText(linesNamed(leftOutRows, table.rowNames), false, language));
    if (!leftOutColumns.empty())
      reading.notes.push_back(leftOutText(linesNamed(leftOutColumns, table.columnNames), true, language));
    if (NumberRanges sup = without(emptyRows, without(emptyRows, supRows)); !sup.empty())
      reading.notes.push_back(notPlacedText(linesNamed(sup, table.rowNames), false, language));
    if (NumberRanges sup = without(emptyColumns, without(emptyColumns, supColumns)); !sup.empty())
      reading.notes.push_back(notPlacedText(linesNamed(sup, table.columnNames), true, language));
    for (const std::string& n : reading.notes) {
      if (progressShown) err << "\r\x1b[K";
      err << program << ": " << companion::fill(_("note: {}"), {companion::shownName(n)}) << "\n";
    }
    reading.emptyRows = leftOutRows;
    reading.emptyColumns = leftOutColumns;
    keepHeldNames(table.rowNames, table.rowNumbers, table.rows);
    keepHeldNames(table.columnNames, table.columnNumbers, table.columns);
    stage = N_("not enough memory for the analysis");
    analysed = &table;
    // A sparse file may give no line at all a value (its entries all zero).
    if (table.rows == 0 || table.columns == 0)
      throw companion::Failure(
          failureText(ca::Failure(FailureKind::TooFewActive, table.rows, table.columns), table, language));
    times.start("preparation");
    Result result;
    try {
      result = analyse(table, options);
    } catch (const ca::Failure& e) {
      throw companion::Failure(failureText(e, table, language));
    }
    times.stop();
    if (result.sparsePath) times.count("products", result.iterations);
    if (progressShown) err << "\r\x1b[K" << std::flush;

    stage = N_("not enough memory for the results");
    if (fac) {
      // What the map and meridot-fac2csv read, or nothing.
      const std::size_t rowsPlaced = result.rows.index.size() + result.supRows.index.size(),
                        columnsPlaced = result.columns.index.size() + result.supColumns.index.size();
      if (std::max(rowsPlaced, columnsPlaced) > static_cast<std::size_t>(companion::mostFactorFileCount))
        throw companion::Failure(companion::fill(
            _("--fac: {} rows and {} columns placed, more than the {} of each a results file and its names file hold; "
              "nothing is written (--csv and --json take any size)"),
            {std::to_string(rowsPlaced), std::to_string(columnsPlaced),
             std::to_string(companion::mostFactorFileCount)}));
    }
    if (csv || (jsonFile && *jsonFile != "-") || htmlFile || fac || !scree.empty() || clustering.wanted)
      times.start("files");
    companion::Outputs files(out, read);
    auto add = [&](const fs::path& path, companion::OutputRule rule = companion::OutputRule::Any) -> companion::Output& {
      if (namesBeside) companion::refuseOverwritingInput(path, {*namesBeside});
      return files.add(path, rule);
    };
    const std::string baseText = basePath.string();
    if (csv) {
      add(baseText + "-eig.csv").write(eigenvaluesCsv(result));
      add(baseText + "-rows.csv").write(rowsCsv(table, result, raw));
      add(baseText + "-cols.csv").write(columnsCsv(table, result, raw));
    }
    std::optional<Clusters> clusters;
    if (clustering.wanted) {
      const std::size_t points = clustering.onColumns ? result.columns.index.size() : result.rows.index.size();
      if (result.eigenvalues.size() > 256)
        throw companion::Failure(_("--clusters works on at most 256 factors: give --dims 256 or fewer"));
      if (points < 2)
        throw companion::Failure(clustering.onColumns ? _("--clusters: fewer than two active columns to cluster")
                                                      : _("--clusters: fewer than two active rows to cluster"));
      stage = N_("not enough memory for the clusters");
      times.start("clusters");
      clusters = clusterPoints(table, result, clustering);
      times.start("files");
      add(baseText + "-clusters.csv").write(clustersCsv(*clusters));
      add(baseText + "-tree.nwk").write(treeNewick(*clusters));
      add(baseText + "-clusters-desc.csv").write(clusterDescriptionsCsv(*clusters));
      for (companion::ImageFormat f : dendrogram)
        writeDendrogram(*clusters, f, add(baseText + "-tree" + companion::extensionOf(f)));
    }
    std::string json;
    if (jsonFile || htmlFile) {
      std::optional<Ellipses> resampled;
      if (ellipses) {
        progress(_("resampling"));
        ellipseOptions.threads = options.threads;
        resampled = resampleEllipses(table, result, ellipseOptions);
        if (progressShown) err << "\r\x1b[K" << std::flush;
      }
      json = jsonDocument(table, result, resampled ? &*resampled : nullptr, reading);
      if (clusters) json.insert(json.rfind("\n}"), ",\n  \"clusters\": " + clustersJson(*clusters));
      if (jsonFile && *jsonFile != "-") add(*jsonFile).write(json);
      if (htmlFile) add(*htmlFile).write(explorerPageOf(json, tablePath, resampled.has_value()));
    }
    if (fac) {
      add(baseText + ".FAC", companion::OutputRule::SuiteFile).write(factorFileBytes(table, result));
      files.add(baseText + ".NOM", companion::OutputRule::SuiteFile).write(namesFileBytes(table, result));
    }
    for (companion::ImageFormat f : scree)
      writeScreePlot(result, f, add(baseText + "-scree" + companion::extensionOf(f)));
    files.commit();
    // The report once the files are in place, and the JSON on standard output after it.
    if (!quiet || (jsonFile && *jsonFile == "-")) times.start("report");
    companion::Outputs shown(out);
    if (!quiet) {
      std::string report = reportText(table, result, reading, options.threads);
      if (clusters) report += "\n" + clustersReport(*clusters);
      shown.add("-").write(report);
    }
    if (jsonFile && *jsonFile == "-") shown.add("-").write(json);
    shown.commit();
    times.stop();
  } catch (const companion::Failure& e) {
    if (progressShown) err << "\r\x1b[K";
    err << program << ": " << e.what() << "\n";
    return companion::exitFailure;
  } catch (const std::bad_alloc&) {
    if (progressShown) err << "\r\x1b[K";
    err << program << ": " << _(stage) << "\n";
    return companion::exitFailure;
  } catch (const ErrorStop& e) {
    if (progressShown) err << "\r\x1b[K";
    err << program << ": " << tablePath.string() << ": " << companion::suiteErrorText(e.code) << "\n";
    return companion::exitFailure;
  }
  return companion::exitOk;
}

}  // namespace meridot::ca
