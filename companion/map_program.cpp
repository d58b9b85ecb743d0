// meridot-map: the factor map of a results file, as SVG, PNG and PDF.
#include <getopt.h>

#include <algorithm>

#include <optional>

#include "companion/factormap.h"
#include "companion/i18n.h"
#include "companion/inertia.h"
#include "companion/programs.h"
#include "companion/support.h"

namespace meridot::companion {

namespace fs = std::filesystem;

namespace {

const char* const mapHelp = N_(
    "Usage: meridot-map [OPTION]... NAME.FAC\n"
    "Draws the factor map of a results file of the analysis (VOLTRIX2): the rows\n"
    "and columns of the table on two factors, one scale for both axes, the axes\n"
    "through the origin, each point labelled by its name or its number.\n"
    "\n"
    "  -a, --axes=X,Y       the factors across and up, 1 to 4 (default 1,2)\n"
    "  -f, --format=LIST    svg, png and/or pdf, separated by commas (default all)\n"
    "  -o, --output=BASE    name of the pictures without extension (default NAME-FXFY\n"
    "                       beside the results file); BASE.svg, .png or .pdf alone\n"
    "                       chooses that format\n"
    "  -n, --names=FILE     names of the points, one a line\n"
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
    "Row i of the table is point i, column j is point L + j. A results file that\n"
    "is wrong or cut short is refused and no picture is written. With the table\n"
    "NAME.MAT beside the results, the axis titles give each factor's share of the\n"
    "inertia, and on a map too crowded for every label the points that contribute\n"
    "most are labelled first (otherwise those farthest from the origin); the\n"
    "others are left without a label, and the map and the messages say how many.\n"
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
  static const option longOptions[] = {
      {"axes", required_argument, nullptr, 'a'},   {"format", required_argument, nullptr, 'f'},
      {"output", required_argument, nullptr, 'o'}, {"names", required_argument, nullptr, 'n'},
      {"numbers", no_argument, nullptr, 'N'},      {"size", required_argument, nullptr, 's'},
      {"title", required_argument, nullptr, 't'},  {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0}};
  MapOptions options;
  std::vector<ImageFormat> formats;
  std::optional<std::string> output, title;
  std::optional<fs::path> namesFile;
  bool numbersOnly = false, quiet = false;
  for (int c; (c = getopt_long(cl.argc(), cl.argv.data(), "a:f:o:n:s:t:qh", longOptions, nullptr)) != -1;) {
    std::string arg = optarg ? optarg : "";
    switch (c) {
      case 'a': {
        double x = 0, y = 0;
        if (!parsePair(arg, ',', x, y) || x != static_cast<int>(x) || y != static_cast<int>(y) ||
            x < 1 || x > 4 || y < 1 || y > 4 || x == y)
          return usageError(err, program, _("--axes takes two different factors from 1 to 4, as 1,3"));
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
      case 'N': numbersOnly = true; break;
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
      case 'q': quiet = true; break;
      case 'h': out << _(mapHelp); return exitOk;
      case 'V': return showVersion(out, program);
      default: return usageError(err, program, fill(_("unknown option or missing value: {}"), {cl.badOption()}));
    }
  }
  const std::vector<std::string> files = cl.operands();
  if (files.size() != 1)
    return usageError(err, program, files.empty() ? _("no results file named") : _("one results file at a time"));
  if (numbersOnly && namesFile) return usageError(err, program, _("--numbers and --names do not go together"));
  const fs::path facPath = findIgnoringCase(files[0]);

  // Where the pictures go: BASE plus the extension of each format.
  std::string axes = "F" + std::to_string(options.axisX) + "F" + std::to_string(options.axisY);
  fs::path base = facPath.parent_path() / (facPath.stem().string() + "-" + axes);
  if (output) {
    base = *output;
    if (auto f = formatNamed(base.extension().string().empty() ? "" : base.extension().string().substr(1))) {
      if (formats.empty()) formats.push_back(*f);
      base.replace_extension();
    }
  }
  if (formats.empty()) formats = {ImageFormat::Svg, ImageFormat::Png, ImageFormat::Pdf};

  try {
    FactorFile file = readFactorFile(facPath);
    std::vector<std::string> labels;
    bool namesRecordTheTable = false;
    if (!numbersOnly) {
      std::string warning;
      labels = loadPointNames(facPath, namesFile, file, warning, &namesRecordTheTable);
      if (!warning.empty()) err << program << ": " << warning << "\n";
    }
    std::string inertiaWarning;
    if (auto inertia = inertiaBeside(facPath, file, inertiaWarning, namesRecordTheTable)) {
      options.inertiaShares.assign(inertia->shares.begin(), inertia->shares.end());
      options.weights = inertia->contributions(file, options.axisX, options.axisY);
    }
    if (!inertiaWarning.empty()) err << program << ": " << inertiaWarning << "\n";
    // A title given is UTF-8 (checked above); a file name may be in code page 437.
    std::string stem = facPath.stem().string();
    if (!isValidUtf8(stem)) stem = cp437ToUtf8Text(stem);
    options.title = title ? *title
                          : stem + " \xE2\x80\x94 " +
                                fill(_("factors {} and {}"), {std::to_string(options.axisX), std::to_string(options.axisY)});
    MapLayout layout = layoutMap(file, labels, options, cairoLabelMeasure());
    if (layout.unlabelled > 0)
      err << program << ": "
          << fill(_("{} of {} points left unlabelled for want of room; a larger --size gives more room"),
                  {std::to_string(layout.unlabelled), std::to_string(layout.points.size())})
          << "\n";
    Outputs outputs(out, {facPath, namesFile ? *namesFile : namesFileFor(facPath)});
    std::vector<fs::path> written;
    for (ImageFormat f : formats) {
      fs::path target = base;
      target += extensionOf(f);
      writeMapImage(layout, f, outputs.add(target));
      written.push_back(target);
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
