// Where the companions and meridot-ca write, end to end with the built
// programs run as processes of their own:
// - an output that is no regular file (a device, a named pipe, a link to the
//   program's standard output) is written into as a stream; a link is followed
//   and the file it leads to replaced, the link kept; a replaced file keeps
//   its permissions; a program file of the suite is never written, by any name
//   or link; a folder is refused;
// - no program writes over a file it reads, by whatever path or link;
// - a write that fails (a file size limit, a full device, a full file system,
//   standard output closed) ends with a message that names the output and
//   status 1, and every old file stays as it was;
// - nothing is left behind by a program ended by a signal, with unnamed new
//   files or with named ones (a file system without unnamed files); names up
//   to the longest a file system takes work;
// - no failure aborts: too many threads, too little memory, a file size limit;
// - the printer of the suite is never one of the suite's own files;
// - empty names and folders given for outputs are wrong command lines, and the
//   launcher's own command line and settings are checked.
// Each case arranges a folder, runs a program and looks at its exit status,
// at its messages and at every file of the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/built_run.h"
#include "support/dialogue.h"
#include "support/pty_screen.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace meridot::test {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;  // the sanitizers want the whole address space
#else
constexpr bool sanitized = false;
#endif

constexpr const char* programBytes = "#!/bin/sh\nexit 42\n";

std::string fixture(const std::string& name) {
  return readAll(fs::path(MERIDOT_SOURCE_DIR) / "tests" / "readme" / name);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A folder with what the programs read: the table children.csv, the survey
// tea.csv, the results
// res.FAC and res.NOM made by meridot-ca, a printout P.PRN, and a stand-in
// for a program of the suite, SKIMBLE3.EXE.
class CaseFolder {
 public:
  CaseFolder() : folder(false) {
    folder.write("children.csv", fixture("children.csv"));
    folder.write("tea.csv", readAll(fs::path(MERIDOT_SOURCE_DIR) / "tests" / "peers" / "mca" / "tea.csv"));
    folder.write("P.PRN", "MERIDOT\r\n" + std::string(40, '=') + "\r\nLIGNE 1\r\nLIGNE 2\r\n\f");
    folder.write("SKIMBLE3.EXE", programBytes);
    fs::permissions(path() / "SKIMBLE3.EXE", fs::perms::owner_all);
    BuiltRun r = runBuilt(companionProgram("meridot-ca"), {"children.csv", "--fac", "-o", "res", "-q"}, path());
    EXPECT_EQ(r.status, 0) << r.err;
  }
  const fs::path& path() const { return folder.path(); }
  std::string read(const std::string& name) const { return folder.read(name); }
  void write(const std::string& name, const std::string& bytes) const { folder.write(name, bytes); }
  // What a run leaves in the folder, by name: the kind and the bytes of each entry.
  std::map<std::string, std::string> entries() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(path())) {
      const auto st = fs::symlink_status(e.path());
      std::string what = fs::is_symlink(st)     ? "link to " + fs::read_symlink(e.path()).string()
                         : fs::is_regular_file(st) ? "file " + readAll(e.path())
                         : fs::is_directory(st)    ? "folder"
                         : fs::is_fifo(st)         ? "pipe"
                         : fs::is_character_file(st) ? "device"
                                                     : "other";
      out[e.path().filename().string()] = what;
    }
    return out;
  }
  TempFolder folder;
};

// ---- outputs that are no regular file, links, program files ----

// A program and the way it names one output: the argument given is STEM plus
// argEnd, the file written STEM plus fileEnd.
struct Writer {
  const char* label;
  const char* program;
  std::vector<std::string> args;  // "@" is the argument that names the output
  const char* argEnd;
  const char* fileEnd;
  bool pdf;  // a PDF holds the time it was made: only its start is compared
};

const Writer writers[] = {
    {"ca_json", "meridot-ca", {"children.csv", "-q", "--json", "@"}, ".json", ".json", false},
    {"ca_scree", "meridot-ca", {"children.csv", "-q", "--scree=svg", "-o", "@"}, "", "-scree.svg", false},
    {"ca_fac", "meridot-ca", {"children.csv", "-q", "--fac", "-o", "@"}, "", ".FAC", false},
    {"fac2csv", "meridot-fac2csv", {"res.FAC", "-q", "-o", "@"}, ".csv", ".csv", false},
    {"lpt2pdf", "meridot-lpt2pdf", {"P.PRN", "-q", "-o", "@"}, ".pdf", ".pdf", true},
    {"map", "meridot-map", {"res.FAC", "-q", "--format", "svg", "-o", "@"}, ".svg", ".svg", false},
    {"csv2mat", "meridot-csv2mat", {"children.csv", "-q", "--force", "-o", "@"}, ".MAT", ".MAT", false},
    {"map_html", "meridot-map", {"res.FAC", "-q", "--format", "svg", "-o", "out-map", "--html", "@"}, ".html", ".html",
     false},
    {"ca_html", "meridot-ca", {"children.csv", "-q", "--html", "@"}, ".html", ".html", false},
    {"mca_json", "meridot-mca", {"tea.csv", "-q", "--json", "@"}, ".json", ".json", false},
    {"mca_individuals", "meridot-mca", {"tea.csv", "-q", "--csv", "-o", "@"}, "", "-ind.csv", false},
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.label; }

