#include "common/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace meridot {

// ============================================================================
// Code page 437
// ============================================================================

namespace {

// Glyphs of the bytes that are not plain ASCII: the control range shows the PC's
// pictures (smileys, card suits, arrows), 127 is the house, 128-255 the accented
// letters, box drawing, blocks and the Greek and mathematical signs.
constexpr const char* lowGlyphs[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};

constexpr const char* highGlyphs[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0"};

constexpr char printable[] =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
    "abcdefghijklmnopqrstuvwxyz{|}~";

// The code page 437 byte shown as the given UTF-8 text, 0 when there is none above 127.
uint8_t cp437FromUtf8(std::string_view utf8) {
  for (int i = 0; i < 128; ++i)
    if (utf8 == highGlyphs[i]) return static_cast<uint8_t>(128 + i);
  return 0;
}

}  // namespace

std::string_view cp437ToUtf8(unsigned char ch) {
  if (ch < 32) return lowGlyphs[ch];
  if (ch < 127) return std::string_view(&printable[ch - 32], 1);
  if (ch == 127) return "⌂";
  return highGlyphs[ch - 128];
}

// ============================================================================
// Key decoding
// ============================================================================

namespace {

DecodeResult keyOf(KeyKind kind, uint8_t ch, uint16_t code, std::size_t consumed) {
  return DecodeResult{DecodeStatus::Key, Key{kind, ch, code}, consumed};
}

DecodeResult other(uint16_t code, std::size_t consumed) {
  return keyOf(KeyKind::Other, 0, code, consumed);
}

DecodeResult needMore() { return DecodeResult{DecodeStatus::NeedMore, Key{}, 0}; }

// Scan codes of the US keyboard layout for the printable ASCII bytes (shifted or not).
uint8_t asciiScanCode(unsigned char c) {
  static constexpr std::array<uint8_t, 128> table = [] {
    std::array<uint8_t, 128> t{};
    auto set = [&t](const char* chars, uint8_t first) {
      for (int i = 0; chars[i]; ++i) t[static_cast<unsigned char>(chars[i])] = first + i;
    };
    set("1234567890-=", 0x02);
    set("!@#$%^&*()_+", 0x02);
    set("qwertyuiop[]", 0x10);
    set("QWERTYUIOP{}", 0x10);
    set("asdfghjkl;'`", 0x1E);
    set("ASDFGHJKL:\"~", 0x1E);
    set("\\zxcvbnm,./", 0x2B);
    set("|ZXCVBNM<>?", 0x2B);
    t[' '] = 0x39;
    return t;
  }();
  return c < 128 ? table[c] : 0;
}

// The control bytes other than those with a key of their own: Ctrl with a letter or sign.
uint16_t controlCode(unsigned char b) {
  switch (b) {
    case 0: return 0x0300;
    case 9: return 0x0F09;
    case 28: return 0x2B1C;
    case 29: return 0x1B1D;
    case 30: return 0x071E;
    case 31: return 0x0C1F;
    default: break;
  }
  if (b >= 1 && b <= 26) return static_cast<uint16_t>(asciiScanCode('a' + b - 1) << 8 | b);
  return b;
}

enum Modifier { modNone, modShift, modAlt, modCtrl };

// xterm modifier parameter: 1 + (shift 1, alt 2, ctrl 4); a missing one is 1.
Modifier modifierOf(int param) {
  if (param <= 1) return modNone;
  int bits = param - 1;
  if (bits & 4) return modCtrl;
  if (bits & 2) return modAlt;
  return modShift;
}

// PC code of function key n (1..12) with a modifier.
uint16_t functionCode(int n, Modifier mod) {
  static constexpr uint8_t f11[4] = {0x85, 0x87, 0x8B, 0x89};  // none, shift, alt, ctrl
  static constexpr uint8_t f12[4] = {0x86, 0x88, 0x8C, 0x8A};
  uint8_t scan;
  if (n <= 10) {
    static constexpr uint8_t base[4] = {0x3B, 0x54, 0x68, 0x5E};
    scan = static_cast<uint8_t>(base[mod] + n - 1);
  } else {
    scan = n == 11 ? f11[mod] : f12[mod];
  }
  return static_cast<uint16_t>(scan << 8);
}

// The cursor and editing keys: PC scan codes alone, with Alt and with Ctrl.
struct CursorKey {
  uint8_t plain, alt, ctrl;
};
constexpr CursorKey keyUp{0x48, 0x98, 0x8D}, keyDown{0x50, 0xA0, 0x91}, keyRight{0x4D, 0x9D, 0x74},
    keyLeft{0x4B, 0x9B, 0x73}, keyHome{0x47, 0x97, 0x77}, keyEnd{0x4F, 0x9F, 0x75},
    keyCentre{0x4C, 0x00, 0x8F}, keyInsert{0x52, 0xA2, 0x92}, keyDelete{0x53, 0xA3, 0x93},
    keyPageUp{0x49, 0x99, 0x84}, keyPageDown{0x51, 0xA1, 0x76};

DecodeResult cursorKey(const CursorKey& k, Modifier mod, std::size_t consumed) {
  uint8_t scan = mod == modAlt ? k.alt : mod == modCtrl ? k.ctrl : k.plain;
  if (&k == &keyLeft && mod == modNone)
    return keyOf(KeyKind::Left, 0, static_cast<uint16_t>(scan << 8), consumed);
  return other(static_cast<uint16_t>(scan << 8), consumed);
}

DecodeResult functionKey(int n, Modifier mod, std::size_t consumed) {
  uint16_t code = functionCode(n, mod);
  if (n == 1 && mod == modNone) return keyOf(KeyKind::F1, 0, code, consumed);
  return other(code, consumed);
}

// A key sent as a letter after ESC O or after ESC [ with its parameters.
DecodeResult letterKey(char f, Modifier mod, std::size_t consumed) {
  switch (f) {
    case 'A': return cursorKey(keyUp, mod, consumed);
    case 'B': return cursorKey(keyDown, mod, consumed);
    case 'C': return cursorKey(keyRight, mod, consumed);
    case 'D': return cursorKey(keyLeft, mod, consumed);
    case 'E': return cursorKey(keyCentre, mod, consumed);
    case 'F': return cursorKey(keyEnd, mod, consumed);
    case 'H': return cursorKey(keyHome, mod, consumed);
    case 'P': return functionKey(1, mod, consumed);
    case 'Q': return functionKey(2, mod, consumed);
    case 'R': return functionKey(3, mod, consumed);
    case 'S': return functionKey(4, mod, consumed);
    case 'Z': return other(0x0F00, consumed);  // Shift-Tab
    default: return other(0, consumed);
  }
}

// ESC [ parameters final: the parameters are numbers separated by ';'.
DecodeResult csiKey(std::string_view params, bool intermediates, char f, std::size_t consumed) {
  if (intermediates || (!params.empty() && params[0] >= '<')) return other(0, consumed);
  int nums[2] = {-1, -1};
  int count = 0;
  for (std::size_t i = 0; i < params.size() && count < 2;) {
    if (params[i] >= '0' && params[i] <= '9') {
      int v = 0;
      while (i < params.size() && params[i] >= '0' && params[i] <= '9' && v < 10000)
        v = v * 10 + (params[i++] - '0');
      nums[count] = v;
    }
    while (i < params.size() && params[i] != ';') ++i;  // sub-parameters are not used
    if (i < params.size()) ++i;
    ++count;
  }
  Modifier mod = modifierOf(nums[1]);
  if (f == '~') {
    switch (nums[0]) {
      case 1: case 7: return cursorKey(keyHome, mod, consumed);
      case 2: return cursorKey(keyInsert, mod, consumed);
      case 3: return cursorKey(keyDelete, mod, consumed);
      case 4: case 8: return cursorKey(keyEnd, mod, consumed);
      case 5: return cursorKey(keyPageUp, mod, consumed);
      case 6: return cursorKey(keyPageDown, mod, consumed);
      case 11: case 12: case 13: case 14: case 15:
        return functionKey(nums[0] - 10, mod, consumed);
      case 17: case 18: case 19: case 20: case 21:
        return functionKey(nums[0] - 11, mod, consumed);
      case 23: case 24:
        return functionKey(nums[0] - 12, mod, consumed);
      default: return other(0, consumed);
    }
  }
  if (nums[0] > 1) return other(0, consumed);
  return letterKey(f, mod, consumed);
}

bool isFinalByte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// Sequences longer than this are not keys any terminal sends; they are taken as one
// Other key rather than held back indefinitely.
constexpr std::size_t longestSequence = 32;

DecodeResult decodeEscape(std::string_view in, bool final) {
  if (in.size() == 1) return final ? keyOf(KeyKind::Escape, 27, 0x011B, 1) : needMore();
  unsigned char intro = static_cast<unsigned char>(in[1]);
  if (intro != '[' && intro != 'O') {
    // Escape typed before another key: the other key stays for the next read.
    return keyOf(KeyKind::Escape, 27, 0x011B, 1);
  }
  if (in.size() == 2) return final ? other(0, 2) : needMore();
  unsigned char next = static_cast<unsigned char>(in[2]);
  if (intro == '[' && next == '[') {
    // The Linux console's F1 to F5: ESC [ [ A .. E.
    if (in.size() == 3) return final ? other(0, 3) : needMore();
    unsigned char f = static_cast<unsigned char>(in[3]);
    if (f >= 'A' && f <= 'E') return functionKey(f - 'A' + 1, modNone, 4);
    return isFinalByte(f) ? other(0, 4) : other(0, 3);
  }
  std::size_t i = 2;
  std::size_t end = in.size() < longestSequence ? in.size() : longestSequence;
  if (intro == '[') {
    while (i < end && in[i] >= 0x30 && in[i] <= 0x3F) ++i;
    while (i < end && in[i] >= 0x20 && in[i] <= 0x2F) ++i;
  } else {
    while (i < end && in[i] >= '0' && in[i] <= '9') ++i;  // old xterm: ESC O 2 P
  }
  if (i == longestSequence) return other(0, i);
  if (i == in.size()) return final ? other(0, i) : needMore();
  unsigned char f = static_cast<unsigned char>(in[i]);
  if (!isFinalByte(f)) {
    // No terminal sends ESC [ or ESC O followed by such a byte: that was Escape typed
    // before two other keys. A sequence broken after its parameters is dropped whole.
    if (i == 2) return keyOf(KeyKind::Escape, 27, 0x011B, 1);
    return other(0, i);
  }
  if (intro == 'O') {
    int mod = i > 2 ? in[i - 1] - '0' : 1;
    return letterKey(static_cast<char>(f), modifierOf(mod), i + 1);
  }
  std::string_view params = in.substr(2, i - 2);
  bool intermediates = !params.empty() && params.back() >= 0x20 && params.back() <= 0x2F;
  return csiKey(params, intermediates, static_cast<char>(f), i + 1);
}

DecodeResult decodeUtf8(std::string_view in, bool final) {
  unsigned char b = static_cast<unsigned char>(in[0]);
  std::size_t extra = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2
                      : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
  if (extra == 0) return other(b, 1);  // a byte that starts no UTF-8 character
  for (std::size_t i = 1; i <= extra; ++i) {
    if (i >= in.size()) return final ? other(0, i) : needMore();
    unsigned char c = static_cast<unsigned char>(in[i]);
    bool ok = (c & 0xC0) == 0x80;
    if (ok && i == 1) {  // overlong forms, surrogates and code points above U+10FFFF
      if (b == 0xE0) ok = c >= 0xA0;
      else if (b == 0xED) ok = c <= 0x9F;
      else if (b == 0xF0) ok = c >= 0x90;
      else if (b == 0xF4) ok = c <= 0x8F;
    }
    if (!ok) return other(0, i);
  }
  return other(cp437FromUtf8(in.substr(0, extra + 1)), extra + 1);
}

}  // namespace

DecodeResult decodeKey(std::string_view bytes, bool final) {
  if (bytes.empty()) return needMore();
  unsigned char b = static_cast<unsigned char>(bytes[0]);
  if (b == 0x1B) return decodeEscape(bytes, final);
  if (b == '\r') return keyOf(KeyKind::Enter, 13, 0x1C0D, bytes.size() > 1 && bytes[1] == '\n' ? 2 : 1);
  if (b == '\n') return keyOf(KeyKind::Enter, 13, 0x1C0D, 1);
  if (b == 8 || b == 127) return keyOf(KeyKind::Backspace, 8, 0x0E08, 1);
  if (b >= 32 && b < 127)
    return keyOf(KeyKind::Char, b, static_cast<uint16_t>(asciiScanCode(b) << 8 | b), 1);
  if (b < 32) return other(controlCode(b), 1);
  return decodeUtf8(bytes, final);
}

// ============================================================================
// Rendering
// ============================================================================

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

bool erasable(const Cell& c) { return (c.ch == ' ' || c.ch == 0) && !attrBlink(c.attr); }

// Emits the bytes of one frame, keeping track of the terminal's cursor and colours.
class FrameWriter {
 public:
  FrameWriter(std::string& out, RenderState& st, ColourMode mode) : out_(out), st_(st), mode_(mode) {}

