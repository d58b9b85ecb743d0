// The real terminal: raw mode, drawing the cell grid, decoding keys.
// The pure pieces (key decoding, rendering a grid change to bytes) are exposed
// so that they can be tested without a terminal.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/keys.h"
#include "common/screen.h"

namespace meridot {

// ---- key decoding (no I/O) ----

enum class DecodeStatus { Key, NeedMore, };

struct DecodeResult {
  DecodeStatus status;
  Key key;               // valid when status == Key
  std::size_t consumed;  // bytes of the input that make up the key
};

// Decodes the first key of bytes. With final == false an incomplete escape or
// UTF-8 sequence answers NeedMore; with final == true (no more bytes will come
// soon) a lone ESC is Escape and an incomplete sequence is one Other key.
DecodeResult decodeKey(std::string_view bytes, bool final);

// ---- rendering (no I/O) ----

enum class ColourMode { Ansi16, TrueColour };

// Unicode text (UTF-8) of a code page 437 byte as it appears on the PC screen.
std::string_view cp437ToUtf8(unsigned char ch);

// Bytes that turn a terminal showing `front` into one showing `back`, sending only
// the cells that changed, then placing the terminal's cursor at (cursorRow, cursorCol).
// With full == true every cell is sent (front is ignored).
std::string renderChange(const ScreenGrid& front, const ScreenGrid& back, int cursorRow,
                         int cursorCol, ColourMode mode, bool full);

// ---- the device ----

// Thrown by Terminal::readKey when the input has ended (end of a piped input,
// the terminal hung up).
struct EndOfInput {};

class Terminal {
 public:
  // Takes over standard input and output. `shown` is what the terminal is known
  // to show already (handed on by the previous program of the chain); without it
  // the terminal is cleared. Raw mode only when standard input is a terminal.
  void start(const ScreenGrid* shown, std::string pendingInput);
  // Draws what changed since the last present and places the cursor.
  void present(const ScreenGrid& grid, int cursorRow, int cursorCol);
  // Next key; with wait == false answers std::nullopt at once when no key is waiting.
  std::optional<Key> readKey(bool wait);
  // Restores the terminal (mode, attributes, cursor, wrapping); safe to call twice.
  void stop();
  // Bytes read from the input but not yet decoded into keys, to hand to the next program.
  std::string pendingInput() const;
  // The grid the terminal shows now.
  const ScreenGrid& shown() const;
  // True once Ctrl-C (the break key) has been pressed; the flag is set by a signal handler.
  bool breakPressed() const;

  static Terminal& instance();
};

}  // namespace meridot
