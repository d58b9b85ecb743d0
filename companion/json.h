// A small JSON reader for the results the companions read (meridot-ca's and
// meridot-mca's documents): the whole text into a tree of values, with the
// line of the first fault in the Failure it throws.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace meridot::companion {

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;                              // a string
  std::vector<JsonValue> items;                  // an array
  std::vector<JsonMember> members;               // an object, in the order written

  bool isNull() const { return kind == Kind::Null; }
  bool isNumber() const { return kind == Kind::Number; }
  bool isArray() const { return kind == Kind::Array; }
  bool isObject() const { return kind == Kind::Object; }
  bool isString() const { return kind == Kind::String; }
  // The member of that name, or nullptr (an object only).
  const JsonValue* find(std::string_view name) const;
  // The member of that name, or a null value when there is none (or this is
  // no object), so that a path of names reads through missing members.
  const JsonValue& operator[](std::string_view name) const;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// Parses a whole JSON text (RFC 8259; UTF-8). Failure names `source`, the
// line and what is wrong.
JsonValue parseJson(std::string_view text, const std::string& source);

// A JSON string literal of UTF-8 text; forHtml writes '<' as \u003c, so that
// the text may stand inside an HTML <script> element.
std::string jsonQuoted(std::string_view text, bool forHtml = false);

}  // namespace meridot::companion
