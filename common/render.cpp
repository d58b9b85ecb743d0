#include "common/render.h"

#include <array>

#include "common/cp437.h"

namespace meridot {

namespace {

// PC colour number -> ANSI colour index (the PC puts blue at 1 and red at 4).
constexpr int ansiIndex[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

constexpr uint8_t vgaRgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

void appendNumber(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out.push_back(buf[--len]);
}

void appendRgb(std::string& out, int pc) {
  for (int k = 0; k < 3; ++k) {
    out.push_back(';');
    appendNumber(out, vgaRgb[pc][k]);
  }
}

void appendFg(std::string& out, int pc, ColourMode mode) {
  if (mode == ColourMode::TrueColour) {
    out += "38;2";
    appendRgb(out, pc);
  } else {
    int a = ansiIndex[pc];
    appendNumber(out, a < 8 ? 30 + a : 90 + a - 8);
  }
}

void appendBg(std::string& out, int pc, ColourMode mode) {
  if (mode == ColourMode::TrueColour) {
    out += "48;2";
    appendRgb(out, pc);
  } else {
    appendNumber(out, 40 + ansiIndex[pc]);
  }
}

// The parameters that set every part of an attribute from the defaults.
void appendWholeAttr(std::string& out, uint8_t a, ColourMode mode) {
  out += "0;";
  appendFg(out, attrFg(a), mode);
  out.push_back(';');
  appendBg(out, attrBg(a), mode);
  if (attrBlink(a)) out += ";5";
}

bool erasable(const Cell& c) { return (c.ch == ' ' || c.ch == 0) && !attrBlink(c.attr); }

// Emits the bytes of one frame, keeping track of the terminal's cursor and colours.
class FrameWriter {
 public:
  FrameWriter(std::string& out, RenderState& st, ColourMode mode) : out_(out), st_(st), mode_(mode) {}

  void setAttr(uint8_t a) {
    if (st_.attr == a) return;
    out_ += "\033[";
    if (st_.attr < 0) {
      appendWholeAttr(out_, a, mode_);
    } else {
      uint8_t old = static_cast<uint8_t>(st_.attr);
      bool first = true;
      auto sep = [&] {
        if (!first) out_.push_back(';');
        first = false;
      };
      if (attrFg(old) != attrFg(a)) {
        sep();
        appendFg(out_, attrFg(a), mode_);
      }
      if (attrBg(old) != attrBg(a)) {
        sep();
        appendBg(out_, attrBg(a), mode_);
      }
      if (attrBlink(old) != attrBlink(a)) {
        sep();
        out_ += attrBlink(a) ? "5" : "25";
      }
    }
    out_.push_back('m');
    st_.attr = a;
  }

  // Moves the cursor to (r, c) by the shortest sequence that is sure to get there.
  void moveTo(int r, int c) {
    if (st_.row == r && st_.col == c) return;
    std::string best = absolute(r, c);
    auto consider = [&best](std::string s) {
      if (s.size() < best.size()) best = std::move(s);
    };
    if (st_.row == r) {
      if (c == 1) consider("\r");
      if (st_.col > 0 && c < st_.col) {
        int n = st_.col - c;
        consider(n == 1 ? std::string("\b") : "\033[" + std::to_string(n) + "D");
      }
      if (st_.col > 0 && c > st_.col) {
        int n = c - st_.col;
        consider(n == 1 ? std::string("\033[C") : "\033[" + std::to_string(n) + "C");
      }
    } else if (st_.row > 0 && r == st_.row + 1 && c == 1) {
      consider("\r\n");  // never on row 25, so it never scrolls
    }
    out_ += best;
    st_.row = r;
    st_.col = c;
  }

  void put(int r, int c, const Cell& cell) {
    drew_ = true;
    setAttr(cell.attr);
    out_ += cp437ToUtf8(cell.ch);
    st_.row = r;
    // With wrapping off the cursor stays on column 80; with it on, it waits there to wrap.
    // Either way only an absolute move or a carriage return is sure to work from there.
    st_.col = c < screenCols ? c + 1 : 0;
  }

  void eraseToEnd(uint8_t attr) {
    drew_ = true;
    setAttr(attr);
    out_ += "\033[K";
  }

  void raw(std::string_view s) { out_ += s; }
  bool drew() const { return drew_; }

 private:
  static std::string absolute(int r, int c) {
    std::string s = "\033[";
    if (c == 1) {
      if (r != 1) s += std::to_string(r);
    } else {
      s += std::to_string(r) + ";" + std::to_string(c);
    }
    return s + "H";
  }

  std::string& out_;
  RenderState& st_;
  ColourMode mode_;
  bool drew_ = false;
};

int rowDifference(const ScreenGrid& a, int ra, const ScreenGrid& b, int rb) {
  int n = 0;
  for (int c = 1; c <= screenCols; ++c) n += a.at(ra, c) != b.at(rb, c);
  return n;
}

// Rows 1 to 24 scroll together; when the new grid is the old one moved up by some rows,
// letting the terminal scroll is far cheaper than sending every cell again. Answers the
// number of rows to scroll, 0 when sending the cells is as good.
int bestScroll(const ScreenGrid& front, const ScreenGrid& back) {
  constexpr int area = screenRows - 1;
  int direct = 0;
  for (int r = 1; r <= area; ++r) direct += rowDifference(front, r, back, r);
  if (direct < 2 * screenCols) return 0;
  int best = 0, bestCost = direct - 2 * screenCols;  // must save well over its own bytes
  for (int k = 1; k < area; ++k) {
    int cost = 0;
    for (int r = 1; r <= area - k && cost < bestCost; ++r) cost += rowDifference(front, r + k, back, r);
    for (int r = area - k + 1; r <= area && cost < bestCost; ++r) {
      for (int c = 1; c <= screenCols; ++c) cost += !erasable(back.at(r, c));
      cost += 4;
    }
    if (cost < bestCost) {
      bestCost = cost;
      best = k;
    }
  }
  return best;
}

// One frame; with `anticipate` the colours of the text left of the cursor are put in
// force at the end, as the next key typed at a prompt is echoed in them.
std::string renderFrame(const ScreenGrid& front, const ScreenGrid& back, int cursorRow, int cursorCol,
                        ColourMode mode, bool full, RenderState& state, bool anticipate) {
  std::string out;
  FrameWriter w(out, state, mode);
  ScreenGrid shown = front;
  std::array<bool, screenRows * screenCols> stale{};  // cells whose content is unknown
  if (full) stale.fill(true);

  if (!full) {
    if (int k = bestScroll(front, back)) {
      // Scroll rows 1-24 by line feeds at the foot of a scrolling region that leaves
      // row 25 alone; the rows that come in are redrawn.
      w.raw("\033[1;24r\033[24H");
      for (int i = 0; i < k; ++i) w.raw("\n");
      w.raw("\033[r");  // the whole screen scrolls again; this moves the cursor home
      state.row = 0;
      state.col = 0;
      for (int r = 1; r <= screenRows - 1; ++r)
        for (int c = 1; c <= screenCols; ++c) {
          if (r + k <= screenRows - 1) shown.at(r, c) = front.at(r + k, c);
          else stale[(r - 1) * screenCols + (c - 1)] = true;
        }
    }
  }

  for (int r = 1; r <= screenRows; ++r) {
    auto needs = [&](int c) {
      int i = (r - 1) * screenCols + (c - 1);
      return stale[i] || shown.cells[i] != back.cells[i];
    };
    // Start of the blank tail of the row in one colour: when all of it has to be sent,
    // one erase to the end of the row does it.
    int tail = screenCols + 1;
    if (erasable(back.at(r, screenCols))) {
      uint8_t a = back.at(r, screenCols).attr;
      tail = screenCols;
      while (tail > 1 && erasable(back.at(r, tail - 1)) && back.at(r, tail - 1).attr == a) --tail;
    }
    for (int c = 1; c <= screenCols; ++c) {
      if (!needs(c)) continue;
      if (c >= tail && c <= screenCols - 3) {
        bool all = true;
        for (int k = c; k <= screenCols && all; ++k) all = needs(k);
        if (all) {
          w.moveTo(r, c);
          w.eraseToEnd(back.at(r, c).attr);
          break;
        }
      }
      w.moveTo(r, c);
      w.put(r, c, back.at(r, c));
    }
  }
  int row = cursorRow < 1 ? 1 : cursorRow > screenRows ? screenRows : cursorRow;
  int col = cursorCol < 1 ? 1 : cursorCol > screenCols ? screenCols : cursorCol;
  w.moveTo(row, col);
  if (anticipate && col > 1 && w.drew()) w.setAttr(back.at(row, col - 1).attr);
  return out;
}

}  // namespace

std::string attrSequence(uint8_t attr, ColourMode mode) {
  std::string out = "\033[";
  appendWholeAttr(out, attr, mode);
  out.push_back('m');
  return out;
}

std::string renderChange(const ScreenGrid& front, const ScreenGrid& back, int cursorRow,
                         int cursorCol, ColourMode mode, bool full, RenderState& state) {
  return renderFrame(front, back, cursorRow, cursorCol, mode, full, state, true);
}

std::string renderChange(const ScreenGrid& front, const ScreenGrid& back, int cursorRow,
                         int cursorCol, ColourMode mode, bool full) {
  RenderState unknown;
  return renderFrame(front, back, cursorRow, cursorCol, mode, full, unknown, false);
}

}  // namespace meridot
