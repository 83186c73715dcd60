/*
 * Keeps one count of the bytes that decodes hold, guarded by a mutex: Acquire waits on the
 * condition variable until a request fits, Release subtracts and wakes the waiters, and a
 * MemoryReservation ties an amount to an object's lifetime, so moving or resetting gives it back
 * once.
 */
#include "engine/memory_budget.h"

#include <utility>

#include <cstdio>
// jerror.h needs <cstdio> and jpeglib.h first.
#include <jerror.h>
#include <jpeglib.h>

#include "engine/jpeg/jpeg_decoder.h"

namespace velmora {

bool MemoryBudget::Acquire(std::size_t bytes) {
  if (bytes > total_) return false;
  std::unique_lock lock(mutex_);
  // The predicate is checked again after each wakeup; with 2 GiB total and 1.5 GiB in use, a 1 GiB
  // request waits until 0.5 GiB is released.
  freed_.wait(lock, [&] { return total_ - inUse_ >= bytes; });
  inUse_ += bytes;
  return true;
}

void MemoryBudget::Release(std::size_t bytes) noexcept {
  {
    std::lock_guard lock(mutex_);
    inUse_ -= bytes;
  }
  // All waiters are woken because a release may fit several smaller requests.
  freed_.notify_all();
}

std::size_t MemoryBudget::InUse() const {
  std::lock_guard lock(mutex_);
  return inUse_;
}

MemoryReservation::MemoryReservation(MemoryBudget& budget, std::size_t bytes) {
  // budget_ is set only after success, so a failed construction has nothing to give back.
  if (!budget.Acquire(bytes)) throw JpegError(JERR_OUT_OF_MEMORY);
  budget_ = &budget;
  bytes_ = bytes;
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
  if (this != &other) {
    // Our own bytes go back before the other's are taken over.
    Reset();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void MemoryReservation::Reset() noexcept {
  if (budget_ != nullptr) budget_->Release(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

MemoryBudget& DecodeMemoryBudget() {
  static MemoryBudget budget(std::size_t{2} << 30);
  return budget;
}

}  // namespace velmora
