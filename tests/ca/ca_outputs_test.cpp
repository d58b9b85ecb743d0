// meridot-ca's CSV files and JSON document: the same bytes as the files kept
// in tests/ca/golden/outputs (written by the program before its writers were
// made parallel) at any number of threads; the separator and the decimal
// comma that a spreadsheet set for French reads; the separators refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <map>
#include <sstream>

#include "ca/program.h"
#include "companion/numberform.h"
#include "companion/spreadsheet.h"
#include "companion/support.h"
#include "support/ca_tables.h"
#include "support/built_run.h"
#include "support/ca_run.h"
#include "support/temp_folder.h"

namespace meridot::ca {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

const fs::path source = MERIDOT_SOURCE_DIR;
const fs::path golden = source / "tests/ca/golden/outputs";

// The tables the kept runs read, copied into the folder of a run.
void copyTables(const TempFolder& here) {
  for (const fs::path& t : {golden / "names.csv", golden / "gaps.mtx", source / "tests/readme/children.csv",
                            source / "tests/readme/corpus.mtx", source / "tests/peers/ca/cases/childrenNAplaces.csv",
                            source / "tests/peers/author.mat"})
    here.write(t.filename().string(), companion::readWholeFile(t));
}

struct KeptCase {
  std::string name;
  std::vector<std::string> args;
};

// tests/ca/golden/outputs/cases.txt: a name and the arguments, one case a line.
std::vector<KeptCase> keptCases() {
  std::vector<KeptCase> cases;
  std::ifstream in(golden / "cases.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    KeptCase c;
    words >> c.name;
    for (std::string w; words >> w;) c.args.push_back(w);
    cases.push_back(c);
  }
  return cases;
}

std::vector<std::string> keptFiles(const std::string& name) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(golden / name)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(CaOutputs, EveryKeptRunWritesTheSameBytesAtAnyNumberOfThreads) {
  const std::vector<KeptCase> cases = keptCases();
  ASSERT_EQ(cases.size(), 10u);
  for (const KeptCase& c : cases)
    for (const char* threads : {"1", "3", "16"}) {
      SCOPED_TRACE(c.name + " --threads=" + threads);
      TempFolder here;
      copyTables(here);
      std::vector<std::string> args = c.args;
      args.push_back(std::string("--threads=") + threads);
      const CaRun r = ca(args);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::vector<std::string> files = keptFiles(c.name);
      ASSERT_FALSE(files.empty());
      for (const std::string& f : files) {
        ASSERT_TRUE(here.exists(f)) << f;
        EXPECT_TRUE(here.read(f) == companion::readWholeFile(golden / c.name / f)) << f << " differs from the kept file";
      }
    }
}

// A table large enough that its lists are made in many blocks, by several threads.
TEST(CaOutputs, ALargeTableWritesTheSameBytesByOneThreadOrMany) {
  TempFolder here;
  tables::SparseParams p;
  p.rows = 9000;
  p.cols = 12000;
  p.nonZeros = 90000;
  p.seed = 5;
  ASSERT_TRUE(tables::writeMatrixMarket(tables::sparseTable(p), (here.path() / "big.mtx").string()));
  std::map<std::string, std::string> first;
  for (const char* threads : {"1", "4", "15"}) {
    SCOPED_TRACE(std::string("--threads=") + threads);
    const CaRun r = ca({"big.mtx", "-k", "3", "--sup-rows", "1-5000", "--sup-cols", "7-9", "--csv", "--json", "big.json",
                        "-q", std::string("--threads=") + threads});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* f : {"big-rows.csv", "big-cols.csv", "big-eig.csv", "big.json"}) {
      const std::string bytes = here.read(f);
      if (first.count(f) == 0) first[f] = bytes;
      else EXPECT_TRUE(bytes == first[f]) << f << " differs from the file of one thread";
    }
  }
  // Every point once, in order: the blocks follow each other.
  std::istringstream rows(first["big-rows.csv"]);
  std::string line;
  std::getline(rows, line);
  int active = 0, supplementary = 0;
  long last = 0;
  while (std::getline(rows, line)) {
    const std::size_t comma = line.find(',');
    const long index = std::stol(line.substr(comma + 1));
    if (line.rfind("active,", 0) == 0) {
      ++active;
      EXPECT_GT(index, last);
      last = index;
    } else {
      ++supplementary;
      EXPECT_EQ(index, supplementary) << line;
    }
  }
  EXPECT_EQ(supplementary, 5000);
  EXPECT_EQ(active, 4000);
  const std::string& json = first["big.json"];
  EXPECT_EQ(json.substr(json.size() - 3), "\n}\n");
}

