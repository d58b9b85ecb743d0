// meridot-lpt2pdf: the printer's bytes (LPT1.PRN) as the pages the printer would print.
#include <getopt.h>

#include <cmath>
#include <iostream>
#include <iterator>
#include <optional>

#include "companion/i18n.h"
#include "companion/printout.h"
#include "companion/programs.h"
#include "companion/support.h"

namespace meridot::companion {

namespace fs = std::filesystem;

namespace {

// Only marked for the catalog here and translated when --help prints it, because this pointer is
// set before useUsersLanguage has run.
const char* const lpt2pdfHelp = N_(
    "Usage: meridot-lpt2pdf [OPTION]... [FILE]\n"
    "Puts printer bytes (the programs' printout, LPT1.PRN by default) on A4 pages as\n"
    "a dot-matrix printer would print them, and writes them as a PDF: condensed\n"
    "print (SI on, DC2 off) gives 132 columns across a portrait page, code page 437\n"
    "characters keep their glyphs, CR returns to the margin, LF feeds a line, FF\n"
    "starts a new page, and a page is full after its form length.\n"
    "\n"
    "  -o, --output=FILE    the PDF (default: FILE with the extension .pdf; - for\n"
    "                       standard output)\n"
    "  -l, --lines=N        lines per form (default 66)\n"
    "      --lpi=N          lines per inch (default 6)\n"
    "  -m, --margin=MM      left and right margins in millimetres (default 10)\n"
    "      --last           only the last report of the file (the printer file holds\n"
    "                       every run, one after the other; a report begins with\n"
    "                       the printer set-up the programs send first)\n"
    "  -q, --quiet          do not name the file written\n"
    "  -h, --help           show this help and end\n"
    "      --version        show the version and end\n"
    "\n"
    "FILE - reads standard input (then --output is needed). Options and the file\n"
    "name go in any order; -- ends the options. A file that is not printer bytes\n"
    "(a PDF, a picture, a program) is refused, and the PDF is never written over\n"
    "the file read. A report of the suite that stops before its end (the run was\n"
    "stopped by an error before it printed the rest) is marked so in the PDF.\n"
    "Exit status: 0 done, 1 a file cannot be read or written, 2 wrong command line.\n");

// std::stod stops quietly at the first character it cannot use and throws when there is no number
// at all. Comparing the length used refuses "66x", and the test for finite values refuses "inf"
// and "nan", which std::stod accepts.
std::optional<double> numberArg(const std::string& s) {
  try {
    std::size_t used = 0;
    double v = std::stod(s, &used);
    if (used != s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// What the command line asks of meridot-lpt2pdf.
struct Lpt2PdfCommand {
  // Keeps the defaults of PrinterSettings for whatever the command line does not set.
  PrinterSettings settings;
  // Empty until --output is given, which tells runLpt2Pdf to derive the name from the input or,
  // for standard input, to refuse.
  std::optional<std::string> output;
  bool quiet = false, lastOnly = false;
};

// Reads the options into the command; an exit status when the program ends
// there (help, version, a wrong option).
std::optional<int> readLpt2PdfOptions(CommandLine& cl, Lpt2PdfCommand& command, const std::string& program,
                                      std::ostream& out, std::ostream& err) {
  // The capitals L, V and T only identify long options: they are missing from the short option
  // string below, so -L, -V and -T are reported as unknown.
  static const option longOptions[] = {
      {"output", required_argument, nullptr, 'o'}, {"lines", required_argument, nullptr, 'l'},
      {"lpi", required_argument, nullptr, 'L'},    {"margin", required_argument, nullptr, 'm'},
      {"quiet", no_argument, nullptr, 'q'},        {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},      {"last", no_argument, nullptr, 'T'},
      {nullptr, 0, nullptr, 0}};
  PrinterSettings& settings = command.settings;
  // Options are handled as they come, so a repeated one replaces the earlier value, and the first
  // wrong one ends the program before any file is touched.
  for (int c; (c = getopt_long(cl.argc(), cl.argv.data(), "o:l:m:qh", longOptions, nullptr)) != -1;) {
    std::string arg = optarg ? optarg : "";
    switch (c) {
      case 'o':
        if (!isOutputName(arg)) return badOutputName(err, program, cl.optionAsTyped(c), arg);
        command.output = arg;
        break;
      case 'l': {
        auto v = numberArg(arg);
        // numberArg reads a decimal number, so the comparison with floor is what refuses "66.5"
        // while "66.0" passes.
        if (!v || *v != std::floor(*v) || *v < 1 || *v > 200)
          return usageError(err, program, _("--lines takes a whole number from 1 to 200"));
        settings.linesPerPage = static_cast<int>(*v);
        break;
      }
      case 'L': {
        auto v = numberArg(arg);
        if (!v || *v < 1 || *v > 16) return usageError(err, program, _("--lpi takes a number from 1 to 16"));
        // Unlike the lines per form, this may have decimals.
        settings.linesPerInch = *v;
        break;
      }
      case 'm': {
        auto v = numberArg(arg);
        if (!v || *v < 0 || *v > 50) return usageError(err, program, _("--margin takes millimetres from 0 to 50"));
        // The settings hold the margin in points, 72 to the inch: 10 mm becomes 10 x 72 / 25.4,
        // about 28.3 points.
        settings.sideMargin = *v * 72 / 25.4;
        break;
      }
      case 'q': command.quiet = true; break;
      case 'T': command.lastOnly = true; break;
      case 'h': out << _(lpt2pdfHelp); return exitOk;
      case 'V': return showVersion(out, program);
      default: return usageError(err, program, fill(_("unknown option or missing value: {}"), {cl.badOption()}));
    }
  }
  // An empty result means that the options were read to the end and the run goes on.
  return std::nullopt;
}

// The printer bytes to lay out, from the named file or standard input;
// refused when there are none or they are something else.
std::string readPrinterBytes(bool fromStdin, const fs::path& inputPath) {
  // The faults found here are thrown as Failure, which runLpt2Pdf turns into a message and the
  // failure status; inputPath is not used for standard input.
  std::string bytes;
  if (fromStdin)
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  else
    bytes = readWholeFile(inputPath);
  const std::string source = fromStdin ? std::string(_("standard input")) : inputPath.string();
  // Emptiness is tested first, so that an empty file gets its own message and is not judged by its
  // contents.
  if (bytes.empty()) throw Failure(source + ": " + _("there is nothing to print"));
  // An empty answer means that the bytes are accepted; otherwise it is the reason, translated here
  // as it goes into the message.
  if (std::string why = notPrinterBytes(bytes); !why.empty())
    throw Failure(source + ": " + fill(_("{}, not printer bytes: nothing is written"), {_(why.c_str())}));
  return bytes;
}

// The bytes of the runs' reports to print (all, or the last alone), with a
// note where each report cut short stops; each such report also said on err.
std::string_view reportsToPrint(std::string_view bytes, bool lastOnly, const std::string& program,
                                std::vector<std::pair<std::size_t, std::string>>& notes, std::ostream& err) {
  // Needs at least one report in the list, because reports[first] is read below in either case.
  // The result is a view into the caller's bytes, which must stay alive as long as it is used.
  std::vector<PrinterReport> reports = findReports(bytes);
  const std::size_t count = reports.size();
  std::size_t first = 0;
  std::string_view shown = bytes;
  if (lastOnly) {
    first = count - 1;
    shown = shown.substr(reports.back().begin);
  }
  // Positions in the notes count from the first report shown, not from the start of the file. With
  // --last and a report that runs from byte 5000 to 7400, the note goes at 2400.
  const std::size_t base = reports[first].begin;
  for (std::size_t k = first; k < count; ++k) {
    if (!reports[k].cutShort) continue;
    notes.emplace_back(reports[k].end - base,
                       _("REPORT CUT SHORT: the program stopped (an error stop) before the end of this "
                         "report; the rest is missing."));
    // The number is the report's place in the whole file, even when only the last is printed:
    // "report 3 of 3".
    err << program << ": "
        << fill(_("report {} of {} stops before its end: the run was stopped before it printed the rest; "
                  "the PDF says so"),
                {std::to_string(k + 1), std::to_string(count)})
        << "\n";
  }
  return shown;
}

}  // namespace

// The steps run from options to bytes, to reports, to laid-out pages and then to the PDF. Wrong
// command lines return before the try block, and a Failure from any step inside it ends with the
// failure status.
int runLpt2Pdf(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Comes before the options are read, since these can already print help or an error in the
  // user's language.
  useUsersLanguage();
  const std::string program = "meridot-lpt2pdf";
  CommandLine cl(args);
  Lpt2PdfCommand command;
  if (std::optional<int> ended = readLpt2PdfOptions(cl, command, program, out, err)) return *ended;
  const std::vector<std::string> files = cl.operands();
  if (files.size() > 1) return usageError(err, program, _("one printer file at a time"));
  const std::string input = files.empty() ? "LPT1.PRN" : files[0];
  const bool fromStdin = input == "-";
  // There is no file name from which to make that of the PDF. The check also guarantees that the
  // default name below is only derived from a real input path.
  if (fromStdin && !command.output) return usageError(err, program, _("standard input needs --output"));
  try {
    const fs::path inputPath = fromStdin ? fs::path() : findIgnoringCase(input);
    // Kept in a variable for the rest of the block because shown, below, points into it.
    const std::string bytes = readPrinterBytes(fromStdin, inputPath);
    std::vector<std::pair<std::size_t, std::string>> notes;
    const std::string_view shown = reportsToPrint(bytes, command.lastOnly, program, notes, err);
    Printout printout = interpretPrinterStream(shown, command.settings, notes);
    // Only a warning: the PDF is still written and the exit status stays that of success.
    if (printout.skippedSequences > 0)
      err << program << ": "
          << fill(_("{} printer control sequence(s) not understood were passed over"),
                  {std::to_string(printout.skippedSequences)})
          << "\n";
    const std::string title = fromStdin ? "printout" : inputPath.filename().string();
    const fs::path target = command.output ? fs::path(*command.output) : withExtension(inputPath, ".pdf");
    // The input is handed over as a file that must not be overwritten; for standard input that
    // path is empty.
    Outputs outputs(out, {inputPath});
    writePrintoutPdf(printout, command.settings, outputs.add(target), title);
    // Comes after the writing, so that a failure while the PDF is made leaves this step undone.
    outputs.commit();
    // With "-" the PDF itself goes to standard output, where a line of text would be mixed into
    // it.
    if (!command.quiet && target != "-")
      out << target.string() << ": "
          << counted(printout.pages.size(), N_("{} page"), N_("{} pages"))
          << "\n";
  } catch (const Failure& e) {
    err << program << ": " << e.what() << "\n";
    return exitFailure;
  }
  return exitOk;
}

}  // namespace meridot::companion
