// LECTURE's own console: a cursor placed by column x and line y, formatted text
// that wraps after column 80 and scrolls the whole screen, clearing, and single
// keys read as scan code * 256 + character code. It draws on a cell grid and
// takes its keys from a KeyDevice, so that its rules hold (and can be tested)
// without a terminal; the real terminal is one such device.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/keys.h"
#include "common/screen.h"

namespace meridot::lecteur {

// Key codes as a PC keyboard reports them.
constexpr uint16_t codeEscape = 0x011B;  // 283
constexpr uint16_t codeF1 = 0x3B00;      // 15104

// Where keys come from and where the screen is seen.
class KeyDevice {
 public:
  virtual ~KeyDevice() = default;
  // Shows the grid with the cursor at column x, line y (called before each key is awaited).
  virtual void show(const ScreenGrid& grid, int x, int y) = 0;
  // The next key, waiting for it; the end of the input is reported by an exception.
  virtual Key readKey() = 0;
};

class TextConsole {
 public:
  // The longest line that can be typed, as the operating system's line input takes it.
  static constexpr std::size_t maxTypedLine = 127;

  explicit TextConsole(KeyDevice& keys) : keys_(keys) {}

  ScreenGrid grid;  // light grey on black, blank at the start
  int x = 1;        // cursor column 1..80
  int y = 1;        // cursor line 1..25

  // Moves the cursor; a position outside 1..80 x 1..25 is not applied.
  void gotoxy(int col, int line);
  // Formatted text (printf rules) written at the cursor.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Bytes written at the cursor. A byte takes the cell and moves the cursor right;
  // after column 80 the text goes on at column 1 of the next line, and past line 25
  // the whole screen moves up one line. "\n" moves down one line in the same column,
  // "\r" back to column 1, "\b" one column left (not beyond column 1); "\a" is dropped.
  void write(std::string_view bytes);
  // Column 1 of the next line, scrolling at the foot of the screen.
  void newLine();
  // Blanks every cell; the cursor goes to column 1, line 1.
  void clear();
  // Shows the screen, waits for a key and answers its code.
  uint16_t readKey();
  // Waits for any key.
  void waitKey();
  // One typed line, echoed at the cursor: printable characters are taken (up to
  // maxTypedLine), Backspace takes the last one back and erases it, Enter ends the
  // line and moves the cursor to the start of the next line; other keys do nothing.
  std::string readLine();
  // Shows the screen as it stands.
  void show();

 private:
  void put(uint8_t ch);
  void lineFeed();
  void scrollUp();
  void stepBack();

  KeyDevice& keys_;
};

}  // namespace meridot::lecteur
