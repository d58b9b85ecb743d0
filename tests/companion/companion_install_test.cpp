// The `meridot` command and the installation (cmake --install).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_names.h"
#include "support/companion_fixtures.h"
#include "support/temp_folder.h"

namespace meridot {
namespace {

namespace fs = std::filesystem;


// Runs the launcher, the companions, cmake, cpack and bash as real processes and checks their exit
// status, what they print and what they leave on disk. Each command line goes through
// test::commandOutput, whose raw wait status is either decoded into a Shell or compared with 0.
// Tests that start the menu give it a temporary HOME and the reply 7, without which it would wait
// for a key. Folders are compared by snapshots taken before and after a run. The later parts read
// the source tree and the build folder too: manuals, completions, the Debian package, the
// Makefile's plan and the README's examples.
struct Shell {
  // The exit code, or -1 when the command did not end by an ordinary exit; no real exit code is
  // negative, so -1 cannot pass for one.
  int status;
  std::string output;  // standard error and output together
};

// Runs a command with HOME set, the menu's reply "7" (leave) on its input.
Shell runWithHome(const fs::path& home, const std::string& command) {
  int status = 0;
  // MERIDOT_HOME is set empty so that a value in the environment of whoever runs the tests cannot
  // choose the folder. The command is appended unquoted after env: it must begin with a program,
  // and the caller quotes any argument with blanks. printf turns \r into the carriage return that
  // ends the reply.
  std::string out = test::commandOutput("printf '7\\r' | env HOME='" + home.string() + "' MERIDOT_HOME= " + command +
                                            " 2>&1",
                                        &status);
  // The status is in the form wait() gives and has to be decoded before it is compared: on Linux
  // an exit code of 2 arrives as 512.
  return Shell{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Gives the text stored in the link, not the file it leads to, so a link to a missing target still
// has an answer. A missing path and a file that is no link both give the empty string; the error
// code keeps a missing path from throwing.
std::string linkTarget(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec)) ? fs::read_symlink(p).string() : "";
}

// Each test gets a home of its own, so the folder MERIDOT that one test makes under it is not
// there for the next.
class Launcher : public ::testing::Test {
 protected:
  test::TempFolder home{false};
  const fs::path launcher = fs::path(MERIDOT_COMPANION_DIR) / "meridot";
  // Resolved to its real path because the links' targets are compared with it as text; another
  // spelling of the same folder would not match.
  const fs::path suite = fs::canonical(fs::path(MERIDOT_SUITE_DIR));
};

// What a folder holds: each entry's kind and its link target or bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // Links are asked about first: is_directory and the file stream both follow a link, so a link
    // would otherwise be recorded as the thing it points to. A folder inside is noted by kind
    // alone, and its contents are not compared.
    if (e.is_symlink())
      out[name] = "link to " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      out[name] = "folder";
    else {
      std::ifstream in(e.path(), std::ios::binary);
      out[name] = "file " + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  return out;
}

// The version given once in the top CMakeLists.txt.
std::string projectVersion() {
  std::ifstream in(std::string(MERIDOT_SOURCE_DIR) + "/CMakeLists.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::smatch m;
  // With "project(meridot VERSION 1.2.3 " in the file this gives "1.2.3"; with no such line it
  // gives the empty string. Callers that search output for the version check first that it is not
  // empty, since an empty string is found in any text.
  return std::regex_search(text, m, std::regex(R"(project\(meridot VERSION ([0-9.]+))")) ? m[1].str() : "";
}

TEST_F(Launcher, FirstUseMakesTheFolderLinksTheProgramsAndStartsTheMenu) {
  Shell r = runWithHome(home.path(), launcher.string());
  EXPECT_EQ(r.status, 0) << r.output;
  const fs::path folder = home.path() / "MERIDOT";
  // HOME/MERIDOT did not exist before this run, so these links can only come from the launcher.
  for (std::string_view p : programFileNames)
    EXPECT_EQ(linkTarget(folder / std::string(p)), (suite / std::string(p)).string()) << p;
  // The menu ran, and what the launcher had to say comes after it, below
  // the cleared screen.
  const auto menu = r.output.find("Saisir un tableau");
  const auto said = r.output.find("made the folder " + folder.string());
  ASSERT_NE(menu, std::string::npos) << r.output;
  ASSERT_NE(said, std::string::npos) << r.output;
  // Both positions were checked against npos just above; without that, a missing message would
  // count as the largest position and pass as coming after the menu.
  EXPECT_GT(said, menu) << r.output;
  // A second start changes nothing and says nothing.
  const auto before = snapshot(folder);
  r = runWithHome(home.path(), launcher.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.find("meridot:"), std::string::npos) << r.output;
  EXPECT_EQ(snapshot(folder), before);
}

// A folder of tables in a given state, and what the launcher does there.
TEST_F(Launcher, AFileOfTheUsersUnderAProgramsNameKeepsTheMenuFromStarting) {
  // Just the folder part of this path is used below, to build a target for another program.
  const fs::path suiteLink = suite / "SAISIE.EXE";
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> prepare;
    bool starts;                    // the menu starts, every link then pointing at the build's programs
    std::vector<std::string> says;  // what the launcher says
  };
  // These three helpers each return a step to be run later on a case's folder. They capture by
  // copy, because the strings passed in are gone by the time the step runs.
  auto link = [](const std::string& name, const std::string& to) {
    return [=](const fs::path& f) { fs::create_symlink(to, f / name); };
  };
  auto file = [](const std::string& name, const std::string& bytes) {
    return [=](const fs::path& f) { std::ofstream(f / name) << bytes; };
  };
  // The targets need not exist: creating a symbolic link does not look at what it points to, so
  // links of installations that are not on this machine can be laid.
  auto allLinks = [](const std::string& into) {
    return [=](const fs::path& f) {
      for (std::string_view p : programFileNames) fs::create_symlink(into + "/" + std::string(p), f / std::string(p));
    };
  };
  // In the rows that start, a program's name is free or held by a link to the same name in a
  // folder of programs, which is then pointed at this build. In the rows that refuse, the name is
  // held by a file, a folder, a link elsewhere, or a spelling that differs in case. BRISKEL1.EXE
  // linked to an installation's LECTURE.EXE is refused, though its folder would do, because the
  // two names differ.
  const std::vector<Case> cases = {
      {"tables and other programs of the user's", file("AUTRE.EXE", "mine"), true, {}},
      {"the launcher's links already in place", allLinks(suite.string()), true, {}},
      {"links from another installation", allLinks("/opt/old/lib/meridot"), true,
       {"links of", "to the programs in /opt/old/lib/meridot now point to " + suite.string()}},
      {"links into a build folder, as make run lays them", allLinks("/home/u/meridot/build/suite"), true,
       {"to the programs in /home/u/meridot/build/suite now point to " + suite.string()}},
      {"some of the launcher's links missing", link("VOLTRIX2.EXE", suiteLink.parent_path() / "VOLTRIX2.EXE"),
       true, {}},
      {"a menu program of the user's", file("MERIDOT.EXE", "#!/bin/sh\necho PROGRAMME-ETRANGER\n"), false,
       {"MERIDOT.EXE (a file)"}},
      {"a file of the user's", file("SAISIE.EXE", "mine"), false, {"SAISIE.EXE (a file)"}},
      {"a link of the user's", link("OGMEN2.EXE", "/bin/true"), false, {"OGMEN2.EXE (a link to /bin/true)"}},
      {"an installation's link under another program's name", link("BRISKEL1.EXE", "/usr/lib/meridot/LECTURE.EXE"),
       false, {"BRISKEL1.EXE (a link to /usr/lib/meridot/LECTURE.EXE)"}},
      {"a program's name in small letters", file("saisie.exe", "mine"), false,
       {"saisie.exe (a file, found by the programs as SAISIE.EXE)"}},
      {"a link of the launcher's kind in small letters", link("Lecture.Exe", "/usr/lib/meridot/LECTURE.EXE"), false,
       {"Lecture.Exe (a link to /usr/lib/meridot/LECTURE.EXE, found by the programs as LECTURE.EXE)"}},
      {"a folder under a program's name", [](const fs::path& f) { fs::create_directory(f / "VOLTRIX2.EXE"); },
       false, {"VOLTRIX2.EXE (a folder)"}},
  };
  // The number gives each case a fresh folder, tables1, tables2 and so on, under the one home, so
  // nothing left by one row reaches the next.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = home.path() / ("tables" + std::to_string(++n));
    fs::create_directories(folder);
    // A table of the user's lies in the folder in each case, to be compared byte for byte after
    // the run.
    std::ofstream(folder / "ESSAI.MAT") << " 1 \r\n 1 \r\n 5 \r\n";
    c.prepare(folder);
    const auto before = snapshot(folder);
    Shell r = runWithHome(home.path(), launcher.string() + " " + folder.string());
    const bool menuRan = r.output.find("Saisir un tableau") != std::string::npos;
    EXPECT_EQ(menuRan, c.starts) << r.output;
    for (const std::string& s : c.says) EXPECT_NE(r.output.find(s), std::string::npos) << s << "\n" << r.output;
    EXPECT_EQ(r.output.find("PROGRAMME-ETRANGER"), std::string::npos) << r.output;
    // Not const, because operator[] is used on it: a name that has vanished reads as an empty
    // string, which differs from any recorded state, as those begin with "link to ", "file " or
    // "folder". A deleted file therefore fails the comparisons below.
    auto after = snapshot(folder);
    EXPECT_EQ(after["ESSAI.MAT"], before.at("ESSAI.MAT"));
    if (c.starts) {
      EXPECT_EQ(r.status, 0) << r.output;
      if (c.says.empty()) {
        // The launcher puts "meridot:" before its own messages, so its absence means that it had
        // nothing to report.
        EXPECT_EQ(r.output.find("meridot:"), std::string::npos) << r.output;
      } else {
        // Said once the menu has ended, below its last screen.
        EXPECT_GT(r.output.find(c.says.front()), r.output.find("Saisir un tableau")) << r.output;
      }
      for (std::string_view p : programFileNames)
        EXPECT_EQ(linkTarget(folder / std::string(p)), (suite / std::string(p)).string())
            << p;
      // Everything but the launcher's links is as it was.
      for (const auto& [name, state] : before) {
        // In the cases that start, the .EXE links laid beforehand are of the launcher's kind and
        // may have been pointed elsewhere; the loop above has checked their new targets. AUTRE.EXE
        // is a plain file, so it is still compared.
        const bool ownLink = name.ends_with(".EXE") && state.starts_with("link");
        if (!ownLink) {
          EXPECT_EQ(after[name], state) << name;
        }
      }
    } else {
      EXPECT_EQ(r.status, 1) << r.output;
      EXPECT_NE(r.output.find("the menu is not started. Remove or rename them, or start meridot in another folder"),
                std::string::npos)
          << r.output;
      // The whole maps are compared, so a link added before the launcher found the conflict would
      // fail here as well as a changed file.
      EXPECT_EQ(after, before) << "the folder was changed";
    }
  }
}

// The folder is passed in double quotes, since its name holds an apostrophe that would end a
// single-quoted word. The first run is refused because of saisie.exe, which shows that the message
// gives the path unaltered; with that file removed, the same command must start the menu and lay
// the links.
TEST_F(Launcher, AFolderWithBlanksAndQuotesInItsName) {
  const fs::path folder = home.path() / "mes tables d'essai";
  fs::create_directories(folder);
  std::ofstream(folder / "saisie.exe") << "mine";
  Shell r = runWithHome(home.path(), launcher.string() + " \"" + folder.string() + "\"");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(folder.string() + "/saisie.exe (a file"), std::string::npos) << r.output;
  fs::remove(folder / "saisie.exe");
  r = runWithHome(home.path(), launcher.string() + " \"" + folder.string() + "\"");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Saisir un tableau"), std::string::npos) << r.output;
  for (std::string_view p : programFileNames)
    EXPECT_EQ(linkTarget(folder / std::string(p)), (suite / std::string(p)).string()) << p;
}

