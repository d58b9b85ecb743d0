// A fresh folder for one test, removed afterwards; optionally made the current folder.
#pragma once
#include <filesystem>
#include <string>

namespace meridot::test {

class TempFolder {
 public:
  explicit TempFolder(bool enter = true);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes bytes to a file of the folder.
  void write(const std::string& name, const std::string& bytes) const;
  // The bytes of a file of the folder ("" when it does not exist).
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Links the built program files of the suite into the folder.
  void linkPrograms() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
  bool entered_;
};

}  // namespace meridot::test
