/*
 * Starts and stops the pool's threads; a failed start stops those already running, and stopping
 * raises the ending flag under the lock before waking both waits and joining.
 */
#include "search/worker_pool.h"

namespace velmora {

void WorkerPool::Start(int count, const std::function<void()>& work) {
  try {
    for (int t = 0; t < count; ++t) threads_.emplace_back(work);
  } catch (...) {
    Stop();
    throw;
  }
}

void WorkerPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  workable_.notify_all();
  finished_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  // Cleared after the join so the pool can be started again.
  ending_ = false;
}

}  // namespace velmora
