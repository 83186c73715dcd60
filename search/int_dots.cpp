/*
 * Computes integer dot products of 16-bit vectors, with a scalar version and AVX2, AVX-512 and
 * AVX-512 VNNI versions chosen at run time. PutInPanel lays sketches out word-major into panels,
 * so the same word of many members sits in consecutive 32-bit slots. SketchDots and SketchHits
 * then score many rows against one panel, either storing every sum or keeping only the places that
 * reach a per-row limit. Tile kernels hold a block of sums in registers across all words, and the
 * Store and Keep sinks decide what leaves them. VectorDot handles single vector pairs, and
 * ByteDots accumulates many inputs against a word-major row table into 64-bit sums.
 */
#include "search/int_dots.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace velmora {
namespace {

// Two adjacent 16-bit elements are read as one 32-bit word; memcpy sidesteps alignment and
// aliasing. On x86 the element at 2w is the low half.
std::int32_t Word(const std::int16_t* sketch, int w) {
  std::int32_t word;
  std::memcpy(&word, sketch + 2 * w, sizeof word);
  return word;
}

// The two products of a word pair, as the multiply-add instructions form them.
std::int32_t WordDot(std::int32_t a, std::int32_t b) {
  const auto low = [](std::int32_t v) { return static_cast<std::int16_t>(v & 0xFFFF); };
  const auto high = [](std::int32_t v) { return static_cast<std::int16_t>(v >> 16); };
  // For example, words holding (3, -2) and (5, 4), low half first, give 3·5 + (-2)·4 = 7.
  return low(a) * low(b) + high(a) * high(b);
}

// acc += the multiply-adds of a and b's 16-bit pairs, as one instruction
// with VNNI (written out: the kernels are built for plain AVX-512 and take
// this path only on processors that have it) or as two without. The sums
// are the same: 32-bit, wrapping alike.
template <bool Fused>
[[gnu::target("avx512bw"), gnu::always_inline]] inline __m512i MultiplyAdd512(__m512i acc,
                                                                              __m512i a,
                                                                              __m512i b) {
  if constexpr (Fused) {
    // The accumulator is read and written ("+v") because the instruction adds into its
    // destination.
    asm("vpdpwssd %2, %1, %0" : "+v"(acc) : "v"(a), "v"(b));
    return acc;
  } else {
    return _mm512_add_epi32(acc, _mm512_madd_epi16(a, b));
  }
}

void SketchDotsScalar(const std::int16_t* const* rows, int rowCount, const std::int32_t* panel,
                      int width, std::int32_t* out) {
  for (int r = 0; r < rowCount; ++r) {
    // Rows of out lie width apart. Each row is cleared, then every word adds its share for all
    // members.
    std::int32_t* line = out + static_cast<std::ptrdiff_t>(r) * width;
    for (int m = 0; m < width; ++m) line[m] = 0;
    for (int w = 0; w < kPanelWords; ++w) {
      const std::int32_t a = Word(rows[r], w);
      // Word w of every member starts at panel + w·width, the layout PutInPanel writes.
      const std::int32_t* words = panel + static_cast<std::ptrdiff_t>(w) * width;
      for (int m = 0; m < width; ++m) line[m] += WordDot(a, words[m]);
    }
  }
}

std::int64_t VectorDotScalar(const std::int16_t* a, const std::int16_t* b, int length) {
  // The sum is taken in 32 bits like the vector lanes and only then widened, so all paths agree.
  std::int32_t sum = 0;
  for (int k = 0; k < length; ++k) sum += a[k] * b[k];
  return sum;
}

// R rows against the G vectors of 16 sketches of one panel: the panel's
// vectors are loaded once per word for all R rows.
// Where a tile's sums go: stored in full, or compared with each row's limit,
// only the places that reach it kept (as row * kPanelWidth + member).
struct Store {
  std::int32_t* out;
  // Moves the output to the tile's first row.
  Store From(int row, int width) const { return {out + row * width}; }
};
struct Keep {
  const std::int32_t* limits;
  int firstRow;
  std::vector<int>* hits;
  // Keep ignores width and shifts firstRow instead, because limits and hit numbers use absolute
  // rows.
  Keep From(int row, int) const { return {limits, firstRow + row, hits}; }
  std::int32_t Limit(int row) const { return limits[firstRow + row]; }
  // For example, row 2 and member 5 give 2·kPanelWidth + 5.
  void Add(int row, int member) const { hits->push_back((firstRow + row) * kPanelWidth + member); }
};

template <int R, int G, bool Fused, typename Sink>
[[gnu::target("avx512bw"), gnu::always_inline]] inline void Tile512(const std::int16_t* const* rows,
                                                                    const std::int32_t* panel,
                                                                    int width, const Sink& sink) {
  // With R = 4 and G = 4 the tile keeps 16 accumulators, 4 columns and one broadcast row word in
  // zmm registers, within the 32 available.
  __m512i acc[R][G];
#pragma GCC unroll 4
  for (int r = 0; r < R; ++r) {
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) acc[r][g] = _mm512_setzero_si512();
  }
  for (int w = 0; w < kPanelWords; ++w) {
    __m512i column[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
      // One load fetches word w of sixteen consecutive members, lanes g·16 to g·16+15.
      column[g] = _mm512_loadu_si512(panel + static_cast<std::ptrdiff_t>(w) * width + g * 16);
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
      // The row's word is broadcast, so each lane multiplies it with a different member's word.
      const __m512i a = _mm512_set1_epi32(Word(rows[r], w));
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) acc[r][g] = MultiplyAdd512<Fused>(acc[r][g], a, column[g]);
    }
  }
  // Store writes every sum at row·width + member. The Keep branch instead compares each lane with
  // that row's limit.
  if constexpr (std::is_same_v<Sink, Store>) {
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) _mm512_storeu_si512(sink.out + r * width + g * 16, acc[r][g]);
    }
  } else {
    for (int r = 0; r < R; ++r) {
      const __m512i limit = _mm512_set1_epi32(sink.Limit(r));
      for (int g = 0; g < G; ++g) {
        // m &= m - 1 clears the lowest set bit and ctz gives its lane. A mask of 0b1010 adds
        // members g·16+1 and then g·16+3, in ascending order.
        for (auto m = static_cast<unsigned>(_mm512_cmpge_epi32_mask(acc[r][g], limit)); m != 0;
             m &= m - 1) {
          sink.Add(r, g * 16 + __builtin_ctz(m));
        }
      }
    }
  }
}

