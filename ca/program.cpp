// meridot-ca: correspondence analysis of a table in one command. The run,
// step by step, once the command line is read (options.cpp): the table and
// its names, the analysis, the files, the report.
#include "ca/program.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <iterator>
#include <optional>

#include "ca/cellfiles.h"
#include "ca/axes.h"
#include "ca/clusters.h"
#include "ca/command.h"
#include "ca/core/analysis.h"
#include "ca/core/ellipses.h"
#include "ca/language.h"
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

namespace {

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

// One run of the analysis, step by step: the table read with its names, what
// the reading found, the analysis, the files, the report.
class Run {
 public:
  Run(Command& cmd, std::ostream& out, std::ostream& err, bool progressShown)
      : cmd_(cmd), out_(out), err_(err), line_(err, program, progressShown) {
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
  void watchAnalysis();
  void readTableAndNames();
  void chooseNamedPoints();
  void noteWhatTheReadingFound();
  void analyseTable();
  void writeFiles();
  void writeClusters(companion::Outputs& files);
  void writeJsonAndPage(companion::Outputs& files, BackgroundWrites& writes);
  void showReport();
  int failed(const std::string& message) {
    line_.say(message);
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
  const companion::ProgressLine line_;
  const Language language_ = usersLanguage();
  // The phases timed: the reading (of the table and its names), the analysis
  // up to its decomposition, the decomposition with the coordinates and
  // contributions, the files, the clusters, the report.
  PhaseTimes times_;
  // What is being built, for a want of memory; the files read, never written over.
  const char* stage_ = N_("not enough memory for the table");
  std::vector<fs::path> read_;
  fs::path tableFile_;
  std::optional<fs::path> namesBeside_;
  Table table_;
  Reading reading_;
  Result result_;
  std::optional<Clusters> clusters_;
  std::vector<AxisOrder> axes_;  // --describe-axes
  Text json_;
  std::future<Text> report_;  // the report, made while the files are committed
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
    return failed(_(stage_));
  } catch (const ErrorStop& e) {
    return failed(cmd_.tablePath.string() + ": " + companion::suiteErrorText(e.code));
  }
  return companion::exitOk;
}

// The analysis's progress on the terminal, its stages timed, its notes on err.
void Run::watchAnalysis() {
  if (line_.shown() || cmd_.timings)
    cmd_.options.progress = [this, started = false](Stage stage, long products) mutable {
      if (!started) times_.start("decomposition");
      started = true;
      line_.show(stageText(stage, products, language_));
    };
  cmd_.options.notify = [this](const Note& note) {
    line_.say(companion::fill(_("note: {}"), {companion::shownName(noteText(note, table_, language_))}));
  };
}

void Run::readTableAndNames() {
  times_.start("reading");
  line_.show(companion::fill(_("reading {}"), {cmd_.tablePath.string()}));
  table_ = cmd_.tenxFolder ? readTenxFolder(tableFile_, cmd_.geneNames, cmd_.options.threads)
           : cmd_.annData  ? readH5ad(tableFile_)
                           : readTable(tableFile_, cmd_.options.threads, cmd_.missing, cmd_.kind);
  if (cmd_.options.method == Method::Dense && table_.sparse)
    throw companion::Failure(_("--method=dense: a sparse table is never held whole"));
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
        line_.say(companion::fill(_("note: the names beside the table are not used: {}"), {e.what()}));
      }
    }
  }
  if (cmd_.rowNamesFile) {
    table_.rowNames = readNameLines(*cmd_.rowNamesFile, table_.unmappedNameBytes);
    checkNames(table_.rowNames, table_.fileRows, *cmd_.rowNamesFile, false);
  }
  if (cmd_.colNamesFile) {
    table_.columnNames = readNameLines(*cmd_.colNamesFile, table_.unmappedNameBytes);
    checkNames(table_.columnNames, table_.fileColumns, *cmd_.colNamesFile, true);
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
  cmd_.options.supRows = pointsIn(cmd_.supRows, t.rows, t.fileRows, t.rowNumbers, false, language_);
  cmd_.options.supColumns = pointsIn(cmd_.supColumns, t.columns, t.fileColumns, t.columnNumbers, true, language_);
  const NumberRanges emptyRows = emptyRowsOf(t), emptyColumns = emptyColumnsOf(t);
  const NumberRanges leftOutRows = without(emptyRows, cmd_.supRows), leftOutColumns = without(emptyColumns, cmd_.supColumns);
  // Each note in English for the JSON document, and in the user's language on the error stream.
  std::vector<std::string>& notes = reading_.notes;
  std::vector<std::string> shown;
  const auto note = [&](const auto& words) {
    notes.push_back(words(Language{}));
    shown.push_back(words(language_));
  };
  if (t.unmappedNameBytes > 0)
    note([&](const Language& l) { return companion::unmappedBytesNote(t.unmappedNameBytes, l.text != nullptr); });
  if (!leftOutRows.empty())
    note([&](const Language& l) { return leftOutText(linesNamed(leftOutRows, t.rowNames), false, l); });
  if (!leftOutColumns.empty())
    note([&](const Language& l) { return leftOutText(linesNamed(leftOutColumns, t.columnNames), true, l); });
  if (NumberRanges sup = without(emptyRows, without(emptyRows, cmd_.supRows)); !sup.empty())
    note([&](const Language& l) { return notPlacedText(linesNamed(sup, t.rowNames), false, l); });
  if (NumberRanges sup = without(emptyColumns, without(emptyColumns, cmd_.supColumns)); !sup.empty())
    note([&](const Language& l) { return notPlacedText(linesNamed(sup, t.columnNames), true, l); });
  for (const std::string& n : shown) line_.say(companion::fill(_("note: {}"), {companion::shownName(n)}));
  reading_.emptyRows = leftOutRows;
  reading_.emptyColumns = leftOutColumns;
  keepHeldNames(t.rowNames, t.rowNumbers, t.rows);
  keepHeldNames(t.columnNames, t.columnNumbers, t.columns);
}