TEST_F(Launcher, CommandLine) {
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  ASSERT_FALSE(projectVersion().empty());
  // Status 2 is for a command line that cannot be understood, 1 for a folder that cannot be used.
  // "a b" is unquoted on purpose and reaches the launcher as two arguments. After "--", the word
  // --help is a folder's name, hence "no such folder" and status 1; "--" alone falls back on the
  // default folder and starts the menu.
  for (const Case& c : {Case{"--help", 0, "Usage: meridot [FOLDER]"}, Case{"--version", 0, "meridot " + projectVersion()},
                        Case{"/no/such/folder", 1, "no such folder"}, Case{"a b", 2, "one folder at a time"},
                        Case{"--bogus", 2, "unknown option"}, Case{"--", 0, "Saisir un tableau"},
                        Case{"-- '" + (home.path() / "-tables").string() + "'", 0, "Saisir un tableau"},
                        Case{"-- --help", 1, "--help: no such folder"}}) {
    SCOPED_TRACE(c.args);
    fs::create_directories(home.path() / "-tables");
    Shell r = runWithHome(home.path(), launcher.string() + " " + c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

// Where the folder of tables would come from, when it cannot: a clear
// message, status 1, the menu not started and nothing made.
TEST_F(Launcher, NoFolderOfTablesToBeHad) {
  std::ofstream(home.path() / "afile") << "mine";
  const std::string file = (home.path() / "afile").string();
  struct Case {
    std::string settings;
    std::string says;
  };
  // The first row removes HOME from the environment and leaves MERIDOT_HOME empty, which must
  // count as not set. The other two put a plain file where the folder, or the parent of the
  // folder, should be.
  for (const Case& c :
       {Case{"-u HOME MERIDOT_HOME=", "meridot: neither MERIDOT_HOME nor HOME is set: name the folder of your tables"},
        Case{"MERIDOT_HOME='" + file + "'", "meridot: " + file + " is a file, not a folder"},
        Case{"MERIDOT_HOME='" + file + "/sub'", "meridot: cannot make the folder " + file + "/sub for your tables: Not a directory"}}) {
    SCOPED_TRACE(c.settings);
    int status = 0;
    // The command is built here and not by runWithHome, which would set the very variables these
    // cases vary.
    const std::string out = test::commandOutput("printf '7\\r' | env " + c.settings + " " + launcher.string() + " 2>&1", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    // rfind with position 0 looks at the start alone, so the message must be the first thing
    // printed, with no shell diagnostics before it.
    EXPECT_EQ(out.rfind(c.says, 0), 0u) << out;
    EXPECT_EQ(out.find("Saisir un tableau"), std::string::npos) << out;
    // Some shells report an unset variable with the words "parameter not set"; the user should get
    // the launcher's own message instead.
    EXPECT_EQ(out.find("parameter"), std::string::npos) << out;
  }
  std::ifstream in(home.path() / "afile");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "mine");
}

TEST_F(Launcher, InstallPutsTheSuiteTheCompanionsAndTheCommandUnderThePrefix) {
  const fs::path prefix = home.path() / "prefix";
  int status = 0;
  // The build folder is found as the parent of the folder of companions. The prefix lies in the
  // temporary home, so nothing is installed on the system and no special rights are needed.
  std::string out = test::commandOutput(std::string(MERIDOT_CMAKE_COMMAND) + " --install '" +
                                            fs::path(MERIDOT_COMPANION_DIR).parent_path().string() + "' --prefix '" +
                                            prefix.string() + "' 2>&1",
                                        &status);
  // The raw wait status is compared directly: it is 0 exactly when the command exited normally
  // with code 0.
  ASSERT_EQ(status, 0) << out;
  for (std::string_view p : programFileNames) EXPECT_TRUE(fs::exists(prefix / "lib/meridot" / std::string(p))) << p;
  for (const char* c : {"meridot", "meridot-map", "meridot-lpt2pdf", "meridot-csv2mat", "meridot-fac2csv"}) {
    fs::path exe = prefix / "bin" / c;
    EXPECT_TRUE(fs::exists(exe)) << c;
    EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none) << c;
    Shell help = runWithHome(home.path(), exe.string() + " --help");
    EXPECT_EQ(help.status, 0) << c << ": " << help.output;
    EXPECT_NE(help.output.find("Usage: " + std::string(c)), std::string::npos) << help.output;
    for (const char* manuals : {"share/man/man1/", "share/man/fr/man1/"})
      EXPECT_TRUE(fs::exists(prefix / manuals / (std::string(c) + ".1.gz"))) << manuals << c;
    EXPECT_TRUE(fs::exists(prefix / "share/bash-completion/completions" / c)) << c;
  }
  for (const char* manuals : {"share/man/man1/", "share/man/fr/man1/"})
    EXPECT_TRUE(fs::exists(prefix / manuals / "meridot-suite.1.gz")) << manuals;
  // The JSON Schema of meridot-ca's document, for the programs that read it.
  if (fs::exists(fs::path(MERIDOT_COMPANION_DIR) / "meridot-ca")) {
    const fs::path schema = prefix / "share/meridot/meridot-ca.schema.json";
    ASSERT_TRUE(fs::exists(schema));
    EXPECT_EQ(companion::readWholeFile(schema),
              companion::readWholeFile(fs::path(MERIDOT_SOURCE_DIR) / "ca/meridot-ca.schema.json"));
  }
  // The installed command links the installed programs.
  Shell r = runWithHome(home.path(), (prefix / "bin/meridot").string());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Saisir un tableau"), std::string::npos) << r.output;
  // Checks the links in HOME/MERIDOT against the programs' real paths. canonical throws when a
  // program is missing, so a link to nothing cannot pass.
  auto pointAt = [&](const fs::path& folder) {
    for (std::string_view p : programFileNames)
      EXPECT_EQ(linkTarget(home.path() / "MERIDOT" / std::string(p)),
                fs::canonical(folder / std::string(p)).string())
          << p;
  };
  pointAt(prefix / "lib/meridot");
  // The links the build's launcher lays (as make run does) and those of the
  // installation are both the launcher's own: each brings them to its programs.
  r = runWithHome(home.path(), launcher.string());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("now point to " + suite.string()), std::string::npos) << r.output;
  pointAt(suite);
  r = runWithHome(home.path(), (prefix / "bin/meridot").string());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("now point to " + fs::canonical(prefix / "lib/meridot").string()), std::string::npos)
      << r.output;
  pointAt(prefix / "lib/meridot");
}

