#include "search/pair_index.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numeric>
#include <thread>

#include "engine/correlation.h"
#include "search/int_dots.h"

namespace velmora {
namespace {

constexpr int kPrepareChunk = 512;  // entries per preparation task
constexpr int kSampleSize = 256;    // signatures the basis is fitted to

// Room for `count` values, 64-byte aligned. Large arrays are asked for in
// huge pages: every entry's values are written once, and faulting them in
// 4 KB pages costs more than writing them.
std::int16_t* AllocateValues(std::size_t count) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(std::int16_t);
  const std::size_t alignment = bytes >= kHuge ? kHuge : 64;
  bytes = (bytes + alignment - 1) / alignment * alignment;
  auto* values = static_cast<std::int16_t*>(std::aligned_alloc(alignment, bytes));
  if (values == nullptr) throw std::bad_alloc();
  if (alignment == kHuge) madvise(values, bytes, MADV_HUGEPAGE);  // a hint; failure is harmless
  return values;
}

}  // namespace

void IndexedPairScorer::FreeValues::operator()(std::int16_t* p) const {
  std::free(p);
}

IndexedPairScorer::IndexedPairScorer(int threads) : IndexedPairScorer(threads, Layout{}) {}

IndexedPairScorer::IndexedPairScorer(int threads, Layout layout)
    : threads_(threads > 0 ? threads
                           : std::max(1, static_cast<int>(std::thread::hardware_concurrency()))),
      layout_(layout) {
  layout_.blockRows = std::max(1, layout_.blockRows);
  if (layout_.lookAhead <= 0) layout_.lookAhead = 4 * threads_;
}

IndexedPairScorer::~IndexedPairScorer() {
  End();
}

std::int16_t* IndexedPairScorer::Sketch(int id) const {
  return sketches_.get() + static_cast<std::ptrdiff_t>(id) * kSketchLength;
}

void IndexedPairScorer::Begin(const ImageList& list, int N, double threshold,
                              const std::vector<char>& scorable) {
  End();
  count_ = list.Count();
  n_ = N;
  threshold_ = threshold;
  // The workers never touch the list, which only the run's thread may: they
  // read the signature stores, which stay where they are during the phase
  // (a swap moves the entries' pointers to them, not the stores).
  stores_.assign(static_cast<std::size_t>(count_), nullptr);
  for (int k = 0; k < count_ && k < static_cast<int>(scorable.size()); ++k) {
    if (scorable[static_cast<std::size_t>(k)]) stores_[k] = list.At(k).Data.get();
  }
  auto positions = std::make_shared<Positions>();
  positions->idAt.resize(static_cast<std::size_t>(count_));
  std::iota(positions->idAt.begin(), positions->idAt.end(), 0);
  positions->posOf = positions->idAt;
  positions_ = std::move(positions);

  basis_ = CoordinateBasis(N);
  kinds_.assign(static_cast<std::size_t>(count_), ScreenKind::Absent);
  flats_.assign(static_cast<std::size_t>(count_), 0);
  squares_.assign(static_cast<std::size_t>(count_), 0);
  sums_.assign(static_cast<std::size_t>(count_), SampleSums());
  // Left unfilled: the workers write each entry's values.
  sketches_.reset(AllocateValues(static_cast<std::size_t>(count_) * kSketchLength));
  groupSize_ = layout_.groupSize > 0 ? layout_.groupSize : std::clamp(count_ / 16, 1024, 8192);
  trees_.assign(static_cast<std::size_t>((count_ + groupSize_ - 1) / groupSize_), SketchTree{});
  always_.clear();

  stage_ = Stage::Fit;
  next_ = 0;
  done_ = 0;
  want_ = 0;
  epoch_ = 0;
  looked_ = 0;
  peakBytes_ = 0;
  began_ = std::chrono::steady_clock::now();
  stages_ = Stages();
  blocks_.clear();
  failure_ = nullptr;
  currentRow_ = -1;
  current_ = nullptr;
  try {
    pool_.Start(threads_, [this] { Work(); });
  } catch (...) {
    End();
    throw;
  }
}

