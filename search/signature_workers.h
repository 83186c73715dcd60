#pragma once
// Signatures computed ahead of the run on worker threads. The run still
// takes them one by one in list order, tests each file's existence and
// writes each store itself, so what it does and reports is unchanged; only
// the decoding has already happened when it gets there.

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "search/run_workers.h"
#include "search/worker_pool.h"

namespace velmora {

class ThreadedSignatureProducer final : public SignatureProducer {
 public:
  // `threads` workers, each at most `lookAhead` entries ahead of the run in
  // all (0: twice the number of workers, and at least kCachedLookAhead with
  // a cache). Memory stays bounded: a finished signature waiting for the run
  // is one record, and each worker holds only the file it decodes and the
  // decoder's rows. With a cache, each worker looks its files up through a
  // reader of its own.
  explicit ThreadedSignatureProducer(int threads, int lookAhead = 0,
                                     std::shared_ptr<SignatureCache> cache = nullptr,
                                     SignatureDecoding decoding = SignatureDecoding::PerFile);
  ~ThreadedSignatureProducer() override;

  // Signatures taken from the cache come in tens of microseconds; handed
  // over a few at a time, the workers and the run would mostly wait for
  // each other.
  static constexpr int kCachedLookAhead = 32;

  void Begin(const ImageList& list, const SignatureParameters& params) override;
  bool Ready(int k, std::chrono::steady_clock::time_point deadline) override;
  void Produce(int k, const std::filesystem::path& path, ImageSignature& out) override;
  void End() override;

 private:
  struct Job {
    int k;
    std::string path;  // the entry's caption when the phase began
  };
  struct Slot {
    std::unique_ptr<ImageSignature> record = std::make_unique<ImageSignature>();
    std::exception_ptr error;
    bool done = false;
  };

  void Work();
  // The job of entry k, after dropping (once finished) the jobs before it;
  // -1 when entry k has none. Caller holds the lock.
  int Seek(std::unique_lock<std::mutex>& lock, int k);
  bool Done(int job) const;
  // After a job is handed over or dropped. Caller holds the lock.
  void WakeWorkers();

  int threads_;
  int window_;
  SignatureDecoding decoding_;
  const SignatureParameters* params_ = nullptr;  // the run's, alive through the phase
  std::shared_ptr<SignatureCache> cache_;

  WorkerPool pool_;  // takes jobs; a job done is what the run waits for
  std::vector<Job> jobs_;
  std::vector<Slot> slots_;  // job j uses slot j % window_
  int next_ = 0;             // the next job a worker takes
  int taken_ = 0;            // jobs before this one are handed over or dropped
};

}  // namespace velmora
