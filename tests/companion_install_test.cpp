// The `meridot` command and the installation (cmake --install).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/companion_fixtures.h"
#include "support/temp_folder.h"

namespace meridot {
namespace {

namespace fs = std::filesystem;

// Every check of links or of installed files loops over these names and appends ".EXE" itself, so
// a program left out of this list goes unchecked.
const char* const programs[] = {"MERIDOT", "SAISIE", "SKIMBLE3", "BRISKEL1", "OGMEN2", "VOLTRIX2", "LECTURE"};

struct Shell {
  // The command's exit code, or -1 when it did not end by exiting; no test expects -1.
  int status;
  std::string output;  // standard error and output together
};

// Runs a command with HOME set, the menu's reply "7" (leave) on its input.
Shell runWithHome(const fs::path& home, const std::string& command) {
  int status = 0;
  // The shell's printf turns \r into a carriage return. Setting MERIDOT_HOME here overrides any
  // value from the environment of whoever runs the tests. The command is left unquoted so that the
  // shell splits its arguments, which the "a b" case of CommandLine needs. The status of a
  // pipeline is that of its last command, so it comes from the launcher and not from printf.
  std::string out = test::commandOutput("printf '7\\r' | env HOME='" + home.string() + "' MERIDOT_HOME= " + command +
                                            " 2>&1",
                                        &status);
  return Shell{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string linkTarget(const fs::path& p) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone is still read. A
  // missing path or a plain file gives an empty string, which fails the comparison with any
  // expected path.
  return fs::is_symlink(fs::symlink_status(p, ec)) ? fs::read_symlink(p).string() : "";
}

class Launcher : public ::testing::Test {
 protected:
  test::TempFolder home{false};
  const fs::path launcher = fs::path(MERIDOT_COMPANION_DIR) / "meridot";
  // Canonical because link targets and messages are compared with it as text: a symbolic link
  // within the configured path would make equal places look different.
  const fs::path suite = fs::canonical(fs::path(MERIDOT_SUITE_DIR));
};

// What a folder holds: each entry's kind and its link target or bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  // Only the top level is read; what lies inside a subfolder is not recorded.
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // Links must be tested first: is_directory follows them, so a link to a folder would otherwise
    // be recorded as a folder, and a dangling one would be read as a file.
    if (e.is_symlink())
      out[name] = "link to " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      out[name] = "folder";
    else {
      std::ifstream in(e.path(), std::ios::binary);
      // The prefix keeps the kinds apart, so a file holding the text "folder" never equals a real
      // folder.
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
  // Gives the digits and dots after VERSION, or an empty string when the file cannot be read or
  // the line does not match.
  return std::regex_search(text, m, std::regex(R"(project\(meridot VERSION ([0-9.]+))")) ? m[1].str() : "";
}

TEST_F(Launcher, FirstUseMakesTheFolderLinksTheProgramsAndStartsTheMenu) {
  Shell r = runWithHome(home.path(), launcher.string());
  EXPECT_EQ(r.status, 0) << r.output;
  const fs::path folder = home.path() / "MERIDOT";
  for (const char* p : programs)
    EXPECT_EQ(linkTarget(folder / (std::string(p) + ".EXE")), (suite / (std::string(p) + ".EXE")).string()) << p;
  // The menu ran, and what the launcher had to say comes after it, below
  // the cleared screen.
  const auto menu = r.output.find("Saisir un tableau");
  const auto said = r.output.find("made the folder " + folder.string());
  // Both must be found before their positions are compared: npos is the largest value, so a
  // missing message would pass the check for coming after the menu.
  ASSERT_NE(menu, std::string::npos) << r.output;
  ASSERT_NE(said, std::string::npos) << r.output;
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
  const fs::path suiteLink = suite / "SAISIE.EXE";
  struct Case {
    std::string what;
    // Lays out the case's folder, which already holds ESSAI.MAT, before the first snapshot is
    // taken.
    std::function<void(const fs::path&)> prepare;
    bool starts;                    // the menu starts, every link then pointing at the build's programs
    std::vector<std::string> says;  // what the launcher says
  };
  auto link = [](const std::string& name, const std::string& to) {
    // Captures by value because the parameters are gone by the time the case runs. The target need
    // not exist, since create_symlink does not check it.
    return [=](const fs::path& f) { fs::create_symlink(to, f / name); };
  };
  auto file = [](const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // snapshot reads them.
    return [=](const fs::path& f) { std::ofstream(f / name) << bytes; };
  };
  auto allLinks = [](const std::string& into) {
    return [=](const fs::path& f) {
      for (const char* p : programs) fs::create_symlink(into + "/" + p + ".EXE", f / (std::string(p) + ".EXE"));
    };
  };
  // The cases mark the border between links the launcher may redirect and entries it must leave
  // alone. SAISIE.EXE pointing at /opt/old/lib/meridot/SAISIE.EXE is redirected, while
  // BRISKEL1.EXE pointing at LECTURE.EXE, or OGMEN2.EXE at /bin/true, stops the start. Names are
  // compared without regard to case, so saisie.exe stops it too.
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
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, tables1, tables2 and so on, so that no case meets the links laid
    // by an earlier one.
    const fs::path folder = home.path() / ("tables" + std::to_string(++n));
    fs::create_directories(folder);
    std::ofstream(folder / "ESSAI.MAT") << " 1 \r\n 1 \r\n 5 \r\n";
    c.prepare(folder);
    const auto before = snapshot(folder);
    Shell r = runWithHome(home.path(), launcher.string() + " " + folder.string());
    const bool menuRan = r.output.find("Saisir un tableau") != std::string::npos;
    EXPECT_EQ(menuRan, c.starts) << r.output;
    for (const std::string& s : c.says) EXPECT_NE(r.output.find(s), std::string::npos) << s << "\n" << r.output;
    // The user's MERIDOT.EXE would print this word if it were run in place of the menu.
    EXPECT_EQ(r.output.find("PROGRAMME-ETRANGER"), std::string::npos) << r.output;
    // Not const, because operator[] is used below. A vanished entry then reads as an empty string,
    // which differs from every recorded state.
    auto after = snapshot(folder);
    EXPECT_EQ(after["ESSAI.MAT"], before.at("ESSAI.MAT"));
    if (c.starts) {
      EXPECT_EQ(r.status, 0) << r.output;
      if (c.says.empty()) {
        EXPECT_EQ(r.output.find("meridot:"), std::string::npos) << r.output;
      } else {
        // Said once the menu has ended, below its last screen.
        EXPECT_GT(r.output.find(c.says.front()), r.output.find("Saisir un tableau")) << r.output;
      }
      for (const char* p : programs)
        EXPECT_EQ(linkTarget(folder / (std::string(p) + ".EXE")), (suite / (std::string(p) + ".EXE")).string())
            << p;
      // Everything but the launcher's links is as it was.
      for (const auto& [name, state] : before) {
        // Links named .EXE are left out because they may rightly have been redirected; the loop
        // above has checked those of the programs. A file such as AUTRE.EXE, recorded as "file
        // mine", must keep its bytes.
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
      // Comparing whole snapshots also catches added entries: a refusal must come before the first
      // link is laid, so one file in the way leaves the other programs unlinked too.
      EXPECT_EQ(after, before) << "the folder was changed";
    }
  }
}

TEST_F(Launcher, CommandLine) {
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  // With an empty version the --version case would look only for "meridot " and prove little.
  ASSERT_FALSE(projectVersion().empty());
  // Status 2 is expected for a misused command line, and 1 for a folder that does not exist.
  for (const Case& c : {Case{"--help", 0, "Usage: meridot [FOLDER]"}, Case{"--version", 0, "meridot " + projectVersion()},
                        Case{"/no/such/folder", 1, "no such folder"}, Case{"a b", 2, "one folder at a time"},
                        Case{"--bogus", 2, "unknown option"}}) {
    SCOPED_TRACE(c.args);
    Shell r = runWithHome(home.path(), launcher.string() + " " + c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

TEST_F(Launcher, InstallPutsTheSuiteTheCompanionsAndTheCommandUnderThePrefix) {
  const fs::path prefix = home.path() / "prefix";
  int status = 0;
  // Installs from the build tree, taken as the parent of the companions' folder, into a prefix
  // inside the temporary home, so nothing outside it is written.
  std::string out = test::commandOutput(std::string(MERIDOT_CMAKE_COMMAND) + " --install '" +
                                            fs::path(MERIDOT_COMPANION_DIR).parent_path().string() + "' --prefix '" +
                                            prefix.string() + "' 2>&1",
                                        &status);
  // The status here is the raw wait status, so it is compared only with 0. A failed installation
  // ends the test, as all that follows runs the installed files.
  ASSERT_EQ(status, 0) << out;
  for (const char* p : programs) EXPECT_TRUE(fs::exists(prefix / "lib/meridot" / (std::string(p) + ".EXE"))) << p;
  for (const char* c : {"meridot", "meridot-map", "meridot-lpt2pdf", "meridot-csv2mat", "meridot-fac2csv"}) {
    fs::path exe = prefix / "bin" / c;
    EXPECT_TRUE(fs::exists(exe)) << c;
    EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none) << c;
    Shell help = runWithHome(home.path(), exe.string() + " --help");
    EXPECT_EQ(help.status, 0) << c << ": " << help.output;
    EXPECT_NE(help.output.find("Usage: " + std::string(c)), std::string::npos) << help.output;
  }
  // The installed command links the installed programs.
  Shell r = runWithHome(home.path(), (prefix / "bin/meridot").string());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Saisir un tableau"), std::string::npos) << r.output;
  // Checks the links in the home's MERIDOT folder, which all three launcher runs below share. The
  // expected path is made canonical because the links hold resolved paths.
  auto pointAt = [&](const fs::path& folder) {
    for (const char* p : programs)
      EXPECT_EQ(linkTarget(home.path() / "MERIDOT" / (std::string(p) + ".EXE")),
                fs::canonical(folder / (std::string(p) + ".EXE")).string())
          << p;
  };
  // The order of the runs matters: the first lays the links in a new folder, and each later one
  // finds those of the run before and must redirect them, from prefix to suite and back.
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

}  // namespace
}  // namespace meridot
