#pragma once
// What the pair screen keeps of each signature and the proven limits it
// compares with. Every entry becomes a sketch of 32 16-bit integers: its
// unit deviation vectors, laid end to end, projected onto a small basis
// fitted to the signatures at hand, and a bound on what the projections
// leave out. The integer dot product of two entries' sketches, compared with
// a limit, tells that their Correl score lies below the threshold, or that
// the pair must be looked at closer: by the exact integer sums of their
// sample bytes, which leave to Correl only the pairs at or next to the
// threshold. The proofs are in pair_bound.cpp.

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/signature.h"

namespace velmora {

// Projections per sketch, and the values of a sketch: the projections, then
// the bound on the rest.
inline constexpr int kSketchRank = 31;
inline constexpr int kSketchLength = kSketchRank + 1;

// Rows onto which the sketches project: at most kSketchRank rows of 3N
// doubles (channel c's part of row t at t * 3N + c * N), nearly orthonormal,
// every value a whole multiple of 2^-kBasisBits.
inline constexpr int kBasisBits = 40;
struct SketchBasis {
  int N = 0;
  int rank = 0;              // rows: min(kSketchRank, 3N)
  std::vector<double> rows;  // rank x 3N
  double phi = 0.0;          // at least |B B^T - I| (spectral norm)
};

// The first `rank` unit vectors.
SketchBasis CoordinateBasis(int N);
// Rows that span most of what the sample's unit deviation vectors have in
// common (a few rounds of subspace iteration, then turned to their principal
// axes) replace the basis' rows; when that fails to give a nearly
// orthonormal set, unit vectors stay. Deterministic for the same sample.
// Gives up early, keeping unit vectors, once `stop` is set.
void FitBasis(SketchBasis& basis, const std::vector<const SignatureStore*>& sample,
              const std::atomic<bool>* stop = nullptr);

enum class ScreenKind : std::uint8_t {
  Absent,    // no signature of this run: never scored
  Always,    // a signature of other points than the run's: every pair scored exactly
  Screened,  // screened by its sketch and its sums
};

// Points of the first part of the last stage (section 5).
inline constexpr int kPrefixPoints = 128;

// An entry's exact sums for the last stage, per channel (blue, green, red):
// the sum of its samples, that of the first kPrefixPoints of them, the
// length of the rest of its exact deviations times N (rounded up), and
// 1 / sqrt(N sum v^2 - (sum v)^2) rounded, 0 for a channel without variation.
struct SampleSums {
  std::int32_t sum[3] = {0, 0, 0};
  std::int32_t prefix[3] = {0, 0, 0};
  double rest[3] = {0, 0, 0};
  double inverse[3] = {0, 0, 0};
};

class PairBound {
 public:
  PairBound(int N, double threshold, const SketchBasis& basis);

  // Fills the entry's sketch (kSketchLength values), the mask of its
  // channels without variation (bit c: channel c, blue, green, red) and its
  // sums. Always for a store of another point count than N (nothing filled).
  ScreenKind Prepare(const SignatureStore& store, std::int16_t* sketch, std::uint8_t& flat,
                     SampleSums& sums) const;
  // The same for `count` entries at once (faster: the basis is read once
  // for up to kByteInputs of them).
  void Prepare(const SignatureStore* const* stores, int count, std::int16_t* const* sketches,
               std::uint8_t* flats, SampleSums* sums, ScreenKind* kinds) const;

  // A pair whose dot product of sketches lies below the limit for
  // `neither`, the number of channels that vary in neither entry, has a
  // Correl score below the threshold. The limits fall as `neither` grows.
  std::int64_t SketchLimit(int neither) const { return sketchLimit_[neither]; }

  // The last stage: false when the two entries' sample bytes prove the
  // score below the threshold; true leaves the pair to Correl.
  bool MayReach(const SignatureStore& a, const SampleSums& sa, std::uint8_t flatA,
                const SignatureStore& b, const SampleSums& sb, std::uint8_t flatB) const;

 private:
  const SketchBasis& basis_;
  // The basis times 2^kBasisBits as integers, split in three 16-bit parts
  // (lowest first) for ByteDots: part p of channel c at block 3 c + p, each
  // pairs_ x kByteRows words.
  std::vector<std::int32_t> parts_;
  std::vector<std::int64_t> partSums_;  // per channel and row: the sum of the integers
  int pairs_ = 0;
  int n_;
  double sketchError_ = 0;  // Es of pair_bound.cpp
  double margin_ = 0;       // 3 T' - margin: the last stage's line
  double line_ = 0;
  std::int64_t sketchLimit_[4];
};

// How many channels vary in neither of two entries, by their masks.
inline int NeitherVaries(std::uint8_t flatA, std::uint8_t flatB) {
  constexpr int kBits[8] = {0, 1, 1, 2, 1, 2, 2, 3};
  return kBits[(flatA & flatB) & 7];
}

// The exact integer sum of the products of two stores' samples of one
// channel over their first `length` bytes (a multiple of 64; the bytes past
// N are zero), `sumA` being the sum of a's bytes there.
std::int64_t SampleDot(const std::uint8_t* a, const std::uint8_t* b, int length, std::int64_t sumA);

}  // namespace velmora
