// meridot-ca-mpi: the correspondence analysis of a table spread over the ranks of an MPI run.
#include "mpi/program.h"

#include <getopt.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>

#include "ca/core/analysis.h"
#include "ca/language.h"
#include "ca/words/messages.h"
#include "ca/output.h"
#include "ca/program.h"
#include "ca/table.h"
#include "companion/i18n.h"
#include "companion/output.h"
#include "companion/support.h"
#include "mpi/analysis.h"
#include "mpi/distributed.h"
#include "mpi/joined.h"

namespace meridot::camp {

namespace fs = std::filesystem;

namespace {

// Prefixes the messages written below and goes to the usage and version texts, so they read the
// same whatever args[0] holds.
const char* const program = "meridot-ca-mpi";

// N_ only marks the text for translation; the lookup is made by _(help) when parse prints it, as
// checkNames does with its patterns. An option added to longOptions or to the short letters needs
// its line here too.
const char* const help = N_(
    "Usage: mpirun -n P meridot-ca-mpi [OPTION]... TABLE\n"
    "Correspondence analysis of a contingency table spread over the P ranks of an\n"
    "MPI run, with the figures of meridot-ca: the table is shared out by rows (each\n"
    "rank about as many cells), the first factors come from SLEPc's Lanczos\n"
    "bidiagonalisation with the standardized residuals never formed.\n"
    "TABLE is a Matrix Market coordinate file (NAME.mtx; each rank reads its own\n"
    "part of a plain general one; NAME.mtx.gz or .zst is decompressed by the\n"
    "first rank, which sends its lines to the others), a PETSc binary matrix\n"
    "(NAME.petsc or NAME.bin, as meridot-mtx2petsc writes it; each rank reads its\n"
    "own rows), or a table file of the suite or a CSV file, read by the first rank.\n"
    "The report is written on standard output; a row or column whose total is\n"
    "zero is left out.\n"
    "\n"
    "  -k, --dims=K         the factors kept (default 5)\n"
    "      --sup-rows=LIST  supplementary rows, e.g. 15-18 or 1,3,6-8 (1-based)\n"
    "      --sup-cols=LIST  supplementary columns\n"
    "      --row-names=FILE the row names, one a line\n"
    "      --col-names=FILE the column names, one a line\n"
    "      --names=FILE     a names file of the suite (.NOM): rows, then columns\n"
    "  -o, --output=BASE    the base of the files written (default: TABLE without\n"
    "                       its extension)\n"
    "      --csv            write BASE-eig.csv, BASE-rows.csv and BASE-cols.csv\n"
    "      --json=FILE      write the results as one JSON document (- for standard\n"
    "                       output)\n"
    "      --fac            write BASE.FAC and BASE.NOM for meridot-map\n"
    "      --scree[=FORMATS] the eigenvalues as bars: BASE-scree.svg (FORMATS: a list\n"
    "                       of svg, png and pdf)\n"
    "  -q, --quiet          no report on standard output (each rank then writes\n"
    "                       its own rows into the rows' files)\n"
    "      --timings        the time of each step and the peak memory of the ranks,\n"
    "                       on standard error\n"
    "  -h, --help           show this help and end\n"
    "      --version        show the version and end\n"
    "\n"
    "Example: mpirun -n 8 meridot-ca-mpi table.mtx --dims 10 --csv\n"
    "\n"
    "Exit status: 0 done, 1 the table cannot be analysed or a file cannot be read\n"
    "or written, 2 wrong command line.\n");


// `pattern`: the file, the count of names, the count of the table's rows or columns.
void checkNames(const std::vector<std::string>& names, std::ptrdiff_t count, const fs::path& file, const char* pattern) {
  // The count must match exactly: 18 names for 20 rows throw, with both figures in the message.
  // runCaMpi names no handler for companion::Failure, so callers have to stay inside together.
  if (static_cast<std::ptrdiff_t>(names.size()) != count)
    throw companion::Failure(
        companion::fill(_(pattern), {file.string(), std::to_string(names.size()), std::to_string(count)}));
}

// What the command line asks for. Every rank parses the same arguments and so holds the same
// values, which the steps shared by the ranks rely on: a branch on csv, fac or timings must go the
// same way everywhere. An empty optional means the option was not given.
struct Settings {
  ca::Options options;
  // A jsonFile of "-" stands for standard output, and is no path to check or create.
  std::optional<fs::path> rowNamesFile, colNamesFile, namesFile, jsonFile;
  std::optional<std::string> base;
  bool csv = false, fac = false, quiet = false, timings = false;
  // One entry for each format named, in the order given; empty when no plot is asked for.
  std::vector<companion::ImageFormat> scree;
  fs::path tablePath;
};

// The command line, as meridot-ca reads it; the exit status when it is wrong or says to end.
std::optional<int> parse(const std::vector<std::string>& args, Settings& s, std::ostream& out, std::ostream& err) {
  companion::CommandLine cl(args);
  // The values start above those of any character, so an option with only a long name cannot be
  // taken for a short letter.
  enum {
    optSupRows = 256, optSupCols, optRowNames, optColNames, optNames, optCsv, optJson, optFac, optScree, optTimings,
    optVersion
  };
  // An option that also has a letter returns that letter, so both spellings share one case below.
  // The value of --scree is optional and must be joined by "=": in "--scree svg" the word svg is
  // left as an operand.
  static const option longOptions[] = {
      {"dims", required_argument, nullptr, 'k'},         {"sup-rows", required_argument, nullptr, optSupRows},
      {"sup-cols", required_argument, nullptr, optSupCols}, {"row-names", required_argument, nullptr, optRowNames},
      {"col-names", required_argument, nullptr, optColNames}, {"names", required_argument, nullptr, optNames},
      {"output", required_argument, nullptr, 'o'},       {"csv", no_argument, nullptr, optCsv},
      {"json", required_argument, nullptr, optJson},     {"fac", no_argument, nullptr, optFac},
      {"scree", optional_argument, nullptr, optScree},   {"quiet", no_argument, nullptr, 'q'},
      {"timings", no_argument, nullptr, optTimings},
      {"help", no_argument, nullptr, 'h'},               {"version", no_argument, nullptr, optVersion},
      {nullptr, 0, nullptr, 0}};
  // getopt_long moves the operands behind the options, which lets options follow the table, as in
  // the example of the help text. That is why the operands are collected only after this loop.
  for (int c; (c = getopt_long(cl.argc(), cl.argv.data(), "k:o:qh", longOptions, nullptr)) != -1;) {
    // optarg is null for an option without a value, and a string cannot be built from null. The
    // text is empty then, which the scree case reads as its default.
    const std::string arg = optarg ? optarg : "";
    switch (c) {
      case 'k': {
        // The range is checked before the value is narrowed to int. Text that is no number, 0 and
        // 100001 all get the same message.
        auto v = ca::wholeNumber(arg);
        if (!v || *v < 1 || *v > 100000) return companion::usageError(err, program, _("--dims takes a number of factors from 1"));
        s.options.dims = static_cast<int>(*v);
        s.options.dimsGiven = true;
        break;
      }
      case optSupRows:
      case optSupCols: {
        // The table has not been read yet, so the bound is a fixed one and not its count of rows
        // or columns.
        auto list = ca::parseIndexListUpTo(arg, 100000000);
        if (!list)
          return companion::usageError(err, program,
                                       companion::fill(_("{} takes numbers and ranges from 1, such as 15-18 or 1,3,6-8"),
                                                       {c == optSupRows ? "--sup-rows" : "--sup-cols"}));
        auto& target = c == optSupRows ? s.options.supRows : s.options.supColumns;
        // A repeated option adds to the list. Sorting has to come before unique, which drops
        // neighbours only: 5,3 followed by 3-4 is sorted to 3,3,4,5 and ends as 3,4,5.
        target.insert(target.end(), list->begin(), list->end());
        std::sort(target.begin(), target.end());
        target.erase(std::unique(target.begin(), target.end()), target.end());
        break;
      }
      case optRowNames: s.rowNamesFile = fs::path(arg); break;
      case optColNames: s.colNamesFile = fs::path(arg); break;
      case optNames: s.namesFile = fs::path(arg); break;
      case 'o': s.base = arg; break;
      case optCsv: s.csv = true; break;
      case optJson: s.jsonFile = fs::path(arg); break;
      case optFac: s.fac = true; break;
      case optScree: {
        const std::string list = arg.empty() ? "svg" : arg;
        // The test is <= so that an empty last item is still seen. "svg,pdf" (7 characters) gives
        // items at 0 and 4, then p is 8 and the loop ends; "svg," gives an empty item at 4, which
        // is refused.
        for (std::size_t p = 0; p <= list.size();) {
          std::size_t q = list.find(',', p);
          if (q == std::string::npos) q = list.size();
          const std::string f = list.substr(p, q - p);
          if (f == "svg") s.scree.push_back(companion::ImageFormat::Svg);
          else if (f == "png") s.scree.push_back(companion::ImageFormat::Png);
          else if (f == "pdf") s.scree.push_back(companion::ImageFormat::Pdf);
          else return companion::usageError(err, program, _("--scree takes svg, png or pdf (or a list of them)"));
          p = q + 1;
        }
        break;
      }
      case 'q': s.quiet = true; break;
      case optTimings: s.timings = true; break;
      // Any status returned ends the run, exitOk included; only nullopt lets runCaMpi go on.
      // Options are taken in order, so a wrong one before --help is reported instead of the help.
      case 'h': out << _(help); return companion::exitOk;
      case optVersion: return companion::showVersion(out, program);
      default:
        // getopt_long returns '?' both for an option it does not know and for a missing value,
        // hence one message for the two.
        return companion::usageError(err, program,
                                     companion::fill(_("unknown option or missing value: {}"), {ca::badOption(cl)}));
    }
  }
  std::vector<std::string> operands;
  for (int k = optind; k < cl.argc(); ++k) operands.emplace_back(cl.argv[static_cast<std::size_t>(k)]);
  if (operands.size() != 1)
    return companion::usageError(err, program, operands.empty() ? _("no table named") : _("one table at a time"));
  // Tested after the loop, so the order in which the options were typed does not matter.
  if (s.namesFile && (s.rowNamesFile || s.colNamesFile))
    return companion::usageError(err, program,
                                 _("--names gives both the row and the column names: not with --row-names or --col-names"));
  s.tablePath = operands[0];
  if (!ca::tableKindOf(s.tablePath) && !isPetscBinary(s.tablePath))
    return companion::usageError(
        err, program,
        companion::fill(_("{}: a table is NAME.mtx, NAME.petsc, NAME.MAT or a CSV file (.csv, .tsv, .txt)"),
                        {s.tablePath.string()}));
  return std::nullopt;
}

// The names of the rows and columns, on rank 0, as meridot-ca finds them.
void applyNames(const Settings& s, ca::Table& table, std::ostream& err) {
  // A names file asked for by option must be usable: its failure is not caught here. The one
  // beside the table is tried only when no names option was given and the table brought no names,
  // and its failure costs just a note.
  if (s.namesFile) {
    ca::applySuiteNames(table, *s.namesFile);
  } else if (!s.rowNamesFile && !s.colNamesFile && table.rowNames.empty() && table.columnNames.empty()) {
    // For data/t.mtx this looks for data/t.NOM, in whatever case the file is named.
    const fs::path beside = companion::findIgnoringCase(companion::withExtension(s.tablePath, ".NOM"));
    // With an error code, a path that cannot be examined counts as no file instead of throwing.
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) {
      try {
        ca::applySuiteNames(table, beside);
      } catch (const companion::Failure& e) {
        err << program << ": " << companion::fill(_("note: the names beside the table are not used: {}"), {e.what()})
            << "\n";
      }
    }
  }
  // Each list replaces the names of its own side only; the other side keeps what the table
  // brought.
  if (s.rowNamesFile) {
    table.rowNames = ca::readNameLines(*s.rowNamesFile, table.unmappedNameBytes);
    checkNames(table.rowNames, table.rows, *s.rowNamesFile, N_("{}: {} names for the {} rows of the table"));
  }
  if (s.colNamesFile) {
    table.columnNames = ca::readNameLines(*s.colNamesFile, table.unmappedNameBytes);
    checkNames(table.columnNames, table.columns, *s.colNamesFile,
               N_("{}: {} names for the {} columns of the table"));
  }
}

// The endings are later added to this text rather than put in place of an extension, so a dot in
// the base survives: run.v2 gives run.v2-eig.csv.
std::string baseOf(const Settings& s) {
  return (s.base ? fs::path(*s.base) : s.tablePath.parent_path() / s.tablePath.stem()).string();
}

// The files the results are written to, none of them a folder; and the
// files read, which are never written over.
std::vector<fs::path> checkedInputs(const Settings& s) {
  // The targets repeat the names built in writeResults and writeSpread: a file added there goes
  // unchecked unless it is added here as well. Both call this while making their Outputs, so a
  // folder in the way is met before the first file is added.
  const std::string baseText = baseOf(s);
  std::vector<fs::path> targets;
  if (s.csv)
    for (const char* end : {"-eig.csv", "-rows.csv", "-cols.csv"}) targets.push_back(baseText + end);
  if (s.jsonFile && *s.jsonFile != "-") targets.push_back(*s.jsonFile);
  if (s.fac)
    for (const char* end : {".FAC", ".NOM"}) targets.push_back(baseText + end);
  for (companion::ImageFormat f : s.scree) targets.push_back(baseText + "-scree" + companion::extensionOf(f));
  for (const fs::path& t : targets) {
    // A target that does not exist yet simply counts as no folder; the error code keeps the test
    // from throwing.
    std::error_code ec;
    if (fs::is_directory(t, ec))
      throw companion::Failure(companion::fill(_("{} is a folder: the results cannot take its name"), {t.string()}));
  }
  std::vector<fs::path> read{s.tablePath};
  if (s.rowNamesFile) read.push_back(*s.rowNamesFile);
  if (s.colNamesFile) read.push_back(*s.colNamesFile);
  return read;
}

// The files and the report, on rank 0, through meridot-ca's writers, from
// the result whole there.
void writeResults(const Settings& s, const ca::Table& table, const ca::Result& result, std::ostream& out) {
  // Needs the rows of every rank in the result, so gatherRows has to come first.
  const std::string baseText = baseOf(s);
  companion::Outputs files(out, checkedInputs(s));
  auto put = [&](const fs::path& path, const std::string& bytes) { files.add(path).write(bytes); };
  if (s.csv) {
    put(baseText + "-eig.csv", ca::eigenvaluesCsv(result));
    put(baseText + "-rows.csv", ca::rowsCsv(table, result));
    put(baseText + "-cols.csv", ca::columnsCsv(table, result));
  }
  // Kept until the end because a document meant for standard output follows the report there,
  // after the files are committed.
  std::string json;
  if (s.jsonFile) {
    json = ca::jsonDocument(table, result);
    if (*s.jsonFile != "-") put(*s.jsonFile, json);
  }
  if (s.fac) {
    files.add(baseText + ".FAC", companion::OutputRule::SuiteFile).write(ca::factorFileBytes(table, result));
    files.add(baseText + ".NOM", companion::OutputRule::SuiteFile).write(ca::namesFileBytes(table, result));
  }
  for (companion::ImageFormat f : s.scree)
    ca::writeScreePlot(result, f, files.add(baseText + "-scree" + companion::extensionOf(f)));
  // Comes before anything is printed: a write or commit that throws leaves no report on standard
  // output.
  files.commit();
  if (!s.quiet) out << ca::reportText(table, result);
  if (s.jsonFile && *s.jsonFile == "-") out << json;
}

// Whether each rank writes its own rows into the files of the rows (the rows'
// CSV file, the JSON document), rather than rank 0 all of them: not when the
// rows are needed whole on rank 0 all the same, for the report on standard
// output (its tables give the rows in groups of factors), the results file
// of the factor map, or rows numbered otherwise than in the file. Every rank
// learns rank 0's answer.
bool rowsSpread(MPI_Comm comm, const Settings& s, const ca::Table& described) {
  // With --quiet --csv this is 1 as long as rank 0 has no row numbers; adding --fac makes it 0.
  // The broadcast is essential: ranks that disagreed would enter writeSpread and gatherRows at the
  // same time and wait for each other.
  int spread = s.quiet && !s.fac && (s.csv || s.jsonFile) && described.rowNumbers.empty();
  MPI_Bcast(&spread, 1, MPI_INT, 0, comm);
  return spread != 0;
}

// The names of this rank's rows (empty when the table names none), from rank 0.
std::vector<std::string> namesHere(MPI_Comm comm, const DistributedTable& t) {
  const int ranks = ranksOf(comm);
  const std::vector<std::string>& all = t.described.rowNames;
  // Only rank 0's list counts, so its answer is broadcast and all ranks either leave together or
  // go on to the scatter together.
  int named = rankOf(comm) == 0 && !all.empty();
  MPI_Bcast(&named, 1, MPI_INT, 0, comm);
  std::vector<std::string> names;
  if (!named) return names;
  // Each name after its length in 8 bytes.
  std::vector<std::string> texts(rankOf(comm) == 0 ? static_cast<std::size_t>(ranks) : 0);
  // One text for each rank, holding the names of its run of rows in order. The names "ab" and ""
  // take 18 bytes: the length 2, the two letters, the length 0. The length lets a name hold any
  // byte, and an empty one still keeps its place.
  for (std::size_t r = 0; r < texts.size(); ++r)
    for (std::int64_t i = t.firstRow(static_cast<int>(r)); i < t.firstRow(static_cast<int>(r)) + t.localRows(static_cast<int>(r)); ++i) {
      const std::string& n = all[static_cast<std::size_t>(i)];
      const std::uint64_t length = n.size();
      // The length travels as it lies in memory, so the ranks must share one byte order.
      texts[r].append(reinterpret_cast<const char*>(&length), 8);
      texts[r] += n;
    }
  const std::string mine = scatterTexts(comm, texts);
  for (std::size_t at = 0; at + 8 <= mine.size();) {
    std::uint64_t length = 0;
    // Copied out, since a length that follows a name may start at any address, aligned or not.
    std::memcpy(&length, mine.data() + at, 8);
    names.push_back(mine.substr(at + 8, static_cast<std::size_t>(length)));
    at += 8 + static_cast<std::size_t>(length);
  }
  return names;
}

// The files, each rank writing the lines of its own rows into the files of
// the rows; the rest on rank 0, from its part of the result (all but the rows).
void writeSpread(MPI_Comm comm, const Settings& s, const DistributedTable& t, const ca::Result& result,
                 std::ostream& out) {
  // Every rank must call this and make the same calls in the same order; rank 0 alone holds the
  // files.
  const bool root = rankOf(comm) == 0;
  const std::string baseText = baseOf(s);
  const std::vector<std::string> names = namesHere(comm, t);
  const std::int64_t first = t.firstRow(rankOf(comm));
  // The row's name, as meridot-ca words it: its own, or its number.
  const ca::NameOf nameOf = [&](std::ptrdiff_t i) {
    // i counts rows over the whole table from 0. With first = 100, row 103 takes names[3], or
    // reads "104" when it has no name.
    const std::size_t at = static_cast<std::size_t>(i - first);
    return at < names.size() && !names[at].empty() ? names[at] : std::to_string(i + 1);
  };
  std::optional<companion::Outputs> files;
  // These stay null on the other ranks. On rank 0 they point into files and are used after further
  // add calls, so Outputs must keep its entries where they are.
  companion::Output *rowsFile = nullptr, *jsonFile = nullptr;
  together(comm, [&] {
    // Leaves the lambda only; the rank still takes part in together.
    if (!root) return;
    files.emplace(out, checkedInputs(s));
    if (s.csv) {
      files->add(baseText + "-eig.csv").write(ca::eigenvaluesCsv(result));
      // Only opened here: its lines come from writeJoined below, as do those of the JSON document.
      rowsFile = &files->add(baseText + "-rows.csv", companion::OutputRule::Any, true);
      files->add(baseText + "-cols.csv").write(ca::columnsCsv(t.described, result));
    }
    if (s.jsonFile) jsonFile = &files->add(*s.jsonFile, companion::OutputRule::Any, true);
    for (companion::ImageFormat f : s.scree)
      ca::writeScreePlot(result, f, files->add(baseText + "-scree" + companion::extensionOf(f)));
  }, wordFailure);
  const long long active = static_cast<long long>(result.rows.index.size());
  const long long supplementary = static_cast<long long>(result.supRows.index.size());
  // A count of 0 before this rank tells the JSON writers that its first entry opens the list. With
  // 0, 3 and 2 active rows on three ranks the counts before are 0, 0 and 3, so the flag holds on
  // rank 1 too, while rank 0 has no entry to write.
  const long long activeBefore = countBefore(comm, active), supBefore = countBefore(comm, supplementary);
  const long long activeAll = sumAll(comm, active), supAll = sumAll(comm, supplementary);
  // Can be left empty because rowsSpread allows this path only when the table has no row numbers
  // of its own.
  const std::vector<std::ptrdiff_t> numbers;  // as in the file
  // The pieces are joined one after the other over the ranks: the header, all active rows, then
  // all supplementary ones. Each rank therefore gives the same number of pieces, empty where it
  // has nothing.
  if (s.csv)
    writeJoined(comm, rowsFile,
                {root ? ca::pointsCsvHeader(static_cast<int>(result.eigenvalues.size())) : "",
                 ca::activePointsCsv(result.rows, nameOf, numbers), ca::supplementaryPointsCsv(result.supRows, nameOf, numbers)},
                wordFailure);
  // The frame is filled on rank 0 alone and stays empty elsewhere. It is given the totals over all
  // ranks, as the result there holds only rank 0's rows.
  if (s.jsonFile) {
    ca::JsonFrame frame;
    if (root)
      frame = ca::jsonDocumentFrame(t.described, result, static_cast<std::size_t>(activeAll), static_cast<std::size_t>(supAll));
    writeJoined(comm, jsonFile,
                {frame.beforeRows, ca::jsonPointEntries(result.rows, nameOf, numbers, activeBefore == 0), frame.betweenRows,
                 ca::jsonSupplementaryEntries(result.supRows, nameOf, numbers, supBefore == 0), frame.afterRows},
                wordFailure);
  }
  // Must follow both calls of writeJoined, which fill the files committed here.
  together(comm, [&] {
    if (root) files->commit();
  }, wordFailure);
}

// The slowest rank's time of each step, and the peak memory of the ranks.
void reportTimings(MPI_Comm comm, const DistributedTable& t, const ca::Result& result, double analysis,
                   double decomposition, double output, std::ostream& err) {
  struct rusage use {};
  getrusage(RUSAGE_SELF, &use);
  // Linux gives ru_maxrss in kilobytes, so the division yields megabytes.
  double mine[5] = {t.readSeconds, t.placeSeconds, analysis, decomposition, static_cast<double>(use.ru_maxrss) / 1024.0};
  double most[5], least = 0, cells = static_cast<double>(t.cells.nonZeros()), cellsMost = 0, cellsLeast = 0;
  // The maximum is taken for each step apart, so the figures may come from different ranks and
  // need not add up: reads of 2 s and 1 s with exchanges of 1 s and 3 s are shown as 2 and 3.
  MPI_Reduce(mine, most, 5, MPI_DOUBLE, MPI_MAX, 0, comm);
  MPI_Reduce(&mine[4], &least, 1, MPI_DOUBLE, MPI_MIN, 0, comm);
  MPI_Reduce(&cells, &cellsMost, 1, MPI_DOUBLE, MPI_MAX, 0, comm);
  MPI_Reduce(&cells, &cellsLeast, 1, MPI_DOUBLE, MPI_MIN, 0, comm);
  auto figure = [](double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return std::string(text);
  };
  err << companion::fill(_("{}: timings: {} ranks, cells per rank {} to {}; read {} s, exchange {} s, analysis {} s "
                           "(decomposition {} s, {} products), output {} s; peak memory per rank {} to {} MB"),
                         {program, std::to_string(ranksOf(comm)), figure(cellsLeast, 0), figure(cellsMost, 0),
                          figure(most[0], 3), figure(most[1], 3), figure(most[2], 3), figure(most[3], 3),
                          std::to_string(result.iterations), figure(output, 3), figure(least, 1), figure(most[4], 1)})
      << "\n";
}

}  // namespace

