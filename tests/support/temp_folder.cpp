/*
 * Makes a folder of its own under the system's temporary folder and, when asked, enters it;
 * destruction goes back to the previous folder and deletes the tree. The names given to the other
 * methods are taken relative to that folder.
 */
#include "support/temp_folder.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "common/program_names.h"

namespace meridot::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(bool enter) : entered_(enter) {
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          ("meridot-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // A process number can come round again, so leftovers under the same name are cleared first.
  fs::remove_all(path_);
  fs::create_directories(path_);
  if (enter) {
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
}

TempFolder::~TempFolder() {
  // Errors are collected and dropped, because a destructor must not throw.
  std::error_code ec;
  if (entered_) fs::current_path(previous_, ec);
  fs::remove_all(path_, ec);
}

void TempFolder::write(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ / name, std::ios::binary) << bytes;
}

std::string TempFolder::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in) return "";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempFolder::exists(const std::string& name) const {
  std::error_code ec;
  // Looks at the name itself, so a link to nothing still exists.
  return fs::exists(fs::symlink_status(path_ / name, ec));
}

void TempFolder::linkPrograms() const {
  for (std::string_view program : programFileNames) {
    fs::path exe = fs::path(MERIDOT_SUITE_DIR) / program;
    std::error_code ec;
    if (fs::exists(exe)) fs::create_symlink(exe, path_ / program, ec);
  }
}

}  // namespace meridot::test
