#pragma once
// JPEG decoding on libjpeg: whole pictures at full size for signatures and the
// pair viewer, and header-only reads for admitting files to the list.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/stat.h>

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

// Reads and fully decodes a JPEG file: scale 1/1, accurate integer IDCT,
// fancy upsampling, block smoothing; colour as RGB, one-component files
// quantized to 236 gray levels with Floyd-Steinberg dithering; four-component
// files converted to blue, green, red. Warnings are ignored.
//
// Every decode first reserves what it will hold (the file, the library's
// buffers, the picture) in DecodeMemoryBudget() and waits while other
// threads hold the rest. A picture needing more than the whole budget, or
// claiming far more pixels than its file could hold, fails with the
// library's out-of-memory code before anything large is allocated.
// `stamp`, when given, receives the stamp of the file that was read.
Bitmap DecodeJpegFile(const std::filesystem::path& path);
void DecodeJpegFile(const std::filesystem::path& path, Bitmap& out, FileStamp* stamp = nullptr);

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
  // Bytes the sink keeps of a picture of this size (the whole picture for a
  // sink that holds it), counted in the decode's memory budget.
  virtual std::size_t HeldBytes(int width, int height) const noexcept { return 0; }

 protected:
  ~RowSink() = default;
};

// Decodes with the same settings as DecodeJpegFile, handing rows to `sink`
// instead of keeping the picture. Same errors.
void DecodeJpegRows(const std::uint8_t* data, std::size_t size, RowSink& sink);
void DecodeJpegFileRows(const std::filesystem::path& path, RowSink& sink,
                        FileStamp* stamp = nullptr);

struct JpegHeader {
  int Width = 0;
  int Height = 0;
};

// Parses only the header (markers up to the first scan), reading no more of
// the file than that needs and never more than 16 MiB. nullopt when the file
// cannot be read or is no readable JPEG stream. `keepGoing` is asked before
// each further 64 KiB read; false abandons the file (nullopt).
std::optional<JpegHeader> ReadJpegHeader(const std::filesystem::path& path);
std::optional<JpegHeader> ReadJpegHeader(const std::filesystem::path& path,
                                         const std::function<bool()>& keepGoing);
std::optional<JpegHeader> ReadJpegHeaderData(const std::uint8_t* data, std::size_t size);

// Human-readable form of a path (or any name's raw bytes) for messages and
// display: UTF-8 with undecodable bytes and control characters as U+FFFD.
std::string DisplayPath(const std::filesystem::path& path);
std::string DisplayName(std::string_view raw);

}  // namespace velmora
