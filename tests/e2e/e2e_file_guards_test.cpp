// What the programs write, and when, end to end with the real program files in
// a pseudo-terminal:
// - only a regular file or a new name is written: a program file of the suite
//   (in any letter case, a link to one included), a device, a named pipe, a
//   socket or a folder under the name of a table, of a results or names file,
//   of the default printer file or of the work file "Transit" is refused with
//   error 75 and stays as it was; the entry program asks for another name;
// - a program that changes a table holds it: a second one that wants to change
//   it says so and goes back to the menu without touching it, a reader reads
//   it, and a holder killed with SIGKILL leaves no lock behind; two column
//   extensions in one folder do not share the work file at once;
// - in a folder the user may not write, a table the user may write is
//   rewritten in place, with a notice, instead of failing with error 75;
// - "Transit" is made anew: a link of that name is replaced, not followed.
// Each case arranges a folder, maybe starts a first program and holds it in its
// dialogue, runs a program through a dialogue and looks at how it ended, at
// what it showed and at the files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/dialogue.h"
#include "support/prompts.h"
#include "support/test_files.h"
#include "support/pty_screen.h"
#include "support/table_bytes.h"
#include "support/temp_folder.h"

namespace meridot::test {
namespace {

namespace fs = std::filesystem;

constexpr int menuStatus = 42;  // the stand-in for MERIDOT.EXE ends with it
constexpr int waitMs = 20000;
constexpr int otherUser = 65534;

void writeScript(const fs::path& p, const std::string& body) {
  writeAll(p, "#!/bin/sh\n" + body + "\n");
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec);
}

std::string suiteProgram(const std::string& name) {
  return (fs::path(MERIDOT_SUITE_DIR) / (name + ".EXE")).string();
}

std::vector<std::string> numbers(std::initializer_list<int> values) {
  std::vector<std::string> out;
  for (int v : values) out.push_back(" " + std::to_string(v) + " ");
  return out;
}

// The 3 x 3 table of every case that changes a table, as SAISIE writes it.
const std::string table3x3 = stacked(" 3 ", " 3 ", numbers({1, 2, 3, 4, 5, 6, 7, 8, 9}));
// The same after BRISKEL1 has changed element (1, 1) to 99.
const std::string changed3x3 = zoned(" 3 ", " 3 ", numbers({99, 2, 3, 4, 5, 6, 7, 8, 9}));

// A 5 x 5 table the analysis takes.
std::string analysedTable() {
  std::vector<std::string> values;
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) values.push_back(" " + std::to_string(1 + (i * 7 + j * j * 3 + i * j) % 23) + " ");
  return stacked(" 5 ", " 5 ", values);
}

fs::file_type typeOf(const fs::path& p) { return fs::symlink_status(p).type(); }

// A program file that is not one of the suite's: the victim of a write that
// should have been refused. It lies in a folder of its own beside the case's.
const std::string programBytes = "#!/bin/sh\nexit 3\n";

// ---- the dialogues ----

Step briskelName() { return prompt(prompts::correctedTablePromptOnScreen, {"T"}); }
Step ogmenName() { return prompt(prompts::extendedTablePromptOnScreen, {"T"}); }
Step backToTheMenu() { return shown(" Pour revenir au menu appuyez sur une touche", {"x"}); }

// BRISKEL1 changes element (1, 1) to 99 and ends.
std::vector<Step> briskelChange() {
  return {briskelName(),
          prompt(prompts::listTablePrompt, {"N"}),
          prompt(prompts::lineToSeePrompt, {"1"}),
          prompt(prompts::elementPromptOnScreen, {"1,1"}),
          prompt(prompts::newValuePromptOnScreen, {"99"}),
          prompt(prompts::newTablePrompt, {"N"}),
          prompt(prompts::correctAnotherPromptOnScreen, {"N"})};
}

// OGMEN2 adds one row, 10 11 12, and ends.
std::vector<Step> ogmenRow() {
  return {ogmenName(), prompt(prompts::addRowsPrompt, {"O"}), prompt(prompts::rowsToAddPrompt, {"1"}),
          prompt("..:est: ? ", {"10", "11", "12"}), prompt(prompts::listTablePrompt, {"N"})};
}

