#pragma once
// Dot products of float vectors for the pair pre-screen, vectorised for the
// processor at hand (chosen at run time), with one fixed order of summation
// whatever the instruction set, so that one error bound covers every build.

namespace velmora {

// Floats summed per lane, and the alignment of every vector's length.
inline constexpr int kScreenLanes = 32;

// Most roundings any one product passes through in ScreenDots over `length`
// floats: its own product, one addition per lane step, then joining the two
// halves of the lanes and a four-level tree over the 16 sums that remain.
constexpr int ScreenDotRoundings(int length) {
  return 1 + length / kScreenLanes + 1 + 4;
}

// out[r * colCount + c] = dot(rows[r], cols[c]) over `length` floats
// (a multiple of kScreenLanes). Lane l sums the products at positions
// l, l + 32, l + 64, ... in that order, starting from zero; lane l and lane
// l + 16 are then added, and the 16 sums are added pairwise (l and l + 8,
// then l and l + 4, l and l + 2, l and l + 1). A product may be fused with its
// addition, which only removes a rounding.
void ScreenDots(const float* const* rows, int rowCount, const float* const* cols, int colCount,
                int length, float* out);

// The instruction sets ScreenDots is built for, and the best this processor
// runs. AVX2 and AVX-512 fuse each product with its addition and give the
// same results; SSE2 rounds the product first.
enum class ScreenIsa { Sse2, Avx2, Avx512 };
ScreenIsa BestScreenIsa();
// With a given instruction set, which the processor must support.
void ScreenDots(ScreenIsa isa, const float* const* rows, int rowCount, const float* const* cols,
                int colCount, int length, float* out);

}  // namespace velmora
