#include "engine/record_pool.h"

#include "engine/signature.h"

#include <sys/mman.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora {

#if defined(__SANITIZE_ADDRESS__)

// The address sanitizer watches heap slots only.
std::uint8_t* TakeSampleSlot() {
  return new (std::align_val_t{64}) std::uint8_t[kSampleSlot];
}
void GiveSampleSlot(std::uint8_t* slot) noexcept {
  if (slot) ::operator delete[](slot, std::align_val_t{64});
}

#else

namespace {

constexpr std::size_t kSegment = std::size_t{2} << 20;  // a huge page
constexpr std::size_t kBlock = 32 * kSegment;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it, harmlessly
#endif

// Segments made present ahead of the slots taken, by a thread of the pool:
// a run that takes its signatures from the cache takes slots faster than
// the system makes fresh memory present, and the thread that takes them
// would otherwise wait for it.
constexpr std::size_t kPresentAhead = 4;

class SlotPool {
 public:
  std::uint8_t* Take() {
    std::unique_lock lock(mutex_);
    if (!free_.empty()) {
      std::uint8_t* slot = free_.back();
      free_.pop_back();
      return slot;
    }
    if (end_ - next_ < static_cast<std::ptrdiff_t>(kSampleSlot)) NewBlock();
    std::byte* const slot = next_;
    next_ += kSampleSlot;
    // A segment nobody has begun making present yet is made present here,
    // in one step. One the pool's thread is at is left to it: writing the
    // slot then waits only for the rest of that segment.
    while (claimed_ < next_) {
      std::byte* const segment = claimed_;
      claimed_ += kSegment;
      lock.unlock();
      ::madvise(segment, kSegment, MADV_POPULATE_WRITE);
      lock.lock();
    }
    // Memory is taken as the slots are, kPresentAhead segments at most
    // beyond them.
    if (claimed_ < end_ && claimed_ - next_ < static_cast<std::ptrdiff_t>(kPresentAhead * kSegment)) {
      StartAhead();
      ahead_.notify_one();
    }
    return reinterpret_cast<std::uint8_t*>(slot);
  }

  void Give(std::uint8_t* slot) {
    std::lock_guard lock(mutex_);
    free_.push_back(slot);  // room reserved in NewBlock
  }

 private:
  void NewBlock() {
    // Aligned to the segment, so that each segment can be a huge page.
    void* mapped = ::mmap(nullptr, kBlock + kSegment, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<std::byte*>(mapped);
    const std::uintptr_t misalign = reinterpret_cast<std::uintptr_t>(start) % kSegment;
    std::byte* const aligned = misalign ? start + (kSegment - misalign) : start;
    if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    std::byte* const end = aligned + kBlock;
    if (start + kBlock + kSegment > end) {
      ::munmap(end, static_cast<std::size_t>(start + kBlock + kSegment - end));
    }
    ::madvise(aligned, kBlock, MADV_HUGEPAGE);
    // Every slot ever taken may come back to the free list at once, which
    // therefore never has to grow in Give.
    slots_ += kBlock / kSampleSlot;
    free_.reserve(slots_);
    next_ = claimed_ = aligned;
    end_ = end;
  }

  // The thread that makes segments present ahead, started with the first
  // slot. Without one (no thread to be had) every segment is made present
  // as its first slot is taken.
  void StartAhead() {
    if (aheadStarted_) return;
    aheadStarted_ = true;
    try {
      std::thread([this] { Ahead(); }).detach();
    } catch (const std::system_error&) {
    }
  }

  void Ahead() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ahead_.wait(lock, [&] {
        return claimed_ < end_ &&
               claimed_ - next_ < static_cast<std::ptrdiff_t>(kPresentAhead * kSegment);
      });
      std::byte* const segment = claimed_;
      claimed_ += kSegment;
      lock.unlock();
      ::madvise(segment, kSegment, MADV_POPULATE_WRITE);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ahead_;  // segments to make present
  bool aheadStarted_ = false;
  std::vector<std::uint8_t*> free_;
  std::size_t slots_ = 0;         // what all blocks hold
  std::byte* next_ = nullptr;     // the unused rest of the newest block
  std::byte* claimed_ = nullptr;  // up to here the block is present or being made so
  std::byte* end_ = nullptr;
};

// Never destroyed: stores may outlive every other static object.
SlotPool& Pool() {
  static SlotPool* pool = new SlotPool;
  return *pool;
}

}  // namespace

std::uint8_t* TakeSampleSlot() {
  return Pool().Take();
}

void GiveSampleSlot(std::uint8_t* slot) noexcept {
  if (slot) Pool().Give(slot);
}

#endif

}  // namespace velmora
