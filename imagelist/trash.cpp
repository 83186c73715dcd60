#include "imagelist/trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

#include "imagelist/folder_walk.h"
#include "imagelist/texts.h"

namespace velmora {
namespace {

constexpr int kMaxNumber = 10000;      // "name.2" … before the trash is called full
constexpr std::size_t kNameMax = 255;  // bytes in a name on Linux file systems
constexpr char kInfoSuffix[] = ".trashinfo";

std::string NoTrash(int error) {
  std::string reason = texts::kNoTrashReason;
  if (error != 0) reason += ": " + std::system_category().message(error);
  return reason;
}

// An opened trash: its "files" and "info" folders.
struct Trash {
  Descriptor files;
  Descriptor info;
};

// The folder `name` of `parent`, made (0700) when missing; never a link.
int OpenPart(int parent, const char* name) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
  return ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// "files" and "info" of the trash folder `trash`; false with errno set.
bool OpenParts(int trash, Trash& out) {
  out.files.Reset(OpenPart(trash, "files"));
  if (out.files.get() < 0) return false;
  out.info.Reset(OpenPart(trash, "info"));
  return out.info.get() >= 0;
}

std::string DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  }
  return home.empty() ? std::string() : home + "/.local/share";
}

// The device of `path`, or of its nearest folder that exists.
std::optional<dev_t> DeviceOfNearest(std::string path) {
  for (;;) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return st.st_dev;
    if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") return std::nullopt;
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
  }
}

// Makes `path` and the folders above it that are missing, each 0700.
bool MakeFolders(const std::string& path) {
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The home trash when it lies on `device`. `error` says why it could not be
// used when it should have been.
std::optional<Trash> HomeTrash(dev_t device, int& error) {
  const std::string folder = HomeTrashFolder();
  if (folder.empty() || DeviceOfNearest(folder) != device) return std::nullopt;
  Trash trash;
  Descriptor fd;
  if (MakeFolders(folder)) fd.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || !OpenParts(fd.get(), trash)) {
    error = errno;
    return std::nullopt;
  }
  return trash;
}

// Whether the folder `path` lies in `top` or is `top`.
bool Within(const std::string& path, const std::string& top) {
  return top == "/" || path == top || (path.starts_with(top) && path[top.size()] == '/');
}

