#include "engine/record_pool.h"

#include "engine/signature.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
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

class SlotPool {
 public:
  std::uint8_t* Take() {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      std::uint8_t* slot = free_.back();
      free_.pop_back();
      return slot;
    }
    if (end_ - next_ < static_cast<std::ptrdiff_t>(kSampleSlot)) NewBlock();
    std::byte* const slot = next_;
    next_ += kSampleSlot;
    // Present ahead of use, one segment at a time: memory is taken as the
    // slots are, 2 MB at most beyond them.
    while (present_ < next_) {
      ::madvise(present_, kSegment, MADV_POPULATE_WRITE);
      present_ += kSegment;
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
    next_ = present_ = aligned;
    end_ = end;
  }

  std::mutex mutex_;
  std::vector<std::uint8_t*> free_;
  std::size_t slots_ = 0;         // what all blocks hold
  std::byte* next_ = nullptr;     // the unused rest of the newest block
  std::byte* present_ = nullptr;  // up to here the block is present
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
