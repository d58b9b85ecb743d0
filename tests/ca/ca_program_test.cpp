// meridot-ca as its users run it: the report of a known table, the command
// line in any order, the files written, and every kind of bad table refused
// (or analysed with a note) without a file left behind.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <variant>

#include "ca/core/analysis.h"
#include "ca/program.h"
#include "ca/table.h"
#include "common/namesfile.h"
#include "companion/factors.h"
#include "companion/programs.h"
#include "support/companion_fixtures.h"
#include "support/ca_run.h"
#include "support/temp_folder.h"

namespace meridot::ca {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Ends in a slash, so a fixture's bare name can be appended directly. The tests need this full
// path because they otherwise name files relative to the temporary folder they work in.
const std::string fixtureDir = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/ca/";

// Sorted because a directory iterator gives its entries in no fixed order, and the callers compare
// the whole list at once. Subfolders are listed as well as files, which the test of a failed write
// relies on.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the fixture's own name, so that tests can pass "children.csv" to the program as a relative
// name and find the outputs beside it.
void copyFixture(const TempFolder& here, const std::string& name) {
  here.write(name + ".csv", companion::readWholeFile(fixtureDir + name + ".csv"));
}

// The figures of a peers file for one peer and quantity: (point, factor) -> value.
std::map<std::pair<int, int>, double> peerValues(const std::string& table, const std::string& peer,
                                                 const std::string& quantity) {
  // Cells are split at plain commas, with no quoting. A name or figure holding a comma would make
  // six fields, and its line would be passed over.
  std::istringstream in(companion::readWholeFile(fixtureDir + table + "_peers.csv"));
  std::map<std::pair<int, int>, double> values;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) f.push_back(cell);
    // Lines of another peer, another quantity or another number of fields are skipped, so a
    // heading needs no special case. For example, a line "FactoMineR,suprowcoord,15,1,0.21" gives
    // values[{15, 1}] = 0.21. A point or factor that is no number makes stoi throw, which fails
    // the test instead of dropping the figure.
    if (f.size() == 5 && f[0] == peer && f[1] == quantity) values[{std::stoi(f[2]), std::stoi(f[3])}] = std::stod(f[4]);
  }
  return values;
}

// Rounds as printf does, so the text can be searched for in a report that prints the same number
// of decimals. snprintf cuts the text at the buffer's 63 characters and never writes past it.
std::string fixedText(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Gives the first line that begins with start, or an empty string, which callers take as "not
// found". End start with a space where one label can begin another: "F1 " does not match the line
// of F10. The search begins at offset from, which must not exceed the length of the text or substr
// throws.
std::string lineStarting(const std::string& text, const std::string& start, std::size_t from = 0) {
  std::istringstream in(text.substr(from));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) return line;
  return "";
}

