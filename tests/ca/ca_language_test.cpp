// meridot-ca's language: its help, refusals, messages, notes and report in
// French where the locale for messages is French (as gettext takes it from
// LC_ALL, LC_MESSAGES or LANG), in English otherwise; the report's figures
// with the decimal separator of that language, the CSV and JSON files with
// a point in both.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/companion_fixtures.h"
#include "support/temp_folder.h"

namespace meridot {
namespace {

using test::TempFolder;

struct CaRun {
  int status = -1;
  std::string out, err;
};

// A program of the companions (meridot-ca by default) run as a process in the
// current folder, its locale set by `environment` alone ("LANG=fr_FR.UTF-8",
// "LC_MESSAGES=fr_FR.UTF-8 LANG=C.UTF-8").
CaRun caWith(const std::string& environment, const std::string& args, const std::string& program = "meridot-ca") {
  const std::string command = "env -u LC_ALL -u LC_MESSAGES -u LANG -u LANGUAGE " + environment + " " +
                              std::string(MERIDOT_COMPANION_DIR) + "/" + program + " " + args + " 2>stderr.txt";
  int status = 0;
  CaRun r;
  r.out = test::commandOutput(command, &status);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in("stderr.txt");
  r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

const std::string french = "LANG=fr_FR.UTF-8", english = "LANG=C.UTF-8";

// The line of `text` that starts with `start`, or "".
std::string lineStarting(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) return line;
  return "";
}

class CaLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("locale -a | grep -qix 'fr_FR.utf-\\?8'"), 0)
        << "the French locale is missing: scripts/install-deps.sh makes it";
    // Row "vide" is all zero (a note), row "sup" is supplementary with part of its total off the active columns.
    here.write("t.csv",
               ",a,b,c,d\n"
               "un,10,2,3,1\n"
               "deux,4,12,5,2\n"
               "trois,3,4,14,6\n"
               "quatre,2,5,3,11\n"
               "vide,0,0,0,0\n"
               "sup,5,5,0,9\n");
  }
  TempFolder here;
};

TEST_F(CaLanguage, HelpAndRefusalsInFrenchOrEnglish) {
  struct Case {
    std::string environment, args;
    int status;
    std::string says;  // in the output (status 0) or the messages
  };
  const std::vector<Case> cases = {
      {french, "--help", 0, "Utilisation : meridot-ca [OPTION]... TABLEAU\nAnalyse des correspondances d'un tableau"},
      {english, "--help", 0, "Usage: meridot-ca [OPTION]... TABLE\nCorrespondence analysis of a contingency table"},
      {french, "--dims 0 t.csv", 2,
       "meridot-ca: --dims prend un nombre de facteurs \xC3\xA0 partir de 1\nEssayez 'meridot-ca --help'"},
      {english, "--dims 0 t.csv", 2, "meridot-ca: --dims takes a number of factors from 1\nTry 'meridot-ca --help'"},
      {french, "--sup-rows 3-x t.csv", 2,
       "--sup-rows prend des num\xC3\xA9ros et des plages \xC3\xA0 partir de 1, comme 15-18 ou 1,3,6-8"},
      {english, "--sup-rows 3-x t.csv", 2, "--sup-rows takes numbers and ranges from 1, such as 15-18 or 1,3,6-8"},
      {french, "--bogus t.csv", 2, "option inconnue ou valeur manquante : --bogus"},
      {english, "--bogus t.csv", 2, "unknown option or missing value: --bogus"},
      {french, "t.doc", 2, "t.doc : un tableau est NOM.MAT, un fichier CSV (.csv, .tsv, .txt) ou NOM.mtx"},
      {english, "t.doc", 2, "t.doc: a table is NAME.MAT, a CSV file (.csv, .tsv, .txt) or NAME.mtx"},
      {french, "--clusters --cluster-on=both t.csv", 2, "--cluster-on prend rows ou cols"},
      {english, "--clusters --cluster-on=both t.csv", 2, "--cluster-on takes rows or cols"},
      // Refused once the table is read: the analysis's failures, worded.
      {french, "--sup-rows 9 t.csv", 1, "meridot-ca: ligne suppl\xC3\xA9mentaire 9 : le tableau a 6 lignes\n"},
      {english, "--sup-rows 9 t.csv", 1, "meridot-ca: supplementary row 9: the table has 6 rows\n"},
      {french, "--sup-cols 1-4 t.csv", 1,
       "toutes les colonnes sont suppl\xC3\xA9mentaires : il ne reste aucune colonne active \xC3\xA0 analyser"},
      {english, "--sup-cols 1-4 t.csv", 1, "every column is supplementary: no active column is left to analyse"},
      // gettext's order: LC_MESSAGES before LANG.
      {"LC_MESSAGES=fr_FR.UTF-8 LANG=C.UTF-8", "--dims 0 t.csv", 2, "--dims prend un nombre de facteurs"},
      {"LC_MESSAGES=C.UTF-8 LANG=fr_FR.UTF-8", "--dims 0 t.csv", 2, "--dims takes a number of factors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment + " " + c.args);
    const CaRun r = caWith(c.environment, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.says), std::string::npos) << r.out << r.err;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");
    }
  }
}

