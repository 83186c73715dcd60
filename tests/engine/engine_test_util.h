#pragma once
// Small helpers shared by the engine tests.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bitmap.h"
#include "engine/signature.h"
#include "tests/support/jpeg_fixtures.h"

namespace velmora::test {

// A bitmap drawn by a pixel generator, without going through JPEG.
inline Bitmap MakeBitmap(int width, int height, const PixelFn& pixel) {
  Bitmap b;
  b.Width = width;
  b.Height = height;
  b.Pixels.resize(b.Stride() * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      std::uint8_t* p = b.Row(y) + 3 * x;
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  }
  return b;
}

// Offset of the first segment with the given marker code before the scans.
inline std::size_t SegmentOffset(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker) {
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    if (jpeg[pos + 1] == marker) return pos;
    pos += 2 + (static_cast<std::size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
  }
  ADD_FAILURE() << "no marker " << int{marker};
  return 0;
}

inline void PutU16(std::vector<std::uint8_t>& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

inline std::unique_ptr<ImageSignature> SignatureOf(const Bitmap& picture, int N, int F) {
  DirectionTables tables;
  tables.FillDirectionTables(F);
  auto signature = std::make_unique<ImageSignature>();
  ComputeSignature(picture, N, F, tables, *signature);
  return signature;
}

}  // namespace velmora::test
