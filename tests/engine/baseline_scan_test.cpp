// Our baseline entropy decoder against the library's: every block's
// coefficients of the files it takes, and the damaged files it must leave
// to the library.

#include "engine/jpeg/baseline_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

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
using test::Sampling;

// Ours on the same keys; false when it declines the file.
bool OurBlocks(const Bytes& jpeg, const std::vector<std::uint64_t>& keys,
               std::vector<JCOEF>& coefficients) {
  // Ours is handed the library decoder's state for the file, the keys and room for one block each.
  const test::LibraryDecoder header(jpeg);
  // DCTSIZE2 coefficients per key, 64 for each block, zeroed first.
  coefficients.assign(keys.size() * DCTSIZE2, 0);
  BaselineScanDecoder decoder;
  return decoder.Decode(header.cinfo, keys.data(), keys.size(), coefficients.data());
}

TEST(BaselineScanTest, EveryBlockIsTheLibrarys) {
  struct Case {
    const char* name;
    int width, height;
    JpegOptions options;
    bool noise;
  };
  // Horizontal and vertical sampling factors of the three components.
  const std::array<Sampling, 3> k444 = {{{1, 1}, {1, 1}, {1, 1}}};
  const std::array<Sampling, 3> k422 = {{{2, 1}, {1, 1}, {1, 1}}};
  const std::array<Sampling, 3> kMixed = {{{2, 2}, {2, 1}, {1, 2}}};
  const Case cases[] = {
      {"4:2:0", 131, 77, {.quality = 90}, false},
      {"4:4:4, noise at quality 100: codes past the lookahead",
       64,
       48,
       {.quality = 100, .sampling = k444},
       true},
      {"4:2:2, noise", 57, 33, {.quality = 60, .sampling = k422}, true},
      {"mixed sampling", 45, 70, {.quality = 80, .sampling = kMixed}, true},
      {"a restart marker every MCU row", 100, 90, {.quality = 85, .restartRows = 1}, true},
      {"restart markers past eight", 40, 300, {.quality = 85, .restartRows = 2}, false},
      {"one pixel", 1, 1, {}, false},
      {"quality 1: long runs, tiny values", 200, 120, {.quality = 1}, false},
  };
  for (const Case& c : cases) {
    const Bytes jpeg = test::EncodeJpeg(
        c.width, c.height, c.noise ? test::Noise(7) : test::PhotoLike(c.width, c.height, 7),
        c.options);
    // Every block, dummy blocks at the edges of MCUs included; then a few
    // among others that are only passed over.
    const Blocks library = test::LibraryBlocks(jpeg, true);
    std::vector<JCOEF> ours;
    // Every key the library lists, dummy blocks included, must come out as the library's.
    ASSERT_TRUE(OurBlocks(jpeg, library.keys, ours)) << c.name;
    ExpectLibrarysBlocks(library, library.keys, ours, c.name);
    // A key a third of the way in and the last one: ours must reach them while passing over the
    // blocks between.
    const std::vector<std::uint64_t> some = {library.keys[library.keys.size() / 3],
                                             library.keys.back()};
    ASSERT_TRUE(OurBlocks(jpeg, some, ours)) << c.name;
    ExpectLibrarysBlocks(library, some, ours, c.name);
  }
}

// Offset of the n-th marker with this code in the entropy-coded data.
std::size_t MarkerAt(const Bytes& jpeg, std::uint8_t code, int n = 0) {
  // Searches from the start-of-scan segment, so no byte of the headers counts; n-- == 0 makes n =
  // 0 return the first match, n = 1 the second.
  for (std::size_t i = test::SegmentOffset(jpeg, 0xDA); i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code && n-- == 0) return i;
  }
  throw std::runtime_error("no such marker");
}

TEST(BaselineScanTest, DeclinesWhatIsNotPlainlyWellFormed) {
  // A restart every MCU row gives many intervals, with marker codes from 0xD0 on for the cases
  // below.
  const Bytes plain = test::EncodeJpeg(96, 160, test::PhotoLike(96, 160, 3), {.restartRows = 1});
  const auto edited = [&](auto edit) {
    Bytes b = plain;
    edit(b);
    return b;
  };
  struct Case {
    const char* name;
    Bytes jpeg;
    bool taken;
  };
  const Case cases[] = {
      {"as written", plain, true},
      {"no end of image after the scan", Bytes(plain.begin(), plain.end() - 2), true},
      {"fill bytes before the end of image", edited([](Bytes& b) {
         b.insert(b.end() - 2, {0xFF, 0xFF});
       }),
       true},
      {"cut short in the scan", Bytes(plain.begin(), plain.begin() + plain.size() * 3 / 4), false},
      {"restart markers out of order",
       edited([](Bytes& b) { std::swap(b[MarkerAt(b, 0xD0) + 1], b[MarkerAt(b, 0xD1) + 1]); }),
       false},
      {"a restart marker missing", edited([](Bytes& b) {
         const std::size_t at = MarkerAt(b, 0xD2);
         // Removes the two bytes of the first RST2 marker, so one interval is run into the next.
         b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 2);
       }),
       false},
      {"a comment after the scan", edited([](Bytes& b) {
         // A comment segment of length 3, holding one byte, before the end of image.
         b.insert(b.end() - 2, {0xFF, 0xFE, 0x00, 0x03, 'x'});
       }),
       false},
      {"a second scan", edited([](Bytes& b) {
         // Copies everything from the start-of-scan segment to before the end of image, as a
         // second scan.
         b.insert(b.end() - 2, b.begin() + static_cast<long>(test::SegmentOffset(b, 0xDA)),
                  b.end() - 2);
       }),
       false},
      {"an interval without its data", edited([](Bytes& b) {
         // Cuts the bytes between the first RST3 and RST4 markers, leaving the two markers side by
         // side.
         const std::size_t from = MarkerAt(b, 0xD3) + 2, to = MarkerAt(b, 0xD4);
         b.erase(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
       }),
       false},
      // What the picture cannot hold stops the reading, however long the file.
      {"restart markers past the picture's", test::WithRestartMarkerFlood(plain, 1000), false},
      {"more data than its blocks can hold", edited([](Bytes& b) {
         // 100000 zero bytes, far more coded data than the blocks can take.
         b.insert(b.end() - 2, 100'000, 0x00);
       }),
       false},
  };
  for (const Case& c : cases) {
    // The same two keys for every case; where ours takes the file, both must match the library's
    // blocks.
    const std::vector<std::uint64_t> keys = {BlockKey(0, 0, 0), BlockKey(1, 3, 5)};
    std::vector<JCOEF> coefficients;
    EXPECT_EQ(OurBlocks(c.jpeg, keys, coefficients), c.taken) << c.name;
    if (c.taken)
      ExpectLibrarysBlocks(test::LibraryBlocks(c.jpeg, true), keys, coefficients, c.name);
  }
}

}  // namespace
}  // namespace velmora
