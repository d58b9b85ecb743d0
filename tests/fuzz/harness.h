// What the fuzz targets share: a working folder of their own, the console of the
// chain set up with typed-ahead keys and a printer that counts bytes, and one run
// of a program's dialogue that ends in one of the ways a program may end.
//
// A target fails (abort, which libFuzzer reports with the input) when an
// invariant does not hold; every exception other than the ends listed in
// Outcome leaves the target and is reported as well.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/errors.h"
#include "common/runtime.h"
#include "tests/support/test_console.h"

namespace meridot::fuzz {

[[noreturn]] inline void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("invariant broken: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

#define FUZZ_CHECK(cond, ...) \
  do {                        \
    if (!(cond)) ::meridot::fuzz::fail(__VA_ARGS__); \
  } while (0)

// The folder the programs run in, made the current folder on first use. On a
// memory file system when there is one: the output files are synced to disk.
inline const std::string& workFolder() {
  static const std::string path = [] {
    struct stat st;
    std::string base = (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/meridot-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) fail("cannot make a working folder");
    if (chdir(pattern.c_str()) != 0) fail("cannot enter %s", pattern.c_str());
    std::atexit([] {
      // Only what the targets wrote is in there.
      DIR* d = opendir(".");
      if (d) {
        while (dirent* e = readdir(d))
          if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.')) unlink(e->d_name);
        closedir(d);
      }
      char here[4096];
      if (getcwd(here, sizeof here)) {
        if (chdir("/") == 0) rmdir(here);
      }
    });
    return pattern;
  }();
  return path;
}

// Empties the working folder (between two inputs).
inline void clearFolder() {
  workFolder();
  DIR* d = opendir(".");
  if (!d) fail("cannot list the working folder");
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (unlink(name.c_str()) != 0) rmdir(name.c_str());
  }
  closedir(d);
}

inline void writeFile(const std::string& name, std::string_view bytes) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail("cannot write %s", name.c_str());
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) fail("short write to %s", name.c_str());
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

inline bool readFile(const std::string& name, std::string& bytes) {
  bytes.clear();
  int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return true;
}

// Keys typed in advance. When they run out the input has ended, which the real
// terminal reports the same way (end of a piped input, the window closed).
class ScriptKeys : public KeySource {
 public:
  void show(const Screen&) override {}
  std::optional<Key> readKey(bool) override {
    if (keys.empty()) throw EndOfInput{};
    Key k = keys.front();
    keys.pop_front();
    return k;
  }
  // One reply line: its printable bytes and Enter.
  void line(std::string_view text) {
    for (char c : text) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 32 && u <= 126) keys.push_back(Key{KeyKind::Char, u, u});
    }
    keys.push_back(Key{KeyKind::Enter, 13, 0x1C0D});
  }
  void lines(std::initializer_list<std::string_view> texts) {
    for (std::string_view t : texts) line(t);
  }
  std::deque<Key> keys;
};

class CountingPrinter : public PrinterDevice {
 public:
  void send(std::string_view bytes) override { sent += bytes.size(); }
  std::size_t sent = 0;
};

using test::ChainedTo;

enum class End { Chained, Error, Normal, Returned, InputEnded };

struct Outcome {
  End end = End::Returned;
  int code = 0;  // the error number of an error stop
  std::string program;  // the program started by chainTo
};

// A fresh console for the next input, as a program of the chain finds it when
// started from the system; the one of the previous input is dropped.
inline Console& freshConsole(ScriptKeys& keys, CountingPrinter& printer) {
  static std::optional<Console> con;
  con.reset();
  con.emplace();
  test::connect(*con, keys, printer);
  return *con;
}

// Runs a dialogue as the runtime does: files closed at the end, dropped at an
// error stop or when the input ends.
inline Outcome runDialogue(Console& con, void (*body)(Console&)) {
  Outcome out;
  try {
    body(con);
    out.end = End::Returned;
    con.files.closeAll();
  } catch (const ChainedTo& c) {
    out.end = End::Chained;
    out.program = c.program;
  } catch (const ErrorStop& e) {
    out.end = End::Error;
    out.code = e.code;
    con.files.abandonAll();
  } catch (const NormalEnd&) {
    out.end = End::Normal;
    con.files.closeAll();
  } catch (const EndOfInput&) {
    out.end = End::InputEnded;
    con.files.abandonAll();
  }
  return out;
}

inline bool oneOf(int code, std::initializer_list<int> codes) {
  for (int c : codes)
    if (c == code) return true;
  return false;
}

// The fuzz input of a program target: a few leading bytes choose the course of
// the dialogue, the rest is the table file.
struct ProgramInput {
  uint8_t course = 0;
  uint8_t detail = 0;
  std::string_view file;
};

inline ProgramInput splitInput(const uint8_t* data, std::size_t size) {
  ProgramInput in;
  if (size > 0) in.course = data[0];
  if (size > 1) in.detail = data[1];
  std::size_t skip = size < 2 ? size : 2;
  in.file = std::string_view(reinterpret_cast<const char*>(data) + skip, size - skip);
  return in;
}

// The start of a program's run over the table file T.MAT: the folder cleared,
// the table written, a fresh console whose first reply typed is the table's name.
inline Console& startOnTable(std::string_view table, ScriptKeys& keys, CountingPrinter& printer) {
  clearFolder();
  writeFile("T.MAT", table);
  Console& con = freshConsole(keys, printer);
  keys.keys.clear();
  keys.line("T");
  return con;
}

// Checks how a program of the chain ended: back to the menu, or stopped with one
// of the errors listed, or (when inputMayEnd) at the end of the typed keys.
inline void checkProgramEnd(const Outcome& out, const char* program, std::initializer_list<int> errors,
                            bool inputMayEnd) {
  if (out.end == End::Chained)
    FUZZ_CHECK(out.program == "MERIDOT.EXE", "started %s", out.program.c_str());
  else if (out.end == End::Error)
    FUZZ_CHECK(oneOf(out.code, errors), "error %d", out.code);
  else
    FUZZ_CHECK(inputMayEnd && out.end == End::InputEnded, "%s ended in another way (%d)", program,
               static_cast<int>(out.end));
}

// Yes when the file is a whole table by the reading rule of the chain: its two
// counts and a value for every cell they announce. A table that a program left
// half written fails this (the counts announce more than the file holds).
inline bool readsAsTable(const std::string& name) {
  FileChannels reader;
  try {
    reader.open(1, name, 'I');
    float rows = reader.readFileNumber(1);
    float columns = reader.readFileNumber(1);
    if (rows < 1 || columns < 1) return true;  // no cell announced
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return false;
    // Every value takes a byte at least.
    if (std::floor(rows) * std::floor(columns) > static_cast<double>(st.st_size)) return false;
    for (long i = 1; static_cast<float>(i) <= rows; ++i)
      for (long j = 1; static_cast<float>(j) <= columns; ++j) reader.readFileNumber(1);
  } catch (const ErrorStop&) {
    return false;
  }
  return true;
}

}  // namespace meridot::fuzz
