#pragma once
// One budget for the memory that decoding takes, shared by every thread that
// decodes: a decode reserves what its file and picture need before it
// allocates, and waits while others hold the rest. A request larger than the
// whole budget can never be met and is refused at once.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace velmora {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t total) : total_(total) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Waits until `bytes` fit beside what others hold and takes them; false,
  // without waiting, when they exceed the whole budget.
  bool Acquire(std::size_t bytes);
  void Release(std::size_t bytes) noexcept;

  std::size_t Total() const { return total_; }
  std::size_t InUse() const;

 private:
  const std::size_t total_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t inUse_ = 0;
};

// What one decode holds of a budget; given back when it goes out of scope.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  // Throws JpegError with the library's out-of-memory code when `bytes`
  // exceed the whole budget.
  MemoryReservation(MemoryBudget& budget, std::size_t bytes);
  ~MemoryReservation() { Reset(); }
  MemoryReservation(MemoryReservation&& other) noexcept;
  MemoryReservation& operator=(MemoryReservation&& other) noexcept;
  void Reset() noexcept;
  std::size_t Bytes() const { return bytes_; }

 private:
  MemoryBudget* budget_ = nullptr;
  std::size_t bytes_ = 0;
};

// The budget every decode of this process draws on: 2 GiB, room for the
// largest picture the decoder accepts while other threads decode photos.
MemoryBudget& DecodeMemoryBudget();

}  // namespace velmora