void IndexedPairScorer::End() {
  // A worker stops at its next look at the flag, a few milliseconds at most.
  pool_.Stop();
  stores_ = {};
  kinds_ = {};
  flats_ = {};
  squares_ = {};
  sums_ = {};
  sketches_.reset();
  trees_ = {};
  always_ = {};
  bound_.reset();
  basis_ = {};
  positions_.reset();
  blocks_.clear();
  failure_ = nullptr;
  currentRow_ = -1;
  current_ = nullptr;
  count_ = 0;
}

// ---- The workers ----------------------------------------------------------------

int IndexedPairScorer::Items(Stage stage) const {
  switch (stage) {
    case Stage::Fit:
      return 1;
    case Stage::Prepare:
      return (count_ + kPrepareChunk - 1) / kPrepareChunk;
    case Stage::Trees:
      return static_cast<int>(trees_.size());
    case Stage::Rows:
      break;
  }
  return 0;
}

void IndexedPairScorer::Work() {
  std::unique_lock lock(pool_.Mutex());
  for (;;) {
    Task task{};
    if (!pool_.WaitForWork(lock, [&] { return Take(task); })) return;
    lock.unlock();
    Block block;
    try {
      if (task.stage == Stage::Rows) {
        const int first = task.item * layout_.blockRows;
        block.rows.resize(
            static_cast<std::size_t>(std::min(count_, first + layout_.blockRows) - first));
        ScreenRows(first, first + static_cast<int>(block.rows.size()), *task.positions,
                   block.rows.data());
      } else {
        Run(task);
      }
    } catch (...) {
      lock.lock();
      failure_ = std::current_exception();
      pool_.Finished();
      return;
    }
    lock.lock();
    Finish(task, &block);
  }
}

bool IndexedPairScorer::Take(Task& task) {
  if (failure_) return false;
  if (stage_ != Stage::Rows) {
    if (next_ >= Items(stage_)) return false;
    task = {stage_, next_++, 0, nullptr};
    return true;
  }
  if (count_ == 0) return false;
  const int first = BlockOf(std::clamp(want_, 0, count_ - 1));
  const int last = std::min(BlockOf(count_ - 1), first + layout_.lookAhead - 1);
  for (int b = first; b <= last; ++b) {
    if (blocks_.count(b) != 0) continue;
    blocks_[b].epoch = epoch_;
    task = {Stage::Rows, b, epoch_, positions_};
    return true;
  }
  return false;
}

void IndexedPairScorer::Run(const Task& task) {
  switch (task.stage) {
    case Stage::Fit:
      Fit(task.item);
      break;
    case Stage::Prepare:
      Prepare(task.item);
      break;
    case Stage::Trees:
      BuildTree(task.item);
      break;
    case Stage::Rows:
      break;
  }
}

void IndexedPairScorer::Finish(const Task& task, Block* block) {
  if (task.stage == Stage::Rows) {
    const auto found = blocks_.find(task.item);
    if (found != blocks_.end() && found->second.epoch == task.epoch && !found->second.done) {
      found->second.rows = std::move(block->rows);
      found->second.done = true;
      pool_.Finished();
    }
    return;
  }
  if (++done_ < Items(stage_)) return;
  // The stage is complete: what the next one reads is in place.
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
  for (;;) {
    if (stage_ == Stage::Fit) {
      stages_.fitted = now;
      bound_ = std::make_unique<PairBound>(n_, threshold_, basis_);
      stage_ = Stage::Prepare;
    } else if (stage_ == Stage::Prepare) {
      stages_.prepared = now;
      for (int id = 0; id < count_; ++id) {
        if (kinds_[id] == ScreenKind::Always) always_.push_back(id);
      }
      stage_ = Stage::Trees;
    } else {
      stages_.built = now;
      std::size_t bytes = static_cast<std::size_t>(count_) *
                          (kSketchLength * sizeof(std::int16_t) + sizeof(SampleSums) +
                           sizeof(std::int64_t) + 2 + sizeof(void*) + 2 * sizeof(int));
      for (const SketchTree& tree : trees_) bytes += tree.Bytes();
      peakBytes_ = bytes;
      stage_ = Stage::Rows;
    }
    next_ = 0;
    done_ = 0;
    if (stage_ == Stage::Rows || Items(stage_) > 0) break;
  }
  pool_.WakeWorkers();
}

