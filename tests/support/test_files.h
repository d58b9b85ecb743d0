// Files for the tests: a whole file's bytes read or written at once, and the
// kinds of files that are not regular files.
#pragma once
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// A character device at p: a null device of the test's own where the system
// lets the test make one (the superuser), so that a program that wrongly
// replaced it would not replace the machine's; otherwise a link to /dev/null,
// which a user other than the superuser cannot replace anyway.
inline void makeDevice(const std::filesystem::path& p) {
  if (mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return;
  std::filesystem::create_symlink("/dev/null", p);
}

// A socket bound at p, closed again: its name stays.
inline void makeSocket(const std::filesystem::path& p) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(p.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, p.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  ::close(s);
}

}  // namespace meridot::test
