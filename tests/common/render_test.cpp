// The renderer: changes of the screen grid as the bytes that turn the terminal
// into the new grid, checked on a terminal emulator.
#include "common/render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/keydecode.h"
#include "support/pty_screen.h"
#include "support/terminal_screens.h"

namespace meridot {
namespace {

using test::EmulatedScreen;
using test::expectShows;
using test::hex;
using test::menuScreen;
using test::promptAttr;
using test::promptRow;
using test::putText;
using test::replyCol;

// Emulator showing the blank grid the device starts from, wrapping off.
struct Display {
  EmulatedScreen emu;
  // A full frame from blank to blank is painted so that the emulator and a default ScreenGrid
  // agree before a test sends its first partial frame. The cursor is left at row 1, column 1.
  explicit Display(bool autowrap = false) {
    emu.feed(autowrap ? "\x1b[?7h" : "\x1b[?7l");
    // Both grids are equal here, so the last argument, true, is what makes the cells go out. A
    // partial frame would only place the cursor.
    emu.feed(renderChange(ScreenGrid{}, ScreenGrid{}, 1, 1, ColourMode::Ansi16, true));
  }
};

// Number of cursor movements and colour changes in a frame.
struct FrameCounts {
  int moves = 0, colourChanges = 0, glyphs = 0;
};

// Walks the bytes once and sorts them into escape sequences, cursor control characters and glyphs.
// Sequences with other final letters, such as erasing or scrolling, are stepped over without being
// counted, so a test that limits moves says nothing about those.
FrameCounts countFrame(std::string_view s) {
  FrameCounts n;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
      // Parameters are skipped up to the final byte, 0x40 to 0x7E. In "\x1b[10;5H" j runs from 2
      // to 6, finds H and counts one move, and the scan goes on at 7. A sequence cut off at the
      // end gives f = 0, counts nothing and ends the loop.
      std::size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
      char f = j < s.size() ? s[j] : 0;
      if (f == 'H' || f == 'A' || f == 'B' || f == 'C' || f == 'D') ++n.moves;
      if (f == 'm') ++n.colourChanges;
      i = j + 1;
    } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      // CR LF counts as one move to the start of the next row, so the pair has to be tested before
      // the lone CR below.
      ++n.moves;
      i += 2;
    } else if (c == '\r' || c == '\b') {
      ++n.moves;
      ++i;
    } else {
      ++n.glyphs;
      DecodeResult d = decodeKey(s.substr(i), true);  // one UTF-8 character
      // At least one byte is taken even when the decoder consumes none, otherwise the loop would
      // not end.
      i += d.consumed ? d.consumed : 1;
    }
  }
  return n;
}

// Characters and attributes take any byte value, so codes below 32 and blinking attributes turn up
// too. A renderer that sent such codes raw would disturb the emulator.
ScreenGrid randomGrid(std::mt19937& rng) {
  ScreenGrid g;
  std::uniform_int_distribution<int> byte(0, 255);
  for (Cell& c : g.cells) c = Cell{static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng))};
  return g;
}