void Run::analyseTable() {
  stage_ = N_("not enough memory for the analysis");
  // A sparse file may give no line at all a value (its entries all zero).
  if (table_.rows == 0 || table_.columns == 0)
    throw companion::Failure(
        failureText(ca::Failure(FailureKind::TooFewActive, table_.rows, table_.columns), table_, language_));
  times_.start("preparation");
  try {
    result_ = analyse(table_, cmd_.options);
  } catch (const ca::Failure& e) {
    throw companion::Failure(failureText(e, table_, language_));
  }
  times_.stop();
  if (result_.sparsePath) times_.count("products", result_.iterations);
  line_.clear();
}

void Run::writeFiles() {
  stage_ = N_("not enough memory for the results");
  const Result& r = result_;
  if (cmd_.fac) {
    // What the map and meridot-fac2csv read, or nothing.
    const std::size_t rowsPlaced = r.rows.index.size() + r.supRows.index.size(),
                      columnsPlaced = r.columns.index.size() + r.supColumns.index.size();
    if (std::max(rowsPlaced, columnsPlaced) > static_cast<std::size_t>(companion::mostFactorFileCount))
      throw companion::Failure(companion::fill(
          _("--fac: {} rows and {} columns placed, more than the {} of each a results file and its names file hold; "
            "nothing is written (--csv and --json take any size)"),
          {std::to_string(rowsPlaced), std::to_string(columnsPlaced), std::to_string(companion::mostFactorFileCount)}));
  }
  if (cmd_.csv || (cmd_.jsonFile && !cmd_.jsonToStandardOutput()) || cmd_.htmlFile || cmd_.xlsxFile || cmd_.fac ||
      !cmd_.scree.empty() || cmd_.clustering.wanted || cmd_.describe)
    times_.start("files");
  companion::Outputs files(out_, read_);
  // After the batch: its writes end before it is dropped.
  BackgroundWrites writes;
  const std::string base = cmd_.basePath.string();
  if (cmd_.csv) {
    add(files, base + "-eig.csv").write(eigenvaluesCsv(r, cmd_.csvFormat));
    writes.write(add(files, base + "-rows.csv"), rowsCsvText(table_, r, cmd_.csvFormat));
    writes.write(add(files, base + "-cols.csv"), columnsCsvText(table_, r, cmd_.csvFormat));
  }
  if (cmd_.clustering.wanted) writeClusters(files);
  if (cmd_.describe) {
    axes_ = orderOnAxes(r);
    add(files, base + "-axes-desc.csv").write(axesCsv(table_, r, axes_, cmd_.csvFormat));
  }
  if (cmd_.xlsxFile)
    writeWorkbook(table_, r, clusters_ ? &*clusters_ : nullptr, add(files, *cmd_.xlsxFile, companion::OutputRule::NamedFile),
                  cmd_.options.threads);
  if (cmd_.jsonFile || cmd_.htmlFile) writeJsonAndPage(files, writes);
  if (cmd_.fac) {
    add(files, base + ".FAC", companion::OutputRule::SuiteFile).write(factorFileBytes(table_, r));
    files.add(base + ".NOM", companion::OutputRule::SuiteFile).write(namesFileBytes(table_, r));
  }
  for (companion::ImageFormat f : cmd_.scree)
    writeScreePlot(r, f, add(files, base + "-scree" + companion::extensionOf(f)));
  // The report made while the files reach the disk, shown once they are in place.
  if (!cmd_.quiet)
    report_ = std::async(std::launch::async | std::launch::deferred,
                         [this] { return report(table_, result_, reading_, cmd_.options.threads); });
  writes.wait();
  files.commit();
}

