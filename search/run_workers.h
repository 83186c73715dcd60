#pragma once
// The two places where the run does its heavy work, kept behind small
// interfaces so that faster strategies (decoding ahead on worker threads, a
// vectorised pre-screen of scores) can replace the plain ones without
// touching the run's order of events.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cache/signature_cache.h"
#include "engine/correlation.h"
#include "engine/sample_layout.h"
#include "engine/signature.h"
#include "imagelist/image_list.h"

namespace velmora {

// Signatures for the signature phase, asked for in list order. An
// implementation may work on later entries ahead of time, but what it gives
// for entry k must be exactly what CalcImage gives for that file.
class SignatureProducer {
 public:
  virtual ~SignatureProducer() = default;
  // Start of the phase: the run's settings; `list` holds the entries in the
  // order they will be asked for. The tables outlive the phase.
  virtual void Begin(const ImageList& list, const SignatureParameters& params) = 0;
  // Waits until Produce(k) would no longer wait, or until `deadline`; true
  // when it is ready. The run asks this for every entry it reaches, before
  // it tests whether the entry's file exists.
  virtual bool Ready(int k, std::chrono::steady_clock::time_point deadline) { return true; }
  // The signature of entry k, whose file exists at `path`, into `out`.
  // Throws the decoder's error. Calls come with k ascending; entries that
  // are skipped (missing files) are never asked for.
  virtual void Produce(int k, const std::filesystem::path& path, ImageSignature& out) = 0;
  // End of the phase, also after Stop: work still ahead is dropped and no
  // thread of the producer runs any more.
  virtual void End() {}
};

// Scores for the pair phase. Pairs are asked for in the run's order, by list
// position; a swap is announced so that per-position data can follow. What
// an implementation answers about row i must depend only on the list as it
// is when asked, so that asking ahead never changes a later answer.
class PairScorer {
 public:
  virtual ~PairScorer() = default;
  // `scorable[k]`: entry k got a signature in this run; no other entry is
  // ever scored.
  virtual void Begin(const ImageList& list, int N, double threshold,
                     const std::vector<char>& scorable) = 0;
  // The entries at p and q traded places, stores included.
  virtual void Exchanged(int p, int q) {}
  // Waits until NextCandidate for row i would no longer wait, or until
  // `deadline`; true when it is ready. The run asks this before every
  // NextCandidate, so that a slice waits for work done ahead on other
  // threads only until it ends.
  virtual bool Ready(int i, std::chrono::steady_clock::time_point deadline) { return true; }
  // The first position m in [j, end] whose pair (i, m) the run must score:
  // every pair (i, j..m-1) is known not to reach the threshold. Returns j when
  // pair (i, j) must be scored; may stop short of the next such pair to keep
  // one call short, and is then asked again from there. The answer depends
  // on the list alone, never on what was asked before: the run also asks
  // ahead, for the pair after the one that waits.
  virtual int NextCandidate(const ImageList& list, int i, int j, int end) { return j; }
  // The exact Correl score of the entries at i and j.
  virtual double Score(const ImageList& list, int i, int j) = 0;
  // How many pairs from (i, j) on, in the run's order, the run would still
  // score at most, once the scorer knows it for every row left; nullopt
  // until then. Never waits.
  virtual std::optional<long long> PairsLeftAtMost(int i, int j) { return std::nullopt; }
  // End of the phase: working memory is released.
  virtual void End() {}
};

// The signature of the file at `path`, through the reader's cache when there
// is one: the same value and the same errors either way.
void FileSignature(CacheReader* reader, const std::filesystem::path& path,
                   const SignatureParameters& params, ImageSignature& out,
                   SignatureDecoding decoding = SignatureDecoding::PerFile);

// Computes each signature when it is asked for.
class PlainSignatureProducer : public SignatureProducer {
 public:
  explicit PlainSignatureProducer(std::shared_ptr<SignatureCache> cache = nullptr,
                                  SignatureDecoding decoding = SignatureDecoding::PerFile)
      : decoding_(decoding), cache_(std::move(cache)) {}
  void Begin(const ImageList& list, const SignatureParameters& params) override;
  void Produce(int k, const std::filesystem::path& path, ImageSignature& out) override;
  void End() override { reader_.reset(); }

 private:
  SignatureDecoding decoding_;
  const SignatureParameters* params_ = nullptr;  // the run's, alive through the phase
  std::shared_ptr<SignatureCache> cache_;
  std::unique_ptr<CacheReader> reader_;
};

// Scores every pair with Correl.
class ExactPairScorer : public PairScorer {
 public:
  void Begin(const ImageList& list, int N, double threshold,
             const std::vector<char>& scorable) override {
    n_ = N;
    rowStore_ = nullptr;
  }
  double Score(const ImageList& list, int i, int j) override;
  void End() override { rowStore_ = nullptr; }

 private:
  int n_ = 0;
  // The deviations of the row in hand, read once for all its pairs.
  const SignatureStore* rowStore_ = nullptr;
  std::unique_ptr<StoredDeviations> row_;
};

// How a run does its heavy work. Results are the same either way.
struct RunOptions {
  // Threads computing signatures: 0 for one per processor, 1 for none besides
  // the run's own (each signature computed when the run reaches it). The
  // pair phase screens on as many threads besides the run's own, at least one.
  int Threads = 0;
  // Score every pair with Correl instead of screening.
  bool ExactPairs = false;
  // Signatures kept between runs; none when null.
  std::shared_ptr<SignatureCache> Cache = nullptr;
  // Decode every file in full for its signature (the reference, for benchmarks).
  SignatureDecoding Decoding = SignatureDecoding::PerFile;
  // Runs with a shown picture's path between its decode and the look at its
  // file that Delete relies on: the fault tests change the file there, as
  // another program could. None in the program.
  std::function<void(const std::string& path)> BeforeLook = nullptr;
};

std::unique_ptr<SignatureProducer> MakeSignatureProducer(const RunOptions& options);
std::unique_ptr<PairScorer> MakePairScorer(const RunOptions& options);

}  // namespace velmora
