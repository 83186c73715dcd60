/*
 * Wraps another pair scorer and counts compared pairs: each Score call adds one, and each jump of
 * NextCandidate adds the entries taking part that it passed over. Begin must run first, because it
 * sizes the per-entry flags and the Fenwick tree that Struck and NextCandidate rely on.
 */
#include "find/compared_pairs.h"

#include <utility>

namespace velmora::find {

void ComparedPairs::Begin(const ImageList& list, int N, double threshold,
                          const std::vector<char>& scorable) {
  const int count = list.Count();
  takesPart_.assign(static_cast<std::size_t>(count), 0);
  tree_.assign(static_cast<std::size_t>(count) + 1, 0);
  for (int k = 0; k < count; ++k) {
    if (static_cast<std::size_t>(k) < scorable.size() && scorable[static_cast<std::size_t>(k)] &&
        !list.At(k).IsMarked()) {
      takesPart_[static_cast<std::size_t>(k)] = 1;
      Add(k, 1);
    }
  }
  inner_->Begin(list, N, threshold, scorable);
}

void ComparedPairs::Exchanged(int p, int q) {
  // Both entries of a shown pair take part; the counts stay as they are.
  inner_->Exchanged(p, q);
}

int ComparedPairs::NextCandidate(const ImageList& list, int i, int j, int end) {
  const int next = inner_->NextCandidate(list, i, j, end);
  // Adds the entries taking part at positions j through next - 1. For example, j = 3 and next = 7,
  // with entries 3, 5 and 6 taking part, adds 3. Nothing is added when the inner scorer did not
  // move past j.
  if (next > j) compared_ += TakingPartBefore(next) - TakingPartBefore(j);
  return next;
}

double ComparedPairs::Score(const ImageList& list, int i, int j) {
  ++compared_;
  return inner_->Score(list, i, j);
}

void ComparedPairs::Struck(int k) {
  if (k < 0 || static_cast<std::size_t>(k) >= takesPart_.size()) return;
  // std::exchange clears the flag and returns its old value, so striking an entry twice, or one
  // that never took part, leaves the tree unchanged.
  if (!std::exchange(takesPart_[static_cast<std::size_t>(k)], 0)) return;
  Add(k, -1);
}

long long ComparedPairs::TakingPartBefore(int end) const {
  long long sum = 0;
  // Fenwick prefix sum, where each step drops the lowest set bit. For example, end = 6 reads
  // tree_[6] and then tree_[4].
  for (int at = end; at > 0; at -= at & -at) sum += tree_[static_cast<std::size_t>(at)];
  return sum;
}

void ComparedPairs::Add(int k, int delta) {
  for (int at = k + 1; static_cast<std::size_t>(at) < tree_.size(); at += at & -at) {
    tree_[static_cast<std::size_t>(at)] += delta;
  }
}

}  // namespace velmora::find
