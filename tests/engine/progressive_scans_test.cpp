// Our progressive entropy decoder against the library's: every block's
// coefficients of the files it takes, and the files it must leave to the
// library.

#include "engine/jpeg/progressive_scans.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/jpeg/baseline_scan.h"
#include "tests/engine/entropy_test_util.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/library_decoder.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Blocks;
using test::ExpectLibrarysBlocks;
using test::JpegKind;
using test::JpegOptions;

// Runs our progressive decoder for the blocks named in keys and returns whether it took the file.
// coefficients gets DCTSIZE2 entries per key in the order of keys, zeroed first so that a block
// left untouched reads as zero. The library's decoder reads the header, and its cinfo is the file
// description Decode works from.
bool OurBlocks(const Bytes& jpeg, const std::vector<std::uint64_t>& keys,
               std::vector<JCOEF>& coefficients) {
  const test::LibraryDecoder header(jpeg);
  coefficients.assign(keys.size() * DCTSIZE2, 0);
  ProgressiveDecoder decoder;
  ProgressiveDecoder::Progression progression;
  return decoder.Decode(header.cinfo, 1000, keys.data(), keys.size(), coefficients.data(),
                        progression);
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
  // Cases mix three samplings, coarse and fine quantization, restart markers, deep progressions
  // with and without restarts, noise and photo-like content, and a single pixel.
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
        c.width, c.height, c.noise ? test::Noise(9) : test::PhotoLike(c.width, c.height, 9),
        c.options);
    // Every block; then blocks asked for among others that are only parsed.
    const Blocks library = test::LibraryBlocks(jpeg, false);
    std::vector<JCOEF> ours;
    // ASSERT ends the whole test at the first declined file, since comparing zeros against the
    // library's blocks would say nothing.
    ASSERT_TRUE(OurBlocks(jpeg, library.keys, ours)) << c.name;
    ExpectLibrarysBlocks(library, library.keys, ours, c.name);
    std::vector<std::uint64_t> some;
    // Takes every seventh key from the first: for 100 blocks that is keys 0, 7, ..., 98, fifteen
    // blocks, with the six between each pair parsed but not stored.
    for (std::size_t b = 0; b < library.keys.size(); b += 7) some.push_back(library.keys[b]);
    ASSERT_TRUE(OurBlocks(jpeg, some, ours)) << c.name;
    ExpectLibrarysBlocks(library, some, ours, c.name);
  }
}

// A band's first scan sent again writes over the first one's values; one
// that shifts out to zero leaves the coefficient zero for the refinements.
TEST(ProgressiveScansTest, AFirstScanSentAgainIsTheLibrarys) {
  // Sizes of exactly one and two 8-pixel block widths, and 35, a fraction past four.
  for (const int size : {8, 16, 35}) {
    const Bytes jpeg = test::WithFirstScanSentAgain(test::EncodeJpeg(
        size, size, test::Uniform({128, 128, 128}), {.kind = JpegKind::Progressive, .quality = 50}));
    const Blocks library = test::LibraryBlocks(jpeg, false);
    std::vector<JCOEF> ours;
    ASSERT_TRUE(OurBlocks(jpeg, library.keys, ours)) << size;
    ExpectLibrarysBlocks(library, library.keys, ours, std::to_string(size));
    // The last key alone checks that a block at the very end comes out right when every block
    // before it is only parsed.
    const std::vector<std::uint64_t> one = {library.keys.back()};
    ASSERT_TRUE(OurBlocks(jpeg, one, ours)) << size;
    ExpectLibrarysBlocks(library, one, ours, std::to_string(size) + ", one block");
  }
}

TEST(ProgressiveScansTest, DeclinesWhatIsNotPlainlyWellFormed) {
  const Bytes plain = test::EncodeJpeg(64, 48, test::PhotoLike(64, 48, 3),
                                       {.kind = JpegKind::Progressive, .quality = 80});
  // Copies the well-formed file and applies one edit, so each case differs from plain by exactly
  // that edit.
  const auto edited = [&](auto edit) {
    Bytes b = plain;
    edit(b);
    return b;
  };
  // Offset of the last start of scan.
  const auto lastScan = [](const Bytes& b) {
    // Searches backwards from the second-to-last byte for the pair FF DA; plain is progressive, so
    // at least one start of scan is there to find.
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
         // Five bytes: a COM marker whose length of 3 covers the two length bytes and one byte of
         // text, placed right before the last scan.
         b.insert(b.begin() + static_cast<long>(lastScan(b)), {0xFF, 0xFE, 0x00, 0x03, 'x'});
       }),
       true},
      {"cut short in a scan", Bytes(plain.begin(), plain.begin() + plain.size() * 2 / 3), false},
      {"an application segment between scans", edited([&](Bytes& b) {
         // The same framing as the comment case but with an APP1 marker, which must be declined
         // where the comment was accepted.
         b.insert(b.begin() + static_cast<long>(lastScan(b)), {0xFF, 0xE1, 0x00, 0x03, 'x'});
       }),
       false},
      {"the last scan twice", test::WithRepeatedLastScan(plain, 1), false},
      {"restart markers past the picture's", test::WithRestartMarkerFlood(plain, 1000), false},
      {"more data than its blocks can hold", edited([](Bytes& b) {
         // 100000 zero bytes go before the final two bytes, the end-of-image marker, so the last
         // scan carries far more data than its blocks can use.
         b.insert(b.end() - 2, 100'000, 0x00);
       }),
       false},
      {"a bad progression (Al above Ah - 1)", edited([&](Bytes& b) {
         const std::size_t at = lastScan(b);
         // After FF DA come two length bytes, the component count at offset 4, two bytes per
         // component, then Ss, Se and the Ah/Al byte; offset 4 plus twice the count plus 3 lands
         // on that last byte.
         b[at + 4 + 2 * b[at + 4] + 3] = 0x12;  // Ah 1, Al 2
       }),
       false},
  };
  for (const Case& c : cases) {
    // Only two blocks are asked for, so an accepted file is checked against the library on just
    // these two.
    const std::vector<std::uint64_t> keys = {BlockKey(0, 0, 0), BlockKey(1, 2, 3)};
    std::vector<JCOEF> coefficients;
    EXPECT_EQ(OurBlocks(c.jpeg, keys, coefficients), c.taken) << c.name;
    // A declined file's coefficients are not a result, so only taken files are compared.
    if (c.taken)
      ExpectLibrarysBlocks(test::LibraryBlocks(c.jpeg, false), keys, coefficients, c.name);
  }
}

}  // namespace
}  // namespace velmora
