// The companions' language: French where the locale is French, English
// otherwise, for the messages, --help and the map's titles and legend; and
// the map's axis titles with each factor's share of the inertia, as the
// analysis prints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "companion/factors.h"
#include "companion/i18n.h"
#include "companion/inertia.h"
#include "companion/programs.h"
#include "support/companion_fixtures.h"

namespace meridot {
namespace {

namespace fs = std::filesystem;
using namespace companion;

// A program file run with the locale given (LC_ALL), in the current folder.
test::ProgramResult runWithLocale(const std::string& locale, const std::string& program, const std::string& args) {
  test::ProgramResult r;
  const std::string command = "LANGUAGE= LC_ALL=" + locale + " " + std::string(MERIDOT_COMPANION_DIR) + "/" +
                              program + " " + args + " 2>stderr.txt";
  int status = 0;
  r.out = test::commandOutput(command, &status);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in("stderr.txt");
  r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

class CompanionLanguage : public test::AnalysisRunFixture {
 protected:
  void TearDown() override {
    setenv("LC_ALL", "C", 1);
    AnalysisRunFixture::TearDown();
  }
  // AUTHOR.MAT analysed; the percentages the analysis printed for factors 1 to 4.
  std::vector<double> analyseAuthor() {
    test::PeerTable t = test::readPeerTable("author");
    writeTable("AUTHOR.MAT", t.rows, t.columns, t.values);
    EXPECT_EQ(analyse("AUTHOR").chainedTo, "MERIDOT.EXE");
    // "Pourcentage d'information par facteur", the factor numbers, then the percentages.
    std::stringstream in(printer.bytes);
    std::vector<double> shares;
    for (std::string line; std::getline(in, line);) {
      if (line.find("Pourcentage d'information par facteur") == std::string::npos) continue;
      std::getline(in, line);
      std::getline(in, line);
      std::stringstream numbers(line);
      for (double v; numbers >> v;) shares.push_back(v);
    }
    return shares;
  }
};

TEST_F(CompanionLanguage, HelpAndMessagesInFrenchOrEnglish) {
  ASSERT_TRUE(std::system("locale -a | grep -qix 'fr_FR.utf-\\?8'") == 0)
      << "the French locale is missing: scripts/install-deps.sh makes it";
  folder.write("CUT.FAC", " 1  1  4 \r\n .5 -.25  1 ");
  struct Case {
    std::string locale, args;
    int status;
    std::string says;  // in the output or the messages
  };
  const std::vector<Case> cases = {
      {"fr_FR.UTF-8", "--help", 0, "Utilisation : meridot-map [OPTION]... R\xC3\x89SULTATS\nDessine la carte factorielle"},
      {"C", "--help", 0, "Usage: meridot-map [OPTION]... RESULTS\nDraws the factor map"},
      {"fr_FR.UTF-8", "CUT.FAC", 1, "meridot-map: CUT.FAC: le fichier est tronqu\xC3\xA9 : il contient 3 des 8 coordonn\xC3\xA9" "es de 1 ligne et 1 colonne\n"},
      {"C", "CUT.FAC", 1, "meridot-map: CUT.FAC: the file is cut short: it holds 3 of the 8 coordinates of 1 row and 1 column\n"},
      {"fr_FR.UTF-8", "--axes 9 CUT.FAC", 2, "--axes prend deux facteurs diff\xC3\xA9rents, comme 1,3\nEssayez 'meridot-map --help'"},
      {"C", "--axes 9 CUT.FAC", 2, "--axes takes two different factors, as 1,3\nTry 'meridot-map --help'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + " " + c.args);
    test::ProgramResult r = runWithLocale(c.locale, "meridot-map", c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.says), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(folder.exists("CUT-F1F2.svg"));
  }
  // A CSV that is no table, and a printer file that is a PDF.
  folder.write("bad.csv", "1;2\r\n3;x\r\n");
  folder.write("p.pdf", "%PDF-1.5\n");
  for (const Case& c : std::vector<Case>{
           {"fr_FR.UTF-8", "bad.csv", 1, "bad.csv: ligne 2, colonne 2 (B): \"x\" n'est pas un nombre"},
           {"C", "bad.csv", 1, "bad.csv: line 2, column 2 (B): \"x\" is not a number"}}) {
    SCOPED_TRACE(c.locale);
    test::ProgramResult r = runWithLocale(c.locale, "meridot-csv2mat", c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_NE(runWithLocale("fr_FR.UTF-8", "meridot-lpt2pdf", "p.pdf").err.find("un fichier PDF, et non des octets d'imprimante"),
            std::string::npos);
  // The other companions' help, and the language taken from LANG as well.
  for (const char* program : {"meridot-lpt2pdf", "meridot-csv2mat", "meridot-fac2csv"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(runWithLocale("fr_FR.UTF-8", program, "--help").out.rfind(std::string("Utilisation : ") + program, 0), 0u);
    EXPECT_EQ(runWithLocale("C", program, "--help").out.rfind(std::string("Usage: ") + program, 0), 0u);
  }
  int status = 0;
  std::string out = test::commandOutput("env -u LC_ALL -u LANGUAGE LANG=fr_FR.UTF-8 " + std::string(MERIDOT_COMPANION_DIR) +
                                            "/meridot-fac2csv --help",
                                        &status);
  EXPECT_EQ(out.rfind("Utilisation : meridot-fac2csv", 0), 0u) << out;
}

// Every companion's help fits a terminal of 80 columns in either language,
// counted in characters (the French help has accented letters of two bytes).
// The launcher's help is in English alone, and is read in either locale all
// the same; the programs over MPI show theirs without mpirun.
TEST_F(CompanionLanguage, EveryHelpFitsEightyColumnsInEitherLanguage) {
  std::vector<std::string> programs{"meridot",         "meridot-map", "meridot-lpt2pdf", "meridot-csv2mat",
                                    "meridot-fac2csv", "meridot-ca",  "meridot-mca"};
#ifdef MERIDOT_WITH_MPI
  programs.insert(programs.end(), {"meridot-ca-mpi", "meridot-mtx2petsc"});
#endif
  for (const std::string& program : programs) {
    for (const char* locale : {"fr_FR.UTF-8", "C.UTF-8"}) {
      SCOPED_TRACE(program + " " + locale);
      const test::ProgramResult r = runWithLocale(locale, program, "--help");
      ASSERT_EQ(r.status, 0);
      ASSERT_GT(r.out.size(), 200u);
      std::istringstream lines(r.out);
      std::string line;
      while (std::getline(lines, line)) {
        const auto characters = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
        EXPECT_LE(characters, 80) << line;
      }
    }
  }
}

TEST_F(CompanionLanguage, AxisTitlesGiveTheSharesTheAnalysisPrints) {
  const std::vector<double> printed = analyseAuthor();
  const test::PeerTable t = test::readPeerTable("author");
  ASSERT_EQ(printed.size(), 4u);
  const FactorFile file = readFactorFile("AUTHOR.FAC");
  std::string warning;
  std::optional<FactorInertia> inertia = inertiaBeside("AUTHOR.FAC", file, warning);
  ASSERT_TRUE(inertia.has_value()) << warning;
  EXPECT_EQ(warning, "");
  for (int a = 0; a < 4; ++a) EXPECT_NEAR(inertia->shares[static_cast<std::size_t>(a)], printed[static_cast<std::size_t>(a)], 1e-3) << a + 1;
  // The masses are the margins of the table.
  double sum = 0;
  for (double m : inertia->masses) sum += m;
  EXPECT_NEAR(sum, 2, 1e-12);

  // The map in both languages, read back from its PDF.
  ASSERT_TRUE(test::haveCommand("pdftotext"));
  auto share = [&](int a, const char* separator) {
    char s[32];
    std::snprintf(s, sizeof s, "%.1f", inertia->shares[static_cast<std::size_t>(a - 1)]);
    std::string text = s;
    std::replace(text.begin(), text.end(), '.', *separator);
    return text;
  };
  struct Case {
    const char* locale;
    std::vector<std::string> texts;
  };
  for (const Case& c : std::vector<Case>{
           // (the title across; pdftotext gives the no-break space before % as a blank)
           {"fr_FR.UTF-8", {"Facteur 1 (" + share(1, ",") + " %)", "Lignes 1 \xC3\xA0 26", "Colonnes 27 \xC3\xA0 38",
                            "AUTHOR \xE2\x80\x94 facteurs 1 et 3"}},
           {"C", {"Factor 1 (" + share(1, ".") + " %)", "Rows 1 to 26", "Columns 27 to 38",
                  "AUTHOR \xE2\x80\x94 factors 1 and 3"}}}) {
    SCOPED_TRACE(c.locale);
    setenv("LC_ALL", c.locale, 1);
    test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "-a", "1,3", "-f", "pdf", "AUTHOR.FAC"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = test::commandOutput("pdftotext -raw AUTHOR-F1F3.pdf -");
    for (const std::string& t : c.texts) EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
  }
  // Without the table, the title says the factor alone.
  setenv("LC_ALL", "C", 1);
  fs::remove("AUTHOR.MAT");
  ASSERT_EQ(test::runCompanion(runMap, {"meridot-map", "-f", "pdf", "AUTHOR.FAC"}).status, 0);
  std::string text = test::commandOutput("pdftotext -raw AUTHOR-F1F2.pdf -");
  EXPECT_NE(text.find("Factor 1\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Factor 1 ("), std::string::npos) << text;
  // A table of the same size changed after the analysis: said, and no share.
  std::vector<float> other = t.values;
  std::reverse(other.begin(), other.end());
  writeTable("AUTHOR.MAT", 26, 12, other);
  test::ProgramResult changed = test::runCompanion(runMap, {"meridot-map", "-f", "pdf", "AUTHOR.FAC"});
  ASSERT_EQ(changed.status, 0);
  EXPECT_NE(changed.err.find("AUTHOR.MAT beside the results does not give their inertia"), std::string::npos) << changed.err;
  EXPECT_EQ(test::commandOutput("pdftotext -raw AUTHOR-F1F2.pdf -").find("Factor 1 ("), std::string::npos);
  // A table that is not theirs: said, and no share.
  writeTable("AUTHOR.MAT", 5, 5, std::vector<float>(25, 1));
  test::ProgramResult r = test::runCompanion(runMap, {"meridot-map", "-f", "pdf", "AUTHOR.FAC"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("AUTHOR.MAT beside the results is not their table (5 x 5, not 26 x 12)"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace meridot
