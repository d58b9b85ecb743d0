// meridot-mca as its users run it: the tea survey as FactoMineR's users know
// it, the files written, a file of SPSS read through libreadstat, the rare
// categories and missing answers, a stored result placing new individuals,
// and the surveys and command lines it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "companion/support.h"
#include "mca/analysis.h"
#include "mca/program.h"
#include "mca/survey.h"
#include "support/companion_fixtures.h"
#include "support/peer_rows.h"
#include "support/temp_folder.h"

namespace meridot::mca {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using Index = std::ptrdiff_t;

const std::string fixtureDir = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/mca/";

struct McaRun {
  int status = -1;
  std::string out, err;
};

McaRun mca(const std::vector<std::string>& args, bool progress = false) {
  std::vector<std::string> full{"meridot-mca"};
  full.insert(full.end(), args.begin(), args.end());
  std::ostringstream out, err;
  McaRun r;
  r.status = runMca(full, out, err, progress);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// The fields of the CSV lines of a file meridot-mca wrote (no quoted commas in these).
std::vector<std::vector<std::string>> csvLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string item; std::getline(s, item, ',');) f.push_back(item);
    if (!line.empty() && line.back() == ',') f.emplace_back();
    lines.push_back(f);
  }
  return lines;
}

std::string fixed3(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

TEST(Tea, TheReportAFactoMineRUserKnowsWithTheFixturesFigures) {
  TempFolder here;
  here.write("tea.csv", companion::readWholeFile(fixtureDir + "tea.csv"));
  const McaRun r = mca({"tea.csv", "--quanti-sup", "19", "--sup-vars", "20-36", "--csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* heading : {"Eigenvalues", "Variance", "% of var.", "Cumulative % of var.", "Individuals (the 10 first)",
                              "Categories", "Categorical variables (eta2)", "Supplementary categories",
                              "Supplementary categorical variables (eta2)", "Supplementary continuous variables"})
    EXPECT_NE(r.out.find(heading), std::string::npos) << heading;
  std::map<std::string, std::vector<test::PeerRow>> peer;
  for (const test::PeerRow& p : test::readPeerRows(fixtureDir + "tea_peers.csv"))
    if (p.peer == "FactoMineR") peer[p.quantity].push_back(p);
  // The eigenvalues as printed: FactoMineR's to three decimals, and the
  // percentages of the first two (9.885 and 8.103 in FactoMineR's summary).
  std::string variance;
  for (int f = 0; f < 8; ++f) {
    const std::string printed = fixed3(peer["eig"][static_cast<std::size_t>(f)].value);
    variance += std::string(9 - printed.size(), ' ') + printed;
  }
  EXPECT_NE(r.out.find(variance), std::string::npos) << variance << "\n" << r.out.substr(0, 1200);
  EXPECT_NE(r.out.find("9.885    8.103"), std::string::npos);
  // The categories' file against the fixture, to 1e-9: the first factor's
  // coordinates (its sign free) and contributions, by question and category.
  const auto cats = csvLines(here.read("tea-cats.csv"));
  ASSERT_GT(cats.size(), 60u);
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> ours;
  for (std::size_t k = 1; k < cats.size(); ++k)
    if (cats[k][0] == "active") ours[{cats[k][1], cats[k][2]}] = cats[k];
  const Survey levels = readCsvSurvey(fixtureDir + "tea_levels.csv", {});
  auto text = [&](std::size_t c, std::size_t i) { return levels.questions[c].levels[static_cast<std::size_t>(levels.questions[c].codes[i])]; };
  int checked = 0;
  double sign = 0;
  for (const test::PeerRow& p : peer["var.coord"]) {
    if (p.factor != 1) continue;
    const auto& line = ours.at({text(2, static_cast<std::size_t>(p.point - 1)), text(3, static_cast<std::size_t>(p.point - 1))});
    const double coord = std::stod(line[8]);
    if (sign == 0) sign = coord * p.value < 0 ? -1 : 1;
    EXPECT_NEAR(sign * coord, p.value, 1e-9 * std::fabs(p.value)) << line[2];
    ++checked;
  }
  EXPECT_EQ(checked, 45);
  for (const char* file : {"tea-eig.csv", "tea-vars.csv", "tea-ind.csv"}) EXPECT_TRUE(here.exists(file)) << file;
  EXPECT_EQ(csvLines(here.read("tea-ind.csv")).size(), 301u);
}

TEST(Tea, AdjustedInertiasAndTheOtherOutputs) {
  TempFolder here;
  here.write("tea.csv", companion::readWholeFile(fixtureDir + "tea.csv"));
  const McaRun g = mca({"tea.csv", "--quanti-sup=19", "--sup-vars=20-36", "--correction=greenacre", "--fac", "--json=tea.json",
                     "--scree"});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_NE(g.out.find("Greenacre's adjusted inertias"), std::string::npos);
  EXPECT_NE(g.out.find("Adjusted total inertia"), std::string::npos);
  for (const char* file : {"tea.FAC", "tea.NOM", "tea.json", "tea-scree.svg"}) EXPECT_TRUE(here.exists(file)) << file;
  // The results file: the active and supplementary categories (every line of
  // the fixture's list of them), no individual.
  const std::string fac = here.read("tea.FAC");
  const std::size_t categories = csvLines(companion::readWholeFile(fixtureDir + "tea_levels.csv")).size() - 1;
  std::istringstream header(fac.substr(0, fac.find('\r')));
  double rows = 0, columns = -1, factors = 0;
  header >> rows >> columns >> factors;
  EXPECT_EQ(rows, static_cast<double>(categories));
  EXPECT_EQ(columns, 0);
  EXPECT_EQ(factors, 4);
  const McaRun b = mca({"tea.csv", "--quanti-sup=19", "--sup-vars=20-36", "--correction=benzecri", "-q"});
  EXPECT_EQ(b.status, 0);
  EXPECT_TRUE(b.out.empty());
}

// The report in French where the locale for messages is French.
// The categories named as FactoMineR's MCA names them: every category of a
// question that shares a text with another question prefixed by the
// question's name (A_y2 and B_z too, not only A_x and B_x), the bare y and n
// and the missing answers after a dot.
TEST(Labels, AsFactoMineRNamesThem) {
  TempFolder here;
  here.write("lab.csv", "A,B,C,D\nx,x,y,NA\ny2,z,n,p\nx,z,y,q\nNA,x,n,p\ny2,x,n,q\nx,z,y,q\n");
  const McaRun r = mca({(here.path() / "lab.csv").string(), "-q", "--csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> labels;
  const auto lines = csvLines(here.read("lab-cats.csv"));
  ASSERT_EQ(lines.at(0).at(3), "label");
  for (std::size_t i = 1; i < lines.size(); ++i) labels.insert(lines[i].at(3));
  // rownames(MCA(d)$var$coord) in R for the same survey
  EXPECT_EQ(labels, (std::set<std::string>{"A_x", "A_y2", "A.NA", "B_x", "B_z", "C.n", "C.y", "D.NA", "p", "q"}));
}

TEST(Tea, TheReportInFrench) {
  TempFolder here;
  here.write("tea.csv", companion::readWholeFile(fixtureDir + "tea.csv"));
  setenv("LC_ALL", "fr_FR.UTF-8", 1);
  const McaRun fr = mca({"tea.csv", "--quanti-sup=19", "--sup-vars=20-36", "--correction=greenacre"});
  setenv("LC_ALL", "C", 1);
  ASSERT_EQ(fr.status, 0) << fr.err;
  for (const char* heading : {"ANALYSE DES CORRESPONDANCES MULTIPLES", "Valeurs propres", "Inerties corrig\xC3\xA9""es de Greenacre",
                              "Individus (les 10 premiers)", "Modalit\xC3\xA9s suppl\xC3\xA9mentaires"})
    EXPECT_NE(fr.out.find(heading), std::string::npos) << heading;
  EXPECT_EQ(mca({"tea.csv", "--quanti-sup=19", "--sup-vars=20-36"}).out.find("Valeurs propres"), std::string::npos);
  // Its figures with a decimal comma, the same as in English.
  const McaRun en = mca({"tea.csv", "--quanti-sup=19", "--sup-vars=20-36", "--correction=greenacre"});
  ASSERT_EQ(en.status, 0) << en.err;
  auto lineAfter = [](const std::string& text, const std::string& start) {
    const std::size_t at = text.find("\n" + start);
    return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  };
  std::string eigenEn = lineAfter(en.out, "Variance "), eigenFr = lineAfter(fr.out, "Valeur propre ");
  ASSERT_FALSE(eigenEn.empty()) << en.out;
  ASSERT_FALSE(eigenFr.empty()) << fr.out;
  EXPECT_EQ(eigenFr.find('.'), std::string::npos) << eigenFr;
  std::replace(eigenEn.begin(), eigenEn.end(), '.', ',');
  EXPECT_EQ(eigenFr.substr(eigenFr.find_first_of("0123456789")), eigenEn.substr(eigenEn.find_first_of("0123456789")));
}

// The notes and refusals in the user's language; the JSON document's notes in
// English, whatever the language.
TEST(Tea, NotesAndRefusalsInFrenchTheJsonInEnglish) {
  TempFolder here;
  here.write("tea.csv", companion::readWholeFile(fixtureDir + "tea.csv"));
  setenv("LC_ALL", "fr_FR.UTF-8", 1);
  const McaRun fr = mca({"tea.csv", "--quanti-sup=19", "--sup-vars=20-36", "--ventilation=0.05", "--json=fr.json", "-q"});
  const McaRun refused = mca({"tea.csv", "--sup-ind=900"});
  setenv("LC_ALL", "C", 1);
  const McaRun en = mca({"tea.csv", "--quanti-sup=19", "--sup-vars=20-36", "--ventilation=0.05", "--json=en.json", "-q"});
  ASSERT_EQ(fr.status, 0) << fr.err;
  ASSERT_EQ(en.status, 0) << en.err;
  EXPECT_NE(fr.err.find("meridot-mca: remarque : question How : modalit\xC3\xA9 other (3,00 % des individus) "
                        "ventil\xC3\xA9" "e sur les autres en proportion de leurs fr\xC3\xA9quences\n"),
            std::string::npos)
      << fr.err;
  EXPECT_NE(en.err.find("meridot-mca: note: question How: category other (3.00 % of the individuals) spread over the "
                        "others in proportion to their frequencies\n"),
            std::string::npos)
      << en.err;
  EXPECT_EQ(here.read("fr.json"), here.read("en.json"));
  EXPECT_NE(here.read("fr.json").find("\"question How: category other (3.00 % of the individuals) spread"),
            std::string::npos);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "meridot-mca: individu suppl\xC3\xA9mentaire 900 : l'enqu\xC3\xAAte a 300 individus\n");
}

// Progress on the error stream when it is a terminal, each line wiped once done.
TEST(Tea, ProgressLinesWhenAsked) {
  TempFolder here;
  here.write("tea.csv", companion::readWholeFile(fixtureDir + "tea.csv"));
  const McaRun quiet = mca({"tea.csv", "--quanti-sup=19", "--sup-vars=20-36", "-q"});
  EXPECT_TRUE(quiet.err.empty()) << quiet.err;
  const McaRun shown = mca({"tea.csv", "--quanti-sup=19", "--sup-vars=20-36", "-q"}, true);
  ASSERT_EQ(shown.status, 0);
  for (const char* stage : {"\rmeridot-mca: reading tea.csv\x1b[K", "\rmeridot-mca: counting the Burt table\x1b[K",
                            "\rmeridot-mca: full decomposition\x1b[K"})
    EXPECT_NE(shown.err.find(stage), std::string::npos) << stage;
  EXPECT_TRUE(shown.err.ends_with("\r\x1b[K")) << shown.err;
}

// New individuals on a stored result: the active individuals themselves land
// where the analysis put them.
TEST(Project, TheSurveysOwnIndividualsLandOnTheirPlaces) {
  TempFolder here;
  here.write("tea.csv", companion::readWholeFile(fixtureDir + "tea.csv"));
  ASSERT_EQ(mca({"tea.csv", "--quanti-sup=19", "--sup-vars=20-36", "--csv", "--json=tea.json", "-q"}).status, 0);
  const McaRun p = mca({"--project=tea.csv", "tea.json", "--csv", "-o", "wave2"});
  ASSERT_EQ(p.status, 0) << p.err;
  const auto placed = csvLines(here.read("wave2-projected.csv"));
  const auto ind = csvLines(here.read("tea-ind.csv"));
  ASSERT_EQ(placed.size(), ind.size());
  for (std::size_t i = 1; i < ind.size(); ++i)
    for (int f = 0; f < 5; ++f) {
      const double a = std::stod(placed[i][3 + static_cast<std::size_t>(f)]), b = std::stod(ind[i][4 + static_cast<std::size_t>(f)]);
      ASSERT_NEAR(a, b, 1e-12) << "individual " << i << " factor " << f + 1;
    }
  EXPECT_NE(p.out.find("Individuals (the 10 first)"), std::string::npos);
  // A second wave with an answer the first never had: counted as the question's average, with a note.
  std::string wave = companion::readWholeFile(fixtureDir + "tea.csv");
  const std::size_t at = wave.find("\"Not.tea time\"");
  wave.replace(at, std::string("\"Not.tea time\"").size(), "\"sometimes\"");
  here.write("new.csv", wave);
  const McaRun q = mca({"--project=new.csv", "tea.json"});
  EXPECT_EQ(q.status, 0) << q.err;
  EXPECT_NE(q.err.find("category sometimes is not in the result"), std::string::npos) << q.err;
}

// A result that is no JSON, or JSON that is no result, is refused with where
// and what is wrong; nothing is written.
TEST(Project, AResultThatIsNoResultIsRefused) {
  TempFolder here;
  here.write("tea.csv", companion::readWholeFile(fixtureDir + "tea.csv"));
  here.write("bad.json", "{\"activeQuestions\": [\n  {\"name\": }\n");
  here.write("other.json", "{\"x\": 1}\n");
  const McaRun bad = mca({"--project=tea.csv", "bad.json", "--csv", "-o", "wave2"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.json, line 2: not JSON as meridot-ca and meridot-mca write it"), std::string::npos) << bad.err;
  const McaRun other = mca({"--project=tea.csv", "other.json", "--csv", "-o", "wave2"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("other.json: not a result of meridot-mca --json"), std::string::npos) << other.err;
  EXPECT_FALSE(here.exists("wave2-projected.csv"));
}

// The individuals' file of a large survey, its lines made by several threads:
// the same bytes as by one, in the individuals' order.
TEST(Files, TheIndividualsFileTheSameAtAnyCountOfThreads) {
  TempFolder here;
  std::string csv = "a,b,c\n";
  for (int i = 0; i < 150000; ++i)
    csv += std::string(1, static_cast<char>('p' + i % 3)) + "," + (i % 7 < 3 ? "x" : "y") + "," + std::to_string(i % 5 + (i % 11 == 0)) + "\n";
  here.write("big.csv", csv);
  ASSERT_EQ(mca({"big.csv", "-q", "--csv", "--threads=1", "-o", "one"}).status, 0);
  ASSERT_EQ(mca({"big.csv", "-q", "--csv", "--threads=6", "-o", "six"}).status, 0);
  const std::string one = here.read("one-ind.csv"), six = here.read("six-ind.csv");
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 150001);
  EXPECT_TRUE(one == six);
  EXPECT_EQ(csvLines(six).back()[1], "150000");
}

// A file of SPSS through libreadstat: its value labels name the categories,
// its declared missing value (9, "refused") and the system's are missing
// answers; the analysis is that of the same survey as CSV, and as files of
// Stata and SAS.
TEST(StatisticsFiles, SpssValueLabelsAndMissingValues) {
  ReadOptions read;
  read.numericColumns = {3};
  const Survey sav = readSurvey(fixtureDir + "labelled.sav", read);
  ASSERT_EQ(sav.individuals, 16u);
  ASSERT_EQ(sav.questions.size(), 4u);
  EXPECT_EQ(sav.questions[0].levels, (std::vector<std::string>{"woman", "man"}));
  EXPECT_EQ(sav.questions[0].codes[4], missingAnswer);  // 9: declared missing
  EXPECT_EQ(sav.questions[1].levels, (std::vector<std::string>{"vegetarian", "fish only", "everything"}));
  EXPECT_EQ(sav.questions[1].codes[5], missingAnswer);  // the system's missing value
  EXPECT_EQ(sav.questions[2].levels, (std::vector<std::string>{"East", "North", "South"}));
  EXPECT_TRUE(sav.questions[3].numeric);
  EXPECT_EQ(sav.questions[3].values[5], 64);
  PrepareOptions prep;
  prep.quantitative = {3};
  const MCAResult a = analyse(prepare(sav, prep), {});
  const MCAResult b = analyse(prepare(readCsvSurvey(fixtureDir + "labelled.csv", read), prep), {});
  ASSERT_EQ(a.allEigenvalues.size(), b.allEigenvalues.size());
  for (Index s = 0; s < a.allEigenvalues.size(); ++s) EXPECT_NEAR(a.allEigenvalues[s], b.allEigenvalues[s], 1e-13);
  for (Index s = 0; s < a.quantitative.cols(); ++s)
    EXPECT_NEAR(std::fabs(a.quantitative(0, s)), std::fabs(b.quantitative(0, s)), 1e-12);
  // Stata's file of the same survey: its labels, its missing values, its texts.
  const Survey dta = readSurvey(fixtureDir + "labelled.dta", read);
  EXPECT_EQ(dta.questions[0].levels, (std::vector<std::string>{"woman", "man"}));
  EXPECT_EQ(dta.questions[0].codes[4], missingAnswer);
  EXPECT_EQ(dta.questions[2].levels, (std::vector<std::string>{"E", "N", "S"}));
  // SAS's transport file of the same survey: the values themselves as categories.
  const Survey xpt = readSurvey(fixtureDir + "labelled.xpt", read);
  EXPECT_EQ(xpt.questions[1].levels, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(xpt.questions[1].codes[5], missingAnswer);
  for (const Survey* other : {&dta, &xpt}) {
    const MCAResult c = analyse(prepare(*other, prep), {});
    ASSERT_EQ(c.allEigenvalues.size(), b.allEigenvalues.size());
    for (Index s = 0; s < c.allEigenvalues.size(); ++s) EXPECT_NEAR(c.allEigenvalues[s], b.allEigenvalues[s], 1e-13);
  }
}

TEST(StatisticsFiles, AFileThatIsNotOneIsRefused) {
  TempFolder here;
  here.write("broken.sav", "$FL2 this is not a file of SPSS");
  const McaRun r = mca({"broken.sav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("meridot-mca: broken.sav: "), std::string::npos) << r.err;
}

// Rare categories, deterministically: spread over the others in proportion
// to their frequencies, or merged with a neighbour in an ordered question.
TEST(RareCategories, SpreadOrMergedWithANote) {
  Survey s;
  s.individuals = 40;
  Question q{"q", false, {"a", "b", "c"}, {}, {}, false};
  Question o{"o", false, {"low", "mid", "high"}, {}, {}, false};
  for (int i = 0; i < 40; ++i) {
    q.codes.push_back(i < 1 ? 2 : i < 11 ? 0 : 1);  // c: 1 of 40, a: 10, b: 29
    o.codes.push_back(i < 1 ? 0 : 1 + i % 2);        // low: 1 of 40
  }
  s.questions = {q, o};
  PrepareOptions prep;
  prep.ventilation = 0.05;
  prep.ordered = {1};
  const Indicator ind = prepare(s, prep);
  EXPECT_EQ(ind.active[0].levels, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ind.active[1].levels, (std::vector<std::string>{"low.mid", "high"}));
  ASSERT_EQ(ind.notes.size(), 2u);
  EXPECT_NE(ind.notes[0].english.find("category c (2.50 % of the individuals) spread"), std::string::npos)
      << ind.notes[0].english;
  EXPECT_NE(ind.notes[1].english.find("merged with its neighbour into low.mid"), std::string::npos) << ind.notes[1].english;
  // The individual of c goes to b, the more frequent, as its proportion says.
  EXPECT_EQ(ind.active[0].codes[0], 1);
  // The same every time.
  EXPECT_EQ(prepare(s, prep).active[0].codes, ind.active[0].codes);
}

struct Refusal {
  std::string name, csv;
  std::vector<std::string> args;
  int status;
  std::string message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

// An option whose value is missing at the end of the line is named as typed.
TEST(CommandLine, AMissingValueNamesTheOptionAsTyped) {
  TempFolder here;
  here.write("s.csv", "a,b\nx,p\ny,q\n");
  for (const auto& [option, shown] : std::vector<std::pair<std::string, std::string>>{
           {"--dims", "--dims"}, {"--di", "--di"}, {"-k", "-k"}, {"--quanti-sup", "--quanti-sup"}}) {
    const McaRun r = mca({(here.path() / "s.csv").string(), option});
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_NE(r.err.find("unknown option or missing value: " + shown + "\n"), std::string::npos) << r.err;
  }
}

class Refusals : public ::testing::TestWithParam<Refusal> {};

// Each bad survey or command line: its exit status, what it says, and no file written.
TEST_P(Refusals, SaysWhatToDo) {
  const Refusal& c = GetParam();
  TempFolder here;
  if (!c.csv.empty()) here.write("s.csv", c.csv);
  std::vector<std::string> args = c.args;
  if (!c.csv.empty()) args.insert(args.begin(), "s.csv");
  args.push_back("--csv");
  const McaRun r = mca(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  if (c.status != 0) {
    EXPECT_FALSE(here.exists("s-eig.csv"));
  }
}

std::string identifiers() {
  std::string s = "id,a,b\n";
  for (int i = 0; i < 25; ++i) s += "x" + std::to_string(i) + "," + (i % 2 ? "y" : "n") + "," + (i % 3 ? "p" : "q") + "\n";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Surveys, Refusals,
    ::testing::Values(
        Refusal{"identifier", identifiers(), {}, 1, "question id has 25 categories for 25 individuals: an identifier"},
        Refusal{"identifierNamed", identifiers(), {"--id-col", "1"}, 0, ""},
        Refusal{"tooManyCategories", identifiers(), {"--max-categories", "10"}, 1, "allow more categories with --max-categories (now 10)"},
        Refusal{"supplementaryOnlyCategory", "a,b\nx,p\ny,q\nx,q\nz,p\n", {"--sup-ind", "4"}, 1,
                "category z is given by supplementary individuals alone"},
        Refusal{"oneCategory", "a,b,c\nx,p,k\ny,q,k\nx,q,k\ny,p,k\n", {}, 0,
                "question c: a single category (k) among the active individuals tells no one apart; left out"},
        Refusal{"noQuestionLeft", "a\nk\nk\nk\n", {}, 1, "no active question is left"},
        Refusal{"ragged", "a,b\nx,p\ny\n", {}, 1, "s.csv: record 2: 1 fields where the first line names 2"},
        Refusal{"openQuote", "a,b\nx,\"p\ny,q\n", {}, 1, "a quote is left open"},
        Refusal{"textAsNumber", "a,b,n\nx,p,1\ny,q,two\nx,q,3\n", {"--quanti-sup", "3"}, 1, "question n: 'two' is not a number"},
        Refusal{"empty", "\n", {}, 1, "the first line holds no names"},
        Refusal{"noIndividuals", "a,b\n", {}, 1, "no individuals after the line of names"},
        Refusal{"idColumnOutside", "a,b\nx,p\ny,q\n", {"--id-col", "5"}, 1, "--id-col 5: the file has 2 columns"},
        Refusal{"badNa", "a,b\nx,p\ny,q\n", {"--na", "mean"}, 2, "--na takes level or average"},
        Refusal{"badVentilation", "a,b\nx,p\ny,q\n", {"--ventilation", "2"}, 2, "--ventilation takes a share"},
        Refusal{"badList", "a,b\nx,p\ny,q\n", {"--sup-vars", "3-1"}, 2, "--sup-vars takes column numbers"},
        Refusal{"unknownOption", "a,b\nx,p\ny,q\n", {"--frobnicate"}, 2, "unknown option or missing value: --frobnicate"},
        Refusal{"noSurvey", "", {}, 2, "no survey named"},
        Refusal{"notASurvey", "", {"table.xls"}, 2, "table.xls: a survey is a CSV file"},
        Refusal{"averageWithNoAnswer", "a,b,c\nx,,p\ny,,q\nx,,q\n", {"--na", "average"}, 0,
                "question b: no active individual answers it; left out"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

}  // namespace
}  // namespace meridot::mca
