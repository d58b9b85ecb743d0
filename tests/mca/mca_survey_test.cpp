// The CSV survey reader on files of several pieces read by several threads:
// what it reads is what was written, whatever the quotes, line ends and
// count of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "mca/indicator.h"
#include "mca/survey.h"
#include "support/temp_folder.h"

namespace meridot::mca {
namespace {

using test::TempFolder;

struct Written {
  std::string bytes;
  std::vector<std::vector<std::string>> answers;  // question x individual ("" missing)
};

std::string inQuotes(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// A survey of `n` individuals: plain texts, texts with separators, quotes
// and line ends (quoted), numbers as categories, missing answers; `eol` ends each line.
Written survey(std::size_t n, const std::string& eol, bool awkward, unsigned seed) {
  const std::vector<std::vector<std::string>> texts = {
      {"a", "b", "c"},
      {"yes", "no", "maybe so"},
      {"1", "2", "10", "NA"},
      awkward ? std::vector<std::string>{"comma, inside", "quote \" inside", "line\nend", "plain"}
              : std::vector<std::string>{"x", "y", "z", "w"}};
  Written w;
  w.answers.resize(texts.size());
  w.bytes = "q1,q2,q3,q4" + eol;
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t q = 0; q < texts.size(); ++q) {
      const bool missing = rng() % 17 == 0;
      const std::string t = missing ? "" : texts[q][rng() % texts[q].size()];
      // NA, like an empty field, is a missing answer.
      w.answers[q].push_back(t == "NA" ? "" : t);
      if (q) w.bytes += ',';
      const bool quote = t.find_first_of(",\"\n") != std::string::npos || (awkward && rng() % 3 == 0);
      w.bytes += quote ? inQuotes(t) : t;
    }
    w.bytes += eol;
  }
  return w;
}

void expectSame(const Survey& s, const Written& w) {
  ASSERT_EQ(s.individuals, w.answers[0].size());
  ASSERT_EQ(s.questions.size(), w.answers.size());
  for (std::size_t q = 0; q < w.answers.size(); ++q)
    for (std::size_t i = 0; i < s.individuals; ++i) {
      const std::int32_t c = s.questions[q].codes[i];
      const std::string read = c == missingAnswer ? "" : s.questions[q].levels[static_cast<std::size_t>(c)];
      ASSERT_EQ(read, w.answers[q][i]) << "question " << q + 1 << ", individual " << i + 1;
    }
}

struct Case {
  const char* name;
  std::string eol;
  bool awkward;
};

class Pieces : public ::testing::TestWithParam<Case> {};

TEST_P(Pieces, ReadAsWrittenAtAnyCountOfThreads) {
  const Case& c = GetParam();
  TempFolder here;
  // Over a mebibyte: read in pieces by every thread.
  const Written w = survey(120000, c.eol, c.awkward, 7);
  ASSERT_GT(w.bytes.size(), 1u << 20);
  here.write("s.csv", w.bytes);
  for (int threads : {1, 3, 8}) {
    ReadOptions o;
    o.threads = threads;
    const Survey s = readCsvSurvey(here.path() / "s.csv", o);
    expectSame(s, w);
    // The categories in the byte order of their texts, whatever the pieces.
    for (const Question& q : s.questions) EXPECT_TRUE(std::is_sorted(q.levels.begin(), q.levels.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Pieces,
                         ::testing::Values(Case{"plainLf", "\n", false}, Case{"plainCrLf", "\r\n", false},
                                           Case{"quotedLf", "\n", true}, Case{"quotedCrLf", "\r\n", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Separators, SemicolonAndTabFoundByThemselves) {
  TempFolder here;
  here.write("semi.csv", "a;b;n\nx;\"p;q\";1,5\ny;r;2\n");
  ReadOptions o;
  o.numericColumns = {2};
  const Survey s = readCsvSurvey(here.path() / "semi.csv", o);
  EXPECT_EQ(s.questions[1].levels, (std::vector<std::string>{"p;q", "r"}));
  EXPECT_EQ(s.questions[2].values, (std::vector<double>{1.5, 2}));
  here.write("tab.tsv", "a\tb\nx y\tp\nz\tq\n");
  const Survey t = readCsvSurvey(here.path() / "tab.tsv", {});
  EXPECT_EQ(t.questions[0].levels, (std::vector<std::string>{"x y", "z"}));
}

// The names of the questions, the categories and the identifiers read as
// meridot-ca reads the names of a table: UTF-8 as it is, other bytes as
// Windows-1252 (Latin-1 among them), a byte that names no character '?',
// counted and noted.
TEST(Names, ReadAsMeridotCaReadsThem) {
  TempFolder here;
  here.write("latin.csv",
             "id,caf\xE9,b\x81\n"
             "Ren\xE9,th\xE9,x\n"
             "Zo\xEB,caf\xC3\xA9,y\n"
             "Ana,the,\x81z\n"
             "Bo,the,x\n");
  ReadOptions o;
  o.idColumn = 0;
  const Survey s = readCsvSurvey(here.path() / "latin.csv", o);
  ASSERT_EQ(s.questions.size(), 2u);
  EXPECT_EQ(s.questions[0].name, "caf\xC3\xA9");
  EXPECT_EQ(s.questions[1].name, "b?");
  // In the byte order of the texts as read.
  EXPECT_EQ(s.questions[0].levels, (std::vector<std::string>{"caf\xC3\xA9", "the", "th\xC3\xA9"}));
  EXPECT_EQ(s.questions[1].levels, (std::vector<std::string>{"x", "y", "?z"}));
  EXPECT_EQ(s.ids, (std::vector<std::string>{"Ren\xC3\xA9", "Zo\xC3\xAB", "Ana", "Bo"}));
  EXPECT_EQ(s.unmappedNameBytes, 2);
  const Indicator ind = prepare(s, {});
  EXPECT_NE(std::find_if(ind.notes.begin(), ind.notes.end(),
                         [](const Note& n) { return n.english == "2 byte(s) of the names are no character and are read as '?'"; }),
            ind.notes.end());
  // Valid UTF-8 throughout: nothing changed, nothing noted.
  here.write("utf8.csv", "q\xC3\xA9,r\nna\xC3\xAFve,\xE2\x82\xAC\nb,c\n");
  const Survey u = readCsvSurvey(here.path() / "utf8.csv", {});
  EXPECT_EQ(u.questions[0].name, "q\xC3\xA9");
  EXPECT_EQ(u.questions[1].levels, (std::vector<std::string>{"c", "\xE2\x82\xAC"}));
  EXPECT_EQ(u.unmappedNameBytes, 0);
}

}  // namespace
}  // namespace meridot::mca
