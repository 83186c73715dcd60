#include "engine/exif_orientation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/file_reading.h"
#include "engine/jpeg/jpeg_decoder.h"

namespace velmora {
namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::uint16_t kLongType = 4;
constexpr char kExifHeader[] = {'E', 'x', 'i', 'f', '\0', '\0'};
// The EXIF segment comes first, or right after a JFIF one: the walk takes
// this many steps (segments and fill bytes) at most.
constexpr int kMaxSegments = 64;

// Markers that stand alone, without a length: the restart markers and TEM.
bool StandsAlone(std::uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// The TIFF structure inside an EXIF segment: the orientation entry of its
// first directory.
std::optional<Orientation> TiffOrientation(const std::uint8_t* tiff, std::size_t size) {
  if (size < 8) return std::nullopt;
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    little = true;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    little = false;
  } else {
    return std::nullopt;
  }
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return std::nullopt;
  const std::uint32_t directory = u32(4);
  if (directory > size - 2) return std::nullopt;
  const std::uint32_t entries = u16(directory);
  for (std::uint32_t k = 0; k < entries; ++k) {
    const std::size_t at = directory + 2 + std::size_t{12} * k;
    if (at + 12 > size) return std::nullopt;
    if (u16(at) != kOrientationTag) continue;
    const std::uint32_t type = u16(at + 2);
    const std::uint32_t value = type == kShortType  ? u16(at + 8)
                                : type == kLongType ? u32(at + 8)
                                                    : 0;
    if (u32(at + 4) != 1 || value < 1 || value > 8) return std::nullopt;
    return static_cast<Orientation>(value);
  }
  return std::nullopt;
}

// The orientation an EXIF segment's payload (after the marker and length)
// gives, nullopt when it is no EXIF segment.
std::optional<Orientation> SegmentOrientation(const std::uint8_t* payload, std::size_t size) {
  if (size < sizeof kExifHeader || std::memcmp(payload, kExifHeader, sizeof kExifHeader) != 0) {
    return std::nullopt;
  }
  return TiffOrientation(payload + sizeof kExifHeader, size - sizeof kExifHeader)
      .value_or(Orientation::Upright);
}

// Walks the segments ahead of the first scan. `read(offset, buffer, count)`
// fills `buffer` with `count` bytes at `offset` and says whether it could.
template <typename Read>
Orientation WalkSegments(Read&& read) {
  std::uint8_t head[4];
  if (!read(0, head, 2) || head[0] != kMarker || head[1] != kStartOfImage) {
    return Orientation::Upright;
  }
  std::uint64_t at = 2;
  std::vector<std::uint8_t> payload;
  for (int segments = 0; segments < kMaxSegments; ++segments) {
    if (!read(at, head, 2) || head[0] != kMarker) return Orientation::Upright;
    const std::uint8_t marker = head[1];
    if (marker == kMarker) {  // a fill byte
      ++at;
      continue;
    }
    if (marker == kStartOfScan || marker == kEndOfImage) return Orientation::Upright;
    if (StandsAlone(marker)) {
      at += 2;
      continue;
    }
    if (!read(at + 2, head + 2, 2)) return Orientation::Upright;
    const std::size_t length = static_cast<std::size_t>(head[2] << 8 | head[3]);
    if (length < 2) return Orientation::Upright;
    if (marker == kApp1) {
      payload.resize(length - 2);
      if (!read(at + 4, payload.data(), payload.size())) return Orientation::Upright;
      // The first EXIF segment decides; an APP1 of another kind (XMP) is passed.
      if (const std::optional<Orientation> o = SegmentOrientation(payload.data(), payload.size())) {
        return *o;
      }
    }
    at += 2 + length;
  }
  return Orientation::Upright;
}

// Where each pixel of the stored picture lands: column X = xx * x + xy * y +
// x0 and row Y = yx * x + yy * y + y0 of the upright one.
struct Placement {
  int xx, xy, x0, yx, yy, y0;
};

Placement PlacementOf(Orientation o, int w, int h) {
  switch (o) {
    case Orientation::Upright:
      return {1, 0, 0, 0, 1, 0};
    case Orientation::Mirrored:
      return {-1, 0, w - 1, 0, 1, 0};
    case Orientation::Turned180:
      return {-1, 0, w - 1, 0, -1, h - 1};
    case Orientation::MirroredUpsideDown:
      return {1, 0, 0, 0, -1, h - 1};
    case Orientation::Transposed:
      return {0, 1, 0, 1, 0, 0};
    case Orientation::TurnedRight:
      return {0, -1, h - 1, 1, 0, 0};
    case Orientation::Transversed:
      return {0, -1, h - 1, -1, 0, w - 1};
    case Orientation::TurnedLeft:
      return {0, 1, 0, -1, 0, w - 1};
  }
  return {1, 0, 0, 0, 1, 0};
}

}  // namespace