void IndexedPairScorer::Fit(int) {
  // The sample: signatures spread evenly over the list as it was when the
  // phase began, so that the basis does not depend on the timing.
  std::vector<const SignatureStore*> present;
  for (const SignatureStore* s : stores_) {
    if (s != nullptr) present.push_back(s);
  }
  std::vector<const SignatureStore*> sample;
  const std::size_t size = std::min<std::size_t>(present.size(), kSampleSize);
  for (std::size_t k = 0; k < size; ++k) sample.push_back(present[k * present.size() / size]);
  FitBasis(basis_, sample, &pool_.Ending());
}

void IndexedPairScorer::Prepare(int item) {
  const int begin = item * kPrepareChunk;
  const int end = std::min(count_, begin + kPrepareChunk);
  // A batch at a time: the basis is read once for all of it.
  const SignatureStore* stores[kByteInputs];
  std::int16_t* sketches[kByteInputs];
  std::uint8_t flats[kByteInputs];
  SampleSums sums[kByteInputs];
  ScreenKind kinds[kByteInputs];
  int ids[kByteInputs];
  for (int id = begin; id < end;) {
    if (pool_.Ending()) return;
    int size = 0;
    for (; id < end && size < kByteInputs; ++id) {
      const SignatureStore* s = stores_[static_cast<std::size_t>(id)];
      if (s == nullptr) continue;
      stores[size] = s;
      sketches[size] = Sketch(id);
      ids[size++] = id;
    }
    bound_->Prepare(stores, size, sketches, flats, sums, kinds);
    for (int b = 0; b < size; ++b) {
      const int at = ids[b];
      kinds_[at] = kinds[b];
      flats_[at] = flats[b];
      sums_[at] = sums[b];
      if (kinds[b] == ScreenKind::Screened) squares_[at] = SketchSquare(Sketch(at));
    }
  }
}

void IndexedPairScorer::BuildTree(int group) {
  const int begin = group * groupSize_;
  const int end = std::min(count_, begin + groupSize_);
  std::vector<int> ids;
  for (int id = begin; id < end; ++id) {
    if (kinds_[id] == ScreenKind::Screened) ids.push_back(id);
  }
  trees_[static_cast<std::size_t>(group)].Build(
      std::move(ids), SketchTable{sketches_.get(), flats_.data()}, *bound_);
}

bool IndexedPairScorer::Passes(int rowId, int id) const {
  if (kinds_[id] == ScreenKind::Absent) return false;
  if (kinds_[rowId] != ScreenKind::Screened || kinds_[id] == ScreenKind::Always) return true;
  const int neither = NeitherVaries(flats_[rowId], flats_[id]);
  return VectorDot(DotIsa::Scalar, Sketch(rowId), Sketch(id), kSketchLength) >=
             bound_->SketchLimit(neither) &&
         bound_->MayReach(*stores_[rowId], sums_[rowId], flats_[rowId], *stores_[id], sums_[id],
                          flats_[id]);
}