// ---- manuals, completions and the Debian package ----

const fs::path buildDir = fs::path(MERIDOT_COMPANION_DIR).parent_path();
const fs::path sourceDir = fs::path(MERIDOT_SOURCE_DIR);

// The commands installed in bin: the launcher and every companion built.
std::vector<std::string> commands() {
  // The execute permission separates the programs from other files whose names begin with meridot.
  // A directory is read in no fixed order, so the names are sorted to keep reports alike from run
  // to run.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(MERIDOT_COMPANION_DIR))
    if (e.is_regular_file() && e.path().filename().string().starts_with("meridot") &&
        (fs::status(e.path()).permissions() & fs::perms::owner_exec) != fs::perms::none)
      out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The long options a command's --help names.
std::set<std::string> helpOptions(const std::string& command) {
  const std::string help = test::commandOutput((fs::path(MERIDOT_COMPANION_DIR) / command).string() + " --help");
  std::set<std::string> out;
  // An option counts only at the start of the text or after a blank, a comma or an opening
  // bracket, so dashes inside a word are not taken for one. "[--size=N]" gives "--size": the name
  // ends at the equals sign. The character before it belongs to the first group, which is why the
  // second is kept; the set drops repeats.
  const std::regex option(R"((^|[\s,\[])(--[a-z][a-z-]*))");
  for (std::sregex_iterator i(help.begin(), help.end(), option), end; i != end; ++i) out.insert((*i)[2].str());
  return out;
}

// A file that cannot be opened gives an empty string rather than an error, so callers look for
// text they expect in it.
std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A manual page's source with its escaped dashes plain, as the reader sees them.
std::string manualText(const fs::path& p) { return std::regex_replace(fileText(p), std::regex(R"(\\-)"), "-"); }

// A setting of the build folder's CMake cache.
std::string cacheValue(const std::string& name) {
  std::ifstream in(buildDir / "CMakeCache.txt");
  // A cache line reads NAME:TYPE=VALUE. The colon in the comparison keeps a longer name with the
  // same beginning from matching, and cutting at the first equals sign keeps any later ones in the
  // value. "MERIDOT_SANITIZE:BOOL=ON" gives "ON"; a name not found gives the empty string.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(name + ":")) return line.substr(line.find('=') + 1);
  return "";
}

TEST(Manuals, EveryCommandHasAPageInEachLanguageNamingEachOfItsOptions) {
  const auto all = commands();
  // Without this floor, an empty list would let the loop below pass with nothing checked.
  ASSERT_GE(all.size(), 5u);  // the launcher and the four companions at least
  for (const std::string& command : all) {
    const auto options = helpOptions(command);
    EXPECT_TRUE(options.contains("--help")) << command;
    for (const char* language : {"", "fr"}) {
      // English pages lie directly in man, hence the empty language: joining an empty part to the
      // path adds no folder.
      const fs::path page = sourceDir / "man" / language / (command + ".1");
      SCOPED_TRACE(page.string());
      ASSERT_TRUE(fs::exists(page));
      const std::string text = manualText(page);
      // The title line may come first or after some comment lines, but must begin a line.
      EXPECT_TRUE(text.starts_with(".TH ") || text.find("\n.TH ") != std::string::npos);
      for (const std::string& o : options) EXPECT_NE(text.find(o), std::string::npos) << o << " is not described";
    }
  }
  for (const char* language : {"", "fr"}) EXPECT_TRUE(fs::exists(sourceDir / "man" / language / "meridot-suite.1"));
}

// The one version of the project, given in the top CMakeLists.txt, is what
// --version shows.
TEST(Manuals, EveryCommandThatHasAVersionShowsTheProjectsOne) {
  const std::string version = projectVersion();
  ASSERT_FALSE(version.empty());
  int shown = 0;
  for (const std::string& command : commands()) {
    // A command whose help does not name --version is passed over; the counter makes sure that at
    // least one was really asked.
    if (!helpOptions(command).contains("--version")) continue;
    ++shown;
    int status = 0;
    const std::string out =
        test::commandOutput((fs::path(MERIDOT_COMPANION_DIR) / command).string() + " --version 2>&1", &status);
    EXPECT_EQ(status, 0) << command;
    EXPECT_NE(out.find(version), std::string::npos) << command << ": " << out;
  }
  EXPECT_GE(shown, 1);  // the launcher at least
}

TEST(Manuals, EveryPageRendersWithoutWarnings) {
  if (!test::haveCommand("groff")) GTEST_SKIP() << "groff is not installed (scripts/install-deps.sh test installs it)";
  int pages = 0;
  for (const char* language : {"", "fr"})
    for (const auto& e : fs::directory_iterator(sourceDir / "man" / language)) {
      if (e.path().extension() != ".1") continue;
      ++pages;
      int status = 0;
      // -z suppresses the formatted page and -ww turns on all warnings, so anything printed is a
      // complaint. -k converts the page's character encoding first, which the accented letters of
      // the French pages need.
      const std::string out = test::commandOutput("groff -k -man -ww -z '" + e.path().string() + "' 2>&1", &status);
      EXPECT_EQ(status, 0) << e.path();
      EXPECT_EQ(out, "") << e.path();
    }
  // Six pages in each of two languages: the launcher, the four companions and meridot-suite.
  EXPECT_GE(pages, 12);
}

// Runs the completion of a command line in bash, the cursor at its end, in
// FOLDER; the replies, one a line.
std::vector<std::string> complete(const fs::path& folder, const std::string& line) {
  // Sets by hand the variables bash gives a completion function. read drops a trailing blank, so
  // an empty word is added when the line ends in one: "meridot-map " becomes two words with the
  // cursor on the empty second, while "meridot-map E" has it on E. The line stands in single
  // quotes and must contain none.
  const std::string script = "cd '" + folder.string() + "' && source '" +
                             (sourceDir / "packaging/completion.bash").string() + "' && COMP_LINE='" + line +
                             "' && read -ra COMP_WORDS <<<\"$COMP_LINE\" && { [[ $COMP_LINE != *' ' ]] || "
                             "COMP_WORDS+=(''); } && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _meridot && "
                             "printf '%s\\n' \"${COMPREPLY[@]}\"";
  // The script goes through a file to spare another layer of quoting. The unnamed stream is closed
  // at the end of this statement, before bash reads the file.
  std::ofstream(folder / ".complete.sh") << script;
  std::istringstream out(test::commandOutput("bash '" + (folder / ".complete.sh").string() + "'"));
  std::vector<std::string> replies;
  for (std::string r; std::getline(out, r);)
    if (!r.empty()) replies.push_back(r);
  std::sort(replies.begin(), replies.end());
  return replies;
}

TEST(Completion, OffersEveryOptionOfEachCommand) {
  if (!test::haveCommand("bash")) GTEST_SKIP() << "bash is not installed";
  test::TempFolder folder{false};
  for (const std::string& command : commands()) {
    SCOPED_TRACE(command);
    const auto offered = complete(folder.path(), command + " --");
    for (const std::string& o : helpOptions(command))
      EXPECT_NE(std::find(offered.begin(), offered.end(), o), offered.end()) << o << " is not offered";
  }
}

TEST(Completion, OffersTheFilesAndValuesThatFit) {
  if (!test::haveCommand("bash")) GTEST_SKIP() << "bash is not installed";
  test::TempFolder folder{false};
  for (const char* f : {"ESSAI.FAC", "essai.fac", "ESSAI.MAT", "ventes.csv", "LPT1.PRN", "ESSAI.NOM"})
    std::ofstream(folder.path() / f) << "x";
  fs::create_directory(folder.path() / "anciens");
  using Replies = std::vector<std::string>;
  struct Case {
    std::string line;
    Replies replies;
  };
  // The expected lists are in byte order, capitals before small letters, as complete() sorts them.
  // The extension may be in either case, but the typed beginning must match exactly: E brings
  // ESSAI.FAC and not essai.fac. Folders are offered where a file is wanted, since the file may
  // lie inside one. The same short option can differ between programs: -s takes a listed separator
  // in meridot-fac2csv and a size in meridot-map.
  for (const Case& c : {
           Case{"meridot-map ", {"ESSAI.FAC", "anciens", "essai.fac", "ventes.csv"}},
           Case{"meridot-map --scaling r", {"rowprincipal"}},
           Case{"meridot-map --ro", {"--rows-only"}},
           Case{"meridot-map E", {"ESSAI.FAC"}},
           Case{"meridot-map --format p", {"pdf", "png"}},
           Case{"meridot-map --axes 1,", {"1,2", "1,3", "1,4"}},
           Case{"meridot-map --names ", {"ESSAI.NOM", "anciens"}},
           Case{"meridot-fac2csv -s ", {",", ";", "tab"}},
           Case{"meridot-fac2csv --dec", {"--decimal-comma"}},
           Case{"meridot-csv2mat ", {"anciens", "ventes.csv"}},
           Case{"meridot-csv2mat -t ", {"anciens", "ventes.csv"}},  // -t: --transpose, no value
           Case{"meridot-csv2mat -o ", {"ESSAI.MAT", "anciens"}},
           Case{"meridot-map -s ", {}},                            // -s: --size, no list
           Case{"meridot-map -o ", {}},
           Case{"meridot-lpt2pdf ", {"LPT1.PRN", "anciens"}},
           Case{"meridot ", {"anciens"}},
       }) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(complete(folder.path(), c.line), c.replies);
  }
}

