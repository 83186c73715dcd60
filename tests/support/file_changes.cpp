#include "tests/support/file_changes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/jpeg_fixtures.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
  return st;
}

std::vector<std::uint8_t> Altered(const fs::path& jpeg) {
  std::vector<std::uint8_t> bytes = ReadBytes(jpeg);
  std::uint8_t& dc = bytes[SegmentOffset(bytes, 0xDB) + 5];  // first table, DC value
  dc = dc > 1 ? dc - 1 : dc + 1;
  return bytes;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Sets the times back to `before`.
void SetTimes(const fs::path& path, const struct stat& before) {
  const timespec times[2] = {before.st_atim, before.st_mtim};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the times of " + path.string());
  }
}

// The same; the change time cannot be set: should the change have fallen
// into the same tick of the file system's clock, it is moved on by touching
// the mode until the clock has ticked.
void RestoreTimes(const fs::path& path, const struct stat& before) {
  SetTimes(path, before);
  while (SameTime(StatOf(path).st_ctim, before.st_ctim)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::chmod(path.c_str(), before.st_mode & 07777);
  }
}

}  // namespace

void ChangeStatus(const fs::path& path) {
  const struct stat before = StatOf(path);
  ::chmod(path.c_str(), before.st_mode & 07777);
  while (SameTime(StatOf(path).st_ctim, before.st_ctim)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::chmod(path.c_str(), before.st_mode & 07777);
  }
}

void AlterPictureInPlace(const fs::path& jpeg) {
  const struct stat before = StatOf(jpeg);
  WriteBytes(jpeg, Altered(jpeg));
  RestoreTimes(jpeg, before);
}

void AlterPictureKeepingTimes(const fs::path& jpeg) {
  const struct stat before = StatOf(jpeg);
  WriteBytes(jpeg, Altered(jpeg));
  SetTimes(jpeg, before);
}

void ReplaceByAlteredCopy(const fs::path& jpeg) {
  const struct stat before = StatOf(jpeg);
  fs::path copy = jpeg;
  copy += ".new";
  WriteBytes(copy, Altered(jpeg));
  ::chmod(copy.c_str(), before.st_mode & 07777);
  fs::rename(copy, jpeg);
  RestoreTimes(jpeg, before);
}

}  // namespace velmora::test
