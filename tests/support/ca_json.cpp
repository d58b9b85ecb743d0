#include "support/ca_json.h"

#include <cmath>
#include <cstdlib>

namespace meridot::test {

std::vector<double> jsonNumbers(const std::string& json, const std::string& key) {
  const std::string quoted = "\"" + key + "\"";
  std::size_t at = json.find(quoted);
  if (at == std::string::npos) return {};
  at += quoted.size();
  auto skipSpace = [&] {
    while (at < json.size() && (json[at] == ' ' || json[at] == '\t' || json[at] == '\n' || json[at] == '\r')) ++at;
  };
  skipSpace();
  if (at >= json.size() || json[at] != ':') return {};
  ++at;
  skipSpace();
  if (at >= json.size() || json[at] != '[') return {};
  ++at;
  std::vector<double> values;
  for (;;) {
    skipSpace();
    if (at < json.size() && json[at] == ']') return values;
    const char* start = json.c_str() + at;
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    if (end == start) return {};
    values.push_back(v);
    at += static_cast<std::size_t>(end - start);
    skipSpace();
    if (at < json.size() && json[at] == ',') ++at;
    else if (at >= json.size() || json[at] != ']') return {};
  }
}

std::vector<double> singularValuesFromJson(const std::string& json) {
  std::vector<double> values = jsonNumbers(json, "eigenvalues");
  for (double& v : values) v = std::sqrt(v);
  return values;
}

}  // namespace meridot::test
