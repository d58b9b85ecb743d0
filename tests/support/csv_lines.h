// The lines of the CSV files the tests read (fixtures and what the programs
// write): fields split at the commas outside quotes, the quotes taken off.
#pragma once
#include <sstream>
#include <string>
#include <vector>

namespace meridot::test {

inline std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> out{""};
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// Every line after the first (the header), as its fields.
inline std::vector<std::vector<std::string>> csvLines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::vector<std::string>> out;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) out.push_back(csvFields(line));
  return out;
}

}  // namespace meridot::test
