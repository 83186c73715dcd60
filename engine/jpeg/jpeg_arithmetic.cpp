#include "engine/jpeg/jpeg_arithmetic.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velmora {

namespace {

// ---- Accurate integer inverse DCT ------------------------------------------
// The Loeffler-Ligtenberg-Moschytz IDCT with 13-bit fixed-point constants:
// columns first, results kept with 2 extra bits, then rows, each output
// rounded by adding half and shifting right.

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
constexpr int kPass1Shift = kConstBits - kPass1Bits;
constexpr int kPass2Shift = kConstBits + kPass1Bits + 3;

// FIX(c) = round(c * 2^13) of the constants sqrt(2) * (combinations of cosines).
constexpr std::int64_t kF0298 = 2446;   // 0.298631336
constexpr std::int64_t kF0390 = 3196;   // 0.390180644
constexpr std::int64_t kF0541 = 4433;   // 0.541196100
constexpr std::int64_t kF0765 = 6270;   // 0.765366865
constexpr std::int64_t kF0899 = 7373;   // 0.899976223
constexpr std::int64_t kF1175 = 9633;   // 1.175875602
constexpr std::int64_t kF1501 = 12299;  // 1.501321110
constexpr std::int64_t kF1847 = 15137;  // 1.847759065
constexpr std::int64_t kF1961 = 16069;  // 1.961570560
constexpr std::int64_t kF2053 = 16819;  // 2.053119869
constexpr std::int64_t kF2562 = 20995;  // 2.562915447
constexpr std::int64_t kF3072 = 25172;  // 3.072711026

constexpr bool Fits16(std::int64_t v) {
  return v >= INT16_MIN && v <= INT16_MAX;
}
constexpr bool Fits32(std::int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

// One 8-point pass, exact in 64 bits: in[0..7] to out[0..7], each shifted
// right by `shift` after rounding. `exact` turns false when a value leaves
// what the vector versions hold: they form in0 +- in4, in7 + in3 and in5 + in1
// in 16 bits and the final sums (with the rounding term) in 32 bits; every
// other partial result of theirs fits 32 bits whenever the inputs fit 16.
void Pass(const std::int64_t* in, int shift, std::int64_t* out, bool& exact) {
  // Even part.
  const std::int64_t sum04 = in[0] + in[4];
  const std::int64_t diff04 = in[0] - in[4];
  std::int64_t z1 = (in[2] + in[6]) * kF0541;
  const std::int64_t tmp2e = z1 - in[6] * kF1847;
  const std::int64_t tmp3e = z1 + in[2] * kF0765;
  const std::int64_t tmp0e = sum04 * (std::int64_t{1} << kConstBits);
  const std::int64_t tmp1e = diff04 * (std::int64_t{1} << kConstBits);
  const std::int64_t tmp10 = tmp0e + tmp3e;
  const std::int64_t tmp13 = tmp0e - tmp3e;
  const std::int64_t tmp11 = tmp1e + tmp2e;
  const std::int64_t tmp12 = tmp1e - tmp2e;

  // Odd part: inputs 7, 5, 3, 1.
  std::int64_t tmp0 = in[7], tmp1 = in[5], tmp2 = in[3], tmp3 = in[1];
  z1 = tmp0 + tmp3;
  std::int64_t z2 = tmp1 + tmp2;
  std::int64_t z3 = tmp0 + tmp2;
  std::int64_t z4 = tmp1 + tmp3;
  exact = exact && Fits16(sum04) && Fits16(diff04) && Fits16(z3) && Fits16(z4);
  const std::int64_t z5 = (z3 + z4) * kF1175;
  tmp0 *= kF0298;
  tmp1 *= kF2053;
  tmp2 *= kF3072;
  tmp3 *= kF1501;
  z1 *= -kF0899;
  z2 *= -kF2562;
  z3 = z3 * -kF1961 + z5;
  z4 = z4 * -kF0390 + z5;
  tmp0 += z1 + z3;
  tmp1 += z2 + z4;
  tmp2 += z2 + z3;
  tmp3 += z1 + z4;

  const std::int64_t sums[8] = {tmp10 + tmp3, tmp11 + tmp2, tmp12 + tmp1, tmp13 + tmp0,
                                tmp13 - tmp0, tmp12 - tmp1, tmp11 - tmp2, tmp10 - tmp3};
  const std::int64_t half = std::int64_t{1} << (shift - 1);
  for (int k = 0; k < 8; ++k) {
    const std::int64_t rounded = sums[k] + half;
    exact = exact && Fits32(sums[k]) && Fits32(rounded);
    out[k] = rounded >> shift;  // arithmetic: rounds towards minus infinity
  }
}

// ---- YCbCr to RGB -----------------------------------------------------------
// Fixed point with 16 fraction bits; R and B offsets rounded in the tables,
// G's rounding half added to the Cb term.

constexpr int kScaleBits = 16;
constexpr std::int64_t kOneHalf = std::int64_t{1} << (kScaleBits - 1);
constexpr std::int64_t Fix(double x) {
  return static_cast<std::int64_t>(x * (1L << kScaleBits) + 0.5);
}

struct ColourTables {
  std::array<int, 256> crToR{}, cbToB{};
  std::array<std::int64_t, 256> crToG{}, cbToG{};
};

constexpr ColourTables MakeColourTables() {
  ColourTables t;
  for (int i = 0; i < 256; ++i) {
    const std::int64_t x = i - 128;
    t.crToR[static_cast<std::size_t>(i)] =
        static_cast<int>((Fix(1.40200) * x + kOneHalf) >> kScaleBits);
    t.cbToB[static_cast<std::size_t>(i)] =
        static_cast<int>((Fix(1.77200) * x + kOneHalf) >> kScaleBits);
    t.crToG[static_cast<std::size_t>(i)] = -Fix(0.71414) * x;
    t.cbToG[static_cast<std::size_t>(i)] = -Fix(0.34414) * x + kOneHalf;
  }
  return t;
}

constexpr ColourTables kColour = MakeColourTables();

// ---- 236 gray levels ---------------------------------------------------------

constexpr int kLevels = 236;

// Level j is (j * 255 + 117) / 235; a sample belongs to the level whose
// range it is in, ranges meeting halfway between the level values. Indexed
// by a sample plus its carried error, -256..511, which is first clamped to
// 0..255: the level's value, the error left, and 7 times that error (what
// the next pixel of the row gets), so that the row's chain of dependent
// steps holds one lookup per pixel.
constexpr int kDitherOffset = 256;
struct GrayTables {
  std::array<std::uint8_t, 768> level{};
  std::array<std::int16_t, 768> error{};
  std::array<std::int16_t, 768> error7{};
};

constexpr GrayTables MakeGrayTables() {
  constexpr int maxLevel = kLevels - 1;
  const auto value = [](int level) { return (level * 255 + maxLevel / 2) / maxLevel; };
  const auto largestInput = [](int level) {
    return ((2 * level + 1) * 255 + maxLevel) / (2 * maxLevel);
  };
  std::array<int, 256> levelOf{};
  int level = 0;
  for (int v = 0; v < 256; ++v) {
    while (v > largestInput(level)) ++level;
    levelOf[static_cast<std::size_t>(v)] = value(level);
  }
  GrayTables t;
  for (int i = 0; i < 768; ++i) {
    const int v = std::clamp(i - kDitherOffset, 0, 255);
    const int gray = levelOf[static_cast<std::size_t>(v)];
    t.level[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(gray);
    t.error[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(v - gray);
    t.error7[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(7 * (v - gray));
  }
  return t;
}

constexpr GrayTables kGray = MakeGrayTables();

std::uint8_t Clamp255(int v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

bool InverseDct(const std::int16_t* coefficients, const std::int16_t* multipliers,
                std::uint8_t* out, unsigned rows) {
  bool exact = true;
  std::int64_t work[64];  // column results, row by row
  std::int64_t in[8], result[8];
  for (int col = 0; col < 8; ++col) {
    for (int k = 0; k < 8; ++k) {
      // The vector versions multiply in 16 bits, keeping the low half.
      in[k] = std::int64_t{coefficients[8 * k + col]} * multipliers[8 * k + col];
      exact = exact && Fits16(in[k]);
    }
    Pass(in, kPass1Shift, result, exact);
    for (int k = 0; k < 8; ++k) {
      // Stored in 16 bits, saturating, by the vector versions.
      exact = exact && Fits16(result[k]);
      work[8 * k + col] = result[k];
    }
  }
  // A row's samples need every column's value in that row, but no other
  // row's: the rows not asked for are not computed.
  for (int row = 0; row < 8; ++row) {
    if ((rows >> row & 1) == 0) continue;
    Pass(work + 8 * row, kPass2Shift, result, exact);
    for (int k = 0; k < 8; ++k) {
      // The C version wraps the value to 10 bits before clamping, the vector
      // versions saturate to 16 and then 8 bits: the same only in this range.
      exact = exact && result[k] >= -512 && result[k] <= 511;
      out[8 * row + k] = Clamp255(static_cast<int>(result[k]) + 128);
    }
  }
  return exact;
}

void GrayDither::Start(int width) {
  width_ = width;
  oddRow_ = false;
  errors_.assign(static_cast<std::size_t>(width) + 2, 0);
}

void GrayDither::Row(const std::uint8_t* samples, std::uint8_t* gray) {
  // Errors of the row below are kept beside the current column as the row
  // is walked; `below` points at the previous column's entry.
  const int dir = oddRow_ ? -1 : 1;
  const std::uint8_t* in = oddRow_ ? samples + width_ - 1 : samples;
  std::uint8_t* out = oddRow_ ? gray + width_ - 1 : gray;
  std::int16_t* below = oddRow_ ? errors_.data() + width_ + 1 : errors_.data();
  int cur = 0;  // the error carried along the row, in sixteenths
  int belowErr = 0, belowPrevErr = 0;
  for (int col = width_; col > 0; --col, in += dir, out += dir, below += dir) {
    // (cur + below + 8) >> 4 rounds the sixteenths half up either sign;
    // adding the sample (and the offset) in sixteenths first gives the same
    // and leaves one addition and one shift after the previous pixel's
    // lookup. The carried errors stay within 255 either way, so the index
    // stays within the table and the sum never goes below zero.
    const int rest = below[dir] + 8 + 16 * (*in + kDitherOffset);
    const auto at = static_cast<std::size_t>((cur + rest) >> 4);
    *out = kGray.level[at];
    // 3/16 below before, 5/16 below, 1/16 below after, 7/16 onwards.
    const int error = kGray.error[at];
    below[0] = static_cast<std::int16_t>(belowPrevErr + 3 * error);
    belowPrevErr = belowErr + 5 * error;
    belowErr = error;
    cur = kGray.error7[at];
  }
  below[0] = static_cast<std::int16_t>(belowPrevErr);
  oddRow_ = !oddRow_;
}

void YccToBgr(int y, int cb, int cr, std::uint8_t* bgr) {
  const auto cbIndex = static_cast<std::size_t>(cb);
  const auto crIndex = static_cast<std::size_t>(cr);
  bgr[0] = Clamp255(y + kColour.cbToB[cbIndex]);
  bgr[1] = Clamp255(
      y + static_cast<int>((kColour.cbToG[cbIndex] + kColour.crToG[crIndex]) >> kScaleBits));
  bgr[2] = Clamp255(y + kColour.crToR[crIndex]);
}

}  // namespace velmora
