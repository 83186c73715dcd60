#pragma once
// A 24-bit picture: rows from the top, each pixel blue, green, red.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora {

struct Bitmap {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;  // Height rows of Width * 3 bytes, no padding

  bool Empty() const { return Width == 0 || Height == 0; }
  std::size_t Stride() const { return static_cast<std::size_t>(Width) * 3; }
  std::uint8_t* Row(int y) { return Pixels.data() + Stride() * static_cast<std::size_t>(y); }
  const std::uint8_t* Row(int y) const {
    return Pixels.data() + Stride() * static_cast<std::size_t>(y);
  }
  // Empties the bitmap and gives its memory back.
  void Clear() {
    Width = Height = 0;
    std::vector<std::uint8_t>().swap(Pixels);
  }
};

// A bitmap's pixels, read without owning them: valid while the bitmap keeps
// its pixels.
struct BitmapView {
  int Width = 0;
  int Height = 0;
  const std::uint8_t* Pixels = nullptr;

  BitmapView() = default;
  BitmapView(const Bitmap& bitmap)  // NOLINT(google-explicit-constructor): a view of any bitmap
      : Width(bitmap.Width), Height(bitmap.Height), Pixels(bitmap.Pixels.data()) {}
  bool Empty() const { return Width == 0 || Height == 0; }
  std::size_t Stride() const { return static_cast<std::size_t>(Width) * 3; }
  const std::uint8_t* Row(int y) const { return Pixels + Stride() * static_cast<std::size_t>(y); }
};

}  // namespace velmora