template <int G, bool Fused, typename Sink>
[[gnu::target("avx512bw")]] void SketchTiles512(const std::int16_t* const* rows, int rowCount,
                                                const std::int32_t* panel, Sink sink) {
  // The kernels take the width as G·16 rather than from the caller.
  constexpr int width = G * 16;
  int r = 0;
  // For example, 10 rows run as two 4-row tiles followed by two 1-row tiles.
  for (; r + 4 <= rowCount; r += 4) {
    Tile512<4, G, Fused>(rows + r, panel, width, sink.From(r, width));
  }
  for (; r < rowCount; ++r) Tile512<1, G, Fused>(rows + r, panel, width, sink.From(r, width));
}

template <int R, int G, typename Sink>
[[gnu::target("avx2"), gnu::always_inline]] inline void Tile256(const std::int16_t* const* rows,
                                                                const std::int32_t* panel,
                                                                int width, const Sink& sink) {
  // Each 16-member group is split into two 8-lane halves, so each row has 2G accumulators.
  __m256i acc[R][2 * G];
#pragma GCC unroll 4
  for (int r = 0; r < R; ++r) {
#pragma GCC unroll 8
    for (int g = 0; g < 2 * G; ++g) acc[r][g] = _mm256_setzero_si256();
  }
  for (int w = 0; w < kPanelWords; ++w) {
    __m256i column[2 * G];
#pragma GCC unroll 8
    for (int g = 0; g < 2 * G; ++g) {
      column[g] = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(panel + static_cast<std::ptrdiff_t>(w) * width + g * 8));
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
      const __m256i a = _mm256_set1_epi32(Word(rows[r], w));
#pragma GCC unroll 8
      for (int g = 0; g < 2 * G; ++g) {
        acc[r][g] = _mm256_add_epi32(acc[r][g], _mm256_madd_epi16(a, column[g]));
      }
    }
  }
  if constexpr (std::is_same_v<Sink, Store>) {
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
#pragma GCC unroll 8
      for (int g = 0; g < 2 * G; ++g) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sink.out + r * width + g * 8), acc[r][g]);
      }
    }
  } else {
    for (int r = 0; r < R; ++r) {
      const __m256i limit = _mm256_set1_epi32(sink.Limit(r));
      for (int g = 0; g < 2 * G; ++g) {
        // sum >= limit: not limit > sum
        const __m256i below = _mm256_cmpgt_epi32(limit, acc[r][g]);
        // movemask_ps takes one sign bit per 32-bit lane. Inverted and cut to 8 bits, it marks the
        // lanes at or above the limit.
        for (auto m =
                 ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(below))) & 0xFFu;
             m != 0; m &= m - 1) {
          sink.Add(r, g * 8 + __builtin_ctz(m));
        }
      }
    }
  }
}