TEST(Package, StrippedWithItsManualsCopyrightAndDependenciesAndLintianFindsNoError) {
  if (cacheValue("MERIDOT_SANITIZE") == "ON") GTEST_SKIP() << "the package is made from the plain build";
  for (const char* tool : {"cpack", "dpkg-deb", "readelf"})
    if (!test::haveCommand(tool)) GTEST_SKIP() << tool << " is not installed";
  test::TempFolder work{false};
  int status = 0;
  // -B sends the package to the temporary folder, from which it is read and unpacked below.
  std::string out = test::commandOutput("cd '" + buildDir.string() + "' && cpack -G DEB -B '" + work.path().string() +
                                            "' 2>&1",
                                        &status);
  ASSERT_EQ(status, 0) << out;
  const fs::path deb = work.path() / ("meridot_" + projectVersion() + "_amd64.deb");
  ASSERT_TRUE(fs::exists(deb)) << out;

  // dpkg-deb ends the value with a newline, which has to go before an exact comparison.
  auto field = [&](const std::string& name) {
    std::string v = test::commandOutput("dpkg-deb -f '" + deb.string() + "' " + name);
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  };
  EXPECT_EQ(field("Version"), projectVersion());
  EXPECT_EQ(field("Maintainer"), cacheValue("MERIDOT_MAINTAINER"));
  EXPECT_EQ(field("Section"), "science");
  const std::string depends = field("Depends");
  // Only the names are looked for, as the field may also carry version limits.
  for (const char* d : {"libc6", "libcairo2", "libfontconfig1", "fonts-dejavu-core"})
    EXPECT_NE(depends.find(d), std::string::npos) << d << " missing from " << depends;

  const fs::path root = work.path() / "root";
  // -x unpacks the files without installing the package, so no root rights are needed and the
  // system's own package list is untouched.
  ASSERT_EQ(std::system(("dpkg-deb -x '" + deb.string() + "' '" + root.string() + "'").c_str()), 0);
  EXPECT_TRUE(fs::exists(root / "usr/share/doc/meridot/copyright"));
  EXPECT_NE(fileText(root / "usr/share/doc/meridot/copyright").find("Format: https://www.debian.org/doc/"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(root / "usr/share/doc/meridot/changelog.gz"));
  int binaries = 0;
  for (const auto& e : fs::directory_iterator(root / "usr/bin")) {
    const std::string name = e.path().filename().string();
    ++binaries;
    for (const char* manuals : {"usr/share/man/man1/", "usr/share/man/fr/man1/"})
      EXPECT_TRUE(fs::exists(root / manuals / (name + ".1.gz"))) << manuals << name;
    EXPECT_TRUE(fs::exists(root / "usr/share/bash-completion/completions" / name)) << name;
  }
  EXPECT_GE(binaries, 5);
  // Every program is stripped: no debugging information, no symbol table.
  int programs = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Compiled programs are known by their first four bytes, so scripts and data files are passed
    // over. The literal is written in two pieces because E is a hexadecimal digit: joined, it
    // would be read as part of the \x escape.
    if (!e.is_regular_file() || fileText(e.path()).rfind("\x7f" "ELF", 0) != 0) continue;
    ++programs;
    const std::string sections = test::commandOutput("readelf -S -W '" + e.path().string() + "'");
    EXPECT_EQ(sections.find(".debug_info"), std::string::npos) << e.path();
    EXPECT_EQ(sections.find(".symtab"), std::string::npos) << e.path();
  }
  // The seven programs of the suite and four companions make 11.
  EXPECT_GE(programs, 11);  // the seven programs and the companions

  // Returns rather than skips, so that the checks already made count as a pass and not as a test
  // left out.
  if (!test::haveCommand("lintian")) {
    std::cout << "lintian is not installed (scripts/install-deps.sh test installs it): its check is left out\n";
    return;
  }
  out = test::commandOutput("lintian '" + deb.string() + "' 2>&1", &status);
  // lintian begins an error's line with "E: ". The first line has no newline before it, so it
  // needs the separate check that follows.
  EXPECT_EQ(out.find("\nE: "), std::string::npos) << out;
  EXPECT_FALSE(out.starts_with("E: ")) << out;
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << out;
}

