#pragma once
// The pair phase with a pre-screen: a fast float estimate of every score,
// with a proven bound on its error, lets the run skip the exact scoring of
// pairs that cannot reach the threshold. Pairs that may reach it are scored
// with Correl as before, so the found pairs and their scores are exactly
// those of scoring every pair.

#include <cstdint>
#include <memory>
#include <vector>

#include "search/run_workers.h"

namespace velmora {

// How far the screen sum (see ScreenedPairScorer) may lie from three times
// the exact score, divided by three: a pair whose screen sum is below
// 3 * (threshold - ScreenMargin(N)) has a Correl score below the threshold.
double ScreenMargin(int N);

class ScreenedPairScorer final : public PairScorer {
 public:
  ScreenedPairScorer();
  ~ScreenedPairScorer() override;

  void Begin(const ImageList& list, int N, double threshold,
             const std::vector<char>& scorable) override;
  void Exchanged(int p, int q) override;
  int NextCandidate(const ImageList& list, int i, int j, int end) override;
  double Score(const ImageList& list, int i, int j) override;
  void End() override;

  // Rows screened together: each column is read once per block of rows.
  static constexpr int kBlockRows = 64;
  // Columns screened per call, so that one call stays well under a
  // millisecond; the block's rows stay in the first-level cache and the
  // chunk's columns in the second.
  static constexpr int kChunkColumns = 128;

 private:
  enum class Kind : std::uint8_t { Unprepared, Absent, Always, Screened };
  struct EntryInfo {
    Kind kind = Kind::Unprepared;
    std::uint8_t flat = 0;  // bit c: channel c has no variation
    float rest = 0.0f;      // at least the norm of the floats after the first half
  };

  float* Vector(int k) const;
  void Prepare(const ImageList& list, int k);
  void StartBlock(const ImageList& list, int i, int j);
  void ScreenChunk(const ImageList& list);
  // `whole`: dot is the sum of all floats; otherwise of the first half.
  bool MayReach(const EntryInfo& row, const EntryInfo& column, float dot, bool whole) const;

  int n_ = 0;
  int count_ = 0;
  int length_ = 0;  // floats per entry: 3 * N rounded up to whole lanes
  int prefix_ = 0;  // floats summed first, or 0 to sum them all at once
  double limit_ = 0.0;
  struct FreeFloats {
    void operator()(float* p) const;
  };
  std::unique_ptr<float, FreeFloats> vectors_;
  std::vector<EntryInfo> info_;
  std::vector<char> scorable_;

  // The block in hand: rows [blockBegin_, blockEnd_) screened against the
  // columns from columnBegin_ up to frontier_.
  bool blockValid_ = false;
  int blockBegin_ = 0;
  int blockEnd_ = 0;
  int columnBegin_ = 0;
  int frontier_ = 0;
  std::vector<int> rows_;                     // screened rows of the block
  std::vector<std::vector<int>> candidates_;  // per position in the block, ascending
  std::vector<char> inBlock_;                 // per position in the block: has a candidate list
  // Working space of ScreenChunk, kept between calls.
  std::vector<const float*> rowVectors_;
  std::vector<int> columns_;  // screened columns of the chunk
  std::vector<const float*> columnVectors_;
  std::vector<float> dots_;
  std::vector<char> verdicts_;  // per row and screened column: may reach the threshold
  std::vector<int> survivors_;
  std::vector<const float*> survivorVectors_;
  std::vector<float> wholeDots_;
};

}  // namespace velmora
