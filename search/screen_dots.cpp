#include "search/screen_dots.h"

#include <cstring>

namespace velmora {
namespace {

// The lanes of one sum are spread over vectors of W floats: one AVX-512
// register holds 16 lanes, an AVX2 register 8, an SSE register 4. Each target
// gets a vector type of its own width; a wider generic vector would be split
// into halves through memory.
template <int W>
struct Vec {
  typedef float type __attribute__((vector_size(4 * W)));
};

template <int W>
[[gnu::always_inline]] inline typename Vec<W>::type Load(const float* p) {
  typename Vec<W>::type v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The 32 lane sums joined in the documented order whatever the width of
// their vectors (vector g holds lanes g * W to g * W + W - 1): l and l + 16,
// then l and l + 8, l + 4, l + 2 and l + 1, in registers.
template <int W, int G>
[[gnu::always_inline]] inline float Reduce(const typename Vec<W>::type (&lanes)[G]) {
  if constexpr (G > 1) {
    typename Vec<W>::type folded[G / 2];
    for (int g = 0; g < G / 2; ++g) folded[g] = lanes[g] + lanes[g + G / 2];
    return Reduce<W, G / 2>(folded);
  } else if constexpr (W > 2) {
    typename Vec<W / 2>::type low, high;
    std::memcpy(&low, &lanes[0], sizeof low);
    std::memcpy(&high, reinterpret_cast<const char*>(&lanes[0]) + sizeof low, sizeof high);
    const typename Vec<W / 2>::type folded[1] = {low + high};
    return Reduce<W / 2, 1>(folded);
  } else {
    return lanes[0][0] + lanes[0][1];
  }
}

// R rows against C columns at once: each column load serves R rows and each
// row load C columns, and the R * C * 32 lanes are independent sums that
// keep the multipliers busy.
template <int W, int R, int C>
[[gnu::always_inline]] inline void Tile(const float* const* rows, const float* const* cols,
                                        int length, float* out, int stride) {
  using V = typename Vec<W>::type;
  constexpr int G = kScreenLanes / W;
  V acc[R][C][G] = {};
  for (int k = 0; k < length; k += kScreenLanes) {
    V column[C][G];
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c) {
#pragma GCC unroll 8
      for (int g = 0; g < G; ++g) column[c][g] = Load<W>(cols[c] + k + g * W);
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
#pragma GCC unroll 8
      for (int g = 0; g < G; ++g) {
        const V a = Load<W>(rows[r] + k + g * W);
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) acc[r][c][g] += a * column[c][g];
      }
    }
  }
  for (int r = 0; r < R; ++r) {
    for (int c = 0; c < C; ++c) out[r * stride + c] = Reduce<W, G>(acc[r][c]);
  }
}

// Whole tiles first, then the rows and columns left over one at a time.
template <int W, int R, int C>
[[gnu::always_inline]] inline void AllTiles(const float* const* rows, int rowCount,
                                            const float* const* cols, int colCount, int length,
                                            float* out) {
  int r = 0;
  for (; r + R <= rowCount; r += R) {
    int c = 0;
    for (; c + C <= colCount; c += C) {
      Tile<W, R, C>(rows + r, cols + c, length, out + r * colCount + c, colCount);
    }
    for (; c < colCount; ++c) {
      Tile<W, R, 1>(rows + r, cols + c, length, out + r * colCount + c, colCount);
    }
  }
  for (; r < rowCount; ++r) {
    int c = 0;
    for (; c + C <= colCount; c += C) {
      Tile<W, 1, C>(rows + r, cols + c, length, out + r * colCount + c, colCount);
    }
    for (; c < colCount; ++c)
      Tile<W, 1, 1>(rows + r, cols + c, length, out + r * colCount + c, colCount);
  }
}

// Tile sizes that keep every sum in a register (32 vector registers with
// AVX-512, 16 with AVX2 and with SSE) and measured fastest here.
[[gnu::target("arch=x86-64-v4")]] void DotsV4(const float* const* rows, int rowCount,
                                              const float* const* cols, int colCount, int length,
                                              float* out) {
  AllTiles<16, 4, 2>(rows, rowCount, cols, colCount, length, out);
}

[[gnu::target("arch=x86-64-v3")]] void DotsV3(const float* const* rows, int rowCount,
                                              const float* const* cols, int colCount, int length,
                                              float* out) {
  AllTiles<8, 3, 1>(rows, rowCount, cols, colCount, length, out);
}

void DotsBase(const float* const* rows, int rowCount, const float* const* cols, int colCount,
              int length, float* out) {
  AllTiles<4, 2, 1>(rows, rowCount, cols, colCount, length, out);
}

using DotsFunction = void (*)(const float* const*, int, const float* const*, int, int, float*);

}  // namespace

ScreenIsa BestScreenIsa() {
  static const ScreenIsa best = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4")) return ScreenIsa::Avx512;
    if (__builtin_cpu_supports("x86-64-v3")) return ScreenIsa::Avx2;
    return ScreenIsa::Sse2;
  }();
  return best;
}

void ScreenDots(ScreenIsa isa, const float* const* rows, int rowCount, const float* const* cols,
                int colCount, int length, float* out) {
  const DotsFunction dots = isa == ScreenIsa::Avx512 ? DotsV4
                            : isa == ScreenIsa::Avx2 ? DotsV3
                                                     : DotsBase;
  dots(rows, rowCount, cols, colCount, length, out);
}

void ScreenDots(const float* const* rows, int rowCount, const float* const* cols, int colCount,
                int length, float* out) {
  ScreenDots(BestScreenIsa(), rows, rowCount, cols, colCount, length, out);
}

}  // namespace velmora