// ---- make run ----

// make run configures a fresh build folder with neither the test tools nor
// the companions' libraries: with GTest, pkg-config (vterm, cairo,
// fontconfig) and benchmark out of CMake's reach, its configuration goes
// through, and it makes the target of the seven programs.
TEST(MakeRun, ConfiguresAFreshBuildWithoutTheTestToolsOrTheCompanionsLibraries) {
  if (!test::haveCommand("make")) GTEST_SKIP() << "make is not installed";
  int status = 0;
  // -n prints the commands of the recipe instead of carrying them out, so the options can be read
  // from the plan without building in the source tree.
  const std::string plan = test::commandOutput("make -s -n -C '" + sourceDir.string() + "' run 2>&1", &status);
  ASSERT_EQ(status, 0) << plan;
  std::smatch m;
  // Takes the options from the recipe itself, up to the redirection sign, so the configuration
  // tried below follows the Makefile when it changes and no second list has to be kept in step.
  ASSERT_TRUE(std::regex_search(plan, m, std::regex(R"(else cmake -S \. -B build ([^>]*)>)"))) << plan;
  const std::string options = m[1];
  EXPECT_NE(options.find("-DMERIDOT_TESTS=OFF"), std::string::npos) << options;
  test::TempFolder build{false};
  // Each of these settings makes find_package act as if the package were absent, even where it is
  // installed. A search marked REQUIRED would then stop the configuration, so success shows that
  // none of the three is required with these options. Nothing is compiled here.
  const std::string out = test::commandOutput(
      std::string(MERIDOT_CMAKE_COMMAND) + " -S '" + sourceDir.string() + "' -B '" + build.path().string() + "' " +
          options + " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON" +
          " -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON 2>&1",
      &status);
  EXPECT_EQ(status, 0) << out;
  // The target is looked for on both sides: make run must ask for it, and the fresh configuration
  // must have generated it.
  EXPECT_NE(plan.find("--target meridot_programs"), std::string::npos) << plan;
  EXPECT_NE(fileText(build.path() / "Makefile").find("meridot_programs"), std::string::npos);
}

