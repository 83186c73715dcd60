#include "engine/exif_orientation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/jpeg/jpeg_decoder.h"
#include "engine/signature.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::Rgb;

// 48 x 32 pixels in four quadrants: red, green over blue, white.
constexpr int kWidth = 48, kHeight = 32;
enum Colour : char { R = 'R', G = 'G', B = 'B', W = 'W' };

Rgb Quadrant(int x, int y) {
  const bool right = x >= kWidth / 2, bottom = y >= kHeight / 2;
  if (!bottom) return right ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
  return right ? Rgb{255, 255, 255} : Rgb{0, 0, 255};
}

// The quadrant colour a decoded pixel (blue, green, red bytes) is nearest to.
char ColourAt(const Bitmap& picture, int x, int y) {
  const std::uint8_t* p = picture.Row(y) + static_cast<std::size_t>(x) * 3;
  const bool blue = p[0] > 128, green = p[1] > 128, red = p[2] > 128;
  if (red && green && blue) return W;
  if (red) return R;
  if (green) return G;
  if (blue) return B;
  return '?';
}

// The colours at the corners, a few pixels in: top left, top right, bottom
// left, bottom right.
std::string Corners(const Bitmap& picture) {
  const int r = picture.Width - 3, b = picture.Height - 3;
  return {ColourAt(picture, 2, 2), ColourAt(picture, r, 2), ColourAt(picture, 2, b),
          ColourAt(picture, r, b)};
}

std::unique_ptr<ImageSignature> SignatureOf(const fs::path& file) {
  auto out = std::make_unique<ImageSignature>();
  ComputeFileSignature(file, SignatureParameters(500, 50), *out);
  return out;
}

// One picture in each of the eight orientations: shown upright, its sides
// swapped for the quarter turns, and with the very signature of the picture
// as stored.
TEST(ExifOrientation, EachOrientationShowsThePictureUpright) {
  test::TempDir dir;
  const std::vector<std::uint8_t> stored = test::EncodeJpeg(kWidth, kHeight, Quadrant);
  const fs::path plain = dir / "plain.jpg";
  test::WriteBytes(plain, stored);
  const auto plainSignature = SignatureOf(plain);
  const struct {
    Orientation orientation;
    const char* corners;  // shown: top left, top right, bottom left, bottom right
  } rows[] = {
      {Orientation::Upright, "RGBW"},     {Orientation::Mirrored, "GRWB"},
      {Orientation::Turned180, "WBGR"},   {Orientation::MirroredUpsideDown, "BWRG"},
      {Orientation::Transposed, "RBGW"},  {Orientation::TurnedRight, "BRWG"},
      {Orientation::Transversed, "WGBR"}, {Orientation::TurnedLeft, "GWRB"},
  };
  for (const auto& row : rows) {
    const unsigned value = static_cast<unsigned>(row.orientation);
    SCOPED_TRACE("orientation " + std::to_string(value));
    const std::vector<std::uint8_t> bytes = test::WithExifOrientation(stored, value);
    const fs::path file = dir / ("o" + std::to_string(value) + ".jpg");
    test::WriteBytes(file, bytes);

    EXPECT_EQ(ExifOrientation(bytes.data(), bytes.size()), row.orientation);
    ASSERT_EQ(ReadExifOrientation(file), row.orientation);
    Bitmap picture = DecodeJpegFile(file);
    Orient(picture, ReadExifOrientation(file));
    const bool swapped = SwapsSides(row.orientation);
    EXPECT_EQ(picture.Width, swapped ? kHeight : kWidth);
    EXPECT_EQ(picture.Height, swapped ? kWidth : kHeight);
    EXPECT_EQ(Corners(picture), row.corners);
    Bitmap shown;
    DecodeUprightJpegFile(file, shown);  // the tag taken from the bytes it decodes
    EXPECT_EQ(shown.Width, picture.Width);
    EXPECT_EQ(shown.Pixels, picture.Pixels);
    EXPECT_EQ(std::memcmp(SignatureOf(file).get(), plainSignature.get(), sizeof(ImageSignature)), 0)
        << "the signature is the stored picture's";
  }
}

// What is not a readable orientation leaves the picture as stored.
TEST(ExifOrientation, ReadsOnlyAWellFormedTag) {
  const std::vector<std::uint8_t> stored = test::EncodeJpeg(16, 16, test::Uniform({90, 90, 90}));
  std::vector<std::uint8_t> xmpFirst = stored;
  {
    // An APP1 of another kind ahead of the EXIF one is passed over.
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    std::vector<std::uint8_t> segment(xmp.begin(), xmp.end());
    segment.push_back(0);
    segment.insert(segment.begin(), {0xFF, 0xE1, 0, 0});
    test::PutU16(segment, 2, static_cast<unsigned>(segment.size() - 2));
    xmpFirst = test::WithExifOrientation(stored, 8);
    xmpFirst.insert(xmpFirst.begin() + 2, segment.begin(), segment.end());
  }
  std::vector<std::uint8_t> cutShort = test::WithExifOrientation(stored, 6);
  {
    // The directory offset points past the segment's end.
    const std::size_t exif = test::SegmentOffset(cutShort, 0xE1);
    cutShort[exif + 4 + 6 + 4] = 0xF0;
  }
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Orientation expected;
  } rows[] = {
      {"no EXIF segment", stored, Orientation::Upright},
      {"Motorola byte order", test::WithExifOrientation(stored, 6, true), Orientation::TurnedRight},
      {"XMP segment first", xmpFirst, Orientation::TurnedLeft},
      {"value 0", test::WithExifOrientation(stored, 0), Orientation::Upright},
      {"value 9", test::WithExifOrientation(stored, 9), Orientation::Upright},
      {"directory past the segment", cutShort, Orientation::Upright},
      {"cut off in the EXIF segment",
       std::vector<std::uint8_t>(cutShort.begin(), cutShort.begin() + 30), Orientation::Upright},
      {"PNG data", png, Orientation::Upright},
      {"empty", {}, Orientation::Upright},
  };
  test::TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ExifOrientation(row.bytes.data(), row.bytes.size()), row.expected);
    const fs::path file = dir / "file.jpg";
    test::WriteBytes(file, row.bytes);
    EXPECT_EQ(ReadExifOrientation(file), row.expected);
  }
  EXPECT_EQ(ReadExifOrientation(dir / "missing.jpg"), Orientation::Upright);
  EXPECT_EQ(ReadExifOrientation(dir.path()), Orientation::Upright) << "a folder";
}

}  // namespace
}  // namespace velmora