// A mix of the changes programs make: single cells, runs of text, cleared rows,
// scrolled rows, the whole screen.
void mutate(ScreenGrid& g, std::mt19937& rng) {
  // One kind is drawn from six. Kind 5 falls to the default and leaves the grid alone, so frames
  // without a cell change are tried as well.
  std::uniform_int_distribution<int> byte(0, 255), row(1, screenRows), col(1, screenCols), kind(0, 5);
  switch (kind(rng)) {
    case 0: {
      int n = 1 + byte(rng) % 30;
      for (int i = 0; i < n; ++i) g.at(row(rng), col(rng)) = Cell{uint8_t(byte(rng)), uint8_t(byte(rng))};
      break;
    }
    case 1: {
      // The run has 1 to 40 printable characters, codes 32 to 126, in a single attribute. It is
      // cut at the last column and does not continue on the next row.
      int r = row(rng), c = col(rng), len = 1 + byte(rng) % 40;
      uint8_t a = uint8_t(byte(rng));
      for (int i = 0; i < len && c + i <= screenCols; ++i) g.at(r, c + i) = Cell{uint8_t(32 + byte(rng) % 95), a};
      break;
    }
    case 2: {
      int r = row(rng), from = col(rng);
      // The mask clears bit 7, the blink bit of a PC attribute, so the row end is cleared to plain
      // blanks of one colour.
      uint8_t a = uint8_t(byte(rng) & 0x7F);
      for (int c = from; c <= screenCols; ++c) g.at(r, c) = Cell{' ', a};
      break;
    }
    case 3: {
      int k = 1 + byte(rng) % 5;
      // The rows can be moved in place because going down from row 1 reads row r + k before it is
      // overwritten. With 25 rows and k = 2, row 22 takes row 24, rows 23 and 24 get random text,
      // and row 25 stays as it was.
      for (int r = 1; r <= screenRows - 1; ++r)
        for (int c = 1; c <= screenCols; ++c)
          g.at(r, c) = r + k <= screenRows - 1 ? g.at(r + k, c) : Cell{uint8_t(32 + byte(rng) % 95), 0x07};
      break;
    }
    case 4:
      g = randomGrid(rng);
      break;
    default:
      break;  // no change at all
  }
}

TEST(RenderChange, FramesTurnTheTerminalIntoTheNewGrid) {
  for (ColourMode mode : {ColourMode::Ansi16, ColourMode::TrueColour})
    for (bool keepState : {false, true})
      for (bool autowrap : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "truecolour " << (mode == ColourMode::TrueColour) << " state "
                                          << keepState << " autowrap " << autowrap);
        // The fixed seed is set again for each combination, so all eight see the same changes and
        // cursor positions and a failure can be repeated.
        std::mt19937 rng(1234);
        Display d(autowrap);
        ScreenGrid front;
        // The state starts afresh, since the frame sent by Display's constructor did not go
        // through it. It then lives for all 60 rounds, so a cursor or colour tracked wrongly in
        // one frame shows up as misplaced or miscoloured cells in a later one.
        RenderState state;
        std::uniform_int_distribution<int> row(1, screenRows), col(1, screenCols);
        for (int round = 0; round < 60; ++round) {
          ScreenGrid back = front;
          mutate(back, rng);
          // The cursor's goal is drawn independently of the changed cells, so the frame usually
          // has to move there after its last glyph.
          int cr = row(rng), cc = col(rng);
          std::string bytes = keepState ? renderChange(front, back, cr, cc, mode, false, state)
                                        : renderChange(front, back, cr, cc, mode, false);
          d.emu.feed(bytes);
          expectShows(d.emu, back, "round " + std::to_string(round));
          ASSERT_EQ(d.emu.cursor(), std::make_pair(cr, cc)) << "round " << round;
          // Stops at the first bad round, because later frames are differences from a screen that
          // is already wrong.
          if (::testing::Test::HasFailure()) return;
          front = back;
        }
      }
}

TEST(RenderChange, AFullFrameIgnoresWhatWasShown) {
  std::mt19937 rng(99);
  Display d;
  // Leaves stray text, another colour and a displaced cursor. The blank front grid passed below is
  // therefore untrue, and the frame must not rely on it.
  d.emu.feed("garbage \x1b[31;44m on the screen \x1b[5;5H more");
  ScreenGrid g = randomGrid(rng);
  d.emu.feed(renderChange(ScreenGrid{}, g, 25, 80, ColourMode::Ansi16, true));
  expectShows(d.emu, g);
  EXPECT_EQ(d.emu.cursor(), std::make_pair(25, 80));
}

