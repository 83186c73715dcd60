#pragma once
// Worker threads that share one lock and are started and stopped together,
// with the two waits every kind of worker here needs: the workers wait for
// work they may take, the run's thread waits for work done, either without
// end or until a deadline. What the jobs are, and what "done" means, stays
// with the owner, which keeps its state under Mutex().

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

class WorkerPool {
 public:
  using Clock = std::chrono::steady_clock;

  WorkerPool() = default;
  ~WorkerPool() { Stop(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts `count` threads, each running `work` until it returns. Should
  // starting one fail, those started are stopped and joined before the
  // error goes on, so no thread is left running with nobody to join it.
  void Start(int count, const std::function<void()>& work);
  // Tells the workers to end, wakes every waiter and joins the workers;
  // each finishes what it has in hand first. The owner's state is its own
  // again when this returns.
  void Stop();

  std::mutex& Mutex() { return mutex_; }
  // Set while Stop waits for the workers. Long work may look at it without
  // the lock and give up early.
  const std::atomic<bool>& Ending() const { return ending_; }

  // On a worker, the lock held: waits until `workable` holds or the pool is
  // ending; false when it is ending (the worker returns then).
  template <class Pred>
  bool WaitForWork(std::unique_lock<std::mutex>& lock, Pred workable) {
    workable_.wait(lock, [&] { return ending_ || workable(); });
    return !ending_;
  }
  // Work may be taken: wakes every worker, or one.
  void WakeWorkers() { workable_.notify_all(); }
  void WakeWorker() { workable_.notify_one(); }

  // Something a waiter waits for is done (a result, a failure).
  void Finished() { finished_.notify_all(); }
  // The lock held: waits until `done` holds.
  template <class Pred>
  void Wait(std::unique_lock<std::mutex>& lock, Pred done) {
    finished_.wait(lock, done);
  }
  // The lock held: waits until `done` holds or `deadline` passes (the
  // largest time point: no deadline); whether `done` holds.
  template <class Pred>
  bool WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point deadline, Pred done) {
    if (deadline == Clock::time_point::max()) {
      finished_.wait(lock, done);
      return true;
    }
    return finished_.wait_until(lock, deadline, done);
  }

 private:
  std::mutex mutex_;
  std::condition_variable workable_;  // work may be taken, or the pool ends
  std::condition_variable finished_;  // something waited for is done
  std::atomic<bool> ending_{false};
  std::vector<std::thread> threads_;
};

}  // namespace velmora
