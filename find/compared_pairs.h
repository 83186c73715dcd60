#pragma once
// The run's pair scorer, counting the pairs the run compared: those it
// scored, and those the scorer showed in one go could not reach the
// threshold. Only pairs of two entries that take part count (both with a
// signature of this run, neither struck). Everything else is passed through,
// so the run finds what it finds with the plain scorer.

#include <memory>
#include <vector>

#include "search/run_workers.h"

namespace velmora::find {

class ComparedPairs final : public PairScorer {
 public:
  explicit ComparedPairs(std::unique_ptr<PairScorer> inner) : inner_(std::move(inner)) {}

  void Begin(const ImageList& list, int N, double threshold,
             const std::vector<char>& scorable) override;
  void Exchanged(int p, int q) override;
  bool Ready(int i, std::chrono::steady_clock::time_point deadline) override {
    return inner_->Ready(i, deadline);
  }
  int NextCandidate(const ImageList& list, int i, int j, int end) override;
  double Score(const ImageList& list, int i, int j) override;
  void End() override { inner_->End(); }

  // Entry k no longer takes part (its second file was deleted).
  void Struck(int k);
  long long Compared() const { return compared_; }

 private:
  // Entries taking part in [0, end), from a Fenwick tree over the positions.
  long long TakingPartBefore(int end) const;
  void Add(int k, int delta);

  std::unique_ptr<PairScorer> inner_;
  std::vector<char> takesPart_;
  std::vector<int> tree_;
  long long compared_ = 0;
};

}  // namespace velmora::find