TEST(RenderChange, OnlyChangedCellsAreSent) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> row(1, screenRows), col(1, screenCols), byte(0, 255);
  for (bool keepState : {false, true}) {
    Display d;
    ScreenGrid front = menuScreen();
    RenderState state;
    d.emu.feed(renderChange(ScreenGrid{}, front, 1, 1, ColourMode::Ansi16, true, state));
    // Mark every cell on the emulator; cells the frame does not send keep the mark.
    for (int r = 1; r <= screenRows; ++r) {
      std::string line = "\x1b[" + std::to_string(r) + ";1H";
      // The sign ¤ is no glyph of code page 437, so it cannot be mistaken for a cell the renderer
      // sent. Wrapping is off, so the 80th mark does not spill into the next row.
      for (int c = 1; c <= screenCols; ++c) line += "¤";
      d.emu.feed(line);
    }
    // The marks moved the terminal's cursor without the renderer knowing, so the state is reset.
    // Keeping the old one could make the next frame write in the wrong place.
    state = RenderState{};
    ScreenGrid back = front;
    // Some of the 40 draws may hit the same cell or its old value, so the changed cells are found
    // by comparing the grids below, not assumed from this loop.
    for (int i = 0; i < 40; ++i) back.at(row(rng), col(rng)) = Cell{uint8_t(byte(rng)), uint8_t(byte(rng))};
    for (int c = 30; c <= 80; ++c) back.at(21, c) = Cell{' ', makeAttr(7, 2)};  // a cleared row end
    std::string bytes = keepState ? renderChange(front, back, 3, 3, ColourMode::Ansi16, false, state)
                                  : renderChange(front, back, 3, 3, ColourMode::Ansi16, false);
    d.emu.feed(bytes);
    int changed = 0;
    for (int r = 1; r <= screenRows; ++r)
      for (int c = 1; c <= screenCols; ++c) {
        if (front.at(r, c) == back.at(r, c)) {
          EXPECT_EQ(d.emu.cellText(r, c), "¤") << "unchanged cell (" << r << "," << c << ") was sent";
        } else {
          ++changed;
          EXPECT_EQ(d.emu.cellText(r, c), cp437ToUtf8(back.at(r, c).ch)) << r << "," << c;
        }
      }
    // Guards against a pass with hardly any changes to check. The row end set above covers 51
    // cells, columns 30 to 80.
    EXPECT_GT(changed, 40);
  }
}

TEST(RenderChange, NothingChangedSendsNothingOrOnlyTheCursor) {
  ScreenGrid g = menuScreen();
  RenderState state;
  // The bytes are dropped. The call is made for the state, which afterwards has the cursor at row
  // 24, column 15, so the next call has nothing to send.
  renderChange(ScreenGrid{}, g, 24, 15, ColourMode::Ansi16, true, state);
  EXPECT_EQ(renderChange(g, g, 24, 15, ColourMode::Ansi16, false, state), "");
  std::string moved = renderChange(g, g, 10, 5, ColourMode::Ansi16, false, state);
  EXPECT_EQ(moved, "\x1b[10;5H");
  // Knowing nothing of the terminal, the frame still only places the cursor.
  FrameCounts n = countFrame(renderChange(g, g, 10, 5, ColourMode::Ansi16, false));
  EXPECT_EQ(n.glyphs, 0);
  EXPECT_EQ(n.colourChanges, 0);
  EXPECT_EQ(n.moves, 1);
}

