// A whole file's bytes, read or written at once.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace meridot::test {

// The bytes of the file ("" when it cannot be read).
inline std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeAll(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace meridot::test
