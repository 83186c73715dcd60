#pragma once
// A small folder for velmora-find: near-duplicates of real pictures written
// by libjpeg, a file that is no JPEG, and one whose header reads but whose
// picture cannot be decoded.

#include <string>

#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora::test {

inline constexpr int kSceneWidth = 160;
inline constexpr int kSceneHeight = 120;

// Scene `s` at `scale` times the base size: a photo-like picture of its own.
inline PixelFn Scene(int s, double scale = 1.0) {
  const PixelFn base = PhotoLike(kSceneWidth, kSceneHeight, 31u + static_cast<unsigned>(s) * 7u);
  return [base, scale](int x, int y) {
    return base(static_cast<int>(x / scale), static_cast<int>(y / scale));
  };
}

// Writes scene `s` as `name` at `quality`, `scale` times the base size.
inline void WriteScene(const TempDir& dir, const std::string& name, int s, int quality,
                       double scale = 1.0) {
  WriteJpeg(dir / name, static_cast<int>(kSceneWidth * scale),
            static_cast<int>(kSceneHeight * scale), Scene(s, scale), {.quality = quality});
}

// a1, a2 (a1 at a lower quality), a3 (a copy of a1); b1, b2 (b1 at a lower
// quality); c1; notes.jpg (text); huge.jpg (a small file claiming 20000 x
// 20000 pixels: listed, then not decodable); readme.txt.
inline void WriteFindFolder(const TempDir& dir) {
  WriteScene(dir, "a1.jpg", 0, 95);
  WriteScene(dir, "a2.jpg", 0, 60);
  WriteBytes(dir / "a3.jpg", ReadBytes(dir / "a1.jpg"));
  WriteScene(dir, "b1.jpg", 1, 95);
  WriteScene(dir, "b2.jpg", 1, 60);
  WriteScene(dir, "c1.jpg", 2, 95);
  WriteBytes(dir / "notes.jpg", {'n', 'o', 't', 'e', 's', '\n'});
  WriteBytes(dir / "huge.jpg", WithClaimedSize(EncodeJpeg(64, 48, Scene(3)), 20000, 20000));
  WriteBytes(dir / "readme.txt", {'h', 'i', '\n'});
}

}  // namespace velmora::test
