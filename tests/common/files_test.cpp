/*
 * Drives the channel file layer and the table writers against real files in a scratch folder, then
 * compares bytes on disk, values read back and error codes. Most tests prepare a file, open a
 * channel in mode I, O or A, and use errorOf to turn a thrown ErrorStop into a number. Mode O is
 * checked as a replacement that shows only at close, so the old bytes are expected until then,
 * while mode A must show at once. Cases that need another user, a size limit, a kill or a rival
 * holder run in a forked child, which answers through its exit status.
 */
#include "common/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/tablefile.h"
#include "support/test_files.h"

namespace meridot {
namespace {

namespace fs = std::filesystem;

// Gives 0 when f returns normally, so tests compare success and failure alike. Only ErrorStop is
// caught; another exception passes on to the caller.
int errorOf(auto&& f) {
  try {
    f();
  } catch (const ErrorStop& e) {
    return e.code;
  }
  return 0;
}

// Each test works in a folder of its own, made the current folder.
struct FilesTest : ::testing::Test {
  fs::path old;
  fs::path dir;
  FileChannels files;
  // The process id and test name keep parallel runs apart. A parameterized test has a slash in its
  // name, which makes dir two levels deep, hence create_directories.
  void SetUp() override {
    old = fs::current_path();
    dir = fs::temp_directory_path() /
          ("meridot-files-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of an earlier run under the same name would show up in folderEntries, so they go
    // first.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  // Channels are dropped before their files disappear, and the process steps out of the folder
  // before deleting it.
  void TearDown() override {
    files.abandonAll();
    fs::current_path(old);
    fs::remove_all(dir);
  }
  // Binary mode keeps the CR LF and 1A bytes as given. The temporary stream closes at the end of
  // the statement, so the bytes are on disk when put returns.
  static void put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // A missing file gives the same empty string as an empty one, so a test that cares about
  // existence must check it separately.
  static std::string get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Iteration order is unspecified, so the names are sorted. Hidden names are listed too, which is
  // how a leftover temporary file would be noticed; subfolders are not entered.
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Needs channel 1 free. If the file holds fewer than count numbers, ErrorStop leaves the channel
  // open until TearDown.
  std::vector<float> readAll(const std::string& name, int count) {
    files.open(1, name, 'I');
    std::vector<float> v;
    for (int i = 0; i < count; ++i) v.push_back(files.readFileNumber(1));
    files.close(1);
    return v;
  }
  // Also uses channel 1. The two forms differ only in the header; the six values that follow are
  // the same 2 by 3 table.
  void writeExample(const std::string& name, bool zoned) {
    files.open(1, name, 'O');
    if (zoned) writeZonedHeader(files, 1, 2, 3);
    else writeStackedHeader(files, 1, 2, 3);
    for (float v : {1, 2, 3, 4, 5, 6}) writeValueLine(files, 1, v);
    files.close(1);
  }
};

TEST_F(FilesTest, ExampleTableInBothHeaderForms) {
  writeExample("S.MAT", false);
  writeExample("Z.MAT", true);
  EXPECT_EQ(get("S.MAT"), " 2 \r\n 3 \r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n 5 \r\n 6 \r\n");
  // Eight lines of five bytes each, such as blank, 2, blank, CR, LF.
  EXPECT_EQ(get("S.MAT").size(), 40u);
  EXPECT_EQ(get("Z.MAT"), " 2" + std::string(12, ' ') + " 3 \r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n 5 \r\n 6 \r\n");
  EXPECT_EQ(get("Z.MAT").size(), 49u);
  EXPECT_EQ(readAll("S.MAT", 8), (std::vector<float>{2, 3, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(readAll("Z.MAT", 8), (std::vector<float>{2, 3, 1, 2, 3, 4, 5, 6}));
}

TEST_F(FilesTest, WholeTablesInBothHeaderForms) {
  TableMatrix m;
  m.allocate(3, 3);
  // Each value names its own place: 23 is row 2, column 3. A swap of rows and columns would
  // therefore show in the bytes.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) m.at(i, j) = static_cast<float>(10 * i + j);
  struct Case {
    HeaderForm form;
    float rows, columns;
    std::string bytes;
  };
  // Counts that are not whole run their loops up to the whole number below.
  const Case cases[] = {
      {HeaderForm::stacked, 2, 3, " 2 \r\n 3 \r\n 11 \r\n 12 \r\n 13 \r\n 21 \r\n 22 \r\n 23 \r\n"},
      {HeaderForm::zoned, 2, 3,
       " 2" + std::string(12, ' ') + " 3 \r\n 11 \r\n 12 \r\n 13 \r\n 21 \r\n 22 \r\n 23 \r\n"},
      {HeaderForm::stacked, 2.5f, 1.5f, " 2.5 \r\n 1.5 \r\n 11 \r\n 21 \r\n"},
      {HeaderForm::zoned, 3, 0, " 3" + std::string(12, ' ') + " 0 \r\n"},
  };
  // The same file is rewritten by each case, so bytes left from a longer earlier table would also
  // fail the comparison. With 2.5 by 1.5 the header keeps the fractions, but only rows 1 and 2 of
  // column 1 are written: 11 and 21.
  for (const Case& c : cases) {
    files.open(1, "W.MAT", 'O');
    writeTable(files, 1, c.form, c.rows, c.columns, m);
    files.close(1);
    EXPECT_EQ(get("W.MAT"), c.bytes) << c.rows << " x " << c.columns;
    files.open(1, "W.MAT", 'I');
    // The reader is not told the header form; both counts come back the same from one line or two.
    TableCounts counts = readCounts(files, 1);
    files.close(1);
    EXPECT_EQ(counts.rows, c.rows);
    EXPECT_EQ(counts.columns, c.columns);
  }
}

TEST_F(FilesTest, TableValuesAskedForInWritingOrder) {
  std::vector<std::pair<int, int>> asked;
  files.open(1, "W.MAT", 'O');
  // The callback returns the number of its own call, so the values 1 to 4 in the file also prove
  // that each one is written in the order it was asked for.
  writeTable(files, 1, HeaderForm::stacked, 2, 2, [&](int i, int j) {
    asked.emplace_back(i, j);
    return static_cast<float>(asked.size());
  });
  files.close(1);
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
  EXPECT_EQ(readAll("W.MAT", 6), (std::vector<float>{2, 2, 1, 2, 3, 4}));
}

TEST_F(FilesTest, CountsOfAShortFileAreErrorPastEnd) {
  put("S.MAT", " 4 \r\n");
  files.open(1, "S.MAT", 'I');
  // The rows are read as 4, then the read for the columns meets the end of the file.
  EXPECT_EQ(errorOf([&] { readCounts(files, 1); }), errPastEnd);
}

TEST_F(FilesTest, NumberTextsInValueLines) {
  files.open(1, "N.MAT", 'O');
  // Covers the shapes of a number text: a blank in place of a plus sign, no zero before the point,
  // and an exponent of three digits for 0.0625 but not for 0.1. Values not exact in binary show up
  // to 16 digits of the single precision value, so 0.1 prints as .1000000014901161.
  for (float v : {2.0f, -3.0f, 0.0f, 2.5f, 0.5f, -0.25f, 0.1f, 0.85f, 1234.5678f, 0.0625f, 0.05f})
    writeValueLine(files, 1, v);
  files.close(1);
  EXPECT_EQ(get("N.MAT"),
            " 2 \r\n-3 \r\n 0 \r\n 2.5 \r\n .5 \r\n-.25 \r\n .1000000014901161 \r\n"
            " .8500000238418579 \r\n 1234.567749023438 \r\n 6.25E-002 \r\n"
            " 5.000000074505806E-002 \r\n");
  // The long texts must read back to exactly the same single precision values.
  EXPECT_EQ(readAll("N.MAT", 11), (std::vector<float>{2.0f, -3.0f, 0.0f, 2.5f, 0.5f, -0.25f, 0.1f,
                                                      0.85f, 1234.5678f, 0.0625f, 0.05f}));
}

TEST_F(FilesTest, ZonedHeaderPadsToTheNextZone) {
  struct Case { float rows; std::size_t cAt; };
  // The number text of C starts at the next multiple of 14 after L's text.
  const Case cases[] = {{5, 14}, {12345678, 14}, {1234567890123.0f, 28}, {2.5f, 14}};
  for (const Case& c : cases) {
    files.open(1, "H.MAT", 'O');
    writeZonedHeader(files, 1, c.rows, 8);
    files.close(1);
    std::string line = get("H.MAT");
    // The search text begins with the sign blank, so cAt is the offset of that blank. The line end
    // in it keeps the 8 inside 12345678 from matching.
    EXPECT_EQ(line.find(" 8 \r\n"), c.cAt) << c.rows;
  }
}

TEST_F(FilesTest, ReadFileNumberLayouts) {
  struct Case {
    std::string bytes;
    std::vector<float> values;
  };
  // A number ends at a blank, a comma or a line end. An empty place between commas, or an empty CR
  // LF line, counts as 0, whereas a doubled bare LF adds nothing. A leading tab makes the whole
  // item 0, and letters after digits are dropped, so 12abc gives 12. Byte 1A ends the file even
  // with data behind it. The literal is split after \x1a because the following 2 would otherwise
  // be taken into the hex escape.
  const std::vector<Case> cases = {
      {"3\r\n\r\n4\r\n", {3, 0, 4}},
      {" 5 ,6", {5, 6}},
      {"5,,6", {5, 0, 6}},
      {"1 2 3\r\n4,5\r\n", {1, 2, 3, 4, 5}},
      {"1,\r\n2\r\n", {1, 0, 2}},
      {"\t7\r\n8\r\n", {0, 8}},
      {"9 \t\r\n10", {9, 10}},
      {"1\r\n2", {1, 2}},
      {"3\n\n4", {3, 4}},
      {"12abc 5", {12, 5}},
      {" 2" + std::string(12, ' ') + " 3 \r\n", {2, 3}},
      {"1\r\n\x1a" "2\r\n", {1}},
      {"4\x1a", {4}},
      {"&H10,1D2,-.5", {16, 100, -0.5f}},
      // By their value, however many digits; too small for single precision is 0.
      {"1234567.8901234567890123\r\n00000000000000000012.5 1E-400\r\n", {1234567.875f, 12.5f, 0}},
  };
  for (const Case& c : cases) {
    put("R.TXT", c.bytes);
    files.open(1, "R.TXT", 'I');
    for (float v : c.values) EXPECT_EQ(files.readFileNumber(1), v) << testing::PrintToString(c.bytes);
    // The end must be known right after the last value, before any failing read, since a loop on
    // atEnd would otherwise run once too often.
    EXPECT_TRUE(files.atEnd(1)) << testing::PrintToString(c.bytes);
    EXPECT_EQ(errorOf([&] { files.readFileNumber(1); }), errPastEnd) << testing::PrintToString(c.bytes);
    files.close(1);
  }
  // Too large for single precision, however it is written: error 6.
  for (const std::string& bytes : {std::string("1E400\r\n"), std::string(40, '9') + "\r\n", std::string("1E39\r\n")}) {
    // 1E400 does not even fit double precision, while 1E39 and forty nines do and only pass the
    // single precision limit of about 3.4E38.
    put("R.TXT", bytes);
    files.open(1, "R.TXT", 'I');
    EXPECT_EQ(errorOf([&] { files.readFileNumber(1); }), errOverflow) << testing::PrintToString(bytes);
    files.close(1);
  }
}

TEST_F(FilesTest, EndOfFileTest) {
  put("E.TXT", "1 \r\n");
  files.open(1, "E.TXT", 'I');
  EXPECT_FALSE(files.atEnd(1));
  files.readFileNumber(1);
  // Reading the number also took the blank and the line end behind it, so nothing is left.
  EXPECT_TRUE(files.atEnd(1));
  files.close(1);
  put("E2.TXT", "");
  files.open(2, "E2.TXT", 'I');
  // An empty file is at its end from the moment it is opened.
  EXPECT_TRUE(files.atEnd(2));
}

TEST_F(FilesTest, ChannelErrors) {
  put("A.MAT", "1\r\n");
  // A missing file in an existing folder and a missing folder are told apart by their codes.
  EXPECT_EQ(errorOf([&] { files.open(1, "MISSING.MAT", 'I'); }), errFileNotFound);
  EXPECT_EQ(errorOf([&] { files.open(1, "nofolder/X.MAT", 'I'); }), errPathNotFound);
  EXPECT_EQ(errorOf([&] { files.open(1, "nofolder/X.MAT", 'O'); }), errPathNotFound);
  // Trailing blanks do not count in a name, so a name of blanks alone is as bad as an empty one.
  EXPECT_EQ(errorOf([&] { files.open(1, "   ", 'O'); }), errBadFileName);
  EXPECT_EQ(errorOf([&] { files.open(1, "", 'I'); }), errBadFileName);
  files.open(1, "A.MAT", 'I');
  // The refused second open must leave the first one intact: the next check still finds channel 1
  // open for reading.
  EXPECT_EQ(errorOf([&] { files.open(1, "A.MAT", 'I'); }), errAlreadyOpen);
  EXPECT_EQ(errorOf([&] { files.printNumber(1, 3); }), errBadFileMode);
  // Mode A accepts a name that does not exist yet.
  files.open(2, "B.MAT", 'A');
  EXPECT_EQ(errorOf([&] { files.readFileNumber(2); }), errBadFileMode);
  files.close(3);  // not open: nothing happens
  files.closeAll();
  EXPECT_FALSE(files.isOpen(1));
  EXPECT_FALSE(files.isOpen(2));
}

TEST_F(FilesTest, NamesFoundWhateverTheCaseAndWithoutTrailingBlanks) {
  put("essai.mat", "4\r\n");
  EXPECT_EQ(readAll("essai.MAT", 1), std::vector<float>{4});
  EXPECT_EQ(readAll("ESSAI.MAT  ", 1), std::vector<float>{4});
  // Writing under another case must reuse the existing file and its spelling, not put a second
  // file beside it.
  files.open(1, "Essai.Mat", 'O');
  writeValueLine(files, 1, 9);
  files.close(1);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"essai.mat"});
  EXPECT_EQ(get("essai.mat"), " 9 \r\n");
  // A new name keeps the case it was given and loses only its trailing blanks.
  files.open(1, "new.MAT  ", 'O');
  files.close(1);
  EXPECT_TRUE(fs::exists(dir / "new.MAT"));
}

TEST_F(FilesTest, OutputEmptiesAnExistingFileEvenWithNothingWritten) {
  put("T.MAT", "1\r\n2\r\n");
  files.open(1, "T.MAT", 'O');
  // The close alone puts the empty file in place, with no write before it.
  files.close(1);
  EXPECT_EQ(get("T.MAT"), "");
}

TEST_F(FilesTest, AppendWritesThroughAtOnceAfterTheLastByte) {
  // Byte 1A ends reading in mode I, but append neither removes it nor writes in front of it.
  put("T.MAT", " 1 \r\n\x1a");
  files.open(1, "T.MAT", 'A');
  writeValueLine(files, 1, 2);
  EXPECT_EQ(get("T.MAT"), " 1 \r\n\x1a 2 \r\n");  // on the disk before the close
  files.close(1);
}

TEST_F(FilesTest, RewriteLeavesOldFileUntilClosedAndNoTemporaryFile) {
  writeExample("T.MAT", false);
  std::string before = get("T.MAT");
  files.open(1, "T.MAT", 'O');
  writeZonedHeader(files, 1, 2, 3);
  writeValueLine(files, 1, 7);
  EXPECT_EQ(get("T.MAT"), before);
  // Drops the pending output where close would have put it under the name.
  files.abandonAll();  // the program stopped on an error before the close
  EXPECT_EQ(get("T.MAT"), before);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"T.MAT"});
}

TEST_F(FilesTest, RewriteKeepsPermissionsAndFollowsLinks) {
  writeExample("T.MAT", false);
  // The rewrite puts a new file in place, which has to take over these bits from the old one.
  // chmod is not subject to the umask, so 0640 is exact.
  chmod("T.MAT", 0640);
  fs::create_directories(dir / "real");
  writeExample("real/L.MAT", false);
  fs::create_symlink("real/L.MAT", dir / "LINK.MAT");
  writeExample("T.MAT", true);
  writeExample("LINK.MAT", true);
  struct stat st;
  ASSERT_EQ(stat("T.MAT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(fs::is_symlink(dir / "LINK.MAT"));
  // 49 bytes is the size of the zoned form: the write went through the link to its target, and the
  // link itself stayed.
  EXPECT_EQ(get("real/L.MAT").size(), 49u);
  EXPECT_EQ(folderEntries(), (std::vector<std::string>{"LINK.MAT", "T.MAT", "real"}));
}

TEST_F(FilesTest, ReadOnlyFileIsRefusedWithError75) {
  writeExample("T.MAT", false);
  std::string before = get("T.MAT");
  chmod("T.MAT", 0444);
  // Permissions do not bind the superuser: the check then runs as another user.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first, because after giving up the superuser's id the process could no longer
    // change it. Exit code 100 is kept for a failed change.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    FileChannels child;
    int code = errorOf([&] { child.open(1, "T.MAT", 'O'); });
    child.abandonAll();
    // _exit skips destructors, exit handlers and the flush of inherited stdio buffers, so the
    // child does not repeat the parent's work. The code fits the eight bits of an exit status.
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 100) << "could not change user";
  EXPECT_EQ(WEXITSTATUS(status), errAccess);
  EXPECT_EQ(get("T.MAT"), before);
}

// A rewrite that fills the disk (here: a file size limit) is error 61 and
// leaves the old table whole.
TEST_F(FilesTest, FullDiskDuringRewriteKeepsTheOldTable) {
  writeExample("T.MAT", false);
  std::string before = get("T.MAT");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Passing the limit raises SIGXFSZ, which would end the child; ignored, it lets the write fail
    // with an error instead.
    signal(SIGXFSZ, SIG_IGN);
    // 100 bytes hold the old 40-byte table but not the 1000 lines, which need 6890. The limit
    // binds only the child.
    rlimit lim{100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    FileChannels child;
    int code = errorOf([&] {
      child.open(1, "T.MAT", 'O');
      for (int i = 0; i < 1000; ++i) writeValueLine(child, 1, static_cast<float>(i));
      // The close is inside errorOf as well, since buffered bytes may meet the limit only there.
      child.close(1);
    });
    // Needed before _exit, which runs no destructors that could clean up.
    child.abandonAll();
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), errDiskFull);
  EXPECT_EQ(get("T.MAT"), before);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"T.MAT"});
}

// A program killed in the middle of a rewrite leaves the old table whole.
TEST_F(FilesTest, KilledDuringRewriteKeepsTheOldTable) {
  writeExample("T.MAT", false);
  std::string before = get("T.MAT");
  // The child sends one byte once its lines are written. The parent waits for it, so the kill
  // falls after the writes and before any close.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FileChannels child;
    child.open(1, "T.MAT", 'O');
    for (int i = 0; i < 100000; ++i) writeValueLine(child, 1, static_cast<float>(i));
    (void)!write(ready[1], "x", 1);
    // Keeps the child alive with the channel still open until the signal comes.
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(get("T.MAT"), before);
  // SIGKILL leaves no chance to clean up, so the unfinished file must not have had a name in this
  // folder.
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"T.MAT"});
}

