#pragma once
// A long operation's cancellation: the operation owns one and passes it to
// what it runs; its Stop request sets it, and the work looks at it between
// units and ends as it would at the end of its list. Atomic, so that a
// thread other than the one that asks may look at it.

#include <atomic>

namespace velmora {

class StopToken {
 public:
  bool Requested() const { return requested_.load(std::memory_order_relaxed); }
  void Request() { requested_.store(true, std::memory_order_relaxed); }
  // A new start of the operation: an earlier Stop does not end it.
  void Clear() { requested_.store(false, std::memory_order_relaxed); }

 private:
  std::atomic<bool> requested_{false};
};

}  // namespace velmora
