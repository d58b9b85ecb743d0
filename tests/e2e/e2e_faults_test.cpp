// Faults around the programs, end to end with the real program files:
// - the terminal goes away (the window closed: hang-up) in the middle of a
//   dialogue or of a rewrite: the program ends, the table is whole, old or new;
// - the window is made smaller than 80 x 25 during a run: a notice, and the
//   screen as it was once the window is large enough again;
// - the printer fails (a destination that cannot be opened, a command that ends,
//   reads nothing or never ends, a file size limit, a full disk): the error
//   report with 57, 24 or 27, never a printout that stops without a word, never
//   a wait without end, nothing of the command left running;
// - a table rewritten on a full disk: error 61, the old table stays;
// - standard input, output or errors closed at the start: the program ends at
//   the end of its input, writing nothing it was not given; the numbers typed
//   to the entry program are read by their value, however many digits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/dialogue.h"
#include "support/prompts.h"
#include "support/test_files.h"
#include "support/pty_screen.h"
#include "support/temp_folder.h"

namespace meridot::test {
namespace {

namespace fs = std::filesystem;

constexpr int menuStatus = 42;  // the stand-in for MERIDOT.EXE ends with it
constexpr int waitMs = 20000;

void writeScript(const fs::path& p, const std::string& body) {
  writeAll(p, "#!/bin/sh\n" + body + "\n");
  fs::permissions(p, fs::perms::owner_all);
}

std::string suiteProgram(const std::string& name) {
  return (fs::path(MERIDOT_SUITE_DIR) / (name + ".EXE")).string();
}

// A stacked table of rows x columns whose values count up from `first`.
std::string stackedTable(int rows, int columns, int first = 1) {
  std::string s = " " + std::to_string(rows) + " \r\n " + std::to_string(columns) + " \r\n";
  for (int k = 0; k < rows * columns; ++k) s += " " + std::to_string(first + k) + " \r\n";
  return s;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> rowsOf(const EmulatedScreen& s) {
  std::vector<std::string> rows;
  for (int r = 1; r <= 25 && r <= s.rows(); ++r) {
    std::string t;
    for (int c = 1; c <= 80 && c <= s.cols(); ++c) {
      std::string cell = s.cellText(r, c);
      t += cell.empty() ? " " : cell;
    }
    rows.push_back(trimmed(t));
  }
  return rows;
}

bool atPrompt(const PtyScreen& p, const std::string& prompt) {
  std::string b = beforeCursor(p);
  return b.size() >= prompt.size() && b.compare(b.size() - prompt.size(), prompt.size(), prompt) == 0;
}

// A folder with the stand-in for the menu; the programs are started from the suite.
class FaultFolder {
 public:
  FaultFolder() : folder(false) { writeScript(path() / "MERIDOT.EXE", "exit 42"); }
  const fs::path& path() const { return folder.path(); }
  std::unique_ptr<PtyScreen> start(const std::string& program, std::vector<std::string> env = {}) {
    return std::make_unique<PtyScreen>(suiteProgram(program), path().string(), env);
  }
  // Types a reply once its prompt waits at the cursor.
  static void answer(PtyScreen& p, const std::string& prompt, const std::string& reply) {
    ASSERT_TRUE(p.waitFor([&](const PtyScreen& s) { return atPrompt(s, prompt); }, waitMs))
        << "waiting for \"" << prompt << "\"\n" << p.dump();
    p.send(reply + "\r");
  }
  TempFolder folder;
};

// ---- the terminal goes away ----

// A program in a pseudo-terminal of its own whose window can be closed: the
// master end is closed, the system hangs the terminal up.
class Window {
 public:
  Window(const std::string& program, const fs::path& dir, bool hangUpIgnored) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
    std::string slave = ptsname(master_);
    struct winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &ws);
    std::string path = program, where = dir.string();
    char* argv[] = {path.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      int fd = open(slave.c_str(), O_RDWR);
      if (fd < 0) _exit(127);
      ioctl(fd, TIOCSCTTY, 0);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) ::close(fd);
      signal(SIGHUP, hangUpIgnored ? SIG_IGN : SIG_DFL);
      if (chdir(where.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm-256color", 1);
      unsetenv("COLORTERM");
      execv(path.c_str(), argv);
      _exit(127);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Window() {
    if (pid_ > 0 && !status_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  void send(const std::string& bytes) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    (void)n;
  }
  bool waitFor(const std::function<bool(const EmulatedScreen&)>& cond, int ms = waitMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      char buf[4096];
      ssize_t n;
      while (master_ >= 0 && (n = read(master_, buf, sizeof buf)) > 0) screen_.feed(std::string_view(buf, n));
      if (cond(screen_)) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  bool waitForText(const std::string& text) {
    return waitFor([&](const EmulatedScreen& s) { return s.contains(text); });
  }
  // The window is closed.
  void close() {
    ::close(master_);
    master_ = -1;
  }
  std::optional<int> waitExit(int ms = waitMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!status_) {
      int st;
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      else if (std::chrono::steady_clock::now() > end) return std::nullopt;
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }
  std::string dump() const { return screen_.dump(); }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  EmulatedScreen screen_;
};

struct HangUpCase {
  const char* name;
  const char* program;
  std::vector<std::pair<std::string, std::string>> dialogue;  // text shown, then the keys typed
  std::string before;                                          // on the screen when the window closes
};

// The table each program works on, and what it holds when the window closes:
// the table file as it was (the chain programs write a table only whole).
const std::string table3x3 = stackedTable(3, 3);

const HangUpCase hangUpCases[] = {
    {"SkimbleAtTheNextPage", "SKIMBLE3", {{"lire:?", "T\r"}, {"O/N?", "N\r"}, {"cran:O/N?", "\r"}},
     "Voulez vous lire la suite du tableau:O/N?"},
    {"BriskelBeforeTheChange", "BRISKEL1",
     {{"modifier:?", "T\r"}, {"tableau:O/N?", "N\r"}, {"voir?:?", "1\r"}, {"modifier :?", "2,2\r"}},
     prompts::newValuePromptOnScreen},
    {"OgmenBetweenTwoNewValues", "OGMEN2",
     {{"transformer:?", "T\r"}, {"Des lignes ?:O/N?", "O\r"}, {"ajouter:?", "1\r"}, {"est:", "7\r"}},
     "La nouvelle donnée:  4  2 ..:est: ?"},
    {"OgmenWhileTheColumnsAreTyped", "OGMEN2",
     {{"transformer:?", "T\r"}, {"Des lignes ?:O/N?", "N\r"}, {"Des colonnes ?:O/N?", "O\r"},
      {"ajouter:?", "1\r"}},
     "Nouvelle colonne :"},
    {"VoltrixAtTheNames", "VOLTRIX2", {{"extension )?", "T\r"}, {"imprimées (O/N) ?", "N\r"}},
     "Voulez-vous nommer les identificateurs (O/N) ?"},
    {"SaisieBeforeTheLastValue", "SAISIE",
     {{"contingence ?", "T.MAT\r"}, {"lignes ?", "1\r"}, {"colonnes ?", "2\r"}, {" 1  1 ?", "5\r"}},
     " 1  2 ?"},
    {"LectureAtTheChoice", "LECTURE", {{"ouvrir :", "T.MAT\r"}}, "[ESC]"},
    {"MenuAtTheChoice", "MERIDOT", {}, "Pressez la touche de votre choix:"},
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class HangUp : public ::testing::TestWithParam<std::tuple<HangUpCase, bool>> {};

// With the hang-up signal in force the program ends by it; with the signal
// ignored (started under nohup) the input ends and the program stops itself.
TEST_P(HangUp, TheProgramEndsAndTheTableIsWhole) {
  const auto& [c, ignored] = GetParam();
  FaultFolder folder;
  // A 3 x 3 table; VOLTRIX2 needs 5 x 5 to go as far as its names.
  const std::string table = std::string(c.program) == "VOLTRIX2" ? stackedTable(5, 5) : table3x3;
  writeAll(folder.path() / "T.MAT", table);
  writeAll(folder.path() / "Transit", "old transit");
  Window w(suiteProgram(c.program), folder.path(), ignored);
  for (const auto& [shown, keys] : c.dialogue) {
    ASSERT_TRUE(w.waitForText(shown)) << "waiting for " << shown << "\n" << w.dump();
    w.send(keys);
  }
  ASSERT_TRUE(w.waitForText(c.before)) << w.dump();
  w.close();
  std::optional<int> status = w.waitExit();
  ASSERT_TRUE(status.has_value()) << "the program goes on without its terminal";
  EXPECT_EQ(*status, ignored ? 1 : 128 + SIGHUP);

  std::string now = readAll(folder.path() / "T.MAT");
  if (std::string(c.name) == "OgmenBetweenTwoNewValues") {
    // The new values are appended one by one as they are typed: the old table
    // is there whole, followed by the one value typed.
    EXPECT_EQ(now, table + " 7 \r\n");
  } else {
    EXPECT_EQ(now, table);
  }
  EXPECT_FALSE(fs::exists(folder.path() / "T.FAC"));
  // The work file of the column extension is rewritten only whole as well.
  EXPECT_EQ(readAll(folder.path() / "Transit"), "old transit");
}

std::string hangUpName(const ::testing::TestParamInfo<std::tuple<HangUpCase, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_HangUpIgnored" : "_HangUp");
}

INSTANTIATE_TEST_SUITE_P(Dialogues, HangUp,
                         ::testing::Combine(::testing::ValuesIn(hangUpCases), ::testing::Bool()), hangUpName);

// The hang-up signal at every moment of a rewrite, the delays spread over it:
// each time the table file is the old one or the new one, never a mixture or a
// part; no other file takes its name.
struct RewriteCase {
  const char* name;
  const char* program;
  std::function<void(PtyScreen&)> course;  // up to the keys that start the rewrite
  std::string after;                       // the prompt that follows the rewrite
};

void briskelToTheRewrite(PtyScreen& p) {
  FaultFolder::answer(p, prompts::correctedTablePromptOnScreen, "T");
  FaultFolder::answer(p, prompts::listTablePrompt, "N");
  FaultFolder::answer(p, prompts::lineToSeePrompt, "1");
  FaultFolder::answer(p, prompts::elementPromptOnScreen, "1,1");
  ASSERT_TRUE(p.waitFor([](const PtyScreen& s) { return atPrompt(s, prompts::newValuePromptOnScreen); }, waitMs))
      << p.dump();
  p.send("999\r");
}

void ogmenToTheRewrite(PtyScreen& p) {
  FaultFolder::answer(p, prompts::extendedTablePromptOnScreen, "T");
  FaultFolder::answer(p, prompts::addRowsPrompt, "N");
  FaultFolder::answer(p, prompts::addColumnsPrompt, "O");
  FaultFolder::answer(p, prompts::columnsToAddPrompt, "1");
  // 100 rows, one new value each; the last one starts the copy over the table.
  for (int i = 1; i <= 100; ++i) {
    ASSERT_TRUE(p.waitFor([](const PtyScreen& s) { return atPrompt(s, " est: ? "); }, waitMs)) << p.dump();
    p.send("5\r");
  }
}

const RewriteCase rewriteCases[] = {
    {"Briskel", "BRISKEL1", briskelToTheRewrite, prompts::newTablePrompt},
    {"OgmenColumns", "OGMEN2", ogmenToTheRewrite, prompts::listTablePrompt},
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

class HangUpInRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(HangUpInRewrite, TheTableIsOldOrNew) {
  const RewriteCase& c = GetParam();
  // 100 x 100 for BRISKEL1 (the largest square it holds), 100 x 120 for OGMEN2.
  const std::string old = std::string(c.program) == "BRISKEL1" ? stackedTable(100, 100) : stackedTable(100, 120);
  std::string fresh;
  {
    FaultFolder f;
    writeAll(f.path() / "T.MAT", old);
    auto p = f.start(c.program);
    c.course(*p);
    if (HasFatalFailure()) return;
    // The table as the run writes it when nothing interrupts it.
    ASSERT_TRUE(p->waitFor([&](const PtyScreen& s) { return atPrompt(s, c.after); }, waitMs)) << p->dump();
    kill(-p->pid(), SIGHUP);
    p->waitExit();
    fresh = readAll(f.path() / "T.MAT");
    ASSERT_NE(fresh, old);
  }
  // Delays every 150 us over the first 6 ms (the rewrite takes a few ms), then wider.
  std::vector<int> delays;
  for (int d = 0; d < 6000; d += 150) delays.push_back(d);
  for (int d : {8000, 12000, 20000, 40000}) delays.push_back(d);
  int olds = 0, news = 0;
  for (int delayUs : delays) {
    FaultFolder f;
    writeAll(f.path() / "T.MAT", old);
    auto p = f.start(c.program);
    c.course(*p);
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    kill(-p->pid(), SIGHUP);
    ASSERT_TRUE(p->waitExit().has_value());
    std::string now = readAll(f.path() / "T.MAT");
    EXPECT_TRUE(now == old || now == fresh) << "hang-up after " << delayUs << " us: a table of " << now.size()
                                            << " bytes, neither the old one nor the new one";
    olds += now == old;
    news += now == fresh;
    for (const auto& e : fs::directory_iterator(f.path())) {
      std::string n = e.path().filename().string();
      EXPECT_TRUE(n == "T.MAT" || n == "MERIDOT.EXE" || n == "Transit" || n.rfind(".meridot-", 0) == 0) << n;
    }
  }
  std::cout << "[ hang-up ] " << c.name << ": " << olds << " times the old table, " << news
            << " times the new one\n";
}

INSTANTIATE_TEST_SUITE_P(Rewrites, HangUpInRewrite, ::testing::ValuesIn(rewriteCases),
                         [](const ::testing::TestParamInfo<RewriteCase>& i) { return std::string(i.param.name); });

// ---- a window smaller than 80 x 25 ----

struct ResizeCase {
  const char* program;
  std::function<void(PtyScreen&)> toAPrompt;
  const char* typed;  // typed while the window is too small; its echo is there afterwards
};

const ResizeCase resizeCases[] = {
    {"SAISIE", [](PtyScreen& p) { FaultFolder::answer(p, "contingence ? ", "T.MAT"); }, "3"},
    {"SKIMBLE3", [](PtyScreen&) {}, "T"},
    {"BRISKEL1", [](PtyScreen& p) { FaultFolder::answer(p, "modifier:? ", "T"); }, "O"},
    {"OGMEN2", [](PtyScreen& p) { FaultFolder::answer(p, "transformer:? ", "T"); }, "N"},
    {"VOLTRIX2", [](PtyScreen&) {}, "T"},
    {"LECTURE", [](PtyScreen&) {}, "T"},
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.program; }

// A row (UTF-8, one character a cell) with the cell at column col replaced.
std::string withCell(const std::string& row, int col, const std::string& text) {
  std::vector<std::string> cells;
  for (std::size_t at = 0; at < row.size();) {
    unsigned char b = static_cast<unsigned char>(row[at]);
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    cells.push_back(row.substr(at, n));
    at += n;
  }
  if (cells.size() < static_cast<std::size_t>(col)) cells.resize(static_cast<std::size_t>(col), " ");
  cells[static_cast<std::size_t>(col - 1)] = text;
  std::string out;
  for (const std::string& c : cells) out += c;
  return trimmed(out);
}

class SmallWindow : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(SmallWindow, ANoticeThenTheScreenAsItWas) {
  const ResizeCase& c = GetParam();
  FaultFolder f;
  writeAll(f.path() / "T.MAT", table3x3);
  auto p = f.start(c.program, {"MERIDOT_PRINTER=" + (f.path() / "printer.out").string()});
  c.toAPrompt(*p);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(p->waitFor([](const PtyScreen& s) {
    auto [r, col] = s.cursor();
    return col > 1 && (s.screen().cellText(r, col - 1) == " " || s.screen().cellText(r, col - 1).empty());
  }, waitMs)) << p->dump();
  p->settle(150);
  const std::vector<std::string> before = rowsOf(p->screen());
  const auto cursor = p->cursor();

  const std::string notice = "Agrandissez la fenêtre : 80 colonnes et 25 lignes au moins.";
  for (auto [rows, cols] : {std::pair{24, 80}, std::pair{25, 79}, std::pair{12, 40}}) {
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
    p->resize(rows, cols);
    // The sizes in the notice are those of the window now (a narrow window
    // wraps the sentence).
    std::string size = "Elle a maintenant " + std::to_string(cols) + " colonnes";
    if (cols >= 50) size += " et " + std::to_string(rows) + " lignes.";
    ASSERT_TRUE(p->waitFor([&](const PtyScreen& s) {
      return s.screen().contains(cols >= 60 ? notice : "Agrandissez la fen") && s.screen().contains(size);
    }, waitMs)) << p->dump();
  }
  // A key typed meanwhile is taken; nothing of it is drawn over the notice.
  p->send(c.typed);
  p->settle(150);
  EXPECT_TRUE(p->screen().contains("Agrandissez")) << p->dump();

  for (auto [rows, cols] : {std::pair{25, 80}, std::pair{30, 100}}) {
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
    p->resize(rows, cols);
    // As before, with the echo of the key typed while the window was small.
    std::vector<std::string> expected = before;
    std::string& line = expected[static_cast<std::size_t>(cursor.first - 1)];
    line = withCell(line, cursor.second, c.typed);
    ASSERT_TRUE(p->waitFor([&](const PtyScreen& s) { return rowsOf(s.screen()) == expected; }, waitMs))
        << p->dump();
    EXPECT_EQ(p->cursor(), std::make_pair(cursor.first, cursor.second + 1));
    EXPECT_FALSE(p->screen().contains("Agrandissez")) << p->dump();
  }
  EXPECT_TRUE(p->running());
}

INSTANTIATE_TEST_SUITE_P(Programs, SmallWindow, ::testing::ValuesIn(resizeCases),
                         [](const ::testing::TestParamInfo<ResizeCase>& i) { return std::string(i.param.program); });

// ---- the printer fails ----

constexpr int settingRefused = 2;  // a program refuses a setting before it starts

struct PrinterCase {
  const char* name;
  const char* program;       // SKIMBLE3 prints the table, VOLTRIX2 its report
  std::string destination;   // MERIDOT_PRINTER; "@" stands for the case's folder
  const char* limit;         // a file size limit for the program (ulimit -f), "" for none
  int status;                // the error number, or 42 when the run goes on to the menu
  const char* timeout = "1";  // MERIDOT_PRINTER_TIMEOUT
  int size = 30;              // SKIMBLE3 prints a size x size table
};

const PrinterCase printerCases[] = {
    {"SkimbleCannotOpen", "SKIMBLE3", "/nonexistent/printer", "", 57},
    {"SkimbleCommandFails", "SKIMBLE3", "|false", "", 57},
    {"SkimbleCommandStopsEarly", "SKIMBLE3", "|head -c 10 >/dev/null", "", 57},
    {"SkimbleCommandReadsNothing", "SKIMBLE3", "|sleep 30", "", 24},
    {"SkimbleFileSizeLimit", "SKIMBLE3", "@/printer.out", "4", 27},
    {"SkimblePrints", "SKIMBLE3", "|cat > @/printed", "", menuStatus},
    {"VoltrixCannotOpen", "VOLTRIX2", "/nonexistent/printer", "", 57},
    {"VoltrixCommandFails", "VOLTRIX2", "|false", "", 57},
    {"VoltrixCommandStopsEarly", "VOLTRIX2", "|head -c 10 >/dev/null", "", 57},
    {"VoltrixCommandReadsNothing", "VOLTRIX2", "|sleep 30", "", 24},
    {"VoltrixFileSizeLimit", "VOLTRIX2", "@/printer.out", "4", 27},
    {"VoltrixPrints", "VOLTRIX2", "|cat > @/printed", "", menuStatus},
    // A command that takes every byte and never ends: the wait for its end is
    // bounded by the time-out as well, and the command ended with all it started.
    {"SkimbleCommandNeverEnds", "SKIMBLE3", "|cat >/dev/null; sleep 600", "", 24},
    {"VoltrixCommandNeverEnds", "VOLTRIX2", "|cat >/dev/null; sleep 600 & sleep 600", "", 24},
    // A printout larger than the pipe holds, to a command that reads nothing:
    // the write itself waits no longer than the time-out.
    {"SkimbleLongPrintoutReadByNoOne", "SKIMBLE3", "|sleep 600", "", 24, "1", 100},
    // A time-out in seconds whose milliseconds overflow: the longest wait, which
    // a command that starts reading after a second is well within.
    {"SkimbleTimeOutBeyondTheLongestWait", "SKIMBLE3", "|sleep 1; cat > @/printed", "", menuStatus, "3000000"},
    {"VoltrixTimeOutBeyondTheLongestWait", "VOLTRIX2", "|sleep 1; cat > @/printed", "", menuStatus,
     "99999999999999999999999"},
    // What is no whole number of seconds from 1 up is refused with a message.
    {"SkimbleTimeOutInWords", "SKIMBLE3", "|cat > @/printed", "", settingRefused, "10s"},
    {"VoltrixTimeOutZero", "VOLTRIX2", "|cat > @/printed", "", settingRefused, "0"},
    {"VoltrixTimeOutNegative", "VOLTRIX2", "|cat > @/printed", "", settingRefused, "-5"},
};

std::string replaceAt(std::string s, const std::string& dir) {
  for (std::size_t k; (k = s.find('@')) != std::string::npos;) s.replace(k, 1, dir);
  return s;
}

// SKIMBLE3 prints a 30 x 30 table (a printout of 7 KB; 100 x 100 makes 78 KB),
// VOLTRIX2 analyses a 30 x 12 table (a report of about 9 KB).
std::string printedTable(const std::string& program, int size = 30) {
  if (program == "SKIMBLE3") return stackedTable(size, size);
  std::string s = " 30 \r\n 12 \r\n";
  for (int i = 1; i <= 30; ++i)
    for (int j = 1; j <= 12; ++j) s += " " + std::to_string(1 + (i * 7 + j * j * 3 + i * j) % 23) + " \r\n";
  return s;
}

void runToTheEnd(PtyScreen& p, const std::string& program) {
  auto alive = [&p] { return p.running(); };
  auto promptOrEnd = [&](const std::string& prompt) {
    return p.waitFor([&](const PtyScreen& s) { return atPrompt(s, prompt) || !alive(); }, waitMs);
  };
  if (program == "SKIMBLE3") {
    if (promptOrEnd(prompts::viewedFilePrompt) && alive()) p.send("T\r");
    if (promptOrEnd(prompts::printContentsPrompt) && alive()) p.send("O\r");
    if (p.waitFor([&](const PtyScreen& s) { return s.screen().contains("Pour revenir au menu") || !alive(); },
                  waitMs) && alive())
      p.send("x");
  } else {
    if (promptOrEnd("sans extension )? ") && alive()) p.send("T\r");
    if (promptOrEnd("imprimées (O/N) ? ") && alive()) p.send("O\r");
    if (promptOrEnd("identificateurs (O/N) ? ") && alive()) p.send("N\r");
  }
}

void PrintTo(const PrinterCase& c, std::ostream* os) {
  *os << c.program << " printing to \"" << c.destination << "\"" << (*c.limit ? " under a file size limit" : "")
      << " with the time-out \"" << c.timeout << "\"";
}

// The processes still running whose environment holds the entry `mark`: what a
// run started and left behind.
std::vector<pid_t> processesMarked(const std::string& mark) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string environment = readAll(e.path() / "environ");  // empty for a zombie
    std::size_t at = 0;
    for (std::size_t end; (end = environment.find('\0', at)) != std::string::npos; at = end + 1) {
      if (environment.compare(at, end - at, mark) == 0) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

// Nothing that the run marked with `mark` is still running, once the killed
// processes have had a moment to go.
void expectNothingLeft(const std::string& mark) {
  std::vector<pid_t> left;
  for (int tries = 0; tries < 100 && !(left = processesMarked(mark)).empty(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(left.empty()) << left.size() << " process(es) of the run still there, the first "
                            << (left.empty() ? 0 : left[0]);
  for (pid_t pid : left) kill(pid, SIGKILL);
}

class PrinterFault : public ::testing::TestWithParam<PrinterCase> {};

TEST_P(PrinterFault, TheErrorReportOrTheWholePrintout) {
  const PrinterCase& c = GetParam();
  FaultFolder f;
  const std::string dir = f.path().string();
  const std::string table = printedTable(c.program, c.size);
  writeAll(f.path() / "T.MAT", table);
  std::string program = suiteProgram(c.program);
  if (*c.limit) {
    // The limit applies to the program only, not to the terminal.
    writeScript(f.path() / "limited.EXE", std::string("ulimit -f ") + c.limit + "\nexec '" + program + "'");
    program = (f.path() / "limited.EXE").string();
  }
  const std::string mark = "MERIDOT_TEST_RUN=" + dir;  // inherited by all the run starts
  PtyScreen p(program, dir,
              {"MERIDOT_PRINTER=" + replaceAt(c.destination, dir), std::string("MERIDOT_PRINTER_TIMEOUT=") + c.timeout,
               mark});
  runToTheEnd(p, c.program);
  std::optional<int> status = p.waitExit(waitMs);
  ASSERT_TRUE(status.has_value()) << p.dump();
  EXPECT_EQ(*status, c.status) << p.dump();
  expectNothingLeft(mark);
  if (c.status == settingRefused) {
    EXPECT_TRUE(p.screen().contains(std::string("MERIDOT_PRINTER_TIMEOUT=\"") + c.timeout +
                                    "\" is no printer time-out"))
        << p.dump();
    EXPECT_FALSE(fs::exists(f.path() / "printed"));
  } else if (c.status != menuStatus) {
    std::regex report("Error " + std::to_string(c.status) + "  at pgm-ctr: [0-9]+");
    EXPECT_TRUE(std::regex_search(p.dump(), report)) << p.dump();
  } else {
    // The whole printout reached the command: the last line of the table, or
    // the last table of the report and its empty line.
    std::string printed = readAll(f.path() / "printed");
    if (std::string(c.program) == "SKIMBLE3") {
      EXPECT_EQ(printed.substr(printed.size() - 16), " 899.00 900.00\r\n");
    } else {
      EXPECT_NE(printed.find("COORDONNEES DES POINTS"), std::string::npos);
      EXPECT_EQ(printed.substr(printed.size() - 4), "\r\n\r\n");
    }
  }
  // The table is never touched by printing.
  EXPECT_EQ(readAll(f.path() / "T.MAT"), table);
}

INSTANTIATE_TEST_SUITE_P(Destinations, PrinterFault, ::testing::ValuesIn(printerCases),
                         [](const ::testing::TestParamInfo<PrinterCase>& i) { return std::string(i.param.name); });

// Ctrl-C while the program waits for a printer command that never ends, with a
// time-out of ten minutes: the wait ends at once and the command with it.
// VOLTRIX2 reports the time-out; SKIMBLE3, which ends at its next print once
// Ctrl-C has been pressed, ends there normally, without the report.
TEST(PrinterWait, CtrlCEndsTheWaitForACommandThatNeverEnds) {
  const struct {
    const char* program;
    int status;
  } cases[] = {{"SKIMBLE3", 0}, {"VOLTRIX2", 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    FaultFolder f;
    const std::string dir = f.path().string();
    writeAll(f.path() / "T.MAT", printedTable(c.program));
    const std::string mark = "MERIDOT_TEST_RUN=" + dir;
    // The file "read" says that the command has had every byte and the pipe is closed.
    PtyScreen p(suiteProgram(c.program), dir,
                {"MERIDOT_PRINTER=|cat >/dev/null; : > '" + dir + "/read'; sleep 600", "MERIDOT_PRINTER_TIMEOUT=600",
                 mark});
    runToTheEnd(p, c.program);
    ASSERT_TRUE(p.waitFor([&](const PtyScreen&) { return fs::exists(f.path() / "read"); }, waitMs)) << p.dump();
    EXPECT_TRUE(p.running());
    p.send("\x03");
    std::optional<int> status = p.waitExit(waitMs);
    ASSERT_TRUE(status.has_value()) << "Ctrl-C does not end the wait\n" << p.dump();
    EXPECT_EQ(*status, c.status) << p.dump();
    EXPECT_EQ(std::regex_search(p.dump(), std::regex("Error 24  at pgm-ctr: [0-9]+")), c.status == 24) << p.dump();
    expectNothingLeft(mark);
  }
}

// ---- the standard descriptors ----

// A program started with some of its standard descriptors closed (as with
// ./MERIDOT.EXE <&- >&-), the keys piped to its input when it is open, its
// output and errors taken when open. Every run ends within the wait; one that
// does not is killed and reported.
struct DescriptorRun {
  const char* name;
  const char* program;
  const char* closed;  // the closed ones among "012"
  std::string keys;    // what the standard input gives, when it is open
  int status;
  std::vector<std::pair<std::string, std::string>> files;  // what the folder holds afterwards, with the table
};

std::optional<int> runWithDescriptors(const DescriptorRun& c, const fs::path& dir, const fs::path& printer) {
  auto closed = [&](char fd) { return std::strchr(c.closed, fd) != nullptr; };
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const std::string program = suiteProgram(c.program), where = dir.string(), printerPath = printer.string();
  pid_t pid = fork();
  if (pid == 0) {
    if (closed('0')) ::close(0); else dup2(in[0], 0);
    if (closed('1')) ::close(1); else dup2(out[1], 1);
    if (closed('2')) ::close(2); else dup2(out[1], 2);
    if (chdir(where.c_str()) != 0) _exit(127);
    setenv("MERIDOT_PRINTER", printerPath.c_str(), 1);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("MERIDOT_STATE");
    unsetenv("MERIDOT_PRINTER_TIMEOUT");
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ssize_t written = write(in[1], c.keys.data(), c.keys.size());  // a few bytes: the pipe holds them
  (void)written;
  ::close(in[1]);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  std::optional<int> status;
  while (!status) {
    char buf[4096];
    while (read(out[0], buf, sizeof buf) > 0) {
    }
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    } else if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ::close(out[0]);
  return status;
}

// Keys that enter a 1 x 1 table named T.MAT with the value typed.
std::string entering(const std::string& value) { return "T.MAT\r1\r1\r" + value + "\r"; }

const std::string table1x1 = stackedTable(1, 1, 7);

std::vector<DescriptorRun> descriptorRuns() {
  std::vector<DescriptorRun> runs;
  // With standard input closed (and output, errors), every program sees the end
  // of its input at once and ends as at the end of piped input: status 1, and
  // nothing written, since it has read nothing.
  for (const char* program : {"MERIDOT", "SAISIE", "SKIMBLE3", "BRISKEL1", "OGMEN2", "VOLTRIX2", "LECTURE"})
    for (const char* closed : {"0", "01", "02", "012"})
      runs.push_back({"", program, closed, "", 1, {}});
  // Only the errors, or the output and the errors, closed: the piped keys enter the table.
  runs.push_back({"SaisieErrorsClosed", "SAISIE", "2", entering("7"), menuStatus, {{"T.MAT", table1x1}}});
  runs.push_back({"SaisieOutputAndErrorsClosed", "SAISIE", "12", entering("7"), menuStatus, {{"T.MAT", table1x1}}});
  // A number typed with more digits than any the suite writes is read by its
  // value: the float nearest to 1234567.8901234567890123 is 1234567.875; forty
  // nines and 1E400 are too large for single precision (6), 1E-400 too small (0).
  const std::string header = " 1 \r\n 1 \r\n";
  runs.push_back({"SaisieManyDigits", "SAISIE", "", entering("1234567.8901234567890123"), menuStatus,
                  {{"T.MAT", header + " 1234567.875 \r\n"}}});
  runs.push_back({"SaisieFortyNines", "SAISIE", "", entering(std::string(40, '9')), 6, {}});
  runs.push_back({"SaisieBeyondTheDoubleRange", "SAISIE", "", entering("1E400"), 6, {}});
  runs.push_back({"SaisieBelowTheDoubleRange", "SAISIE", "", entering("1E-400"), menuStatus,
                  {{"T.MAT", header + " 0 \r\n"}}});
  runs.push_back({"SaisieTwentyDigitsOfAWholeNumber", "SAISIE", "", entering("00000000000000000012.5"), menuStatus,
                  {{"T.MAT", header + " 12.5 \r\n"}}});
  return runs;
}

std::string descriptorRunName(const ::testing::TestParamInfo<DescriptorRun>& info) {
  const DescriptorRun& c = info.param;
  if (*c.name) return c.name;
  std::string name = std::string(c.program) + "_Closed";
  for (const char* d = c.closed; *d; ++d) name += *d;
  return name;
}

void PrintTo(const DescriptorRun& c, std::ostream* os) {
  *os << c.program << " with the descriptors \"" << c.closed << "\" closed";
}

class StandardDescriptors : public ::testing::TestWithParam<DescriptorRun> {};

TEST_P(StandardDescriptors, TheProgramEndsAndWritesOnlyWhatWasTyped) {
  const DescriptorRun& c = GetParam();
  FaultFolder f;
  TempFolder elsewhere(false);  // the printer file, out of the folder looked at
  std::optional<int> status = runWithDescriptors(c, f.path(), elsewhere.path() / "printer.out");
  ASSERT_TRUE(status.has_value()) << "the program does not end";
  EXPECT_EQ(*status, c.status);
  std::vector<std::pair<std::string, std::string>> there;
  for (const auto& e : fs::directory_iterator(f.path())) {
    std::string n = e.path().filename().string();
    if (n != "MERIDOT.EXE") there.emplace_back(n, readAll(e.path()));
  }
  std::sort(there.begin(), there.end());
  EXPECT_EQ(there, c.files);
}

INSTANTIATE_TEST_SUITE_P(Runs, StandardDescriptors, ::testing::ValuesIn(descriptorRuns()), descriptorRunName);

// A printer file on a disk that is full: out of paper (27). Needs a small
// memory file system, which only a privileged test may mount.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    disk = f.path() / "disk";
    fs::create_directory(disk);
    if (mount("meridot-test", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "a file system cannot be mounted here: " << std::strerror(errno);
    mounted = true;
    // Fill it up to its last few hundred bytes.
    std::string block(4096, 'x');
    std::ofstream fill(disk / "filler", std::ios::binary);
    for (int k = 0; k < 15; ++k) fill << block;
  }
  void TearDown() override {
    if (mounted) umount2(disk.c_str(), MNT_DETACH);
  }
  FaultFolder f;
  fs::path disk;
  bool mounted = false;
};

TEST_F(FullDisk, PrinterOutOfPaper) {
  for (const char* program : {"SKIMBLE3", "VOLTRIX2"}) {
    SCOPED_TRACE(program);
    writeAll(f.path() / "T.MAT", printedTable(program));
    PtyScreen p(suiteProgram(program), f.path().string(), {"MERIDOT_PRINTER=" + (disk / "printer.out").string()});
    runToTheEnd(p, program);
    ASSERT_EQ(p.waitExit(waitMs), std::optional<int>(27)) << p.dump();
    EXPECT_TRUE(std::regex_search(p.dump(), std::regex("Error 27  at pgm-ctr: [0-9]+"))) << p.dump();
    fs::remove(disk / "printer.out");
  }
}

TEST_F(FullDisk, ARewriteFailsAndTheOldTableStays) {
  const std::string old = stackedTable(20, 20);
  writeAll(disk / "T.MAT", old);  // fits, with no room for a second copy
  PtyScreen p(suiteProgram("BRISKEL1"), disk.string(), {});
  writeScript(disk / "MERIDOT.EXE", "exit 42");
  FaultFolder::answer(p, prompts::correctedTablePromptOnScreen, "T");
  FaultFolder::answer(p, prompts::listTablePrompt, "N");
  FaultFolder::answer(p, prompts::lineToSeePrompt, "1");
  FaultFolder::answer(p, prompts::elementPromptOnScreen, "1,1");
  ASSERT_TRUE(p.waitFor([](const PtyScreen& s) { return atPrompt(s, prompts::newValuePromptOnScreen); }, waitMs));
  p.send("999\r");
  ASSERT_EQ(p.waitExit(waitMs), std::optional<int>(61)) << p.dump();
  EXPECT_TRUE(std::regex_search(p.dump(), std::regex("Error 61  at pgm-ctr: [0-9]+"))) << p.dump();
  EXPECT_EQ(readAll(disk / "T.MAT"), old);
}

// The same rewrite under a file size limit smaller than the new table.
TEST(FileSizeLimit, ARewriteFailsAndTheOldTableStays) {
  FaultFolder f;
  const std::string old = stackedTable(100, 100);
  writeAll(f.path() / "T.MAT", old);
  writeScript(f.path() / "limited.EXE", "ulimit -f 16\nexec '" + suiteProgram("BRISKEL1") + "'");
  PtyScreen p((f.path() / "limited.EXE").string(), f.path().string(), {});
  FaultFolder::answer(p, prompts::correctedTablePromptOnScreen, "T");
  FaultFolder::answer(p, prompts::listTablePrompt, "N");
  FaultFolder::answer(p, prompts::lineToSeePrompt, "1");
  FaultFolder::answer(p, prompts::elementPromptOnScreen, "1,1");
  ASSERT_TRUE(p.waitFor([](const PtyScreen& s) { return atPrompt(s, prompts::newValuePromptOnScreen); }, waitMs));
  p.send("999\r");
  ASSERT_EQ(p.waitExit(waitMs), std::optional<int>(61)) << p.dump();
  EXPECT_TRUE(std::regex_search(p.dump(), std::regex("Error 61  at pgm-ctr: [0-9]+"))) << p.dump();
  EXPECT_EQ(readAll(f.path() / "T.MAT"), old);
}

}  // namespace
}  // namespace meridot::test