// What each way of writing does with what stands under the name: the file
// layer writes regular files and new names only.
struct WriteCase {
  // Becomes part of the test's name, where the test library takes only letters, digits and
  // underscores.
  const char* name;
  // Run again for each way of writing, in an emptied folder.
  std::function<void()> make;  // what stands under the name T.MAT before
  int output;                  // the error of mode "O" (0: written)
  int append;                  // the error of mode "A"
  int workFile;                // the error of a work file
};

const WriteCase writeCases[] = {
    {"NewName", [] {}, 0, 0, 0},
    {"RegularFile", [] { std::ofstream("T.MAT") << "old"; }, 0, 0, 0},
    {"Folder", [] { fs::create_directory("T.MAT"); }, errAccess, errAccess, errAccess},
    {"NamedPipe", [] { ASSERT_EQ(mkfifo("T.MAT", 0644), 0); }, errAccess, errAccess, errAccess},
    {"Socket", [] { test::makeSocket("T.MAT"); }, errAccess, errAccess, errAccess},
    // A link is followed by a table's writes and replaced by a work file.
    {"LinkToADevice",
     [] {
       test::makeDevice("dev");
       fs::create_symlink("dev", "T.MAT");
     },
     errAccess, errAccess, 0},
    {"LinkToAProgramFile",
     [] {
       // T.MAT leads to meridot.exe, which leads to real: only the middle name of the chain ends
       // in .exe.
       std::ofstream("real") << "#!/bin/sh\n";
       fs::create_symlink("real", "meridot.exe");
       fs::create_symlink("meridot.exe", "T.MAT");
     },
     errAccess, errAccess, 0},
    {"SecondNameOfAProgramFile",
     [] {
       // A hard link is an equal second name, so T.MAT looks like a plain regular file and its own
       // name gives nothing away.
       std::ofstream("SAISIE.EXE") << "#!/bin/sh\n";
       fs::create_hard_link("SAISIE.EXE", "T.MAT");
     },
     errAccess, errAccess, 0},
};

