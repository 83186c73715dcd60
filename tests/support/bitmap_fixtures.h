#pragma once
// Pictures for tests that need pixels but no JPEG file.

#include <cstddef>
#include <cstdint>

#include "engine/bitmap.h"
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
      std::uint8_t* p = b.Row(y) + 3 * static_cast<std::size_t>(x);
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  }
  return b;
}

}  // namespace velmora::test
