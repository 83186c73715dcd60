/*
 * Checks the JPEG decoder against libjpeg's own output and against known colours. Colour and
 * progressive files must give the library's RGB bytes reversed within each pixel, grayscale files
 * three equal channels on the quantizer's 236 levels, and four-component files the expected
 * colour. Reduced, truncated, undecodable, unopenable and padded files are checked for their size,
 * gray fill, library error code, path-and-reason message and header readability.
 */
#include "engine/jpeg/jpeg_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include <jerror.h>
#include <jpeglib.h>

#include "tests/engine/engine_test_util.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using test::EncodeJpeg;
using test::JpegKind;
using test::JpegOptions;
using test::PhotoLike;
using test::PutU16;
using test::Rgb;
using test::SegmentOffset;
using test::Uniform;

using Bytes = std::vector<std::uint8_t>;

// The library's own RGB output with default settings, for comparison.
Bytes ReferenceRgb(const Bytes& jpeg) {
  // The standard error manager handles library errors by ending the process, so the reference is
  // only taken of files that decode.
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  // RGB order is asked for explicitly, and the tests compare it with the decoder's bytes in
  // reverse order within each pixel.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // Rows are packed three bytes per pixel with no padding, so byte i of the buffer is channel i %
  // 3 of pixel i / 3.
  const std::size_t stride = cinfo.output_width * 3;
  Bytes rgb(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return rgb;
}

Bitmap Decode(const Bytes& jpeg) {
  Bitmap b;
  DecodeJpegData(jpeg.data(), jpeg.size(), b);
  return b;
}

// Returns the code of the JpegError a decode throws, or 0 when the data decodes; any other
// exception escapes and fails the test.
int ErrorCodeOf(const Bytes& bytes) {
  try {
    Decode(bytes);
  } catch (const JpegError& e) {
    EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(e.Code()));
    return e.Code();
  }
  return 0;
}

// The 236 gray levels of the one-pass quantizer.
std::set<int> GrayLevels() {
  std::set<int> levels;
  // Level j is j*255/235 rounded to the nearest: j = 0 gives 0, j = 100 gives 25617/235 = 109, and
  // j = 235 gives 60042/235 = 255.
  for (int j = 0; j < 236; ++j) levels.insert((j * 255 + 117) / 235);
  return levels;
}

TEST(JpegDecoderTest, ColourFilesGiveTheLibrarysRgbAsBlueGreenRed) {
  for (const JpegKind kind : {JpegKind::Color, JpegKind::Progressive}) {
    const Bytes jpeg = EncodeJpeg(37, 23, PhotoLike(37, 23, 7), {kind});
    const Bitmap b = Decode(jpeg);
    const Bytes rgb = ReferenceRgb(jpeg);
    ASSERT_EQ(b.Width, 37);
    ASSERT_EQ(b.Height, 23);
    ASSERT_EQ(b.Pixels.size(), rgb.size());
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
      // Byte 0 of each decoded pixel is blue, which is the reference's byte 2.
      ASSERT_EQ(b.Pixels[i], rgb[i + 2]) << "byte " << i;
      ASSERT_EQ(b.Pixels[i + 1], rgb[i + 1]) << "byte " << i;
      ASSERT_EQ(b.Pixels[i + 2], rgb[i]) << "byte " << i;
    }
  }
}

// A thumbnail's decode: the library's block scaling, the smallest step that
// keeps the longer side at the size asked for; a uniform picture stays its
// colour; the stamp is the file's.
TEST(JpegDecoderTest, ReducedDecodeTakesTheSmallestBlockScaleThatFits) {
  const test::TempDir dir;
  const struct {
    int width, height, side, outWidth, outHeight;
  } cases[] = {
      {400, 300, 64, 100, 75},                          // 1/4: 1/8 would give 50
      {400, 300, 50, 50, 38},                           // 1/8, sides rounded up
      {300, 400, 64, 75, 100},                          // the longer side counts, upright or not
      {400, 300, 300, 400, 300}, {40, 30, 64, 40, 30},  // smaller than asked: full size
  };
  // Each case rewrites the same file, whose picture is uniform red 200, green 100, blue 50.
  for (const auto& c : cases) {
    const auto path = test::WriteJpeg(dir / "p.jpg", c.width, c.height, Uniform({200, 100, 50}));
    Bitmap b;
    FileStamp stamp;
    DecodeJpegFileReduced(path, c.side, b, &stamp);
    EXPECT_EQ(b.Width, c.outWidth) << c.width << "x" << c.height << " to " << c.side;
    EXPECT_EQ(b.Height, c.outHeight) << c.width << "x" << c.height << " to " << c.side;
    EXPECT_EQ(stamp.Size, std::filesystem::file_size(path));
    for (int y = 0; y < b.Height; ++y) {
      for (int x = 0; x < b.Width; ++x) {
        // Red sits at byte 2 and blue at byte 0 of each pixel, each allowed within 3 of its
        // encoded value.
        ASSERT_NEAR(b.Row(y)[3 * x + 2], 200, 3);
        ASSERT_NEAR(b.Row(y)[3 * x], 50, 3);
      }
    }
  }
}