// OGMEN2 adds one column, 10 11 12, and ends.
std::vector<Step> ogmenColumn() {
  return {ogmenName(), prompt(prompts::addRowsPrompt, {"N"}), prompt(prompts::addColumnsPrompt, {"O"}),
          prompt(prompts::columnsToAddPrompt, {"1"}), prompt(" est: ? ", {"10", "11", "12"}),
          prompt(prompts::listTablePrompt, {"N"})};
}
const std::string widened3x4 = zoned(" 3 ", " 4 ", numbers({1, 2, 3, 10, 4, 5, 6, 11, 7, 8, 9, 12}));

// SAISIE: a 1 x 1 table holding 5, the names typed one after the other.
std::vector<Step> saisieNames(const std::string& first, std::vector<std::string> others) {
  return {prompt("et ext. MAT pour tableau de contingence ? ", {first}), prompt(prompts::rowCountPrompt, {"1"}),
          prompt(prompts::columnCountPrompt, {"1"}), prompt(" 1  1 ? ", {"5"}),
          prompt(prompts::otherNamePrompt, std::move(others))};
}
const std::string entered1x1 = stacked(" 1 ", " 1 ", {" 5 "});

std::vector<Step> voltrixRun(bool names) {
  std::vector<Step> steps = {prompt("sans extension )? ", {"T"}), prompt("imprimées (O/N) ? ", {"N"}),
                             prompt("identificateurs (O/N) ? ", {names ? "O" : "N"})};
  if (names) {
    std::vector<std::string> typed;
    for (int k = 1; k <= 10; ++k) typed.push_back("P" + std::to_string(k));
    steps.push_back(prompt("ie NOM ? ", typed));
  }
  return steps;
}

// ---- the cases ----

// A program started first and held at a prompt of its dialogue while the
// case's program runs; or killed there before.
struct Holder {
  const char* program;
  std::vector<std::pair<std::string, std::string>> replies;  // the prompt at the cursor, the reply
  std::string heldAt;                                        // the prompt it is left waiting at
  bool killed = false;
};