TEST(RenderChange, CursorMovesOnlyBetweenCellsThatAreNotAdjacent) {
  struct Run {
    int row, col, len;
  };
  struct Case {
    const char* name;
    int startRow, startCol;  // where the terminal's cursor stands before the frame
    std::vector<Run> runs;
    int cursorRow, cursorCol;
    int moves;
  };
  // A glyph advances the cursor by itself, so only gaps cost a move. The run over the row end
  // needs one move to (5,75) and one to (6,1), because wrapping is not relied on. The erased key
  // needs one step back before the blank and one after it. The three separate runs need three
  // moves, and the final cursor a fourth.
  const Case cases[] = {
      {"one run, cursor after it", 1, 1, {{5, 10, 5}}, 5, 15, 1},
      {"one run from the cursor", 5, 10, {{5, 10, 5}}, 5, 15, 0},
      {"typed key", 24, 15, {{24, 15, 1}}, 24, 16, 0},
      {"two runs on a row", 1, 1, {{5, 10, 3}, {5, 20, 3}}, 5, 23, 2},
      {"a run over the end of a row", 1, 1, {{5, 75, 6}, {6, 1, 4}}, 6, 5, 2},
      {"runs on three rows", 1, 1, {{2, 2, 2}, {9, 9, 2}, {20, 1, 2}}, 25, 1, 4},
      {"erased key", 24, 16, {{24, 15, 1}}, 24, 15, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenGrid front = menuScreen(), back = front;
    for (const Run& run : c.runs)
      for (int i = 0; i < run.len; ++i) {
        Cell& cell = back.at(run.row, run.col + i);
        // Swapping x and y makes the cell differ from the menu whatever it held. A cell left equal
        // would split the run and change the number of moves.
        cell.ch = cell.ch == 'x' ? 'y' : 'x';
      }
    // The position is known but the pen is not (-1). The frame may therefore have to set a colour,
    // which countFrame keeps apart from the moves.
    RenderState state{c.startRow, c.startCol, -1};
    Display d;
    d.emu.feed(renderChange(ScreenGrid{}, front, c.startRow, c.startCol, ColourMode::Ansi16, true));
    std::string bytes = renderChange(front, back, c.cursorRow, c.cursorCol, ColourMode::Ansi16, false, state);
    d.emu.feed(bytes);
    expectShows(d.emu, back);
    EXPECT_EQ(d.emu.cursor(), std::make_pair(c.cursorRow, c.cursorCol));
    EXPECT_EQ(countFrame(bytes).moves, c.moves) << hex(bytes);
  }
}

TEST(RenderChange, ColoursAreSentOnlyWhenTheyChange) {
  const uint8_t a = makeAttr(15, 1), b = makeAttr(14, 1), blinking = makeAttr(14, 1, true);
  struct Case {
    const char* name;
    int penBefore;
    std::vector<uint8_t> attrs;
    int changes;
  };
  // A change is expected wherever a cell's attribute differs from the pen before it. From pen a,
  // the row a a b b a changes at the third and fifth cells, which gives 2. An unknown pen adds one
  // for the first cell.
  const Case cases[] = {
      {"one colour, pen set", a, {a, a, a, a, a}, 0},
      {"one colour, pen unknown", -1, {a, a, a, a, a}, 1},
      {"two colours", a, {a, a, b, b, a}, 2},
      {"blinking on and off", a, {a, blinking, blinking, a}, 2},
      {"every cell another", -1, {a, b, a, b}, 4},
  };
  for (ColourMode mode : {ColourMode::Ansi16, ColourMode::TrueColour})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ScreenGrid front, back;
      // The cells lie side by side from the cursor's starting place, and x differs from the blank
      // grid, so each one is sent, in column order.
      for (std::size_t i = 0; i < c.attrs.size(); ++i) back.at(10, 10 + int(i)) = Cell{'x', c.attrs[i]};
      RenderState state{10, 10, c.penBefore};
      std::string bytes = renderChange(front, back, 10, 10 + int(c.attrs.size()), mode, false, state);
      EXPECT_EQ(countFrame(bytes).colourChanges, c.changes) << hex(bytes);
      // The state must end with the last colour sent, since the next frame decides from it whether
      // a colour has to be sent.
      EXPECT_EQ(state.attr, c.attrs.back());
      // Put the emulator where the state says the terminal is.
      Display d;
      d.emu.feed("\x1b[10;10H");
      if (c.penBefore >= 0)
        d.emu.feed(mode == ColourMode::Ansi16 ? "\x1b[0;97;44m" : "\x1b[0;38;2;255;255;255;48;2;0;0;170m");
      d.emu.feed(bytes);
      expectShows(d.emu, back);
    }
}

TEST(RenderChange, AnsiColourCodesFollowThePcOrder) {
  // PC colour -> SGR foreground code; the background uses the same order (40-47).
  const int fgCode[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  // The background stops at 7 because a PC attribute has three bits for it. The fourth is the
  // blink bit.
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < 8; ++bg) {
      ScreenGrid back;
      back.at(3, 3) = Cell{'x', makeAttr(fg, bg)};
      std::string bytes = renderChange(ScreenGrid{}, back, 1, 1, ColourMode::Ansi16, false);
      // PC numbers have blue as 1 and red as 4, SGR the reverse. Colour 14 on 1 gives
      // "\x1b[0;93;44m": 93 from the table, and 34 + 10 for the background.
      std::string sgr = "\x1b[0;" + std::to_string(fgCode[fg]) + ";" + std::to_string(fgCode[bg] + 10) + "m";
      EXPECT_NE(bytes.find(sgr), std::string::npos) << fg << "/" << bg << ": " << hex(bytes);
      Display d;
      d.emu.feed(bytes);
      EXPECT_EQ(d.emu.fg(3, 3), fg);
      EXPECT_EQ(d.emu.bg(3, 3), bg);
    }
}