TEST(JpegDecoderTest, GrayscaleFilesGiveEqualChannelsFromTheGrayLevels) {
  const std::set<int> levels = GrayLevels();
  const Bitmap b = Decode(EncodeJpeg(41, 19, PhotoLike(41, 19, 3), {JpegKind::Grayscale}));
  std::set<int> seen;
  for (std::size_t i = 0; i < b.Pixels.size(); i += 3) {
    ASSERT_EQ(b.Pixels[i], b.Pixels[i + 1]);
    ASSERT_EQ(b.Pixels[i], b.Pixels[i + 2]);
    ASSERT_TRUE(levels.count(b.Pixels[i])) << int{b.Pixels[i]} << " is no gray level";
    seen.insert(b.Pixels[i]);
  }
  // A varied picture must reach more than 20 distinct levels, so the output is not collapsed onto
  // a few.
  EXPECT_GT(seen.size(), 20u);
}

TEST(JpegDecoderTest, UniformGrayStaysUniformOnlyOnALevel) {
  const std::set<int> levels = GrayLevels();
  // offLevel is the smallest byte value the quantizer never produces.
  int offLevel = 0;
  while (levels.count(offLevel)) ++offLevel;
  struct Case {
    int gray;
    std::size_t distinct;
  };
  // 109 is level 100, so a flat 109 decodes to one value; an off-level gray at quality 100 comes
  // out as two values.
  for (const Case c : {Case{109, 1}, Case{offLevel, 2}}) {
    const auto v = static_cast<std::uint8_t>(c.gray);
    const Bitmap b =
        Decode(EncodeJpeg(16, 16, Uniform({v, v, v}), {JpegKind::Grayscale, /*quality=*/100}));
    const std::set<std::uint8_t> values(b.Pixels.begin(), b.Pixels.end());
    EXPECT_EQ(values.size(), c.distinct) << "gray " << c.gray;
  }
}

TEST(JpegDecoderTest, FourComponentFilesAreConvertedAsInvertedCmyk) {
  // Red 255, green 128, blue 0 is black-free, so the stored values convert back exactly.
  for (const JpegKind kind : {JpegKind::Cmyk, JpegKind::Ycck}) {
    // Quality 100 keeps the flat colour close enough that each channel lands within 1 of its
    // value.
    const Bitmap b = Decode(EncodeJpeg(12, 9, Uniform({255, 128, 0}), {kind, 100}));
    ASSERT_EQ(b.Pixels.size(), 12u * 9u * 3u);
    for (std::size_t i = 0; i < b.Pixels.size(); i += 3) {
      ASSERT_NEAR(b.Pixels[i], 0, 1) << "blue at byte " << i;
      ASSERT_NEAR(b.Pixels[i + 1], 128, 1) << "green at byte " << i;
      ASSERT_NEAR(b.Pixels[i + 2], 255, 1) << "red at byte " << i;
    }
  }
}

TEST(JpegDecoderTest, TruncatedFileDecodesWithGrayRest) {
  const Bytes whole = EncodeJpeg(64, 64, PhotoLike(64, 64, 11));
  const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  const Bitmap b = Decode(cut);
  ASSERT_EQ(b.Height, 64);
  const std::uint8_t* last = b.Row(63);
  // Stride covers the whole row, so every byte of the last row must be the gray 128.
  EXPECT_TRUE(std::all_of(last, last + b.Stride(), [](std::uint8_t v) { return v == 128; }));
}

