/*
 * Reads a JSON text into a tree of JsonValue in one pass, and writes strings back as JSON
 * literals. parseJson runs a JsonParser over the text: document() calls value(), which calls
 * itself for nested arrays and objects, and all the reading methods move the one shared position
 * at_ forward. There is no error recovery, as the first fault throws a Failure whose line number
 * is counted from at_. The lookups on JsonValue are lenient instead, so callers can follow a path
 * of names and test only the end of it.
 */
#include "companion/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/cp437.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::companion {

const JsonValue* JsonValue::find(std::string_view name) const {
  // Members are searched in the order written, so the first of two equal names is the one found.
  for (const JsonMember& m : members)
    if (m.name == name) return &m.value;
  return nullptr;
}

const JsonValue& JsonValue::operator[](std::string_view name) const {
  // One shared null value serves every failed lookup; being static, it can be returned by
  // reference and looked up in again.
  static const JsonValue none;
  const JsonValue* found = find(name);
  return found ? *found : none;
}

namespace {

class JsonParser {
 public:
  // The parser keeps a view of the text and a reference to the source name, so both must outlive
  // it.
  JsonParser(std::string_view text, const std::string& source) : s_(text), source_(source) {}

  JsonValue document() {
    JsonValue v = value(0);
    blanks();
    // Anything but blanks after the first value is a fault, so two documents in a row are refused.
    if (at_ != s_.size()) fail(_("text after the end of the document"));
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    std::size_t line = 1;
    // Lines are counted only when something fails, which keeps the normal reading free of that
    // work.
    for (std::size_t k = 0; k < at_ && k < s_.size(); ++k) line += s_[k] == '\n';
    throw Failure(fill(_("{}, line {}: not JSON as meridot-ca and meridot-mca write it: {}"), {source_, std::to_string(line), what}));
  }
  void blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  bool take(char c) {
    blanks();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail(fill(_("'{}' expected"), {std::string(1, c)}));
  }
  // Leaves at_ in place when the word does not match, so that value() can try the next one.
  // Letters run on to a word, as in "truex", are caught by whoever expects a comma, a bracket or
  // the end next.
  bool word(std::string_view w) {
    if (s_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  JsonValue value(int depth) {
    // Each level of nesting is a recursive call, so the limit keeps a hostile or broken document
    // from exhausting the stack.
    if (depth > 64) fail(_("nested too deeply"));
    blanks();
    if (at_ >= s_.size()) fail(_("the document ends too soon"));
    JsonValue v;
    const char c = s_[at_];
    if (c == '{') {
      ++at_;
      v.kind = JsonValue::Kind::Object;
      // The empty object is settled here; after this a member must follow, also after each comma,
      // so a trailing comma is refused.
      if (take('}')) return v;
      do {
        blanks();
        if (at_ >= s_.size() || s_[at_] != '"') fail(_("a member name expected"));
        std::string key = string();
        expect(':');
        JsonValue member = value(depth + 1);
        v.members.push_back(JsonMember{std::move(key), std::move(member)});
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      ++at_;
      v.kind = JsonValue::Kind::Array;
      if (take(']')) return v;
      do v.items.push_back(value(depth + 1));
      while (take(','));
      expect(']');
    } else if (c == '"') {
      v.kind = JsonValue::Kind::String;
      v.text = string();
    } else if (word("true")) {
      v.kind = JsonValue::Kind::Boolean;
      v.boolean = true;
    } else if (word("false")) {
      // The boolean is already false by default, just as the null branch below has nothing to set.
      v.kind = JsonValue::Kind::Boolean;
    } else if (word("null")) {
    } else {
      v.kind = JsonValue::Kind::Number;
      v.number = number();
    }
    return v;
  }

  // Checks the form of the number by hand first, because strtod alone would also take forms such
  // as "inf" or hexadecimal. The copy gives strtod the terminating zero that a view lacks.
  double number() {
    const std::size_t start = at_;
    auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    if (!digits()) fail(_("a value expected"));
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (!digits()) fail(_("digits expected after the point"));
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!digits()) fail(_("digits expected in the exponent"));
    }
    const std::string text(s_.substr(start, at_ - start));
    return std::strtod(text.c_str(), nullptr);
  }

  // Reads exactly four digits and leaves at_ after them; the length is checked once, before the
  // loop.
  unsigned hex4() {
    if (at_ + 4 > s_.size()) fail(_("a cut escape"));
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[at_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
      else fail(_("a wrong \\u escape"));
    }
    return v;
  }



  // Must be called with at_ on the opening quote, as both callers in value() make sure.
  std::string string() {
    ++at_;  // the opening quote
    std::string out;
    for (;;) {
      if (at_ >= s_.size()) fail(_("a string is not closed"));
      const char c = s_[at_++];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20) fail(_("a control character in a string"));
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) fail(_("a string is not closed"));
      const char e = s_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(at_, 2) == "\\u") {
            at_ += 2;
            const unsigned low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail(_("a wrong \\u escape"));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xD800 && cp < 0xE000) {
            fail(_("a wrong \\u escape"));
          }
          appendUtf8(out, cp);
          break;
        }
        default: fail(_("a wrong escape in a string"));
      }
    }
    // Checked once on the finished string, since the raw bytes were copied one at a time.
    if (!isValidUtf8(out)) fail(_("a string is not UTF-8 text"));
    return out;
  }

  std::string_view s_;
  const std::string& source_;
  std::size_t at_ = 0;
};

}  // namespace

JsonValue parseJson(std::string_view text, const std::string& source) { return JsonParser(text, source).document(); }

std::string jsonQuoted(std::string_view text, bool forHtml) {
  std::string q = "\"";
  // The bytes are taken as unsigned so that those of multibyte characters, 0x80 and above, do not
  // pass for control characters; they are copied as they are.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c < 0x20 || (forHtml && c == '<')) {
      // Room for the six characters of the escape and the terminating zero.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      q += buf;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + "\"";
}

}  // namespace meridot::companion
