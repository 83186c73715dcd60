#include "search/screen_dots.h"

#include <cstring>

namespace velmora {
namespace {

// Sixteen floats; the compiler maps it onto one AVX-512 register, two AVX2
// registers or four SSE registers, lane by lane, so the order of summation is
// the same on every processor.
typedef float Lanes __attribute__((vector_size(64)));

[[gnu::always_inline]] inline Lanes Load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline float Reduce(Lanes low, Lanes high) {
  const Lanes sum = low + high;
  float t[16];
  std::memcpy(t, &sum, sizeof t);
  for (int width = 8; width >= 1; width /= 2) {
    for (int l = 0; l < width; ++l) t[l] = t[l] + t[l + width];
  }
  return t[0];
}

// R rows against C columns at once: each column load serves R rows and each
// row load C columns, and R * C * 2 independent sums keep the multipliers busy.
template <int R, int C>
[[gnu::always_inline]] inline void Tile(const float* const* rows, const float* const* cols,
                                        int length, float* out, int stride) {
  Lanes acc[R][C][2] = {};
  for (int k = 0; k < length; k += kScreenLanes) {
    Lanes low[C];
    Lanes high[C];
#pragma GCC unroll 8
    for (int c = 0; c < C; ++c) {
      low[c] = Load(cols[c] + k);
      high[c] = Load(cols[c] + k + 16);
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      const Lanes a = Load(rows[r] + k);
      const Lanes b = Load(rows[r] + k + 16);
#pragma GCC unroll 8
      for (int c = 0; c < C; ++c) {
        acc[r][c][0] += a * low[c];
        acc[r][c][1] += b * high[c];
      }
    }
  }
  for (int r = 0; r < R; ++r) {
    for (int c = 0; c < C; ++c) out[r * stride + c] = Reduce(acc[r][c][0], acc[r][c][1]);
  }
}

// Whole tiles first, then the rows and columns left over one at a time.
template <int R, int C>
[[gnu::always_inline]] inline void AllTiles(const float* const* rows, int rowCount,
                                            const float* const* cols, int colCount, int length,
                                            float* out) {
  int r = 0;
  for (; r + R <= rowCount; r += R) {
    int c = 0;
    for (; c + C <= colCount; c += C) {
      Tile<R, C>(rows + r, cols + c, length, out + r * colCount + c, colCount);
    }
    for (; c < colCount; ++c)
      Tile<R, 1>(rows + r, cols + c, length, out + r * colCount + c, colCount);
  }
  for (; r < rowCount; ++r) {
    int c = 0;
    for (; c + C <= colCount; c += C) {
      Tile<1, C>(rows + r, cols + c, length, out + r * colCount + c, colCount);
    }
    for (; c < colCount; ++c)
      Tile<1, 1>(rows + r, cols + c, length, out + r * colCount + c, colCount);
  }
}

// Tile sizes that keep every sum in a register: 32 vector registers with
// AVX-512, 16 with AVX2 and with SSE.
[[gnu::target("arch=x86-64-v4")]] void DotsV4(const float* const* rows, int rowCount,
                                              const float* const* cols, int colCount, int length,
                                              float* out) {
  AllTiles<4, 2>(rows, rowCount, cols, colCount, length, out);
}

[[gnu::target("arch=x86-64-v3")]] void DotsV3(const float* const* rows, int rowCount,
                                              const float* const* cols, int colCount, int length,
                                              float* out) {
  AllTiles<2, 1>(rows, rowCount, cols, colCount, length, out);
}

void DotsBase(const float* const* rows, int rowCount, const float* const* cols, int colCount,
              int length, float* out) {
  AllTiles<1, 1>(rows, rowCount, cols, colCount, length, out);
}

using DotsFunction = void (*)(const float* const*, int, const float* const*, int, int, float*);

DotsFunction PickDots() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("x86-64-v4")) return DotsV4;
  if (__builtin_cpu_supports("x86-64-v3")) return DotsV3;
  return DotsBase;
}

}  // namespace

void ScreenDots(const float* const* rows, int rowCount, const float* const* cols, int colCount,
                int length, float* out) {
  static const DotsFunction dots = PickDots();
  dots(rows, rowCount, cols, colCount, length, out);
}

}  // namespace velmora