// The rows at positions [first, last) against every entry after them, into
// out[0, last - first). Entries at their own positions are found through the
// trees of the groups that hold positions after the first row; entries a
// swap moved out of the groups passed over are tested one by one. Decides
// every pair as Passes does.
void IndexedPairScorer::ScreenRows(int first, int last, const Positions& positions,
                                   Row* out) const {
  SketchRows rows;
  std::vector<int> rowPositions;
  std::vector<int> rowIds;
  for (int pos = first; pos < last; ++pos) {
    const int id = positions.idAt[static_cast<std::size_t>(pos)];
    Row& row = out[pos - first];
    row = Row{};
    if (kinds_[id] != ScreenKind::Screened) {
      row.every = true;
      continue;
    }
    rows.sketches.push_back(Sketch(id));
    rows.squares.push_back(squares_[id]);
    rows.flats.push_back(flats_[id]);
    rowPositions.push_back(pos);
    rowIds.push_back(id);
  }
  if (rowIds.empty()) return;
  std::vector<std::vector<int>> hits(rowIds.size());
  const int firstGroup = first / groupSize_;
  for (std::size_t g = static_cast<std::size_t>(firstGroup); g < trees_.size(); ++g) {
    if (pool_.Ending()) return;
    looked_ += trees_[g].Query(rows, *bound_, hits);
  }
  for (int id : positions.moved) {
    if (id >= firstGroup * groupSize_) break;
    if (kinds_[id] != ScreenKind::Screened) continue;
    const int pos = positions.posOf[static_cast<std::size_t>(id)];
    for (std::size_t r = 0; r < rowIds.size(); ++r) {
      if (pos <= rowPositions[r]) continue;
      const std::int64_t dot =
          VectorDot(DotIsa::Scalar, rows.sketches[r], Sketch(id), kSketchLength);
      if (dot >= bound_->SketchLimit(NeitherVaries(rows.flats[r], flats_[id])))
        hits[r].push_back(id);
    }
  }
  // What the sketches leave open is settled by the exact sums of the
  // samples; only the pairs at or next to the threshold remain.
  for (std::size_t r = 0; r < hits.size(); ++r) {
    const int rowId = rowIds[r];
    Row& row = out[rowPositions[r] - first];
    for (int id : hits[r]) {
      const int pos = positions.posOf[static_cast<std::size_t>(id)];
      if (pos <= rowPositions[r]) continue;
      if (bound_->MayReach(*stores_[rowId], sums_[rowId], flats_[rowId], *stores_[id], sums_[id],
                           flats_[id])) {
        row.candidates.push_back(pos);
      }
    }
  }
  for (std::size_t r = 0; r < rowIds.size(); ++r) {
    Row& row = out[rowPositions[r] - first];
    for (int id : always_) {
      const int pos = positions.posOf[static_cast<std::size_t>(id)];
      if (pos > rowPositions[r]) row.candidates.push_back(pos);
    }
    std::sort(row.candidates.begin(), row.candidates.end());
  }
}

// ---- The run's side -------------------------------------------------------------

const IndexedPairScorer::Row* IndexedPairScorer::Lookup(int i) {
  const int b = BlockOf(i);
  const auto found = blocks_.find(b);
  if (found == blocks_.end() || !found->second.done) {
    return nullptr;
  }
  return &found->second.rows[static_cast<std::size_t>(i - b * layout_.blockRows)];
}

bool IndexedPairScorer::Ready(int i, std::chrono::steady_clock::time_point deadline) {
  if (i < 0 || i >= count_ || (i == currentRow_ && current_ != nullptr)) return true;
  std::unique_lock lock(pool_.Mutex());
  if (failure_) std::rethrow_exception(failure_);
  if (want_ != i) {
    // The work there is depends only on the block asked for: a row of the
    // same block wakes nobody (most rows; a worker woken for nothing costs
    // the run's thread a call into the system).
    const bool moved = BlockOf(std::clamp(want_, 0, count_ - 1)) != BlockOf(i);
    want_ = i;
    // Blocks behind the previous one and beyond the look-ahead are dropped;
    // should the run come back to them, they are screened again.
    const int b = BlockOf(i);
    for (auto it = blocks_.begin(); moved && it != blocks_.end();) {
      if (it->first < b - 1 || it->first >= b + layout_.lookAhead) {
        if (currentRow_ >= 0 && BlockOf(currentRow_) == it->first) {
          currentRow_ = -1;
          current_ = nullptr;
        }
        it = blocks_.erase(it);
      } else {
        ++it;
      }
    }
    if (moved) pool_.WakeWorkers();
  }
  pool_.WaitUntil(lock, deadline, [&] { return failure_ || Lookup(i) != nullptr; });
  if (failure_) std::rethrow_exception(failure_);
  const Row* row = Lookup(i);
  if (row == nullptr) return false;
  currentRow_ = i;
  current_ = row;
  return true;
}

int IndexedPairScorer::NextCandidate(const ImageList& list, int i, int j, int end) {
  if (j >= end) return end;
  if (i < 0 || i >= count_) return j;
  Ready(i, std::chrono::steady_clock::time_point::max());
  const Row& row = *current_;
  if (row.every) return j;
  const auto next = std::lower_bound(row.candidates.begin(), row.candidates.end(), j);
  if (next == row.candidates.end()) return end;
  return std::min(*next, end);
}

