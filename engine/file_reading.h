#pragma once
// Reading the files the decoder is given: opened without waiting, only
// regular files, read whole or in chunks, each read retried when a signal
// interrupts it; and the stamp that tells one version of a file from the next.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

// What tells one file from another and one version of it from the next,
// taken from the open file that was read.
struct FileStamp {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Size = 0;
  std::int64_t ModifiedNs = 0;
  std::int64_t ChangedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const struct stat& st);

// The largest file read whole. A JPEG stream this long holds a picture
// beyond what the decoder holds anyway; anything longer is padding, and
// reading it would only exhaust memory.
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

// Closes a file descriptor when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The system's text for an errno value.
std::string ErrnoText(int error);

// Opens for reading without waiting: a FIFO that took a file's place would
// block until some program writes to it. -1 with errno on failure.
int OpenForReading(const std::filesystem::path& path);

// Only regular files are read: a device or a FIFO never ends.
bool IsRegularFile(int fd, struct stat& st);

// Reads up to `size` bytes; returns the count (0 at the end) or -1 with errno.
ssize_t ReadSome(int fd, void* buffer, std::size_t size);

// Opens `path` for decoding: a regular file of at most kMaxFileBytes. Raises
// FileOpenError with the system's reason, or JpegError with the library's
// out-of-memory code for a longer file. `st` receives the file's status.
FileHandle OpenForDecoding(const std::filesystem::path& path, struct stat& st);

// The whole file in memory, read from its start (`expected` bytes, or what it
// has grown to, up to kMaxFileBytes). A read error raises FileOpenError.
std::vector<std::uint8_t> ReadWholeFile(int fd, const std::filesystem::path& path,
                                        std::size_t expected);

}  // namespace velmora
