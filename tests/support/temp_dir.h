#pragma once
// A fresh temporary folder per test, removed with everything in it afterwards.

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  // Names in the folder without their extensions, sorted: "a", "b" for a.jpg, b.jpg.
  std::vector<std::string> Stems() const;

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::test