// ---- the README's examples ----

struct Example {
  std::string command;
  std::string comment;  // after '#': the files it writes, or what it shows
};

// The command lines of the README's code blocks (lines indented by four
// spaces), but `make run` and `make test`, which are the build's own commands.
std::vector<Example> readmeExamples() {
  std::ifstream in(sourceDir / "README.md");
  std::vector<Example> out;
  bool fenced = false;  // within a ``` block: code of another language, not a command
  for (std::string line; std::getline(in, line);) {
    // The flag turns over on the opening and on the closing line alike; the fence line itself is
    // then dropped, as it is not indented.
    if (line.starts_with("```")) fenced = !fenced;
    if (fenced || !line.starts_with("    ") || line.find_first_not_of(' ') == std::string::npos) continue;
    line = line.substr(4);
    if (line.starts_with("make ")) continue;
    Example e;
    // A comment needs two blanks before its sign, so a # inside an argument or after a single
    // blank stays in the command. "meridot-map A.FAC  # A.svg" splits into "meridot-map A.FAC" and
    // "A.svg". Text must follow the sign, since the next step starts at its first non-blank
    // character.
    const auto hash = line.find("  #");
    e.command = line.substr(0, hash);
    if (hash != std::string::npos) e.comment = line.substr(line.find_first_not_of(' ', hash + 3));
    // When comments are lined up with more than two blanks, the extra ones are still at the end of
    // the command.
    e.command.erase(e.command.find_last_not_of(' ') + 1);
    out.push_back(e);
  }
  return out;
}