TEST(RenderChange, TrueColoursAreTheVgaPalette) {
  struct Case {
    int pc;
    const char* rgb;
  };
  // Colour 6 is the palette's brown, 170;85;0, with green at half strength, and not a dark yellow
  // of 170;170;0.
  const Case cases[] = {{0, "0;0;0"},       {1, "0;0;170"},     {4, "170;0;0"},    {6, "170;85;0"},
                        {7, "170;170;170"}, {8, "85;85;85"},    {9, "85;85;255"},  {13, "255;85;255"},
                        {14, "255;255;85"}, {15, "255;255;255"}};
  for (const Case& c : cases) {
    ScreenGrid back;
    // Masking with 7 keeps the background within its three bits. For colours 0 to 7 the letter
    // then has the colour of its background, and the cell must be sent all the same.
    back.at(1, 1) = Cell{'x', makeAttr(c.pc, c.pc & 7)};
    std::string bytes = renderChange(ScreenGrid{}, back, 2, 1, ColourMode::TrueColour, false);
    EXPECT_NE(bytes.find(std::string("38;2;") + c.rgb), std::string::npos) << c.pc << ": " << bytes;
    Display d;
    d.emu.feed(bytes);
    EXPECT_EQ(d.emu.fg(1, 1), c.pc);
    EXPECT_EQ(d.emu.bg(1, 1), c.pc & 7);
  }
}

TEST(RenderChange, BlinkingIsSgr5) {
  ScreenGrid back;
  back.at(1, 1) = Cell{'x', makeAttr(14, 1, true)};
  back.at(1, 2) = Cell{'y', makeAttr(14, 1)};
  RenderState state;
  std::string bytes = renderChange(ScreenGrid{}, back, 1, 3, ColourMode::Ansi16, false, state);
  EXPECT_NE(bytes.find(";5mx"), std::string::npos) << hex(bytes);
  // The two cells differ in blinking alone, so the second needs just code 25, blink off, with no
  // colours repeated.
  EXPECT_NE(bytes.find("\x1b[25my"), std::string::npos) << hex(bytes);
  Display d;
  d.emu.feed(bytes);
  EXPECT_TRUE(d.emu.blink(1, 1));
  EXPECT_FALSE(d.emu.blink(1, 2));
}

TEST(RenderChange, TheBottomRightCellDoesNotScroll) {
  for (bool autowrap : {false, true})
    for (bool full : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "autowrap " << autowrap << " full " << full);
      ScreenGrid back;
      // The texts on rows 1 and 24 act as witnesses: if writing the corner cell scrolled the
      // screen, they would turn up one row higher.
      putText(back, 1, 1, "premiere ligne", makeAttr(7, 0));
      putText(back, 24, 1, "ligne 24", makeAttr(7, 0));
      putText(back, 25, 71, "ligne 25 \xb2", makeAttr(15, 4));  // ends at column 80
      Display d(autowrap);
      d.emu.feed(renderChange(ScreenGrid{}, back, 25, 80, ColourMode::Ansi16, full));
      expectShows(d.emu, back);
      EXPECT_EQ(d.emu.cellText(25, 80), "▓");
      EXPECT_EQ(d.emu.cursor(), std::make_pair(25, 80));
      // Then more goes to the screen after it: still nothing scrolls.
      ScreenGrid next = back;
      putText(next, 1, 1, "PREMIERE", makeAttr(7, 0));
      // The corner is written again, this time in a frame that ends elsewhere, so a wrap left
      // pending by the glyph would show in what follows.
      next.at(25, 80) = Cell{'Z', makeAttr(7, 0)};
      d.emu.feed(renderChange(back, next, 1, 1, ColourMode::Ansi16, false));
      expectShows(d.emu, next);
    }
}

