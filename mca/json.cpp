/*
 * Reads a JSON text by recursive descent into a tree of JsonValue. parseJson runs one Parser over
 * the whole text; value() chooses a branch from the next characters and calls itself for members
 * and elements. The position only moves forward, and an error at any depth throws with the byte
 * reached, so no partial tree comes back.
 */
#include "mca/json.h"

#include <charconv>
#include <stdexcept>

#include "common/cp437.h"

namespace meridot::mca {

namespace {

struct Parser {
  const std::string& s;
  std::size_t at = 0;

  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(std::string(what) + " at byte " + std::to_string(at));
  }
  void space() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t')) ++at;
  }
  bool take(char c) {
    space();
    if (at < s.size() && s[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail("unexpected text");
  }

  unsigned hex4() {
    if (at + 4 > s.size()) fail("a short \\u escape");
    unsigned v = 0;
    // from_chars stops at the first character that is not a hexadecimal digit, so the end is
    // checked too: "12G4" would otherwise pass as 0x12.
    auto [e, ec] = std::from_chars(s.data() + at, s.data() + at + 4, v, 16);
    if (ec != std::errc() || e != s.data() + at + 4) fail("a bad \\u escape");
    at += 4;
    return v;
  }
  std::string string() {
    expect('"');
    std::string out;
    while (at < s.size() && s[at] != '"') {
      char c = s[at++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at >= s.size()) break;
      c = s[at++];
      switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          unsigned cp = hex4();
          // A character above U+FFFF comes as two escapes, each carrying ten bits: D83D then DE00
          // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
          if (cp >= 0xD800 && cp < 0xDC00 && at + 1 < s.size() && s[at] == '\\' && s[at + 1] == 'u') {
            at += 2;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
          }
          appendUtf8(out, cp);
          break;
        }
        // An escaped quote, backslash or slash stands for itself.
        default: out += c;
      }
    }
    if (at >= s.size()) fail("a string left open");
    ++at;
    return out;
  }
  JsonValue value() {
    space();
    if (at >= s.size()) fail("the text ends early");
    JsonValue v;
    const char c = s[at];
    if (c == '{') {
      ++at;
      v.kind = JsonValue::Kind::Object;
      if (take('}')) return v;
      do {
        space();
        std::string key = string();
        expect(':');
        // A repeated key keeps its last value.
        v.members[key] = value();
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      ++at;
      v.kind = JsonValue::Kind::Array;
      if (take(']')) return v;
      do v.items.push_back(value());
      while (take(','));
      expect(']');
    } else if (c == '"') {
      v.kind = JsonValue::Kind::String;
      v.text = string();
    } else if (s.compare(at, 4, "true") == 0 || s.compare(at, 5, "false") == 0) {
      v.kind = JsonValue::Kind::Boolean;
      v.boolean = s[at] == 't';
      at += v.boolean ? 4 : 5;
    } else if (s.compare(at, 4, "null") == 0) {
      // v is Null from the start, so only the position moves.
      at += 4;
    } else {
      v.kind = JsonValue::Kind::Number;
      // Reads as far as the number goes: in "12.5," the position ends on the comma, which the
      // caller then takes.
      auto [e, ec] = std::from_chars(s.data() + at, s.data() + s.size(), v.number);
      if (ec != std::errc()) fail("not a value");
      at = static_cast<std::size_t>(e - s.data());
    }
    return v;
  }
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
  // Static, because the reference returned must outlive the call; chained lookups through an
  // absent name thus end in Null.
  static const JsonValue none;
  auto it = members.find(key);
  return it == members.end() ? none : it->second;
}

JsonValue parseJson(const std::string& text) {
  Parser p{text};
  JsonValue v = p.value();
  p.space();
  if (p.at != text.size()) p.fail("text after the document");
  return v;
}

}  // namespace meridot::mca