// The fields of the lines of a CSV text (quoted fields with their quotes doubled).
std::vector<std::vector<std::string>> csvRecords(const fs::path& file, char separator) {
  std::vector<std::vector<std::string>> records;
  companion::CsvReader reader(file, separator, file.string());
  for (companion::CsvRecord r; reader.next(r);) records.push_back(r.fields);
  return records;
}

// With ';' and the decimal comma every file holds the same fields as with ','
// and the point, the names quoted by the separator they meet, and a
// spreadsheet's reading of each number (companion/numberform.h) gives back the
// very double of the file written with a point.
TEST(CaOutputs, SemicolonAndDecimalCommaReadBackAsTheSameDoubles) {
  struct Case {
    std::string kept, table;
    std::vector<std::string> args, files;
  } cases[] = {
      {"names", "names.csv", {"--csv"}, {"names-eig.csv", "names-rows.csv", "names-cols.csv"}},
      {"children-na", "childrenNAplaces.csv", {"--sup-rows", "15-18", "--sup-cols", "6-8", "--csv"},
       {"childrenNAplaces-rows.csv", "childrenNAplaces-cols.csv"}},
      {"children-clusters", "children.csv", {"--clusters", "--csv"},
       {"children-clusters.csv", "children-clusters-desc.csv", "children-rows.csv"}},
      {"children-axes", "children.csv", {"--describe-axes"}, {"children-axes-desc.csv"}},
  };
  for (const Case& c : cases)
    for (const char* separator : {";", "tab", "|"}) {
      SCOPED_TRACE(c.kept + " " + separator);
      TempFolder here;
      copyTables(here);
      std::vector<std::string> args = c.args;
      args.insert(args.begin(), c.table);
      for (const char* a : {"--csv-separator", separator, "--decimal-comma", "-q"}) args.push_back(a);
      const CaRun r = ca(args);
      ASSERT_EQ(r.status, 0) << r.err;
      const char sep = separator == std::string("tab") ? '\t' : separator[0];
      for (const std::string& f : c.files) {
        SCOPED_TRACE(f);
        const auto written = csvRecords(here.path() / f, sep);
        const auto kept = csvRecords(golden / c.kept / f, ',');
        ASSERT_EQ(written.size(), kept.size());
        int numbers = 0;
        for (std::size_t line = 0; line < kept.size(); ++line) {
          ASSERT_EQ(written[line].size(), kept[line].size()) << "line " << line + 1;
          for (std::size_t k = 0; k < kept[line].size(); ++k) {
            const std::string& a = written[line][k];
            const std::string& b = kept[line][k];
            double withPoint = 0, withComma = 0;
            if (line > 0 && companion::parseCellNumber(b, false, withPoint) == companion::CellNumber::Number &&
                b.find_first_not_of("0123456789") != std::string::npos) {
              ASSERT_EQ(companion::parseCellNumber(a, true, withComma), companion::CellNumber::Number) << a;
              EXPECT_EQ(withComma, withPoint) << a << " against " << b;
              EXPECT_EQ(a.find('.'), std::string::npos) << a;
              ++numbers;
            } else {
              EXPECT_EQ(a, b) << "line " << line + 1 << " field " << k + 1;
            }
          }
        }
        EXPECT_GT(numbers, 0);
      }
      // The quoting follows the separator: "a,b" needs none with ';', "semi;colon" needs it.
      if (c.kept == "names" && sep == ';') {
        const std::string cols = here.read("names-cols.csv");
        EXPECT_NE(cols.find(";a,b;"), std::string::npos) << cols;
        EXPECT_NE(cols.find(";\"semi;colon\";"), std::string::npos) << cols;
      }
    }
}