TEST(RenderChange, ScrolledRowsAreScrolledNotResent) {
  for (int k : {1, 2, 7}) {
    SCOPED_TRACE(k);
    ScreenGrid front;
    // Each row has its own number, letter and length, so a row that lands in the wrong place
    // cannot pass for another. With more than 50 letters a row, sending rows again is also costly.
    for (int r = 1; r <= 24; ++r)
      putText(front, r, 1, std::to_string(r) + " " + std::string(50 + r, static_cast<char>('a' + r)), makeAttr(7, 0));
    putText(front, 25, 1, "pied de page", makeAttr(15, 1));
    ScreenGrid back;
    for (int r = 1; r <= 24; ++r)
      for (int c = 1; c <= 80; ++c) back.at(r, c) = r + k <= 24 ? front.at(r + k, c) : Cell{};
    // Fills the k rows freed at the bottom, 23 and 24 for k = 2. The text on row 24 has 11
    // characters, so the cursor asked for at column 12 stands right behind it.
    for (int r = 25 - k; r <= 24; ++r) putText(back, r, 1, "nouvelle " + std::to_string(r), makeAttr(7, 0));
    // The footer does not take part in the scroll, so the frame has to leave row 25 as it was
    // while the rows above it move.
    for (int c = 1; c <= 80; ++c) back.at(25, c) = front.at(25, c);
    Display d;
    RenderState state;
    d.emu.feed(renderChange(ScreenGrid{}, front, 24, 1, ColourMode::Ansi16, true, state));
    std::string bytes = renderChange(front, back, 24, 12, ColourMode::Ansi16, false, state);
    d.emu.feed(bytes);
    expectShows(d.emu, back);
    EXPECT_EQ(d.emu.cursor(), std::make_pair(24, 12));
    // The limit grows with the new rows only. For k = 7 it is 250 bytes, while the 17 rows kept
    // hold more than 50 letters each, over 850 bytes if they were sent again.
    EXPECT_LT(bytes.size(), 40u + 30u * k) << "scrolling by " << k << " took " << bytes.size() << " bytes";
  }
}

TEST(RenderChange, EchoOfOneKeyIsShort) {
  for (ColourMode mode : {ColourMode::Ansi16, ColourMode::TrueColour}) {
    SCOPED_TRACE(mode == ColourMode::TrueColour ? "truecolour" : "ansi");
    ScreenGrid g = menuScreen();
    RenderState state;
    Display d;
    std::string full = renderChange(ScreenGrid{}, g, promptRow, replyCol, mode, true, state);
    d.emu.feed(full);
    std::size_t largest = 0;
    int col = replyCol;
    // Type a reply, erase two characters, type again.
    for (char ch : std::string("3,14 et 2") + "\b\b" + "xy") {
      ScreenGrid next = g;
      if (ch == '\b') {
        // The column is lowered first, so the blank replaces the character left of the cursor, and
        // the cursor ends on that same cell.
        next.at(promptRow, --col) = Cell{' ', promptAttr};
      } else {
        next.at(promptRow, col++) = Cell{static_cast<uint8_t>(ch), promptAttr};
      }
      std::string bytes = renderChange(g, next, promptRow, col, mode, false, state);
      largest = std::max(largest, bytes.size());
      // A true-colour sequence naming both foreground and background takes at least 24 bytes, so
      // the limit can be met only if the pen carries over from frame to frame in the state.
      EXPECT_LE(bytes.size(), 16u) << "key '" << ch << "': " << hex(bytes);
      d.emu.feed(bytes);
      g = next;
    }
    expectShows(d.emu, g);
    EXPECT_EQ(d.emu.cursor(), std::make_pair(promptRow, col));
    std::printf("[ measure  ] %s: full menu screen %zu bytes, largest key echo %zu bytes\n",
                mode == ColourMode::TrueColour ? "true colour" : "ANSI colours", full.size(), largest);
    // The screen has 2000 cells, so this allows about 3 bytes a cell, colours and moves included,
    // in both colour modes.
    EXPECT_LE(full.size(), 6200u);
  }
}

}  // namespace
}  // namespace meridot
