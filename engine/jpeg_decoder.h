#pragma once
// JPEG decoding on libjpeg: whole pictures at full size for signatures and the
// pair viewer, and header-only reads for admitting files to the list.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/bitmap.h"

namespace velmora {

// A decoder error: "JPEG error #<code>", code being libjpeg's message code.
class JpegError : public std::runtime_error {
 public:
  explicit JpegError(int code);
  int Code() const { return code_; }

 private:
  int code_;
};

// The file could not be opened: "Cannot open file "<path>". <reason>".
class FileOpenError : public std::runtime_error {
 public:
  FileOpenError(const std::filesystem::path& path, const std::string& reason);
};

// Which file was read and how it stood: device, inode, size, and the times of
// the last change to its content (modification) and to the file at all
// (change, which no program can set back), in nanoseconds.
struct FileStamp {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t Size = 0;
  std::int64_t ModifiedNs = 0;
  std::int64_t ChangedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// A file opened as the decoder opens it: without waiting, and only when it is
// a regular file (a FIFO or a device never ends). Raises FileOpenError as
// decoding would.
class OpenedFile {
 public:
  explicit OpenedFile(const std::filesystem::path& path);
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  // The file as it stood when it was opened, and as it stands now.
  const FileStamp& Opened() const { return opened_; }
  FileStamp Now() const;
  // The whole content. FileOpenError when reading fails; a file longer than
  // any picture the decoder holds fails as a picture too large to hold.
  std::vector<std::uint8_t> ReadAll();

 private:
  std::filesystem::path path_;
  int fd_;
  FileStamp opened_;
};

// Reads and fully decodes a JPEG file: scale 1/1, accurate integer IDCT,
// fancy upsampling, block smoothing; colour as RGB, one-component files
// quantized to 236 gray levels with Floyd-Steinberg dithering; four-component
// files converted to blue, green, red. Warnings are ignored.
Bitmap DecodeJpegFile(const std::filesystem::path& path);
void DecodeJpegFile(const std::filesystem::path& path, Bitmap& out);

// The same on data already in memory.
void DecodeJpegData(const std::uint8_t* data, std::size_t size, Bitmap& out);

// Receives a picture as it is decoded, row by row from the top, each row as
// blue, green, red bytes. Called from inside the decoder: must not throw.
class RowSink {
 public:
  // The picture's size, before the first row. False when there is no memory for it.
  virtual bool Begin(int width, int height) noexcept = 0;
  // Where row y goes (width * 3 bytes), or nullptr to let the decoder use a row of its own.
  virtual std::uint8_t* RowStorage(int y) noexcept = 0;
  // Row y is complete; `bgr` is valid during the call only.
  virtual void RowDone(int y, const std::uint8_t* bgr) noexcept = 0;

 protected:
  ~RowSink() = default;
};

// Decodes with the same settings as DecodeJpegFile, handing rows to `sink`
// instead of keeping the picture. Same errors.
void DecodeJpegRows(const std::uint8_t* data, std::size_t size, RowSink& sink);
void DecodeJpegFileRows(const std::filesystem::path& path, RowSink& sink);

struct JpegHeader {
  int Width = 0;
  int Height = 0;
};

// Parses only the header (markers up to the first scan), reading no more of
// the file than that needs. nullopt when the file cannot be read or is no
// readable JPEG stream.
std::optional<JpegHeader> ReadJpegHeader(const std::filesystem::path& path);
std::optional<JpegHeader> ReadJpegHeaderData(const std::uint8_t* data, std::size_t size);

// The decoding library as built against (interface and release) and as
// loaded (its file's path, size and modification time, which an update of
// the library changes).
std::string JpegDecoderVersion();

// Human-readable form of a path for messages and display.
std::string DisplayPath(const std::filesystem::path& path);

}  // namespace velmora