// The same analysis in both languages: the headings, the notes and the
// decimal separator differ, every figure is the same.
TEST_F(CaLanguage, TheReportAndTheNotesInFrenchOrEnglish) {
  const CaRun fr = caWith(french, "--sup-rows 6 --sup-cols 4 --csv --json t.json -o fr t.csv");
  const CaRun en = caWith(english, "--sup-rows 6 --sup-cols 4 --csv --json t-en.json -o en t.csv");
  ASSERT_EQ(fr.status, 0) << fr.err;
  ASSERT_EQ(en.status, 0) << en.err;
  EXPECT_EQ(fr.err,
            "meridot-ca: remarque : ligne 5 (vide) a un total nul et est laiss\xC3\xA9" "e de c\xC3\xB4t\xC3\xA9\n"
            "meridot-ca: remarque : ligne suppl\xC3\xA9mentaire 6 (sup) 47,4 % : cette part de son total est hors des "
            "colonnes actives ; son profil est pris sur les colonnes actives seules\n"
            "meridot-ca: remarque : colonne suppl\xC3\xA9mentaire 4 (d) 31 % : cette part de son total est hors des "
            "lignes actives ; son profil est pris sur les lignes actives seules\n");
  EXPECT_EQ(en.err,
            "meridot-ca: note: row 5 (vide) has a total of zero and is left out\n"
            "meridot-ca: note: supplementary row 6 (sup) 47.4 %: that share of its total lies off the active columns; "
            "its profile is taken over the active columns alone\n"
            "meridot-ca: note: supplementary column 4 (d) 31 %: that share of its total lies off the active rows; "
            "its profile is taken over the active rows alone\n");
  // The headings.
  for (const char* heading : {"ANALYSE DES CORRESPONDANCES   t.csv\n", "\nTableau actif : 4 lignes, 3 colonnes, total 67\n",
                              "\nD\xC3\xA9" "composition : compl\xC3\xA8te\n", "\nValeurs propres\n",
                              "\nFacteur   Valeur propre   % inertie   % cumul\xC3\xA9\n", "\nLignes\n",
                              "\n           Masse      Dist\xC2\xB2    Inertie    Qualit\xC3\xA9\n",
                              "\nLignes suppl\xC3\xA9mentaires\n", "\n            Dist\xC2\xB2   % hors | F1",
                              "\nLaiss\xC3\xA9" "es de c\xC3\xB4t\xC3\xA9 (total nul) : ligne vide\n"})
    EXPECT_NE(fr.out.find(heading), std::string::npos) << heading << "\n" << fr.out;
  for (const char* heading : {"CORRESPONDENCE ANALYSIS   t.csv\n", "\nActive table: 4 rows, 3 columns, total 67\n",
                              "\nDecomposition: full\n", "\nEigenvalues\n",
                              "\nFactor       Eigenvalue   % inertia % cumulated\n", "\nRows\n",
                              "\n            Mass      Dist\xC2\xB2    Inertia    Quality\n", "\nSupplementary rows\n",
                              "\n            Dist\xC2\xB2    % out | F1", "\nLeft out (a total of zero): row vide\n"})
    EXPECT_NE(en.out.find(heading), std::string::npos) << heading << "\n" << en.out;
  // Every figure the same, a comma in French: the total inertia, the
  // chi-square line, the lines of the points.
  const std::string inertia = lineStarting(en.out, "Total inertia: ").substr(15);
  ASSERT_NE(inertia.find('.'), std::string::npos) << en.out;
  std::string withComma = inertia;
  withComma[withComma.find('.')] = ',';
  EXPECT_EQ(lineStarting(fr.out, "Inertie totale : "), "Inertie totale : " + withComma);
  const std::string chi = lineStarting(en.out, "Chi-square: ");
  ASSERT_FALSE(chi.empty());
  std::string chiFr = lineStarting(fr.out, "Khi-deux : ");
  ASSERT_FALSE(chiFr.empty());
  for (char& c : chiFr)
    if (c == ',') c = '.';
  EXPECT_EQ(chiFr.substr(std::string("Khi-deux : ").size()).substr(0, 8), chi.substr(12, 8));
  for (const char* point : {"un      ", "quatre  ", "sup     "}) {
    std::string en1 = lineStarting(en.out, point), fr1 = lineStarting(fr.out, point);
    ASSERT_FALSE(en1.empty()) << point;
    EXPECT_NE(en1.find('.'), std::string::npos);
    EXPECT_EQ(fr1.find('.'), std::string::npos) << fr1;
    for (char& c : en1)
      if (c == '.') c = ',';
    EXPECT_EQ(fr1, en1);
  }
  // The files for programs: the same bytes in both languages, with points.
  for (const char* suffix : {"-eig.csv", "-rows.csv", "-cols.csv"}) {
    SCOPED_TRACE(suffix);
    const std::string f = here.read(std::string("fr") + suffix);
    EXPECT_FALSE(f.empty());
    EXPECT_EQ(f, here.read(std::string("en") + suffix));
    EXPECT_NE(f.find("0."), std::string::npos);
  }
  const std::string json = here.read("t.json");
  EXPECT_EQ(json, here.read("t-en.json"));
  // (its notes in English, for the programs that read them)
  EXPECT_NE(json.find("row 5 (vide) has a total of zero and is left out"), std::string::npos) << json;
}

