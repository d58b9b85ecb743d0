#include "common/keydecode.h"

#include <array>
#include <cstdint>
#include <iterator>

#include "common/cp437.h"

namespace meridot {

namespace {

// ---- the PC's codes (scan code * 256 + character code) ----

constexpr uint16_t escapeCode = 0x011B;
constexpr uint16_t enterCode = 0x1C0D;
constexpr uint16_t backspaceCode = 0x0E08;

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

// The control bytes 0..31 that have no key of their own: Ctrl with a letter is the
// letter's scan code with the byte; Ctrl with a sign, Ctrl-@ and Tab have theirs.
struct ControlRow {
  uint8_t byte;
  uint16_t code;
};
constexpr ControlRow controlSigns[] = {
    {0, 0x0300},  {9, 0x0F09},  {28, 0x2B1C}, {29, 0x1B1D}, {30, 0x071E}, {31, 0x0C1F},
};

uint16_t controlCode(unsigned char b) {
  for (const ControlRow& row : controlSigns)
    if (row.byte == b) return row.code;
  if (b >= 1 && b <= 26) return static_cast<uint16_t>(asciiScanCode('a' + b - 1) << 8 | b);
  return b;
}

// ---- the keys that terminals send as escape sequences ----

enum class PcKey : uint8_t {
  Up, Down, Right, Left, Centre, Home, End, Insert, Delete, PageUp, PageDown,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, ShiftTab,
};

enum Modifier { modNone, modShift, modAlt, modCtrl, modifierCount };

// The PC's code for each key alone and with each modifier, and the kind the
// programs see for the key alone.
struct PcKeyRow {
  PcKey key;
  KeyKind plainKind;
  std::array<uint16_t, modifierCount> codes;  // none, Shift, Alt, Ctrl
};

constexpr PcKeyRow pcKeys[] = {
    {PcKey::Up,       KeyKind::Other, {0x4800, 0x4800, 0x9800, 0x8D00}},
    {PcKey::Down,     KeyKind::Other, {0x5000, 0x5000, 0xA000, 0x9100}},
    {PcKey::Right,    KeyKind::Other, {0x4D00, 0x4D00, 0x9D00, 0x7400}},
    {PcKey::Left,     KeyKind::Left,  {0x4B00, 0x4B00, 0x9B00, 0x7300}},
    {PcKey::Centre,   KeyKind::Other, {0x4C00, 0x4C00, 0x0000, 0x8F00}},
    {PcKey::Home,     KeyKind::Other, {0x4700, 0x4700, 0x9700, 0x7700}},
    {PcKey::End,      KeyKind::Other, {0x4F00, 0x4F00, 0x9F00, 0x7500}},
    {PcKey::Insert,   KeyKind::Other, {0x5200, 0x5200, 0xA200, 0x9200}},
    {PcKey::Delete,   KeyKind::Other, {0x5300, 0x5300, 0xA300, 0x9300}},
    {PcKey::PageUp,   KeyKind::Other, {0x4900, 0x4900, 0x9900, 0x8400}},
    {PcKey::PageDown, KeyKind::Other, {0x5100, 0x5100, 0xA100, 0x7600}},
    {PcKey::F1,       KeyKind::F1,    {0x3B00, 0x5400, 0x6800, 0x5E00}},
    {PcKey::F2,       KeyKind::Other, {0x3C00, 0x5500, 0x6900, 0x5F00}},
    {PcKey::F3,       KeyKind::Other, {0x3D00, 0x5600, 0x6A00, 0x6000}},
    {PcKey::F4,       KeyKind::Other, {0x3E00, 0x5700, 0x6B00, 0x6100}},
    {PcKey::F5,       KeyKind::Other, {0x3F00, 0x5800, 0x6C00, 0x6200}},
    {PcKey::F6,       KeyKind::Other, {0x4000, 0x5900, 0x6D00, 0x6300}},
    {PcKey::F7,       KeyKind::Other, {0x4100, 0x5A00, 0x6E00, 0x6400}},
    {PcKey::F8,       KeyKind::Other, {0x4200, 0x5B00, 0x6F00, 0x6500}},
    {PcKey::F9,       KeyKind::Other, {0x4300, 0x5C00, 0x7000, 0x6600}},
    {PcKey::F10,      KeyKind::Other, {0x4400, 0x5D00, 0x7100, 0x6700}},
    {PcKey::F11,      KeyKind::Other, {0x8500, 0x8700, 0x8B00, 0x8900}},
    {PcKey::F12,      KeyKind::Other, {0x8600, 0x8800, 0x8C00, 0x8A00}},
    {PcKey::ShiftTab, KeyKind::Other, {0x0F00, 0x0F00, 0x0F00, 0x0F00}},
};

constexpr bool rowsInKeyOrder() {
  for (std::size_t i = 0; i < std::size(pcKeys); ++i)
    if (static_cast<std::size_t>(pcKeys[i].key) != i) return false;
  return true;
}
static_assert(rowsInKeyOrder(), "the rows of pcKeys are looked up by PcKey");

// Keys named by the final byte of ESC [ ... or ESC O ... (xterm, VT100 application mode).
struct FinalRow {
  char final;
  PcKey key;
};
constexpr FinalRow byFinal[] = {
    {'A', PcKey::Up},   {'B', PcKey::Down}, {'C', PcKey::Right}, {'D', PcKey::Left},
    {'E', PcKey::Centre}, {'F', PcKey::End}, {'H', PcKey::Home},
    {'P', PcKey::F1},   {'Q', PcKey::F2},   {'R', PcKey::F3},    {'S', PcKey::F4},
    {'Z', PcKey::ShiftTab},
};

// Keys named by the number of ESC [ number ~ (VT220 and its followers); 1 and 4
// are the VT220's Find and Select, 7 and 8 rxvt's Home and End.
struct TildeRow {
  int number;
  PcKey key;
};
constexpr TildeRow byTildeNumber[] = {
    {1, PcKey::Home},  {2, PcKey::Insert}, {3, PcKey::Delete}, {4, PcKey::End},
    {5, PcKey::PageUp}, {6, PcKey::PageDown}, {7, PcKey::Home}, {8, PcKey::End},
    {11, PcKey::F1},   {12, PcKey::F2},   {13, PcKey::F3},   {14, PcKey::F4},  {15, PcKey::F5},
    {17, PcKey::F6},   {18, PcKey::F7},   {19, PcKey::F8},   {20, PcKey::F9},  {21, PcKey::F10},
    {23, PcKey::F11},  {24, PcKey::F12},
};

// The Linux console's F1 to F5: ESC [ [ letter.
constexpr FinalRow linuxConsole[] = {
    {'A', PcKey::F1}, {'B', PcKey::F2}, {'C', PcKey::F3}, {'D', PcKey::F4}, {'E', PcKey::F5},
};

// ---- results ----

DecodeResult keyOf(KeyKind kind, uint8_t ch, uint16_t code, std::size_t consumed) {
  return DecodeResult{DecodeStatus::Key, Key{kind, ch, code}, consumed};
}

DecodeResult other(uint16_t code, std::size_t consumed) {
  return keyOf(KeyKind::Other, 0, code, consumed);
}

DecodeResult escapeKey() { return keyOf(KeyKind::Escape, 27, escapeCode, 1); }

DecodeResult enterKey(std::size_t consumed) { return keyOf(KeyKind::Enter, 13, enterCode, consumed); }

DecodeResult needMore() { return DecodeResult{DecodeStatus::NeedMore, Key{}, 0}; }

DecodeResult pcKey(PcKey key, Modifier mod, std::size_t consumed) {
  const PcKeyRow& row = pcKeys[static_cast<int>(key)];
  if (mod == modNone && row.plainKind != KeyKind::Other)
    return keyOf(row.plainKind, 0, row.codes[mod], consumed);
  return other(row.codes[mod], consumed);
}

template <typename Row, std::size_t n, typename Name>
const Row* findRow(const Row (&rows)[n], Name name, Name Row::*field) {
  for (const Row& row : rows)
    if (row.*field == name) return &row;
  return nullptr;
}

// xterm modifier parameter: 1 + (shift 1, alt 2, ctrl 4); a missing one is 1.
Modifier modifierOf(int param) {
  if (param <= 1) return modNone;
  int bits = param - 1;
  if (bits & 4) return modCtrl;
  if (bits & 2) return modAlt;
  return modShift;
}

// A key sent as a final letter after ESC O or after ESC [ with its parameters.
DecodeResult finalKey(char f, Modifier mod, std::size_t consumed) {
  if (const FinalRow* row = findRow(byFinal, f, &FinalRow::final)) return pcKey(row->key, mod, consumed);
  return other(0, consumed);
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
    if (const TildeRow* row = findRow(byTildeNumber, nums[0], &TildeRow::number))
      return pcKey(row->key, mod, consumed);
    return other(0, consumed);
  }
  if (nums[0] > 1) return other(0, consumed);
  return finalKey(f, mod, consumed);
}

bool isFinalByte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// Sequences longer than this are not keys any terminal sends; they are taken as one
// Other key rather than held back indefinitely.
constexpr std::size_t longestSequence = 32;

DecodeResult decodeEscape(std::string_view in, bool final) {
  if (in.size() == 1) return final ? escapeKey() : needMore();
  unsigned char intro = static_cast<unsigned char>(in[1]);
  if (intro != '[' && intro != 'O') {
    // Escape typed before another key: the other key stays for the next read.
    return escapeKey();
  }
  if (in.size() == 2) return final ? other(0, 2) : needMore();
  unsigned char next = static_cast<unsigned char>(in[2]);
  if (intro == '[' && next == '[') {
    if (in.size() == 3) return final ? other(0, 3) : needMore();
    char f = in[3];
    if (const FinalRow* row = findRow(linuxConsole, f, &FinalRow::final)) return pcKey(row->key, modNone, 4);
    return isFinalByte(static_cast<unsigned char>(f)) ? other(0, 4) : other(0, 3);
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
    if (i == 2) return escapeKey();
    return other(0, i);
  }
  if (intro == 'O') {
    int mod = i > 2 ? in[i - 1] - '0' : 1;
    return finalKey(static_cast<char>(f), modifierOf(mod), i + 1);
  }
  std::string_view params = in.substr(2, i - 2);
  bool intermediates = !params.empty() && params.back() >= 0x20 && params.back() <= 0x2F;
  return csiKey(params, intermediates, static_cast<char>(f), i + 1);
}

// A byte above 127: a UTF-8 character, which is the PC's key of that character
// when code page 437 has it.
DecodeResult decodeUtf8(std::string_view in, bool final) {
  Utf8Char c = readUtf8(in);
  switch (c.status) {
    case Utf8Char::Valid: return other(cp437HighByte(c.codePoint), c.length);
    case Utf8Char::BadLead: return other(static_cast<unsigned char>(in[0]), 1);
    case Utf8Char::Broken: return other(0, c.length);
    case Utf8Char::Truncated: return final ? other(0, c.length) : needMore();
  }
  return other(0, 1);
}

}  // namespace

DecodeResult decodeKey(std::string_view bytes, bool final) {
  if (bytes.empty()) return needMore();
  unsigned char b = static_cast<unsigned char>(bytes[0]);
  if (b == 0x1B) return decodeEscape(bytes, final);
  if (b == '\r') return enterKey(bytes.size() > 1 && bytes[1] == '\n' ? 2 : 1);  // CR LF is one Enter
  if (b == '\n') return enterKey(1);
  if (b == 8 || b == 127) return keyOf(KeyKind::Backspace, 8, backspaceCode, 1);
  if (b >= 32 && b < 127)
    return keyOf(KeyKind::Char, b, static_cast<uint16_t>(asciiScanCode(b) << 8 | b), 1);
  if (b < 32) return other(controlCode(b), 1);
  return decodeUtf8(bytes, final);
}

}  // namespace meridot
