#pragma once
// Dot products of 16-bit integer vectors for the pair screen. Every product,
// every sum of two products and every partial sum is an integer inside 32
// bits (the callers keep each value within +-28,500 and each vector's norm
// within sqrt(3) (2^14 + 32)), so the results are exact: the same on every
// instruction set and in every order of summation.

#include <cstdint>
#include <vector>

namespace velmora {

// 16-bit values per sketch in a panel, and the width of a panel of sketches.
inline constexpr int kPanelLength = 32;
inline constexpr int kPanelWords = kPanelLength / 2;  // pairs of values
inline constexpr int kPanelGroup = 16;                // sketches per group of a panel
inline constexpr int kPanelWidth = 64;                // sketches per panel at most

// A panel holds up to kPanelWidth sketches side by side: word w (values 2w
// and 2w + 1) of sketch m at word w * width + m, width a multiple of
// kPanelGroup; unused places are zero.
int PanelWords(int width);  // words a panel of `width` sketches takes
void PutInPanel(std::int32_t* panel, int width, int m, const std::int16_t* sketch);

// out[r * width + m] = sketch rows[r] . sketch m of the panel, for all m < width.
void SketchDots(const std::int16_t* const* rows, int rowCount, const std::int32_t* panel, int width,
                std::int32_t* out);

// The same dots compared with each row's limit: appends r * kPanelWidth + m
// to `hits` for every m < width whose dot with row r is at least limits[r],
// row by row; places of the panel left empty hold zero.
void SketchHits(const std::int16_t* const* rows, int rowCount, const std::int32_t* panel, int width,
                const std::int32_t* limits, std::vector<int>& hits);

// a . b over `length` values, a multiple of 32 (any length for Scalar).
std::int64_t VectorDot(const std::int16_t* a, const std::int16_t* b, int length);

// The instruction sets the dots are built for, and the best this processor
// runs; the results are the same on all of them. Avx512Vnni: AVX-512 with
// the fused 16-bit multiply-add for the sketches' dots.
enum class DotIsa { Scalar, Avx2, Avx512, Avx512Vnni };
DotIsa BestDotIsa();
void SketchDots(DotIsa isa, const std::int16_t* const* rows, int rowCount,
                const std::int32_t* panel, int width, std::int32_t* out);
void SketchHits(DotIsa isa, const std::int16_t* const* rows, int rowCount,
                const std::int32_t* panel, int width, const std::int32_t* limits,
                std::vector<int>& hits);
std::int64_t VectorDot(DotIsa isa, const std::int16_t* a, const std::int16_t* b, int length);

// The projections of up to kByteInputs inputs at once onto 32 rows of 16-bit
// coefficients: out[e * 32 + t] += sum over k < 2 pairs of coefficient(t, k)
// * inputs[e][k], exactly. Coefficients k = 2j and 2j + 1 of row t share the
// word words[j * 32 + t] (the lower half k = 2j); inputs hold 2 pairs values
// each, every one within 0..255. Each of a lane's sums of two products lies
// below 2^24, and a lane adds at most 64 of them before it goes into the 64
// bits of `out`.
inline constexpr int kByteRows = 32;
inline constexpr int kByteInputs = 8;
void ByteDots(DotIsa isa, const std::int32_t* words, int pairs, const std::int16_t* const* inputs,
              int count, std::int64_t* out);

}  // namespace velmora