// The notes of what the reading found (a line of a sparse file with no
// entry): in the user's language on the error stream, in English in the JSON
// document.
TEST_F(CaLanguage, TheReadingsNotesInFrenchOnTheErrorStreamInEnglishInTheJson) {
  here.write("s.mtx", "%%MatrixMarket matrix coordinate integer general\n3 3 4\n1 1 5\n1 2 3\n3 1 2\n3 3 4\n");
  const CaRun fr = caWith(french, "--json fr.json s.mtx");
  const CaRun en = caWith(english, "--json en.json s.mtx");
  ASSERT_EQ(fr.status, 0) << fr.err;
  ASSERT_EQ(en.status, 0) << en.err;
  EXPECT_EQ(fr.err, "meridot-ca: remarque : ligne 2 a un total nul et est laiss\xC3\xA9" "e de c\xC3\xB4t\xC3\xA9\n");
  EXPECT_EQ(en.err, "meridot-ca: note: row 2 has a total of zero and is left out\n");
  EXPECT_NE(fr.out.find("\nLaiss\xC3\xA9" "es de c\xC3\xB4t\xC3\xA9 (total nul) : ligne 2\n"), std::string::npos) << fr.out;
  EXPECT_NE(en.out.find("\nLeft out (a total of zero): row 2\n"), std::string::npos) << en.out;
  const std::string json = here.read("fr.json");
  EXPECT_EQ(json, here.read("en.json"));
  EXPECT_NE(json.find("\"row 2 has a total of zero and is left out\""), std::string::npos) << json;
}