// Sixteen 256-bit registers: R * 2G sums, 2G columns and one row word.
template <int G, typename Sink>
[[gnu::target("avx2")]] void SketchTiles256(const std::int16_t* const* rows, int rowCount,
                                            const std::int32_t* panel, Sink sink) {
  constexpr int width = G * 16;
  // R shrinks as G grows so that sums and columns fit in registers: G = 2 gives 2·4 sums + 4
  // columns + 1 word = 13.
  constexpr int R = G <= 1 ? 4 : G == 2 ? 2 : 1;
  int r = 0;
  for (; r + R <= rowCount; r += R) Tile256<R, G>(rows + r, panel, width, sink.From(r, width));
  for (; r < rowCount; ++r) Tile256<1, G>(rows + r, panel, width, sink.From(r, width));
}

[[gnu::target("avx512bw")]] std::int64_t VectorDot512(const std::int16_t* a, const std::int16_t* b,
                                                      int length) {
  __m512i acc[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
  int k = 0;
  // Two accumulators take 64 elements per step, and the tail takes 32 at a time. Each load reads
  // 32 elements, so length is taken as a multiple of 32; 96 runs one 64-step and one 32-step.
  for (; k + 64 <= length; k += 64) {
    acc[0] = _mm512_add_epi32(
        acc[0], _mm512_madd_epi16(_mm512_loadu_si512(a + k), _mm512_loadu_si512(b + k)));
    acc[1] = _mm512_add_epi32(
        acc[1], _mm512_madd_epi16(_mm512_loadu_si512(a + k + 32), _mm512_loadu_si512(b + k + 32)));
  }
  for (; k < length; k += 32) {
    acc[0] = _mm512_add_epi32(
        acc[0], _mm512_madd_epi16(_mm512_loadu_si512(a + k), _mm512_loadu_si512(b + k)));
  }
  alignas(64) std::int32_t lanes[16];
  // Both accumulators are folded together and the 16 lanes summed in 32 bits.
  _mm512_store_si512(lanes, _mm512_add_epi32(acc[0], acc[1]));
  std::int32_t sum = 0;
  for (std::int32_t lane : lanes) sum += lane;
  return sum;
}

[[gnu::target("avx2")]] std::int64_t VectorDot256(const std::int16_t* a, const std::int16_t* b,
                                                  int length) {
  __m256i acc[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
  // Each step reads 32 elements in two 16-element halves, so length is again taken as a multiple
  // of 32.
  for (int k = 0; k < length; k += 32) {
    for (int h = 0; h < 2; ++h) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k + 16 * h));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k + 16 * h));
      acc[h] = _mm256_add_epi32(acc[h], _mm256_madd_epi16(x, y));
    }
  }
  alignas(32) std::int32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi32(acc[0], acc[1]));
  std::int32_t sum = 0;
  for (std::int32_t lane : lanes) sum += lane;
  return sum;
}