// A mount point as /proc/self/mountinfo writes it: space, tab, line feed
// and backslash as \ and three octal digits.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const std::string digits = field.substr(i + 1, 3);
    if (field[i] == '\\' && digits.size() == 3 &&
        digits.find_first_not_of("01234567") == std::string::npos) {
      out += static_cast<char>(std::stoi(digits, nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The top of the file system (device `device`) that holds the folder
// `folder`: the innermost mount point above it, else the highest folder
// above it on the same device.
std::string TopOf(const std::string& folder, dev_t device) {
  std::string best;
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    // id, parent id, major:minor, root, mount point, …
    std::size_t at = 0;
    for (int field = 0; field < 4 && at != std::string::npos; ++field) {
      at = line.find(' ', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) continue;
    const std::string point = Unescaped(line.substr(at, line.find(' ', at) - at));
    struct stat st {};
    // Of equal mount points the last is on top.
    if (Within(folder, point) && point.size() >= best.size() && ::stat(point.c_str(), &st) == 0 &&
        st.st_dev == device) {
      best = point;
    }
  }
  if (!best.empty()) return best;
  std::string top = folder;
  while (top != "/") {
    const std::size_t slash = top.rfind('/');
    const std::string parent = slash == 0 ? std::string("/") : top.substr(0, slash);
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
    top = parent;
  }
  return top;
}

// The folder `name` of `parent` that is the user's own trash: made 0700 when
// missing; an existing one must be a folder of the user's, not a link.
int OwnFolder(int parent, const std::string& name) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  Descriptor fd(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    errno = 0;  // someone else's: no system error to name
    return -1;
  }
  return fd.Release();
}

std::optional<Trash> TopTrash(const std::string& top, int& error) {
  const Descriptor root(OpenWithoutLinks(top));
  if (root.get() < 0) {
    error = errno;
    return std::nullopt;
  }
  const std::string uid = std::to_string(::getuid());
  Trash trash;
  struct stat st {};
  if (::fstatat(root.get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
      (st.st_mode & S_ISVTX) != 0) {
    const Descriptor shared(
        ::openat(root.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const Descriptor mine(shared.get() >= 0 ? OwnFolder(shared.get(), uid) : -1);
    if (mine.get() >= 0 && OpenParts(mine.get(), trash)) return trash;
  }
  const Descriptor mine(OwnFolder(root.get(), ".Trash-" + uid));
  if (mine.get() < 0 || !OpenParts(mine.get(), trash)) {
    error = errno;
    return std::nullopt;
  }
  return trash;
}

// The name in the trash for try `number` (1: the name itself), short enough
// to take the info suffix.
std::string TrashName(const std::string& name, int number) {
  const std::string suffix = number == 1 ? std::string() : "." + std::to_string(number);
  const std::size_t room = kNameMax - (sizeof(kInfoSuffix) - 1) - suffix.size();
  return name.substr(0, room) + suffix;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Renames without replacing: where the file system cannot be asked to
// refuse, the name is looked at first.
int RenameNoReplace(int from, const char* name, int to, const char* newName) {
  if (::renameat2(from, name, to, newName, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st {};
  if (::fstatat(to, newName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(from, name, to, newName);
}

// How a move into one trash went.
struct Move {
  int error = 0;          // 0: moved
  bool atRename = false;  // the rename failed, not the trash
};

Move MoveInto(const Trash& trash, int folder, const std::string& name, const std::string& path) {
  const std::string text = TrashInfoText(path, std::time(nullptr));
  for (int number = 1; number <= kMaxNumber; ++number) {
    const std::string trashed = TrashName(name, number);
    const std::string info = trashed + kInfoSuffix;
    Descriptor fd(::openat(trash.info.get(), info.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return {errno};
    }
    Move move;
    if (!WriteAll(fd.get(), text) || ::close(fd.Release()) != 0) {
      move.error = errno == 0 ? EIO : errno;
    } else if (RenameNoReplace(folder, name.c_str(), trash.files.get(), trashed.c_str()) != 0) {
      move = {errno, true};
    } else {
      return {};
    }
    ::unlinkat(trash.info.get(), info.c_str(), 0);
    // A trashed file without its information holds this name.
    if (move.error == EEXIST) continue;
    return move;
  }
  return {EEXIST};
}

// What a move into the trash of the file's own file system comes to.
RemovalResult Moved(const Move& move) {
  if (move.error == 0) return {true, {}};
  if (!move.atRename) return {false, NoTrash(move.error)};
  if (move.error == ENOENT) return {};  // the name went meanwhile: nothing left to move
  // The file's own folder refused (read-only, no permission), as for a removal.
  return {false, std::system_category().message(move.error)};
}

}  // namespace

std::string HomeTrashFolder() {
  const std::string home = DataHome();
  return home.empty() ? home : home + "/Trash";
}

std::string TrashInfoText(const std::string& path, std::time_t deleted) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "[Trash Info]\nPath=";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~' ||
        byte == '/') {
      text += c;
    } else {
      text += '%';
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    }
  }
  std::tm local{};
  ::localtime_r(&deleted, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  text += "\nDeletionDate=";
  text += date;
  text += '\n';
  return text;
}

RemovalResult MoveToTrash(int folder, const std::string& folderPath, const std::string& name,
                          const struct stat& entry) {
  const std::string path = (folderPath == "/" ? std::string() : folderPath) + "/" + name;
  int error = 0;
  if (const std::optional<Trash> home = HomeTrash(entry.st_dev, error)) {
    const Move moved = MoveInto(*home, folder, name, path);
    // The same device reached through another mount: the file system's own trash.
    if (moved.error != EXDEV) return Moved(moved);
  } else if (error != 0) {
    return {false, NoTrash(error)};
  }
  const std::string top = TopOf(folderPath, entry.st_dev);
  const std::optional<Trash> trash = TopTrash(top, error);
  if (!trash) return {false, NoTrash(error)};
  // Within its own file system's trash the path is kept relative to the top.
  const std::string relative = top == "/" ? path.substr(1) : path.substr(top.size() + 1);
  Move moved = MoveInto(*trash, folder, name, relative);
  if (moved.error == EXDEV) moved.atRename = false;  // no trash on the file's own mount
  return Moved(moved);
}

}  // namespace velmora