// The progress and the clusters' section of the report in the same language.
TEST_F(CaLanguage, TheClustersSectionInFrenchOrEnglish) {
  const CaRun fr = caWith(french, "--clusters=2 -o fr t.csv");
  const CaRun en = caWith(english, "--clusters=2 -o en t.csv");
  ASSERT_EQ(fr.status, 0) << fr.err;
  ASSERT_EQ(en.status, 0) << en.err;
  EXPECT_NE(fr.out.find("Classification ascendante hi\xC3\xA9rarchique (Ward) des lignes : 2 classes\n"), std::string::npos)
      << fr.out;
  EXPECT_NE(en.out.find("Hierarchical clustering (Ward) of the rows: 2 clusters\n"), std::string::npos) << en.out;
  const std::string between = lineStarting(en.out, "Between-cluster inertia: ");
  ASSERT_FALSE(between.empty()) << en.out;
  std::string betweenFr = lineStarting(fr.out, "Inertie inter-classes : ");
  ASSERT_FALSE(betweenFr.empty()) << fr.out;
  EXPECT_EQ(betweenFr.find('.'), std::string::npos) << betweenFr;
  EXPECT_NE(fr.out.find("  parangons :"), std::string::npos);
  EXPECT_NE(en.out.find("  paragons:"), std::string::npos);
  EXPECT_EQ(here.read("fr-clusters.csv"), here.read("en-clusters.csv"));
}

// The description of the axes in the report, in the same language.
TEST_F(CaLanguage, TheAxesSectionInFrenchOrEnglish) {
  const CaRun fr = caWith(french, "--describe-axes -q --json fr.json t.csv");
  const CaRun en = caWith(english, "--describe-axes -q --json en.json t.csv");
  ASSERT_EQ(fr.status, 0) << fr.err;
  EXPECT_EQ(here.read("fr.json"), here.read("en.json"));
  const CaRun frReport = caWith(french, "--describe-axes t.csv");
  const CaRun enReport = caWith(english, "--describe-axes t.csv");
  const std::size_t frAt = frReport.out.find("Description des axes (coordonn\xC3\xA9" "es croissantes ; * : suppl\xC3\xA9mentaire)\n");
  const std::size_t enAt = enReport.out.find("Description of the axes (increasing coordinates; *: supplementary)\n");
  ASSERT_NE(frAt, std::string::npos) << frReport.out;
  ASSERT_NE(enAt, std::string::npos) << enReport.out;
  std::string frSection = frReport.out.substr(frAt), enSection = enReport.out.substr(enAt);
  EXPECT_NE(frSection.find("\nAxe 1\n  Lignes :\n"), std::string::npos) << frSection;
  EXPECT_NE(enSection.find("\nAxis 1\n  Rows:\n"), std::string::npos) << enSection;
  // The same figures, with a comma in French.
  const std::string un = lineStarting(enSection, "    un  ");
  ASSERT_FALSE(un.empty()) << enSection;
  std::string unFr = un;
  unFr[unFr.find('.')] = ',';
  EXPECT_EQ(lineStarting(frSection, "    un  "), unFr);
}

// The system's words for an error number in a locale (as strerror says them there).
std::string systemWords(int error, const char* locale) {
  const locale_t l = newlocale(LC_MESSAGES_MASK, locale, static_cast<locale_t>(nullptr));
  if (!l) return "(no locale " + std::string(locale) + ")";
  std::string words = strerror_l(error, l);
  freelocale(l);
  return words;
}

