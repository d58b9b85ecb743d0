/*
 * Picks numbers out of a JSON text by searching for quoted keys and counting braces, without
 * building a tree. The list is found first, then each of its objects is searched for the field
 * within its own span.
 */
#include "support/ca_json.h"

#include <cmath>
#include <cstdlib>

namespace meridot::test {

namespace {

// Where the value under `"name":` begins, searching from `at` up to `end`.
std::size_t valueOf(const std::string& json, const std::string& name, std::size_t at, std::size_t end) {
  const std::string quoted = "\"" + name + "\"";
  at = json.find(quoted, at);
  if (at == std::string::npos || at >= end) return std::string::npos;
  at += quoted.size();
  while (at < end && (json[at] == ' ' || json[at] == '\n' || json[at] == '\r' || json[at] == '\t')) ++at;
  // The first match decides: a quoted name with no colon after it ends the search.
  if (at >= end || json[at] != ':') return std::string::npos;
  ++at;
  while (at < end && (json[at] == ' ' || json[at] == '\n' || json[at] == '\r' || json[at] == '\t')) ++at;
  return at;
}

}  // namespace

std::vector<double> jsonListField(const std::string& json, const std::string& key, const std::string& field) {
  std::size_t at = valueOf(json, key, 0, json.size());
  if (at == std::string::npos || json[at] != '[') return {};
  // The objects of the list, between their braces; strings hold no braces here.
  std::vector<double> values;
  int depth = 0;
  std::size_t open = 0;
  for (++at; at < json.size(); ++at) {
    const char c = json[at];
    if (c == ']' && depth == 0) return values;
    // Only outermost braces delimit an object: for {"a": {"b": 1}} depth goes 1, 2, 1, 0.
    if (c == '{' && depth++ == 0) open = at;
    if (c == '}' && --depth == 0) {
      const std::size_t v = valueOf(json, field, open, at);
      if (v == std::string::npos) return {};
      char* end = nullptr;
      values.push_back(std::strtod(json.c_str() + v, &end));
      // strtod leaves end at the start when it reads no number, and the whole result is then
      // dropped.
      if (end == json.c_str() + v) return {};
    }
  }
  // The text ended before the list's closing bracket, so the values gathered are not returned.
  return {};
}

std::vector<double> singularValuesFromJson(const std::string& json) {
  std::vector<double> values = jsonListField(json, "eigenvalues", "value");
  for (double& v : values) v = std::sqrt(v);
  return values;
}

}  // namespace meridot::test
