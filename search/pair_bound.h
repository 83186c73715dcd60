#pragma once
// What the pair screen keeps of each signature and the proven limits it
// compares with. Every entry becomes two vectors of 16-bit integers: the
// whole screen, its unit deviation vectors scaled by 2^14, and a sketch of 64
// values, its projections onto a small basis per channel plus a bound on what
// the projections leave out. The integer dot product of two entries' vectors,
// compared with a limit, tells that their Correl score lies below the
// threshold, or that it has to be computed. The proofs are in pair_bound.cpp.

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/signature.h"

namespace velmora {

// Two sketches per entry from the same projections. Each channel's part
// holds its first `rank` projections and then the bound on the rest; the
// values after the three parts are zero. The coarse sketch is what the
// tree of sketches compares; the fine one settles most pairs it leaves open.
struct SketchShape {
  int rank;    // projections per channel
  int length;  // values in all
};
inline constexpr SketchShape kFine{20, 64};
inline constexpr SketchShape kCoarse{12, 40};
inline constexpr int kSketchRank = kFine.rank;

// Rows per channel onto which the sketches project: at most kSketchRank rows
// of N doubles, nearly orthonormal.
struct SketchBasis {
  int N = 0;
  int rank = 0;                 // rows per channel: min(kSketchRank, N)
  std::vector<double> rows[3];  // rank x N per channel
  double phi = 0.0;             // at least |P P^T - I| (spectral norm) of every channel
};

// The first `rank` unit vectors of each channel.
SketchBasis CoordinateBasis(int N);
// Rows that span most of what the sample's unit deviation vectors of channel
// c have in common (a few rounds of subspace iteration) replace that
// channel's rows; when that fails to give a nearly orthonormal set, the
// channel gets unit vectors. Returns the channel's bound for `phi`; touches
// no other channel, so the three can be fitted at once. Deterministic for
// the same sample. Gives up early, keeping unit vectors, once `stop` is set.
double FitBasisChannel(SketchBasis& basis, int c, const std::vector<const ImageSignature*>& sample,
                       const std::atomic<bool>* stop = nullptr);

enum class ScreenKind : std::uint8_t {
  Absent,    // no signature of this run: never scored
  Always,    // outside the range the bounds hold for: every pair scored exactly
  Screened,  // screened by its vectors
};

class PairBound {
 public:
  PairBound(int N, double threshold, const SketchBasis& basis);

  // Values in an entry's whole vector: 3N rounded up to whole 32s.
  int WholeLength() const { return wholeLength_; }
  // The first part of a whole vector, which settles most pairs (a multiple
  // of 32, possibly 0), and an upper bound of the length of the rest.
  int PrefixLength() const { return prefixLength_; }
  double RestNorm(const std::int16_t* whole) const;

  // Fills the entry's whole vector, fine and coarse sketches and the mask of
  // its channels without variation (bit c: channel c, in signature order
  // blue, green, red). Returns Always (vectors unfilled) for deviations
  // outside the bounds' range.
  ScreenKind Prepare(const ImageSignature& signature, std::int16_t* whole, std::int16_t* fine,
                     std::int16_t* coarse, std::uint8_t& flat) const;

  // A pair whose dot product of coarse sketches (of fine sketches, of whole
  // vectors) lies below the limit for `neither`, the number of channels that
  // vary in neither entry, has a Correl score below the threshold. The
  // limits fall as `neither` grows.
  std::int64_t CoarseLimit(int neither) const { return coarseLimit_[neither]; }
  std::int64_t FineLimit(int neither) const { return fineLimit_[neither]; }
  std::int64_t WholeLimit(int neither) const { return wholeLimit_[neither]; }

 private:
  // How far a channel's integer projections of a sketch lie from exact (Es
  // in pair_bound.cpp), and the limits that follow.
  double SketchError(int rank) const;
  void PutSketch(const double* projections, SketchShape shape, int c, std::int16_t* sketch) const;

  const SketchBasis& basis_;
  std::vector<double> columns_[3];  // the basis transposed: N x kSketchRank per channel
  int n_;
  int wholeLength_;
  int prefixLength_;
  std::int64_t coarseLimit_[4];
  std::int64_t fineLimit_[4];
  std::int64_t wholeLimit_[4];
};

// How many channels vary in neither of two entries, by their masks.
inline int NeitherVaries(std::uint8_t flatA, std::uint8_t flatB) {
  constexpr int kBits[8] = {0, 1, 1, 2, 1, 2, 2, 3};
  return kBits[(flatA & flatB) & 7];
}

}  // namespace velmora
