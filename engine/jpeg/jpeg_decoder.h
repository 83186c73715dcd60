#pragma once
// JPEG decoding on libjpeg: whole pictures at full size for signatures, the
// pair viewer and the preview. Header-only reads are in jpeg_header.h, the
// file reading in file_reading.h.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/bitmap.h"
#include "engine/jpeg/decode_errors.h"
#include "engine/file_reading.h"
#include "engine/jpeg/jpeg_header.h"

namespace velmora {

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
// `stamp`, when given, receives the stamp of the file that was read;
// `seen`, when given, is shown the file's bytes as read, before they are
// decoded, for what else the caller takes from the same bytes.
using BytesSeen = std::function<void(const std::uint8_t* data, std::size_t size)>;
Bitmap DecodeJpegFile(const std::filesystem::path& path);
void DecodeJpegFile(const std::filesystem::path& path, Bitmap& out, FileStamp* stamp = nullptr,
                    const BytesSeen& seen = {});

// The same, reduced for a thumbnail: the library's own scaling of whole
// blocks (1/2, 1/4 or 1/8), the smallest that leaves the longer side at
// least `side` pixels (or the picture at full size when it is smaller).
void DecodeJpegFileReduced(const std::filesystem::path& path, int side, Bitmap& out,
                           FileStamp* stamp = nullptr);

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
// The same for a caller that has reserved the decode's memory itself.
// `fitSide` as for DecodeJpegFileReduced; 0 for the full size.
void DecodeReserved(const std::uint8_t* data, std::size_t size, RowSink& sink, int fitSide = 0);
void DecodeJpegFileRows(const std::filesystem::path& path, RowSink& sink,
                        FileStamp* stamp = nullptr, const BytesSeen& seen = {});
// The same on a file already opened by OpenForDecoding, `st` being its
// status from there: for a caller that looks at the open file first.
void DecodeJpegOpenFileRows(const FileHandle& file, const struct stat& st,
                            const std::filesystem::path& path, RowSink& sink, int fitSide = 0,
                            const BytesSeen& seen = {});

// The decoding library as built against (interface and release) and as
// loaded (its file's path, size and modification time, which an update of
// the library changes).
std::string JpegDecoderVersion();

}  // namespace velmora
