// Sequential text files on numbered channels, in modes "I" (input), "O" (output)
// and "A" (append).
//
// A file opened in mode "O" is written to a hidden temporary file in the same
// folder and put in place of the old one (flushed, then renamed) when the channel
// is closed, so that a failure or a killed program never leaves a table half
// written: the old file stays exactly as it was. A folder that refuses the
// temporary file (one the user may not write in) while the file itself may be
// written gets the file rewritten in place instead, whole and flushed at the
// close, with a notice. Mode "A" writes through at once.
//
// Files are written only where a table belongs: a regular file or a name not yet
// taken. A device, a named pipe, a socket, a folder and the program files of the
// suite (whatever the case of the name, whatever a link leads to) are refused
// with error 75, as a file the user may not write is.
//
// Names are those the users type: blanks at the end are not part of the name,
// and an existing file is found whatever the case of its letters.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace meridot {

// Maps an operating-system errno to the error number of the suite.
int errorForErrno(int err, int fallback);

// The name as it is used on the disk: blanks at the end removed, and an existing
// file of another letter case found when the name as typed does not exist.
std::string resolveFileName(std::string_view typed);
// The name as it is, or an existing file whose name differs from it only in the
// case of its letters (the first of them in byte order when there are several).
std::string findIgnoringCase(std::string name);

// Whether the last part of a path names one of the program files of the suite
// (MERIDOT.EXE, SAISIE.EXE, ...), in any letter case.
bool isProgramFileName(std::string_view path);

// Where a name leads through its links: the file itself when it exists, and
// for a link to a file still to be made, the name that link gives.
std::string linkTarget(const std::string& name);

// Whether the path, or the file it leads to, is one of the program files of
// the suite under any name: by the last part of its name or of the name its
// links lead to, or as the same file as one of the programs of the working
// folder, of the folder of the file, or of one of `folders`.
bool isProgramFileAt(const std::string& path, const std::vector<std::string>& folders = {});

// Whether the last part of a path names a file the suite keeps its data in:
// a table (.MAT, .COR), a results file (.FAC) or a names file (.NOM), in any
// letter case.
bool isDataFileName(std::string_view path);

// The error number with which a write to the file of that name is refused, 0
// when the suite may write it: it is a regular file, or no file has the name
// yet. Links are followed, to their end.
int writeRefusal(const std::string& path);

class FileChannels {
 public:
  static constexpr int maxChannels = 15;
  FileChannels();
  ~FileChannels();

  void open(int channel, std::string_view name, char mode,
            std::source_location where = std::source_location::current());
  // Opens a work file of the program for writing, as mode "O": made anew under
  // exactly that name; whatever stood there as a link is replaced, never followed.
  void openWorkFile(int channel, std::string_view name,
                    std::source_location where = std::source_location::current());
  // Holds the table of that name for change: a lock that every other program
  // asking for the same table sees, kept across the rewrites of the file until
  // closeAll, abandonAll or the end of the program. False when another program
  // holds it. A name that names no regular file holds nothing and gives true.
  bool holdForChange(std::string_view name);
  // Holds the work file of that name, as holdForChange holds a table. The work
  // file is made anew each time, so the lock is on the folder that holds it.
  bool holdWorkFile(std::string_view name);
  // Ends the use of a channel (an output file is put in place); a channel that
  // is not open is left alone.
  void close(int channel, std::source_location where = std::source_location::current());
  void closeAll(std::source_location where = std::source_location::current());
  // Drops every open channel; output files not yet put in place are discarded.
  // Both also let go of the tables held for change.
  void abandonAll() noexcept;
  bool isOpen(int channel) const;

  void printNumber(int channel, float value,
                   std::source_location where = std::source_location::current());
  void printText(int channel, std::string_view text,
                 std::source_location where = std::source_location::current());
  void printZone(int channel, std::source_location where = std::source_location::current());
  void endLine(int channel, std::source_location where = std::source_location::current());

  float readFileNumber(int channel, std::source_location where = std::source_location::current());
  // Yes when nothing is left to read or the next byte is the end-of-text mark 26.
  bool atEnd(int channel, std::source_location where = std::source_location::current());

  // Append channel: the size the file had when the channel was opened, that is
  // the byte offset at which the lines written through it begin.
  std::uint64_t appendStart(int channel,
                            std::source_location where = std::source_location::current());
  // Input channel: the reading goes on at byte offset `from` of the file, and
  // the data ends before byte offset `to` (or at the end of the file), as if
  // the file ended there.
  void readRange(int channel, std::uint64_t from, std::uint64_t to = UINT64_MAX,
                 std::source_location where = std::source_location::current());

  // Shown a line of text when a file has been rewritten in place.
  std::function<void(std::string_view)> notice;

  struct Channel;
  struct Hold;

 private:
  Channel& use(int channel, std::source_location where);
  void openOutput(Channel& ch, std::string name, bool followLinks, std::source_location where);
  void commit(Channel& ch, std::source_location where);
  void releaseHolds() noexcept;
  std::array<std::unique_ptr<Channel>, maxChannels + 1> channels_;
  std::vector<std::unique_ptr<Hold>> holds_;
};

}  // namespace meridot
