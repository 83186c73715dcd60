#include "imagelist/file_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include "engine/display_name.h"
#include "imagelist/texts.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReadOnly = texts::kReadOnlyReason;
constexpr const char* kFolder = texts::kFolderReason;
constexpr const char* kChanged = texts::kPathChangedReason;

FileIdentity IdentityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino};
}

std::string SystemReason(int error) {
  return std::system_category().message(error);
}

// The path with every link resolved, or empty when it cannot be resolved.
std::string Resolved(const fs::path& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : std::string();
}

// Folder and last part of an absolute path without links.
std::pair<std::string, std::string> Split(const std::string& real) {
  const std::size_t slash = real.rfind('/');
  if (slash == std::string::npos) return {};
  return {slash == 0 ? std::string("/") : real.substr(0, slash), real.substr(slash + 1)};
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // Takes `fd` in place of the one held, keeping errno as `fd`'s opening left it.
  void Reset(int fd) {
    const int error = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    errno = error;
  }
  int Release() { return std::exchange(fd_, -1); }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens an absolute folder path one part at a time, never following a link:
// a link in place of any folder of the path makes it fail (ELOOP or ENOTDIR).
int OpenWithoutLinks(const std::string& folder) {
  Descriptor fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::size_t at = 1;
  while (fd.get() >= 0 && at < folder.size()) {
    std::size_t end = folder.find('/', at);
    if (end == std::string::npos) end = folder.size();
    const std::string part = folder.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    fd.Reset(::openat(fd.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return fd.Release();
}

// Removes `place.Name` from the folder it was found in. `entry`, when given,
// is the entry the name must still be. With `checkOnly` nothing is removed:
// the result says whether it would have been.
RemovalResult RemoveFrom(const FilePlace& place, const FileStamp* entry, bool checkOnly = false) {
  if (place.Folder.empty()) return {false, kChanged};
  const Descriptor folder(OpenWithoutLinks(place.Folder));
  if (folder.get() < 0) {
    // A folder that is gone took the file with it; anything else in the way
    // (a link or a file put in place of a folder) means the path changed.
    if (errno == ENOENT) return {};
    return {false,
            errno == ELOOP || errno == ENOTDIR ? std::string(kChanged) : SystemReason(errno)};
  }
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0) return {false, SystemReason(errno)};
  if (!(IdentityOf(st) == place.FolderId)) return {false, kChanged};
  if (::fstatat(folder.get(), place.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? RemovalResult{} : RemovalResult{false, SystemReason(errno)};
  }
  if (S_ISDIR(st.st_mode)) return {false, kFolder};
  // A file that nobody may write has been protected by its owner (which also
  // changed its stamp, when that happened after it was shown).
  if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return {false, kReadOnly};
  }
  if (entry != nullptr && !(StampOf(st) == *entry)) return {false, kChanged};
  if (checkOnly) {
    if (::access(place.Folder.c_str(), W_OK | X_OK) != 0) return {false, SystemReason(errno)};
    return {true, {}};
  }
  if (::unlinkat(folder.get(), place.Name.c_str(), 0) != 0) {
    return errno == ENOENT ? RemovalResult{} : RemovalResult{false, SystemReason(errno)};
  }
  return {true, {}};
}

}  // namespace

FilePlace PlaceOf(const fs::path& path) {
  FilePlace place;
  place.Name = path.filename().native();
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string folder = Resolved(parent);
  struct stat st {};
  if (folder.empty() || place.Name.empty() || ::stat(folder.c_str(), &st) != 0) return place;
  place.Folder = folder;
  place.FolderId = IdentityOf(st);
  return place;
}

ShownFile LookAtShownFile(const fs::path& path, const FileStamp& shown) {
  ShownFile file;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !(StampOf(st) == shown)) {
    return file;  // the name leads elsewhere now: what was shown cannot be named
  }
  file.Place = PlaceOf(path);
  if (::lstat(path.c_str(), &st) != 0 || file.Place.Folder.empty()) return file;
  file.Entry = StampOf(st);
  file.IsLink = S_ISLNK(st.st_mode);
  const auto [finalFolder, finalName] = Split(Resolved(path));
  if (finalFolder.empty() || ::stat(finalFolder.c_str(), &st) != 0) return file;
  file.FinalFolderId = IdentityOf(st);
  file.FinalName = finalName;
  file.Known = true;
  return file;
}

bool RemovingLosesFirst(const ShownFile& first, const ShownFile& second) {
  // Removing a link loses nothing; otherwise the second name's own entry
  // must not be the one the first name leads to.
  if (!first.Known || !second.Known || second.IsLink) return false;
  return first.FinalFolderId == second.Place.FolderId && first.FinalName == second.Place.Name;
}

RemovalResult RemoveShownFile(const ShownFile& shown) {
  if (!shown.Known) return {false, kChanged};
  return RemoveFrom(shown.Place, &shown.Entry);
}

RemovalResult WouldRemoveShownFile(const ShownFile& shown) {
  if (!shown.Known) return {false, kChanged};
  return RemoveFrom(shown.Place, &shown.Entry, true);
}

RemovalResult RemoveListedFile(const FilePlace& place) {
  return RemoveFrom(place, nullptr);
}

std::string ProblemReport(const std::string& heading, const std::vector<FileProblem>& problems) {
  std::string text = heading;
  for (const FileProblem& p : problems) {
    text += '\n';
    text += DisplayPath(p.Path);
    text += ": ";
    text += p.Message;
  }
  return text;
}

}  // namespace velmora
