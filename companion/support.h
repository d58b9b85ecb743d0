// What the companion programs share: their failure type, whole-file reading,
// files put in place only once complete, code page 437 text, and the
// command-line conventions (messages on the error stream, exit status 0/1/2).
#pragma once
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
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

// Writes a file through a temporary file in the same folder that takes the
// final name only once it is complete, so that a failure never leaves a
// half-written file under that name. `write` gets the temporary path and
// fills it (it throws Failure on an error). The file gets the usual
// permissions (0666 less the umask).
void writeFileInPlace(const std::filesystem::path& path,
                      const std::function<void(const std::filesystem::path&)>& write);
// Writes bytes to a file (created or emptied) and flushes them to the disk.
void writeBytesTo(const std::filesystem::path& path, std::string_view bytes);
// writeFileInPlace for bytes.
void writeBytesInPlace(const std::filesystem::path& path, std::string_view bytes);

// Several files put in place together: each is written to its temporary file
// first; only when all are written are they renamed, one after the other.
// Temporary files left by a failure are removed.
class FileBatch {
 public:
  FileBatch() = default;
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;
  ~FileBatch();
  // The temporary path to write for the final path.
  std::filesystem::path add(const std::filesystem::path& finalPath);
  // Renames every temporary file to its final name.
  void commit();

 private:
  struct Entry {
    std::filesystem::path finalPath, tempPath;
  };
  std::vector<Entry> entries_;
};

// An existing file whose name differs only in letter case from `path`, as the
// suite finds its files; `path` itself when none (or when it exists).
std::filesystem::path findIgnoringCase(const std::filesystem::path& path);

// `path` with its extension replaced (ext with its dot, e.g. ".NOM").
std::filesystem::path withExtension(const std::filesystem::path& path, const std::string& ext);

// Text as UTF-8: valid UTF-8 as it is, anything else taken as Windows-1252; a
// byte that Windows-1252 leaves unused becomes '?' and is counted in `unmapped`.
std::string textToUtf8(std::string_view text, int& unmapped);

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
};

// What --version shows: "PROGRAM (MERIDOT) x.y.z", the project's version.
int showVersion(std::ostream& out, const std::string& program);

// Failure when `output` is one of the files read (the same file by device and
// inode, or the same path once links are resolved): a program never writes
// over its own input.
void refuseOverwritingInput(const std::filesystem::path& output,
                            const std::vector<std::filesystem::path>& inputs);

// Gives back what cairo and fontconfig keep for the life of the process (font
// caches), so that a leak checker sees only real leaks. Called at the end of
// the programs; no drawing may be alive then.
void releaseDrawingCaches();

// "PROGRAM: message" and the hint to --help, for a wrong command line.
int usageError(std::ostream& err, const std::string& program, const std::string& message);

}  // namespace meridot::companion