TEST(CaOutputs, SeparatorsThatCannotWorkAreRefused) {
  TempFolder here;
  copyTables(here);
  struct Case {
    std::vector<std::string> args;
    std::string says;  // "" for a run that works
  } cases[] = {
      {{"--csv", "--decimal-comma"}, "--decimal-comma needs a separator other than ','"},
      {{"--csv", "--csv-separator", ",", "--decimal-comma"}, "--decimal-comma needs a separator other than ','"},
      {{"--csv", "--csv-separator", "comma", "--decimal-comma"}, "--decimal-comma needs a separator other than ','"},
      {{"--csv", "--csv-separator", "\""}, "cannot be a quote"},
      {{"--csv", "--csv-separator", "'"}, "cannot be a quote"},
      {{"--csv", "--csv-separator", "\n"}, "no line end"},
      {{"--csv", "--csv-separator", "\r"}, "no line end"},
      {{"--csv", "--csv-separator", "7"}, "which the figures or the headings hold"},
      {{"--csv", "--csv-separator", "."}, "which the figures or the headings hold"},
      {{"--csv", "--csv-separator", "-"}, "which the figures or the headings hold"},
      {{"--csv", "--csv-separator", "e"}, "which the figures or the headings hold"},
      {{"--csv", "--csv-separator", "_"}, "which the figures or the headings hold"},
      {{"--csv", "--csv-separator", "\xC3\xA9"}, "takes one character"},
      {{"--csv", "--csv-separator", "\xA7"}, "one character of ASCII text"},
      {{"--csv", "--csv-separator", ""}, "takes one character"},
      {{"--csv", "--csv-separator", ";;"}, "takes one character"},
      {{"--csv-separator", ";"}, "give --csv, --clusters or --describe-axes"},
      {{"--decimal-comma", "--csv-separator", ";", "--json", "x.json"}, "give --csv, --clusters or --describe-axes"},
      {{"--csv", "--csv-separator", "semicolon", "--decimal-comma"}, ""},
      {{"--csv", "--csv-separator", "\\t", "--decimal-comma"}, ""},
      {{"--csv", "--csv-separator", " "}, ""},
      {{"--clusters", "--csv-separator", ":", "--decimal-comma"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"children.csv", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const std::string& a : c.args) line += "[" + a + "] ";
    SCOPED_TRACE(line);
    const CaRun r = ca(args);
    if (c.says.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(here.exists("children-rows.csv"));
    EXPECT_FALSE(here.exists("children-clusters.csv"));
  }
}

// The workbook goes through the companions' one writer: a new file put in place
// once complete, never over a file read, never into standard output, a device
// or a pipe (a zip archive is no stream); the read-back of its cells is
// tests/ca/files/workbook_test.py.
TEST(CaOutputs, TheWorkbookIsWrittenOnlyAsANewFile) {
  TempFolder here;
  copyTables(here);
  ASSERT_EQ(mkfifo((here.path() / "pipe.xlsx").c_str(), 0644), 0);
  ASSERT_EQ(mknod((here.path() / "device.xlsx").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
  here.write("old.xlsx", "the old workbook");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--xlsx", "-"}, 1, "cannot go to standard output"},
      {{"--xlsx", "pipe.xlsx"}, 1, "pipe.xlsx: is not a regular file"},
      {{"--xlsx", "device.xlsx"}, 1, "device.xlsx: is not a regular file"},
      {{"--xlsx", "children.csv"}, 1, "is the file read"},
      {{"--xlsx", "."}, 1, "is a folder"},
      {{"--xlsx", "old.xlsx", "--json", "old.xlsx"}, 1, "named twice"},
      {{"--xlsx", "old.xlsx", "--clusters", "--max-clusters=2"}, 2, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"children.csv", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[1]);
    const CaRun r = ca(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(here.read("old.xlsx"), "the old workbook");
  EXPECT_TRUE(fs::is_fifo(here.path() / "pipe.xlsx"));
  EXPECT_EQ(here.read("children.csv"), companion::readWholeFile(source / "tests/readme/children.csv"));
  // A workbook in place of the old file, with the mode of the old file.
  fs::permissions(here.path() / "old.xlsx", fs::perms(0640));
  const CaRun r = ca({"children.csv", "-q", "--xlsx", "old.xlsx", "--clusters"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(here.read("old.xlsx").substr(0, 4), std::string("PK\x03\x04"));
  EXPECT_EQ(fs::status(here.path() / "old.xlsx").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_TRUE(test::hiddenFiles(here.path()).empty());
}

}  // namespace
}  // namespace meridot::ca
