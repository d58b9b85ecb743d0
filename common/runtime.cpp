/*
 * Runs a program body on a single console wired to the terminal, printer and break key, and
 * replaces the process by the next program when one is chained. runProgram restores a state found
 * in the environment, runs the body, and turns the exceptions that end it into closed files, a
 * finished printer, a report and an exit status. ProgramChain::start checks its target, closes
 * files and printer, and passes the encoded state to execve. Both paths share the Terminal
 * singleton and linePrinter.
 */
#include "common/runtime.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/numbers.h"
#include "common/printer_device.h"
#include "common/tablefile.h"
#include "common/terminal.h"

extern char** environ;

namespace meridot {

namespace {

// Keys come from the real terminal, which also shows the screen.
class TerminalKeys : public KeySource {
 public:
  void show(const Screen& s) override { Terminal::instance().present(s.grid, s.row, s.col); }
  std::optional<Key> readKey(bool wait) override { return Terminal::instance().readKey(wait); }
};

// The break key is the terminal's Ctrl-C.
class TerminalBreak : public BreakWatch {
 public:
  bool pressed() const override { return Terminal::instance().breakPressed(); }
  unsigned presses() const override { return Terminal::instance().breakPresses(); }
};

// The next program replaces this one: same process, the console's state handed
// on in the environment.
class ProgramChain : public Chain {
 public:
  void start(Console& con, const std::string& programFile, std::source_location where) override;
};

TerminalKeys terminalKeys;
TerminalBreak terminalBreak;
ProgramChain programChain;
LinePrinter linePrinter;

void showScreen(const Console& con) {
  const Screen& s = con.screen;
  Terminal::instance().present(s.grid, s.row, s.col);
}

const char hexDigits[] = "0123456789abcdef";

// Two lower-case digits per byte, high half first: 0x1b gives "1b". Taking the bytes as unsigned
// keeps the index within 0 to 15 above 127.
void appendHex(std::string& out, std::string_view bytes) {
  for (unsigned char c : bytes) {
    out.push_back(hexDigits[c >> 4]);
    out.push_back(hexDigits[c & 15]);
  }
}

// Refuses an odd length and upper-case digits; on failure, out may already hold the bytes decoded
// so far. An empty text is valid.
bool readHex(std::string_view hex, std::string& out) {
  if (hex.size() % 2) return false;
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = val(hex[i]), lo = val(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// Finishes the printer output; a failure there is reported like any other.
void finishPrinter() { linePrinter.finish(); }

}  // namespace

HandOver HandOver::of(const Console& con, std::string pendingInput, std::string terminalModes) {
  HandOver h;
  h.grid = con.screen.grid;
  h.row = con.screen.row;
  h.col = con.screen.col;
  h.attr = con.screen.attr;
  h.printerWidth = con.printer.lineWidth;
  h.printerColumn = con.printer.counter;
  h.pendingInput = std::move(pendingInput);
  h.terminalModes = std::move(terminalModes);
  return h;
}

// Nine fields parted by semicolons. The cells and both strings go as hex, so that a semicolon or
// zero byte in them can neither split a field nor cut the environment string short. An empty
// string still leaves its field in place, which keeps the count at nine.
std::string HandOver::encode() const {
  std::string out = "1;" + std::to_string(row) + ";" + std::to_string(col) + ";" +
                    std::to_string(attr) + ";" + std::to_string(printerWidth) + ";" +
                    std::to_string(printerColumn) + ";";
  std::string cells;
  for (const Cell& c : grid.cells) {
    cells.push_back(static_cast<char>(c.ch));
    cells.push_back(static_cast<char>(c.attr));
  }
  appendHex(out, cells);
  out.push_back(';');
  appendHex(out, pendingInput);
  out.push_back(';');
  appendHex(out, terminalModes);
  return out;
}

std::optional<HandOver> HandOver::decode(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t semi = text.find(';', start);
    parts.push_back(text.substr(start, semi == std::string_view::npos ? text.npos : semi - start));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  if (parts.size() != 9 || parts[0] != "1") return std::nullopt;
  int nums[5];
  for (int i = 0; i < 5; ++i) {
    std::string p(parts[1 + i]);
    char* end = nullptr;
    long v = std::strtol(p.c_str(), &end, 10);
    if (p.empty() || *end) return std::nullopt;
    nums[i] = static_cast<int>(v);
  }
  // Row and column must fit the grid, and a width of at least 1 is what allows the remainder taken
  // below.
  if (nums[0] < 1 || nums[0] > screenRows || nums[1] < 1 || nums[1] > screenCols ||
      nums[2] < 0 || nums[2] > 255 || nums[3] < 1 || nums[3] > 255 || nums[4] < 0)
    return std::nullopt;
  HandOver h;
  std::string cells;
  // Two bytes for each of the 25 x 80 cells: 4000 bytes, or 8000 hex digits.
  if (!readHex(parts[6], cells) || cells.size() != 2 * screenRows * screenCols) return std::nullopt;
  if (!readHex(parts[7], h.pendingInput) || !readHex(parts[8], h.terminalModes)) return std::nullopt;
  h.row = nums[0];
  h.col = nums[1];
  h.attr = static_cast<uint8_t>(nums[2]);
  h.printerWidth = nums[3];
  // Brings the column inside the line: 85 with a width of 80 becomes 5.
  h.printerColumn = nums[4] % nums[3];
  for (std::size_t i = 0; i < h.grid.cells.size(); ++i)
    h.grid.cells[i] = Cell{static_cast<uint8_t>(cells[2 * i]), static_cast<uint8_t>(cells[2 * i + 1])};
  return h;
}

void HandOver::applyTo(Console& con) const {
  Screen& s = con.screen;
  s.grid = grid;
  s.row = row;
  s.col = col;
  s.attr = attr;
  con.printer.lineWidth = printerWidth;
  con.printer.counter = printerColumn;
}

void printErrorReport(Screen& screen, int code, int place) {
  screen.setColours(7, 0);
  screen.endLine();
  screen.printText("Error");
  screen.printNumber(static_cast<float>(code));
  if (code < 256) {
    screen.printText(" at pgm-ctr:");
    screen.printNumber(static_cast<float>(place));
  }
}

// Unwinds to runProgram, which catches NormalEnd, closes the files and finishes the printer.
void normalEnd() { throw NormalEnd{}; }

void chainTo(Console& con, std::string_view programFile, std::source_location where) {
  if (con.chain) con.chain->start(con, std::string(programFile), where);
  raiseError(errNotProgram, where);
}

// The checks come first and close nothing, so an error they raise leaves the files open and the
// terminal running. On success execve does not come back; if it fails, the terminal is started
// again with the input and modes saved before it was stopped, but the files stay closed.
void ProgramChain::start(Console& con, const std::string& programFile, std::source_location where) {
  std::string name = programFile;
  struct stat st;
  if (stat(name.c_str(), &st) != 0) {
    std::string other = resolveFileName(name);
    if (stat(other.c_str(), &st) != 0) raiseError(errFileNotFound, where);
    name = other;
  }
  if (!S_ISREG(st.st_mode) || access(name.c_str(), X_OK) != 0) raiseError(errNotProgram, where);
  // Catches a data file marked executable before anything is closed. A file that cannot be opened
  // leaves got at -1 and fails both tests.
  char magic[4] = {};
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  ssize_t got = fd >= 0 ? ::read(fd, magic, sizeof magic) : -1;
  if (fd >= 0) ::close(fd);
  bool elf = got == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
  bool script = got >= 2 && magic[0] == '#' && magic[1] == '!';
  if (!elf && !script) raiseError(errNotProgram, where);

  con.files.closeAll(where);
  // The new program wipes out this one's memory, so bytes still held in the printer's line would
  // be lost without this.
  finishPrinter();
  con.keyboard.keptKey.reset();
  Terminal& term = Terminal::instance();
  showScreen(con);
  const std::string prefix = std::string(HandOver::variable) + "=";
  std::string state = prefix + HandOver::of(con, term.pendingInput(), term.terminalModes()).encode();
  std::vector<char*> env;
  // An inherited entry of the same name is left out, as getenv could otherwise find the older one.
  // The pointers refer to environ and state, which must stay unchanged until execve.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, prefix.data(), prefix.size()) != 0) env.push_back(*e);
  env.push_back(state.data());
  env.push_back(nullptr);
  std::string path = name.find('/') == std::string::npos ? "./" + name : name;
  char* argv[] = {name.data(), nullptr};
  std::string pending = term.pendingInput();
  std::string modes = term.terminalModes();
  term.stopForChain();
  execve(path.c_str(), argv, env.data());
  // The program could not be started after all: take the terminal back.
  term.start(&con.screen.grid, pending, modes);
  raiseError(errNotProgram, where);
}

namespace {

// A printer time-out set to something that is no time-out is refused before the
// program takes the screen: said on standard error, status 2.
bool printerSettingRefused() {
  const char* timeout = std::getenv("MERIDOT_PRINTER_TIMEOUT");
  // An unset variable gives the default and returns here, so timeout is not null when the message
  // is built.
  if (printerTimeoutMs(timeout) > 0) return false;
  std::string message = std::string("MERIDOT_PRINTER_TIMEOUT=\"") + timeout +
                        "\" is no printer time-out: a whole number of seconds, 1 or more, is"
                        " expected (without it the time-out is 10 seconds).\n";
  ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
  (void)ignored;
  return true;
}

}  // namespace

int runProgram(void (*body)(Console& con)) {
  if (printerSettingRefused()) return 2;
  // Writing to a printer command that has already ended then fails with EPIPE instead of killing
  // the program.
  signal(SIGPIPE, SIG_IGN);
  // Past a file size limit a write fails (EFBIG: disk full, printer out of
  // paper) instead of killing the program with the table half done.
  signal(SIGXFSZ, SIG_IGN);
  // The program's one console, for the whole run (the chain replaces the
  // process, so it never outlives the program).
  static Console con;
  std::string pending, modes;
  bool handedOver = false;
  if (const char* state = std::getenv(HandOver::variable)) {
    if (std::optional<HandOver> h = HandOver::decode(state)) {
      h->applyTo(con);
      pending = std::move(h->pendingInput);
      modes = std::move(h->terminalModes);
      handedOver = true;
    }
    // Removed even when decode refused it, so that a process started with this environment does
    // not inherit an outdated screen.
    unsetenv(HandOver::variable);
  }
  con.printer.device = &linePrinter;
  linePrinter.breakKey = &terminalBreak;
  con.keyboard.keys = &terminalKeys;
  con.chain = &programChain;
  con.breakKey = &terminalBreak;
  Terminal& term = Terminal::instance();
  term.start(handedOver ? &con.screen.grid : nullptr, pending, modes);
  if (!handedOver) {
    con.screen.clear();
  }
  int status = 0;
  // Once Ctrl-C has been pressed in a program that watches for it, the report of
  // its end is a print like any other: the program ends there, normally.
  auto report = [&status](int code, auto&& print) {
    try {
      print();
      status = code;
    } catch (const NormalEnd&) {
      status = 0;
    }
  };
  // Two levels, because closing the files or finishing the printer can itself raise an error: an
  // ErrorStop from either reaches the outer handler just like one from the body.
  try {
    try {
      body(con);
      con.files.closeAll();
    } catch (const NormalEnd&) {
      con.files.closeAll();
    }
    finishPrinter();
  } catch (const ErrorStop& e) {
    // The files are abandoned here, not closed. The printer is still finished, and a second error
    // from it is swallowed so that the first is the one reported.
    con.files.abandonAll();
    try {
      finishPrinter();
    } catch (const ErrorStop&) {
    }
    // An exit status keeps eight bits: 256 would reach the parent as 0, a success, hence the
    // ceiling.
    report(e.code > 255 ? 255 : e.code, [&] { printErrorReport(con.screen, e.code, e.place); });
  } catch (const EndOfInput&) {
    con.files.abandonAll();
    try {
      finishPrinter();
    } catch (const ErrorStop&) {
    }
    report(1, [&] {
      con.screen.setColours(7, 0);
      con.screen.endLine();
      con.screen.printText("Fin des donn\x82" "es au clavier : le programme s'arr\x88te.");
      con.screen.endLine();
    });
  }
  showScreen(con);
  term.stop();
  return status;
}

TerminalScreen::TerminalScreen() { Terminal::instance().start(nullptr, std::string()); }

void TerminalScreen::show(const ScreenGrid& grid, int row, int col) {
  Terminal::instance().present(grid, row, col);
}

Key TerminalScreen::waitKey() {
  // Waiting, the terminal answers a key or reports the end of the input.
  for (;;) {
    if (std::optional<Key> k = Terminal::instance().readKey(true)) return *k;
  }
}

void TerminalScreen::stop() { Terminal::instance().stop(); }

// Ends in chainTo, which closes the files and finishes the printer on the way to the menu; if the
// menu program is missing, error 53 is raised instead.
void refuseAndReturnToMenu(Console& con, const std::string& sentence, bool printed) {
  con.screen.endLine();
  con.screen.printText(sentence);
  con.screen.endLine();
  if (printed) {
    con.printer.printText(sentence);
    con.printer.endLine();
  }
  con.screen.printText(" Pour revenir au menu appuyez sur une touche ");
  con.screen.endLine();
  con.keyboard.waitKey();
  chainTo(con, "MERIDOT.EXE");
}

std::string askTableToChange(Console& con, const char* prompt) {
  con.screen.clear();
  con.keyboard.ask(prompt);
  std::string name = con.keyboard.readTextItem() + ".MAT";
  // The refusal does not return, so the caller gets a name only once the table is held.
  if (!con.files.holdForChange(name)) refuseAndReturnToMenu(con, tableInUse(name));
  return name;
}

}  // namespace meridot