constexpr int kFlushPairs = 64;  // pairs a 32-bit lane adds before it is flushed

void ByteDotsScalar(const std::int32_t* words, int pairs, const std::int16_t* const* inputs,
                    int count, std::int64_t* out) {
  // Row t's word for pair j is words[j·kByteRows + t], and input e's pair j is its elements 2j and
  // 2j+1. Every path adds into out, so out must hold the starting totals.
  for (int e = 0; e < count; ++e) {
    for (int j = 0; j < pairs; ++j) {
      std::int32_t input;
      std::memcpy(&input, inputs[e] + 2 * j, sizeof input);
      for (int t = 0; t < kByteRows; ++t) {
        // Scalar products go straight into the 64-bit totals, with no flushing.
        out[e * kByteRows + t] += WordDot(words[j * kByteRows + t], input);
      }
    }
  }
}

// E inputs against the two halves of the rows: 2E sums in 32-bit lanes,
// flushed to `out` every kFlushPairs pairs.
template <int E, bool Fused>
[[gnu::target("avx512bw")]] void ByteTile512(const std::int32_t* words, int pairs,
                                             const std::int16_t* const* inputs, std::int64_t* out) {
  // At the end of each chunk the 32-bit lane sums are added into out, which bounds how many
  // products one lane gathers.
  for (int begin = 0; begin < pairs; begin += kFlushPairs) {
    const int end = std::min(pairs, begin + kFlushPairs);
    __m512i acc[E][2];
#pragma GCC unroll 8
    for (int e = 0; e < E; ++e) acc[e][0] = acc[e][1] = _mm512_setzero_si512();
    for (int j = begin; j < end; ++j) {
      // These load the first 16 rows of pair j and the next 16. Together they make the 32 rows the
      // lanes array and the flush loop walk.
      const __m512i low = _mm512_loadu_si512(words + j * kByteRows);
      const __m512i high = _mm512_loadu_si512(words + j * kByteRows + 16);
#pragma GCC unroll 8
      for (int e = 0; e < E; ++e) {
        std::int32_t input;
        std::memcpy(&input, inputs[e] + 2 * j, sizeof input);
        // Input e's pair j is broadcast against every row's word for that pair.
        const __m512i x = _mm512_set1_epi32(input);
        acc[e][0] = MultiplyAdd512<Fused>(acc[e][0], x, low);
        acc[e][1] = MultiplyAdd512<Fused>(acc[e][1], x, high);
      }
    }
#pragma GCC unroll 8
    for (int e = 0; e < E; ++e) {
      alignas(64) std::int32_t lanes[kByteRows];
      _mm512_store_si512(lanes, acc[e][0]);
      _mm512_store_si512(lanes + 16, acc[e][1]);
      for (int t = 0; t < kByteRows; ++t) out[e * kByteRows + t] += lanes[t];
    }
  }
}

template <bool Fused>
void ByteDots512(const std::int32_t* words, int pairs, const std::int16_t* const* inputs, int count,
                 std::int64_t* out) {
  int e = 0;
  // Full tiles run first, then pairs of inputs, then single ones. A remainder of 3 runs one
  // 2-input tile and one 1-input tile.
  for (; e + kByteInputs <= count; e += kByteInputs) {
    ByteTile512<kByteInputs, Fused>(words, pairs, inputs + e, out + e * kByteRows);
  }
  for (; e + 2 <= count; e += 2)
    ByteTile512<2, Fused>(words, pairs, inputs + e, out + e * kByteRows);
  for (; e < count; ++e) ByteTile512<1, Fused>(words, pairs, inputs + e, out + e * kByteRows);
}

