// The `meridot` command and the installation (cmake --install).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/companion_fixtures.h"
#include "support/temp_folder.h"

namespace meridot {
namespace {

namespace fs = std::filesystem;

const char* const programs[] = {"MERIDOT", "SAISIE", "SKIMBLE3", "BRISKEL1", "OGMEN2", "VOLTRIX2", "LECTURE"};

struct Shell {
  int status;
  std::string output;  // standard error and output together
};

// Runs a command with HOME set, the menu's reply "7" (leave) on its input.
Shell runWithHome(const fs::path& home, const std::string& command) {
  int status = 0;
  std::string out = test::commandOutput("printf '7\\r' | env HOME='" + home.string() + "' MERIDOT_HOME= " + command +
                                            " 2>&1",
                                        &status);
  return Shell{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string linkTarget(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec)) ? fs::read_symlink(p).string() : "";
}

class Launcher : public ::testing::Test {
 protected:
  test::TempFolder home{false};
  const fs::path launcher = fs::path(MERIDOT_COMPANION_DIR) / "meridot";
  const fs::path suite = fs::canonical(fs::path(MERIDOT_SUITE_DIR));
};

TEST_F(Launcher, FirstUseMakesTheFolderLinksTheProgramsAndStartsTheMenu) {
  Shell r = runWithHome(home.path(), launcher.string());
  EXPECT_EQ(r.status, 0) << r.output;
  const fs::path folder = home.path() / "MERIDOT";
  EXPECT_NE(r.output.find("made the folder " + folder.string()), std::string::npos) << r.output;
  for (const char* p : programs)
    EXPECT_EQ(linkTarget(folder / (std::string(p) + ".EXE")), (suite / (std::string(p) + ".EXE")).string()) << p;
  // The menu ran: its first entry reached the terminal.
  EXPECT_NE(r.output.find("Saisir un tableau"), std::string::npos) << r.output;
  // A second start changes nothing and says nothing.
  r = runWithHome(home.path(), launcher.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.find("made the folder"), std::string::npos);
  EXPECT_EQ(r.output.find("left as it is"), std::string::npos);
}

TEST_F(Launcher, TheUsersFilesAreNeverReplaced) {
  const fs::path folder = home.path() / "tables";
  fs::create_directories(folder);
  // A file of the user's, a link of the user's, a link from an older
  // installation of meridot, and a table.
  std::ofstream(folder / "SAISIE.EXE") << "mine";
  fs::create_symlink("/bin/true", folder / "OGMEN2.EXE");
  fs::create_symlink("/opt/old/lib/meridot/VOLTRIX2.EXE", folder / "VOLTRIX2.EXE");
  std::ofstream(folder / "ESSAI.MAT") << " 1 \r\n 1 \r\n 5 \r\n";
  Shell r = runWithHome(home.path(), launcher.string() + " " + folder.string());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("SAISIE.EXE is a file of yours; left as it is"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("OGMEN2.EXE is a link of yours (to /bin/true); left as it is"), std::string::npos)
      << r.output;
  std::ifstream in(folder / "SAISIE.EXE");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "mine");
  EXPECT_EQ(linkTarget(folder / "OGMEN2.EXE"), "/bin/true");
  EXPECT_EQ(linkTarget(folder / "VOLTRIX2.EXE"), (suite / "VOLTRIX2.EXE").string());
  EXPECT_EQ(linkTarget(folder / "MERIDOT.EXE"), (suite / "MERIDOT.EXE").string());
  EXPECT_TRUE(fs::exists(folder / "ESSAI.MAT"));
  EXPECT_FALSE(fs::exists(home.path() / "MERIDOT"));
}

TEST_F(Launcher, CommandLine) {
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  for (const Case& c : {Case{"--help", 0, "Usage: meridot [FOLDER]"}, Case{"/no/such/folder", 1, "no such folder"},
                        Case{"a b", 2, "one folder at a time"}, Case{"--bogus", 2, "unknown option"}}) {
    SCOPED_TRACE(c.args);
    Shell r = runWithHome(home.path(), launcher.string() + " " + c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

TEST_F(Launcher, InstallPutsTheSuiteTheCompanionsAndTheCommandUnderThePrefix) {
  const fs::path prefix = home.path() / "prefix";
  int status = 0;
  std::string out = test::commandOutput(std::string(MERIDOT_CMAKE_COMMAND) + " --install '" +
                                            fs::path(MERIDOT_COMPANION_DIR).parent_path().string() + "' --prefix '" +
                                            prefix.string() + "' 2>&1",
                                        &status);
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
  for (const char* p : programs)
    EXPECT_EQ(linkTarget(home.path() / "MERIDOT" / (std::string(p) + ".EXE")),
              fs::canonical(prefix / "lib/meridot" / (std::string(p) + ".EXE")).string())
        << p;
}

}  // namespace
}  // namespace meridot
