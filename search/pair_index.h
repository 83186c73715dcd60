#pragma once
// The pair phase on all cores with an index: worker threads reduce every
// signature to a sketch and the exact sums of its samples (pair_bound.h),
// build a tree of sketches per group of entries (sketch_tree.h) and screen
// blocks of rows ahead of the run, each row against the entries after it.
// Only the pairs that no bound rules out reach the run, which scores them
// with Correl, so the found pairs, their order and their scores are those of
// scoring every pair.
//
// What the scorer answers for row i depends only on the entries at the
// positions from i on (and on the signatures when the phase began, which fix
// the basis of the sketches): asking rows out of order, ahead or again after
// a swap gives the same answers as asking them in order.

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include "search/pair_bound.h"
#include "search/run_workers.h"
#include "search/sketch_tree.h"
#include "search/worker_pool.h"

namespace velmora {

class IndexedPairScorer final : public PairScorer {
 public:
  struct Layout {
    // Entries per tree, by their position when the phase began; 0: a
    // sixteenth of the list, from 1,024 to 8,192. A block of rows looks at
    // the trees from its own group on, so smaller groups waste less on the
    // entries before the rows, larger ones rule out more at once.
    int groupSize = 0;
    int blockRows = 256;  // rows a worker screens at once
    int lookAhead = 0;    // blocks screened ahead of the run; 0: four per worker
  };

  // `threads` workers (0: one per processor).
  explicit IndexedPairScorer(int threads = 0);
  IndexedPairScorer(int threads, Layout layout);
  ~IndexedPairScorer() override;

  void Begin(const ImageList& list, int N, double threshold,
             const std::vector<char>& scorable) override;
  void Exchanged(int p, int q) override;
  bool Ready(int i, std::chrono::steady_clock::time_point deadline) override;
  int NextCandidate(const ImageList& list, int i, int j, int end) override;
  double Score(const ImageList& list, int i, int j) override;
  std::optional<long long> PairsLeftAtMost(int i, int j) override;
  void End() override;

  // Pairs of the last phase whose sketches were compared one by one
  // (including those a block compares with entries before its rows); the
  // others were ruled out a node at a time, unseen.
  long long Looked() const { return looked_; }
  // Bytes the index held at its largest in the last phase, for the memory
  // figures.
  std::size_t PeakBytes() const { return peakBytes_; }
  // When the last phase's basis, entries' sketches and trees were ready, in
  // seconds after it began: the index's fixed costs.
  struct Stages {
    double fitted = 0, prepared = 0, built = 0;
  };
  Stages StageTimes() const { return stages_; }

 private:
  // Which entry stands where: entries are known by their position when the
  // phase began (their id); a swap exchanges two places.
  struct Positions {
    std::vector<int> idAt;   // by position
    std::vector<int> posOf;  // by id
    std::vector<int> moved;  // ids not at their own position, ascending
  };
  // A screened row: the positions after it whose pairs must be scored.
  struct Row {
    bool every = false;  // all of them (the row's entry is not screened)
    std::vector<int> candidates;
  };
  struct Block {
    int epoch = 0;
    bool done = false;
    std::vector<Row> rows;
  };
  enum class Stage { Fit, Prepare, Trees, Rows };
  struct Task {
    Stage stage;
    int item;
    int epoch = 0;
    std::shared_ptr<const Positions> positions;
  };

  void Work();
  bool Take(Task& task);                        // under the lock
  void Run(const Task& task);                   // without it
  void Finish(const Task& task, Block* block);  // under the lock
  void Fit(int channel);
  void Prepare(int item);
  void BuildTree(int group);
  void ScreenRows(int first, int last, const Positions& positions, Row* out) const;
  bool Passes(int rowId, int id) const;  // the screen leaves the pair to Correl
  int Items(Stage stage) const;
  int BlockOf(int row) const { return row / layout_.blockRows; }
  const Row* Lookup(int i);  // under the lock; null when not screened yet
  std::int16_t* Sketch(int id) const;

  int threads_;
  Layout layout_;
  int groupSize_ = 1;

  // Fixed while the phase runs.
  int count_ = 0;
  int n_ = 0;
  double threshold_ = 0.0;
  std::vector<const SignatureStore*> stores_;  // by id; null: no signature of this run

  // Filled by the workers, stage by stage; read only after their stage.
  SketchBasis basis_;
  std::unique_ptr<PairBound> bound_;
  std::vector<ScreenKind> kinds_;
  std::vector<std::uint8_t> flats_;
  std::vector<std::int64_t> squares_;  // each sketch's squared length
  std::vector<SampleSums> sums_;
  struct FreeValues {
    void operator()(std::int16_t* p) const;
  };
  std::unique_ptr<std::int16_t, FreeValues> sketches_;
  std::vector<SketchTree> trees_;
  std::vector<int> always_;  // ids of entries whose pairs are all scored

  // Takes tasks; a finished block, or a worker's failure, is what the run
  // waits for.
  WorkerPool pool_;
  mutable std::atomic<long long> looked_{0};
  std::size_t peakBytes_ = 0;
  std::chrono::steady_clock::time_point began_;
  Stages stages_;
  int epoch_ = 0;  // counts the swaps: a block begun before one may be void
  Stage stage_ = Stage::Fit;
  int next_ = 0;  // next item of the stage
  int done_ = 0;  // items of the stage finished
  std::shared_ptr<const Positions> positions_;
  int want_ = 0;  // the row the run asked for last
  std::map<int, Block> blocks_;
  std::exception_ptr failure_;

  // The row in hand on the run's thread; its block stays until the run asks
  // for a row of another one.
  int currentRow_ = -1;
  const Row* current_ = nullptr;
};

}  // namespace velmora
