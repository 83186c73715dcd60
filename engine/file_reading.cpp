/*
 * Opens and reads the files the decoder is given, through POSIX calls that are each repeated while
 * a signal interrupts them. OpenForDecoding refuses anything but a regular file of at most
 * kMaxFileBytes and returns a FileHandle that closes the descriptor. ReadWholeFile then copies the
 * file from offset zero. StampOf turns the fstat result into a FileStamp, so that a later read can
 * tell whether the file changed.
 */
#include "engine/file_reading.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

// jerror.h needs <cstdio> and jpeglib.h's types first.
#include <jerror.h>
#include <jpeglib.h>

#include "engine/jpeg/decode_errors.h"
#include "engine/texts.h"

namespace velmora {

FileStamp StampOf(const struct stat& st) {
  constexpr std::int64_t kNs = 1'000'000'000;
  FileStamp stamp;
  stamp.Device = st.st_dev;
  stamp.Inode = st.st_ino;
  stamp.Size = static_cast<std::uint64_t>(st.st_size);
  // Seconds and nanoseconds folded into one count: 2 s and 5 ns give 2000000005.
  stamp.ModifiedNs = st.st_mtim.tv_sec * kNs + st.st_mtim.tv_nsec;
  stamp.ChangedNs = st.st_ctim.tv_sec * kNs + st.st_ctim.tv_nsec;
  return stamp;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ErrnoText(int error) {
  return std::system_category().message(error);
}

int OpenForReading(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool IsRegularFile(int fd, struct stat& st) {
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

ssize_t ReadSome(int fd, void* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

FileHandle OpenForDecoding(const std::filesystem::path& path, struct stat& st) {
  FileHandle file(OpenForReading(path));
  if (file.get() < 0) throw FileOpenError(path, ErrnoText(errno));
  if (!IsRegularFile(file.get(), st)) {
    throw FileOpenError(path, S_ISDIR(st.st_mode) ? ErrnoText(EISDIR) : texts::kNotARegularFile);
  }
  // This is checked before any byte is read. A file that is too long fails with the library's
  // out-of-memory code, the same one ReadWholeFile raises.
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes) throw JpegError(JERR_OUT_OF_MEMORY);
  return file;
}

std::vector<std::uint8_t> ReadWholeFile(int fd, const std::filesystem::path& path,
                                        std::size_t expected) {
  std::vector<std::uint8_t> bytes;
  ReadWholeFile(fd, path, expected, bytes);
  return bytes;
}

void ReadWholeFile(int fd, const std::filesystem::path& path, std::size_t expected,
                   std::vector<std::uint8_t>& bytes) {
  // One spare byte notices a file that grows while it is read.
  bytes.resize(expected + 1);
  std::size_t used = 0;
  for (;;) {
    // The buffer only fills up when the file holds more than `expected` bytes. It then doubles,
    // and it gives up once past kMaxFileBytes. For example, with expected 100 the buffer is 101
    // bytes; a file grown to 150 fills it, and the buffer becomes 202.
    if (used == bytes.size()) {
      if (used > kMaxFileBytes) throw JpegError(JERR_OUT_OF_MEMORY);
      bytes.resize(bytes.size() * 2);
    }
    ssize_t n;
    do {
      n = ::pread(fd, bytes.data() + used, bytes.size() - used, static_cast<off_t>(used));
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw FileOpenError(path, ErrnoText(errno));
    // A read of zero bytes is the end, and the vector is cut to what was read, so a file that
    // shrank yields fewer bytes.
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
}

}  // namespace velmora