struct GuardCase {
  const char* name;
  std::function<void(const fs::path& dir, const fs::path& beside)> arrange;
  std::optional<Holder> holder;
  bool asOtherUser;  // run by a user who is not the superuser, whoever runs the test
  const char* program;
  std::vector<Step> course;
  bool defaultPrinter;  // the printer file LPT1.PRN of the folder, not one of the test's
  int status;
  std::vector<std::string> shown;  // texts that must have been on the screen
  std::function<void(const fs::path& dir, const fs::path& beside)> check;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

const std::string inUse = "Le tableau T.MAT est utilisé par un autre programme.";
const std::string inPlace = "Dossier protégé en écriture : T.MAT réécrit sur place.";
const std::string refused = "Error 75  at pgm-ctr:";

void withTable(const fs::path& dir, const fs::path&) { writeAll(dir / "T.MAT", table3x3); }

// The folder cannot be written by the user who runs the program, the table can.
void lockedFolder(const fs::path& dir, const fs::path&) {
  writeAll(dir / "T.MAT", table3x3);
  fs::permissions(dir / "T.MAT", fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

const Holder briskelAfterItsRewrite{"BRISKEL1",
                                    {{prompts::correctedTablePromptOnScreen, "T"},
                                     {prompts::listTablePrompt, "N"},
                                     {prompts::lineToSeePrompt, "1"},
                                     {prompts::elementPromptOnScreen, "1,1"},
                                     {prompts::newValuePromptOnScreen, "99"}},
                                    prompts::newTablePrompt};
const Holder ogmenBetweenTwoValues{"OGMEN2",
                                   {{prompts::extendedTablePromptOnScreen, "T"},
                                    {prompts::addRowsPrompt, "O"},
                                    {prompts::rowsToAddPrompt, "1"},
                                    {"La nouvelle donnée:  4  1 ..:est: ? ", "7"}},
                                   "La nouvelle donnée:  4  2 ..:est: ? "};
const Holder ogmenInItsColumns{"OGMEN2",
                               {{prompts::extendedTablePromptOnScreen, "T"},
                                {prompts::addRowsPrompt, "N"},
                                {prompts::addColumnsPrompt, "O"},
                                {prompts::columnsToAddPrompt, "1"}},
                               " est: ? "};

Holder killedAt(Holder h) {
  h.killed = true;
  return h;
}

const GuardCase guardCases[] = {
    // ---- only regular files and new names are written ----
    {"EntryRefusesProgramFilesAndNodes",
     [](const fs::path& dir, const fs::path& beside) {
       writeAll(beside / "VOLTRIX2.EXE", programBytes);
       fs::create_symlink(beside / "VOLTRIX2.EXE", dir / "VOLTRIX2.EXE");
       fs::create_symlink(beside / "VOLTRIX2.EXE", dir / "LINK.MAT");
       makeDevice(dir / "DEV.MAT");
       makeDevice(beside / "dev");
       fs::create_symlink(beside / "dev", dir / "LDEV.MAT");
       ASSERT_EQ(mkfifo((dir / "FIFO.MAT").c_str(), 0644), 0);
       makeSocket(dir / "SOCK.MAT");
       fs::create_directory(dir / "DIR.MAT");
     },
     std::nullopt, false, "SAISIE",
     saisieNames("VOLTRIX2.EXE",
                 {"voltrix2.exe", "Saisie.Exe", "LINK.MAT", "DEV.MAT", "LDEV.MAT", "FIFO.MAT", "SOCK.MAT", "DIR.MAT",
                  "U.MAT"}),
     false, menuStatus, {refused},
     [](const fs::path& dir, const fs::path& beside) {
       EXPECT_EQ(readAll(dir / "U.MAT"), entered1x1);
       EXPECT_EQ(readAll(beside / "VOLTRIX2.EXE"), programBytes);
       EXPECT_EQ(typeOf(dir / "VOLTRIX2.EXE"), fs::file_type::symlink);
       EXPECT_EQ(typeOf(dir / "LINK.MAT"), fs::file_type::symlink);
       EXPECT_EQ(fs::status(dir / "DEV.MAT").type(), fs::file_type::character);
       EXPECT_EQ(typeOf(dir / "LDEV.MAT"), fs::file_type::symlink);
       EXPECT_EQ(fs::status(beside / "dev").type(), fs::file_type::character);
       EXPECT_EQ(typeOf(dir / "FIFO.MAT"), fs::file_type::fifo);
       EXPECT_EQ(typeOf(dir / "SOCK.MAT"), fs::file_type::socket);
       EXPECT_TRUE(fs::is_empty(dir / "DIR.MAT"));
       EXPECT_FALSE(fs::exists(dir / "Saisie.Exe"));
     }},
    {"ResultsFileLinkedToADevice",
     [](const fs::path& dir, const fs::path& beside) {
       writeAll(dir / "T.MAT", analysedTable());
       makeDevice(beside / "dev");
       fs::create_symlink(beside / "dev", dir / "T.FAC");
     },
     std::nullopt, false, "VOLTRIX2", voltrixRun(false), false, 75, {refused},
     [](const fs::path& dir, const fs::path& beside) {
       EXPECT_EQ(typeOf(dir / "T.FAC"), fs::file_type::symlink);
       EXPECT_EQ(fs::status(beside / "dev").type(), fs::file_type::character);
     }},
    {"NamesFileThatIsAPipe",
     [](const fs::path& dir, const fs::path&) {
       writeAll(dir / "T.MAT", analysedTable());
       ASSERT_EQ(mkfifo((dir / "T.NOM").c_str(), 0644), 0);
     },
     std::nullopt, false, "VOLTRIX2", voltrixRun(true), false, 75, {refused},
     [](const fs::path& dir, const fs::path&) {
       EXPECT_EQ(typeOf(dir / "T.FAC"), fs::file_type::regular);
       EXPECT_EQ(typeOf(dir / "T.NOM"), fs::file_type::fifo);
     }},
    {"DefaultPrinterFileLinkedToTheMenu",
     [](const fs::path& dir, const fs::path&) {
       writeAll(dir / "T.MAT", analysedTable());
       fs::create_symlink("MERIDOT.EXE", dir / "LPT1.PRN");
     },
     std::nullopt, false, "VOLTRIX2", voltrixRun(false), true, 75, {refused},
     [](const fs::path& dir, const fs::path&) {
       EXPECT_EQ(readAll(dir / "MERIDOT.EXE"), "#!/bin/sh\nexit 42\n");
       EXPECT_FALSE(fs::exists(dir / "T.FAC"));
     }},
    {"WorkFileThatIsAFolder",
     [](const fs::path& dir, const fs::path&) {
       writeAll(dir / "T.MAT", table3x3);
       fs::create_directory(dir / "Transit");
     },
     std::nullopt, false, "OGMEN2",
     {ogmenName(), prompt(prompts::addRowsPrompt, {"N"}), prompt(prompts::addColumnsPrompt, {"O"})}, false, 75,
     {refused},
     [](const fs::path& dir, const fs::path&) {
       EXPECT_TRUE(fs::is_empty(dir / "Transit"));
       EXPECT_EQ(readAll(dir / "T.MAT"), table3x3);
     }},

    // ---- a table changed by one program at a time ----
    {"TwoCorrections", withTable, briskelAfterItsRewrite, false, "BRISKEL1", {briskelName(), backToTheMenu()},
     false, menuStatus, {inUse},
     [](const fs::path& dir, const fs::path&) { EXPECT_EQ(readAll(dir / "T.MAT"), changed3x3); }},
    {"TwoRowExtensions", withTable, ogmenBetweenTwoValues, false, "OGMEN2", {ogmenName(), backToTheMenu()}, false,
     menuStatus, {inUse},
     [](const fs::path& dir, const fs::path&) { EXPECT_EQ(readAll(dir / "T.MAT"), table3x3 + " 7 \r\n"); }},
    {"CorrectionDuringAColumnExtension", withTable, ogmenInItsColumns, false, "BRISKEL1",
     {briskelName(), backToTheMenu()}, false, menuStatus, {inUse},
     [](const fs::path& dir, const fs::path&) { EXPECT_EQ(readAll(dir / "T.MAT"), table3x3); }},
    // Two tables, one work file.
    {"ColumnExtensionsOfTwoTables",
     [](const fs::path& dir, const fs::path&) {
       writeAll(dir / "T.MAT", table3x3);
       writeAll(dir / "U.MAT", entered1x1);
     },
     ogmenInItsColumns, false, "OGMEN2",
     {prompt(prompts::extendedTablePromptOnScreen, {"U"}), prompt(prompts::addRowsPrompt, {"N"}),
      prompt(prompts::addColumnsPrompt, {"O"}), backToTheMenu()},
     false, menuStatus, {"Le fichier de travail Transit est utilisé par un autre programme."},
     [](const fs::path& dir, const fs::path&) {
       EXPECT_EQ(readAll(dir / "T.MAT"), table3x3);
       EXPECT_EQ(readAll(dir / "U.MAT"), entered1x1);
     }},
    {"EntryOverATableBeingExtended", withTable, ogmenBetweenTwoValues, false, "SAISIE",
     saisieNames("T.MAT", {"U.MAT"}), false, menuStatus, {inUse},
     [](const fs::path& dir, const fs::path&) {
       EXPECT_EQ(readAll(dir / "T.MAT"), table3x3 + " 7 \r\n");
       EXPECT_EQ(readAll(dir / "U.MAT"), entered1x1);
     }},
    {"ReaderDuringACorrection", withTable, briskelAfterItsRewrite, false, "SKIMBLE3",
     {prompt(prompts::viewedFilePrompt, {"T"}),
      prompt(prompts::printContentsPrompt, {"N"}),
      prompt(prompts::showContentsPromptOnScreen, {"O"}),
      prompt(prompts::readOnPrompt, {"N"}), backToTheMenu()},
     false, menuStatus, {" 99.00"},
     [](const fs::path& dir, const fs::path&) { EXPECT_EQ(readAll(dir / "T.MAT"), changed3x3); }},
    {"CorrectionAfterAKilledExtension", withTable, killedAt(ogmenBetweenTwoValues), false, "BRISKEL1",
     briskelChange(), false, menuStatus, {"Nouvelle ligne:"},
     [](const fs::path& dir, const fs::path&) { EXPECT_EQ(readAll(dir / "T.MAT"), changed3x3); }},

    // ---- a folder that refuses a temporary file ----
    {"CorrectionInAFolderThatCannotBeWritten", lockedFolder, std::nullopt, true, "BRISKEL1", briskelChange(), false,
     menuStatus, {inPlace},
     [](const fs::path& dir, const fs::path&) { EXPECT_EQ(readAll(dir / "T.MAT"), changed3x3); }},
    {"RowExtensionInAFolderThatCannotBeWritten", lockedFolder, std::nullopt, true, "OGMEN2", ogmenRow(), false,
     menuStatus, {inPlace},
     [](const fs::path& dir, const fs::path&) {
       EXPECT_EQ(readAll(dir / "T.MAT"), zoned(" 4 ", " 3 ", numbers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})));
     }},
    {"EntryInAFolderThatCannotBeWritten", lockedFolder, std::nullopt, true, "SAISIE",
     saisieNames("NEW.MAT", {"T.MAT"}), false, menuStatus, {refused, inPlace},
     [](const fs::path& dir, const fs::path&) {
       EXPECT_FALSE(fs::exists(dir / "NEW.MAT"));
       EXPECT_EQ(readAll(dir / "T.MAT"), entered1x1);
     }},

    // ---- the work file is made anew ----
    {"WorkFileLinkedElsewhere",
     [](const fs::path& dir, const fs::path& beside) {
       writeAll(dir / "T.MAT", table3x3);
       writeAll(beside / "victim", "not a table");
       fs::create_symlink(beside / "victim", dir / "Transit");
     },
     std::nullopt, false, "OGMEN2", ogmenColumn(), false, menuStatus, {},
     [](const fs::path& dir, const fs::path& beside) {
       EXPECT_EQ(readAll(beside / "victim"), "not a table");
       EXPECT_EQ(typeOf(dir / "Transit"), fs::file_type::regular);
       EXPECT_EQ(readAll(dir / "Transit"), widened3x4);
       EXPECT_EQ(readAll(dir / "T.MAT"), widened3x4);
     }},
    {"WorkFileLinkedToNothingYet",
     [](const fs::path& dir, const fs::path& beside) {
       writeAll(dir / "T.MAT", table3x3);
       fs::create_symlink(beside / "made", dir / "Transit");
     },
     std::nullopt, false, "OGMEN2", ogmenColumn(), false, menuStatus, {},
     [](const fs::path& dir, const fs::path& beside) {
       EXPECT_FALSE(fs::exists(beside / "made"));
       EXPECT_EQ(readAll(dir / "Transit"), widened3x4);
       EXPECT_EQ(readAll(dir / "T.MAT"), widened3x4);
     }},
};

// Leads the holder through its replies to the prompt it is held at.
void hold(PtyScreen& p, const Holder& h) {
  for (const auto& [text, reply] : h.replies) {
    ASSERT_TRUE(p.waitFor([&](const PtyScreen& s) { return beforeCursor(s).ends_with(text); }, waitMs))
        << "the holder waits for \"" << text << "\"\n" << p.dump();
    p.send(reply + "\r");
  }
  ASSERT_TRUE(p.waitFor([&](const PtyScreen& s) { return beforeCursor(s).ends_with(h.heldAt); }, waitMs))
      << "the holder waits for \"" << h.heldAt << "\"\n" << p.dump();
}

class FileGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(FileGuard, TheRunEndsAsExpectedAndTheFilesAreRight) {
  const GuardCase& c = GetParam();
  TempFolder folder(false), beside(false);
  const fs::path& dir = folder.path();
  writeScript(dir / "MERIDOT.EXE", "exit 42");
  c.arrange(dir, beside.path());
  if (HasFatalFailure()) return;