template <int E>
[[gnu::target("avx2")]] void ByteTile256(const std::int32_t* words, int pairs,
                                         const std::int16_t* const* inputs, std::int64_t* out) {
  for (int begin = 0; begin < pairs; begin += kFlushPairs) {
    const int end = std::min(pairs, begin + kFlushPairs);
    __m256i acc[E][4];
#pragma GCC unroll 4
    for (int e = 0; e < E; ++e) {
      for (int q = 0; q < 4; ++q) acc[e][q] = _mm256_setzero_si256();
    }
    for (int j = begin; j < end; ++j) {
      __m256i column[4];
      for (int q = 0; q < 4; ++q) {
        // Four 8-lane loads cover the same 32 rows as the two 512-bit loads.
        column[q] =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + j * kByteRows + 8 * q));
      }
#pragma GCC unroll 4
      for (int e = 0; e < E; ++e) {
        std::int32_t input;
        std::memcpy(&input, inputs[e] + 2 * j, sizeof input);
        const __m256i x = _mm256_set1_epi32(input);
        for (int q = 0; q < 4; ++q) {
          acc[e][q] = _mm256_add_epi32(acc[e][q], _mm256_madd_epi16(x, column[q]));
        }
      }
    }
    for (int e = 0; e < E; ++e) {
      for (int q = 0; q < 4; ++q) {
        alignas(32) std::int32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc[e][q]);
        for (int l = 0; l < 8; ++l) out[e * kByteRows + 8 * q + l] += lanes[l];
      }
    }
  }
}

template <typename Sink>
void SketchTiles(DotIsa isa, const std::int16_t* const* rows, int rowCount,
                 const std::int32_t* panel, int width, Sink sink) {
  // The vector kernels cover one to four groups of kPanelGroup members. Any other width, or
  // Scalar, takes the scalar loop.
  const int groups = width / kPanelGroup;
  if (isa == DotIsa::Scalar || groups < 1 || groups > 4 || width % kPanelGroup != 0) {
    if constexpr (std::is_same_v<Sink, Store>) {
      SketchDotsScalar(rows, rowCount, panel, width, sink.out);
    } else {
      // For hits, the scalar path first stores every sum in a buffer. It then keeps those at or
      // above each row's limit, in the same row-then-member order as the vector kernels.
      std::vector<std::int32_t> out(static_cast<std::size_t>(rowCount) * width);
      SketchDotsScalar(rows, rowCount, panel, width, out.data());
      for (int r = 0; r < rowCount; ++r) {
        for (int m = 0; m < width; ++m) {
          if (out[static_cast<std::size_t>(r) * width + m] >= sink.Limit(r)) sink.Add(r, m);
        }
      }
    }
    return;
  }
  using Kernel = void (*)(const std::int16_t* const*, int, const std::int32_t*, Sink);
  // There is one table per Sink type and ISA, indexed by groups - 1.
  static constexpr Kernel k512[4] = {SketchTiles512<1, false, Sink>, SketchTiles512<2, false, Sink>,
                                     SketchTiles512<3, false, Sink>,
                                     SketchTiles512<4, false, Sink>};
  static constexpr Kernel kVnni[4] = {SketchTiles512<1, true, Sink>, SketchTiles512<2, true, Sink>,
                                      SketchTiles512<3, true, Sink>, SketchTiles512<4, true, Sink>};
  static constexpr Kernel k256[4] = {SketchTiles256<1, Sink>, SketchTiles256<2, Sink>,
                                     SketchTiles256<3, Sink>, SketchTiles256<4, Sink>};
  // Avx2 and any other value go to k256 here; Scalar was handled above.
  const Kernel* kernels = isa == DotIsa::Avx512Vnni ? kVnni : isa == DotIsa::Avx512 ? k512 : k256;
  kernels[groups - 1](rows, rowCount, panel, sink);
}

}  // namespace

