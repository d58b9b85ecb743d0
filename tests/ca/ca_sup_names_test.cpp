// Supplementary rows and columns chosen by name: the same analysis as by
// number, however the names are given; a name no point has, or that several
// points share, refused by its name with nothing written.
#include <gtest/gtest.h>

#include "ca/pointnames.h"
#include "companion/support.h"
#include "support/compressed_tables.h"
#include "support/temp_folder.h"

namespace meridot::ca {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

const std::string fixtureDir = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/ca/";

test::ProgramResult ca(const std::vector<std::string>& args) { return test::runMeridotCa(args); }

TEST(SupByName, TheSameAnalysisAsByNumber) {
  TempFolder here;
  here.write("children.csv", companion::readWholeFile(fixtureDir + "children.csv"));
  // Rows 15-18 and columns 6-8, with CR LF, a byte order mark, a blank line and a name given twice.
  here.write("rows.txt", "\xEF\xBB\xBF" "comfort\r\ndisagreement\r\n\r\nworld\r\nto_live\r\ncomfort");
  here.write("cols.txt", "thirty\nfifty\nmore_fifty\n");
  const auto numbers = ca({"children.csv", "--sup-rows", "15-18", "--sup-cols", "6-8", "--json", "numbers.json"});
  ASSERT_EQ(numbers.status, 0) << numbers.err;
  const std::vector<std::vector<std::string>> ways = {
      {"--sup-rows", "name:comfort,disagreement,world,to_live", "--sup-cols", "name:thirty,fifty,more_fifty"},
      {"--sup-rows-file", "rows.txt", "--sup-cols-file", "cols.txt"},
      // Numbers and names together, some of them twice.
      {"--sup-rows", "15,16", "--sup-rows=name:world,to_live,world", "--sup-rows", "name:comfort", "--sup-cols", "6",
       "--sup-cols", "name:fifty,more_fifty"},
      {"--sup-rows", "15-17", "--sup-rows-file", "rows.txt", "--sup-cols-file=cols.txt", "--sup-cols", "name:thirty"},
  };
  for (std::vector<std::string> args : ways) {
    SCOPED_TRACE(args[1]);
    args.insert(args.begin(), "children.csv");
    args.insert(args.end(), {"--json", "names.json"});
    const auto named = ca(args);
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, numbers.out);
    EXPECT_EQ(here.read("names.json"), here.read("numbers.json"));
  }
}

TEST(SupByName, NamesOfASparseTableFromItsNamesFilesAndOfLinesWithoutEntries) {
  TempFolder here;
  // Row 3 holds nothing: a supplementary row without entries is not placed, by name as by number.
  here.write("t.mtx", "%%MatrixMarket matrix coordinate real general\n4 3 7\n1 1 4\n1 2 1\n2 2 5\n2 3 2\n4 1 1\n4 3 6\n1 3 2\n");
  here.write("rows.txt", "Lyon\nS\xC3\xA8te\nNice\nBrest\n");
  here.write("cols.txt", "a\nb\nc\n");
  const std::vector<std::string> common{"t.mtx", "--row-names", "rows.txt", "--col-names", "cols.txt", "-q", "--json"};
  std::vector<std::string> byNumber = common, byName = common;
  byNumber.insert(byNumber.end(), {"numbers.json", "--sup-rows", "2,3"});
  byName.insert(byName.end(), {"names.json", "--sup-rows", "name:S\xC3\xA8te,Nice"});
  const auto numbers = ca(byNumber), names = ca(byName);
  ASSERT_EQ(numbers.status, 0) << numbers.err;
  ASSERT_EQ(names.status, 0) << names.err;
  EXPECT_EQ(names.err, numbers.err);
  EXPECT_NE(names.err.find("supplementary row 3 (Nice): nothing in the active columns, not placed"), std::string::npos)
      << names.err;
  EXPECT_EQ(here.read("names.json"), here.read("numbers.json"));
}

TEST(SupByName, UnknownSharedOrMissingNamesAreRefusedByName) {
  TempFolder here;
  here.write("t.csv", ",a,b,c\nParis,4,1,2\nLyon,1,5,2\nparis,3,3,1\nLyon,2,2,2\nNice,1,1,1\n");
  here.write("t.mtx", "%%MatrixMarket matrix coordinate real general\n2 2 3\n1 1 1\n2 2 1\n1 2 3\n");
  here.write("names.txt", "Nice\nMarseille\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string words;
  };
  const Case cases[] = {
      {{"t.csv", "--sup-rows", "name:Nice,Toulouse"}, 1, "supplementary row \"Toulouse\": no row of the table has that name"},
      {{"t.csv", "--sup-rows", "name:PARIS"}, 1, "no row of the table has that name (there is \"Paris\")"},
      {{"t.csv", "--sup-rows", "name:Lyon"}, 1, "supplementary row \"Lyon\": 2 rows have that name (2,4)"},
      {{"t.csv", "--sup-rows-file", "names.txt"}, 1, "supplementary row \"Marseille\": no row"},
      {{"t.csv", "--sup-cols", "name:b,d"}, 1, "supplementary column \"d\": no column of the table has that name"},
      {{"t.csv", "--sup-rows-file", "none.txt"}, 1, "none.txt"},
      {{"t.mtx", "--sup-cols", "name:x"}, 1, "supplementary columns by name: the table has no column names"},
      {{"t.csv", "--sup-rows", "name:Nice,,Paris"}, 2, "--sup-rows name: takes names separated by commas, none empty"},
      {{"t.csv", "--sup-cols=name:"}, 2, "--sup-cols name: takes names"},
      {{"t.csv", "--sup-rows", "Paris"}, 2, "or names: name:Paris,Lyon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--csv", "-o", "out", "--json", "out.json"});
    const auto r = ca(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_FALSE(here.exists("out.json"));
    EXPECT_FALSE(here.exists("out-rows.csv"));
  }
  // A name shared by two rows is no fault while it is not asked for.
  const auto other = ca({"t.csv", "--sup-rows", "name:Nice", "-q"});
  EXPECT_EQ(other.status, 0) << other.err;
}

TEST(SupByName, TheNamesOfAList) {
  EXPECT_EQ(parseNameList("Paris,Lyon"), (std::vector<std::string>{"Paris", "Lyon"}));
  EXPECT_EQ(parseNameList("S\xC3\xA8te"), (std::vector<std::string>{"S\xC3\xA8te"}));
  // A name that is no UTF-8 read as the names of a CSV file are (Windows-1252).
  EXPECT_EQ(parseNameList("S\xE8te"), (std::vector<std::string>{"S\xC3\xA8te"}));
  EXPECT_EQ(parseNameList(" a b "), (std::vector<std::string>{" a b "}));
  for (const char* bad : {"", ",", "a,", ",a", "a,,b"}) EXPECT_FALSE(parseNameList(bad)) << bad;
}

}  // namespace
}  // namespace meridot::ca