// Every rank goes through the same steps: parse, read, name, analyse, write. Most of them exchange
// data, so a return or a branch that only some ranks took would leave the others waiting;
// conditions here must rest on values all ranks share.
int runCaMpi(MPI_Comm comm, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const bool root = rankOf(comm) == 0;
  // Takes the text of the other ranks, so the code below can write without asking which rank it is
  // on.
  std::ostringstream nowhere;
  std::ostream& myOut = root ? out : nowhere;
  std::ostream& myErr = root ? err : nowhere;
  Settings s;
  if (std::optional<int> status = parse(args, s, myOut, myErr)) return *status;
  try {
    DistributedTable table = readDistributed(comm, companion::findIgnoringCase(s.tablePath), wordFailure);
    together(comm, [&] {
      if (root) applyNames(s, table.described, myErr);
    }, wordFailure);
    // The factor map files need all the cells on rank 0. Every rank has to call gatherWhole,
    // though all but rank 0 get an empty table back.
    if (s.fac && !table.heldWhole) {
      ca::SparseTable whole = gatherWhole(comm, table);
      if (root) table.described.sparseCells = std::move(whole);
    }
    const ca::Language language = ca::usersLanguage();
    // Holds references to the table and the language, so it may be called only while both are
    // alive, as they are during the analysis.
    s.options.notify = [&](const ca::Note& note) {
      myErr << program << ": " << companion::fill(_("note: {}"), {ca::noteText(note, table.described, language)})
            << "\n";
    };
    ca::Result result;
    double analysisStart = MPI_Wtime(), decompositionSeconds = 0;
    // Caught in here because wording the failure needs the table, which is gone in the outer
    // handlers.
    try {
      result = analyseDistributed(comm, table, s.options, &decompositionSeconds);
    } catch (const ca::Failure& f) {
      // Met by every rank at once.
      myErr << program << ": " << ca::failureText(f, table.described, language) << "\n";
      return companion::exitFailure;
    }
    const double writeStart = MPI_Wtime();
    if (rowsSpread(comm, s, table.described)) {
      writeSpread(comm, s, table, result, myOut);
    } else {
      // Called by every rank, before and outside the part that only rank 0 carries out.
      gatherRows(comm, result);
      together(comm, [&] {
        if (root) writeResults(s, table.described, result, myOut);
      }, wordFailure);
    }
    // The output time is taken as the call is made, so the reductions inside are not counted in
    // it.
    if (s.timings)
      reportTimings(comm, table, result, writeStart - analysisStart, decompositionSeconds, MPI_Wtime() - writeStart, myErr);
  } catch (const StopAll& stop) {
    myErr << program << ": " << stop.what() << "\n";
    return stop.status();
  } catch (const std::bad_alloc&) {
    // Memory ran out on this rank between two exchanges: the others are
    // ended with it rather than left waiting.
    err << program << ": " << companion::fill(_("not enough memory for this table (rank {})"), {std::to_string(rankOf(comm))})
        << std::endl;
    // The message above goes to err itself, since the rank short of memory may not be rank 0, and
    // is flushed by endl before the abort ends the process.
    MPI_Abort(comm, companion::exitFailure);
  }
  return companion::exitOk;
}

}  // namespace meridot::camp
