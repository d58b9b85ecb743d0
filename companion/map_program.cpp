// meridot-map: the factor map of a results file, as SVG, PNG and PDF.
#include <getopt.h>

#include <algorithm>

#include <optional>

#include "companion/factormap.h"
#include "companion/i18n.h"
#include "companion/explorer.h"
#include "companion/inertia.h"
#include "companion/mapdata.h"
#include "companion/programs.h"
#include "companion/support.h"

namespace meridot::companion {

namespace fs = std::filesystem;

namespace {

// Stays in English here and is looked up in the catalog when --help prints it, since the language
// is not yet chosen when this pointer is set.
const char* const mapHelp = N_(
    "Usage: meridot-map [OPTION]... RESULTS\n"
    "Draws the factor map of the results of an analysis: the rows and columns of\n"
    "the table on two factors, one scale for both axes, the axes through the\n"
    "origin, each point labelled by its name or its number. RESULTS is a results\n"
    "file of the suite (NAME.FAC), the results of meridot-ca (its JSON document\n"
    "NAME.json, or its CSV files BASE-rows.csv, BASE-cols.csv, BASE-eig.csv) or the\n"
    "JSON document of meridot-mca (the individuals and the categories).\n"
    "\n"
    "  -a, --axes=X,Y       the factors across and up (default 1,2), any two of the\n"
    "                       factors the results hold\n"
    "      --rows-only      draw the rows alone\n"
    "      --cols-only      draw the columns alone\n"
    "      --select=SEL     draw only the points one of the selectors keeps (the\n"
    "                       option may be given again, or SEL be a list separated\n"
    "                       by commas): contrib>X (a contribution to the plane above\n"
    "                       X %), cos2>X (a cos\xC2\xB2 on the plane above X), top=N (the N\n"
    "                       rows and the N columns that contribute most to the plane)\n"
    "      --scaling=S      symmetric (default), rowprincipal, colprincipal or\n"
    "                       contribution (rows principal, columns standard times the\n"
    "                       square root of their mass)\n"
    "      --ellipses       the confidence ellipse of each active point drawn, from\n"
    "                       the results of meridot-ca --ellipses (95 % of the\n"
    "                       resampled places of the point)\n"
    "      --html=FILE      also write the map as a page to explore in a browser\n"
    "                       (one file, no network needed)\n"
    "  -f, --format=LIST    svg, png and/or pdf, separated by commas (default all)\n"
    "  -o, --output=BASE    name of the pictures without extension (default NAME-FXFY\n"
    "                       beside the results file); BASE.svg, .png or .pdf alone\n"
    "                       chooses that format\n"
    "  -n, --names=FILE     names of the points of NAME.FAC, one a line (default\n"
    "                       NAME.NOM beside the results file, if there is one)\n"
    "      --numbers        label the points by number even where names exist\n"
    "  -s, --size=WxH       size of the picture (default 1000x800; points for SVG\n"
    "                       and PDF, pixels for PNG)\n"
    "  -t, --title=TEXT     title at the top (default: the table's name and the\n"
    "                       factors)\n"
    "  -q, --quiet          do not list the files written\n"
    "  -h, --help           show this help and end\n"
    "      --version        show the version and end\n"
    "\n"
    "Options and the file name go in any order; -- ends the options.\n"
    "Supplementary points are drawn open, in colours of their own. In NAME.FAC,\n"
    "row i of the table is point i, column j is point L + j. A results file that\n"
    "is wrong or cut short is refused and no picture is written. The results of\n"
    "meridot-ca give the share of the inertia of every factor; for NAME.FAC, the\n"
    "table NAME.MAT beside the results gives them, and the contributions and cos\xC2\xB2\n"
    "the selectors and the other scalings need. On a map too crowded for every\n"
    "label the points that contribute most are labelled first (otherwise those\n"
    "farthest from the origin); the others are left without a label, and the map\n"
    "and the messages say how many.\n"
    "Exit status: 0 done, 1 a file is wrong or cannot be written,\n"
    "2 wrong command line.\n");

// Splits at the first separator and wants each side to be a number to its last character. "1,2,3"
// fails because the second side, "2,3", is used only up to its comma. The outputs may have been
// changed even when the result is false.
bool parsePair(const std::string& s, char sep, double& a, double& b) {
  std::size_t at = s.find(sep);
  if (at == std::string::npos) return false;
  try {
    std::size_t n1 = 0, n2 = 0;
    std::string first = s.substr(0, at), second = s.substr(at + 1);
    a = std::stod(first, &n1);
    b = std::stod(second, &n2);
    return n1 == first.size() && n2 == second.size();
  } catch (const std::exception&) {
    return false;
  }
}

// The scaling in the default title.
const char* scalingTitle(Scaling s) {
  // The texts are only marked for translation; defaultMapTitle translates the one it uses. The
  // switch has no default, so a compiler can warn when a new scaling is not handled.
  switch (s) {
    case Scaling::Symmetric: return N_("symmetric map");
    case Scaling::RowPrincipal: return N_("rows in principal coordinates");
    case Scaling::ColumnPrincipal: return N_("columns in principal coordinates");
    case Scaling::Contribution: return N_("contribution biplot");
  }
  return "";
}

// Takes the names in all small or all capital letters; a mixture such as "Svg" is not a format.
// Serves both the --format list and the extension of an output name.
std::optional<ImageFormat> formatNamed(const std::string& name) {
  if (name == "svg" || name == "SVG") return ImageFormat::Svg;
  if (name == "png" || name == "PNG") return ImageFormat::Png;
  if (name == "pdf" || name == "PDF") return ImageFormat::Pdf;
  return std::nullopt;
}

// What the command line asks of meridot-map.
struct MapCommand {
  // Filled in two stages: the option reader sets what was typed, and runMap adds which points to
  // show and the title once the results file is known.
  MapOptions options;
  // Empty until formats are named; picturesBase then takes them from the output name or falls back
  // to all three.
  std::vector<ImageFormat> formats;
  std::optional<std::string> output, title;
  std::optional<fs::path> namesFile, htmlFile;
  // rowsOnly and colsOnly are kept as typed, so that runMap can refuse the two together before it
  // turns them into showRows and showColumns.
  bool numbersOnly = false, quiet = false, rowsOnly = false, colsOnly = false;
};

// --axes=X,Y: two different factors; false for anything else.
bool readAxes(const std::string& arg, MapOptions& options) {
  double x = 0, y = 0;
  // The comparison with the whole part refuses "1.5,2", and x == y refuses "2,2". The upper limit
  // is only a first bound, as the number of factors is not known before the results are read;
  // runMap checks against that.
  if (!parsePair(arg, ',', x, y) || x != static_cast<int>(x) || y != static_cast<int>(y) || x < 1 || y < 1 ||
      x > 1000000 || y > 1000000 || x == y)
    return false;
  options.axisX = static_cast<int>(x);
  options.axisY = static_cast<int>(y);
  return true;
}

// --format=LIST: the formats in the order first named, each once; false on a
// name that is not a format.
bool readFormats(const std::string& arg, std::vector<ImageFormat>& formats) {
  // Starts afresh, so a second --format replaces the first instead of adding to it.
  formats.clear();
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = arg.find(',', start);
    // At the last name comma is npos, which as a length means the rest of the string. An empty
    // name, as in "svg,,png", is no format and ends the reading.
    auto f = formatNamed(arg.substr(start, comma == std::string::npos ? comma : comma - start));
    if (!f) return false;
    // A format named twice would otherwise be written twice to the same file.
    if (std::find(formats.begin(), formats.end(), *f) == formats.end()) formats.push_back(*f);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// --select=SEL,...: each selector added to the options; the first one that is
// not a selector is returned, for the message.
std::optional<std::string> readSelectors(const std::string& arg, MapOptions& options) {
  // Unlike the formats, the list is not cleared, so a repeated --select adds to the selectors
  // already there. Those before a wrong one stay added, which does no harm because the program
  // then ends.
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = arg.find(',', start);
    const std::string one = arg.substr(start, comma == std::string::npos ? comma : comma - start);
    auto s = parseSelector(one);
    if (!s) return one;
    options.select.push_back(*s);
    if (comma == std::string::npos) return std::nullopt;
    start = comma + 1;
  }
}

// Reads the options into the command; an exit status when the program ends
// there (help, version, a wrong option).
std::optional<int> readMapOptions(CommandLine& cl, MapCommand& m, const std::string& program, std::ostream& out,
                                  std::ostream& err) {
  // Numbering from 256 keeps these codes clear of the character codes that stand for the short
  // options.
  enum { optNumbers = 256, optVersion, optRowsOnly, optColsOnly, optSelect, optScaling, optHtml, optEllipses };
  static const option longOptions[] = {
      {"axes", required_argument, nullptr, 'a'},   {"format", required_argument, nullptr, 'f'},
      {"output", required_argument, nullptr, 'o'}, {"names", required_argument, nullptr, 'n'},
      {"numbers", no_argument, nullptr, optNumbers}, {"size", required_argument, nullptr, 's'},
      {"title", required_argument, nullptr, 't'},  {"quiet", no_argument, nullptr, 'q'},
      {"rows-only", no_argument, nullptr, optRowsOnly}, {"cols-only", no_argument, nullptr, optColsOnly},
      {"select", required_argument, nullptr, optSelect}, {"scaling", required_argument, nullptr, optScaling},
      {"html", required_argument, nullptr, optHtml}, {"ellipses", no_argument, nullptr, optEllipses},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, optVersion},
      {nullptr, 0, nullptr, 0}};
  MapOptions& options = m.options;
  // Options are only recorded here, with the checks that need nothing but their own argument.
  // Whether they go together, or suit the results file, is left to runMap, so the order in which
  // they are typed does not matter.
  for (int c; (c = getopt_long(cl.argc(), cl.argv.data(), "a:f:o:n:s:t:qh", longOptions, nullptr)) != -1;) {
    // optarg is null for an option without a value, and a std::string may not be made from a null
    // pointer.
    std::string arg = optarg ? optarg : "";
    switch (c) {
      case 'a':
        if (!readAxes(arg, options)) return usageError(err, program, _("--axes takes two different factors, as 1,3"));
        break;
      case 'f':
        if (!readFormats(arg, m.formats))
          return usageError(err, program, fill(_("{} takes svg, png and pdf, not '{}'"), {cl.optionAsTyped(c), arg}));
        break;
      case 'o':
        if (!isOutputName(arg)) return badOutputName(err, program, cl.optionAsTyped(c), arg);
        m.output = arg;
        break;
      case 'n': m.namesFile = fs::path(arg); break;
      case optNumbers: m.numbersOnly = true; break;
      case 's': {
        double w = 0, h = 0;
        if (!parsePair(arg, 'x', w, h) || w < 200 || h < 200 || w > 10000 || h > 10000)
          return usageError(err, program, _("--size takes WIDTHxHEIGHT, each from 200 to 10000"));
        options.width = w;
        options.height = h;
        break;
      }
      case 't':
        // Checked here because the title is later used as it is, while a default title is
        // converted if necessary.
        if (!isValidUtf8(arg)) return usageError(err, program, _("the title is not UTF-8 text"));
        m.title = arg;
        break;
      case optRowsOnly: m.rowsOnly = true; break;
      case optColsOnly: m.colsOnly = true; break;
      case optSelect:
        // A value here is the part that was refused, so the message can quote it alone rather than
        // the whole list.
        if (auto wrong = readSelectors(arg, options))
          return usageError(err, program, fill(_("--select takes contrib>X, cos2>X or top=N, not '{}'"), {*wrong}));
        break;
      case optScaling: {
        auto s = scalingNamed(arg);
        if (!s)
          return usageError(err, program,
                            fill(_("--scaling takes symmetric, rowprincipal, colprincipal or contribution, not '{}'"), {arg}));
        options.scaling = *s;
        break;
      }
      case optHtml:
        if (!isOutputName(arg)) return badOutputName(err, program, cl.optionAsTyped(c), arg);
        // Only the name is noted; the page is written later together with the pictures.
        m.htmlFile = fs::path(arg);
        break;
      case optEllipses: options.ellipses = true; break;
      case 'q': m.quiet = true; break;
      case 'h': out << _(mapHelp); return exitOk;
      case optVersion: return showVersion(out, program);
      default: return usageError(err, program, fill(_("unknown option or missing value: {}"), {cl.badOption()}));
    }
  }
  // Nothing has ended the program, so runMap continues with the command as filled.
  return std::nullopt;
}

// Where the pictures go: BASE plus the extension of each format; an output
// name with the extension of a format chooses that format when none is given.
fs::path picturesBase(const fs::path& resultsPath, MapCommand& m) {
  // Settles the formats as well as the name, so it must run before writeMapFiles goes through
  // m.formats. For factors 1 and 3 the default name is NAME-F1F3 in the folder of the results
  // file.
  std::string axes = "F" + std::to_string(m.options.axisX) + "F" + std::to_string(m.options.axisY);
  fs::path base = resultsPath.parent_path() / (resultsStem(resultsPath) + "-" + axes);
  if (m.output) {
    base = *m.output;
    // The extension includes its point, which substr(1) removes; on an empty string that call
    // would throw, hence the test.
    if (auto f = formatNamed(base.extension().string().empty() ? "" : base.extension().string().substr(1))) {
      // Formats given with --format win over the extension: "-o plan.svg -f png" writes plan.png
      // alone.
      if (m.formats.empty()) m.formats.push_back(*f);
      // Only the extension of a known format is taken off, as it is added again for each picture.
      // A name such as "plan.v2" is kept whole and gives "plan.v2.svg".
      base.replace_extension();
    }
  }
  if (m.formats.empty()) m.formats = {ImageFormat::Svg, ImageFormat::Png, ImageFormat::Pdf};
  return base;
}

// The points of the results file, with their names: for NAME.FAC, from the
// names file and the table beside it (whose warnings go to err), which join
// the inputs the outputs may not overwrite.
MapData readMapData(const fs::path& resultsPath, ResultsKind kind, const MapCommand& m, const std::string& program,
                    std::vector<fs::path>& inputs, std::ostream& err) {
  // Results that are not a NAME.FAC are read by a single call and need neither a names file nor a
  // table beside them.
  if (kind != ResultsKind::SuiteFac) {
    MapData data = kind == ResultsKind::CaJson ? parseCaJson(readWholeFile(resultsPath), resultsPath.string())
                                               : readCaCsv(resultsPath);
    // Replaces the names that came with the results by the points' numbers, so the rest of the
    // program needs no special case for --numbers.
    if (m.numbersOnly)
      for (MapPointData& p : data.points) p.name = std::to_string(p.id);
    return data;
  }
  FactorFile file = readFactorFile(resultsPath);
  // Stays empty with --numbers, and then no names file is read.
  std::vector<std::string> labels;
  // Set by loadPointNames and passed on to inertiaBeside, where it decides which explanation is
  // given for a table that does not fit. The names must therefore be loaded before the inertia is
  // sought.
  bool namesRecordTheTable = false;
  if (!m.numbersOnly) {
    std::string warning;
    labels = loadPointNames(resultsPath, m.namesFile, file, warning, &namesRecordTheTable);
    // A warning does not stop the run: the map is drawn with whatever names were obtained.
    if (!warning.empty()) err << program << ": " << warning << "\n";
  }
  std::string inertiaWarning;
  std::optional<FactorInertia> inertia = inertiaBeside(resultsPath, file, inertiaWarning, namesRecordTheTable);
  if (!inertiaWarning.empty()) err << program << ": " << inertiaWarning << "\n";
  inputs.push_back(m.namesFile ? *m.namesFile : namesFileFor(resultsPath));
  // The inertia may be empty here; the map data are built all the same.
  return mapDataOfFactorFile(file, labels, inertia);
}

// The title when none is given: the table's name (a file name may be in code
// page 437), the factors and the scaling but for the symmetric map.
std::string defaultMapTitle(const fs::path& resultsPath, ResultsKind kind, const MapOptions& options) {
  // A file name is bytes of unknown encoding, whereas the title must be UTF-8 text.
  std::string stem = kind == ResultsKind::SuiteFac ? resultsPath.stem().string() : resultsStem(resultsPath);
  // Bytes that are already valid UTF-8 are left alone, since converting them would garble accented
  // letters.
  if (!isValidUtf8(stem)) stem = cp437ToUtf8Text(stem);
  std::string title =
      stem + " \xE2\x80\x94 " + fill(_("factors {} and {}"), {std::to_string(options.axisX), std::to_string(options.axisY)});
  // The scaling's name comes untranslated from scalingTitle and is translated here.
  if (options.scaling != Scaling::Symmetric) title += ", " + std::string(_(scalingTitle(options.scaling)));
  return title;
}

// Says how many points the selectors left out and how many went without a label.
void tellWhatIsLeftOut(const MapLayout& layout, const std::string& program, std::ostream& err) {
  // Both messages go to the error stream, apart from the list of files on the normal output. They
  // count against different totals: with 40 of 60 points drawn and 5 without a label, the second
  // says 5 of 40.
  if (layout.leftOut > 0)
    err << program << ": "
        << fill(_("{} of {} points drawn"), {std::to_string(layout.points.size()), std::to_string(layout.total)})
        << "\n";
  if (layout.unlabelled > 0)
    err << program << ": "
        << fill(_("{} of {} points left unlabelled for want of room; a larger --size gives more room"),
                {std::to_string(layout.unlabelled), std::to_string(layout.points.size())})
        << "\n";
}

// Writes the pictures and the page, all or none, and lists them unless quiet.
void writeMapFiles(const MapLayout& layout, const MapData& data, const MapCommand& m, const fs::path& base,
                   const std::vector<fs::path>& inputs, std::ostream& out) {
  // The files are registered one by one with Outputs and completed together by commit, so a
  // failure in a later one comes before any of them is completed.
  Outputs outputs(out, inputs);
  std::vector<fs::path> written;
  for (ImageFormat f : m.formats) {
    fs::path target = base;
    // The += operator appends to the name itself; the / operator would make the extension a file
    // inside a folder of that name.
    target += extensionOf(f);
    writeMapImage(layout, f, outputs.add(target));
    written.push_back(target);
  }
  if (m.htmlFile) {
    // The page is made from the data and the options, not from the finished layout that the
    // pictures share.
    outputs.add(*m.htmlFile).write(explorerPage(data, m.options));
    written.push_back(*m.htmlFile);
  }
  outputs.commit();
  // The names are listed only after commit, so a file is not announced before it is in place.
  if (!m.quiet)
    for (const fs::path& p : written) out << p.string() << "\n";
}

}  // namespace