void Run::writeClusters(companion::Outputs& files) {
  const ClusterOptions& c = cmd_.clustering;
  const std::size_t points = c.onColumns ? result_.columns.index.size() : result_.rows.index.size();
  if (result_.eigenvalues.size() > 256)
    throw companion::Failure(_("--clusters works on at most 256 factors: give --dims 256 or fewer"));
  if (points < 2)
    throw companion::Failure(c.onColumns ? _("--clusters: fewer than two active columns to cluster")
                                         : _("--clusters: fewer than two active rows to cluster"));
  stage_ = N_("not enough memory for the clusters");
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

void Run::writeJsonAndPage(companion::Outputs& files, BackgroundWrites& writes) {
  std::optional<Ellipses> resampled;
  if (cmd_.ellipses) {
    line_.show(_("resampling"));
    cmd_.ellipseOptions.threads = cmd_.options.threads;
    resampled = resampleEllipses(table_, result_, cmd_.ellipseOptions);
    line_.clear();
  }
  json_ = jsonText(table_, result_, resampled ? &*resampled : nullptr, reading_, cmd_.options.threads);
  if (clusters_) json_.insertBefore("\n}", ",\n  \"clusters\": " + clustersJson(*clusters_));
  if (cmd_.describe) json_.insertBefore("\n}", ",\n  \"axes_description\": " + axesJson(table_, result_, axes_));
  if (cmd_.jsonFile && !cmd_.jsonToStandardOutput()) writes.writeKept(add(files, *cmd_.jsonFile), json_);
  if (cmd_.htmlFile)
    add(files, *cmd_.htmlFile)
        .write(explorerPageOf(json_.joined(), cmd_.unnamed ? cmd_.basePath : cmd_.plainPath, resampled.has_value()));
}

// The report once the files are in place, and the JSON on standard output after it.
void Run::showReport() {
  if (!cmd_.quiet || cmd_.jsonToStandardOutput()) times_.start("report");
  companion::Outputs shown(out_);
  if (!cmd_.quiet) {
    Text text = report_.valid() ? report_.get() : report(table_, result_, reading_, cmd_.options.threads);
    if (clusters_) text += "\n" + clustersReport(*clusters_);
    if (cmd_.describe) text += "\n" + axesReport(table_, result_, axes_);
    write(shown.add("-"), text);
  }
  if (cmd_.jsonToStandardOutput()) write(shown.add("-"), json_);
  shown.commit();
  times_.stop();
}

}  // namespace

int runCa(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progressShown) {
  // The user's language for the command line's refusals as for the rest.
  companion::useUsersLanguage();
  Command cmd;
  if (auto status = readCommandLine(args, cmd, out, err)) return *status;
  return Run(cmd, out, err, progressShown).run();
}

}  // namespace meridot::ca
