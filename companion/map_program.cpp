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
    "  -n, --names=FILE     names of the points of NAME.FAC, one a line\n"
    "                       (default NAME.NOM beside the results file, if there is one)\n"
    "      --numbers        label the points by number even where names exist\n"
    "  -s, --size=WxH       size of the picture (default 1000x800; points for SVG\n"
    "                       and PDF, pixels for PNG)\n"
    "  -t, --title=TEXT     title at the top (default: the table's name and the factors)\n"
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
    "Exit status: 0 done, 1 a file is wrong or cannot be written, 2 wrong command line.\n");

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
  switch (s) {
    case Scaling::Symmetric: return N_("symmetric map");
    case Scaling::RowPrincipal: return N_("rows in principal coordinates");
    case Scaling::ColumnPrincipal: return N_("columns in principal coordinates");
    case Scaling::Contribution: return N_("contribution biplot");
  }
  return "";
}

std::optional<ImageFormat> formatNamed(const std::string& name) {
  if (name == "svg" || name == "SVG") return ImageFormat::Svg;
  if (name == "png" || name == "PNG") return ImageFormat::Png;
  if (name == "pdf" || name == "PDF") return ImageFormat::Pdf;
  return std::nullopt;
}

}  // namespace

int runMap(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  useUsersLanguage();
  const std::string program = "meridot-map";
  CommandLine cl(args);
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
  MapOptions options;
  std::vector<ImageFormat> formats;
  std::optional<std::string> output, title;
  std::optional<fs::path> namesFile, htmlFile;
  bool numbersOnly = false, quiet = false, rowsOnly = false, colsOnly = false;
  for (int c; (c = getopt_long(cl.argc(), cl.argv.data(), "a:f:o:n:s:t:qh", longOptions, nullptr)) != -1;) {
    std::string arg = optarg ? optarg : "";
    switch (c) {
      case 'a': {
        double x = 0, y = 0;
        if (!parsePair(arg, ',', x, y) || x != static_cast<int>(x) || y != static_cast<int>(y) || x < 1 || y < 1 ||
            x > 1000000 || y > 1000000 || x == y)
          return usageError(err, program, _("--axes takes two different factors, as 1,3"));
        options.axisX = static_cast<int>(x);
        options.axisY = static_cast<int>(y);
        break;
      }
      case 'f': {
        formats.clear();
        std::size_t start = 0;
        for (;;) {
          std::size_t comma = arg.find(',', start);
          auto f = formatNamed(arg.substr(start, comma == std::string::npos ? comma : comma - start));
          if (!f)
            return usageError(err, program, fill(_("{} takes svg, png and pdf, not '{}'"), {cl.optionAsTyped(c), arg}));
          if (std::find(formats.begin(), formats.end(), *f) == formats.end()) formats.push_back(*f);
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
        break;
      }
      case 'o':
        if (!isOutputName(arg)) return badOutputName(err, program, cl.optionAsTyped(c), arg);
        output = arg;
        break;
      case 'n': namesFile = fs::path(arg); break;
      case optNumbers: numbersOnly = true; break;
      case 's': {
        double w = 0, h = 0;
        if (!parsePair(arg, 'x', w, h) || w < 200 || h < 200 || w > 10000 || h > 10000)
          return usageError(err, program, _("--size takes WIDTHxHEIGHT, each from 200 to 10000"));
        options.width = w;
        options.height = h;
        break;
      }
      case 't':
        if (!isValidUtf8(arg)) return usageError(err, program, _("the title is not UTF-8 text"));
        title = arg;
        break;
      case optRowsOnly: rowsOnly = true; break;
      case optColsOnly: colsOnly = true; break;
      case optSelect: {
        std::size_t start = 0;
        for (;;) {
          const std::size_t comma = arg.find(',', start);
          const std::string one = arg.substr(start, comma == std::string::npos ? comma : comma - start);
          auto s = parseSelector(one);
          if (!s)
            return usageError(err, program,
                              fill(_("--select takes contrib>X, cos2>X or top=N, not '{}'"), {one}));
          options.select.push_back(*s);
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
        break;
      }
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
        htmlFile = fs::path(arg);
        break;
      case optEllipses: options.ellipses = true; break;
      case 'q': quiet = true; break;
      case 'h': out << _(mapHelp); return exitOk;
      case optVersion: return showVersion(out, program);
      default: return usageError(err, program, fill(_("unknown option or missing value: {}"), {cl.badOption()}));
    }
  }
  const std::vector<std::string> files = cl.operands();
  if (files.size() != 1)
    return usageError(err, program, files.empty() ? _("no results file named") : _("one results file at a time"));
  if (numbersOnly && namesFile) return usageError(err, program, _("--numbers and --names do not go together"));
  if (rowsOnly && colsOnly) return usageError(err, program, _("--rows-only and --cols-only do not go together"));
  options.showRows = !colsOnly;
  options.showColumns = !rowsOnly;
  const fs::path resultsPath = findIgnoringCase(files[0]);
  const ResultsKind kind = resultsKindOf(resultsPath);
  if (kind != ResultsKind::SuiteFac && namesFile)
    return usageError(err, program, _("--names goes with a results file NAME.FAC: meridot-ca's results hold their names"));

  // Where the pictures go: BASE plus the extension of each format.
  std::string axes = "F" + std::to_string(options.axisX) + "F" + std::to_string(options.axisY);
  fs::path base = resultsPath.parent_path() / (resultsStem(resultsPath) + "-" + axes);
  if (output) {
    base = *output;
    if (auto f = formatNamed(base.extension().string().empty() ? "" : base.extension().string().substr(1))) {
      if (formats.empty()) formats.push_back(*f);
      base.replace_extension();
    }
  }
  if (formats.empty()) formats = {ImageFormat::Svg, ImageFormat::Png, ImageFormat::Pdf};

  try {
    MapData data;
    std::vector<fs::path> inputs{resultsPath};
    if (kind == ResultsKind::SuiteFac) {
      FactorFile file = readFactorFile(resultsPath);
      std::vector<std::string> labels;
      bool namesRecordTheTable = false;
      if (!numbersOnly) {
        std::string warning;
        labels = loadPointNames(resultsPath, namesFile, file, warning, &namesRecordTheTable);
        if (!warning.empty()) err << program << ": " << warning << "\n";
      }
      std::string inertiaWarning;
      std::optional<FactorInertia> inertia = inertiaBeside(resultsPath, file, inertiaWarning, namesRecordTheTable);
      if (!inertiaWarning.empty()) err << program << ": " << inertiaWarning << "\n";
      data = mapDataOfFactorFile(file, labels, inertia);
      inputs.push_back(namesFile ? *namesFile : namesFileFor(resultsPath));
    } else {
      data = kind == ResultsKind::CaJson ? parseCaJson(readWholeFile(resultsPath), resultsPath.string())
                                         : readCaCsv(resultsPath);
      if (numbersOnly)
        for (MapPointData& p : data.points) p.name = std::to_string(p.id);
    }
    if (options.axisX > data.factors || options.axisY > data.factors)
      return usageError(err, program,
                        fill(_("--axes takes two different factors from 1 to {}: the results hold {}"),
                             {std::to_string(data.factors), counted(static_cast<std::size_t>(data.factors), N_("{} factor"), N_("{} factors"))}));
    // A title given is UTF-8 (checked above); a file name may be in code page 437.
    std::string stem = kind == ResultsKind::SuiteFac ? resultsPath.stem().string() : resultsStem(resultsPath);
    if (!isValidUtf8(stem)) stem = cp437ToUtf8Text(stem);
    std::string defaultTitle =
        stem + " \xE2\x80\x94 " + fill(_("factors {} and {}"), {std::to_string(options.axisX), std::to_string(options.axisY)});
    if (options.scaling != Scaling::Symmetric) defaultTitle += ", " + std::string(_(scalingTitle(options.scaling)));
    options.title = title ? *title : defaultTitle;
    MapLayout layout = layoutMap(data, options, cairoLabelMeasure());
    if (layout.leftOut > 0)
      err << program << ": "
          << fill(_("{} of {} points drawn"), {std::to_string(layout.points.size()), std::to_string(layout.total)})
          << "\n";
    if (layout.unlabelled > 0)
      err << program << ": "
          << fill(_("{} of {} points left unlabelled for want of room; a larger --size gives more room"),
                  {std::to_string(layout.unlabelled), std::to_string(layout.points.size())})
          << "\n";
    Outputs outputs(out, inputs);
    std::vector<fs::path> written;
    for (ImageFormat f : formats) {
      fs::path target = base;
      target += extensionOf(f);
      writeMapImage(layout, f, outputs.add(target));
      written.push_back(target);
    }
    if (htmlFile) {
      outputs.add(*htmlFile).write(explorerPage(data, options));
      written.push_back(*htmlFile);
    }
    outputs.commit();
    if (!quiet)
      for (const fs::path& p : written) out << p.string() << "\n";
  } catch (const Failure& e) {
    err << program << ": " << e.what() << "\n";
    return exitFailure;
  }
  return exitOk;
}

}  // namespace meridot::companion
