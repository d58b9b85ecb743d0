// A file written beside the name it is to take and put in place of the old one
// only once complete and flushed: a failure or a killed program leaves the old
// file exactly as it was. The one way every program of the project replaces a
// file; what may be replaced is the caller's rule (the suite's in files.h, the
// companions' in companion/output.h).
//
// The new file has no name on disk while it is written (O_TMPFILE), so that
// nothing is left behind whatever ends the program; it is linked under a short
// hidden name of the folder and renamed over the target when complete. Where
// the file system has no unnamed files, it is a hidden named file of the
// folder, removed when the program is ended by SIGINT, SIGTERM or SIGHUP.
// Either way the hidden name is short, so that a target of any legal length
// can be replaced.
//
// Failures are given as the errno of the call that failed (0: none): the
// callers put them in their own words and numbers.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

namespace meridot {

// Writes all the bytes to the descriptor, going on after interruptions; 0 or
// the errno (ENOSPC when the system takes no byte).
int writeAllTo(int fd, std::string_view bytes);

// The folder part of a path: "." for a bare name.
std::string folderOf(const std::string& path);

class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { abandon(); }

  // Opens the new file in the folder of `target`, the name it will take (its
  // links already followed by the caller), with the usual permissions (0666
  // less the umask). `named`: under its hidden name from the start, for other
  // processes to open and write into too (the ranks of an MPI run).
  int open(const std::string& target, bool named = false);
  // That name ("" for a file that has none yet).
  const std::string& hiddenName() const { return hiddenName_; }
  int fd() const { return fd_; }
  // A name by which the file can be opened while it is written, for a library
  // that writes a file by its name: its hidden name, or its descriptor's in /proc.
  std::string path() const;
  bool isOpen() const { return fd_ >= 0; }
  int write(std::string_view bytes) { return writeAllTo(fd_, bytes); }
  // Flushes the content to the disk.
  int sync();
  // Gives the file the name of the target (renamed over it, the folder
  // flushed); the descriptor stays open until close().
  int replaceTarget();
  int close();
  // Drops the new file: the target is left as it was.
  void abandon() noexcept;

 private:
  std::string target_;
  std::string hiddenName_;  // the file's name on disk until it replaces the target, if any
  int fd_ = -1;
};

}  // namespace meridot
