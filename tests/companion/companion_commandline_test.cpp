// The command lines of the companion programs: options and file names in any
// order, "--", --version, no program writing over a file it reads or taking
// the wrong file for its input, and the README's examples run as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "companion/programs.h"
#include "companion/support.h"
#include "support/companion_fixtures.h"

namespace meridot {
namespace {

namespace fs = std::filesystem;
using namespace companion;

using Program = std::function<int(const std::vector<std::string>&, std::ostream&, std::ostream&)>;

Program programNamed(const std::string& name) {
  static const std::map<std::string, Program> programs = {
      {"meridot-map", runMap},
      {"meridot-lpt2pdf", runLpt2Pdf},
      {"meridot-csv2mat", runCsv2Mat},
      {"meridot-fac2csv", runFac2Csv}};
  auto it = programs.find(name);
  return it == programs.end() ? Program{} : it->second;
}

// The printer bytes of a short report, as the analysis begins one.
const std::string printerBytes = "\x1bx0\x0f" "A.C.P.\r\n\x0f" "Calcul des correspondances de la matrice ESSAI\r\n";

class CompanionCommandLine : public test::AnalysisRunFixture {
 protected:
  // ESSAI.FAC and ESSAI.NOM of the published author table, a printer file,
  // and the published children table as a CSV.
  void SetUp() override {
    AnalysisRunFixture::SetUp();
    test::PeerTable t = test::readPeerTable("author");
    writeTable("ESSAI.MAT", t.rows, t.columns, t.values);
    std::vector<std::string> names;
    for (int k = 1; k <= t.rows + t.columns; ++k) names.push_back("p" + std::to_string(k));
    ASSERT_EQ(analyse("ESSAI", names).chainedTo, "MERIDOT.EXE");
    ASSERT_TRUE(folder.exists("ESSAI.FAC") && folder.exists("ESSAI.NOM"));
    folder.write("LPT1.PRN", printerBytes);
    test::PeerTable c = test::readPeerTable("children");
    std::string csv;
    for (int i = 0; i < c.rows; ++i) {
      for (int j = 0; j < c.columns; ++j)
        csv += (j ? ";" : "") + std::to_string(static_cast<int>(c.values[static_cast<std::size_t>(i * c.columns + j)]));
      csv += "\r\n";
    }
    folder.write("children.csv", csv);
  }
  test::ProgramResult run(const std::vector<std::string>& args) {
    Program p = programNamed(args.at(0));
    EXPECT_TRUE(p) << args[0];
    return p ? test::runCompanion(p, args) : test::ProgramResult{};
  }
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder.path()))
      if (!fs::is_symlink(e.symlink_status())) files[e.path().filename().string()] = folder.read(e.path().filename().string());
    return files;
  }
};