// Goes from the command line to the kind of results, the data, the layout and the files, in that
// order. Conflicts between options are refused before the results are read, and the choice of
// factors as soon as their number is known.
int runMap(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Must precede the reading of the options, whose help and error texts are translated.
  useUsersLanguage();
  const std::string program = "meridot-map";
  CommandLine cl(args);
  MapCommand m;
  if (std::optional<int> ended = readMapOptions(cl, m, program, out, err)) return *ended;
  const std::vector<std::string> files = cl.operands();
  if (files.size() != 1)
    return usageError(err, program, files.empty() ? _("no results file named") : _("one results file at a time"));
  // The one asks for no names and the other for particular ones.
  if (m.numbersOnly && m.namesFile) return usageError(err, program, _("--numbers and --names do not go together"));
  if (m.rowsOnly && m.colsOnly) return usageError(err, program, _("--rows-only and --cols-only do not go together"));
  // Showing the rows means that the columns alone were not asked for, so without either option
  // both are shown.
  m.options.showRows = !m.colsOnly;
  m.options.showColumns = !m.rowsOnly;
  const fs::path resultsPath = findIgnoringCase(files[0]);
  // The kind decides how the file is read, how the default title is made and whether --names makes
  // sense.
  const ResultsKind kind = resultsKindOf(resultsPath);
  if (kind != ResultsKind::SuiteFac && m.namesFile)
    return usageError(err, program, _("--names goes with a results file NAME.FAC: meridot-ca's results hold their names"));
  // Needs the axes from the options for the default name, and completes m.formats on the way.
  const fs::path base = picturesBase(resultsPath, m);

  try {
    // Starts with the results file itself, so that no output may replace it; readMapData can add
    // to the list.
    std::vector<fs::path> inputs{resultsPath};
    const MapData data = readMapData(resultsPath, kind, m, program, inputs, err);
    // readAxes has already made sure that both are at least 1 and different. A choice beyond the
    // factors held is treated as a wrong command line, not as a faulty file, and is caught before
    // the layout uses it.
    if (m.options.axisX > data.factors || m.options.axisY > data.factors)
      return usageError(err, program,
                        fill(_("--axes takes two different factors from 1 to {}: the results hold {}"),
                             {std::to_string(data.factors), counted(static_cast<std::size_t>(data.factors), N_("{} factor"), N_("{} factors"))}));
    // A title given is UTF-8 (checked with the options).
    m.options.title = m.title ? *m.title : defaultMapTitle(resultsPath, kind, m.options);
    // The title has to be in the options by now, since the layout receives them here and the page
    // for the browser receives them later.
    const MapLayout layout = layoutMap(data, m.options, cairoLabelMeasure());
    // Needs the finished layout, which alone knows how many labels found room.
    tellWhatIsLeftOut(layout, program, err);
    writeMapFiles(layout, data, m, base, inputs, out);
  } catch (const Failure& e) {
    // Reached by any Failure in reading, laying out or writing; command line errors have returned
    // their own status before.
    err << program << ": " << e.what() << "\n";
    return exitFailure;
  }
  return exitOk;
}

}  // namespace meridot::companion
