#pragma once
// The way up of a photo: cameras and phones store the sensor's rows as they
// came and say in the EXIF orientation tag how to turn them for viewing.
// Only what is shown follows it (the preview, the pair viewer and its fit
// view); a signature is always taken from the rows as stored.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "engine/bitmap.h"
#include "engine/file_reading.h"

namespace velmora {

// The EXIF orientation values, named by what turns the stored rows upright.
enum class Orientation : std::uint8_t {
  Upright = 1,
  Mirrored = 2,  // left to right
  Turned180 = 3,
  MirroredUpsideDown = 4,  // top to bottom
  Transposed = 5,          // mirrored along the diagonal from the top left
  TurnedRight = 6,         // a quarter turn clockwise
  Transversed = 7,         // mirrored along the other diagonal
  TurnedLeft = 8,          // a quarter turn counter-clockwise
};

// The orientation tag of a JPEG stream's first EXIF segment, read from the
// segments ahead of its first scan; Upright when there is none, or when the
// segment is damaged or holds a value outside 1..8.
Orientation ExifOrientation(const std::uint8_t* data, std::size_t size);

// The same from a file, reading only the segment headers ahead of the first
// scan and the EXIF segment itself (at most 64 KiB). Upright when the file
// cannot be read.
Orientation ReadExifOrientation(const std::filesystem::path& path);

// Whether showing upright swaps the picture's width and height.
bool SwapsSides(Orientation orientation);

// Writes the `width` x `height` picture at `source` (rows `sourceStride`
// bytes apart, three bytes a pixel) turned upright into `target`, whose rows
// are `targetStride` bytes apart and which holds the upright size (width and
// height swapped when SwapsSides). The two must not overlap.
void OrientPixels(const std::uint8_t* source, int width, int height, std::size_t sourceStride,
                  Orientation orientation, std::uint8_t* target, std::size_t targetStride);

// The picture turned upright.
void Orient(Bitmap& picture, Orientation orientation);

// What is shown of a JPEG file: decoded as DecodeJpegFile does (same errors,
// `stamp` likewise), then turned upright as its EXIF orientation says.
void DecodeUprightJpegFile(const std::filesystem::path& path, Bitmap& out,
                           FileStamp* stamp = nullptr);

}  // namespace velmora
