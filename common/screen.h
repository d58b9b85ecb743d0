// The 80 x 25 text screen as a grid of cells: what the programs draw, independent
// of any device. Rows and columns are counted from 1.
#pragma once
#include <array>
#include <cstdint>

namespace meridot {

constexpr int screenRows = 25;
constexpr int screenCols = 80;

// Colour attribute in the PC text-mode layout: bits 0-3 foreground (0-15),
// bits 4-6 background (0-7), bit 7 blinking.
constexpr uint8_t makeAttr(int fg, int bg, bool blink = false) {
  return static_cast<uint8_t>((fg & 15) | ((bg & 7) << 4) | (blink ? 0x80 : 0));
}
constexpr int attrFg(uint8_t a) { return a & 15; }
constexpr int attrBg(uint8_t a) { return (a >> 4) & 7; }
constexpr bool attrBlink(uint8_t a) { return (a & 0x80) != 0; }

// One character cell: a code page 437 byte and its colour attribute.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = makeAttr(7, 0);
  bool operator==(const Cell&) const = default;
};

struct ScreenGrid {
  std::array<Cell, screenRows * screenCols> cells{};
  Cell& at(int row, int col) { return cells[(row - 1) * screenCols + (col - 1)]; }
  const Cell& at(int row, int col) const { return cells[(row - 1) * screenCols + (col - 1)]; }
  bool operator==(const ScreenGrid&) const = default;
};

}  // namespace meridot
