// The worker pool: a start that fails part way leaves no thread behind, and
// the run's side waits for work done with and without a deadline.

#include "search/worker_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace velmora::test {
namespace {

using Clock = WorkerPool::Clock;

// A worker that waits for work that never comes; its copies fail from the
// `failAt`-th on, as a thread that cannot be started does.
struct IdleWorker {
  WorkerPool* pool;
  std::shared_ptr<int> copies;
  std::shared_ptr<int> ended;
  int failAt;
  IdleWorker(WorkerPool* p, std::shared_ptr<int> c, std::shared_ptr<int> e, int f)
      : pool(p), copies(std::move(c)), ended(std::move(e)), failAt(f) {}
  IdleWorker(const IdleWorker& other)
      : pool(other.pool), copies(other.copies), ended(other.ended), failAt(other.failAt) {
    if (++*copies >= failAt) throw std::runtime_error("no thread");
  }
  void operator()() const {
    std::unique_lock lock(pool->Mutex());
    EXPECT_FALSE(pool->WaitForWork(lock, [] { return false; }));
    ++*ended;
  }
};

TEST(WorkerPool, AStartThatFailsPartWayStopsAndJoinsTheThreadsItStarted) {
  WorkerPool pool;
  auto copies = std::make_shared<int>(0);
  auto ended = std::make_shared<int>(0);
  // The pool's callable is one copy, each thread takes another: the fourth
  // copy fails once a thread or two have started.
  EXPECT_THROW(pool.Start(5, IdleWorker(&pool, copies, ended, 4)), std::runtime_error);
  const int started = *ended;  // every thread started was joined before the error came out
  EXPECT_GE(started, 1);
  EXPECT_LT(started, 5);
  EXPECT_FALSE(pool.Ending());
  // The pool starts again afterwards.
  pool.Start(2, IdleWorker(&pool, copies, ended, 1000));
  pool.Stop();
  EXPECT_EQ(*ended, started + 2);
}

TEST(WorkerPool, TheRunWaitsForWorkDoneUntilItsDeadlineOrWithout) {
  WorkerPool pool;
  int queued = 0;
  int done = 0;
  pool.Start(2, [&] {
    std::unique_lock lock(pool.Mutex());
    while (pool.WaitForWork(lock, [&] { return queued > 0; })) {
      --queued;
      ++done;
      pool.Finished();
    }
  });
  std::unique_lock lock(pool.Mutex());
  EXPECT_FALSE(pool.WaitUntil(lock, Clock::now() + std::chrono::milliseconds(20),
                              [&] { return done == 1; }));
  queued = 3;
  pool.WakeWorkers();
  EXPECT_TRUE(pool.WaitUntil(lock, Clock::time_point::max(), [&] { return done == 3; }));
  lock.unlock();
  pool.Stop();
  EXPECT_EQ(queued, 0);
}

}  // namespace
}  // namespace velmora::test
