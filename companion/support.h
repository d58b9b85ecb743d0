// What the companion programs share: their failure type, whole-file reading,
// code page 437 text, their main, and the command-line conventions (messages
// on the error stream, exit status 0/1/2). Where they write: companion/output.h.
#pragma once
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cp437.h"

namespace meridot::companion {

// A failure with a message for the user: a file that cannot be read or
// written, or data that is not what it should be. The programs report it on
// the error stream and end with status 1.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Exit statuses of every companion program.
inline constexpr int exitOk = 0;
inline constexpr int exitFailure = 1;  // the data or a file is wrong
inline constexpr int exitUsage = 2;    // the command line is wrong

// The whole content of a file; Failure when it cannot be read.
std::string readWholeFile(const std::filesystem::path& path);

// An existing file whose name differs only in letter case from `path`, as the
// suite finds its files; `path` itself when none (or when it exists).
std::filesystem::path findIgnoringCase(const std::filesystem::path& path);

// `path` with its extension replaced (ext with its dot, e.g. ".NOM").
std::filesystem::path withExtension(const std::filesystem::path& path, const std::string& ext);

// Text as UTF-8: valid UTF-8 as it is, anything else taken as Windows-1252; a
// byte that Windows-1252 leaves unused becomes '?' and is counted in `unmapped`.
std::string textToUtf8(std::string_view text, int& unmapped);
// The note of the bytes that textToUtf8 read as '?' in the names of a table
// or a survey: in English (for a JSON document), or in the user's language.
std::string unmappedBytesNote(int unmapped, bool inUsersLanguage = false);

// A name as shown where a terminal or a picture would act on its control
// characters (the report, the map's labels, the messages), the way `ls -b`
// shows file names: BEL, BS, TAB, LF, VT, FF and CR as \a \b \t \n \v \f \r,
// another control character (C0, DEL, C1) as the octal of its bytes (ESC as
// \033), a backslash doubled. Files meant for programs (CSV, JSON) keep names
// exactly.
std::string shownName(std::string_view name);

// Runs getopt_long over args (args[0] is the program name) from a fresh
// start; the programs call it so that they can also be run in-process.
// getopt_long moves the options in front of the file names in argv (never in
// args), so that options and file names go in any order; "--" ends the options.
struct CommandLine {
  std::vector<std::string> args;
  std::vector<char*> argv;
  explicit CommandLine(const std::vector<std::string>& a);
  int argc() const { return static_cast<int>(argv.size()) - 1; }
  // The arguments left once getopt_long has returned -1: the file names.
  std::vector<std::string> operands() const;
  // The option getopt_long could not take, for the message.
  std::string badOption() const;
  // The option getopt_long has just returned (as `c`), as the user wrote it:
  // "--format" or "--form" for a long one, "-f" for a short one.
  std::string optionAsTyped(int c) const;
};

// A long run's progress on one line of the error stream, written over as it
// goes when that stream is a terminal (`shown`); the run's other messages go
// through say(), which clears that line first.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, std::string program, bool shown)
      : err_(err), program_(std::move(program)), shown_(shown) {}
  bool shown() const { return shown_; }
  // "PROGRAM: what" in place of the line before.
  void show(const std::string& what) const;
  void clear() const;
  // "PROGRAM: message" on a line of its own.
  void say(const std::string& message) const;

 private:
  std::ostream& err_;
  std::string program_;
  bool shown_;
};

// What --version shows: "PROGRAM (MERIDOT) x.y.z", the project's version.
int showVersion(std::ostream& out, const std::string& program);

// Gives back what cairo and fontconfig keep for the life of the process (font
// caches), so that a leak checker sees only real leaks. Called at the end of
// the programs; no drawing may be alive then.
void releaseDrawingCaches();

// What an error number of the suite's files means, in words ("the disk is full").
std::string suiteErrorText(int code);

// The main of every companion program: runs `run` over the command line, and
// ends every failure with a message and status 1, never an abort (not enough
// memory, no more threads, an error of the suite's files). Standard output is
// flushed and closed before the status is chosen: output that could not be
// written is a failure. A write past the file size limit fails (EFBIG) rather
// than ending the program. A closed standard stream is kept closed for writes
// (no file the program opens takes its number).
int companionMain(const std::string& program, int argc, char** argv, const std::function<int(const std::vector<std::string>&, std::ostream&, std::ostream&)>& run);

// Whether a name given for an output (or the base of output names) can name
// a file: not empty, not a name ending in '/', which only a folder has.
bool isOutputName(const std::string& name);
// The usage error for an output name that is not one.
int badOutputName(std::ostream& err, const std::string& program, const std::string& option, const std::string& name);

// "PROGRAM: message" and the hint to --help, for a wrong command line.
int usageError(std::ostream& err, const std::string& program, const std::string& message);

}  // namespace meridot::companion