  void setAttr(uint8_t a) {
    if (st_.attr == a) return;
    out_ += "\033[";
    if (st_.attr < 0) {
      out_ += "0;";
      appendFg(out_, attrFg(a), mode_);
      out_.push_back(';');
      appendBg(out_, attrBg(a), mode_);
      if (attrBlink(a)) out_ += ";5";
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

std::string renderChange(const ScreenGrid& front, const ScreenGrid& back, int cursorRow,
                         int cursorCol, ColourMode mode, bool full, RenderState& state) {
  return renderFrame(front, back, cursorRow, cursorCol, mode, full, state, true);
}

std::string renderChange(const ScreenGrid& front, const ScreenGrid& back, int cursorRow,
                         int cursorCol, ColourMode mode, bool full) {
  RenderState unknown;
  return renderFrame(front, back, cursorRow, cursorCol, mode, full, unknown, false);
}

// ============================================================================
// The device
// ============================================================================

namespace {

// State that the signal handlers reach: only flags, the saved terminal modes and fds.
struct termios savedModes;
volatile sig_atomic_t modesChanged = 0;  // savedModes must be put back
volatile sig_atomic_t screenChanged = 0;  // wrapping is off, colours may be set
volatile sig_atomic_t breakFlag = 0;
volatile sig_atomic_t breakCount = 0;  // presses so far, for the waits that a press cuts short
volatile sig_atomic_t resizeFlag = 0;
int resizePipe[2] = {-1, -1};

constexpr char restoreSequence[] = "\033[0m\033[?25h\033[?7h";
constexpr int escapeWaitMs = 30;

void restoreTerminal() {
  if (screenChanged) {
    // The bytes of a signal handler: no buffer is touched.
    screenChanged = 0;
    ssize_t ignored = ::write(STDOUT_FILENO, restoreSequence, sizeof restoreSequence - 1);
    (void)ignored;
  }
  if (modesChanged) {
    modesChanged = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
  }
}

void onFatalSignal(int sig) {
  restoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered with the default action once this handler returns
}

void onBreak(int) {
  breakFlag = 1;
  breakCount = breakCount + 1;
}

void onResize(int) {
  int saved = errno;
  resizeFlag = 1;
  if (resizePipe[1] >= 0) {
    ssize_t ignored = ::write(resizePipe[1], "w", 1);
    (void)ignored;
  }
  errno = saved;
}

void installHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (pipe(resizePipe) == 0) {
    for (int fd : resizePipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  } else {
    resizePipe[0] = resizePipe[1] = -1;
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  // Reads and writes elsewhere in the program go on across these two; the key wait
  // sees them as an interrupted poll and looks at the flags.
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = onBreak;
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = onResize;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = onFatalSignal;
  sa.sa_flags = 0;
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    struct sigaction old;
    // A signal the caller chose to ignore stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  std::atexit([] { Terminal::instance().stop(); });
}

long long nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;  // the output is gone (closed pipe, hung-up terminal): nothing to do
    }
  }
}

}  // namespace

Terminal& Terminal::instance() {
  static Terminal terminal;
  return terminal;
}

void Terminal::start(const ScreenGrid* shown, std::string pendingInput,
                     std::string_view inheritedModes) {
  if (started_) stop();
  installHandlers();
  const char* colourTerm = std::getenv("COLORTERM");
  mode_ = colourTerm && (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0)
              ? ColourMode::TrueColour
              : ColourMode::Ansi16;
  pending_ = std::move(pendingInput);
  lastByteMs_ = nowMs();
  inputEnded_ = false;

  rawMode_ = false;
  bool inherited = inheritedModes.size() == sizeof savedModes && isatty(STDIN_FILENO);
  if (inherited) std::memcpy(&savedModes, inheritedModes.data(), sizeof savedModes);
  if (isatty(STDIN_FILENO) && (inherited || tcgetattr(STDIN_FILENO, &savedModes) == 0)) {
    struct termios raw = savedModes;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
    // Ctrl-C still raises SIGINT, but the keys typed ahead are kept.
    raw.c_lflag |= ISIG | NOFLSH;
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    modesChanged = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    rawMode_ = true;
  }
  screenChanged = 1;
  started_ = true;

  out_ = "\033[?7l";  // no wrapping: the bottom right cell can be written without scrolling
  if (shown) {
    front_ = *shown;
    state_ = RenderState{};
  } else {
    front_ = ScreenGrid{};
    out_ += "\033[r\033[0;";
    appendFg(out_, 7, mode_);
    out_.push_back(';');
    appendBg(out_, 0, mode_);
    out_ += "m\033[2J\033[H";
    state_ = RenderState{1, 1, makeAttr(7, 0)};
  }
  wanted_ = front_;
  wantedRow_ = state_.row > 0 ? state_.row : 1;
  wantedCol_ = state_.col > 0 ? state_.col : 1;
  redrawAll_ = false;
  tooSmall_ = false;
  checkWindow(true);
  flush();
}

void Terminal::checkWindow(bool force) {
  if (!force && !resizeFlag) return;
  resizeFlag = 0;
  if (resizePipe[0] >= 0) {
    char buf[64];
    while (::read(resizePipe[0], buf, sizeof buf) > 0) {
    }
  }
  struct winsize ws;
  int rows = screenRows, cols = screenCols;
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  bool changed = rows != winRows_ || cols != winCols_;
  winRows_ = rows;
  winCols_ = cols;
  if (rows < screenRows || cols < screenCols) {
    if (!tooSmall_ || changed) showTooSmall();
    tooSmall_ = true;
    redrawAll_ = true;
  } else {
    // Terminals may cut or move the text when they are resized: draw it all again.
    if (tooSmall_ || (changed && !force)) redrawAll_ = true;
    tooSmall_ = false;
  }
}

void Terminal::showTooSmall() {
  out_ += "\033[0m\033[H\033[2J\033[?7h";
  out_ += "Agrandissez la fen\u00eatre : 80 colonnes et 25 lignes au moins.\r\n";
  out_ += "Elle a maintenant " + std::to_string(winCols_) + " colonnes et " + std::to_string(winRows_) +
          " lignes.";
  out_ += "\033[?7l";
  state_ = RenderState{};
}

void Terminal::drawWanted(bool full) {
  if (full) {
    out_ += "\033[0m\033[2J";
    state_ = RenderState{};
  }
  out_ += renderChange(front_, wanted_, wantedRow_, wantedCol_, mode_, full, state_);
  front_ = wanted_;
  redrawAll_ = false;
}

void Terminal::flush() {
  if (out_.empty()) return;
  writeAll(out_);
  out_.clear();
}

void Terminal::present(const ScreenGrid& grid, int cursorRow, int cursorCol) {
  wanted_ = grid;
  wantedRow_ = cursorRow;
  wantedCol_ = cursorCol;
  if (!started_) return;
  checkWindow(false);
  if (!tooSmall_) drawWanted(redrawAll_);
  flush();
}

Terminal::ReadResult Terminal::readByte(int timeoutMs) {
  long long deadline = timeoutMs < 0 ? 0 : nowMs() + timeoutMs;
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      long long left = deadline - nowMs();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {resizePipe[0], POLLIN, 0}};
    int n = poll(fds, resizePipe[0] >= 0 ? 2 : 1, wait);
    if (n < 0 && errno != EINTR) return ReadResult::End;
    if (resizeFlag && started_) {
      checkWindow(false);
      if (redrawAll_ && !tooSmall_) drawWanted(true);
      flush();
    }
    if (n > 0 && fds[0].revents) {
      unsigned char b;
      ssize_t got = ::read(STDIN_FILENO, &b, 1);
      if (got == 1) {
        pending_.push_back(static_cast<char>(b));
        lastByteMs_ = nowMs();
        return ReadResult::Byte;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return ReadResult::End;  // end of the data, or the terminal hung up (EIO)
    }
    if (n == 0 || (timeoutMs >= 0 && nowMs() >= deadline)) return ReadResult::Timeout;
  }
}

// Enter typed as CR LF (from a file or another system) is one key: the LF is taken
// with it when it is already there.
void Terminal::takeLineFeedAfterReturn() {
  ReadResult r = readByte(0);
  if (r == ReadResult::End) inputEnded_ = true;
  if (r == ReadResult::Byte && pending_ == "\n") pending_.clear();
}

std::optional<Key> Terminal::readKey(bool wait) {
  auto take = [this](const DecodeResult& d) {
    bool loneReturn = d.consumed == 1 && pending_[0] == '\r';
    pending_.erase(0, d.consumed);
    if (loneReturn && pending_.empty() && !inputEnded_) takeLineFeedAfterReturn();
    return d.key;
  };
  for (;;) {
    if (!pending_.empty()) {
      DecodeResult d = decodeKey(pending_, inputEnded_);
      if (d.status == DecodeStatus::Key) return take(d);
      // Part of a key: the rest of an escape sequence comes at once, a lone Escape
      // is followed by nothing for a while.
      ReadResult r = readByte(0);
      if (r == ReadResult::End) inputEnded_ = true;
      if (r != ReadResult::Timeout) continue;
      long long left = lastByteMs_ + escapeWaitMs - nowMs();
      if (left <= 0) return take(decodeKey(pending_, true));
      if (!wait) return std::nullopt;
      if (readByte(static_cast<int>(left)) == ReadResult::End) inputEnded_ = true;
      continue;
    }
    if (inputEnded_) throw EndOfInput{};
    ReadResult r = readByte(wait ? -1 : 0);
    if (r == ReadResult::Timeout) return std::nullopt;
    if (r == ReadResult::End) {
      inputEnded_ = true;
      throw EndOfInput{};
    }
  }
}

void Terminal::stop() {
  if (!started_) return;
  started_ = false;
  if (screenChanged) {
    out_ += restoreSequence;  // in the same write as the last frame
    screenChanged = 0;
  }
  flush();
  restoreTerminal();
  rawMode_ = false;
}

void Terminal::stopForChain() {
  if (!started_) return;
  bool raw = rawMode_;
  modesChanged = raw ? 0 : modesChanged;
  stop();
  modesChanged = raw ? 1 : 0;
  rawMode_ = raw;
}

std::string Terminal::terminalModes() const {
  if (!rawMode_) return "";
  return std::string(reinterpret_cast<const char*>(&meridot::savedModes), sizeof meridot::savedModes);
}

std::string Terminal::pendingInput() const { return pending_; }

const ScreenGrid& Terminal::shown() const { return front_; }

bool Terminal::breakPressed() const { return breakFlag != 0; }

unsigned Terminal::breakPresses() const { return static_cast<unsigned>(breakCount); }

}  // namespace meridot