Orientation ExifOrientation(const std::uint8_t* data, std::size_t size) {
  return WalkSegments([&](std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
    if (offset > size || count > size - offset) return false;
    std::memcpy(buffer, data + offset, count);
    return true;
  });
}

Orientation ReadExifOrientation(const std::filesystem::path& path) {
  const int fd = OpenForReading(path);
  if (fd < 0) return Orientation::Upright;
  const FileHandle file(fd);
  struct stat st {};
  if (!IsRegularFile(fd, st)) return Orientation::Upright;
  return WalkSegments([&](std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got =
          ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  });
}

bool SwapsSides(Orientation orientation) {
  return static_cast<int>(orientation) >= static_cast<int>(Orientation::Transposed);
}

void OrientPixels(const std::uint8_t* source, int width, int height, std::size_t sourceStride,
                  Orientation orientation, std::uint8_t* target, std::size_t targetStride) {
  const Placement p = PlacementOf(orientation, width, height);
  const auto step = [&](int dx, int dy) {
    return static_cast<std::ptrdiff_t>(dx) * 3 +
           static_cast<std::ptrdiff_t>(dy) * static_cast<std::ptrdiff_t>(targetStride);
  };
  const std::ptrdiff_t alongRow = step(p.xx, p.yx);     // the next stored column
  const std::ptrdiff_t alongColumn = step(p.xy, p.yy);  // the next stored row
  // In tiles, so that a quarter turn's writes down the columns of the
  // upright picture stay within the processor's caches.
  constexpr int kTile = 64;
  for (int ty = 0; ty < height; ty += kTile) {
    const int yEnd = std::min(height, ty + kTile);
    for (int tx = 0; tx < width; tx += kTile) {
      const int xEnd = std::min(width, tx + kTile);
      std::uint8_t* rowStart =
          target + step(p.xx * tx + p.xy * ty + p.x0, p.yx * tx + p.yy * ty + p.y0);
      for (int y = ty; y < yEnd; ++y, rowStart += alongColumn) {
        const std::uint8_t* from =
            source + static_cast<std::size_t>(y) * sourceStride + static_cast<std::size_t>(tx) * 3;
        std::uint8_t* to = rowStart;
        for (int x = tx; x < xEnd; ++x, from += 3, to += alongRow) {
          to[0] = from[0];
          to[1] = from[1];
          to[2] = from[2];
        }
      }
    }
  }
}

void Orient(Bitmap& picture, Orientation orientation) {
  if (orientation == Orientation::Upright || picture.Empty()) return;
  Bitmap upright;
  upright.Width = SwapsSides(orientation) ? picture.Height : picture.Width;
  upright.Height = SwapsSides(orientation) ? picture.Width : picture.Height;
  upright.Pixels.resize(picture.Pixels.size());
  OrientPixels(picture.Pixels.data(), picture.Width, picture.Height, picture.Stride(), orientation,
               upright.Pixels.data(), upright.Stride());
  picture = std::move(upright);
}

void DecodeUprightJpegFile(const std::filesystem::path& path, Bitmap& out, FileStamp* stamp) {
  // The tag is read from the bytes that are decoded: one read of the file,
  // and never the tag of another file written in its place meanwhile.
  Orientation orientation = Orientation::Upright;
  DecodeJpegFile(path, out, stamp, [&](const std::uint8_t* data, std::size_t size) {
    orientation = ExifOrientation(data, size);
  });
  Orient(out, orientation);
}

}  // namespace velmora
