// Our progressive entropy decoder against the library's: every block's
// coefficients of the files it takes, and the files it must leave to the
// library.

#include "engine/progressive_scans.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/baseline_scan.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/library_decoder.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::JpegKind;
using test::JpegOptions;

// Every block of a file: keys, and the library's coefficients in the same
// order, or ours.
struct Blocks {
  std::vector<std::uint64_t> keys;
  std::vector<JCOEF> coefficients;
};

Blocks LibraryBlocks(const Bytes& jpeg) {
  test::LibraryDecoder decoder(jpeg);
  jpeg_decompress_struct& cinfo = decoder.cinfo;
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  Blocks blocks;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
      JBLOCKARRAY rows = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                          arrays[c], row, 1, FALSE);
      for (JDIMENSION col = 0; col < comp.width_in_blocks; ++col) {
        blocks.keys.push_back(BlockKey(c, row, col));
        blocks.coefficients.insert(blocks.coefficients.end(), rows[0][col],
                                   rows[0][col] + DCTSIZE2);
      }
    }
  }
  return blocks;
}

bool OurBlocks(const Bytes& jpeg, const std::vector<std::uint64_t>& keys,
               std::vector<JCOEF>& coefficients) {
  const test::LibraryDecoder header(jpeg);
  coefficients.assign(keys.size() * DCTSIZE2, 0);
  ProgressiveDecoder decoder;
  ProgressiveDecoder::Progression progression;
  return decoder.Decode(header.cinfo, 1000, keys.data(), keys.size(), coefficients.data(),
                        progression);
}

test::PixelFn Noise(unsigned seed) {
  return [seed](int x, int y) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u ^ seed;
    h ^= h >> 15;
    h *= 2246822519u;
    return test::Rgb{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8),
                     static_cast<std::uint8_t>(h >> 16)};
  };
}

TEST(ProgressiveScansTest, EveryBlockIsTheLibrarys) {
  struct Case {
    const char* name;
    int width, height;
    JpegOptions options;
    bool noise;
  };
  const std::array<test::Sampling, 3> k444 = {{{1, 1}, {1, 1}, {1, 1}}};
  const std::array<test::Sampling, 3> k422 = {{{2, 1}, {1, 1}, {1, 1}}};
  const Case cases[] = {
      {"4:2:0", 131, 77, {.kind = JpegKind::Progressive, .quality = 90}, false},
      {"4:4:4, noise at quality 100",
       64,
       48,
       {.kind = JpegKind::Progressive, .quality = 100, .sampling = k444},
       true},
      {"4:2:2, coarse",
       57,
       33,
       {.kind = JpegKind::Progressive, .quality = 20, .sampling = k422},
       true},
      {"restart markers",
       100,
       90,
       {.kind = JpegKind::Progressive, .quality = 85, .restartRows = 1},
       true},
      {"deep progression", 90, 70, {.quality = 92, .deepProgression = true}, false},
      {"deep progression, noise and restarts",
       77,
       66,
       {.quality = 97, .restartRows = 2, .deepProgression = true},
       true},
      {"one pixel", 1, 1, {.kind = JpegKind::Progressive}, false},
  };
  for (const Case& c : cases) {
    const Bytes jpeg = test::EncodeJpeg(
        c.width, c.height, c.noise ? Noise(9) : test::PhotoLike(c.width, c.height, 9), c.options);
    const Blocks library = LibraryBlocks(jpeg);
    std::vector<JCOEF> ours;
    ASSERT_TRUE(OurBlocks(jpeg, library.keys, ours)) << c.name;
    for (std::size_t b = 0; b < library.keys.size(); ++b) {
      ASSERT_EQ(std::memcmp(&ours[b * DCTSIZE2], &library.coefficients[b * DCTSIZE2],
                            DCTSIZE2 * sizeof(JCOEF)),
                0)
          << c.name << ": block " << b;
    }
    // Blocks asked for among others that are only parsed.
    std::vector<std::uint64_t> some;
    for (std::size_t b = 0; b < library.keys.size(); b += 7) some.push_back(library.keys[b]);
    ASSERT_TRUE(OurBlocks(jpeg, some, ours)) << c.name;
    for (std::size_t k = 0; k < some.size(); ++k) {
      ASSERT_EQ(std::memcmp(&ours[k * DCTSIZE2], &library.coefficients[7 * k * DCTSIZE2],
                            DCTSIZE2 * sizeof(JCOEF)),
                0)
          << c.name << ": block " << 7 * k;
    }
  }
}

TEST(ProgressiveScansTest, DeclinesWhatIsNotPlainlyWellFormed) {
  const Bytes plain = test::EncodeJpeg(64, 48, test::PhotoLike(64, 48, 3),
                                       {.kind = JpegKind::Progressive, .quality = 80});
  const auto edited = [&](auto edit) {
    Bytes b = plain;
    edit(b);
    return b;
  };
  // Offset of the last start of scan.
  const auto lastScan = [](const Bytes& b) {
    std::size_t at = b.size() - 2;
    while (!(b[at] == 0xFF && b[at + 1] == 0xDA)) --at;
    return at;
  };
  struct Case {
    const char* name;
    Bytes jpeg;
    bool taken;
  };
  const Case cases[] = {
      {"as written", plain, true},
      {"no end of image", Bytes(plain.begin(), plain.end() - 2), true},
      {"a comment between scans", edited([&](Bytes& b) {
         b.insert(b.begin() + static_cast<long>(lastScan(b)), {0xFF, 0xFE, 0x00, 0x03, 'x'});
       }),
       true},
      {"cut short in a scan", Bytes(plain.begin(), plain.begin() + plain.size() * 2 / 3), false},
      {"an application segment between scans", edited([&](Bytes& b) {
         b.insert(b.begin() + static_cast<long>(lastScan(b)), {0xFF, 0xE1, 0x00, 0x03, 'x'});
       }),
       false},
      {"the last scan twice", test::WithRepeatedLastScan(plain, 1), false},
      {"a bad progression (Al above Ah - 1)", edited([&](Bytes& b) {
         const std::size_t at = lastScan(b);
         b[at + 4 + 2 * b[at + 4] + 3] = 0x12;  // Ah 1, Al 2
       }),
       false},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint64_t> keys = {BlockKey(0, 0, 0), BlockKey(1, 2, 3)};
    std::vector<JCOEF> coefficients;
    EXPECT_EQ(OurBlocks(c.jpeg, keys, coefficients), c.taken) << c.name;
    if (!c.taken) continue;
    const Blocks library = LibraryBlocks(c.jpeg);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::size_t b = static_cast<std::size_t>(
          std::find(library.keys.begin(), library.keys.end(), keys[k]) - library.keys.begin());
      EXPECT_EQ(std::memcmp(&coefficients[k * DCTSIZE2], &library.coefficients[b * DCTSIZE2],
                            DCTSIZE2 * sizeof(JCOEF)),
                0)
          << c.name << ": block " << k;
    }
  }
}

}  // namespace
}  // namespace velmora