class WriteTargets : public FilesTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTargets, OnlyRegularFilesAndNewNamesAreWritten) {
  const WriteCase& c = GetParam();
  struct Way {
    const char* what;
    std::function<void()> open;
    int expected;
  };
  const Way ways[] = {
      {"output", [&] { files.open(1, "T.MAT", 'O'); }, c.output},
      {"append", [&] { files.open(1, "T.MAT", 'A'); }, c.append},
      {"work file", [&] { files.openWorkFile(1, "T.MAT"); }, c.workFile},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    // Only the entries are removed, because the folder itself is the current one.
    for (auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    c.make();
    // symlink_status looks at the link itself, so replacing a link by a file would change the
    // type.
    const fs::file_type before = fs::symlink_status("T.MAT").type();
    int code = errorOf([&] {
      way.open();
      files.printText(1, "new");
      files.close(1);
    });
    // Frees channel 1 for the next way, whichever step failed.
    files.abandonAll();
    EXPECT_EQ(code, way.expected);
    if (code != 0) {
      EXPECT_EQ(fs::symlink_status("T.MAT").type(), before);
    } else {
      EXPECT_TRUE(fs::is_regular_file("T.MAT"));
      // A search, not an equality, since append keeps the old bytes in front.
      EXPECT_NE(get("T.MAT").find("new"), std::string::npos);
    }
    if (fs::exists(fs::symlink_status("dev"))) {
      // Even when a work file takes the place of the link, the device behind it stays a device.
      EXPECT_EQ(fs::status("dev").type(), fs::file_type::character);
    }
    if (fs::exists("real")) {
      EXPECT_EQ(get("real"), "#!/bin/sh\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Names, WriteTargets, ::testing::ValuesIn(writeCases),
                         [](const ::testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.name); });

TEST_F(FilesTest, ProgramFileNamesAreRefusedInAnyCase) {
  for (const char* name : {"VOLTRIX2.EXE", "voltrix2.exe", "Lecture.Exe", "sub/MERIDOT.EXE"}) {
    SCOPED_TRACE(name);
    fs::create_directories("sub");
    EXPECT_EQ(errorOf([&] { files.open(1, name, 'O'); }), errAccess);
    EXPECT_EQ(errorOf([&] { files.open(1, name, 'A'); }), errAccess);
    // The refusal comes before anything is created, so not even an empty file is left.
    EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
  }
  // A name that only looks like one is a name like any other.
  EXPECT_EQ(errorOf([&] { writeExample("VOLTRIX2.EXE.MAT", false); }), 0);
}

// A table held by a program (here the parent) is refused to another (a child),
// also after the holder has rewritten it, until the holder lets go.
TEST_F(FilesTest, ATableIsHeldAcrossItsRewrites) {
  writeExample("T.MAT", false);
  // A child asks for the same table under a lower-case name. True means it was refused; a hold
  // that it did get ends with its exit.
  auto heldElsewhere = [] {
    pid_t pid = fork();
    if (pid == 0) {
      FileChannels other;
      _exit(other.holdForChange("t.mat") ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
  };
  EXPECT_FALSE(heldElsewhere());
  ASSERT_TRUE(files.holdForChange("T.MAT"));
  EXPECT_TRUE(files.holdForChange("T.MAT"));  // the holder itself may ask again
  EXPECT_TRUE(heldElsewhere());
  struct stat first, now;
  ASSERT_EQ(stat("T.MAT", &first), 0);
  writeExample("T.MAT", true);
  ASSERT_EQ(stat("T.MAT", &now), 0);
  // The hold has to pass to the new file, or a hold tied to the old inode would no longer protect
  // the name.
  ASSERT_NE(first.st_ino, now.st_ino);  // a new file under the name
  EXPECT_TRUE(heldElsewhere());
  // Closing channel 1 in writeExample kept the hold; closeAll ends it, and so does abandonAll
  // further down.
  files.closeAll();
  EXPECT_FALSE(heldElsewhere());
  ASSERT_TRUE(files.holdForChange("T.MAT"));
  files.abandonAll();
  EXPECT_FALSE(heldElsewhere());
}

// A folder that refuses a temporary file: the table is rewritten in place,
// whole, and the notice says so; a new name cannot be made there at all.
TEST_F(FilesTest, AFolderWithoutRoomForATemporaryFileGetsTheTableRewrittenInPlace) {
  // Far longer than the new 40-byte table, so a rewrite in place that forgot to cut the file would
  // leave x bytes behind.
  put("T.MAT", " 9 \r\n 9 \r\n" + std::string(300000, 'x'));
  // Anyone may write the file, while the folder below refuses new entries: only a rewrite in place
  // can work.
  chmod("T.MAT", 0666);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    FileChannels child;
    std::string said;
    child.notice = [&](std::string_view line) { said = line; };
    int code = errorOf([&] {
      child.open(1, "T.MAT", 'O');
      writeStackedHeader(child, 1, 2, 3);
      for (int v = 1; v <= 6; ++v) writeValueLine(child, 1, static_cast<float>(v));
      child.close(1);
    });
    if (code != 0) _exit(code);
    // The notice is in code page 437, where 82 is e acute. The literals are split because a
    // following c would be read as a hex digit. Exit codes 101 and 102 tell a wrong notice from a
    // wrong result for the new name.
    if (said != "Dossier prot\x82g\x82 en \x82" "criture : T.MAT r\x82\x82" "crit sur place.") _exit(101);
    _exit(errorOf([&] { child.open(1, "NEW.MAT", 'O'); }) == errAccess ? 0 : 102);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Restored before the assertions, which may return early, so that TearDown can delete the
  // folder.
  chmod(dir.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 100) << "could not change user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(get("T.MAT"), " 2 \r\n 3 \r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n 5 \r\n 6 \r\n");
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"T.MAT"});
}

}  // namespace
}  // namespace meridot