// Known once every block from row i's to the last has been screened, which
// happens while the run is within the look-ahead of the list's end.
std::optional<long long> IndexedPairScorer::PairsLeftAtMost(int i, int j) {
  if (i < 0 || count_ == 0) return std::nullopt;
  std::lock_guard lock(pool_.Mutex());
  long long left = 0;
  for (int b = BlockOf(i); b <= BlockOf(count_ - 1); ++b) {
    const auto found = blocks_.find(b);
    if (found == blocks_.end() || !found->second.done) return std::nullopt;
    const int first = b * layout_.blockRows;
    for (int row = std::max(first, i); row < first + static_cast<int>(found->second.rows.size());
         ++row) {
      const Row& r = found->second.rows[static_cast<std::size_t>(row - first)];
      const int from = row == i ? j : row + 1;
      if (r.every) {
        left += std::max(0, count_ - from);
      } else {
        left +=
            r.candidates.end() - std::lower_bound(r.candidates.begin(), r.candidates.end(), from);
      }
    }
  }
  return left;
}

double IndexedPairScorer::Score(const ImageList& list, int i, int j) {
  return Correl(*list.At(i).Data, *list.At(j).Data, n_);
}

// A swap of the entries at p < q changes the answers about the rows up to
// q only. Rows between p and q keep their entries and see another one at q:
// one pair decides whether q stays a candidate. Rows before p see the two
// entries trade places: their candidates p and q trade too. Rows p and q are
// screened again. Blocks of rows before p are dropped (the run is past
// them), and so are blocks up to q still being screened with the old places.
void IndexedPairScorer::Exchanged(int p, int q) {
  if (p < 0 || q < 0 || p >= count_ || q >= count_ || p == q) return;
  if (p > q) std::swap(p, q);
  std::lock_guard lock(pool_.Mutex());
  auto next = std::make_shared<Positions>(*positions_);
  std::swap(next->idAt[static_cast<std::size_t>(p)], next->idAt[static_cast<std::size_t>(q)]);
  for (int pos : {p, q}) {
    const int id = next->idAt[static_cast<std::size_t>(pos)];
    next->posOf[static_cast<std::size_t>(id)] = pos;
    const auto place = std::lower_bound(next->moved.begin(), next->moved.end(), id);
    const bool listed = place != next->moved.end() && *place == id;
    if (pos != id && !listed) next->moved.insert(place, id);
    if (pos == id && listed) next->moved.erase(place);
  }
  positions_ = std::move(next);
  ++epoch_;
  const int atQ = positions_->idAt[static_cast<std::size_t>(q)];
  const auto contains = [](const std::vector<int>& v, int x) {
    return std::binary_search(v.begin(), v.end(), x);
  };
  const auto remove = [](std::vector<int>& v, int x) {
    const auto at = std::lower_bound(v.begin(), v.end(), x);
    if (at != v.end() && *at == x) v.erase(at);
  };
  const auto insert = [](std::vector<int>& v, int x) {
    v.insert(std::lower_bound(v.begin(), v.end(), x), x);
  };
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    const int first = it->first * layout_.blockRows;
    const int last = first + static_cast<int>(it->second.rows.size());  // 0 rows while screened
    if (first > q) {
      ++it;
      continue;
    }
    if (!it->second.done || last <= p) {
      if (current_ != nullptr && BlockOf(currentRow_) == it->first) {
        currentRow_ = -1;
        current_ = nullptr;
      }
      it = blocks_.erase(it);
      continue;
    }
    for (int pos = first; pos < last; ++pos) {
      Row& row = it->second.rows[static_cast<std::size_t>(pos - first)];
      if (pos == p || pos == q) {
        ScreenRows(pos, pos + 1, *positions_, &row);
      } else if (!row.every && pos < p) {
        const bool hadP = contains(row.candidates, p);
        const bool hadQ = contains(row.candidates, q);
        if (hadP != hadQ) {
          remove(row.candidates, hadP ? p : q);
          insert(row.candidates, hadP ? q : p);
        }
      } else if (!row.every && pos < q) {
        remove(row.candidates, q);
        if (Passes(positions_->idAt[static_cast<std::size_t>(pos)], atQ)) insert(row.candidates, q);
      }
    }
    ++it;
  }
  pool_.WakeWorkers();
}

}  // namespace velmora
