// Garbage given to the programs, end to end: each program file of the suite,
// started in a pseudo-terminal, is asked to read a table file that is not one
// (binary bytes, one line of 10 MB, counts such as 1E30, -5, 2.5 or 40000, a file
// cut in the middle of a value, an empty file, a folder or a named pipe under the
// table's name), and SAISIE is given such counts at the keyboard. Each case of the
// table below says how the run must end: the error report of the suite with its
// number, or the program's own course to the menu (a stand-in that ends with
// status 42) with a text that must have been on the screen. No case may crash,
// hang or change the table file; in the plain build the programs run under a
// limit of 400 MB of address space, so that a giant allocation fails the case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_names.h"
#include "support/dialogue.h"
#include "support/prompts.h"
#include "support/test_files.h"
#include "support/pty_screen.h"
#include "support/temp_folder.h"

namespace meridot::test {
namespace {

namespace fs = std::filesystem;

constexpr int menuStatus = 42;  // the stand-in for MERIDOT.EXE ends with it
constexpr int waitMs = 30000;

// ---- the garbage files ----

// Binary bytes in which no number can begin: no digit, sign, point or "&".
std::string binaryBytes() {
  std::string s = "\x7f" "ELF\x02\x01\x01";
  s.append(9, '\0');
  uint32_t x = 12345;
  while (s.size() < 4096) {
    x = x * 1103515245u + 12345u;
    unsigned char b = static_cast<unsigned char>(x >> 16);
    if ((b >= '0' && b <= '9') || b == '+' || b == '-' || b == '.' || b == '&' || b == 26) continue;
    s.push_back(static_cast<char>(b));
  }
  return s;
}

std::string valueLines(std::initializer_list<const char*> values) {
  std::string s;
  for (const char* v : values) s += std::string(v) + "\r\n";
  return s;
}

// A stacked 5 x 5 table of the values 10 to 34, cut in the middle of its 24th value.
std::string truncatedTable() {
  std::string s = " 5 \r\n 5 \r\n";
  for (int v = 10; v < 33; ++v) s += " " + std::to_string(v) + " \r\n";
  return s + " 3";
}

// 60 rows of 60 values in LECTURE's own layout: more than its matrix holds.
std::string sixtyBySixty() {
  std::string s = "60,60\n";
  for (int i = 0; i < 60; ++i) {
    for (int j = 0; j < 60; ++j) s += "1,";
    s += "\n";
  }
  return s;
}

struct Garbage {
  const char* id;
  std::function<void(const fs::path&)> make;  // makes the table file at that path
};

const std::vector<Garbage>& garbageFiles() {
  static const std::vector<Garbage> files = {
      {"binary", [](const fs::path& p) { writeAll(p, binaryBytes()); }},
      {"hugeline", [](const fs::path& p) { writeAll(p, "5,5\r\n" + std::string(10 << 20, '1')); }},
      {"count1e30", [](const fs::path& p) { writeAll(p, valueLines({" 1E30 ", " 5 ", " 1 ", " 2 "})); }},
      {"countneg", [](const fs::path& p) { writeAll(p, valueLines({"-5 ", " 5 ", " 1 ", " 2 "})); }},
      {"count2_5", [](const fs::path& p) {
         writeAll(p, valueLines({" 2.5 ", " 3 ", " 1 ", " 2 ", " 3 ", " 4 ", " 5 ", " 6 "}));
       }},
      {"count40000", [](const fs::path& p) { writeAll(p, valueLines({" 40000 ", " 1 ", " 7 "})); }},
      {"truncated", [](const fs::path& p) { writeAll(p, truncatedTable()); }},
      {"empty", [](const fs::path& p) { writeAll(p, ""); }},
      {"toolarge", [](const fs::path& p) { writeAll(p, valueLines({" 1E39 ", " 1 ", " 1 "})); }},
      {"endmark", [](const fs::path& p) { writeAll(p, valueLines({" 2 ", " 2 ", " 1 "}) + "\x1a 2 \r\n 3 \r\n 4 \r\n"); }},
      {"sixty", [](const fs::path& p) { writeAll(p, sixtyBySixty()); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
  };
  return files;
}

// ---- driving a program ----

using Outcome = DialogueEnd;

Outcome drive(PtyScreen& pty, const std::vector<Step>& steps) { return test::drive(pty, steps, waitMs); }

const std::string F1 = "\x1bOP";

// A course through each program that reads the whole table where it can.
std::vector<Step> courseOf(const std::string& program) {
  if (program == "SKIMBLE3")
    return {prompt(prompts::viewedFilePrompt, {"T"}),
            prompt(prompts::printContentsPrompt, {"N"}),
            prompt(prompts::showContentsPromptOnScreen, {""}),
            prompt(prompts::readOnPrompt, {"N"}),
            shown(" Pour revenir au menu appuyez sur une touche", {"x"})};
  if (program == "BRISKEL1")
    return {prompt(prompts::correctedTablePromptOnScreen, {"T"}),
            prompt(prompts::listTablePrompt, {"O"}),
            prompt(prompts::lineToSeePrompt, {"1", "0"}),
            prompt(prompts::elementPromptOnScreen, {"0"})};
  if (program == "OGMEN2")
    return {prompt(prompts::extendedTablePromptOnScreen, {"T"}), prompt(prompts::addRowsPrompt, {"N"}),
            prompt(prompts::addColumnsPrompt, {"N"}), prompt(prompts::listTablePrompt, {"O"}),
            prompt(prompts::finishedPrompt, {"N"})};
  if (program == "VOLTRIX2")
    return {prompt(prompts::analysedFilePromptOnScreen, {"T"}),
            prompt(prompts::printDataPromptOnScreen, {"N"}),
            prompt(prompts::nameIdentifiersPrompt, {"N"}),
            shown(" Pour revenir au menu appuyez sur une touche", {"x"})};
  if (program == "LECTURE")
    return {prompt(prompts::lectureFilePromptOnScreen, {"T.MAT"}),
            // The choice: F1 once, then Esc; in between, any key goes on past the
            // pauses and the end of the display.
            {[](const PtyScreen& p) { return p.screen().contains("[ESC]"); }, {F1, "\x1b"}},
            {[](const PtyScreen& p) { return !p.screen().contains("[ESC]"); },
             std::vector<std::string>(12, " "), 1}};
  return {};
}

// The folder of one case: the programs, under a memory limit in the plain build,
// and the stand-in for the menu.
class GarbageRun {
 public:
  GarbageRun() : folder(false) {
    for (std::string_view p : programFileNames) {
      if (p == "MERIDOT.EXE") continue;  // the stand-in below
      fs::path exe = fs::path(MERIDOT_SUITE_DIR) / p;
      fs::path here = folder.path() / p;
#if defined(__SANITIZE_ADDRESS__)
      // The sanitizer reserves far more address space than any limit would allow.
      fs::create_symlink(exe, here);
#else
      writeAll(here, "#!/bin/sh\nulimit -v 400000\nexec '" + exe.string() + "'\n");
      fs::permissions(here, fs::perms::owner_all);
#endif
    }
    writeAll(folder.path() / "MERIDOT.EXE", "#!/bin/sh\nexit 42\n");
    fs::permissions(folder.path() / "MERIDOT.EXE", fs::perms::owner_all);
  }

  Outcome start(const std::string& program, const std::vector<Step>& steps) {
    PtyScreen pty((folder.path() / (program + ".EXE")).string(), folder.path().string(),
                  {"MERIDOT_PRINTER=" + (folder.path() / "printer.out").string()});
    return drive(pty, steps);
  }

  TempFolder folder;
};

// ---- the table of garbage files and programs ----

struct Case {
  const char* garbage;
  const char* program;
  int status;        // exit status: an error number, 42 for the menu, 0 for LECTURE's Esc
  const char* text;  // on the screen at one of the steps or at the end
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << c.garbage << " to " << c.program;
}

const Case garbageCases[] = {
    // Binary bytes: every number reads as 0, the table has no row and no column.
    {"binary", "SKIMBLE3", menuStatus, "Le fichier T.MAT a  0  lignes et  0  colonnes"},
    {"binary", "BRISKEL1", menuStatus, "Ligne hors du tableau : de 0 à 0"},
    {"binary", "OGMEN2", menuStatus, "Le fichier :T.MAT a  0  lignes et  0  colonnes"},
    {"binary", "VOLTRIX2", menuStatus, "Le tableau a 0 ligne, or l'analyse en demande au moins 5."},
    {"binary", "LECTURE", 0, "Le fichier -T.MAT- possède 0 lignes et 0 colonnes"},
    // 5,5 then 10 MB of digits: a number text is at most 255 bytes, and the
    // first value, 255 ones (1.1E254), is too large for single precision (6);
    // LECTURE takes the whole line as one number, modulo 65536 (29127), whose
    // comma the next value overwrites.
    {"hugeline", "SKIMBLE3", 6, "Error 6  at pgm-ctr:"},
    {"hugeline", "BRISKEL1", 6, "Error 6  at pgm-ctr:"},
    {"hugeline", "OGMEN2", 6, "Error 6  at pgm-ctr:"},
    {"hugeline", "VOLTRIX2", 6, "Error 6  at pgm-ctr:"},
    {"hugeline", "LECTURE", 0, "    291270,   0,   0,   0,"},
    // A row count of 1E30: beyond 16 bits (6), beyond the matrix (7), or listed
    // until the values run out (62).
    {"count1e30", "SKIMBLE3", 6, "Error 6  at pgm-ctr:"},
    {"count1e30", "BRISKEL1", 7, "Error 7  at pgm-ctr:"},
    {"count1e30", "OGMEN2", 62, "Error 62  at pgm-ctr:"},
    {"count1e30", "VOLTRIX2", 6, "Error 6  at pgm-ctr:"},
    {"count1e30", "LECTURE", 0, "Le fichier -T.MAT- possède 1 lignes et 0 colonnes"},
    // A row count of -5.
    {"countneg", "SKIMBLE3", 9, "Error 9  at pgm-ctr:"},
    {"countneg", "BRISKEL1", menuStatus, " 0  0  0  0  0"},
    {"countneg", "OGMEN2", menuStatus, "Le fichier :T.MAT a -5  lignes et  5  colonnes"},
    {"countneg", "VOLTRIX2", menuStatus,
     "Le nombre de lignes lu dans le fichier (-5) est incorrect : analyse impossible."},
    {"countneg", "LECTURE", 0, "Le fichier -T.MAT- possède -5 lignes et 0 colonnes"},
    // A row count of 2.5: rows 1 and 2.
    {"count2_5", "SKIMBLE3", menuStatus, "   4.00   5.00   6.00"},
    {"count2_5", "BRISKEL1", menuStatus, " 4  5  6"},
    {"count2_5", "OGMEN2", menuStatus, " 4  5  6"},
    {"count2_5", "VOLTRIX2", menuStatus, "Le tableau a 2 lignes, or l'analyse en demande au moins 5."},
    {"count2_5", "LECTURE", 0, "Le fichier -T.MAT- possède 2 lignes et 0 colonnes"},
    // A row count of 40000.
    {"count40000", "SKIMBLE3", 6, "Error 6  at pgm-ctr:"},
    {"count40000", "BRISKEL1", 7, "Error 7  at pgm-ctr:"},
    {"count40000", "OGMEN2", 62, "Error 62  at pgm-ctr:"},
    {"count40000", "VOLTRIX2", 6, "Error 6  at pgm-ctr:"},
    {"count40000", "LECTURE", 0, "Le fichier -T.MAT- possède -25536 lignes et 0 colonnes"},
    // Cut in the middle of a value: the part there reads, the values missing are error 62.
    {"truncated", "SKIMBLE3", 62, "Error 62  at pgm-ctr:"},
    {"truncated", "BRISKEL1", 62, "Error 62  at pgm-ctr:"},
    {"truncated", "OGMEN2", 62, "Error 62  at pgm-ctr:"},
    {"truncated", "VOLTRIX2", 62, "Error 62  at pgm-ctr:"},
    {"truncated", "LECTURE", 0, "Le fichier -T.MAT- possède 5 lignes et 0 colonnes"},
    // An empty file.
    {"empty", "SKIMBLE3", 62, "Error 62  at pgm-ctr:"},
    {"empty", "BRISKEL1", 62, "Error 62  at pgm-ctr:"},
    {"empty", "OGMEN2", 62, "Error 62  at pgm-ctr:"},
    {"empty", "VOLTRIX2", 62, "Error 62  at pgm-ctr:"},
    {"empty", "LECTURE", 0, "Le fichier -T.MAT- possède 0 lignes et 0 colonnes"},
    // A count beyond single precision.
    {"toolarge", "SKIMBLE3", 6, "Error 6  at pgm-ctr:"},
    {"toolarge", "BRISKEL1", 6, "Error 6  at pgm-ctr:"},
    {"toolarge", "OGMEN2", 6, "Error 6  at pgm-ctr:"},
    {"toolarge", "VOLTRIX2", 6, "Error 6  at pgm-ctr:"},
    {"toolarge", "LECTURE", 0, "Le fichier -T.MAT- possède 1 lignes et 0 colonnes"},
    // The end-of-text mark after the first value of a 2 x 2 table.
    {"endmark", "SKIMBLE3", 62, "Error 62  at pgm-ctr:"},
    {"endmark", "BRISKEL1", 62, "Error 62  at pgm-ctr:"},
    {"endmark", "OGMEN2", 62, "Error 62  at pgm-ctr:"},
    {"endmark", "VOLTRIX2", menuStatus, "Le tableau a 2 lignes, or l'analyse en demande au moins 5."},
    {"endmark", "LECTURE", 0, "Le fichier -T.MAT- possède 2 lignes et 0 colonnes"},
    // 60 x 60 in LECTURE's layout: the chain reads it as a 60 x 60 table of ones;
    // LECTURE shows rows and columns 1 to 49, page by page.
    {"sixty", "SKIMBLE3", menuStatus, "Le fichier T.MAT a  60  lignes et  60  colonnes"},
    {"sixty", "BRISKEL1", menuStatus, " 1  1  1  1  1  1  1  1  1  1"},
    {"sixty", "OGMEN2", menuStatus, "Le fichier :T.MAT a  60  lignes et  60  colonnes"},
    {"sixty", "VOLTRIX2", menuStatus, "Le tableau a 60 lignes, or l'analyse en accepte 50 au plus."},
    {"sixty", "LECTURE", 0, "Appuyez sur une touche pour continuer"},
    // A folder under the table's name: access refused.
    {"folder", "SKIMBLE3", 75, "Error 75  at pgm-ctr:"},
    {"folder", "BRISKEL1", 75, "Error 75  at pgm-ctr:"},
    {"folder", "OGMEN2", 75, "Error 75  at pgm-ctr:"},
    {"folder", "VOLTRIX2", 75, "Error 75  at pgm-ctr:"},
    {"folder", "LECTURE", 0, "Le fichier -T.MAT- ne peut pas être ouvert en lecture."},
    // A named pipe nobody writes to: opening it does not wait, it holds no data.
    {"fifo", "SKIMBLE3", 62, "Error 62  at pgm-ctr:"},
    {"fifo", "BRISKEL1", 62, "Error 62  at pgm-ctr:"},
    {"fifo", "OGMEN2", 62, "Error 62  at pgm-ctr:"},
    {"fifo", "VOLTRIX2", 62, "Error 62  at pgm-ctr:"},
    {"fifo", "LECTURE", 0, "Le fichier -T.MAT- ne peut pas être ouvert en lecture."},
};

class GarbageTable : public ::testing::TestWithParam<Case> {};

TEST_P(GarbageTable, EndsAsExpectedAndLeavesTheFile) {
  const Case& c = GetParam();
  GarbageRun run;
  const fs::path table = run.folder.path() / "T.MAT";
  for (const Garbage& g : garbageFiles())
    if (std::string(g.id) == c.garbage) g.make(table);
  ASSERT_TRUE(fs::exists(fs::symlink_status(table))) << "no garbage named " << c.garbage;
  const bool plainFile = fs::is_regular_file(fs::symlink_status(table));
  const std::string before = plainFile ? readAll(table) : "";

  Outcome r = run.start(c.program, courseOf(c.program));
  ASSERT_TRUE(r.stuckAt.empty()) << "the program stopped going on:\n" << r.stuckAt;
  ASSERT_TRUE(r.status.has_value()) << "the program did not end:\n" << r.last;
  EXPECT_EQ(*r.status, c.status) << r.last;
  EXPECT_TRUE(r.saw(c.text)) << "never shown: \"" << c.text << "\"\nat the end:\n" << r.last;
  if (c.status != menuStatus && c.status != 0) {
    // The error report stands on the screen the program left.
    std::regex report("Error " + std::to_string(c.status) + "  at pgm-ctr: [0-9]+");
    EXPECT_TRUE(std::regex_search(r.last, report)) << r.last;
  }

  // The table file is as it was.
  if (plainFile) {
    EXPECT_TRUE(readAll(table) == before) << "the table file changed";
  } else {
    struct stat st;
    ASSERT_EQ(lstat(table.c_str(), &st), 0);
    EXPECT_EQ(std::string(c.garbage) == "fifo", S_ISFIFO(st.st_mode) != 0);
  }
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.garbage) + "_" + info.param.program;
}

INSTANTIATE_TEST_SUITE_P(Files, GarbageTable, ::testing::ValuesIn(garbageCases), caseName);

// ---- garbage counts typed to SAISIE ----

struct EntryCase {
  const char* name;     // the table file name typed
  const char* rows;     // the counts typed
  const char* columns;
  int status;
  const char* written;  // the file written under the name, "" when none
};

std::ostream& operator<<(std::ostream& os, const EntryCase& c) {
  return os << c.rows << " x " << c.columns << " as " << c.name;
}

const EntryCase entryCases[] = {
    {"T.MAT", "1E30", "3", 6, ""},
    {"T.MAT", "1E39", "3", 6, ""},
    {"T.MAT", "40000", "1", 6, ""},
    {"T.MAT", "127", "1", 7, ""},
    {"T.MAT", "-5", "-5", 9, ""},
    // A negative row count with a column count that bounds the table: no value
    // is asked for, the counts are written as typed.
    {"T.MAT", "-5", "3", menuStatus, "-5 \r\n 3 \r\n"},
    {"T.MAT", "2.5", "2", menuStatus, " 2.5 \r\n 2 \r\n 1 \r\n 1 \r\n 1 \r\n 1 \r\n"},
    // A named pipe or a folder under the name typed: the error is reported and
    // another name asked for (U.MAT), under which the table is written.
    {"FIFO.MAT", "1", "1", menuStatus, ""},
    {"DIR.MAT", "1", "1", menuStatus, ""},
};

class EntryGarbage : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryGarbage, EndsAsExpected) {
  const EntryCase& c = GetParam();
  GarbageRun run;
  const fs::path dir = run.folder.path();
  ASSERT_EQ(mkfifo((dir / "FIFO.MAT").c_str(), 0644), 0);
  fs::create_directory(dir / "DIR.MAT");
  std::vector<Step> course = {
      prompt(prompts::tableNamePrompt, {c.name}),
      prompt(prompts::rowCountPrompt, {c.rows}),
      prompt(prompts::columnCountPrompt, {c.columns}),
      {[](const PtyScreen& p) {
         static const std::regex cell(R"(^ \d+  \d+ \? $)");
         return std::regex_match(beforeCursor(p), cell);
       },
       std::vector<std::string>(8, "1\r")},
      prompt(prompts::otherNamePrompt, {"U.MAT"}),
  };
  Outcome r = run.start("SAISIE", course);
  ASSERT_TRUE(r.stuckAt.empty()) << "the program stopped going on:\n" << r.stuckAt;
  ASSERT_TRUE(r.status.has_value()) << "the program did not end:\n" << r.last;
  EXPECT_EQ(*r.status, c.status) << r.last;
  const std::string name = c.name;
  if (name == "T.MAT") {
    EXPECT_EQ(fs::exists(dir / "T.MAT"), *c.written != '\0');
    if (*c.written) {
      EXPECT_EQ(readAll(dir / "T.MAT"), c.written);
    }
    if (c.status != menuStatus) {
      std::regex report("Error " + std::to_string(c.status) + "  at pgm-ctr: [0-9]+");
      EXPECT_TRUE(std::regex_search(r.last, report)) << r.last;
    }
  } else {
    // Both are refused as a file that may not be written is.
    EXPECT_TRUE(r.saw("Error 75  at pgm-ctr:")) << r.last;
    EXPECT_EQ(readAll(dir / "U.MAT"), " 1 \r\n 1 \r\n 1 \r\n");
    struct stat st;
    ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
    EXPECT_TRUE(name == "FIFO.MAT" ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
  }
}

std::string entryName(const ::testing::TestParamInfo<EntryCase>& info) {
  std::string s = std::string(info.param.name) + "_" + info.param.rows + "_" + info.param.columns;
  for (char& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Counts, EntryGarbage, ::testing::ValuesIn(entryCases), entryName);

}  // namespace
}  // namespace meridot::test