TEST(CaProgram, ChildrenReportShowsThePeersFigures) {
  TempFolder here;
  copyFixture(here, "children");
  const CaRun r = ca({"children.csv", "--sup-rows", "15-18", "--sup-cols", "6-8"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The eigenvalues, to the ten decimals printed.
  const auto eig = peerValues("children", "FactoMineR", "eig");
  // Five active columns (8 less the 3 supplementary) give 5 - 1 = 4 factors. Asserting the count
  // also keeps the loop below from passing over an empty map without checking anything.
  ASSERT_EQ(eig.size(), 4u);
  for (const auto& [key, value] : eig) {
    const std::string line = lineStarting(r.out, "F" + std::to_string(key.second) + " ");
    EXPECT_NE(line.find(fixedText(value, 10)), std::string::npos) << line;
  }
  const auto chisq = peerValues("children", "R", "chisq");
  EXPECT_NE(r.out.find("Chi-square: " + fixedText(chisq.begin()->second, 4)), std::string::npos) << r.out;
  // The degrees of freedom count active points alone: 18 - 4 = 14 rows and 8 - 3 = 5 columns, so
  // (14 - 1) x (5 - 1) = 52.
  EXPECT_NE(r.out.find("df: 52"), std::string::npos);
  // The supplementary rows, named, with their coordinates on the first factor (either sign).
  const std::size_t sup = r.out.find("Supplementary rows");
  ASSERT_NE(sup, std::string::npos);
  const auto coord = peerValues("children", "FactoMineR", "suprowcoord");
  const char* names[] = {"comfort", "disagreement", "world", "to_live"};
  for (int i = 15; i <= 18; ++i) {
    // Searching from the heading of the supplementary rows makes sure the name is found there and
    // not in an earlier section. The peers file numbers points from 1 as the command line does, so
    // point 15 is names[0].
    const std::string line = lineStarting(r.out, names[i - 15], sup);
    ASSERT_FALSE(line.empty()) << names[i - 15];
    const double v = coord.at({i, 1});
    // The sign of a factor is arbitrary, so two correct programs may give opposite coordinates.
    // Trying both v and -v accepts either, while the five decimals must still agree.
    EXPECT_TRUE(line.find(fixedText(v, 5)) != std::string::npos || line.find(fixedText(-v, 5)) != std::string::npos)
        << line << " / " << v;
  }
  EXPECT_NE(r.out.find("Supplementary columns"), std::string::npos);
  for (const char* name : {"unqualified", "university", "thirty", "more_fifty"})
    EXPECT_FALSE(lineStarting(r.out, name).empty()) << name;
}

TEST(CaProgram, OptionsAndTheTableInAnyOrder) {
  TempFolder here;
  copyFixture(here, "children");
  here.write("-odd.csv", companion::readWholeFile(fixtureDir + "children.csv"));
  // The first three orders ask for the same analysis, with values given after a space, after "="
  // or joined to the short option as in -k3. The fourth leaves out the supplementary rows, so its
  // figures differ by design.
  const std::vector<std::vector<std::string>> orders = {
      {"children.csv", "--sup-rows", "15-18", "--sup-cols=6-8", "-k", "3"},
      {"--sup-rows=15-18", "-k3", "children.csv", "--sup-cols", "6-8"},
      {"-k", "3", "--sup-cols", "6-8", "--sup-rows", "15-18", "--", "children.csv"},
      {"--dims=3", "--sup-cols", "6-8", "--", "-odd.csv", },
  };
  const CaRun first = ca(orders[0]);
  ASSERT_EQ(first.status, 0) << first.err;
  for (std::size_t k = 1; k < orders.size(); ++k) {
    const CaRun r = ca(orders[k]);
    ASSERT_EQ(r.status, 0) << r.err;
    // Only orders 1 and 2 must match order 0 byte for byte. Order 3 analyses all 18 rows as
    // active, so only its exit status is checked here.
    if (k < 3) {
      EXPECT_EQ(r.out, first.out) << "order " << k;
    }
  }
  const CaRun odd = ca({"--dims=3", "--sup-cols", "6-8", "--sup-rows", "15-18", "--", "-odd.csv"});
  // The same analysis under another name: only the title line differs.
  EXPECT_EQ(odd.out.substr(odd.out.find('\n')), first.out.substr(first.out.find('\n')));
  // Without "--" the name is taken for options.
  EXPECT_EQ(ca({"-odd.csv"}).status, 2);
}

TEST(CaProgram, HelpVersionAndWrongCommandLines) {
  // The test writes no children.csv: a request for help is answered with status 0 even when a
  // table is named beside it.
  const CaRun help = ca({"children.csv", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: meridot-ca"), std::string::npos);
  EXPECT_EQ(help.err, "");
  const CaRun version = ca({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The same test is used throughout for the prefix of messages.
  EXPECT_EQ(version.out.rfind("meridot-ca ", 0), 0u);
  struct UsageCase {
    std::vector<std::string> args;
    const char* says;
  };
  // Each command line must be refused for what it says, so the tables it names are never written.
  // Points are numbered from 1, which makes "--sup-cols 0" wrong, and "3-x" is a range without an
  // end. The dense method is refused for an .mtx table, and one file of all names cannot be
  // combined with a file of row names.
  const UsageCase cases[] = {
      {{}, "no table named"},
      {{"a.csv", "b.csv"}, "one table at a time"},
      {{"--bogus", "a.csv"}, "--bogus"},
      {{"--dims", "0", "a.csv"}, "--dims"},
      {{"--dims"}, "--dims"},
      {{"--sup-rows", "3-x", "a.csv"}, "--sup-rows"},
      {{"--sup-cols", "0", "a.csv"}, "--sup-cols"},
      {{"--method=fast", "a.csv"}, "--method"},
      {{"--threads=0", "a.csv"}, "--threads"},
      {{"--scree=gif", "a.csv"}, "--scree"},
      {{"a.xls"}, "a.xls"},
      {{"--method=dense", "t.mtx"}, "never held whole"},
      {{"--names", "x.NOM", "--row-names", "r.txt", "a.csv"}, "--names"},
  };
  for (const UsageCase& c : cases) {
    const CaRun r = ca(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    // Status 2 marks a wrong command line, while status 1 is kept for a table or file that fails,
    // so scripts can tell them apart. Adding a usage error with status 1 would break that rule.
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err.rfind("meridot-ca: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << ": " << r.err;
    EXPECT_NE(r.err.find("Try 'meridot-ca --help' for more information.\n"), std::string::npos) << r.err;
  }
}

// A small JSON reader, enough to read the document back.
struct Json {
  // The accessors below pick alternatives by position: 0 null, 1 number, 2 string, 3 array, 4
  // object, 5 boolean. Inserting or moving one means changing every index. Asking for the wrong
  // kind throws bad_variant_access, so a document of another shape fails the test instead of
  // giving a made-up value.
  std::variant<std::nullptr_t, double, std::string, std::vector<Json>, std::map<std::string, Json>, bool> v;
  // Uses at() on the object, so a missing key throws out_of_range. The [] of a map could not be
  // used on a const value and would otherwise add the key silently.
  const Json& operator[](const std::string& k) const { return std::get<4>(v).at(k); }
  const Json& operator[](std::size_t i) const { return std::get<3>(v).at(i); }
  double number() const { return std::get<1>(v); }
  bool truth() const { return std::get<5>(v); }
  bool isNull() const { return v.index() == 0; }
  // Counts the elements of an array only; on an object or a string it throws like the other
  // accessors.
  std::size_t size() const { return std::get<3>(v).size(); }
};

// Reads by recursive descent: value() looks at the next character, and calls itself for the
// members of objects and arrays. Between calls p stands on the first character not yet read, and
// every method must leave it so. Anything unexpected throws.
struct JsonReader {
  // A view, so the text must outlive the reading. In a call such as
  // JsonReader{here.read(...)}.document() the temporary string lives until the end of the whole
  // expression, and the Json returned holds its own copies.
  std::string_view s;
  std::size_t p = 0;
  void blanks() {
    while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
  }
  // Skips blanks before the character but none after it. Each caller that goes on to look at s[p]
  // itself must therefore call blanks() first.
  void expect(char c) {
    blanks();
    if (p >= s.size() || s[p] != c) throw std::runtime_error("JSON: '" + std::string(1, c) + "' expected at " + std::to_string(p));
    ++p;
  }
  // The opening quote is checked by expect, which also allows blanks before a key. A string that
  // never closes runs to the end of the document, where the second expect throws.
  std::string text() {
    expect('"');
    std::string out;
    while (p < s.size() && s[p] != '"') {
      if (s[p] == '\\') {
        ++p;
        if (s.at(p) == 'u') {
          // Four hexadecimal digits are turned into a single byte, which suits control characters:
          // 0009 becomes a tab. With the "u" at position 11 the digits stand at 12 to 15, so
          // adding 4 puts p on the last digit and the shared step below moves it to 16.
          out += static_cast<char>(std::stoi(std::string(s.substr(p + 1, 4)), nullptr, 16));
          p += 4;
        } else {
          // The character after the backslash is taken as it stands, which is right for an escaped
          // quote or backslash and keeps such a quote from ending the string.
          out += s[p];
        }
      } else {
        out += s[p];
      }
      ++p;
    }
    expect('"');
    return out;
  }
  Json value() {
    blanks();
    if (p >= s.size()) throw std::runtime_error("JSON: the document ends early");
    const char c = s[p];
    if (c == '{') {
      ++p;
      std::map<std::string, Json> m;
      blanks();
      // The empty object is handled apart because the loop below begins by demanding a key. at()
      // throws if the document stops after the brace. The comma operator steps past the closing
      // brace before the value is returned.
      if (s.at(p) == '}') return ++p, Json{m};
      for (;;) {
        std::string k = text();
        expect(':');
        m[k] = value();
        blanks();
        // After a comma the loop starts again at text(), which demands a quote, so a comma just
        // before the closing brace is refused.
        if (s.at(p) == ',') { ++p; continue; }
        expect('}');
        return Json{m};
      }
    }
    if (c == '[') {
      ++p;
      std::vector<Json> a;
      blanks();
      if (s.at(p) == ']') return ++p, Json{a};
      for (;;) {
        // A comma before the closing bracket is refused here too: value() then meets "]", which
        // begins no value, and throws.
        a.push_back(value());
        blanks();
        if (s.at(p) == ',') { ++p; continue; }
        expect(']');
        return Json{a};
      }
    }
    if (c == '"') return Json{text()};
    if (s.substr(p, 4) == "null") return p += 4, Json{nullptr};
    if (s.substr(p, 4) == "true") return p += 4, Json{true};
    if (s.substr(p, 5) == "false") return p += 5, Json{false};
    double d = 0;
    // from_chars ignores the locale and gives the nearest double to the decimal text. That lets
    // the tests compare figures read back with == when enough digits were written. A number out of
    // range is an error as well, not an infinity.
    auto [end, ec] = std::from_chars(s.data() + p, s.data() + s.size(), d);
    if (ec != std::errc()) throw std::runtime_error("JSON: no value at " + std::to_string(p));
    p = static_cast<std::size_t>(end - s.data());
    return Json{d};
  }
  Json document() {
    Json j = value();
    blanks();
    // Blanks, such as a final line break, may follow the value and nothing else. This catches a
    // report or a second document printed after the JSON.
    if (p != s.size()) throw std::runtime_error("JSON: text after the document");
    return j;
  }
};

// Fields are counted from 0: in "1,0.25,0.5" field 1 gives 0.25. An empty or non-numeric cell
// leaves the NaN in place, and as NaN equals nothing, a comparison with an expected figure then
// fails.
double csvNumber(const std::string& line, std::size_t field) {
  std::stringstream in(line);
  std::string cell;
  for (std::size_t k = 0; k <= field; ++k) std::getline(in, cell, ',');
  double v = std::nan("");
  std::from_chars(cell.data(), cell.data() + cell.size(), v);
  return v;
}

// A line break at the end of the text adds no empty last line, so the size is the heading plus the
// points and can be checked directly.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(CaProgram, FilesReadBackAndTheMapDrawsTheResult) {
  TempFolder here;
  copyFixture(here, "children");
  const CaRun r = ca({"-q", "children.csv", "--sup-rows", "15-18", "--sup-cols", "6-8", "-o", "res", "--csv",
                    "--json", "res.json", "--fac", "--scree=svg,png,pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The whole folder is compared, so an extra file fails the test as surely as one that is absent.
  // The names are in byte order: "-" comes before ".", and capitals before small letters, which
  // puts res.FAC and res.NOM ahead of res.json.
  EXPECT_EQ(filesIn(here.path()),
            (std::vector<std::string>{"children.csv", "res-cols.csv", "res-eig.csv", "res-rows.csv", "res-scree.pdf",
                                      "res-scree.png", "res-scree.svg", "res.FAC", "res.NOM", "res.json"}));
  Options o;
  // Options count points from 0 and the command line counts them from 1: rows 15-18 become 14 to
  // 17, and columns 6-8 become 5 to 7.
  o.supRows = {14, 15, 16, 17};
  o.supColumns = {5, 6, 7};
  const Result expected = analyse(readTable("children.csv"), o);

  const auto eig = linesOf(here.read("res-eig.csv"));
  ASSERT_EQ(eig.size(), 5u);
  EXPECT_EQ(eig[0], "factor,eigenvalue,singular_value,percent,cumulative_percent");
  // Compared for equality, not nearness: the CSV must carry enough digits for every double to read
  // back unchanged. Rounding figures in the file would fail here.
  for (int f = 0; f < 4; ++f) EXPECT_EQ(csvNumber(eig[static_cast<std::size_t>(f + 1)], 1), expected.eigenvalues[f]);
  EXPECT_NEAR(csvNumber(eig[4], 4), 100.0, 1e-9);
  const auto rows = linesOf(here.read("res-rows.csv"));
  // One heading, 14 active rows, then 4 supplementary ones. The first supplementary row is
  // therefore rows[1 + 14] = rows[15], and it keeps its number 15 in the table.
  ASSERT_EQ(rows.size(), 1u + 14 + 4);
  EXPECT_EQ(rows[1].rfind("active,1,money,", 0), 0u) << rows[1];
  // Fields 0 to 2 are the kind, the number and the name; the mass is field 3, and three more
  // figures come before the first coordinate at field 7.
  EXPECT_EQ(csvNumber(rows[1], 3), expected.rows.mass[0]);
  EXPECT_EQ(csvNumber(rows[1], 7), expected.rows.principal(0, 0));  // coord_F1
  EXPECT_EQ(rows[15].rfind("supplementary,15,comfort,", 0), 0u) << rows[15];
  EXPECT_EQ(csvNumber(rows[15], 7), expected.supRows.principal(0, 0));
  const auto cols = linesOf(here.read("res-cols.csv"));
  ASSERT_EQ(cols.size(), 1u + 5 + 3);

  const Json doc = JsonReader{here.read("res.json")}.document();
  EXPECT_EQ(doc["eigenvalues"].size(), 4u);
  EXPECT_EQ(doc["eigenvalues"][0]["value"].number(), expected.eigenvalues[0]);
  EXPECT_EQ(doc["chiSquare"].number(), expected.chiSquare);
  EXPECT_EQ(doc["degreesOfFreedom"].number(), 52);
  EXPECT_EQ(doc["rows"].size(), 14u);
  EXPECT_EQ(doc["supplementaryRows"].size(), 4u);
  EXPECT_EQ(std::get<std::string>(doc["supplementaryRows"][3]["name"].v), "to_live");
  EXPECT_EQ(doc["supplementaryColumns"][2]["cos2"][1].number(), expected.supColumns.cos2(2, 1));
  EXPECT_EQ(doc["columns"][4]["ctr"][0].number(), expected.columns.contribution(4, 0));

  const companion::FactorFile fac = companion::parseFactorFile(here.read("res.FAC"), "res.FAC");
  // Active and supplementary points go into the same file, 14 + 4 rows and 5 + 3 columns. Within
  // each kind the active ones come first.
  ASSERT_EQ(fac.rows, 18);
  ASSERT_EQ(fac.columns, 8);
  // The results file holds single precision, so the expected double is cast to float before the
  // comparison; without the cast equality would fail on rounding alone.
  EXPECT_EQ(fac.coords[0][0], static_cast<float>(expected.rows.principal(0, 0)));
  EXPECT_EQ(fac.coords[14][1], static_cast<float>(expected.supRows.principal(0, 1)));
  // The columns follow the 18 rows, and the 5 active columns come before the supplementary ones,
  // so index 23 is the first supplementary column.
  EXPECT_EQ(fac.coords[18 + 5][0], static_cast<float>(expected.supColumns.principal(0, 0)));
  const NamesFile nom = parseNamesFile(here.read("res.NOM"));
  const auto& names = nom.names;
  // The names follow the order of the points in the results file: 18 rows, then 8 columns, 26 in
  // all, with the first column at index 18. If the two orders parted, the map would label points
  // wrongly.
  ASSERT_EQ(names.size(), 26u);
  EXPECT_EQ(names[0], "money");
  EXPECT_EQ(names[18], "unqualified");
  ASSERT_TRUE(nom.table.has_value());
  EXPECT_EQ(nom.table->rows, 18);
  EXPECT_EQ(nom.table->columns, 8);

  std::ostringstream mapOut, mapErr;
  // The companion program reads the results just written, which checks the format from the
  // reader's side too. Its first argument is the program's own name, as in argv.
  EXPECT_EQ(companion::runMap({"meridot-map", "-q", "-f", "svg", "res.FAC"}, mapOut, mapErr), 0) << mapErr.str();
  const std::string map = here.read("res-F1F2.svg");
  EXPECT_NE(map.find("<svg"), std::string::npos);

  EXPECT_NE(here.read("res-scree.svg").find("<svg"), std::string::npos);
  // The first byte of a PNG signature is not a letter, so the check starts at the second.
  EXPECT_EQ(here.read("res-scree.png").substr(1, 3), "PNG");
  EXPECT_EQ(here.read("res-scree.pdf").substr(0, 5), "%PDF-");

  // JSON on standard output, after the report.
  const CaRun both = ca({"children.csv", "--json", "-", "-k", "2"});
  ASSERT_EQ(both.status, 0);
  // The document opens with a brace alone on its line, which tells its start from the report
  // before it. Adding 1 to the position skips the line break and leaves the reader on the brace.
  const std::size_t brace = both.out.find("\n{\n");
  ASSERT_NE(brace, std::string::npos);
  const Json two = JsonReader{both.out.substr(brace + 1)}.document();
  EXPECT_EQ(two["eigenvalues"].size(), 7u);  // every one, as the decomposition was complete
  // Asking for 2 factors limits the coordinates of each point but not the list of eigenvalues: all
  // 8 columns are active here, hence 8 - 1 = 7 of those.
  EXPECT_EQ(two["rows"][0]["coord"].size(), 2u);
}

TEST(CaProgram, AFailedWriteLeavesNoFile) {
  TempFolder here;
  copyFixture(here, "children");
  // A folder already bearing the JSON file's name makes that write fail whatever rights the user
  // running the tests has.
  fs::create_directory(here.path() / "taken.json");
  const CaRun r = ca({"children.csv", "--csv", "--fac", "--json", "taken.json", "-o", "res"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("meridot-ca: ", 0), 0u) << r.err;
  // The CSV and results files were asked for in the same run and must not remain once one output
  // has failed. The folder taken.json was there before and must stay.
  EXPECT_EQ(filesIn(here.path()), (std::vector<std::string>{"children.csv", "taken.json"}));
  const CaRun missing = ca({"children.csv", "--csv", "-o", "no/such/folder/res"});
  EXPECT_EQ(missing.status, 1);
  // The folders missing from the path are not created either: a new folder "no" would show in this
  // list.
  EXPECT_EQ(filesIn(here.path()), (std::vector<std::string>{"children.csv", "taken.json"}));
}

TEST(CaProgram, ProgressOnlyWhenAsked) {
  TempFolder here;
  copyFixture(here, "author");
  const CaRun quiet = ca({"author.csv", "--method=sparse"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  // The second argument of ca asks for progress, which otherwise stays off. It goes to the error
  // stream alone, so the report must equal that of the quiet run.
  const CaRun shown = ca({"author.csv", "--method=sparse"}, true);
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.err.find("reading author.csv"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("iterations: "), std::string::npos) << shown.err;
  EXPECT_EQ(shown.out, quiet.out);
}

// The timings' lines on the error stream: phase name -> (wall seconds, cores).
std::vector<std::pair<std::string, std::pair<double, double>>> timingLines(const std::string& err) {
  std::vector<std::pair<std::string, std::pair<double, double>>> lines;
  // Starts at the heading because messages or notes may stand before it. The heading must be
  // present: without it find gives npos and substr throws, so callers look for it first.
  std::istringstream in(err.substr(err.find("meridot-ca: timings")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    char name[32];
    double wall = -1, cores = -1;
    char tail[8] = "";
    long count = -1;
    // A line such as "  reading 0.012 s 1.0 cores" fills all four fields. "  products 42" stops
    // after two, since no "s" follows the 42, and falls to the next test. The widths 31 and 7
    // leave room in name and tail for the closing zero.
    if (std::sscanf(line.c_str(), "  %31s %lf s %lf %7s", name, &wall, &cores, tail) == 4 &&
        std::string(tail) == "cores")
      lines.push_back({name, {wall, cores}});
    else if (std::sscanf(line.c_str(), "  products %ld", &count) == 1 && count > 0)
      lines.push_back({"products", {static_cast<double>(count), 0}});
    else
      ADD_FAILURE() << "not a timing line: " << line;
  }
  return lines;
}

TEST(CaProgram, TimingsShowEveryPhaseRunOnTheErrorStreamAndChangeNothingElse) {
  TempFolder here;
  copyFixture(here, "author");
  // The phases are compared in order. Work that was not asked for has no line: "files" appears
  // with files to write, "report" with output on standard output (JSON included), and "products"
  // with the sparse method.
  struct TimingCase {
    std::vector<std::string> args;
    std::vector<std::string> phases;
  } cases[] = {
      {{"author.csv"}, {"reading", "preparation", "decomposition", "report", "total"}},
      {{"author.csv", "--method=sparse", "-q", "--csv"},
       {"reading", "preparation", "decomposition", "files", "total", "products"}},
      {{"author.csv", "-q", "--json=-"}, {"reading", "preparation", "decomposition", "report", "total"}},
      // The clusters between the files, whose time adds up in one line.
      {{"author.csv", "-q", "--clusters"}, {"reading", "preparation", "decomposition", "files", "clusters", "total"}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const CaRun plain = ca(c.args);
    std::vector<std::string> timedArgs = c.args;
    timedArgs.push_back("--timings");
    const CaRun timed = ca(timedArgs);
    ASSERT_EQ(timed.status, 0) << timed.err;
    EXPECT_EQ(timed.out, plain.out);
    // None of these runs gives a note or shows progress, so the timings must be the first thing on
    // the error stream.
    ASSERT_EQ(timed.err.rfind("meridot-ca: timings", 0), 0u) << timed.err;
    const auto lines = timingLines(timed.err);
    std::vector<std::string> names;
    double sum = 0;
    for (const auto& [name, figures] : lines) {
      names.push_back(name);
      EXPECT_GE(figures.first, 0) << name;
      EXPECT_GE(figures.second, 0) << name;
      // The phases must account for the whole run: their times, without the total itself and the
      // count of products, add up to the total within two milliseconds. A phase timed twice, or
      // long work outside any phase, would show here.
      if (name != "total" && name != "products") sum += figures.first;
    }
    EXPECT_EQ(names, c.phases);
    for (const auto& [name, figures] : lines) {
      if (name == "total") {
        EXPECT_NEAR(figures.first, sum, 0.002);
      }
    }
  }
  // A table refused: its message, then the phases run until then.
  here.write("bad.csv", "1,2\n3,x\n");
  const CaRun refused = ca({"bad.csv", "--timings"});
  EXPECT_EQ(refused.status, 1);
  const std::size_t message = refused.err.find("meridot-ca: bad.csv");
  const std::size_t timings = refused.err.find("meridot-ca: timings");
  EXPECT_LT(message, timings) << refused.err;
  if (timings != std::string::npos) {
    const auto lines = timingLines(refused.err);
    ASSERT_EQ(lines.size(), 2u) << refused.err;
    EXPECT_EQ(lines[0].first, "reading");
    EXPECT_EQ(lines[1].first, "total");
  }
}

TEST(CaProgram, TheBuiltProgramIsSilentOnAnErrorStreamThatIsNoTerminal) {
  TempFolder here;
  copyFixture(here, "children");
  // Runs the real executable through the shell, so that its own main and its check for a terminal
  // are exercised. With the error stream sent to a file, no progress may appear there.
  const std::string command = std::string(MERIDOT_COMPANION_DIR) +
                              "/meridot-ca children.csv --sup-rows 15-18 --sup-cols 6-8 >out.txt 2>err.txt";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(here.read("err.txt"), "");
  // The executable and the call inside the test process must print the same bytes, which lets the
  // other tests use the faster call.
  EXPECT_EQ(here.read("out.txt"), ca({"children.csv", "--sup-rows", "15-18", "--sup-cols", "6-8"}).out);
  const std::string bad = std::string(MERIDOT_COMPANION_DIR) + "/meridot-ca none.csv >out.txt 2>err.txt";
  const int status = std::system(bad.c_str());
  // system() returns a wait status, not the exit status itself: on Linux an exit with 1 comes back
  // as 256. The macros unpack it and also tell a normal exit from a death by signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(here.read("err.txt").find("none.csv"), std::string::npos);
}

// Bad tables: each is refused with a message that says where and why (exit
// status 1, nothing on standard output, no file written), or analysed with a
// note (exit status 0).
struct BadTable {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores, as GoogleTest requires.
  const char* label;
  // The ending matters as well as the name: the same bytes are read differently as .csv, .MAT or
  // .mtx.
  const char* file;
  // Written as a C string, so a table with a zero byte in it cannot be given here; the text would
  // end there.
  const char* bytes;
  std::vector<std::string> args;
  int status;
  // Pieces that must all occur in the error stream, in any order. An empty list is a claim too:
  // the error stream must then be empty.
  std::vector<std::string> says;
};

// GoogleTest finds this by the argument's type and prints the label when a case fails; without it
// the report would show the raw bytes of the struct.
void PrintTo(const BadTable& c, std::ostream* os) { *os << c.label; }

// Positions in messages count from 1. In CSV the column is the cell, with the row's name as the
// first: "y,4,-5,6" has -5 in column 3. In .mtx and .MAT it is the character: "2 2 -1" has -1 in
// column 5. For the share off the active columns, row r4 holds 5, 5, 5 and 7, where the 7 lies in
// a column left out, so 7 / 22 = 31.8 %. A table of rank 3 has only 2 factors, because one
// dimension is taken by the margins.
const BadTable badTables[] = {
    {"csv_negative", "t.csv", ",a,b,c\nx,1,2,3\ny,4,-5,6\nz,7,8,9\n", {}, 1, {"line 3, column 3", "negative value -5"}},
    {"csv_nan", "t.csv", ",a,b,c\nx,1,2,3\ny,4,NaN,6\nz,7,8,9\n", {}, 1, {"line 3, column 3", "NaN"}},
    {"csv_infinity", "t.csv", "1,2,3\n4,5,inf\n7,8,9\n", {}, 1, {"line 2, column 3", "inf"}},
    {"csv_text", "t.csv", ",a,b\nx,1,2\ny,3,lots\n", {}, 1, {"line 3, column 3", "not a number"}},
    {"csv_empty_cell", "t.csv", "1,2,3\n4,,6\n", {}, 1, {"line 2, column 2", "empty"}},
    {"mat_negative", "T.MAT", "3\r\n2\r\n1\r\n2\r\n3\r\n-4\r\n5\r\n6\r\n", {}, 1, {"line 6, column 1", "negative value -4"}},
    {"mat_text", "T.MAT", "2\r\n2\r\n1\r\nabc\r\n3\r\n4\r\n", {}, 1, {"line 4, column 1", "\"abc\" is not a number"}},
    {"mat_nan", "T.MAT", "2 2\r\n1 nan\r\n3 4\r\n", {}, 1, {"line 2, column 3", "NaN"}},
    {"mat_infinity", "T.MAT", "2 2\r\n1 2\r\n-inf 4\r\n", {}, 1, {"line 3, column 1", "infinite"}},
    {"mat_cut_short", "T.MAT", "2\r\n3\r\n1\r\n2\r\n", {}, 1, {"ends after 2 of the 6 values"}},
    {"mat_numbers_over", "T.MAT", "2\r\n2\r\n1\r\n2\r\n3\r\n4\r\n5\r\n", {}, 1, {"line 7, column 1", "more numbers"}},
    {"mat_bad_count", "T.MAT", "2.5\r\n2\r\n", {}, 1, {"line 1, column 1", "no count of rows"}},
    {"mtx_negative", "t.mtx", "%%MatrixMarket matrix coordinate real general\n% c\n3 3 3\n1 1 2\n2 2 -1\n3 3 4\n", {}, 1,
     {"line 5, column 5", "negative value -1"}},
    {"mtx_nan", "t.mtx", "%%MatrixMarket matrix coordinate real general\n2 2 2\n1 1 nan\n2 2 1\n", {}, 1, {"line 3, column 5", "NaN"}},
    {"mtx_outside", "t.mtx", "%%MatrixMarket matrix coordinate integer general\n2 2 1\n3 1 5\n", {}, 1, {"line 3, column 1", "outside the table"}},
    {"mtx_pattern", "t.mtx", "%%MatrixMarket matrix coordinate pattern general\n2 2 1\n1 1\n", {}, 1, {"line 1", "pattern"}},
    {"mtx_complex", "t.mtx", "%%MatrixMarket matrix coordinate complex general\n2 2 1\n1 1 1 0\n", {}, 1, {"line 1", "complex"}},
    {"mtx_array", "t.mtx", "%%MatrixMarket matrix array real general\n2 2\n1\n2\n3\n4\n", {}, 1, {"line 1", "coordinate"}},
    {"mtx_no_banner", "t.mtx", "2 2 1\n1 1 1\n", {}, 1, {"line 1", "banner"}},
    {"mtx_cut_short", "t.mtx", "%%MatrixMarket matrix coordinate real general\n2 2 3\n1 1 1\n2 2 1\n", {}, 1, {"ends after 2 of its 3 entries"}},
    {"mtx_text", "t.mtx", "%%MatrixMarket matrix coordinate real general\n2 2 2\n1 1 1\n2 x 1\n", {}, 1, {"line 4, column 3", "\"x\""}},
    {"one_row", "t.csv", "1,2,3\n", {}, 1, {"1 active row(s)", "at least 2"}},
    {"one_column", "t.csv", "1\n2\n3\n", {}, 1, {"1 active column(s)", "at least 2"}},
    {"one_row_left_with_zeros", "t.csv", ",a,b\nx,0,0\ny,1,2\nz,0,0\n", {}, 1,
     {"rows 1 (x), 3 (z) have a total of zero", "at least 2"}},
    {"one_column_after_supplementary", "t.csv", "1,2,3\n4,5,6\n", {"--sup-cols", "2-3"}, 1, {"1 active column(s)"}},
    {"rank_one", "t.csv", "1,2,3\n2,4,6\n3,6,9\n", {}, 1, {"rank 1"}},
    {"rank_one_truncated", "t.csv", "1,2,3\n2,4,6\n3,6,9\n", {"--method=sparse"}, 1, {"rank 1"}},
    {"rank_one_sparse", "t.mtx", "%%MatrixMarket matrix coordinate real general\n2 2 4\n1 1 1\n1 2 2\n2 1 2\n2 2 4\n", {},
     1, {"rank 1"}},
    {"supplementary_out_of_table", "t.csv", "1,2,3\n4,5,6\n7,8,10\n", {"--sup-rows", "4"}, 1,
     {"supplementary row 4", "3 rows"}},
    {"names_count", "t.csv", ",a,b\nx,1,2\ny,3,5\nz,5,6\n", {"--row-names", "t.csv"}, 1, {"4 names for the 3 rows"}},
    {"missing_file", "t.csv", "1,2\n3,4\n", {"--col-names", "none.txt"}, 1, {"none.txt"}},
    {"zero_row_left_out", "t.csv", ",a,b,c\nx,1,2,3\nnone,0,0,0\ny,4,5,1\nz,7,1,9\n", {}, 0,
     {"note: row 2 (none) has a total of zero and is left out"}},
    {"zero_column_left_out", "t.csv", "1,0,2,3\n4,0,5,1\n7,0,1,9\n", {}, 0,
     {"note: column 2 has a total of zero and is left out"}},
    {"every_row_supplementary", "t.csv", "1,2,3\n4,5,6\n7,8,10\n", {"--sup-rows", "1-3"}, 1,
     {"every row is supplementary: no active row is left"}},
    {"every_column_supplementary", "t.csv", "1,2,3\n4,5,6\n7,8,10\n", {"--sup-cols", "1-3"}, 1,
     {"every column is supplementary: no active column is left"}},
    {"na_in_an_active_cell", "t.csv", ",a,b,c\nx,1,NA,3\ny,4,5,6\nz,7,8,9\n", {}, 1,
     {"line 2, column 3 (row 1, column 2): a missing value", "--na=zero"}},
    {"empty_cell_in_an_active_cell", "t.csv", "\"\",\"a\",\"b\",\"c\"\n\"x\",1,2,3\n\"y\",4,5,\n\"z\",7,8,9\n", {}, 1,
     {"line 3, column 4 (row 2, column 3): a missing value", "--na=zero"}},
    {"na_read_as_zero", "t.csv", ",a,b,c\nx,1,NA,3\ny,4,5,6\nz,7,8,9\n", {"--na=zero"}, 0, {}},
    {"na_where_supplementary_points_meet", "t.csv", ",a,b,c,d\nx,1,2,3,1\ny,4,5,6,2\nz,7,8,1,3\nw,3,2,1,NA\n",
     {"--sup-rows", "4", "--sup-cols", "4"}, 0, {}},
    {"na_in_a_supplementary_row", "t.csv", ",a,b,c\nx,1,2,3\ny,4,5,6\nz,7,8,9\nw,3,NA,1\n", {"--sup-rows", "4"}, 0,
     {"note: supplementary row 4 (w): a missing value (NA) in an active column, not placed"}},
    {"na_in_a_supplementary_column", "t.csv", ",a,b,c,d\nx,1,2,3,NA\ny,4,5,6,2\nz,7,8,9,3\n", {"--sup-cols", "4"}, 0,
     {"note: supplementary column 4 (d): a missing value (NA) in an active row, not placed"}},
    {"supplementary_row_over_a_left_out_column", "t.csv", ",a,b,c,d\nr1,10,2,3,0\nr2,4,8,1,0\nr3,2,3,9,0\nr4,5,5,5,7\nr5,0,0,0,7\n",
     {"--sup-rows", "4,5"}, 0,
     {"note: column 4 (d) has a total of zero", "note: supplementary row 5 (r5): nothing in the active columns, not placed",
      "note: supplementary row 4 (r4) 31.8 %: that share of its total lies off the active columns"}},
    {"values_beyond_single_precision", "t.csv", ",a,b,c\nx,1e300,2e300,3e300\ny,4e300,5e300,6e300\nz,7e300,8e300,1e301\n", {},
     0, {}},
    {"rank_below_the_factors_asked", "t.csv", "1,2,3,4\n2,4,6,8\n1,0,1,0\n0,1,0,1\n", {"--dims", "3"}, 0,
     {"note: the active table has rank 3: 2 factors, not 3"}},
};

class CaBadTables : public ::testing::TestWithParam<BadTable> {};

TEST_P(CaBadTables, RefusedOrAnalysedWithANote) {
  const BadTable& c = GetParam();
  TempFolder here;
  here.write(c.file, c.bytes);
  std::vector<std::string> args = c.args;
  // Every kind of output is asked for, so that a refused table has each chance to leave something
  // behind. The bare --scree is not followed by its format: the next word starts with a dash and
  // is an option of its own.
  for (const char* a : {"--csv", "--fac", "--scree", "--json", "res.json", "-o", "res"}) args.emplace_back(a);
  args.emplace_back(c.file);
  const CaRun r = ca(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  // Notes and refusals alike begin with the program's name. A case with nothing to say must print
  // nothing, so a new note on a harmless table fails here.
  if (c.says.empty()) EXPECT_EQ(r.err, "");
  else EXPECT_EQ(r.err.rfind("meridot-ca: ", 0), 0u) << r.err;
  for (const std::string& s : c.says) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
  if (c.status != 0) {
    EXPECT_EQ(r.out, "");
    // Only the table itself may remain, which holds even where the fault is found late, such as a
    // rank of one after the table was read without error.
    EXPECT_EQ(filesIn(here.path()), std::vector<std::string>{c.file}) << "a file was left";
  } else {
    EXPECT_NE(r.out.find("Eigenvalues"), std::string::npos);
    EXPECT_TRUE(here.exists("res-rows.csv") && here.exists("res.FAC") && here.exists("res-scree.svg"));
  }
}

// The label replaces the default number in each test's name, so one case can be picked with a
// filter ending in "/csv_nan".
INSTANTIATE_TEST_SUITE_P(Cases, CaBadTables, ::testing::ValuesIn(badTables),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CaProgram, NamesFromTheSuitesNamesFileOrFromFilesNamed) {
  TempFolder here;
  // A table file as the suite writes it, and its names in code page 437 beside it.
  here.write("T.MAT", "3\r\n3\r\n 10 \r\n 2 \r\n 3 \r\n 1 \r\n 12 \r\n 4 \r\n 2 \r\n 3 \r\n 9 \r\n");
  // The literal is split after \x82 because a hexadecimal escape takes in every hexadecimal digit
  // that follows, and "b" is one. The byte 0x82 is an accented e in code page 437 and must come
  // out as the two UTF-8 bytes C3 A9. Three row names come first, then three column names.
  here.write("T.NOM", "Paris\r\nLyon\r\nNancy\r\nb\x82" "b\x82\r\nenfant\r\nadulte\r\n");
  const CaRun beside = ca({"T.MAT"});
  ASSERT_EQ(beside.status, 0) << beside.err;
  EXPECT_FALSE(lineStarting(beside.out, "Nancy ").empty()) << beside.out;
  EXPECT_FALSE(lineStarting(beside.out, "b\xC3\xA9" "b\xC3\xA9 ").empty()) << beside.out;
  // One file mixes both kinds of line ending and the next lacks the last line break: neither may
  // leave a stray character in a name or lose one. Names given by option take the place of those
  // in T.NOM.
  here.write("rows.txt", "un\ndeux\r\ntrois\n");
  here.write("cols.txt", "A\nB\nC");
  const CaRun named = ca({"--row-names", "rows.txt", "--col-names=cols.txt", "T.MAT"});
  ASSERT_EQ(named.status, 0) << named.err;
  for (const char* name : {"un ", "deux ", "trois ", "A ", "C "})
    EXPECT_FALSE(lineStarting(named.out, name).empty()) << name << named.out;
  here.write("other.NOM", "a\r\nb\r\n");
  const CaRun wrong = ca({"--names", "other.NOM", "T.MAT"});
  EXPECT_EQ(wrong.status, 1);
  // One names file serves rows and columns together, so it must hold 3 + 3 = 6 names; a wrong
  // count is refused, not filled up.
  EXPECT_NE(wrong.err.find("2 names for the 6 rows and columns"), std::string::npos) << wrong.err;
}

// The README's example on children as R's write.csv writes it (NA where the
// supplementary points meet), and a supplementary point not placed: a line
// without figures in the report, empty cells in CSV, null in JSON, no line in
// the results file for the map.
TEST(CaProgram, MissingValuesAndPointsNotPlacedInEveryOutput) {
  TempFolder here;
  here.write("children.csv", companion::readWholeFile(fixtureDir + "cases/childrenNAplaces.csv"));
  const CaRun r = ca({"children.csv", "--sup-rows", "15-18", "--sup-cols", "6-8", "--csv", "--json", "res.json",
                      "--fac", "-o", "res"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("supplementary row 15 (comfort): a missing value (NA) in an active column, not placed"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("supplementary column 7 (fifty): a missing value (NA) in an active row, not placed"),
            std::string::npos) << r.err;
  const std::string comfort = lineStarting(r.out, "comfort ");
  EXPECT_NE(comfort.find("not placed: a missing value in the active columns"), std::string::npos) << r.out;
  const auto rows = linesOf(here.read("res-rows.csv"));
  ASSERT_EQ(rows.size(), 1u + 14 + 4);
  // No mass, distance, inertia, quality, 4 coordinates, 8 figures left empty
  // as for every supplementary point, 4 squared cosines; none of its total off
  // the active columns.
  EXPECT_EQ(rows[15], "supplementary,15,comfort" + std::string(21, ',') + "0") << rows[15];
  EXPECT_EQ(rows[16].rfind("supplementary,16,disagreement,,0.", 0), 0u) << rows[16];
  const Json doc = JsonReader{here.read("res.json")}.document();
  // A point not placed keeps its position in the JSON, marked by "placed", and its arrays keep
  // their length with null inside, so readers can still go by index.
  const Json& comfortJson = doc["supplementaryRows"][0];
  EXPECT_FALSE(comfortJson["placed"].truth());
  EXPECT_TRUE(comfortJson["dist2"].isNull() && comfortJson["coord"][0].isNull() && comfortJson["cos2"][3].isNull());
  EXPECT_TRUE(doc["supplementaryRows"][1]["placed"].truth());
  EXPECT_EQ(doc["supplementaryRows"][1]["outside"].number(), 0);
  const companion::FactorFile fac = companion::parseFactorFile(here.read("res.FAC"), "res.FAC");
  // Unlike JSON and CSV, the results file drops points without coordinates: 14 + 3 rows and 5 + 2
  // columns are left.
  EXPECT_EQ(fac.rows, 17);
  EXPECT_EQ(fac.columns, 7);
  const NamesFile nom = parseNamesFile(here.read("res.NOM"));
  ASSERT_EQ(nom.names.size(), 24u);
  // The names file must drop the same points as the results file, so "disagreement" moves up to
  // index 14, where "comfort" would have been. Among the columns "fifty" is gone, and "more_fifty"
  // follows "thirty" directly.
  EXPECT_EQ(nom.names[14], "disagreement");
  EXPECT_EQ(nom.names[17 + 5], "thirty");
  EXPECT_EQ(nom.names[17 + 6], "more_fifty");

  // The README's example, the missing values where the supplementary points meet.
  here.write("children.csv", companion::readWholeFile(fixtureDir + "cases/childrenNA.csv"));
  const CaRun readme = ca({"children.csv", "--sup-rows", "15-18", "--sup-cols", "6-8"});
  ASSERT_EQ(readme.status, 0) << readme.err;
  EXPECT_EQ(readme.err, "");
  EXPECT_FALSE(lineStarting(readme.out, "to_live ").empty()) << readme.out;
  // Without the supplementary points, the first NA is an active cell.
  const CaRun active = ca({"children.csv"});
  EXPECT_EQ(active.status, 1);
  EXPECT_NE(active.err.find("children.csv: line 16, column 7 (row 15, column 6): a missing value"), std::string::npos)
      << active.err;
}

// A table whose total and chi-square lie near or beyond the largest double:
// the same figures as the table at its own scale, the chi-square in a form
// that fits the line.
TEST(CaProgram, ExtremeMagnitudesGiveTheFiguresOfTheTableAtItsOwnScale) {
  TempFolder here;
  const std::string table = companion::readWholeFile(fixtureDir + "occupation.csv");
  here.write("one.csv", table);
  for (const char* name : {"scaled300", "scaled307", "subnormal"})
    here.write(std::string(name) + ".csv", companion::readWholeFile(fixtureDir + "cases/" + name + ".csv"));
  const Result one = analyse(readTable("one.csv"), Options{});
  for (const char* name : {"scaled300", "scaled307", "subnormal"})
    for (Method m : {Method::Dense, Method::Sparse}) {
      // Multiplying a table by a constant leaves its profiles and relative masses unchanged, so
      // eigenvalues, coordinates and inertia must be those of the plain table. Both methods are
      // tried, as each could overflow or lose small values in its own sums.
      Options o;
      o.method = m;
      const Result r = analyse(readTable(std::string(name) + ".csv"), o);
      ASSERT_EQ(r.eigenvalues.size(), one.eigenvalues.size()) << name;
      // The tolerance is relative to the largest eigenvalue. Coordinates are compared below by
      // absolute value, since the sign of a factor may differ between runs.
      EXPECT_LE((r.eigenvalues - one.eigenvalues).cwiseAbs().maxCoeff(), 1e-14 * one.eigenvalues[0]) << name;
      EXPECT_LE((r.rows.principal.cwiseAbs() - one.rows.principal.cwiseAbs()).cwiseAbs().maxCoeff(), 1e-12) << name;
      EXPECT_NEAR(r.totalInertia, one.totalInertia, 1e-14 * one.totalInertia) << name;
    }
  const CaRun big = ca({"scaled300.csv"});
  ASSERT_EQ(big.status, 0) << big.err;
  EXPECT_FALSE(lineStarting(big.out, "Chi-square: 1.89662e+303   df: 49   p: 0").empty()) << big.out;
  const CaRun huge = ca({"scaled307.csv", "--json", "-", "-q"});
  ASSERT_EQ(huge.status, 0) << huge.err;
  const Json doc = JsonReader{huge.out}.document();
  // JSON has no way to write an infinity, so a total beyond the largest double is given as null.
  // The chi-square of the same table still fits and must be a number.
  EXPECT_TRUE(doc["total"].isNull()) << "a total beyond the doubles";
  EXPECT_NEAR(doc["chiSquare"].number(), 1.2429709561423648e+308, 1e-12 * 1.2429709561423648e+308);
}

TEST(CaProgram, ZeroRowIsNoActivePointButTheOthersAreAsWithoutIt) {
  TempFolder here;
  here.write("with.csv", ",a,b,c\nx,1,2,3\nnone,0,0,0\ny,4,5,1\nz,7,1,9\n");
  here.write("without.csv", ",a,b,c\nx,1,2,3\ny,4,5,1\nz,7,1,9\n");
  const Result with = analyse(readTable("with.csv"), Options{});
  const Result without = analyse(readTable("without.csv"), Options{});
  // The index keeps positions in the table as read, so row 1 is skipped and not renumbered.
  // Outputs use it to find a point's name and number.
  EXPECT_EQ(with.rows.index, (std::vector<std::ptrdiff_t>{0, 2, 3}));
  EXPECT_EQ(with.zeroRows, std::vector<std::ptrdiff_t>{1});
  ASSERT_EQ(with.eigenvalues.size(), without.eigenvalues.size());
  EXPECT_LE((with.eigenvalues - without.eigenvalues).cwiseAbs().maxCoeff(), 1e-15);
  EXPECT_LE((with.rows.principal.cwiseAbs() - without.rows.principal.cwiseAbs()).cwiseAbs().maxCoeff(), 1e-14);
  const CaRun r = ca({"with.csv"});
  // The row must still be mentioned as left out, but no line of points may begin with its name.
  EXPECT_NE(r.out.find("row none"), std::string::npos);
  EXPECT_TRUE(lineStarting(r.out, "none ").empty()) << "the zero row shows as a point";
}

// The report's lines of points are formatted in parts on several threads:
// the same bytes on any number of them, each figure as printf writes it.
TEST(CaProgram, TheReportIsTheSameOnAnyNumberOfThreads) {
  TempFolder here;
  // 5000 rows (parts of the report's work), the last 300 supplementary.
  std::string csv = ",a,b,c,d\n";
  // A fixed start and unsigned arithmetic, which wraps at 64 bits, give the same table on every
  // run and platform.
  std::uint64_t seed = 7;
  for (int i = 1; i <= 5000; ++i) {
    csv += "r" + std::to_string(i);
    for (int j = 0; j < 4; ++j) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // The upper bits are used because the low bits of such a generator repeat quickly. Adding 1
      // keeps every cell above zero, so no row is left out. One column per row runs to 40 and the
      // others to 9: row 5 has 5 % 4 = 1, so its large values fall in column b. This gives the
      // table clear factors.
      csv += "," + std::to_string(1 + (seed >> 33) % (j == i % 4 ? 40 : 9));
    }
    csv += "\n";
  }
  here.write("big.csv", csv);
  const CaRun one = ca({"big.csv", "--sup-rows", "4701-5000", "--threads", "1"});
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* threads : {"2", "5", "16"}) {
    const CaRun r = ca({"big.csv", "--sup-rows", "4701-5000", "--threads", threads});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, one.out) << threads << " threads";
  }
  Options o;
  // Rows 4701-5000 of the command line, counted from 0. As they come last and no row is zero,
  // active row n has the name "r" and n + 1, which the lines built below rely on.
  for (std::ptrdiff_t i = 4700; i < 5000; ++i) o.supRows.push_back(i);
  const Result result = analyse(readTable("big.csv"), o);
  ASSERT_EQ(result.rows.index.size(), 4700u);
  // Every active row's line, its supplementary rows' lines, in order, as printf writes them.
  std::size_t at = one.out.find("\nRows\n");
  ASSERT_NE(at, std::string::npos);
  for (std::size_t n = 0; n < result.rows.index.size(); ++n) {
    const auto i = static_cast<std::ptrdiff_t>(n);
    char line[128];
    // The pattern holds the line breaks on both sides, so it matches a whole line and not part of
    // one.
    std::snprintf(line, sizeof line, "\n%-6s%10.6f%11.6f%11.6f%11.4f\n", ("r" + std::to_string(n + 1)).c_str(),
                  result.rows.mass[i], result.rows.dist2[i], result.rows.inertia[i], result.rows.quality[i]);
    // Each search starts at the previous match, which proves the lines come in order. It must not
    // start after it: the break ending one line is the one that begins the next.
    at = one.out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line;
  }
  at = one.out.find("\nSupplementary rows\n", at);
  ASSERT_NE(at, std::string::npos);
  for (std::size_t n = 0; n < result.supRows.index.size(); ++n) {
    const auto i = static_cast<std::ptrdiff_t>(n);
    char line[160];
    // No line break ends this pattern, since further factors may follow the two checked here. The
    // share off the active columns is held as a fraction and printed as a percentage, hence the
    // factor 100.
    std::snprintf(line, sizeof line, "\n%-6s%11.6f%9.2f | %9.5f%7.4f | %9.5f%7.4f", ("r" + std::to_string(n + 4701)).c_str(),
                  result.supRows.dist2[i], 100 * result.supRows.outside[i], result.supRows.principal(i, 0),
                  result.supRows.cos2(i, 0), result.supRows.principal(i, 1), result.supRows.cos2(i, 1));
    at = one.out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line;
  }
}

}  // namespace
}  // namespace meridot::ca