  std::unique_ptr<PtyScreen> holder;
  if (c.holder) {
    holder = std::make_unique<PtyScreen>(suiteProgram(c.holder->program), dir.string(),
                                         std::vector<std::string>{"MERIDOT_PRINTER=/dev/null"});
    hold(*holder, *c.holder);
    if (HasFatalFailure()) return;
    if (c.holder->killed) {
      kill(holder->pid(), SIGKILL);
      ASSERT_EQ(holder->waitExit(waitMs), std::optional<int>(128 + SIGKILL));
    }
  }

  // Permissions do not bind the superuser: the run is then made by another user.
  std::string program = suiteProgram(c.program);
  if (c.asOtherUser && geteuid() == 0) {
    program = (beside.path() / "as-other-user").string();
    writeScript(program, "exec setpriv --reuid=" + std::to_string(otherUser) + " --regid=" +
                             std::to_string(otherUser) + " --clear-groups '" + suiteProgram(c.program) + "'");
    fs::permissions(beside.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  }
  std::string printer = c.defaultPrinter ? "" : (beside.path() / "printer.out").string();
  DialogueEnd end;
  {
    PtyScreen p(program, dir.string(), {"MERIDOT_PRINTER=" + printer});
    end = drive(p, c.course, waitMs);
  }
  fs::permissions(dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

  EXPECT_TRUE(end.stuckAt.empty()) << "the program stopped going on:\n" << end.stuckAt;
  EXPECT_EQ(end.status, std::optional<int>(c.status)) << end.last;
  for (const std::string& text : c.shown) EXPECT_TRUE(end.saw(text)) << "never shown: " << text << "\n" << end.last;
  c.check(dir, beside.path());

  if (holder && !c.holder->killed) {
    // The holder has been waiting all along; it is still there.
    EXPECT_TRUE(holder->running());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileGuard, ::testing::ValuesIn(guardCases),
                         [](const ::testing::TestParamInfo<GuardCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace meridot::test