// The files an example's comment names: "NAME.EXT", and ".EXT" for the same
// name with another extension.
std::vector<std::string> namedFiles(const std::string& comment) {
  std::vector<std::string> files;
  std::istringstream words(comment);
  // Whole words must match, with a comma allowed at the end, so ordinary prose is passed over.
  // "ESSAI.svg, .png" gives ESSAI.svg and ESSAI.png.
  const std::regex full(R"(([A-Za-z0-9_-]+)\.([A-Za-z]+),?)"), other(R"(\.([A-Za-z]+),?)");
  std::string stem;
  for (std::string w; words >> w;) {
    std::smatch m;
    if (std::regex_match(w, m, full)) {
      stem = m[1];
      files.push_back(m[1].str() + "." + m[2].str());
    } else if (std::regex_match(w, m, other) && !stem.empty()) {
      files.push_back(stem + "." + m[1].str());
    }
  }
  return files;
}

// A folder of tables as the README's reader has it, HOME/MERIDOT: the
// programs linked by the launcher, a table analysed by the suite itself
// (ESSAI.FAC and the report in LPT1.PRN), the files of tests/readme/, and a
// folder HOME/tables. The shell commands that go there: environment().
class TablesFolder : public ::testing::Test {
 protected:
  // Must stay declared before folder, whose initialiser uses it: members are initialised in the
  // order of declaration.
  test::TempFolder home{false};
  const fs::path folder = home.path() / "MERIDOT";

