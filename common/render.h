// Rendering a change of the cell grid as the bytes that bring a terminal from
// what it shows to the new grid (no I/O).
#pragma once
#include <cstdint>
#include <string>

#include "common/screen.h"

namespace meridot {

enum class ColourMode { Ansi16, TrueColour };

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

// The sequence that puts an attribute in force whatever was in force before.
std::string attrSequence(uint8_t attr, ColourMode mode);

}  // namespace meridot
