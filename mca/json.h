// A JSON reader for the results meridot-mca writes, so that a stored result
// places the individuals of a new survey (--project).
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace meridot::mca {

struct JsonValue {
  enum class Kind { Null, Boolean, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;                 // Array
  std::map<std::string, JsonValue> members;     // Object
  // The member of that name; a Null value when there is none.
  const JsonValue& operator[](const std::string& key) const;
};

// Parses a whole JSON text; throws std::runtime_error with the byte offset of
// what is wrong.
JsonValue parseJson(const std::string& text);

}  // namespace meridot::mca
