// Files made to cost as much as possible: whatever their headers claim and
// whatever stands in a file's place, the picture decode of the pair viewer and
// the streaming signature both end with a clear error, before any large
// allocation or long work.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "engine/jpeg/jpeg_decoder.h"
#include "engine/signature.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A small real file whose frame header claims another size.
Bytes Claiming(int width, int height, test::JpegKind kind) {
  return test::WithClaimedSize(test::EncodeJpeg(16, 16, test::PhotoLike(16, 16, 2), {kind}), width,
                               height);
}

// The error text of the decode path of the pair viewer and of the streaming
// signature path (empty when the file decodes); both must agree.
std::string ErrorInBothPaths(const fs::path& path) {
  std::string texts[2];
  try {
    Bitmap picture;
    DecodeJpegFile(path, picture);
  } catch (const std::exception& e) {
    texts[0] = e.what();
  }
  try {
    auto signature = std::make_unique<ImageSignature>();
    ComputeFileSignature(path, SignatureParameters(500, 50), *signature);
  } catch (const std::exception& e) {
    texts[1] = e.what();
  }
  EXPECT_EQ(texts[0], texts[1]) << "the two paths disagree";
  return texts[0];
}

std::string ErrorInBothPaths(const Bytes& bytes) {
  test::TempDir dir;
  test::WriteBytes(dir / "hostile.jpg", bytes);
  return ErrorInBothPaths(dir / "hostile.jpg");
}

std::string JpegErrorText(int code) {
  return code == 0 ? std::string() : "JPEG error #" + std::to_string(code);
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
    EXPECT_EQ(ErrorInBothPaths(test::WithRepeatedLastScan(jpeg, c.extraScans)),
              JpegErrorText(c.code))
        << c.name;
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
    EXPECT_EQ(ErrorInBothPaths(jpeg), JpegErrorText(c.code)) << c.name;
    // The header alone is readable: such a file is listed, and fails only
    // when the run decodes it.
    const auto header = ReadJpegHeaderData(jpeg.data(), jpeg.size());
    ASSERT_TRUE(header.has_value()) << c.name;
    EXPECT_EQ(header->Width, c.width) << c.name;
  }
}

TEST(HostileFileTest, PicturesClaimingMoreThanTheirFileHoldsFailAtOnce) {
  struct Case {
    const char* name;
    Bytes jpeg;
    int code;
  };
  const Bytes photo = test::EncodeJpeg(640, 480, test::PhotoLike(640, 480, 3));
  const Case cases[] = {
      // A few hundred bytes claiming 357 megapixels: its scans end at once and
      // the library would fill in the rest, a gigabyte of coefficients.
      {"progressive, 18900 x 18900", Claiming(18900, 18900, test::JpegKind::Progressive),
       JERR_OUT_OF_MEMORY},
      {"baseline, 4000 x 3000", Claiming(4000, 3000, test::JpegKind::Color), JERR_OUT_OF_MEMORY},
      {"any file may claim a megapixel", Claiming(1024, 1024, test::JpegKind::Progressive), 0},
      // Complete files stay far below the bound, even a flat one that
      // compresses as far as Huffman coding goes.
      {"a flat 12-megapixel picture",
       test::EncodeJpeg(4000, 3000, test::Uniform({90, 120, 200}), {.quality = 50}), 0},
      {"a photo cut to a tenth",
       Bytes(photo.begin(), photo.begin() + static_cast<long>(photo.size() / 10)), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorInBothPaths(c.jpeg), JpegErrorText(c.code)) << c.name;
  }
}

TEST(HostileFileTest, HeaderChecksReadABoundedStartOfTheFile) {
  test::TempDir dir;
  // A JPEG marker, then 20 GiB of zeros in which no frame ever begins.
  const fs::path sparse = dir / "sparse.jpg";
  test::WriteBytes(sparse, {0xFF, 0xD8});
  fs::resize_file(sparse, std::uintmax_t{20} << 30);
  int asked = 0;
  EXPECT_FALSE(ReadJpegHeader(sparse, [&] { return ++asked, true; }).has_value());
  // Reads of 8, 16 and 48 KiB, then of 64 KiB, up to 16 MiB at most; a
  // question before each after the first.
  EXPECT_EQ(asked, 257);

  // Asked to stop, the check gives the file up after the chunk in hand.
  asked = 0;
  EXPECT_FALSE(ReadJpegHeader(sparse, [&] { return ++asked, false; }).has_value());
  EXPECT_EQ(asked, 1);

  // A real file whose header ends in the first chunk is never asked about.
  const fs::path real = dir / "real.jpg";
  test::WriteBytes(real, test::EncodeJpeg(64, 48, test::PhotoLike(64, 48, 1)));
  asked = 0;
  const auto header = ReadJpegHeader(real, [&] { return ++asked, false; });
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->Width, 64);
  EXPECT_EQ(asked, 0);
}

TEST(HostileFileTest, FilesThatNeverEndFailAtOnce) {
  test::TempDir dir;
  const fs::path padded = dir / "padded.jpg";
  test::WriteBytes(padded, test::EncodeJpeg(16, 16, test::PhotoLike(16, 16, 4)));
  fs::resize_file(padded, (std::uintmax_t{1} << 30) + 1);  // sparse: costs no disk
  const fs::path fifo = dir / "fifo.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path device = dir / "device.jpg";
  fs::create_symlink("/dev/zero", device);
  struct Case {
    const char* name;
    fs::path path;
    std::string error;
    bool admitted;  // the header check lets it into the list
  };
  const Case cases[] = {
      {"longer than any picture we hold", padded, JpegErrorText(JERR_OUT_OF_MEMORY), true},
      {"a FIFO in a file's place", fifo,
       "Cannot open file \"" + fifo.string() + "\". Not a regular file", false},
      {"a link to a device", device,
       "Cannot open file \"" + device.string() + "\". Not a regular file", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorInBothPaths(c.path), c.error) << c.name;
    EXPECT_EQ(ReadJpegHeader(c.path).has_value(), c.admitted) << c.name;
  }
}

}  // namespace
}  // namespace velmora
