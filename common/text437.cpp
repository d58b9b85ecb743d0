#include "common/text437.h"

#include <map>

#include "common/terminal.h"

namespace meridot {

long decodeUtf8At(std::string_view text, std::size_t& i) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  const int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra)) return -1;
  long cp = b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((c & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr long least[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

namespace {

// The bytes 128 to 255 of code page 437 by the code point of their glyph.
const std::map<long, char>& highBytes() {
  static const std::map<long, char> table = [] {
    std::map<long, char> t;
    for (int b = 128; b <= 255; ++b) {
      std::string_view glyph = cp437ToUtf8(static_cast<unsigned char>(b));
      std::size_t i = 0;
      t.emplace(decodeUtf8At(glyph, i), static_cast<char>(b));
    }
    return t;
  }();
  return table;
}

// The letter without its accent of U+00C0 to U+017F, for those code page 437 lacks.
constexpr std::string_view latinLetters =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

// The plain form of a character code page 437 lacks; empty when there is none.
std::string_view plainForm(long cp) {
  switch (cp) {
    case 0x152: return "OE";
    case 0x153: return "oe";
    case 0x132: return "IJ";
    case 0x133: return "ij";
    case 0xDE: return "Th";
    case 0xFE: return "th";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return "-";
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: return "\"";
    case 0x2039: return "<";
    case 0x203A: return ">";
    case 0x2026: return "...";
    case 0x2002: case 0x2003: case 0x2009: case 0x200A: case 0x202F: return " ";
    default: break;
  }
  if (cp >= 0xC0 && cp < 0x180) return latinLetters.substr(static_cast<std::size_t>(cp - 0xC0), 1);
  return {};
}

}  // namespace

std::string utf8FromCp437(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += cp437ToUtf8(static_cast<unsigned char>(c));
  return out;
}

bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (decodeUtf8At(text, i) < 0) return false;
  return true;
}

std::string screenFormOf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    long cp = decodeUtf8At(text, i);
    if (cp < 0) {  // a byte that starts no character
      ++i;
      out.push_back('?');
      continue;
    }
    if (cp == '\t' || cp == '\r' || cp == '\n') cp = ' ';
    if (cp >= 32 && cp < 127) {
      out.push_back(static_cast<char>(cp));
    } else if (auto it = highBytes().find(cp); it != highBytes().end()) {
      out.push_back(it->second);
    } else if (std::string_view plain = plainForm(cp); !plain.empty()) {
      out += plain;
    } else {
      out.push_back('?');
    }
  }
  return out;
}

}  // namespace meridot
