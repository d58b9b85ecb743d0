// The real terminal: raw mode, drawing the cell grid, reading keys. What it
// does without I/O is apart: the key decoder (keydecode.h), the renderer
// (render.h) and the character set (cp437.h).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/keys.h"
#include "common/render.h"
#include "common/screen.h"

namespace meridot {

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
