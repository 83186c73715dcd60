#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmora::test {

namespace {

std::filesystem::path MadeTemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The tests' own data home, so that the files they delete go to a trash of
// their own, never to the user's: made before the first test folder, gone
// with the process.
struct OwnDataHome {
  std::filesystem::path path = MadeTemporaryFolder();
  OwnDataHome() { ::setenv("XDG_DATA_HOME", path.c_str(), 1); }
  ~OwnDataHome() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

TempDir::TempDir() {
  static const OwnDataHome dataHome;
  path_ = MadeTemporaryFolder();
}

TempDir::~TempDir() {
  // Tests may leave read-only folders behind; make them writable so removal succeeds.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::Stems() const {
  std::vector<std::string> stems;
  for (const auto& e : std::filesystem::directory_iterator(path_)) stems.push_back(e.path().stem());
  std::sort(stems.begin(), stems.end());
  return stems;
}

}  // namespace velmora::test
