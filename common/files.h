// Sequential text files on numbered channels, in modes "I" (input), "O" (output)
// and "A" (append).
//
// A file opened in mode "O" is written to a hidden temporary file in the same
// folder and put in place of the old one (flushed, then renamed) when the channel
// is closed, so that a failure or a killed program never leaves a table half
// written: the old file stays exactly as it was. Mode "A" writes through at once.
//
// Names are those the users type: blanks at the end are not part of the name,
// and an existing file is found whatever the case of its letters.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

namespace meridot {

// Maps an operating-system errno to the error number of the suite.
int errorForErrno(int err, int fallback);

// The name as it is used on the disk: blanks at the end removed, and an existing
// file of another letter case found when the name as typed does not exist.
std::string resolveFileName(std::string_view typed);
// The name as it is, or an existing file whose name differs from it only in the
// case of its letters (the first of them in byte order when there are several).
std::string findIgnoringCase(std::string name);

class FileChannels {
 public:
  static constexpr int maxChannels = 15;
  FileChannels();
  ~FileChannels();

  void open(int channel, std::string_view name, char mode,
            std::source_location where = std::source_location::current());
  // Ends the use of a channel (an output file is put in place); a channel that
  // is not open is left alone.
  void close(int channel, std::source_location where = std::source_location::current());
  void closeAll(std::source_location where = std::source_location::current());
  // Drops every open channel; output files not yet put in place are discarded.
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

  struct Channel;

 private:
  Channel& use(int channel, std::source_location where);
  std::array<std::unique_ptr<Channel>, maxChannels + 1> channels_;
};

}  // namespace meridot
