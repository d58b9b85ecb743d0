/*
 * Runs a program's work inside one frame that turns exceptions into messages and exit statuses,
 * and supplies the file, text, option and terminal helpers around it. companionMain secures the
 * standard descriptors, calls the given function, frees the drawing caches and closes standard
 * output last, since a failed close can still turn success into failure. CommandLine works on
 * getopt_long's global variables (optind, optopt, optarg), so its answers about an option hold
 * only until the next getopt_long call, and constructing another object restarts the scan. Text is
 * first made UTF-8 by textToUtf8; shownName then escapes control characters for display.
 */
#include "companion/support.h"

#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/cp437.h"
#include "common/errors.h"
#include "common/files.h"
#include "companion/i18n.h"

namespace meridot::companion {

namespace fs = std::filesystem;

// The folder test comes first because on Linux a folder can be opened for reading and fails only
// at the read. With an error code passed, a missing path just counts as no folder, and the open
// below reports the reason. An empty file gives an empty string.
std::string readWholeFile(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw Failure(path.string() + ": " + _("is a folder, not a file"));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(path.string() + ": " + fill(_("cannot be read ({})"), {std::strerror(errno)}));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw Failure(path.string() + ": " + _("read error"));
  return bytes.str();
}

fs::path findIgnoringCase(const fs::path& path) { return meridot::findIgnoringCase(path.string()); }

fs::path withExtension(const fs::path& path, const std::string& ext) {
  fs::path out = path;
  out.replace_extension(ext);
  return out;
}

// ---- text ----

namespace {

// Code points of Windows-1252 bytes 0x80 to 0x9F (0 where the byte is unused).
constexpr std::uint16_t windows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// The choice of encoding is made for the whole text: one invalid sequence makes every byte be read
// as Windows-1252. The counter is added to, never reset, so a caller can total it over many names
// and must set it to zero itself.
std::string textToUtf8(std::string_view text, int& unmapped) {
  if (isValidUtf8(text)) return std::string(text);
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    long cp = b;
    // Only 0x80 to 0x9F need the table; from 0xA0 up a Windows-1252 byte equals its code point.
    if (b >= 0x80 && b < 0xA0) cp = windows1252High[b - 0x80];
    if (cp == 0) {
      out.push_back('?');
      ++unmapped;
    } else if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // Two bytes, for example 0xE9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      // Three bytes are enough, as no table entry exceeds 0xFFFF: byte 0x80 maps to 0x20AC and
      // becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string unmappedBytesNote(int unmapped, bool inUsersLanguage) {
  const char* pattern = N_("{} byte(s) of the names are no character and are read as '?'");
  return fill(inUsersLanguage ? _(pattern) : pattern, {std::to_string(unmapped)});
}

std::string shownName(std::string_view name) {
  std::string out;
  // Always three digits, taken from the top two bits, the next three and the last three, so a
  // digit that follows in the name cannot be taken for part of the escape.
  auto octal = [&](unsigned char b) {
    out += '\\';
    out += static_cast<char>('0' + (b >> 6));
    out += static_cast<char>('0' + ((b >> 3) & 7));
    out += static_cast<char>('0' + (b & 7));
  };
  for (std::size_t k = 0; k < name.size(); ++k) {
    const auto b = static_cast<unsigned char>(name[k]);
    const char* named = nullptr;
    switch (b) {
      case '\a': named = "\\a"; break;
      case '\b': named = "\\b"; break;
      case '\t': named = "\\t"; break;
      case '\n': named = "\\n"; break;
      case '\v': named = "\\v"; break;
      case '\f': named = "\\f"; break;
      case '\r': named = "\\r"; break;
      case '\\': named = "\\\\"; break;
      default: break;
    }
    if (named) {
      out += named;
    } else if (b < 0x20 || b == 0x7F) {
      octal(b);
    } else if (b == 0xC2 && k + 1 < name.size() && static_cast<unsigned char>(name[k + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[k + 1]) < 0xA0) {
      // A control character of the C1 set (CSI among them), two bytes in UTF-8.
      octal(b);
      // Takes the second byte as well, so the loop does not meet it again: C2 9B comes out as
      // \302\233. Other sequences that start with C2, such as C2 A0, are copied unchanged.
      octal(static_cast<unsigned char>(name[++k]));
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// ---- command line ----

CommandLine::CommandLine(const std::vector<std::string>& a) : args(a) {
  // The pointers lead into the strings of args, so args must not change while argv is in use, and
  // a copy of the object would still point into the original's strings.
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  optind = 0;  // glibc: start the scan afresh
  opterr = 0;  // the programs word their own messages
}

// Reads argv rather than args, because getopt_long reorders only argv.
std::vector<std::string> CommandLine::operands() const {
  std::vector<std::string> out;
  for (int k = optind; k < argc(); ++k) out.emplace_back(argv[static_cast<std::size_t>(k)]);
  return out;
}

// As typed: a long option (its value missing, or unknown) up to its '=', a
// short one alone (getopt_long's optopt is the code of a long option, which
// is not what the user wrote).
std::string CommandLine::badOption() const {
  // After a long option optind is one past its word, so the word before it is what was typed:
  // "--colour=red" gives "--colour". Without '=' the find yields npos and the whole word is kept.
  const std::string typed = optind >= 1 && optind <= argc() ? argv[static_cast<std::size_t>(optind - 1)] : "";
  if (typed.rfind("--", 0) == 0) return typed.substr(0, typed.find('='));
  if (optopt > 0 && optopt < 128) return std::string("-") + static_cast<char>(optopt);
  return typed;
}

std::string CommandLine::optionAsTyped(int c) const {
  if (optind < 1 || optind > argc()) return std::string("-") + static_cast<char>(c);
  // Its value either in the same word (--format=svg, -fsvg) or in the next one.
  std::size_t at = static_cast<std::size_t>(optind - 1);
  // Compares addresses, not text: optarg equals the start of a word only when the value stands
  // alone. For "--format svg" this steps back from "svg" to "--format"; for "--format=svg" optarg
  // points inside the word and no step is taken.
  if (optarg && optarg == argv[at] && at > 0) --at;
  const std::string typed = argv[at];
  if (typed.rfind("--", 0) == 0) return typed.substr(0, typed.find('='));
  return std::string("-") + static_cast<char>(c);
}

#ifndef MERIDOT_VERSION
#error "MERIDOT_VERSION is set by the build from the project's version"
#endif

int showVersion(std::ostream& out, const std::string& program) {
  out << program << " (MERIDOT) " << MERIDOT_VERSION << "\n";
  return exitOk;
}

void releaseDrawingCaches() {
  // cairo goes first, since its font caches can hold fontconfig objects that must be released
  // before FcFini.
  cairo_debug_reset_static_data();
  FcFini();
}

std::string suiteErrorText(int code) {
  const char* why = code == errDiskFull         ? _("the disk is full")
                    : code == errAccess         ? _("permission denied")
                    : code == errPathNotFound   ? _("no such folder")
                    : code == errFileNotFound   ? _("no such file")
                    : code == errWriteProtected ? _("read-only file system")
                    : code == errTooManyFiles   ? _("too many open files")
                    : code == errPastEnd        ? _("the file ends too soon")
                                                : _("error");
  // The number is always added, so a code without wording of its own can still be told apart.
  return std::string(why) + ", " + std::to_string(code);
}

namespace {

// A standard stream that is closed is opened on /dev/null the other way
// round (standard output for reading): the number is taken, so that no file
// the program opens becomes its standard output, and every write to it fails.
void holdClosedStandardStreams() {
  // Going upwards matters: open returns the lowest free number, which is normally fd itself once
  // the lower ones are taken. The dup2 below covers the other case.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      ::close(held);
    }
  }
}

// Standard output flushed and closed: 0, or the errno of the failure.
int closeStandardOutput() {
  std::cout.flush();
  int err = 0;
  if (!std::cout) err = errno ? errno : EIO;
  // Cleared so that an old error is not blamed on the flush of the C stream; the first failure
  // found is the one returned.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) err = err ? err : (errno ? errno : EIO);
  if (::close(STDOUT_FILENO) != 0 && !err && errno != EINTR) err = errno;
  return err;
}

}  // namespace

int companionMain(const std::string& program, int argc, char** argv,
                  const std::function<int(const std::vector<std::string>&, std::ostream&, std::ostream&)>& run) {
  holdClosedStandardStreams();
  signal(SIGXFSZ, SIG_IGN);
  // Starts as failure, so the handlers below only need to print their message.
  int status = exitFailure;
  // The handler for std::exception must stay last: Failure and std::bad_alloc derive from it and
  // would otherwise lose their own wording.
  try {
    status = run(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
  } catch (const Failure& e) {
    std::cerr << program << ": " << e.what() << "\n";
  } catch (const std::bad_alloc&) {
    std::cerr << program << ": " << _("not enough memory") << "\n";
  } catch (const ErrorStop& e) {
    std::cerr << program << ": " << suiteErrorText(e.code) << "\n";
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << "\n";
  }
  // By now the run has returned or been unwound, so its local drawing objects are gone.
  releaseDrawingCaches();
  // A program that failed has said why already (standard output among others).
  if (int err = closeStandardOutput(); err && status == exitOk) {
    std::cerr << program << ": " << fill(_("standard output cannot be written ({})"), {std::strerror(err)}) << "\n";
    status = exitFailure;
  }
  return status;
}

bool isOutputName(const std::string& name) { return !name.empty() && name.back() != '/'; }

int badOutputName(std::ostream& err, const std::string& program, const std::string& option, const std::string& name) {
  return usageError(err, program,
                    fill(_("{} takes the name of a file, not '{}' (an empty name or a folder)"), {option, name}));
}

void ProgressLine::show(const std::string& what) const {
  // The escape sequence erases to the end of the line, so a shorter text leaves no remains of a
  // longer one. No newline is written, hence the explicit flush.
  if (shown_) err_ << "\r" << program_ << ": " << what << "\x1b[K" << std::flush;
}

void ProgressLine::clear() const {
  if (shown_) err_ << "\r\x1b[K" << std::flush;
}

// The message is printed even when progress is not shown; only the clearing is then skipped.
void ProgressLine::say(const std::string& message) const {
  clear();
  err_ << program_ << ": " << message << "\n";
}

// Returns the exit status, so a caller can report and leave in one return statement, as
// badOutputName does.
int usageError(std::ostream& err, const std::string& program, const std::string& message) {
  err << program << ": " << message << "\n"
      << fill(_("Try '{} --help' for more information."), {program}) << "\n";
  return exitUsage;
}

}  // namespace meridot::companion
