// What the companion programs and meridot-ca read, end to end: the built
// programs run as processes on small files in a test folder, each case of the
// tables below checking the exit status, the messages, and the files written
// with what they must (and must not) hold.
//  - cost that follows the file: sizes declared far beyond what a file holds,
//    and lists of points far beyond the table, run under a limit of address
//    space (in the plain build; the sanitizer reserves far more than any limit);
//  - names in another encoding, read once for every program;
//  - names that hold control characters or formulas;
//  - what one program writes, the others read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace meridot::test {
namespace {

namespace fs = std::filesystem;

// The address space a case gets when it asks for a limit: a few times what the
// programs need for a small table, far below what a declared size would take.
constexpr rlim_t memoryLimit = rlim_t{160} << 20;

struct Run {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out, err;
};

// Runs a companion program of the build in the current folder, standard
// input empty, standard output and error kept; under the memory limit when asked.
Run runCompanion(const std::string& program, const std::vector<std::string>& args, bool limited) {
  const fs::path outFile = fs::current_path() / ".run-out", errFile = fs::current_path() / ".run-err",
                 inFile = fs::current_path() / ".run-in";
  std::ofstream(inFile).close();
  const std::string exe = std::string(MERIDOT_COMPANION_DIR) + "/" + program;
  std::vector<char*> argv;
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(inFile.c_str(), O_RDONLY);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (limited) {
      const rlimit limit{memoryLimit, memoryLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    setenv("LC_ALL", "C", 1);
    unsetenv("LANGUAGE");
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  Run r;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto slurp = [](const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  r.out = slurp(outFile);
  r.err = slurp(errFile);
  for (const fs::path& p : {outFile, errFile, inFile}) fs::remove(p);
  return r;
}

constexpr bool sanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

// One step of a case: a program, its arguments, how it must end.
struct Step {
  std::string program;
  std::vector<std::string> args;
  int status = 0;
  std::vector<std::string> errHas = {};   // each in the messages
  std::vector<std::string> outHas = {};   // each on standard output
  std::vector<std::string> outLacks = {};
  std::vector<std::string> errLacks = {};
};

// A file after the steps: texts it must hold, texts it must not.
struct FileCheck {
  std::string name;
  std::vector<std::string> has = {}, lacks = {};
};

struct Case {
  std::string name;
  std::map<std::string, std::string> files;  // written before the first step
  std::vector<Step> steps;
  std::vector<FileCheck> after = {};         // files that must exist
  std::vector<std::string> absent = {};      // files that must not
  bool limited = false;                      // under the memory limit
};

void runCase(const Case& c) {
  TempFolder folder;
  for (const auto& [name, bytes] : c.files) folder.write(name, bytes);
  for (const Step& s : c.steps) {
    const Run r = runCompanion(s.program, s.args, c.limited && !sanitized);
    SCOPED_TRACE(s.program + " ...: " + r.err);
    EXPECT_EQ(r.status, s.status);
    for (const std::string& t : s.errHas) EXPECT_NE(r.err.find(t), std::string::npos) << "messages lack: " << t;
    for (const std::string& t : s.outHas) EXPECT_NE(r.out.find(t), std::string::npos) << "output lacks: " << t;
    for (const std::string& t : s.outLacks) EXPECT_EQ(r.out.find(t), std::string::npos) << "output holds: " << t;
    for (const std::string& t : s.errLacks) EXPECT_EQ(r.err.find(t), std::string::npos) << "messages hold: " << t;
  }
  for (const FileCheck& f : c.after) {
    ASSERT_TRUE(folder.exists(f.name)) << f.name;
    const std::string bytes = folder.read(f.name);
    for (const std::string& t : f.has) EXPECT_NE(bytes.find(t), std::string::npos) << f.name << " lacks: " << t;
    for (const std::string& t : f.lacks) EXPECT_EQ(bytes.find(t), std::string::npos) << f.name << " holds: " << t;
  }
  for (const std::string& name : c.absent) EXPECT_FALSE(folder.exists(name)) << name;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CompanionReads : public ::testing::TestWithParam<Case> {};
TEST_P(CompanionReads, EndsAsItShould) { runCase(GetParam()); }
std::string caseName(const ::testing::TestParamInfo<Case>& i) { return i.param.name; }

const std::string banner = "%%MatrixMarket matrix coordinate real general\n";

// A table of the suite of 18 rows and 2 columns.
std::string suiteTable18() {
  std::string s = "18\r\n2\r\n";
  for (int k = 0; k < 36; ++k) s += std::to_string(k % 5 + 1) + "\r\n";
  return s;
}

// ---- cost that follows the file ----

const Case costCases[] = {
    {"declared_a_billion_square",
     {{"big.mtx", banner + "999999999 999999999 4\n1 1 3\n1 5 1\n7 1 2\n7 5 6\n"}},
     {{"meridot-ca", {"big.mtx", "--json", "big.json", "--csv", "--fac"}, 0,
       {"note: rows 2, 3, 4, 5, 6, 8, 9, 10 and 999999989 more have a total of zero and are left out",
        "note: columns 2, 3, 4, 6, 7, 8, 9, 10 and 999999989 more have a total of zero and are left out"},
       {"Active table: 2 rows, 2 columns, total 12",
        "Left out (a total of zero): rows 2 to 6; rows 8 to 999999999; columns 2 to 4; columns 6 to 999999999"}},
      // What it wrote for the map is read, with the numbers of the file as names.
      {"meridot-fac2csv", {"big.FAC", "-o", "coord.csv"}, 0}},
     {{"big.json", {"\"emptyRows\": [[2, 6], [8, 999999999]]", "\"emptyColumns\": [[2, 4], [6, 999999999]]",
                    "{\"index\": 7, \"name\": \"7\""}},
      {"big-rows.csv", {"active,1,1,", "active,7,7,"}},
      {"big-cols.csv", {"active,1,1,", "active,5,5,"}},
      {"coord.csv", {"row,1,1,", "row,2,7,", "column,3,1,", "column,4,5,"}}},
     {},
     true},
    {"declared_fifty_million_read_carefully",
     // Comments and a symmetric table: the careful reader.
     {{"mid.mtx", "%%MatrixMarket matrix coordinate integer symmetric\n% comment\n50000000 50000000 3\n"
                  "1 1 4\n3 1 2\n50000000 3 5\n"}},
     {{"meridot-ca", {"mid.mtx", "--json", "-", "-q"}, 0,
       {"rows 2, 4, 5, 6, 7, 8, 9, 10 and 49999989 more have a total of zero"},
       {"\"activeRows\": 3", "\"emptyRows\": [[2, 2], [4, 49999999]]", "{\"index\": 50000000, \"name\": \"50000000\""}}},
     {},
     {},
     true},
    {"declared_a_billion_no_entry_held",
     // Entries of zero only: the table holds no line at all.
     {{"z.mtx", banner + "999999999 999999999 2\n1 1 0\n5 5 0\n"}},
     {{"meridot-ca", {"z.mtx", "--json", "z.json"}, 1,
       {"note: rows 1, 2, 3, 4, 5, 6, 7, 8 and 999999991 more have a total of zero",
        "the table has 0 active row(s) and 0 active column(s)"}}},
     {},
     {"z.json"},
     true},
    {"entries_declared_beyond_the_file",
     {{"t.mtx", banner + "3 3 999999999\n1 1 3\n2 2 1\n3 3 2\n1 2 1\n"}},
     {{"meridot-ca", {"t.mtx"}, 1, {"t.mtx: the file ends after 4 of its 999999999 entries"}}},
     {},
     {},
     true},
    {"suite_table_declared_beyond_the_file",
     {{"H.MAT", "20000\r\n20000\r\n1\r\n2\r\n"}},
     {{"meridot-ca", {"H.MAT", "--json", "h.json"}, 1,
       {"H.MAT: the file ends after 2 of the 400000000 values of a table of 20000 rows and 20000 columns"}}},
     {},
     {"h.json"},
     true},
    {"supplementary_list_beyond_the_table",
     {{"T.MAT", suiteTable18()}},
     {{"meridot-ca", {"T.MAT", "--sup-rows", "1-100000000", "--sup-rows", "3-1000000000000", "--json", "t.json"}, 1,
       {"meridot-ca: supplementary row 19: the table has 18 rows"}},
      {"meridot-ca", {"T.MAT", "--sup-cols", "2,3-99999999999"}, 1, {"supplementary column 3: the table has 2 columns"}}},
     {},
     {"t.json"},
     true},
    {"supplementary_ranges_in_the_table",
     {{"T.MAT", suiteTable18()}},
     {{"meridot-ca", {"T.MAT", "--sup-rows", "16-18,17", "--sup-rows", "1", "--json", "-", "-q"}, 0, {},
       {"\"activeRows\": 14", "\"supplementaryRows\": [\n    {\"index\": 1,", "{\"index\": 18,"}}},
     {},
     {},
     true},
    {"empty_lines_supplementary",
     {{"s.mtx", banner + "5 5 4\n1 1 3\n1 5 1\n4 1 2\n4 5 6\n"}},
     {{"meridot-ca", {"s.mtx", "--sup-rows", "2-3", "--json", "s.json"}, 0,
       {"note: row 5 has a total of zero and is left out", "note: columns 2, 3, 4 have a total of zero",
        "note: supplementary rows 2, 3: nothing in the active columns, not placed"},
       {"Left out (a total of zero): row 5; columns 2 to 4\n"}}},
     {{"s.json", {"\"emptyRows\": [[5, 5]]", "\"leftOutRows\": []", "\"supplementaryRows\": []"}}},
     {},
     true},
    {"names_of_the_file_kept_for_the_lines_held",
     {{"s.mtx", banner + "4 3 4\n1 1 3\n1 3 1\n4 1 2\n4 3 6\n"},
      {"r.txt", "alpha\nbeta\ngamma\ndelta\n"},
      {"c.txt", "x\ny\nz\n"}},
     {{"meridot-ca", {"s.mtx", "--row-names", "r.txt", "--col-names", "c.txt", "--csv"}, 0,
       {"note: rows 2 (beta), 3 (gamma) have a total of zero", "note: column 2 (y) has a total of zero"}}},
     {{"s-rows.csv", {"active,1,alpha,", "active,4,delta,"}, {"beta"}},
      {"s-cols.csv", {"active,1,x,", "active,3,z,"}}},
     {},
     false},
};
INSTANTIATE_TEST_SUITE_P(CostFollowsTheFile, CompanionReads, ::testing::ValuesIn(costCases), caseName);

// ---- names in another encoding ----

const std::string heteroUtf8 = "H\xC3\xA9t\xC3\xA9ro";
const std::string wideCsv = ";A;B;C\r\n\"H\xE9t\xE9ro\";1,5;2;3\r\n\"Homo; sapiens\";4;1;2\r\n";

const Case encodingCases[] = {
    {"windows_1252_csv_through_the_map",
     {{"w.csv", ",A,B,C\nH\xE9t\xE9ro,1,2,3\nHomo,4,1,2\n"}},
     {{"meridot-ca", {"w.csv", "--json", "w.json", "--fac", "--csv"}, 0, {}, {heteroUtf8}},
      {"meridot-map", {"w.FAC", "--format", "svg"}, 0},
      {"meridot-fac2csv", {"w.FAC", "-o", "coord.csv"}, 0}},
     {{"w.json", {"\"name\": \"" + heteroUtf8 + "\""}, {"H\xE9t"}},
      {"w-rows.csv", {"active,1," + heteroUtf8 + ","}, {"H\xE9t"}},
      {"w.NOM", {heteroUtf8 + "\r\nHomo\r\nA\r\nB\r\nC\r\n# table 2 x 3, digest "}, {"H\xE9t"}},
      {"w-F1F2.svg", {">" + heteroUtf8 + "</text>"}, {"H\xE9t"}},
      {"coord.csv", {"row,1," + heteroUtf8 + ","}}}},
    {"windows_1252_csv_read_carefully",
     // Semicolons, quotes and decimal commas: the spreadsheet reader.
     {{"w.csv", wideCsv}, {"s.csv", wideCsv}},
     {{"meridot-ca", {"w.csv", "--json", "w.json", "--fac", "-q"}, 0},
      // The same reading of names as the table's converter.
      {"meridot-csv2mat", {"s.csv", "-q"}, 0}},
     {{"w.json", {"\"name\": \"" + heteroUtf8 + "\"", "\"name\": \"Homo; sapiens\""}, {"H\xE9t"}},
      {"w.NOM", {heteroUtf8 + "\r\nHomo; sapiens\r\nA\r\n"}, {"H\xE9t"}},
      {"s.NOM", {heteroUtf8 + "\r\nHomo; sapiens\r\nA\r\n"}, {"H\xE9t"}},
      {"s.MAT", {}}}},
    {"windows_1252_names_file",
     {{"s.mtx", banner + "2 2 3\n1 1 3\n2 2 1\n1 2 2\n"}, {"r.txt", "Caf\xE9\r\nTh\xE9\r\n"}, {"c.txt", "x\ny\n"}},
     {{"meridot-ca", {"s.mtx", "--row-names", "r.txt", "--col-names", "c.txt", "--json", "-", "-q"}, 0, {},
       {"\"name\": \"Caf\xC3\xA9\"", "\"name\": \"Th\xC3\xA9\""}}}},
    {"bytes_that_are_no_character",
     {{"w.csv", ",A,B\nX\x81,1,2\nY,4,1\n"}},
     {{"meridot-ca", {"w.csv", "--json", "-", "-q"}, 0, {"note: 1 byte(s) of the names are no character and are read as '?'"},
       {"\"name\": \"X?\"", "\"notes\": [\"1 byte(s) of the names are no character"}}}},
};
INSTANTIATE_TEST_SUITE_P(NamesInAnotherEncoding, CompanionReads, ::testing::ValuesIn(encodingCases), caseName);

// ---- names that are commands ----

const std::string retitle = "\x1B]0;PWNED\x07\x1B[2J";
const std::string retitleShown = "\\033]0;PWNED\\a\\033[2J";
const std::string commandsCsv = ",A,+B,C\n" + retitle + ",1,2,3\n=cmd(),4,1,2\n@x\\y,2,2,9\n";

const Case commandCases[] = {
    {"escaped_where_shown_kept_in_files",
     {{"e.csv", commandsCsv}},
     {{"meridot-ca", {"e.csv", "--json", "e.json", "--csv", "--fac"}, 0, {},
       // The report's name column is 20 characters wide.
       {"\\033]0;PWNED\\a\\033[2 ", "@x\\\\y "}, {"\x1B", "\x07"}},
      {"meridot-map", {"e.FAC", "--format", "svg"}, 0},
      {"meridot-fac2csv", {"e.FAC", "-o", "coord.csv"}, 0}},
     {{"e.json", {"\"name\": \"\\u001b]0;PWNED\\u0007\\u001b[2J\"", "\"name\": \"=cmd()\"", "\"name\": \"+B\""}},
      {"e-rows.csv", {"active,1," + retitle + ",", "active,2,'=cmd(),", "active,3,'@x\\y,"}},
      {"e-cols.csv", {"active,2,'+B,"}},
      {"e-F1F2.svg", {">" + retitleShown + "</text>", ">@x\\\\y</text>"}, {"\x1B", "\x07"}},
      {"coord.csv", {"row,2,'=cmd(),"}}}},
    {"raw_names_in_the_csv",
     {{"e.csv", commandsCsv}},
     {{"meridot-ca", {"e.csv", "--csv", "--raw", "-q"}, 0}},
     {{"e-rows.csv", {"active,2,=cmd(),", "active,3,@x\\y,"}, {"'"}}, {"e-cols.csv", {"active,2,+B,"}, {"'"}}}},
    {"escaped_in_the_notes",
     {{"e.csv", ",A,B\n" + retitle + ",0,0\nx,1,2\ny,3,1\n"}},
     {{"meridot-ca", {"e.csv", "--json", "e.json"}, 0, {"note: row 1 (" + retitleShown + ") has a total of zero"},
       {"row " + retitleShown}, {"\x1B"}, {"\x1B", "\x07"}}},
     {{"e.json", {"row 1 (\\u001b]0;PWNED\\u0007\\u001b[2J) has a total of zero"}}}},
};
INSTANTIATE_TEST_SUITE_P(NamesThatAreCommands, CompanionReads, ::testing::ValuesIn(commandCases), caseName);

// ---- what one program writes, the others read ----

// A sparse table of `rows` rows and `columns` columns, three entries a row
// spread by a fixed generator, so that its points lie apart on the map.
std::string spreadTable(int rows, int columns) {
  std::string body;
  std::uint32_t x = 12345;
  for (int i = 1; i <= rows; ++i)
    for (int k = 0; k < 3; ++k) {
      x = x * 1103515245u + 12345u;
      body += std::to_string(i) + " " + std::to_string((x >> 8) % static_cast<std::uint32_t>(columns) + 1) + " " +
              std::to_string((x >> 4) % 9 + 1) + "\n";
    }
  return "%%MatrixMarket matrix coordinate integer general\n" + std::to_string(rows) + " " + std::to_string(columns) +
         " " + std::to_string(3 * rows) + "\n" + body;
}

const Case writtenThenReadCases[] = {
    {"results_beyond_a_hundred_thousand_points",
     {{"big.mtx", spreadTable(100001, 30)}},
     {{"meridot-ca", {"big.mtx", "--fac", "-q"}, 0},
      {"meridot-fac2csv", {"big.FAC", "-o", "coord.csv"}, 0},
      {"meridot-map", {"big.FAC", "--format", "svg"}, 0}},
     {{"big.FAC", {" 100001 ", " 30 ", " 4 \r\n"}},
      {"coord.csv", {"\r\nrow,100001,100001,", "\r\ncolumn,100031,30,"}},
      {"big-F1F2.svg", {"</svg>"}}}},
    {"results_too_large_for_the_files_refused_before_writing",
     {{"huge.mtx", spreadTable(1000000, 3)}},
     {{"meridot-ca", {"huge.mtx", "--fac", "--csv", "--json", "huge.json", "-q"}, 1,
       {"meridot-ca: --fac: 1000000 rows and 3 columns placed, more than the 999999 of each a results file and its "
        "names file hold; nothing is written"}}},
     {},
     {"huge.FAC", "huge.NOM", "huge-rows.csv", "huge.json"}},
    {"results_file_counts_beyond_the_files",
     {{"a.FAC", " 1000000  3  4 \r\n 1  2  3  4 "}},
     {{"meridot-fac2csv", {"a.FAC", "-o", "a.csv"}, 1, {"the row count \"1000000\" is not a whole number from 1 to 999999"}},
      {"meridot-map", {"a.FAC"}, 1, {"the row count \"1000000\" is not a whole number from 1 to 999999"}}},
     {},
     {"a.csv", "a-F1F2.svg"}},
    {"results_file_counts_beyond_its_bytes",
     {{"a.FAC", " 999999  999999  4 \r\n 1  2  3  4 "}},
     {{"meridot-fac2csv", {"a.FAC", "-o", "a.csv"}, 1, {"it holds 4 of the 7999992 coordinates"}}},
     {},
     {"a.csv"},
     true},
};
INSTANTIATE_TEST_SUITE_P(WrittenThenRead, CompanionReads, ::testing::ValuesIn(writtenThenReadCases), caseName);

}  // namespace
}  // namespace meridot::test