TEST(JpegDecoderTest, UndecodableDataFailsWithTheLibrarysCode) {
  const Bytes good = EncodeJpeg(16, 16, PhotoLike(16, 16, 5));
  Bytes badPrecision = good;
  // In the frame header, after the marker and its two-byte length, byte 4 is the sample precision,
  // set here to 7.
  badPrecision[SegmentOffset(good, 0xC0) + 4] = 7;
  Bytes tooLarge = good;
  // Bytes 5 and 7 hold height and width; 60000 by 60000 is a well-formed header too large to
  // decode.
  PutU16(tooLarge, SegmentOffset(good, 0xC0) + 5, 60000);
  PutU16(tooLarge, SegmentOffset(good, 0xC0) + 7, 60000);
  struct Case {
    const char* name;
    Bytes bytes;
    int code;
  };
  const Case cases[] = {
      {"empty", {}, JERR_INPUT_EMPTY},
      {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, JERR_NO_SOI},
      {"header cut short", Bytes(good.begin(), good.begin() + 30), JERR_NO_IMAGE},
      {"damaged header", badPrecision, JERR_BAD_PRECISION},
      {"too large to hold", tooLarge, JERR_OUT_OF_MEMORY},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorCodeOf(c.bytes), c.code) << c.name;
    // Only the oversized header is still readable: its failure comes from the size, not from the
    // header's bytes.
    EXPECT_EQ(ReadJpegHeaderData(c.bytes.data(), c.bytes.size()).has_value(),
              c.code == JERR_OUT_OF_MEMORY)
        << c.name;
  }
  // A failed decode leaves the target empty even when it already held a picture.
  Bitmap kept = Decode(good);
  EXPECT_THROW(DecodeJpegData(badPrecision.data(), badPrecision.size(), kept), JpegError);
  EXPECT_TRUE(kept.Empty());
}

TEST(JpegDecoderTest, FilesThatCannotBeOpenedNameThePathAndTheReason) {
  test::TempDir dir;
  // The non-ASCII name checks that the path appears unchanged in the message.
  const auto missing = dir / "нет.jpg";
  const auto folder = dir / "folder.jpg";
  std::filesystem::create_directory(folder);
  struct Case {
    std::filesystem::path path;
    int error;
  };
  std::vector<Case> cases = {{missing, ENOENT}, {folder, EISDIR}};
  const auto locked = test::WriteJpeg(dir / "locked.jpg", 8, 8, Uniform({1, 2, 3}));
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  if (::geteuid() != 0) cases.push_back({locked, EACCES});  // root reads it anyway
  for (const Case& c : cases) {
    try {
      DecodeJpegFile(c.path);
      ADD_FAILURE() << c.path << " was decoded";
    } catch (const FileOpenError& e) {
      // The message names the quoted path and the system's text for the error number.
      EXPECT_EQ(std::string(e.what()),
                "Cannot open file \"" + c.path.string() + "\". " + std::strerror(c.error));
    }
    EXPECT_FALSE(ReadJpegHeader(c.path).has_value()) << c.path;
  }
}

TEST(JpegDecoderTest, HeaderIsReadFromTheFileStart) {
  test::TempDir dir;
  Bytes jpeg = EncodeJpeg(300, 200, PhotoLike(300, 200, 9));
  // Three large application segments push the frame header past several read chunks.
  Bytes padding;
  for (int i = 0; i < 3; ++i) {
    // Each APP15 segment's length field 0xFFFF counts its own two bytes, so 0xFFFF - 2 filler
    // bytes follow it.
    const Bytes segment = {0xFF, 0xEF, 0xFF, 0xFF};
    padding.insert(padding.end(), segment.begin(), segment.end());
    padding.insert(padding.end(), 0xFFFF - 2, static_cast<std::uint8_t>(i));
  }
  // Inserted right after the two-byte start marker, the padding puts 196611 bytes ahead of the
  // frame header.
  jpeg.insert(jpeg.begin() + 2, padding.begin(), padding.end());
  // Dropping the last 4000 bytes leaves the header whole, and the decode still succeeds on what
  // remains.
  const Bytes truncated(jpeg.begin(), jpeg.end() - 4000);
  // The first 100 bytes end inside the first padding segment.
  const Bytes headerOnly(jpeg.begin(), jpeg.begin() + 100);
  struct Case {
    const char* name;
    Bytes bytes;
    bool readable;
  };
  const Case cases[] = {{"padded", jpeg, true},
                        {"truncated after the header", truncated, true},
                        {"cut inside the header", headerOnly, false},
                        {"empty", {}, false}};
  for (const Case& c : cases) {
    const auto path = dir / (std::string(c.name) + ".jpg");
    test::WriteBytes(path, c.bytes);
    const auto header = ReadJpegHeader(path);
    ASSERT_EQ(header.has_value(), c.readable) << c.name;
    if (header) {
      EXPECT_EQ(header->Width, 300) << c.name;
      EXPECT_EQ(header->Height, 200) << c.name;
      EXPECT_EQ(DecodeJpegFile(path).Width, 300) << c.name;
    }
  }
}

}  // namespace
}  // namespace velmora
