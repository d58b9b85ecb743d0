// The bytes of table files, written out by hand for the tests to compare with.
#pragma once
#include <string>
#include <vector>

namespace meridot::test {

// Every text on a line of its own, each line ending in CR LF.
inline std::string fileLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// The stacked form: L and C on lines of their own, then the values.
inline std::string stacked(const std::string& l, const std::string& c, std::vector<std::string> values) {
  values.insert(values.begin(), {l, c});
  return fileLines(values);
}

// The zoned form: L, blanks up to the next 14-column zone, C, then the values.
inline std::string zoned(const std::string& l, const std::string& c, const std::vector<std::string>& values) {
  std::string header = l;
  header.append(14 - header.size() % 14, ' ');
  return header + c + "\r\n" + fileLines(values);
}

}  // namespace meridot::test
