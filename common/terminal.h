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

// What is known of the terminal between two frames: where its cursor stands and which
// colour attribute is in force. With it a frame leaves out the cursor moves and colour
// changes that the terminal does not need, which is what keeps the echo of a key short.
struct RenderState {
  int row = 0;    // cursor row 1..25, 0 when unknown
  int col = 0;    // cursor column 1..80, 0 when unknown
  int attr = -1;  // attribute in force (PC layout), -1 when unknown
};

// As above, starting from what `state` knows of the terminal and updating it to what
// the terminal is left with. The version without a state assumes nothing is known.
// A frame that drew cells ends with the colours of the cell left of the cursor in
// force, those in which a key typed at a prompt is echoed.
std::string renderChange(const ScreenGrid& front, const ScreenGrid& back, int cursorRow,
                         int cursorCol, ColourMode mode, bool full, RenderState& state);

// ---- the device ----

// Thrown by Terminal::readKey when the input has ended (end of a piped input,
// the terminal hung up).
struct EndOfInput {};

class Terminal {
 public:
  // Takes over standard input and output. `shown` is what the terminal is known
  // to show already (handed on by the previous program of the chain); without it
  // the terminal is cleared. Raw mode only when standard input is a terminal.
  // `inheritedModes` (from terminalModes() of the previous program) are the terminal
  // modes to restore at the end, the terminal being in raw mode already.
  void start(const ScreenGrid* shown, std::string pendingInput,
             std::string_view inheritedModes = {});
  // Draws what changed since the last present and places the cursor.
  void present(const ScreenGrid& grid, int cursorRow, int cursorCol);
  // Next key; with wait == false answers std::nullopt at once when no key is waiting.
  std::optional<Key> readKey(bool wait);
  // Restores the terminal (mode, attributes, cursor, wrapping); safe to call twice.
  void stop();
  // Before the program is replaced by the next one of a chain: like stop, but the
  // terminal stays in raw mode, so that no key typed in between is echoed.
  void stopForChain();
  // The modes to restore at the end, as text for the next program ("" when the
  // terminal is not in raw mode).
  std::string terminalModes() const;
  // Bytes read from the input but not yet decoded into keys, to hand to the next program.
  std::string pendingInput() const;
  // The grid the terminal shows now.
  const ScreenGrid& shown() const;
  // True once Ctrl-C (the break key) has been pressed; the flag is set by a signal handler.
  bool breakPressed() const;
  // How many times Ctrl-C has been pressed so far.
  unsigned breakPresses() const;

  static Terminal& instance();

 private:
  enum class ReadResult { Byte, Timeout, End };
  ReadResult readByte(int timeoutMs);
  void takeLineFeedAfterReturn();
  void checkWindow(bool force);
  void drawWanted(bool full);
  void showTooSmall();
  void flush();

  bool started_ = false;
  bool rawMode_ = false;
  bool inputEnded_ = false;
  ColourMode mode_ = ColourMode::Ansi16;
  ScreenGrid front_{};     // what the terminal shows, as far as this program knows
  ScreenGrid wanted_{};    // the last grid presented, with its cursor
  int wantedRow_ = 1, wantedCol_ = 1;
  RenderState state_{};
  bool redrawAll_ = false;  // the terminal shows something else than front_
  bool tooSmall_ = false;   // the window is below 80 x 25: a notice is shown instead
  int winRows_ = screenRows, winCols_ = screenCols;
  std::string out_;         // bytes waiting for the next write
  std::string pending_;     // bytes read but not yet decoded into a key
  long long lastByteMs_ = 0;
};

}  // namespace meridot
