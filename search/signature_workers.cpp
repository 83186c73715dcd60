#include "search/signature_workers.h"

#include <algorithm>

namespace velmora {

ThreadedSignatureProducer::ThreadedSignatureProducer(int threads, int lookAhead,
                                                     std::shared_ptr<SignatureCache> cache,
                                                     SignatureDecoding decoding)
    : threads_(std::max(1, threads)),
      window_(lookAhead > 0 ? lookAhead
              : cache       ? std::max(2 * threads_, kCachedLookAhead)
                            : 2 * threads_),
      decoding_(decoding),
      cache_(std::move(cache)) {}

ThreadedSignatureProducer::~ThreadedSignatureProducer() {
  End();
}

void ThreadedSignatureProducer::Begin(const ImageList& list, const SignatureParameters& params) {
  End();
  params_ = &params;
  // The workers never look at the list, which only the run's thread may
  // touch: they work from this copy of the paths. Marked entries have no
  // file and get no job.
  for (int k = 0; k < list.Count(); ++k) {
    const ImageEntry& entry = list.At(k);
    if (!entry.IsMarked()) jobs_.push_back({k, entry.Caption});
  }
  if (jobs_.empty()) return;
  slots_.resize(static_cast<std::size_t>(window_));
  try {
    pool_.Start(std::min(threads_, static_cast<int>(jobs_.size())), [this] { Work(); });
  } catch (...) {
    End();
    throw;
  }
}

void ThreadedSignatureProducer::Work() {
  // Opened here, so the run's thread never waits for a connection.
  const std::unique_ptr<CacheReader> reader = cache_ ? cache_->NewReader() : nullptr;
  std::unique_lock lock(pool_.Mutex());
  for (;;) {
    const bool going = pool_.WaitForWork(lock, [this] {
      return next_ >= static_cast<int>(jobs_.size()) || next_ < taken_ + window_;
    });
    if (!going || next_ >= static_cast<int>(jobs_.size())) return;
    const int job = next_++;
    Slot& slot = slots_[static_cast<std::size_t>(job % window_)];
    const Job& todo = jobs_[static_cast<std::size_t>(job)];
    lock.unlock();
    // The slot is this worker's alone until it is marked done.
    std::exception_ptr error;
    try {
      FileSignature(reader.get(), todo.path, *params_, *slot.record, decoding_);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    slot.error = error;
    slot.done = true;
    pool_.Finished();
  }
}

void ThreadedSignatureProducer::WakeWorkers() {
  // Workers waiting for room are woken once half the window is free, not
  // for every slot: a signature from the cache takes less time than waking
  // a thread for it.
  if (next_ - taken_ <= window_ / 2) pool_.WakeWorkers();
}

bool ThreadedSignatureProducer::Done(int job) const {
  return slots_[static_cast<std::size_t>(job % window_)].done;
}

int ThreadedSignatureProducer::Seek(std::unique_lock<std::mutex>& lock, int k) {
  const int count = static_cast<int>(jobs_.size());
  // A dropped job (its file had gone when the run came to it) frees its slot
  // only once its worker is through with it.
  while (taken_ < count && jobs_[static_cast<std::size_t>(taken_)].k < k) {
    if (next_ == taken_) {
      ++next_;  // not begun: no worker will begin it now
    } else {
      pool_.Wait(lock, [&] { return Done(taken_); });
    }
    Slot& slot = slots_[static_cast<std::size_t>(taken_ % window_)];
    slot.error = nullptr;
    slot.done = false;
    ++taken_;
    WakeWorkers();
  }
  if (taken_ < count && jobs_[static_cast<std::size_t>(taken_)].k == k) return taken_;
  return -1;
}

bool ThreadedSignatureProducer::Ready(int k, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(pool_.Mutex());
  const int job = Seek(lock, k);
  return job < 0 || pool_.WaitUntil(lock, deadline, [&] { return Done(job); });
}

void ThreadedSignatureProducer::Produce(int k, const std::filesystem::path& path,
                                        ImageSignature& out) {
  std::unique_lock lock(pool_.Mutex());
  const int job = Seek(lock, k);
  if (job < 0 || jobs_[static_cast<std::size_t>(job)].path != path.native()) {
    // Not computed ahead (the entry changed since the phase began): in place.
    lock.unlock();
    ComputeFileSignature(path, *params_, out, decoding_);
    return;
  }
  pool_.Wait(lock, [&] { return Done(job); });
  Slot& slot = slots_[static_cast<std::size_t>(job % window_)];
  const std::exception_ptr error = slot.error;
  if (!error) out = *slot.record;
  slot.error = nullptr;
  slot.done = false;
  ++taken_;
  WakeWorkers();
  lock.unlock();
  // The decoder's error reaches the run at this entry, as if raised here.
  if (error) std::rethrow_exception(error);
}

void ThreadedSignatureProducer::End() {
  // A worker finishes the file in hand first; nothing it does is used.
  pool_.Stop();
  jobs_.clear();
  slots_.clear();
  next_ = 0;
  taken_ = 0;
}

}  // namespace velmora
