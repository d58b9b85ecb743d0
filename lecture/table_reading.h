// How LECTURE reads a table file: a text-mode byte stream (CR bytes dropped,
// byte 26 ends the data) taken forward only, and the whole-number reading rule
// of its header ("%d,%d\n"), its values ("%d,") and its row ends ("\n").
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace meridot::lecteur {

// A file opened for reading only, seen in text mode. Without an open file (or
// after a read error) it is simply at its end.
class TextModeInput {
 public:
  enum class Opened { Yes, Missing, Refused };

  TextModeInput() = default;
  // Reads the given bytes instead of a file (they go through the same text-mode rules).
  explicit TextModeInput(std::string bytes) : buffer_(std::move(bytes)) {}
  ~TextModeInput();
  TextModeInput(const TextModeInput&) = delete;
  TextModeInput& operator=(const TextModeInput&) = delete;

  // Opens a file for reading. Nothing is ever created: a name that does not exist
  // answers Missing; a name the system refuses, a folder, or anything other than a
  // plain file answers Refused (errorNumber() tells why). An existing file whose
  // name differs only by the case of its letters is found.
  Opened open(const std::string& name);
  // Closes the file: 0 when that succeeds or nothing was open, -1 when it fails.
  int close();
  bool isOpen() const { return fd_ >= 0; }
  int errorNumber() const { return error_; }

  // The next byte of the data (0..255), or -1 at its end. get() also takes it.
  int peek();
  int get();

 private:
  bool fill();

  int fd_ = -1;
  int error_ = 0;
  bool ended_ = false;  // byte 26 seen, or the file gave no more
  std::string buffer_;
  std::size_t pos_ = 0;
};

// Skips blanks (space, tab, vertical tab, form feed) and line ends.
void skipBlanks(TextModeInput& in);

// A whole number: blanks and line ends skipped, an optional sign, decimal digits.
// The reading stops at the first other byte, which stays in the input. False when
// no digit comes (a sign is taken all the same); `value` is then left as it is.
// A number beyond the 16-bit range wraps around modulo 65536, as 16-bit
// arithmetic gives it.
bool readWhole(TextModeInput& in, int16_t& value);

// The header, pattern "%d,%d\n": the row count; then, only when a comma follows
// it directly, the column count and the blanks and line ends after it. Whatever
// cannot be read leaves its count as it is.
void readHeader(TextModeInput& in, int16_t& ligne, int16_t& colonne);

// One value, pattern "%d,": a whole number and one comma if it comes next. False
// when no number could be read: `value` is kept and the byte that stopped the
// reading stays in the input.
bool readValue(TextModeInput& in, int16_t& value);

// Yes when another number may still be read: after the blanks and line ends there
// is a digit or a sign. When no, every further reading fails at the same place.
bool moreToRead(TextModeInput& in);

}  // namespace meridot::lecteur
