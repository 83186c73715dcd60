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
#include "imagelist/folder_walk.h"
#include "imagelist/texts.h"
#include "imagelist/trash.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReadOnly = texts::kReadOnlyReason;
constexpr const char* kFolder = texts::kFolderReason;
constexpr const char* kChanged = texts::kPathChangedReason;
constexpr const char* kFirstUnknown = texts::kFirstUnknownReason;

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

// What becomes of a name that passed the checks.
enum class Act { Check, Unlink, Trash };

// Removes `place.Name` from the folder it was found in. `entry`, when given,
// is the entry the name must still be. With Act::Check nothing is removed:
// the result says whether it would have been.
RemovalResult RemoveFrom(const FilePlace& place, const FileStamp* entry, Act act) {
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
  if (act == Act::Check) {
    if (::access(place.Folder.c_str(), W_OK | X_OK) != 0) return {false, SystemReason(errno)};
    return {true, {}};
  }
  if (act == Act::Trash) return MoveToTrash(folder.get(), place.Folder, place.Name, st);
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

std::optional<EntryId> FinalEntryOf(const fs::path& path) {
  const auto [folder, name] = Split(Resolved(path));
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return EntryId{IdentityOf(st), name};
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
  const std::optional<EntryId> final = FinalEntryOf(path);
  if (!final) return file;
  file.Final = *final;
  file.Known = true;
  return file;
}

RemovalResult RemoveShownFile(const ShownFile& shown) {
  if (!shown.Known) return {false, kChanged};
  return RemoveFrom(shown.Place, &shown.Entry, Act::Unlink);
}

RemovalResult TrashShownFile(const ShownFile& shown) {
  if (!shown.Known) return {false, kChanged};
  return RemoveFrom(shown.Place, &shown.Entry, Act::Trash);
}

RemovalResult RemoveSecondOfPair(const fs::path& firstPath, const ShownFile& first,
                                 const ShownFile& second, const FileRemoval& removal) {
  if (!second.Known) return removal(second);
  // Removing a link loses nothing; otherwise the second name's own entry
  // must not be the one the first name leads to.
  if (!second.IsLink) {
    const std::optional<EntryId> firstEntry =
        first.Known ? std::optional<EntryId>(first.Final) : FinalEntryOf(firstPath);
    if (!firstEntry) return {false, kFirstUnknown};
    if (*firstEntry == EntryId{second.Place.FolderId, second.Place.Name}) return {};
  }
  return removal(second);
}

RemovalResult WouldRemoveShownFile(const ShownFile& shown) {
  if (!shown.Known) return {false, kChanged};
  return RemoveFrom(shown.Place, &shown.Entry, Act::Check);
}

RemovalResult RemoveListedFile(const FilePlace& place, Disposal disposal) {
  return RemoveFrom(place, nullptr, disposal == Disposal::ToTrash ? Act::Trash : Act::Unlink);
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
