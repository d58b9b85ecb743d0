/*
 * Translates between code page 437 bytes and UTF-8 by table lookup one way and binary search the
 * other. The glyph tables are the single source for both directions: the reverse table is built
 * from the upper glyphs by the same decoder that reads outside text. That decoder classifies one
 * character at a time, and the validity check simply repeats it until the text is used up. Apart
 * from the reverse table, filled on first use, nothing is kept between calls.
 */
#include "common/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace meridot {

namespace {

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

// Bytes that follow a lead byte; 0 for a byte that starts no character.
std::size_t continuationCount(unsigned char lead) {
  // C0 and C1 are left out because they could only begin overlong forms of ASCII, and F5 and above
  // would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

// The second byte of a sequence: besides being a continuation byte, it rules out
// the overlong forms, the surrogates and the code points above U+10FFFF.
bool secondByteFits(unsigned char lead, unsigned char c) {
  // For example, E0 9F BF would spell U+07FF, which fits in two bytes, and ED A0 80 would be the
  // surrogate U+D800.
  if (lead == 0xE0) return c >= 0xA0;
  if (lead == 0xED) return c <= 0x9F;
  if (lead == 0xF0) return c >= 0x90;
  if (lead == 0xF4) return c <= 0x8F;
  return true;
}

}  // namespace

std::string_view cp437ToUtf8(unsigned char ch) {
  if (ch < 32) return lowGlyphs[ch];
  // The view covers one character of a static array, so it stays valid after the return.
  if (ch < 127) return std::string_view(&printable[ch - 32], 1);
  if (ch == 127) return "⌂";
  return highGlyphs[ch - 128];
}

std::string cp437ToUtf8Text(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += cp437ToUtf8(static_cast<unsigned char>(c));
  return out;
}

Utf8Char readUtf8(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return Utf8Char{Utf8Char::Valid, lead, 1};
  std::size_t extra = continuationCount(lead);
  if (extra == 0) return Utf8Char{Utf8Char::BadLead, 0, 1};
  // The mask keeps the lead's payload: 5, 4 or 3 bits for 1, 2 or 3 following bytes. C3 A9 gives
  // 3, then 3 * 64 + 41 = 233, the letter é.
  char32_t cp = lead & (0x3F >> extra);
  for (std::size_t i = 1; i <= extra; ++i) {
    if (i >= text.size()) return Utf8Char{Utf8Char::Truncated, 0, i};
    auto c = static_cast<unsigned char>(text[i]);
    // The length returned excludes the offending byte, so a caller can resume reading at it.
    if ((c & 0xC0) != 0x80 || (i == 1 && !secondByteFits(lead, c)))
      return Utf8Char{Utf8Char::Broken, 0, i};
    cp = (cp << 6) | (c & 0x3F);
  }
  return Utf8Char{Utf8Char::Valid, cp, extra + 1};
}

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    Utf8Char c = readUtf8(text);
    if (c.status != Utf8Char::Valid) return false;
    text.remove_prefix(c.length);
  }
  return true;
}

uint8_t cp437HighByte(char32_t codePoint) {
  // (code point, byte) for the bytes 128 to 255, in the order of the code points.
  static const auto table = [] {
    std::array<std::pair<char32_t, uint8_t>, 128> t{};
    for (int i = 0; i < 128; ++i) t[i] = {readUtf8(highGlyphs[i]).codePoint, static_cast<uint8_t>(128 + i)};
    // The binary search below needs this order; the glyphs stand in byte order, not code point
    // order.
    std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return t;
  }();
  auto it = std::lower_bound(table.begin(), table.end(), codePoint,
                             [](const auto& e, char32_t cp) { return e.first < cp; });
  // Zero cannot be mistaken for a match, since the table's bytes start at 128; ASCII characters
  // also give 0.
  return it != table.end() && it->first == codePoint ? it->second : 0;
}

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+2502 becomes E2 94 82: the top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace meridot