  std::string environment() const {
    // The build's programs come first in PATH, so an example that names a command alone runs this
    // build's copy and not an installed one. The text ends in "&& " so that a command can be
    // joined straight on.
    return "cd '" + folder.string() + "' && export HOME='" + home.path().string() + "' MERIDOT_HOME= PATH='" +
           MERIDOT_COMPANION_DIR + "':\"$PATH\" && ";
  }
  // Runs a shell command there, the menu's reply "7" (leave) on its input.
  Shell run(const std::string& command) const {
    // An example can hold quotes of its own, so it is written to a file as it stands instead of
    // being quoted again for the shell. Each run overwrites the file.
    std::ofstream(home.path() / "command.sh") << environment() << command << "\n";
    int status = 0;
    std::string out =
        test::commandOutput("printf '7\\r' | bash '" + (home.path() / "command.sh").string() + "' 2>&1", &status);
    return Shell{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }

  void SetUp() override {
    fs::create_directories(folder);
    fs::create_directories(home.path() / "tables");
    {
      // The enclosing block closes the stream, so the whole table is on disk before the suite
      // reads it. Two lines give the size, 5 and 5, and the 25 values follow one to a line.
      std::ofstream table(folder / "ESSAI.MAT", std::ios::binary);
      table << " 5 \r\n 5 \r\n";
      for (int v : {12, 5, 7, 3, 9, 4, 15, 6, 8, 2, 7, 3, 20, 5, 6, 2, 9, 4, 18, 7, 6, 1, 8, 3, 14})
        table << ' ' << v << " \r\n";
    }
    // The inputs of the README's examples (a spreadsheet's table, ...).
    for (const auto& e : fs::directory_iterator(sourceDir / "tests/readme")) fs::copy(e.path(), folder);
    int status = 0;
    // The replies, each ended by a carriage return, are menu entry 3, the table's name, N twice,
    // then 7 to leave. The environment is set inside the parentheses so that meridot still reads
    // these replies from the pipe. This first start also lays the links to the programs.
    std::string out =
        test::commandOutput("printf '3\\rESSAI\\rN\\rN\\r7\\r' | (" + environment() + "meridot) 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    // The README's examples read these two files; stopping here shows that the analysis failed,
    // rather than each example in turn.
    ASSERT_TRUE(fs::exists(folder / "ESSAI.FAC")) << out;
    ASSERT_TRUE(fs::exists(folder / "LPT1.PRN")) << out;
  }
};

TEST_F(TablesFolder, EveryExampleOfTheReadmeRunsAsWritten) {
  const auto examples = readmeExamples();
  ASSERT_GE(examples.size(), 6u);
  // The examples share one folder and run in the README's order, so a later one may read what an
  // earlier one wrote.
  for (const Example& e : examples) {
    SCOPED_TRACE(e.command);
    Shell r = run(e.command);
    EXPECT_EQ(r.status, 0) << r.output << "\n(the files an example reads come from tests/readme/)";
    const auto files = namedFiles(e.comment);
    for (const std::string& f : files) EXPECT_TRUE(fs::exists(folder / f)) << f << " not written\n" << r.output;
    // A comment that names no file is what the example shows.
    if (files.empty() && !e.comment.empty()) {
      EXPECT_NE(r.output.find(e.comment), std::string::npos) << r.output;
    }
  }
}

// The examples on children.csv also run on the file as R writes it
// (write.csv(children) of FactoMineR: NA where the supplementary rows meet
// the supplementary columns, which the fixture holds as 0).
TEST_F(TablesFolder, TheChildrenExamplesRunOnRsOwnExport) {
  std::ifstream in(folder / "children.csv", std::ios::binary);
  std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Closed before the same file is opened again for writing below.
  in.close();
  std::size_t replaced = 0;
  for (const char* row : {"\"comfort\"", "\"disagreement\"", "\"world\"", "\"to_live\""}) {
    // Searched afresh for each row, because every replacement makes the text three characters
    // longer and moves what follows. If the name is missing, both positions are npos and the next
    // check stops the test before they are used.
    const std::size_t at = table.find(row), end = table.find('\n', at);
    ASSERT_NE(at, std::string::npos) << row;
    const std::string zeros = ",0,0,0";
    // Makes sure that the row really ends in the three zeros before they are overwritten;
    // otherwise true counts could be lost. The zeros must stand right before the line feed, so the
    // fixture's lines carry no carriage return.
    ASSERT_EQ(table.compare(end - zeros.size(), zeros.size(), zeros), 0) << row;
    table.replace(end - zeros.size(), zeros.size(), ",NA,NA,NA");
    ++replaced;
  }
  std::ofstream(folder / "children.csv", std::ios::binary) << table;
  std::size_t ran = 0;
  for (const Example& e : readmeExamples()) {
    if (e.command.find("children.csv") == std::string::npos) continue;
    SCOPED_TRACE(e.command);
    Shell r = run(e.command);
    EXPECT_EQ(r.status, 0) << r.output;
    ++ran;
  }
  EXPECT_EQ(replaced, 4u);
  // Keeps the test from passing with few or no examples run, should the README stop naming this
  // file.
  EXPECT_GE(ran, 3u);
}

// The options of a companion may come before or after the file it reads.
TEST_F(TablesFolder, CompanionOptionsMayFollowTheFileName) {
  struct Case {
    std::string command;
    std::string writes;
  };
  for (const Case& c : {Case{"meridot-map ESSAI.FAC --format svg -o carte", "carte.svg"},
                        Case{"meridot-lpt2pdf LPT1.PRN -o rapport.pdf", "rapport.pdf"},
                        Case{"meridot-csv2mat ventes.csv -o VENTES2.MAT", "VENTES2.MAT"},
                        Case{"meridot-fac2csv ESSAI.FAC -s ';' -o coord.csv", "coord.csv"}}) {
    SCOPED_TRACE(c.command);
    Shell r = run(c.command);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(folder / c.writes)) << r.output;
  }
  // The semicolons in the heading show that an option given after the file name took effect and
  // was not merely accepted. The separator is quoted in the command because a bare semicolon would
  // end it in the shell.
  EXPECT_NE(fileText(folder / "coord.csv").find("kind;id;"), std::string::npos) << fileText(folder / "coord.csv");
}

}  // namespace
}  // namespace meridot