TEST_F(CompanionCommandLine, OptionsAndFileNamesInAnyOrder) {
  fs::create_symlink("LPT1.PRN", folder.path() / "link.prn");
  folder.write("-q.PRN", printerBytes);
  folder.write("names.svg", folder.read("ESSAI.NOM"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;                // in the output (status 0) or the messages
    std::vector<std::string> made;   // files there afterwards (and not before)
  };
  const std::vector<Case> cases = {
      // The printout: the option after the file name, the README's own example.
      {{"meridot-lpt2pdf", "LPT1.PRN", "-o", "rapport.pdf"}, 0, "rapport.pdf: 1 page", {"rapport.pdf"}},
      {{"meridot-lpt2pdf", "-o", "rapport.pdf", "LPT1.PRN"}, 0, "rapport.pdf: 1 page", {"rapport.pdf"}},
      {{"meridot-lpt2pdf", "LPT1.PRN", "--output=r2.pdf", "-q"}, 0, "", {"r2.pdf"}},
      {{"meridot-lpt2pdf", "--", "-q.PRN"}, 0, "-q.pdf: 1 page", {"-q.pdf"}},
      {{"meridot-lpt2pdf", "LPT1.PRN", "-o", "LPT1.PRN"}, 1, "LPT1.PRN is the file read", {}},
      {{"meridot-lpt2pdf", "LPT1.PRN", "-o", "link.prn"}, 1, "same file as LPT1.PRN", {}},
      {{"meridot-lpt2pdf", "link.prn", "-o", "./LPT1.PRN"}, 1, "same file as link.prn", {}},
      {{"meridot-lpt2pdf", "LPT1.PRN", "ESSAI.FAC"}, 2, "one printer file", {}},
      // The map.
      {{"meridot-map", "ESSAI.FAC", "--format", "png", "-o", "x"}, 0, "x.png", {"x.png"}},
      {{"meridot-map", "-f", "svg", "ESSAI.FAC", "-q"}, 0, "", {"ESSAI-F1F2.svg"}},
      {{"meridot-map", "-f", "pdf", "--", "ESSAI.FAC"}, 0, "ESSAI-F1F2.pdf", {"ESSAI-F1F2.pdf"}},
      {{"meridot-map", "ESSAI.FAC", "-f", "svg", "-n", "ESSAI.NOM", "-o", "ESSAI.NOM.svg"}, 0, "ESSAI.NOM.svg", {"ESSAI.NOM.svg"}},
      {{"meridot-map", "-n", "names.svg", "ESSAI.FAC", "-o", "names", "-f", "svg,png"}, 1, "names.svg is the file read", {}},
      {{"meridot-map", "ESSAI.FAC", "--axes"}, 2, "missing value: --axes\n", {}},
      {{"meridot-map", "ESSAI.FAC", "--ax"}, 2, "missing value: --ax\n", {}},
      {{"meridot-map", "ESSAI.FAC", "--", "-q"}, 2, "one results file", {}},
      // The coordinates.
      {{"meridot-fac2csv", "ESSAI.FAC", "-o", "-"}, 0, "kind,id,name,F1,F2,F3,F4\r\nrow,1,p1,", {}},
      {{"meridot-fac2csv", "ESSAI.FAC", "-q"}, 0, "", {"ESSAI-coord.csv"}},
      {{"meridot-fac2csv", "ESSAI.FAC", "--separator"}, 2, "missing value: --separator\n", {}},
      {{"meridot-fac2csv", "ESSAI.FAC", "-o", "ESSAI.FAC"}, 1, "ESSAI.FAC is the file read", {}},
      {{"meridot-fac2csv", "-o", "./ESSAI.NOM", "ESSAI.FAC"}, 1, "same file as ESSAI.NOM", {}},
      // The spreadsheet's table.
      {{"meridot-csv2mat", "children.csv", "--force", "-q"}, 0, "", {"children.MAT"}},
      {{"meridot-csv2mat", "children.csv", "-o", "enfants"}, 0, "enfants.MAT: 18 rows, 5 columns", {"enfants.MAT"}},
      {{"meridot-csv2mat", "children.csv", "--force", "-o", "children.csv"}, 1, "children.csv is the file read", {}},
      {{"meridot-csv2mat", "--", "children.csv", "-q"}, 2, "one CSV file", {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    for (const std::string& f : c.made) fs::remove(folder.path() / f);
    const auto before = snapshot();
    test::ProgramResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.says), std::string::npos) << r.out << r.err;
    if (c.status == 0 && c.says.empty()) {
      EXPECT_EQ(r.out, "");
    }
    // Every file there before is as it was; the new ones are those expected.
    const auto after = snapshot();
    for (const auto& [name, bytes] : before) {
      ASSERT_TRUE(after.count(name)) << name << " is gone";
      EXPECT_EQ(after.at(name), bytes) << name << " was changed";
    }
    std::vector<std::string> made;
    for (const auto& [name, bytes] : after)
      if (!before.count(name)) made.push_back(name);
    EXPECT_EQ(made, c.made);
  }
  EXPECT_EQ(folder.read("rapport.pdf").rfind("%PDF-", 0), 0u);
}

TEST_F(CompanionCommandLine, TheOutputOfOneRunIsNotTakenForTheInputOfTheNext) {
  // The same command twice: the second run reads the printer file again.
  for (int k = 0; k < 2; ++k) {
    test::ProgramResult r = run({"meridot-lpt2pdf", "LPT1.PRN", "-o", "rapport.pdf"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "rapport.pdf: 1 page\n");
  }
  // A PDF, or another file that is no printer's bytes, is refused, whatever
  // the output: nothing is written, not even its default name (itself).
  const std::string pdf = folder.read("rapport.pdf");
  std::string binary;
  for (int k = 0; k < 4096; ++k) binary.push_back(static_cast<char>((k * 7919) % 256));
  folder.write("data.bin", binary);
  folder.write("picture.png", "\x89PNG\r\n\x1a\n" + std::string(100, 'x'));
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  for (const Case& c : std::vector<Case>{{{"meridot-lpt2pdf", "rapport.pdf"}, "a PDF file"},
                                         {{"meridot-lpt2pdf", "rapport.pdf", "-o", "OTHER.pdf"}, "a PDF file"},
                                         {{"meridot-lpt2pdf", "picture.png", "-o", "p.pdf"}, "a PNG picture"},
                                         {{"meridot-lpt2pdf", "data.bin"}, "binary data"}}) {
    SCOPED_TRACE(c.args[1]);
    const auto before = snapshot();
    test::ProgramResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not printer bytes"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(), before);
  }
  EXPECT_EQ(folder.read("rapport.pdf"), pdf);
  // Printer bytes with the codes of the family, accents and frames are taken.
  folder.write("FULL.PRN", "\x1b@\x1bx\x01\x1b" "C\x00\x0b" "\x82t\x82\r\n\xc9\xcd\xbb\x0c\x1bW\x01" "A\x14\x12\x07\x18" "B\r\n");
  test::ProgramResult r = run({"meridot-lpt2pdf", "-q", "FULL.PRN"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// The progress line of a long run: written over in place on a terminal and
// cleared before any other message, which then stands on a line of its own;
// off a terminal, the messages alone.
TEST(ProgressLine, MessagesClearTheLineOnATerminalAndStandAloneElsewhere) {
  struct Case {
    bool shown;
    std::string expected;
  };
  for (const Case& c : {Case{true, "\rmeridot-ca: reading T.csv\x1b[K\r\x1b[Kmeridot-ca: note: two rows left out\n"
                                   "\rmeridot-ca: resampling\x1b[K\r\x1b[K"},
                        Case{false, "meridot-ca: note: two rows left out\n"}}) {
    SCOPED_TRACE(c.shown);
    std::ostringstream err;
    const ProgressLine line(err, "meridot-ca", c.shown);
    EXPECT_EQ(line.shown(), c.shown);
    line.show("reading T.csv");
    line.say("note: two rows left out");
    line.show("resampling");
    line.clear();
    EXPECT_EQ(err.str(), c.expected);
  }
}

TEST_F(CompanionCommandLine, EveryCompanionShowsTheProjectsVersion) {
  for (const char* program : {"meridot-map", "meridot-lpt2pdf", "meridot-csv2mat", "meridot-fac2csv"}) {
    SCOPED_TRACE(program);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {program, "--version"}, {program, "ESSAI.FAC", "--version"}, {program, "-q", "--version", "x"}}) {
      const auto before = snapshot();
      test::ProgramResult r = run(args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, std::string(program) + " (MERIDOT) " + MERIDOT_VERSION + "\n");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(snapshot(), before);
    }
    test::ProgramResult help = run({program, "--help"});
    EXPECT_NE(help.out.find("--version"), std::string::npos);
  }
  // The version is the project's, as the build file names it.
  std::ifstream cmake(std::string(MERIDOT_SOURCE_DIR) + "/CMakeLists.txt");
  std::stringstream text;
  text << cmake.rdbuf();
  EXPECT_NE(text.str().find(std::string("project(meridot VERSION ") + MERIDOT_VERSION + " "), std::string::npos);
  // And the README says the same.
  std::ifstream readme(std::string(MERIDOT_SOURCE_DIR) + "/README.md");
  std::stringstream words;
  words << readme.rdbuf();
  EXPECT_NE(words.str().find(std::string("the project's version, ") + MERIDOT_VERSION), std::string::npos);
}

// ---- the README's examples ----

// Shell words of a command line: blanks between words, single and double quotes.
std::vector<std::string> shellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

struct Example {
  std::vector<std::string> args;
  std::vector<std::string> files;  // the files its comment names
};

// The examples of the companions in README.md: indented lines that begin with
// a companion's name, with an optional "# file, file" comment saying what they
// write (".png" after "NAME.svg" stands for "NAME.png").
std::vector<Example> readmeExamples() {
  std::ifstream in(std::string(MERIDOT_SOURCE_DIR) + "/README.md");
  std::vector<Example> out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("    meridot-", 0) != 0) continue;
    // meridot-ca's examples run as whole programs in the installation tests.
    if (line.rfind("    meridot-ca ", 0) == 0) continue;
    Example e;
    std::string command = line, comment;
    if (std::size_t hash = line.find(" #"); hash != std::string::npos) {
      command = line.substr(0, hash);
      comment = line.substr(hash + 2);
    }
    e.args = shellWords(command);
    static const std::regex file(R"((?:[A-Za-z0-9_-]+)?\.[A-Za-z]+)");
    for (auto it = std::sregex_iterator(comment.begin(), comment.end(), file); it != std::sregex_iterator(); ++it) {
      std::string name = it->str();
      if (name[0] == '.' && !e.files.empty()) name = fs::path(e.files.back()).replace_extension(name).string();
      e.files.push_back(name);
    }
    out.push_back(e);
  }
  return out;
}

TEST_F(CompanionCommandLine, TheReadmeExamplesRunAsWritten) {
  // The files the examples name: a table from a spreadsheet, to be transposed.
  std::string ventes = "mois;a;b;c;d;e;f\r\n";
  for (int m = 1; m <= 12; ++m) {
    ventes += "m" + std::to_string(m);
    for (int k = 0; k < 6; ++k) ventes += ";" + std::to_string((m * 7 + k * 3) % 11 + 1);
    ventes += "\r\n";
  }
  folder.write("ventes.csv", ventes);
  const std::vector<Example> examples = readmeExamples();
  std::set<std::string> programs;
  for (const Example& e : examples) {
    ASSERT_FALSE(e.args.empty());
    SCOPED_TRACE(e.args[0] + " example");
    programs.insert(e.args[0]);
    test::ProgramResult r = run(e.args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& f : e.files) EXPECT_TRUE(folder.exists(f)) << f;
    // The file named by -o is written.
    for (std::size_t k = 1; k + 1 < e.args.size(); ++k)
      if (e.args[k] == "-o" && e.args[k + 1] != "-") {
        EXPECT_TRUE(folder.exists(e.args[k + 1])) << e.args[k + 1];
      }
  }
  EXPECT_EQ(programs, (std::set<std::string>{"meridot-map", "meridot-lpt2pdf", "meridot-csv2mat", "meridot-fac2csv"}));
}

}  // namespace
}  // namespace meridot