std::vector<std::string> argsFor(const Writer& w, const std::string& stem) {
  std::vector<std::string> out;
  for (const std::string& a : w.args) out.push_back(a == "@" ? stem + w.argEnd : a);
  return out;
}

// What the program writes to a new file of its own, and what it says: the
// bytes the other kinds of output must get, and the notes they may have.
BuiltRun reference(const CaseFolder& f, const Writer& w) {
  BuiltRun r = runBuilt(companionProgram(w.program), argsFor(w, "reference"), f.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string name = std::string("reference") + w.fileEnd;
  r.out = f.read(name);
  fs::remove(f.path() / name);
  fs::remove(f.path() / "reference.NOM");  // the names that come with results and tables
  return r;
}

void expectSameOutput(const Writer& w, const std::string& got, const std::string& expected) {
  ASSERT_FALSE(expected.empty());
  if (w.pdf) {
    EXPECT_EQ(got.substr(0, 5), "%PDF-");
    EXPECT_NE(got.find("%%EOF"), std::string::npos) << "the PDF is cut short";
  } else {
    EXPECT_EQ(got, expected);
  }
}

// The kinds of output, each arranged under the name the program writes.
enum class Kind {
  Device,         // a character device of the test's own (a null device)
  FullDevice,     // a device that takes no byte (as /dev/full)
  Pipe,           // a named pipe, read by the test
  StandardOutput, // a link to the program's own standard output
  LinkToFile,     // a link to a file of another name, with its own permissions
  DanglingLink,   // a link to a file not made yet
  KeptMode,       // a plain file with unusual permissions
  LinkToProgram,  // a link to a program file of the suite
  HardLinkToProgram,
  ProgramName,    // a program's name in small letters
  Folder,
};

struct KindCase {
  const char* label;
  Kind kind;
};

const KindCase kinds[] = {
    {"device", Kind::Device},
    {"full_device", Kind::FullDevice},
    {"pipe", Kind::Pipe},
    {"standard_output", Kind::StandardOutput},
    {"link_to_file", Kind::LinkToFile},
    {"dangling_link", Kind::DanglingLink},
    {"kept_mode", Kind::KeptMode},
    {"link_to_program", Kind::LinkToProgram},
    {"hard_link_to_program", Kind::HardLinkToProgram},
    {"program_name", Kind::ProgramName},
    {"folder", Kind::Folder},
};

void PrintTo(const KindCase& k, std::ostream* os) { *os << k.label; }

class OutputKind : public ::testing::TestWithParam<std::tuple<Writer, KindCase>> {};

TEST_P(OutputKind, WrittenAsCommandLineToolsDoOrRefused) {
  const Writer& w = std::get<0>(GetParam());
  const Kind kind = std::get<1>(GetParam()).kind;
  const bool suiteFile = std::string(w.fileEnd) == ".FAC" || std::string(w.fileEnd) == ".MAT";
  // The table goes through the suite's own file layer, which follows links
  // by its rule: standard output is no place for it.
  if (std::string(w.fileEnd) == ".MAT" && kind == Kind::StandardOutput) GTEST_SKIP();
  // A device or a pipe is no place for the suite's own files; a file that is
  // the program's standard output is.
  const bool refusedStream = suiteFile && (kind == Kind::Device || kind == Kind::FullDevice || kind == Kind::Pipe);
  CaseFolder f;
  const BuiltRun made = reference(f, w);
  const std::string& expected = made.out;
  // The argument given, and the entry the program meets under the file's name.
  std::vector<std::string> args = argsFor(w, "out");
  std::string file = std::string("out") + w.fileEnd;
  if (kind == Kind::ProgramName) {
    // Only an output named whole can take a program's name.
    if (std::string(w.fileEnd) != w.argEnd || std::string(w.program) == "meridot-map") GTEST_SKIP();
    file = "skimble3.exe";
    args = argsFor(w, "skimble3");
    for (std::string& a : args)
      if (a == std::string("skimble3") + w.argEnd) a = file;
  }
  const fs::path at = f.path() / file;
  const auto readOnlyForOthers = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
  const auto readOnlyForGroup = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  switch (kind) {
    case Kind::Device: ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno); break;
    case Kind::FullDevice: ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno); break;
    case Kind::Pipe: ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); break;
    case Kind::StandardOutput: fs::create_symlink("/proc/self/fd/1", at); break;
    case Kind::LinkToFile:
      f.write("real", "old");
      fs::permissions(f.path() / "real", readOnlyForGroup);
      fs::create_symlink("real", at);
      break;
    case Kind::DanglingLink: fs::create_symlink("made", at); break;
    case Kind::KeptMode:
      f.write(file, "old");
      fs::permissions(at, readOnlyForOthers);
      break;
    case Kind::LinkToProgram: fs::create_symlink("SKIMBLE3.EXE", at); break;
    case Kind::HardLinkToProgram: fs::create_hard_link(f.path() / "SKIMBLE3.EXE", at); break;
    case Kind::ProgramName: break;
    case Kind::Folder: fs::create_directory(at); break;
  }
  const auto before = f.entries();

  std::future<std::string> piped;
  if (kind == Kind::Pipe)
    piped = std::async(std::launch::async, [at] {
      std::ifstream in(at, std::ios::binary);  // waits for a writer
      std::stringstream ss;
      ss << in.rdbuf();
      return ss.str();
    });
  BuiltRun r = runBuilt(companionProgram(w.program), args, f.path());
  if (kind == Kind::Pipe && suiteFile) {
    // Refused before it was opened: the test's reader is let go.
    int fd = ::open(at.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  const std::string got = kind == Kind::Pipe ? piped.get() : "";
  auto after = f.entries();
  // The other outputs of the run (the names file that comes with the results
  // or the table, the other CSV files): only the one looked at matters here.
  for (auto e = after.begin(); e != after.end();)
    e = e->first.rfind("out", 0) == 0 && e->first != file && !before.count(e->first) ? after.erase(e) : std::next(e);

  EXPECT_EQ(hiddenFiles(f.path()), std::vector<std::string>{});
  if (refusedStream) {
    // The suite's own files are written only as files.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, file + ": is not a regular file")) << r.err;
    EXPECT_EQ(got, "");
    EXPECT_EQ(after, before);
    return;
  }
  switch (kind) {
    case Kind::Device:
    case Kind::Pipe:
    case Kind::StandardOutput:
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, made.err);
      if (kind == Kind::Pipe) expectSameOutput(w, got, expected);
      if (kind == Kind::StandardOutput) expectSameOutput(w, r.out, expected);
      EXPECT_EQ(after, before) << "the entry is what it was";
      break;
    case Kind::FullDevice:
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(contains(r.err, file + ": cannot be written (No space left on device)")) << r.err;
      EXPECT_EQ(after, before);
      break;
    case Kind::LinkToFile:
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(fs::read_symlink(at), "real");
      expectSameOutput(w, f.read("real"), expected);
      EXPECT_EQ(fs::status(f.path() / "real").permissions(), readOnlyForGroup);
      break;
    case Kind::DanglingLink:
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(fs::read_symlink(at), "made");
      expectSameOutput(w, f.read("made"), expected);
      break;
    case Kind::KeptMode:
      EXPECT_EQ(r.status, 0) << r.err;
      expectSameOutput(w, f.read(file), expected);
      EXPECT_EQ(fs::status(at).permissions(), readOnlyForOthers);
      break;
    case Kind::LinkToProgram:
    case Kind::HardLinkToProgram:
    case Kind::ProgramName:
      EXPECT_EQ(r.status, 1) << r.err;
      // (a table's name finds its file in any letter case: SKIMBLE3.EXE)
      EXPECT_TRUE(std::regex_search(r.err, std::regex("(" + file + "|SKIMBLE3.EXE): is a program file of the suite: "
                                                      "it is never written")))
          << r.err;
      EXPECT_EQ(f.read("SKIMBLE3.EXE"), programBytes);
      EXPECT_EQ(after, before);
      break;
    case Kind::Folder:
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_TRUE(contains(r.err, file + ": is a folder")) << r.err;
      EXPECT_EQ(after, before);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputKind, ::testing::Combine(::testing::ValuesIn(writers), ::testing::ValuesIn(kinds)),
                         [](const auto& i) {
                           return std::string(std::get<0>(i.param).label) + "_" + std::get<1>(i.param).label;
                         });

// ---- inputs are never outputs ----

struct InputCase {
  const char* label;
  const char* program;
  std::vector<std::string> args;
  const char* input;  // the file read that the output names
  std::function<void(const CaseFolder&)> arrange = {};
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.label; }

const InputCase inputCases[] = {
    {"ca_json_over_the_csv", "meridot-ca", {"children.csv", "--json", "children.csv"}, "children.csv"},
    {"ca_json_over_the_mat", "meridot-ca", {"T.MAT", "--json", "T.MAT"}, "T.MAT",
     [](const CaseFolder& f) {
       BuiltRun r = runBuilt(companionProgram("meridot-csv2mat"), {"children.csv", "-o", "T.MAT", "-q"}, f.path());
       ASSERT_EQ(r.status, 0) << r.err;
     }},
    {"ca_csv_base_over_the_table", "meridot-ca", {"in-rows.csv", "--csv", "-o", "in"}, "in-rows.csv",
     [](const CaseFolder& f) { f.write("in-rows.csv", fixture("children.csv")); }},
    {"ca_json_through_a_link", "meridot-ca", {"children.csv", "--json", "link.json"}, "children.csv",
     [](const CaseFolder& f) { fs::create_symlink("children.csv", f.path() / "link.json"); }},
    {"ca_json_over_a_second_name", "meridot-ca", {"children.csv", "--json", "hard.json"}, "children.csv",
     [](const CaseFolder& f) { fs::create_hard_link(f.path() / "children.csv", f.path() / "hard.json"); }},
    {"ca_json_by_another_path", "meridot-ca", {"children.csv", "--json", "./sub/../children.csv"}, "children.csv",
     [](const CaseFolder& f) { fs::create_directory(f.path() / "sub"); }},
    {"ca_scree_over_the_row_names", "meridot-ca",
     {"children.csv", "--row-names", "n-scree.svg", "--scree", "-o", "n"}, "n-scree.svg",
     [](const CaseFolder& f) {
       std::string names;
       for (int i = 1; i <= 18; ++i) names += "row" + std::to_string(i) + "\n";
       f.write("n-scree.svg", names);
     }},
    {"ca_json_over_the_names_beside", "meridot-ca", {"res.FAC.csv", "--json", "res.NOM"}, "res.NOM",
     [](const CaseFolder& f) {
       // A table whose names file is beside it: the names read.
       f.write("res.FAC.csv", "1,2\n3,4\n");
       fs::rename(f.path() / "res.NOM", f.path() / "res.FAC.NOM");
       fs::create_symlink("res.FAC.NOM", f.path() / "res.NOM");
     }},
    {"fac2csv_over_the_names", "meridot-fac2csv", {"res.FAC", "-o", "res.NOM"}, "res.NOM"},
    {"fac2csv_over_the_results", "meridot-fac2csv", {"res.FAC", "-o", "RES.FAC"}, "res.FAC",
     [](const CaseFolder& f) { fs::create_symlink("res.FAC", f.path() / "RES.FAC"); }},
    {"lpt2pdf_over_the_printout", "meridot-lpt2pdf", {"P.PRN", "-o", "P.PRN"}, "P.PRN"},
    {"map_over_the_names", "meridot-map", {"res.FAC", "--format", "svg", "-o", "names.svg", "--names", "names.svg"},
     "names.svg",
     [](const CaseFolder& f) { fs::copy_file(f.path() / "res.NOM", f.path() / "names.svg"); }},
};

class InputAsOutput : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputAsOutput, RefusedAndTheInputUntouched) {
  const InputCase& c = GetParam();
  CaseFolder f;
  if (c.arrange) c.arrange(f);
  if (HasFatalFailure()) return;
  const auto before = f.entries();
  BuiltRun r = runBuilt(companionProgram(c.program), c.args, f.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("is (the file read|the same file as [^ ]+, which is read): it is "
                                                  "not written over; name another output")))
      << r.err;
  EXPECT_EQ(f.entries(), before) << "a file changed";
  EXPECT_EQ(hiddenFiles(f.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputAsOutput, ::testing::ValuesIn(inputCases),
                         [](const auto& i) { return std::string(i.param.label); });

// The names file beside a table is also the names file of its results: the
// analysis renews it, as the suite's does, and the map draws the results.
TEST(NamesBesideTheTable, RenewedByTheResultsAndReadByTheMap) {
  CaseFolder f;
  ASSERT_EQ(runBuilt(companionProgram("meridot-csv2mat"), {"children.csv", "-o", "T.MAT", "-q"}, f.path()).status, 0);
  const std::string names = f.read("T.NOM");
  BuiltRun r = runBuilt(companionProgram("meridot-ca"), {"T.MAT", "--fac", "-q"}, f.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(f.read("T.NOM"), names) << "the same names, for the same table";
  r = runBuilt(companionProgram("meridot-map"), {"T.FAC", "--format", "svg", "-q"}, f.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// ---- write errors ----

struct FailedWrite {
  const char* label;
  const char* program;
  std::vector<std::string> args;
  const char* output;     // the file that cannot be written whole, which holds "old"
  long long limit;        // the file size limit
  const char* says;       // the output as the message names it
};

void PrintTo(const FailedWrite& c, std::ostream* os) { *os << c.label; }

const FailedWrite failedWrites[] = {
    {"lpt2pdf_pdf", "meridot-lpt2pdf", {"P.PRN", "-o", "x.pdf"}, "x.pdf", 2000, "x.pdf"},
    {"map_pdf", "meridot-map", {"res.FAC", "--format", "pdf", "-o", "m"}, "m.pdf", 2000, "m.pdf"},
    {"map_png", "meridot-map", {"res.FAC", "--format", "png", "-o", "m"}, "m.png", 2000, "m.png"},
    {"map_svg", "meridot-map", {"res.FAC", "--format", "svg", "-o", "m"}, "m.svg", 2000, "m.svg"},
    {"ca_scree_pdf", "meridot-ca", {"children.csv", "-q", "--scree=pdf", "-o", "b"}, "b-scree.pdf", 2000,
     "b-scree.pdf"},
    {"ca_scree_png", "meridot-ca", {"children.csv", "-q", "--scree=png", "-o", "b"}, "b-scree.png", 2000,
     "b-scree.png"},
    {"ca_json", "meridot-ca", {"children.csv", "-q", "--json", "j.json"}, "j.json", 2000, "j.json"},
    {"ca_csv", "meridot-ca", {"children.csv", "-q", "--csv", "-o", "b"}, "b-rows.csv", 2000, "b-rows.csv"},
    {"ca_fac", "meridot-ca", {"children.csv", "-q", "--fac", "-o", "b"}, "b.FAC", 1000, "b.FAC"},
    // The CSV files and the document written side by side, the report made
    // meanwhile: the first output in their order that failed is named, none
    // of the files that were written whole is put in place, no report shown.
    {"ca_json_after_the_csv", "meridot-ca", {"children.csv", "--csv", "--json", "j.json", "-o", "b"}, "j.json", 10000,
     "j.json"},
    {"ca_csv_before_the_json", "meridot-ca", {"children.csv", "--csv", "--json", "j.json", "-o", "b"}, "b-rows.csv", 2000,
     "b-rows.csv"},
    {"fac2csv", "meridot-fac2csv", {"res.FAC", "-q", "-o", "c.csv"}, "c.csv", 1000, "c.csv"},
    {"mca_json", "meridot-mca", {"tea.csv", "-q", "--json", "j.json"}, "j.json", 2000, "j.json"},
    {"mca_fac", "meridot-mca", {"tea.csv", "-q", "--fac", "-o", "b"}, "b.FAC", 1000, "b.FAC"},
    // The names first: the table is not replaced.
    {"csv2mat", "meridot-csv2mat", {"children.csv", "-q", "--force", "-o", "t.MAT"}, "t.MAT", 100, "t.NOM"},
    // The names written, the table not: the suite's error said in words.
    {"csv2mat_table", "meridot-csv2mat", {"children.csv", "-q", "--force", "-o", "t.MAT"}, "t.MAT", 500, "t.MAT"},
    // Standard output to a file of that limit.
    {"ca_report", "meridot-ca", {"children.csv"}, "", 2000, "standard output"},
    {"ca_json_on_standard_output", "meridot-ca", {"children.csv", "-q", "--json", "-"}, "", 2000, "standard output"},
    {"fac2csv_on_standard_output", "meridot-fac2csv", {"res.FAC", "-q", "-o", "-"}, "", 1000, "standard output"},
    {"lpt2pdf_on_standard_output", "meridot-lpt2pdf", {"P.PRN", "-q", "-o", "-"}, "", 2000, "standard output"},
};

class WriteFails : public ::testing::TestWithParam<FailedWrite> {};

// A file size limit as the shell's ulimit -f sets it (the signal it sends
// left as it is): the program says which output could not be written, ends
// with status 1, and every old file is as it was.
TEST_P(WriteFails, UnderAFileSizeLimit) {
  const FailedWrite& c = GetParam();
  CaseFolder f;
  if (*c.output) f.write(c.output, "old");
  const auto before = f.entries();
  RunSetting setting;
  setting.fileSizeLimit = c.limit;
  if (!*c.output) setting.standardOutput = (f.path() / "shown").string();
  BuiltRun r = runBuilt(companionProgram(c.program), c.args, f.path(), setting);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1) << r.err;
  if (*c.output) {
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(contains(r.err, std::string(c.says) + (*c.output ? ": " : " ") + "cannot be written")) << r.err;
  EXPECT_TRUE(contains(r.err, "(File too large") || contains(r.err, "disk is full")) << r.err;
  EXPECT_FALSE(contains(r.err, ".meridot")) << "the message names the hidden file: " << r.err;
  auto after = f.entries();
  after.erase("shown");
  after.erase("b.NOM");  // written with the results, or not at all
  EXPECT_EQ(after, before);
  EXPECT_EQ(hiddenFiles(f.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteFails, ::testing::ValuesIn(failedWrites),
                         [](const auto& i) { return std::string(i.param.label); });

struct ClosedOutput {
  const char* label;
  const char* program;
  std::vector<std::string> args;
  const char* writes;  // the file the run still writes whole, "" for none
  const char* shown;   // what it shows on standard output
};

void PrintTo(const ClosedOutput& c, std::ostream* os) { *os << c.label; }

const ClosedOutput closedOutputs[] = {
    {"ca_report", "meridot-ca", {"children.csv"}, "", ""},
    {"ca_json", "meridot-ca", {"children.csv", "-q", "--json", "-"}, "", ""},
    {"ca_report_after_the_files", "meridot-ca", {"children.csv", "--csv", "-o", "b"}, "b-eig.csv",
     "CORRESPONDENCE ANALYSIS"},
    {"fac2csv", "meridot-fac2csv", {"res.FAC", "-q", "-o", "-"}, "", ""},
    {"lpt2pdf", "meridot-lpt2pdf", {"P.PRN", "-q", "-o", "-"}, "", ""},
    {"mca_report", "meridot-mca", {"tea.csv"}, "", ""},
    {"map_names_the_pictures", "meridot-map", {"res.FAC", "--format", "svg", "-o", "m"}, "m.svg", "m.svg\n"},
    {"csv2mat_names_the_table", "meridot-csv2mat", {"children.csv", "-o", "t.MAT"}, "t.MAT", "18 rows"},
};

class StandardOutputClosed : public ::testing::TestWithParam<ClosedOutput> {};

// Run with standard output closed (>&-): what was to be shown is lost, and
// the program says so with status 1; no file it opens takes the place of
// standard output.
TEST_P(StandardOutputClosed, IsAFailure) {
  const ClosedOutput& c = GetParam();
  CaseFolder f;
  RunSetting setting;
  setting.standardOutput = "-";
  BuiltRun r = runBuilt(companionProgram(c.program), c.args, f.path(), setting);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "standard output cannot be written (Bad file descriptor)")) << r.err;
  if (*c.writes) {
    // Written, and nothing of what was to be shown in it.
    EXPECT_FALSE(f.read(c.writes).empty());
    EXPECT_FALSE(contains(f.read(c.writes), c.shown));
  }
  EXPECT_EQ(hiddenFiles(f.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Writes, StandardOutputClosed, ::testing::ValuesIn(closedOutputs),
                         [](const auto& i) { return std::string(i.param.label); });

// Standard output on a device that takes no byte (as /dev/full), one of the test's own.
TEST(StandardOutputFull, TheReportLostIsAFailure) {
  CaseFolder f;
  ASSERT_EQ(mknod((f.path() / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
  RunSetting setting;
  setting.standardOutput = (f.path() / "full").string();
  BuiltRun r = runBuilt(companionProgram("meridot-ca"), {"children.csv"}, f.path(), setting);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "meridot-ca: standard output cannot be written (No space left on device)\n");
}

// A file system that is full, mounted for the test where the system lets it
// (a small tmpfs): the old file stays whole.
TEST(FullFileSystem, TheOldFileStaysWhole) {
  CaseFolder f;
  const fs::path disk = f.path() / "disk";
  fs::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no file system can be mounted here: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  writeAll(disk / "j.json", "old");
  writeAll(disk / "filler", std::string(48 * 1024, 'x'));
  BuiltRun r = runBuilt(companionProgram("meridot-ca"), {"children.csv", "-q", "--json", "disk/j.json", "--scree=pdf",
                                                         "-o", "disk/b"},
                        f.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::regex_search(r.err, std::regex("disk/(j.json|b-scree.pdf): cannot be written \\(No space left on "
                                                  "device\\)")))
      << r.err;
  EXPECT_EQ(readAll(disk / "j.json"), "old");
  EXPECT_FALSE(fs::exists(disk / "b-scree.pdf"));
  EXPECT_EQ(hiddenFiles(disk), std::vector<std::string>{});
}

// ---- the new files before they are complete ----

// The library that stands in for a file system without unnamed files.
// Loaded first, before the sanitizers' run-time where the programs have one.
std::vector<std::string> withoutUnnamedFiles() {
  return {std::string("LD_PRELOAD=") + MERIDOT_NO_UNNAMED_FILES, "ASAN_OPTIONS=verify_asan_link_order=0"};
}

// Waits until the process is held up opening a named pipe (no reader yet).
bool heldAtThePipe(pid_t pid) {
  for (int tries = 0; tries < 500; ++tries) {
    const std::string wchan = readAll("/proc/" + std::to_string(pid) + "/wchan");
    if (contains(wchan, "partner") || contains(wchan, "fifo")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct SignalCase {
  const char* label;
  int signal;
  bool namedFiles;  // the file system has no unnamed files
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.label; }

const SignalCase signalCases[] = {
    {"interrupt", SIGINT, false},          {"terminate", SIGTERM, false},     {"hang_up", SIGHUP, false},
    {"interrupt_named", SIGINT, true},     {"terminate_named", SIGTERM, true}, {"hang_up_named", SIGHUP, true},
};

class EndedBySignal : public ::testing::TestWithParam<SignalCase> {};

// meridot-ca has written its CSV files, not yet in place, and waits for the
// reader of the pipe its JSON goes to: the signal ends it, and neither its
// new files nor anything of them is left; the old files are as they were.
TEST_P(EndedBySignal, LeavesNothingBehind) {
  const SignalCase& c = GetParam();
  CaseFolder f;
  f.write("b-eig.csv", "old");
  ASSERT_EQ(mkfifo((f.path() / "pipe").c_str(), 0644), 0);
  const auto before = f.entries();
  RunSetting setting;
  if (c.namedFiles) setting.env = withoutUnnamedFiles();
  std::vector<std::string> hiddenWhileHeld;
  setting.whileRunning = [&](pid_t pid) {
    EXPECT_TRUE(heldAtThePipe(pid));
    hiddenWhileHeld = hiddenFiles(f.path());
    kill(pid, c.signal);
  };
  BuiltRun r = runBuilt(companionProgram("meridot-ca"), {"children.csv", "-q", "--csv", "-o", "b", "--json", "pipe"},
                        f.path(), setting);
  EXPECT_EQ(r.signal, c.signal) << r.err;
  // Named, the three new files were there while the program waited: the
  // fallback was taken.
  EXPECT_EQ(hiddenWhileHeld.size(), c.namedFiles ? 3u : 0u);
  EXPECT_EQ(hiddenFiles(f.path()), std::vector<std::string>{});
  EXPECT_EQ(f.entries(), before);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, EndedBySignal, ::testing::ValuesIn(signalCases),
                         [](const auto& i) { return std::string(i.param.label); });

// Names as long as a file system takes (255 bytes), with unnamed new files
// and with named ones: the hidden name of a new file is short.
class LongNames : public ::testing::TestWithParam<bool> {};

TEST_P(LongNames, AreWritten) {
  CaseFolder f;
  RunSetting setting;
  if (GetParam()) setting.env = withoutUnnamedFiles();
  const std::string json = std::string(250, 'j') + ".json";                // 255 bytes
  const std::string base = std::string(240, 'b');                           // -eig.csv: 248, -rows.csv: 249
  const std::string fac = std::string(251, 'f');                            // .FAC: 255
  BuiltRun r = runBuilt(companionProgram("meridot-ca"), {"children.csv", "-q", "--json", json, "--csv", "-o", base},
                        f.path(), setting);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(f.read(json).substr(0, 1), "{");
  for (const char* end : {"-eig.csv", "-rows.csv", "-cols.csv"}) EXPECT_FALSE(f.read(base + end).empty()) << end;
  r = runBuilt(companionProgram("meridot-ca"), {"children.csv", "-q", "--fac", "-o", fac}, f.path(), setting);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(f.read(fac + ".FAC"), f.read("res.FAC"));
  r = runBuilt(companionProgram("meridot-fac2csv"), {"res.FAC", "-q", "-o", json}, f.path(), setting);
  EXPECT_EQ(r.status, 0) << r.err;
  r = runBuilt(companionProgram("meridot-map"), {"res.FAC", "-q", "-o", std::string(251, 'm') + ".svg"}, f.path(), setting);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(f.path() / (std::string(251, 'm') + ".svg")));
  EXPECT_EQ(hiddenFiles(f.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Temporaries, LongNames, ::testing::Bool(),
                         [](const auto& i) { return std::string(i.param ? "named" : "unnamed"); });

// ---- no failure aborts ----

// A table large enough for the analysis to share its work between threads.
std::string largeTable() {
  std::string s;
  unsigned x = 1;
  for (int i = 0; i < 400; ++i) {
    for (int j = 0; j < 300; ++j) {
      x = x * 1103515245u + 12345u;
      s += (j ? "," : "") + std::to_string((x >> 16) % 10);
    }
    s += "\n";
  }
  return s;
}

struct LimitCase {
  const char* label;
  std::vector<std::string> args;
  long long addressSpace;  // bytes, -1 for no limit
  long long fileSize;
  int status;
  std::vector<std::string> says;  // parts of the messages, in any order
  const char* notWritten = "";    // an output that must not exist afterwards
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }

const LimitCase limitCases[] = {
    {"many_threads_little_memory", {"big.csv", "-q", "--csv", "--threads", "200"}, 300ll << 20, -1, 0,
     {"threads asked for could be had", "the same figures"}},
    {"every_core_within_100_MB", {"big.csv", "-q", "--csv"}, 100000ll << 10, -1, 0, {}},
    {"huge_lists", {"big.csv", "-q", "--sup-rows", "1-100000000", "--sup-rows", "1-100000000", "--sup-rows",
                    "1-100000000"},
     1ll << 30, -1, 1, {"meridot-ca: supplementary row 401: the table has 400 rows"}},
    {"file_size_limit", {"big.csv", "-q", "--fac", "--csv", "-o", "big"}, -1, 40 << 10, 1,
     {"cannot be written (File too large)"}, "big.FAC"},
};

class NeverAnAbort : public ::testing::TestWithParam<LimitCase> {};

TEST_P(NeverAnAbort, AMessageAndAnExitStatus) {
  const LimitCase& c = GetParam();
  if (sanitized && c.addressSpace > 0) GTEST_SKIP() << "the sanitizers take more address space than the limit";
  CaseFolder f;
  f.write("big.csv", largeTable());
  RunSetting setting;
  setting.addressSpaceLimit = c.addressSpace;
  setting.fileSizeLimit = c.fileSize;
  BuiltRun r = runBuilt(companionProgram("meridot-ca"), c.args, f.path(), setting);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.status, c.status) << r.err;
  for (const std::string& part : c.says) EXPECT_TRUE(contains(r.err, part)) << r.err;
  if (c.status != 0) {
    EXPECT_TRUE(std::regex_search(r.err, std::regex("^meridot-ca: .+\n$"))) << r.err;
  }
  if (*c.notWritten) {
    EXPECT_FALSE(fs::exists(f.path() / c.notWritten));
  }
  EXPECT_EQ(hiddenFiles(f.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Limits, NeverAnAbort, ::testing::ValuesIn(limitCases),
                         [](const auto& i) { return std::string(i.param.label); });

// ---- wrong names for outputs ----

struct UsageCase {
  const char* label;
  const char* program;
  std::vector<std::string> args;
  const char* says;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }

const UsageCase usageCases[] = {
    {"ca_empty_base", "meridot-ca", {"children.csv", "--csv", "-o", ""},
     "meridot-ca: -o takes the name of a file, not '' (an empty name or a folder)"},
    {"ca_folder_base", "meridot-ca", {"children.csv", "--csv", "--output=outdir/"},
     "meridot-ca: --output takes the name of a file, not 'outdir/' (an empty name or a folder)"},
    {"ca_empty_json", "meridot-ca", {"children.csv", "--json", ""},
     "meridot-ca: --json takes the name of a file, not '' (an empty name or a folder)"},
    {"fac2csv_empty", "meridot-fac2csv", {"res.FAC", "-o", ""},
     "meridot-fac2csv: -o takes the name of a file, not '' (an empty name or a folder)"},
    {"lpt2pdf_folder", "meridot-lpt2pdf", {"P.PRN", "--output", "outdir/"},
     "meridot-lpt2pdf: --output takes the name of a file, not 'outdir/' (an empty name or a folder)"},
    {"map_empty", "meridot-map", {"res.FAC", "-o", ""},
     "meridot-map: -o takes the name of a file, not '' (an empty name or a folder)"},
    {"csv2mat_empty", "meridot-csv2mat", {"children.csv", "-o", ""},
     "meridot-csv2mat: -o takes the name of a file, not '' (an empty name or a folder)"},
    {"map_format_short", "meridot-map", {"res.FAC", "-f", ""}, "meridot-map: -f takes svg, png and pdf, not ''"},
    {"map_format_long", "meridot-map", {"res.FAC", "--format", ""},
     "meridot-map: --format takes svg, png and pdf, not ''"},
    {"map_format_abridged", "meridot-map", {"res.FAC", "--form=gif"},
     "meridot-map: --form takes svg, png and pdf, not 'gif'"},
};

class WrongOutputName : public ::testing::TestWithParam<UsageCase> {};

TEST_P(WrongOutputName, IsAUsageError) {
  const UsageCase& c = GetParam();
  CaseFolder f;
  fs::create_directory(f.path() / "outdir");
  const auto before = f.entries();
  BuiltRun r = runBuilt(companionProgram(c.program), c.args, f.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, std::string(c.says) + "\nTry '" + c.program + " --help' for more information.\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(f.entries(), before);
}

INSTANTIATE_TEST_SUITE_P(Usage, WrongOutputName, ::testing::ValuesIn(usageCases),
                         [](const auto& i) { return std::string(i.param.label); });

// The results of an analysis with supplementary rows, beside their table:
// the map says why it gives no share of the inertia, and does not ask
// whether the table changed.
TEST(MapOfSupplementaryPoints, SaysWhyItGivesNoShares) {
  CaseFolder f;
  ASSERT_EQ(runBuilt(companionProgram("meridot-csv2mat"), {"children.csv", "-o", "T.MAT", "-q"}, f.path()).status, 0);
  ASSERT_EQ(runBuilt(companionProgram("meridot-ca"), {"T.MAT", "--fac", "-q", "--sup-rows", "15-18"}, f.path()).status, 0);
  BuiltRun r = runBuilt(companionProgram("meridot-map"), {"T.FAC", "--format", "svg", "-q"}, f.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "meridot-map: T.MAT beside the results is the table analysed, but the results also place points that were "
            "not part of the analysis (supplementary rows or columns): the axis titles give no share of the inertia\n");
  // Without them, the shares are given and nothing is said.
  ASSERT_EQ(runBuilt(companionProgram("meridot-ca"), {"T.MAT", "--fac", "-q"}, f.path()).status, 0);
  r = runBuilt(companionProgram("meridot-map"), {"T.FAC", "--format", "svg", "-q"}, f.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::regex_search(f.read("T-F1F2.svg"), std::regex("[0-9] %")));
}

// ---- the printer of the suite ----

struct PrinterCase {
  const char* label;
  const char* destination;  // MERIDOT_PRINTER, in the folder of the run
  int status;               // 75 refused; 42 the report printed and the menu's stand-in started
};

void PrintTo(const PrinterCase& c, std::ostream* os) { *os << c.label; }

const PrinterCase printerCases[] = {
    {"a_program", "SKIMBLE3.EXE", 75},
    {"a_program_in_small_letters", "skimble3.exe", 75},
    {"a_link_to_a_program", "printer.lnk", 75},
    {"a_second_name_of_a_program", "hard.out", 75},
    {"the_table_analysed", "T.MAT", 75},
    {"another_table", "other.mat", 75},
    {"a_correlation_table", "C.COR", 75},
    {"a_link_to_a_table", "table.lnk", 75},
    {"a_results_file", "x.FAC", 75},
    {"a_names_file", "x.NOM", 75},
    {"a_file_of_its_own", "printer.out", 42},
};

class PrinterDestination : public ::testing::TestWithParam<PrinterCase> {};

// VOLTRIX2 prints its report to the destination: one of the suite's own
// files is refused with error 75, as the default printer file linked to a
// program is, and every file stays as it was.
TEST_P(PrinterDestination, NeverOneOfTheSuitesFiles) {
  const PrinterCase& c = GetParam();
  CaseFolder f;
  const fs::path dir = f.path();
  writeAll(dir / "MERIDOT.EXE", "#!/bin/sh\nexit 42\n");
  fs::permissions(dir / "MERIDOT.EXE", fs::perms::owner_all);
  std::string table = " 8 \r\n 6 \r\n";
  for (int i = 1; i <= 8; ++i)
    for (int j = 1; j <= 6; ++j) table += " " + std::to_string(1 + (i * 7 + j * j * 3 + i * j) % 23) + " \r\n";
  f.write("T.MAT", table);
  f.write("other.mat", table);
  f.write("C.COR", table);
  f.write("x.FAC", "results");
  f.write("x.NOM", "names");
  f.write("printer.out", "before\r\n");
  fs::create_symlink("SKIMBLE3.EXE", dir / "printer.lnk");
  fs::create_hard_link(dir / "SKIMBLE3.EXE", dir / "hard.out");
  fs::create_symlink("other.mat", dir / "table.lnk");
  const auto before = f.entries();

  PtyScreen p((fs::path(MERIDOT_SUITE_DIR) / "VOLTRIX2.EXE").string(), dir.string(),
              {std::string("MERIDOT_PRINTER=") + c.destination});
  auto reply = [&](const char* prompt, const char* keys) {
    if (p.waitFor([&](const PtyScreen& s) { return s.screen().contains(prompt) || !p.running(); }, 20000) &&
        p.running())
      p.send(keys);
  };
  reply("sans extension )? ", "T\r");
  reply("imprimées (O/N) ? ", "O\r");
  reply("identificateurs (O/N) ? ", "N\r");
  std::optional<int> status = p.waitExit(20000);
  ASSERT_TRUE(status.has_value()) << p.dump();
  EXPECT_EQ(*status, c.status) << p.dump();
  auto after = f.entries();
  if (c.status == 75) {
    EXPECT_TRUE(std::regex_search(p.dump(), std::regex("Error 75  at pgm-ctr: [0-9]+"))) << p.dump();
  } else {
    EXPECT_EQ(after["printer.out"].rfind("file before\r\n", 0), 0u);
    EXPECT_TRUE(contains(after["printer.out"], "COORDONNEES DES POINTS"));
    after["printer.out"] = before.at("printer.out");
  }
  // The analysis's own results, written once the report is printed.
  after.erase("T.FAC");
  after.erase("T.NOM");
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Printer, PrinterDestination, ::testing::ValuesIn(printerCases),
                         [](const auto& i) { return std::string(i.param.label); });

}  // namespace
}  // namespace meridot::test
