// Screens for the tests of the terminal's renderer and device: a grid like the
// suite's menu, text put on a grid, bytes as hexadecimal, and the check of an
// emulated terminal against a grid.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/cp437.h"
#include "common/screen.h"
#include "support/pty_screen.h"

namespace meridot::test {

inline void putText(ScreenGrid& g, int row, int col, std::string_view cp437, uint8_t attr) {
  for (unsigned char ch : cp437) {
    if (col > screenCols) break;
    g.at(row, col++) = Cell{ch, attr};
  }
}

inline void fillRows(ScreenGrid& g, int from, int to, uint8_t attr) {
  for (int r = from; r <= to; ++r)
    for (int c = 1; c <= screenCols; ++c) g.at(r, c) = Cell{' ', attr};
}

inline constexpr uint8_t promptAttr = makeAttr(15, 1);
inline constexpr int promptRow = 24;
inline constexpr int replyCol = 15;  // after "Votre choix ? "

// A screen like the suite's menu: a double frame, a title, entries with accented
// letters, a blinking word, the code page 437 glyphs and the bottom right cell in use.
inline ScreenGrid menuScreen() {
  ScreenGrid g;
  fillRows(g, 1, 22, makeAttr(7, 1));
  const uint8_t frame = makeAttr(11, 1);
  g.at(2, 3) = Cell{201, frame};
  g.at(2, 78) = Cell{187, frame};
  g.at(12, 3) = Cell{200, frame};
  g.at(12, 78) = Cell{188, frame};
  for (int c = 4; c <= 77; ++c) g.at(2, c) = g.at(12, c) = Cell{205, frame};
  for (int r = 3; r <= 11; ++r) g.at(r, 3) = g.at(r, 78) = Cell{186, frame};
  putText(g, 3, 33, "M E R I D O T", makeAttr(15, 1));
  putText(g, 4, 21, "Analyse factorielle des correspondances", makeAttr(13, 1));
  putText(g, 6, 10, "1 - Cr\x82" "ation d'un tableau", makeAttr(15, 1));
  putText(g, 7, 10, "2 - Lecture d'un tableau \x85 l'\x82" "cran", makeAttr(15, 1));
  putText(g, 8, 10, "3 - Analyse factorielle", makeAttr(15, 1));
  putText(g, 9, 10, "4 - Correction d'une donn\x82" "e", makeAttr(15, 1));
  putText(g, 10, 10, "5 - Ajout de lignes ou de colonnes", makeAttr(15, 1));
  putText(g, 11, 10, "6 - Fin du travail, \x88tre pr\x88t \x87" "a", makeAttr(15, 1));
  std::string high, low;
  for (int b = 128; b < 208; ++b) high.push_back(static_cast<char>(b));
  for (int b = 208; b < 256; ++b) low.push_back(static_cast<char>(b));
  for (int b = 0; b < 32; ++b) low.push_back(static_cast<char>(b));
  low.push_back(127);
  putText(g, 15, 1, high, makeAttr(14, 1));
  putText(g, 16, 1, low, makeAttr(10, 1));
  putText(g, 18, 10, "Attention", makeAttr(12, 1, true));
  fillRows(g, 23, 25, makeAttr(7, 0));
  putText(g, promptRow, 1, "Votre choix ? ", promptAttr);
  putText(g, 25, 1, "ligne 25", makeAttr(8, 0));
  g.at(25, 80) = Cell{178, makeAttr(13, 5)};
  return g;
}

inline std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(digits[c >> 4]);
    s.push_back(digits[c & 15]);
  }
  return s;
}

inline std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

// Every cell of the emulator against the grid: glyph, colours, blinking.
inline void expectShows(const EmulatedScreen& emu, const ScreenGrid& g, const std::string& what = "") {
  int faults = 0;
  for (int r = 1; r <= screenRows && faults < 8; ++r)
    for (int c = 1; c <= screenCols && faults < 8; ++c) {
      const Cell& cell = g.at(r, c);
      std::string want(cp437ToUtf8(cell.ch));
      std::string got = emu.cellText(r, c);
      bool blank = cell.ch == ' ' || cell.ch == 0;
      bool ok = got == want && emu.bg(r, c) == attrBg(cell.attr) &&
                (blank || (emu.fg(r, c) == attrFg(cell.attr) && emu.blink(r, c) == attrBlink(cell.attr)));
      if (!ok) {
        ++faults;
        ADD_FAILURE() << what << " cell (" << r << "," << c << "): want '" << want << "' "
                      << attrFg(cell.attr) << "/" << attrBg(cell.attr) << (attrBlink(cell.attr) ? " blink" : "")
                      << ", got '" << got << "' " << emu.fg(r, c) << "/" << emu.bg(r, c)
                      << (emu.blink(r, c) ? " blink" : "") << "\n"
                      << emu.dump();
      }
    }
}

}  // namespace meridot::test
