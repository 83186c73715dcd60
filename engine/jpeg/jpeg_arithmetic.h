#pragma once
// libjpeg-turbo's decoding arithmetic for single blocks and pixels, with the
// settings of the signature's decode: the accurate integer inverse DCT, fancy
// upsampling and its YCbCr to RGB conversion. Written from the library's
// algorithms so that a few pixels can be computed without decoding the rest;
// every result is bit for bit the library's.

#include <cstdint>
#include <vector>

namespace velmora {

// One 8x8 block of quantized coefficients and the component's quantization
// multipliers (both in natural order; multipliers as the library keeps them,
// 16-bit signed) through the accurate integer inverse DCT: `out` gets the
// samples, row by row, of the rows in `rows` (bit r for row r; others are
// left as they were).
//
// The library runs this in C or, on x86, in SSE2 or AVX2, picked at run time.
// Those keep sums and products in 16-bit lanes and clamp differently from the
// C code, so for extreme coefficients (never from a real picture) the three
// disagree. Returns false when the block is such a one: then the library's
// result depends on the processor and `out` must not be used.
bool InverseDct(const std::int16_t* coefficients, const std::int16_t* multipliers,
                std::uint8_t* out, unsigned rows = 0xFF);

// One output sample of a component from up to four of its samples, which
// covers every upsampling the decode uses:
//   (3 * (3 * near + nearRow) + (3 * nearCol + far) + bias) >> 4
// `near` is the sample at the pixel, `nearRow` its vertical neighbour,
// `nearCol` its horizontal one and `far` the diagonal one. A component at full
// size passes the same sample four times with bias 0; see sparse_signature.cpp
// for the taps and biases of each upsampling.
inline int Upsample(int near, int nearRow, int nearCol, int far, int bias) {
  return (3 * (3 * near + nearRow) + (3 * nearCol + far) + bias) >> 4;
}

// Y, Cb and Cr samples to the pixel's blue, green and red bytes.
void YccToBgr(int y, int cb, int cr, std::uint8_t* bgr);

// The library's one-pass quantizer for one-component output, with 236
// desired colours: 236 evenly spaced gray levels, Floyd-Steinberg dithering
// on rows taken alternately left to right and right to left, errors carried
// to the next row in sixteenths.
class GrayDither {
 public:
  // A new picture of this width: no error carried yet, first row left to right.
  void Start(int width);
  // The next row, from the top: its samples to the gray values of their levels.
  void Row(const std::uint8_t* samples, std::uint8_t* gray);

 private:
  int width_ = 0;
  bool oddRow_ = false;
  std::vector<std::int16_t> errors_;  // one per column, and one more at each end
};

}  // namespace velmora
