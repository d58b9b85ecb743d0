#include "common/text437.h"

#include <cstdint>

namespace meridot {

namespace {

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

std::string screenFormOf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    Utf8Char c = readUtf8(text.substr(i));
    if (c.status != Utf8Char::Valid) {  // a byte that starts no character
      ++i;
      out.push_back('?');
      continue;
    }
    i += c.length;
    long cp = static_cast<long>(c.codePoint);
    if (cp == '\t' || cp == '\r' || cp == '\n') cp = ' ';
    if (cp >= 32 && cp < 127) {
      out.push_back(static_cast<char>(cp));
    } else if (uint8_t b = cp437HighByte(static_cast<char32_t>(cp))) {
      out.push_back(static_cast<char>(b));
    } else if (std::string_view plain = plainForm(cp); !plain.empty()) {
      out += plain;
    } else {
      out.push_back('?');
    }
  }
  return out;
}

}  // namespace meridot
