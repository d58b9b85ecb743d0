// Where the companions write: every output of every companion program goes
// through an Outputs batch, with the rules of command-line tools.
//
// - "-" is standard output.
// - A name that leads to no regular file but to a character device, a named
//   pipe or a socket (/dev/stdout, a process substitution) is written into as
//   a stream, as "-" is. A block device or a folder is refused.
// - A regular file, or a name not taken yet, gets a new file that replaces the
//   old one only once every output of the batch is complete and flushed (see
//   common/newfile.h): a failure leaves every old file as it was. A symbolic
//   link is followed and the file it leads to is replaced, the link staying a
//   link; the replaced file keeps its permission bits (and its owner, where the
//   program may give it).
// - A program file of the suite is never written, whatever the name or link
//   that leads to it; nor a file the program reads (the same file, by device
//   and inode, whatever the path); nor the same file twice in a batch.
// - Files in the suite's own formats (OutputRule::SuiteFile) are written only
//   as regular files, as the suite writes them; so are the files a library
//   writes by their name (OutputRule::NamedFile: a workbook, which is a zip
//   archive and no stream), which it is given the new file's name for.
//
// Every failure is a Failure that names the output as the user gave it.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/newfile.h"

namespace meridot::companion {

enum class OutputRule { Any, SuiteFile, NamedFile };

class Output {
 public:
  // The name as the user gave it: the one every message shows.
  const std::string& name() const { return name_; }
  // A new file of its own (not standard output, nor a stream that another
  // output may share): its bytes may be written by a thread of their own.
  bool isOwnFile() const { return kind_ == Kind::File; }
  // Of a new file: starts its writing to the disk, which the commit waits for
  // (nothing for the other outputs, nor after a failure).
  void startFlushing() noexcept;
  // Writes the bytes; Failure when they cannot be written.
  void write(std::string_view bytes);
  // As write, for a caller that cannot take an exception (cairo's stream
  // functions): false on a failure, which the commit of the batch reports.
  bool tryWrite(std::string_view bytes) noexcept;
  [[noreturn]] void fail(int err) const;
  // The name under which a library writes the new file of a NamedFile output
  // (the file is still the batch's: put in place by the commit, or dropped).
  std::string newFileName() const { return file_.path(); }
  // Of a file opened to be shared: the hidden name of the new file, which
  // other processes open to write their parts into it; "" for standard
  // output, a stream, or a file not shared.
  std::string sharedName() const;

 private:
  friend class Outputs;
  enum class Kind { StandardOutput, Stream, File };
  std::string name_;
  Kind kind_ = Kind::File;
  std::ostream* out_ = nullptr;  // standard output
  int fd_ = -1;                  // a stream
  NewFile file_;                 // a file
  bool keepMode_ = false;
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  int error_ = 0;                // the first failure of a write, its errno
  void finish();
};

class Outputs {
 public:
  // `standardOutput` takes the output named "-"; `inputs` are the files the
  // program reads, which it never writes over.
  explicit Outputs(std::ostream& standardOutput, std::vector<std::filesystem::path> inputs = {});
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;
  ~Outputs();  // what was not committed is dropped, old files as they were
  // Opens an output; Failure when it may not or cannot be written. `shared`:
  // a new file is made under its hidden name (see Output::sharedName).
  Output& add(const std::filesystem::path& name, OutputRule rule = OutputRule::Any, bool shared = false);
  // Checks that every write succeeded, flushes everything, and puts the new
  // files in place of the old ones.
  void commit();

 private:
  std::ostream& standardOutput_;
  std::vector<std::filesystem::path> inputs_;
  std::vector<std::unique_ptr<Output>> outputs_;
  std::vector<std::string> targets_;  // the files the outputs replace, for the check against a repeat
};

// Why the name may not be written by the rule, in words ("" when it may):
// a folder, a program file of the suite, a disk, or for a file of the
// suite's own anything but a regular file or a new name.
std::string outputRefusal(const std::filesystem::path& path, OutputRule rule);

// Failure when `output` is one of the files read (the same file by device and
// inode, whatever the path or link): a program never writes over its own input.
void refuseOverwritingInput(const std::filesystem::path& output,
                            const std::vector<std::filesystem::path>& inputs);

// Writes the bytes to one file, by the rules above.
void writeBytesInPlace(const std::filesystem::path& path, std::string_view bytes, std::ostream& standardOutput,
                       const std::vector<std::filesystem::path>& inputs = {});

}  // namespace meridot::companion