int PanelWords(int width) {
  // Counts the int32 slots in a panel: kPanelWords words for each of width members.
  return kPanelWords * width;
}

void PutInPanel(std::int32_t* panel, int width, int m, const std::int16_t* sketch) {
  // Transposes one sketch into column m, so a load at panel + w·width + g·16 meets word w of 16
  // consecutive members.
  for (int w = 0; w < kPanelWords; ++w) panel[w * width + m] = Word(sketch, w);
}

DotIsa BestDotIsa() {
  // The CPU is probed once; a function-local static is initialized only once, even with several
  // threads.
  static const DotIsa best = [] {
    __builtin_cpu_init();
    // VNNI is chosen only together with avx512bw, the target the fused kernels are built for.
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni")) {
      return DotIsa::Avx512Vnni;
    }
    if (__builtin_cpu_supports("avx512bw")) return DotIsa::Avx512;
    if (__builtin_cpu_supports("avx2")) return DotIsa::Avx2;
    return DotIsa::Scalar;
  }();
  return best;
}

void SketchDots(DotIsa isa, const std::int16_t* const* rows, int rowCount,
                const std::int32_t* panel, int width, std::int32_t* out) {
  SketchTiles(isa, rows, rowCount, panel, width, Store{out});
}

void SketchDots(const std::int16_t* const* rows, int rowCount, const std::int32_t* panel, int width,
                std::int32_t* out) {
  SketchDots(BestDotIsa(), rows, rowCount, panel, width, out);
}

void SketchHits(DotIsa isa, const std::int16_t* const* rows, int rowCount,
                const std::int32_t* panel, int width, const std::int32_t* limits,
                std::vector<int>& hits) {
  // Hits are appended to hits without clearing it, numbered row·kPanelWidth + member in ascending
  // order.
  SketchTiles(isa, rows, rowCount, panel, width, Keep{limits, 0, &hits});
}

void SketchHits(const std::int16_t* const* rows, int rowCount, const std::int32_t* panel, int width,
                const std::int32_t* limits, std::vector<int>& hits) {
  SketchHits(BestDotIsa(), rows, rowCount, panel, width, limits, hits);
}

std::int64_t VectorDot(DotIsa isa, const std::int16_t* a, const std::int16_t* b, int length) {
  switch (isa) {
    case DotIsa::Avx512:
    case DotIsa::Avx512Vnni:
      // VNNI has no fused path here and shares the plain AVX-512 loop.
      return VectorDot512(a, b, length);
    case DotIsa::Avx2:
      return VectorDot256(a, b, length);
    case DotIsa::Scalar:
      break;
  }
  // Scalar, and any value outside the enum, reaches the scalar loop.
  return VectorDotScalar(a, b, length);
}

std::int64_t VectorDot(const std::int16_t* a, const std::int16_t* b, int length) {
  return VectorDot(BestDotIsa(), a, b, length);
}

void ByteDots(DotIsa isa, const std::int32_t* words, int pairs, const std::int16_t* const* inputs,
              int count, std::int64_t* out) {
  switch (isa) {
    case DotIsa::Avx512:
      ByteDots512<false>(words, pairs, inputs, count, out);
      return;
    case DotIsa::Avx512Vnni:
      ByteDots512<true>(words, pairs, inputs, count, out);
      return;
    case DotIsa::Avx2: {
      int e = 0;
      // AVX2 runs tiles of two inputs, then a single tile for an odd count.
      for (; e + 2 <= count; e += 2) ByteTile256<2>(words, pairs, inputs + e, out + e * kByteRows);
      for (; e < count; ++e) ByteTile256<1>(words, pairs, inputs + e, out + e * kByteRows);
      return;
    }
    case DotIsa::Scalar:
      break;
  }
  ByteDotsScalar(words, pairs, inputs, count, out);
}

}  // namespace velmora
