// meridot-csv2mat: a spreadsheet's CSV table into a table file of the suite.
// meridot-fac2csv: the coordinates of a results file into a CSV.
#include <getopt.h>

#include <optional>

#include "common/matrix.h"
#include "common/namesfile.h"
#include "companion/i18n.h"
#include "companion/output.h"
#include "companion/programs.h"
#include "companion/spreadsheet.h"
#include "companion/support.h"

namespace meridot::companion {

namespace fs = std::filesystem;

namespace {

// The text is only marked for translation here; it is translated when -h prints it, after the
// user's language has been set.
const char* const csv2matHelp = N_(
    "Usage: meridot-csv2mat [OPTION]... FILE.csv\n"
    "Converts a CSV table of numbers (from a spreadsheet) into a table file NAME.MAT\n"
    "as the suite writes it, ready for the analysis. The separator (semicolon, tab or\n"
    "comma) is found by itself; with a semicolon or a tab, numbers may have a decimal\n"
    "comma. A first row and a first column holding text are taken as the names of\n"
    "the columns and the rows; they are written to NAME.NOM beside the table, where\n"
    "meridot-map and meridot-fac2csv find them. A UTF-8 byte order mark is skipped.\n"
    "Anything that is not a table of numbers (an empty file, rows of unequal\n"
    "length, a cell that is empty or holds text) is refused, and nothing is written.\n"
    "\n"
    "  -o, --output=FILE    the table file (default: FILE with the extension .MAT)\n"
    "  -s, --separator=C    the separator: ',' ';' or 'tab' (default: found by\n"
    "                       itself)\n"
    "      --header         the first row holds column names\n"
    "      --no-header      the first row holds numbers\n"
    "      --row-names      the first column holds row names\n"
    "      --no-row-names   the first column holds numbers\n"
    "  -t, --transpose      rows become columns (the analysis takes at most 30\n"
    "                       columns)\n"
    "  -f, --force          replace an existing table file and names file, and write\n"
    "                       a table larger than any program of the suite can load\n"
    "                       ((rows + 1) x (columns + 1) over 16383 values), for\n"
    "                       meridot-ca\n"
    "  -q, --quiet          do not describe the table written\n"
    "  -h, --help           show this help and end\n"
    "      --version        show the version and end\n"
    "\n"
    "Options and the file name go in any order; -- ends the options.\n"
    "Exit status: 0 done, 1 the CSV is no table of numbers or a file cannot be\n"
    "read or written, 2 wrong command line.\n");

// Keep this in step with the option table, the short option string and the checks in runFac2Csv.
const char* const fac2csvHelp = N_(
    "Usage: meridot-fac2csv [OPTION]... NAME.FAC\n"
    "Writes the coordinates of a results file of the analysis as CSV: a header line,\n"
    "then one line per point: kind (row or column), identifier (row i is i, column j\n"
    "is L + j), name (from NAME.NOM beside the results file, if there is one) and\n"
    "the coordinates F1 to F4, each the shortest text that reads back as the same\n"
    "single-precision value.\n"
    "\n"
    "  -o, --output=FILE    the CSV file (default NAME-coord.csv beside the results\n"
    "                       file; - for standard output)\n"
    "  -s, --separator=C    ',' ';' or 'tab' (default ',')\n"
    "      --decimal-comma  write numbers with a decimal comma (with ';' or tab)\n"
    "  -n, --names=FILE     names of the points, one a line\n"
    "      --numbers        leave the names out\n"
    "      --raw            names exactly as they are: otherwise a name beginning\n"
    "                       with = + - @, a tab or a carriage return, which a\n"
    "                       spreadsheet would run as a formula, gets an apostrophe\n"
    "                       in front, so that the spreadsheet shows it as text\n"
    "      --bom            begin with a UTF-8 byte order mark (for spreadsheets that\n"
    "                       need one to read accented letters)\n"
    "  -q, --quiet          do not name the file written\n"
    "  -h, --help           show this help and end\n"
    "      --version        show the version and end\n"
    "\n"
    "Options and the file name go in any order; -- ends the options.\n"
    "Exit status: 0 done, 1 a file is wrong or cannot be written,\n"
    "2 wrong command line.\n");

// Looks at the name itself without following a symbolic link, so a link whose target is gone still
// counts as existing. An error while looking gives false and does not throw.
bool pathExists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// What the command line asks of meridot-csv2mat.
struct Csv2MatCommand {
  CsvOptions options;
  // Empty unless -o is given; the table path is then derived from the CSV path.
  std::optional<std::string> output;
  // force lifts the size limit and the two checks for existing files, and nothing else.
  bool force = false, quiet = false;
};

// Reads the options into the command; an exit status when the program ends
// there (help, version, a wrong option).
std::optional<int> readCsv2MatOptions(CommandLine& cl, Csv2MatCommand& command, const std::string& program,
                                      std::ostream& out, std::ostream& err) {
  // The long-only options are numbered from 256 up, so that none can equal the character code of a
  // short option in the switch below.
  enum { optHeader = 256, optNoHeader, optRowNames, optNoRowNames, optVersion };
  // The last value of an entry is what getopt_long returns, so --output and -o reach the same
  // case. The entry of nulls and zeros ends the table and must stay last.
  static const option longOptions[] = {
      {"output", required_argument, nullptr, 'o'},  {"separator", required_argument, nullptr, 's'},
      {"header", no_argument, nullptr, optHeader},  {"no-header", no_argument, nullptr, optNoHeader},
      {"row-names", no_argument, nullptr, optRowNames},
      {"no-row-names", no_argument, nullptr, optNoRowNames},
      {"transpose", no_argument, nullptr, 't'},     {"force", no_argument, nullptr, 'f'},
      {"quiet", no_argument, nullptr, 'q'},         {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, optVersion}, {nullptr, 0, nullptr, 0}};
  CsvOptions& options = command.options;
  // A colon after a letter means that the option takes a value, here o and s. A new short option
  // has to be added both to this string and to the table above.
  for (int c; (c = getopt_long(cl.argc(), cl.argv.data(), "o:s:tfqh", longOptions, nullptr)) != -1;) {
    // optarg is null for an option without a value, and a std::string must not be built from a
    // null pointer.
    std::string arg = optarg ? optarg : "";
    switch (c) {
      case 'o':
        // The name is checked while the option is being read, so the message can quote the option
        // in the form that was typed.
        if (!isOutputName(arg)) return badOutputName(err, program, cl.optionAsTyped(c), arg);
        command.output = arg;
        break;
      case 's':
        // An unknown name leaves the separator empty, which is an error here. Without -s it is
        // also empty, and the separator is then found from the CSV.
        options.separator = separatorNamed(arg);
        if (!options.separator) return usageError(err, program, _("--separator takes ',' ';' or 'tab'"));
        break;
      // --header and --no-header set the same field, as the two row name options do, so the last
      // one on the command line wins.
      case optHeader: options.header = true; break;
      case optNoHeader: options.header = false; break;
      case optRowNames: options.rowNames = true; break;
      case optNoRowNames: options.rowNames = false; break;
      case 't': options.transpose = true; break;
      case 'f': command.force = true; break;
      case 'q': command.quiet = true; break;
      // Ends the reading at once: a wrong option after -h is not noticed, while one before it has
      // already ended the program with a usage error.
      case 'h': out << _(csv2matHelp); return exitOk;
      case optVersion: return showVersion(out, program);
      default: return usageError(err, program, fill(_("unknown option or missing value: {}"), {cl.badOption()}));
    }
  }
  // No value means that the program goes on; any status, even 0, means that it ends.
  return std::nullopt;
}

// The table read from the CSV, refused (nothing written) when the suite could
// not load it or its files are there already, but with --force.
CsvTable readTableToConvert(const fs::path& csvPath, const fs::path& matPath, const fs::path& nomPath,
                            const Csv2MatCommand& command) {
  // The table is written by the suite's own file layer, by the suite's rule.
  if (std::string why = outputRefusal(matPath, OutputRule::SuiteFile); !why.empty())
    throw Failure(matPath.string() + ": " + why);
  // These two checks come before the CSV is read and hold even with --force. The names path is
  // checked although it is not yet known whether the table has names.
  refuseOverwritingInput(matPath, {csvPath});
  refuseOverwritingInput(nomPath, {csvPath});
  std::error_code ec;
  // With the error code form a missing CSV gives false instead of throwing, and readCsvTable is
  // left to deal with it.
  if (fs::is_directory(csvPath, ec)) throw Failure(csvPath.string() + ": " + _("is a folder, not a file"));
  CsvTable table = readCsvTable(csvPath, command.options, csvPath.string());
  // Counted with the margins, as the message says: 500 rows and 30 columns make 501 x 31 = 15531
  // values, within the 16383 of the help text, while 600 rows make 601 x 31 = 18631, which is too
  // many.
  if (!command.force && !fitsTheSuite(table))
    throw Failure(csvPath.string() + ": " +
                  fill(_("the table has {} rows and {} columns, more than any program of the suite can load "
                         "({} values with the margins, (rows + 1) x (columns + 1)); nothing is written. "
                         "--force writes it all the same, for meridot-ca"),
                       {std::to_string(table.rows), std::to_string(table.columns),
                        std::to_string(TableMatrix::maxValues)}));
  // Checked after the read, so a CSV that cannot be used is reported before an existing table file
  // is.
  if (!command.force && pathExists(matPath))
    throw Failure(fill(_("{} exists already; --force replaces it"), {matPath.string()}));
  // An existing names file is in the way only when this table brings names of its own; otherwise
  // it is left alone and may get a note later.
  if (!command.force && table.hasNames() && pathExists(nomPath))
    throw Failure(fill(_("{} exists already; --force replaces it"), {nomPath.string()}));
  return table;
}

// The notes on what was written: names bytes that are no character, an older
// names file beside the table, what the analysis will make of the table.
void noteOnTheConversion(const CsvTable& table, const fs::path& nomPath, const std::string& program,
                         std::ostream& err) {
  // Without names nothing is written to the names file, so a count of bad bytes would mean nothing
  // to the user.
  const int unmapped = table.hasNames() ? table.unmappedNameBytes : 0;
  if (unmapped > 0)
    err << program << ": "
        << fill(_("note: {} byte(s) of the names are no character and were written as '?'"),
                {std::to_string(unmapped)})
        << "\n";
  // A names file that records its table is not used for another; an older one would be.
  if (std::optional<NamesFile> old; !table.hasNames() && (old = readNamesFile(nomPath.string())) && !old->table)
    err << program << ": "
        << fill(_("note: {} beside the table is not from this CSV; its names would label the map"), {nomPath.string()})
        << "\n";
  // Like the notes above, these go to err and appear even with --quiet, which holds back only the
  // summary on out.
  for (const std::string& note : analysisNotes(table))
    err << program << ": " << fill(_("note: {}"), {note}) << "\n";
}

}  // namespace

// Settles the command line first, then does the work inside one try block: read and check the
// table, write the names and the table, add the notes and the summary. A Failure from any of these
// steps becomes one message on err and the status exitFailure; other exceptions pass through to
// the caller.
int runCsv2Mat(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  useUsersLanguage();
  const std::string program = "meridot-csv2mat";
  CommandLine cl(args);
  Csv2MatCommand command;
  // Tests whether a status is present, not its value: help returns exitOk and must end the program
  // too.
  if (std::optional<int> ended = readCsv2MatOptions(cl, command, program, out, err)) return *ended;
  // Taken only after the option loop has run, since getopt_long sorts the options from the
  // operands as it goes.
  const std::vector<std::string> files = cl.operands();
  if (files.size() != 1)
    return usageError(err, program, files.empty() ? _("no CSV file named") : _("one CSV file at a time"));
  const fs::path csvPath = files[0];
  fs::path matPath = command.output ? fs::path(*command.output) : withExtension(csvPath, ".MAT");
  // With -o, "result" becomes "result.MAT", while "result.dat" keeps its own extension.
  if (matPath.extension().empty()) matPath += ".MAT";
  // The lookup needs the complete name, so it follows the extension. The names path is then
  // derived from the path found here, which keeps the two files side by side.
  matPath = findIgnoringCase(matPath);
  const fs::path nomPath = findIgnoringCase(withExtension(matPath, ".NOM"));
  try {
    // Every refusal is made in this call, before anything is written.
    const CsvTable table = readTableToConvert(csvPath, matPath, nomPath, command);
    if (table.byteOrderMarkSkipped)
      err << program << ": " << fill(_("note: the UTF-8 byte order mark at the start of {} was skipped"), {csvPath.string()})
          << "\n";

    // The names go to a new file first; it takes its name once the table is written.
    Outputs names(out, {csvPath});
    // A table without names adds no output here, and the commit below then has no names file to
    // put in place.
    if (table.hasNames()) names.add(nomPath, OutputRule::SuiteFile).write(namesFileBytes(table));
    writeTableFile(table, matPath);
    // Not reached when writing the table throws, so a names file from an earlier run is not
    // replaced by names whose table was never written.
    names.commit();

    // For a table without names this run has put nothing at nomPath, so a names file found there
    // is an older one.
    noteOnTheConversion(table, nomPath, program, err);
    if (!command.quiet) {
      // Gives for example "NAME.MAT: 12 rows, 5 columns; names in NAME.NOM", with singular or
      // plural chosen for each count.
      out << matPath.string() << ": "
          << counted(static_cast<std::size_t>(table.rows), N_("{} row"), N_("{} rows")) << ", "
          << counted(static_cast<std::size_t>(table.columns), N_("{} column"), N_("{} columns"));
      if (table.hasNames()) out << "; " << fill(_("names in {}"), {nomPath.string()});
      out << "\n";
    }
  } catch (const Failure& e) {
    err << program << ": " << e.what() << "\n";
    return exitFailure;
  }
  return exitOk;
}

// Reads the options into local variables, checks how they combine, then loads the results file and
// its names, builds the whole CSV in memory and writes it last. A Failure while reading therefore
// leaves the target untouched.
int runFac2Csv(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  useUsersLanguage();
  const std::string program = "meridot-fac2csv";
  CommandLine cl(args);
  enum { optDecimalComma = 256, optNumbers, optBom, optVersion, optRaw };
  static const option longOptions[] = {
      {"output", required_argument, nullptr, 'o'},
      {"separator", required_argument, nullptr, 's'},
      {"decimal-comma", no_argument, nullptr, optDecimalComma},
      {"names", required_argument, nullptr, 'n'},
      {"numbers", no_argument, nullptr, optNumbers},
      {"bom", no_argument, nullptr, optBom},
      {"raw", no_argument, nullptr, optRaw},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, optVersion},
      {nullptr, 0, nullptr, 0}};
  CoordinateCsvOptions options;
  std::optional<std::string> output;
  // Optional, so that loadPointNames can tell a file named with -n from no choice at all.
  std::optional<fs::path> namesFile;
  bool numbersOnly = false, quiet = false;
  for (int c; (c = getopt_long(cl.argc(), cl.argv.data(), "o:s:n:qh", longOptions, nullptr)) != -1;) {
    std::string arg = optarg ? optarg : "";
    switch (c) {
      case 'o':
        if (!isOutputName(arg)) return badOutputName(err, program, cl.optionAsTyped(c), arg);
        output = arg;
        break;
      case 's': {
        // Kept apart until checked, because the option field takes a plain separator and has no
        // empty state for "find it by itself".
        auto s = separatorNamed(arg);
        if (!s) return usageError(err, program, _("--separator takes ',' ';' or 'tab'"));
        options.separator = *s;
        break;
      }
      case optDecimalComma: options.decimalComma = true; break;
      case 'n': namesFile = fs::path(arg); break;
      case optNumbers: numbersOnly = true; break;
      case optBom: options.byteOrderMark = true; break;
      case optRaw: options.rawNames = true; break;
      case 'q': quiet = true; break;
      case 'h': out << _(fac2csvHelp); return exitOk;
      case optVersion: return showVersion(out, program);
      default: return usageError(err, program, fill(_("unknown option or missing value: {}"), {cl.badOption()}));
    }
  }
  const std::vector<std::string> files = cl.operands();
  if (files.size() != 1)
    return usageError(err, program, files.empty() ? _("no results file named") : _("one results file at a time"));
  // Checked after the loop so that the order of the options does not matter: --decimal-comma may
  // stand before -s ';'. With a comma as separator, 0,25 would look like the two fields 0 and 25.
  if (options.decimalComma && options.separator == ',')
    return usageError(err, program, _("--decimal-comma needs the separator ';' or tab"));
  if (numbersOnly && namesFile) return usageError(err, program, _("--numbers and --names do not go together"));
  const fs::path facPath = findIgnoringCase(files[0]);
  try {
    // Read before the names, because loadPointNames needs the loaded results.
    FactorFile file = readFactorFile(facPath);
    std::vector<std::string> names;
    // With --numbers the list stays empty, and coordinatesCsv is called without names.
    if (!numbersOnly) {
      std::string warning;
      names = loadPointNames(facPath, namesFile, file, warning);
      // A warning about the names does not stop the conversion, and --quiet does not hide it.
      if (!warning.empty()) err << program << ": " << warning << "\n";
    }
    std::string csv = coordinatesCsv(file, names, options);
    // By default "res/X.FAC" gives "res/X-coord.csv", in the folder of the results file and not in
    // the current one.
    const fs::path target = output ? fs::path(*output)
                                   : facPath.parent_path() / (facPath.stem().string() + "-coord.csv");
    // The list holds the input files: the results file and the names file, either the one from -n
    // or the default one. The default is listed even with --numbers, when it is not read.
    writeBytesInPlace(target, csv, out, {facPath, namesFile ? *namesFile : namesFileFor(facPath)});
    // When the target is "-" the CSV itself goes to standard output, and a summary line there
    // would become part of the data.
    if (!quiet && target != "-") out << target.string() << ": " << fill(_("{} points"), {std::to_string(file.points())}) << "\n";
  } catch (const Failure& e) {
    err << program << ": " << e.what() << "\n";
    return exitFailure;
  }
  return exitOk;
}

}  // namespace meridot::companion