// The readers' refusals, each the whole message in either language: a file
// that is not there, a folder or a damaged file given as the table, a fault
// in a table, a name not found, a survey not there.
TEST_F(CaLanguage, TheReadersRefusalsInFrenchOrEnglish) {
  here.write("t.mat.gz", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10));  // a gzip header, then nothing
  here.write("nan.mat", "2 2\nnan 1\n2 3\n");
  here.write("words.mtx", "a table of words\n");
  here.write("text.h5ad", "not an HDF5 file\n");
  std::filesystem::create_directory(here.path() / "folder");
  // An AnnData file with a negative count (its fourth value, row 2 column 2), made by h5py.
  here.write("cells.mtx", "%%MatrixMarket matrix coordinate integer general\n3 2 6\n1 1 4\n1 2 1\n2 1 2\n2 2 5\n3 1 3\n3 2 3\n");
  here.write("cells.names", "c1\nc2\nc3\n");
  here.write("genes.names", "g1\ng2\n");
  int made = -1;
  const std::string making = test::commandOutput("/usr/bin/python3 '" MERIDOT_SOURCE_DIR
                                                 "/tests/support/make_h5ad.py' cells.mtx cells.names genes.names "
                                                 "negative.h5ad negative 2>&1",
                                                 &made);
  ASSERT_EQ(made, 0) << making;
  struct Case {
    std::string program, args, french, english;  // the whole error stream in each language
  };
  const std::vector<Case> cases = {
      {"meridot-ca", "missing.csv",
       "meridot-ca: missing.csv : ne peut pas \xC3\xAAtre ouvert : " + systemWords(ENOENT, "fr_FR.UTF-8") + "\n",
       "meridot-ca: missing.csv: cannot be opened: " + systemWords(ENOENT, "C.UTF-8") + "\n"},
      {"meridot-ca", "folder",
       "meridot-ca: folder : un dossier sans matrix.mtx (ni matrix.mtx.gz) : pas un dossier de comptages 10x Genomics\n",
       "meridot-ca: folder: a folder without matrix.mtx (or matrix.mtx.gz): not a 10x Genomics folder of counts\n"},
      {"meridot-ca", "t.mat.gz",
       "meridot-ca: t.mat.gz : les donn\xC3\xA9" "es gzip s'arr\xC3\xAAtent avant leur fin : le fichier est tronqu\xC3\xA9 ; "
       "rien n'en a \xC3\xA9t\xC3\xA9 lu\n",
       "meridot-ca: t.mat.gz: the gzip data stops before its end: the file is truncated; nothing was read from it\n"},
      {"meridot-ca", "nan.mat",
       "meridot-ca: nan.mat : ligne 2, colonne 1 (ligne 1, colonne 1 du tableau) : NaN n'est pas un comptage : le tableau "
       "doit contenir des comptages\n",
       "meridot-ca: nan.mat: line 2, column 1 (row 1, column 1): NaN is no count: the table must hold counts\n"},
      {"meridot-ca", "words.mtx",
       "meridot-ca: words.mtx : ligne 1 : aucune banni\xC3\xA8re Matrix Market (%%MatrixMarket matrix coordinate real "
       "general)\n",
       "meridot-ca: words.mtx: line 1: no Matrix Market banner (%%MatrixMarket matrix coordinate real general)\n"},
      {"meridot-ca", "text.h5ad",
       "meridot-ca: text.h5ad : ne peut pas \xC3\xAAtre ouvert comme fichier HDF5 (un AnnData .h5ad)\n",
       "meridot-ca: text.h5ad: cannot be opened as an HDF5 file (an AnnData .h5ad)\n"},
      {"meridot-ca", "negative.h5ad",
       "meridot-ca: negative.h5ad : X : ligne 2, colonne 2 : une valeur n\xC3\xA9gative, -2 : un tableau de contingence "
       "contient des comptages, aucun en dessous de z\xC3\xA9ro\n",
       "meridot-ca: negative.h5ad: X: row 2, column 2: a negative value, -2: a contingency table holds counts, none below "
       "zero\n"},
      {"meridot-ca", "--sup-rows name:UN t.csv",
       "meridot-ca: ligne suppl\xC3\xA9mentaire \"UN\" : aucune ligne du tableau ne porte ce nom (il y a \"un\")\n",
       "meridot-ca: supplementary row \"UN\": no row of the table has that name (there is \"un\")\n"},
      {"meridot-mca", "missing.sav", "meridot-mca: missing.sav: ne peut pas \xC3\xAAtre ouvert\n",
       "meridot-mca: missing.sav: Unable to open file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args);
    const CaRun fr = caWith(french, c.args, c.program), en = caWith(english, c.args, c.program);
    EXPECT_EQ(fr.status, 1);
    EXPECT_EQ(fr.err, c.french);
    EXPECT_EQ(fr.out, "");
    EXPECT_EQ(en.status, 1);
    EXPECT_EQ(en.err, c.english);
    EXPECT_EQ(en.out, "");
  }
}

}  // namespace
}  // namespace meridot
