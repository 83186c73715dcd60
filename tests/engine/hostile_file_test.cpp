// Files made to cost as much as possible: whatever their headers claim, the
// picture decode of the pair viewer and the streaming signature both end with
// the decoder's error code, before any large allocation or long work.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "engine/jpeg_decoder.h"
#include "engine/signature.h"
#include "tests/engine/engine_test_util.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small real file whose frame header claims another size. Its scans run out
// of data at once; the library fills the rest and only warns.
Bytes Claiming(int width, int height, test::JpegKind kind) {
  Bytes jpeg = test::EncodeJpeg(16, 16, test::PhotoLike(16, 16, 2), {kind});
  const std::size_t frame =
      test::SegmentOffset(jpeg, kind == test::JpegKind::Progressive ? 0xC2 : 0xC0);
  test::PutU16(jpeg, frame + 5, static_cast<unsigned>(height));
  test::PutU16(jpeg, frame + 7, static_cast<unsigned>(width));
  return jpeg;
}

// The last scan repeated: the library only warns about such a progression, so
// each repeat would cost a pass over the whole picture.
Bytes WithRepeatedLastScan(const Bytes& jpeg, int repeats) {
  std::size_t lastScan = jpeg.size() - 2;
  while (!(jpeg[lastScan] == 0xFF && jpeg[lastScan + 1] == 0xDA)) --lastScan;
  const Bytes scan(jpeg.begin() + static_cast<long>(lastScan), jpeg.end() - 2);
  Bytes out(jpeg.begin(), jpeg.end() - 2);
  for (int i = 0; i < repeats; ++i) out.insert(out.end(), scan.begin(), scan.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// The library's code in the decode path of the pair viewer and in the
// streaming signature path (0 when the file decodes); both must agree.
int ErrorCodeInBothPaths(const Bytes& bytes) {
  test::TempDir dir;
  const auto path = dir / "hostile.jpg";
  test::WriteBytes(path, bytes);
  int codes[2] = {0, 0};
  try {
    Bitmap picture;
    DecodeJpegFile(path, picture);
  } catch (const JpegError& e) {
    codes[0] = e.Code();
  }
  try {
    DirectionTables tables;
    tables.FillDirectionTables(50);
    auto signature = std::make_unique<ImageSignature>();
    ComputeFileSignature(path, 500, 50, tables, *signature);
  } catch (const JpegError& e) {
    EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(e.Code()));
    codes[1] = e.Code();
  }
  EXPECT_EQ(codes[0], codes[1]) << "the two paths disagree";
  return codes[0];
}

TEST(HostileFileTest, AbsurdScanCountsEndWithTheProgressionError) {
  struct Case {
    const char* name;
    int width, height;
    int extraScans;  // on top of the ten of a real progressive file
    int code;
  };
  const Case cases[] = {
      {"a small picture may have many scans", 16, 16, 900, 0},
      {"but not a thousand", 16, 16, 1000, JERR_BAD_PROGRESSION},
      // The allowance shrinks with the area: about 470 scans for 8 megapixels.
      {"a large picture has fewer", 4096, 2048, 600, JERR_BAD_PROGRESSION},
  };
  for (const Case& c : cases) {
    const Bytes jpeg = Claiming(c.width, c.height, test::JpegKind::Progressive);
    EXPECT_EQ(ErrorCodeInBothPaths(WithRepeatedLastScan(jpeg, c.extraScans)), c.code) << c.name;
  }
}

TEST(HostileFileTest, PicturesTooLargeToHoldFailBeforeAnyWork) {
  struct Case {
    const char* name;
    int width, height;
    test::JpegKind kind;
    int code;
  };
  const Case cases[] = {
      {"65000 x 65000", 65000, 65000, test::JpegKind::Color, JERR_OUT_OF_MEMORY},
      {"65000 x 65000 gray", 65000, 65000, test::JpegKind::Grayscale, JERR_OUT_OF_MEMORY},
      {"20000 x 20000 progressive", 20000, 20000, test::JpegKind::Progressive, JERR_OUT_OF_MEMORY},
      {"a long thin picture is fine", 65000, 1, test::JpegKind::Color, 0},
  };
  for (const Case& c : cases) {
    const Bytes jpeg = Claiming(c.width, c.height, c.kind);
    EXPECT_EQ(ErrorCodeInBothPaths(jpeg), c.code) << c.name;
    // The header alone is readable: such a file is listed, and fails only
    // when the run decodes it.
    const auto header = ReadJpegHeaderData(jpeg.data(), jpeg.size());
    ASSERT_TRUE(header.has_value()) << c.name;
    EXPECT_EQ(header->Width, c.width) << c.name;
  }
}

}  // namespace
}  // namespace velmora
