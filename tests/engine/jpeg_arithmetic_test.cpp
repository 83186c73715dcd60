// Our inverse DCT, colour conversion and gray dithering against the
// library's: where ours claims a result, it is the library's, pixel for
// pixel, on whichever of its C, SSE2 or AVX2 code the processor runs.

#include "engine/jpeg/jpeg_arithmetic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/jpeg/jpeg_decoder.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/library_decoder.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every pair of Cb and Cr values, with Y cycling through all values, set
// block by block with DC coefficients only (quantizers 1): each block
// decodes to exactly its three values, and the library's colour conversion
// is checked against ours pixel for pixel.
TEST(JpegArithmeticTest, ColourConversionIsTheLibrarysForEveryChromaPair) {
  test::CoefficientPicture picture;
  picture.width = picture.height = 256 * 8;
  for (auto& table : picture.quant) table.fill(1);
  const auto value = [](int component, int row, int col) {
    return component == 0 ? (row * 7 + col * 13) % 256 : component == 1 ? col : row;
  };
  picture.fill = [&](int component, int row, int col, std::int16_t* block) {
    block[0] = static_cast<std::int16_t>(8 * (value(component, row, col) - 128));
  };
  Bitmap decoded;
  const Bytes jpeg = test::EncodeCoefficients(picture);
  DecodeJpegData(jpeg.data(), jpeg.size(), decoded);
  int mismatches = 0;
  for (int row = 0; row < 256; ++row) {
    for (int col = 0; col < 256; ++col) {
      std::uint8_t bgr[3];
      YccToBgr(value(0, row, col), value(1, row, col), value(2, row, col), bgr);
      const std::uint8_t* pixel = decoded.Row(row * 8 + 3) + 3 * (col * 8 + 4);
      if (std::memcmp(bgr, pixel, 3) != 0 && ++mismatches <= 5) {
        ADD_FAILURE() << "Y " << value(0, row, col) << " Cb " << col << " Cr " << row;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Random blocks of the luma through the library (chroma neutral, so each
// pixel is its luma sample) and through InverseDct: where InverseDct claims
// exactness, every sample agrees; the sizes run from photo-like to extreme.
TEST(JpegArithmeticTest, InverseDctIsTheLibrarysWhereItClaimsExactness) {
  struct Case {
    const char* name;
    int maxCoefficient;  // quantized magnitude
    int maxQuant;
    bool allExact;  // every block must be one whose result is certain
  };
  const Case cases[] = {
      {"photo-like", 4, 16, true},
      {"coarse quantizers", 4, 255, false},
      {"near the edge of 16 bits", 300, 120, false},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(77);
    test::CoefficientPicture picture;
    picture.width = 32 * 8;
    picture.height = 32 * 8;
    for (auto& q : picture.quant[0]) q = static_cast<std::uint16_t>(1 + rng() % c.maxQuant);
    picture.quant[1].fill(1);
    picture.quant[2].fill(1);
    std::vector<std::int16_t> blocks(32 * 32 * 64, 0);
    int amplitude = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      // Each block of its own strength; mostly zeros, as real blocks are.
      if (k % 64 == 0)
        amplitude = 1 + static_cast<int>(rng() % static_cast<unsigned>(c.maxCoefficient));
      if (rng() % 4 == 0 || k % 64 == 0) {
        blocks[k] =
            static_cast<std::int16_t>(static_cast<int>(rng() % (2 * amplitude + 1)) - amplitude);
      }
    }
    picture.fill = [&](int component, int row, int col, std::int16_t* block) {
      if (component == 0)
        std::memcpy(block, &blocks[(row * 32 + col) * 64], 64 * sizeof(std::int16_t));
    };
    const Bytes jpeg = test::EncodeCoefficients(picture);
    Bitmap decoded;
    DecodeJpegData(jpeg.data(), jpeg.size(), decoded);
    std::int16_t multipliers[64];
    for (int k = 0; k < 64; ++k) multipliers[k] = static_cast<std::int16_t>(picture.quant[0][k]);
    int exactBlocks = 0, mismatches = 0;
    for (int b = 0; b < 32 * 32; ++b) {
      std::uint8_t samples[64];
      if (!InverseDct(&blocks[b * 64], multipliers, samples)) continue;
      ++exactBlocks;
      for (int k = 0; k < 64; ++k) {
        const int y = b / 32 * 8 + k / 8, x = b % 32 * 8 + k % 8;
        mismatches += samples[k] != decoded.Row(y)[3 * x];
      }
    }
    EXPECT_EQ(mismatches, 0) << c.name;
    if (c.allExact) {
      EXPECT_EQ(exactBlocks, 32 * 32) << c.name;
    } else {
      // Both kinds of block occur, so both claims are tried.
      EXPECT_GT(exactBlocks, 0) << c.name;
      EXPECT_LT(exactBlocks, 32 * 32) << c.name;
    }
  }
}

// The library's plain gray picture, without its quantizer.
std::vector<Bytes> PlainGrayRows(const Bytes& jpeg) {
  test::LibraryDecoder decoder(jpeg);
  jpeg_decompress_struct& cinfo = decoder.cinfo;
  cinfo.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&cinfo);
  std::vector<Bytes> rows(cinfo.output_height, Bytes(cinfo.output_width));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rows[cinfo.output_scanline].data();
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return rows;
}

// Every pixel of gray pictures through the library's quantizer (the full
// decode) and through GrayDither on the library's plain gray rows.
TEST(JpegArithmeticTest, GrayDitherIsTheLibrarysEverywhere) {
  struct Case {
    const char* name;
    int width, height;
    test::PixelFn pixel;
  };
  const Case cases[] = {
      {"one pixel", 1, 1, test::Uniform({77, 0, 0})},
      {"between two levels", 31, 17, test::Uniform({100, 0, 0})},
      {"black to white", 256, 40,
       [](int x, int) {
         return test::Rgb{static_cast<std::uint8_t>(x), 0, 0};
       }},
      {"photo", 333, 251, test::PhotoLike(333, 251, 3)},
  };
  for (const Case& c : cases) {
    const Bytes jpeg =
        test::EncodeJpeg(c.width, c.height, c.pixel, {.kind = test::JpegKind::Grayscale});
    Bitmap quantized;
    DecodeJpegData(jpeg.data(), jpeg.size(), quantized);
    GrayDither dither;
    dither.Start(c.width);
    Bytes ours(static_cast<std::size_t>(c.width));
    int mismatches = 0;
    const std::vector<Bytes> rows = PlainGrayRows(jpeg);
    for (int y = 0; y < c.height; ++y) {
      dither.Row(rows[static_cast<std::size_t>(y)].data(), ours.data());
      for (int x = 0; x < c.width; ++x)
        mismatches += ours[static_cast<std::size_t>(x)] != quantized.Row(y)[3 * x];
    }
    EXPECT_EQ(mismatches, 0) << c.name;
  }
}

}  // namespace
}  // namespace velmora
