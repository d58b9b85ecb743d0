/*
 * Keeps a grid of character cells and a cursor in memory, and hands them to the key device only in
 * show. Both key-reading paths call show first, so printed text is visible before the program
 * waits. Text goes from print through write to put, which wraps and scrolls as needed.
 */
#include "lecture/text_console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace meridot::lecteur {

namespace {
constexpr uint8_t lightGreyOnBlack = makeAttr(7, 0);
}

void TextConsole::gotoxy(int col, int line) {
  // A position outside the screen is ignored whole, so the next text continues at the current
  // cursor.
  if (col < 1 || col > screenCols || line < 1 || line > screenRows) return;
  x = col;
  y = line;
}

void TextConsole::print(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args; a second pass needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the closing null: 255 characters fit in small, 256 go to big.
  if (static_cast<std::size_t>(n) < sizeof small) {
    va_end(again);
    write(std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::vector<char> big(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, again);
  va_end(again);
  write(std::string_view(big.data(), static_cast<std::size_t>(n)));
}

void TextConsole::write(std::string_view bytes) {
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    switch (b) {
      // Moves down but keeps the column; newLine is what also returns to column 1.
      case '\n': lineFeed(); break;
      case '\r': x = 1; break;
      case '\b': if (x > 1) --x; break;
      case '\a': break;
      default: put(b); break;
    }
  }
}

void TextConsole::put(uint8_t ch) {
  grid.at(y, x) = Cell{ch, lightGreyOnBlack};
  if (++x > screenCols) {
    x = 1;
    lineFeed();
  }
}

void TextConsole::lineFeed() {
  if (y < screenRows) {
    ++y;
    return;
  }
  scrollUp();
}

void TextConsole::scrollUp() {
  // Top to bottom, so each row is copied before it is overwritten.
  for (int r = 1; r < screenRows; ++r)
    for (int c = 1; c <= screenCols; ++c) grid.at(r, c) = grid.at(r + 1, c);
  for (int c = 1; c <= screenCols; ++c) grid.at(screenRows, c) = Cell{' ', lightGreyOnBlack};
}

void TextConsole::newLine() {
  x = 1;
  lineFeed();
}

void TextConsole::clear() {
  for (Cell& c : grid.cells) c = Cell{' ', lightGreyOnBlack};
  x = 1;
  y = 1;
}

void TextConsole::show() { keys_.show(grid, x, y); }

uint16_t TextConsole::readKey() {
  show();
  return keys_.readKey().biosCode;
}

void TextConsole::waitKey() { readKey(); }

void TextConsole::stepBack() {
  if (x > 1) {
    --x;
  } else if (y > 1) {
    --y;
    x = screenCols;
  }
}

std::string TextConsole::readLine() {
  std::string line;
  for (;;) {
    show();
    Key k = keys_.readKey();
    if (k.kind == KeyKind::Enter) {
      newLine();
      return line;
    }
    if (k.kind == KeyKind::Backspace) {
      if (line.empty()) continue;
      line.pop_back();
      stepBack();
      // Written directly, since put would move the cursor forward again.
      grid.at(y, x) = Cell{' ', lightGreyOnBlack};
      continue;
    }
    // A character past the limit is neither stored nor shown, which keeps line and screen in step.
    if (k.kind == KeyKind::Char && line.size() < maxTypedLine) {
      line.push_back(static_cast<char>(k.ch));
      put(k.ch);
    }
  }
}

}  // namespace meridot::lecteur
