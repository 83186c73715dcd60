#include "search/pair_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "engine/correlation.h"
#include "search/screen_dots.h"

namespace velmora {

// ---- The bound --------------------------------------------------------------
//
// Notation: P and Q are two entries, x and y one channel's N deviations of P
// and of Q (doubles), rho = x.y / (|x| |y|) in real arithmetic. For a channel
// without variation in P or Q, rho is taken as Correl's fallback: 1 when
// neither varies, 0 when one does. u = 2^-53 bounds every rounding to double
// and to long double alike (2^-64 < u); uf = 2^-24 bounds roundings to float;
// gamma(m) = m u / (1 - m u) and gammaf(m) likewise with uf. A product of m
// factors (1 + d)^p with |d| <= u and sum |p| <= m lies within gamma(m) of 1.
//
// Correl (exact score s). Each of its sums adds N products; a product is
// rounded to long double, added in long double and the sum rounded to double,
// so each term passes through at most 2N + 1 roundings and
//   |SPQ - x.y| <= gamma(2N+1) sum|x_k y_k| <= gamma(2N+1) |x| |y|,
//   SPP = |x|^2 (1 + t), |t| <= gamma(2N+1), and the same for SQQ.
// The denominator (product, root, rounding) and the quotient (division,
// rounding) add at most 5 more roundings; the roots halve the exponents of
// SPP's and SQQ's factors, so r = (rho + e)(1 + t') with |e| <= gamma(2N+1),
// |t'| <= gamma(2N+6), and
//   E1 = gamma(2N+6) + gamma(2N+1) (1 + gamma(2N+6)) >= |r - rho|.
// A channel without variation takes the fallback exactly (r = rho). The mean
// adds two numbers of size <= 1 + E1, divides by 3 and rounds twice:
//   E2 = (1 + E1) gamma(4) >= |s - (rR + rG + rB) / 3|.
//
// Screen. Per entry and channel with variation, the norm n = sqrt(sum x_k^2)
// in double is within gamma(N+1) of |x| (N products and additions, then the
// root halves them, plus its rounding); each x_k / n rounded to double is
// within gamma(N+2) of alpha_k = x_k / |x|, and rounding that to float gives
// a_k = alpha_k (1 + ek) + vk with |ek| <= er = (1 + gamma(N+2))(1 + uf) - 1
// and |vk| <= 2^-150 (the float subnormal range). With sum |alpha_k| <= sqrt(N):
//   E3 = 2 er + er^2 + 2 (1 + er) sqrt(N) 2^-150 + N 2^-300 >= |a.b - rho|.
// A channel without variation gets the zero vector, so its products vanish
// exactly. The three channels are laid end to end and summed at once in
// L = 3N rounded up to whole lanes floats (ScreenDots): each product passes
// through at most m = ScreenDotRoundings(L) roundings, products and sums that
// fall below the float normal range lose at most 2^-150 each, and
// sum |a_k b_k| <= sum_c |a_c| |b_c| <= 3 (1 + er + 2^-140)^2, so
//   3 E4 = 3 gammaf(m) (1 + er + 2^-140)^2 + 2 L 2^-150 >= |float sum - sum_c a_c.b_c|.
// The screen sum S adds to the float sum the number of channels that vary in
// neither entry, which stand for their fallback of 1.
//
// Together: s >= T implies rR + rG + rB >= 3 (T - E2), hence
// sum_c rho_c >= 3 (T - E2 - E1) and S >= 3 (T - E1 - E2 - E3 - E4). A pair
// whose S lies below 3 (T - M), M = E1 + E2 + E3 + E4 plus a slack of 1e-12
// for the few roundings in forming S and the limit in double, cannot reach T.
// At N = 500 the float sum dominates: M is about 3.3e-6.
//
// Most pairs are settled on the first half of the floats alone (the even
// sample points come first, so that half sees the whole picture). By
// Cauchy-Schwarz a.b <= a'.b' + |a''| |b''|, a' the first half and a'' the
// rest; the float sum of the first half has fewer roundings than the whole,
// so it lies within 3 E4 of a'.b' as well; R(a) >= |a''| is the rest's norm
// taken in double from the floats, enlarged by 1e-12 and rounded up to float.
// So a pair whose first-half sum plus F plus R(a) R(b) lies below 3 (T - M)
// cannot reach T either; the others are summed whole.
//
// The bound needs finite deviations whose non-zero magnitudes lie in
// [2^-300, 2^300] (no overflow, no underflow before float); real signatures
// hold values of at least 1/500 and at most 255. An entry outside that range
// is never screened: all its pairs are scored exactly. Within it, a channel's
// SPP is 0 exactly when all its deviations are 0 (each square is at least
// 2^-600), which is how Correl decides that the channel has no variation.

namespace {

constexpr double kU = 0x1p-53;
constexpr double kUf = 0x1p-24;
constexpr double kSmallest = 0x1p-300;
constexpr double kLargest = 0x1p300;

double Gamma(double m, double u) {
  return m * u / (1 - m * u);
}

int LanesLength(int N) {
  return (3 * N + kScreenLanes - 1) / kScreenLanes * kScreenLanes;
}

// Floats summed first: half, in whole lanes; none when the vectors are short
// enough to be summed whole at once.
int PrefixLength(int length) {
  return length >= 256 ? length / 2 / kScreenLanes * kScreenLanes : 0;
}

// Where deviation k of channel c goes: the even sample points first.
int Place(int k, int c, int N) {
  const int even = (N + 1) / 2;
  return 3 * (k % 2 == 0 ? k / 2 : even + k / 2) + c;
}

// How many channels vary in neither entry, by the two masks of flat channels.
constexpr int kNeitherVaries[8] = {0, 1, 1, 2, 1, 2, 2, 3};

}  // namespace

double ScreenMargin(int N) {
  const double n = N;
  const double e1 = Gamma(2 * n + 6, kU) + Gamma(2 * n + 1, kU) * (1 + Gamma(2 * n + 6, kU));
  const double e2 = (1 + e1) * Gamma(4, kU);
  const double er = (1 + Gamma(n + 2, kU)) * (1 + kUf) - 1;
  const double e3 = 2 * er + er * er + 2 * (1 + er) * std::sqrt(n) * 0x1p-150 + n * 0x1p-300;
  const int length = LanesLength(N);
  const double grown = 1 + er + 0x1p-140;
  const double e4 =
      Gamma(ScreenDotRoundings(length), kUf) * grown * grown + 2 * length * 0x1p-150 / 3;
  return e1 + e2 + e3 + e4 + 1e-12;
}

// ---- The scorer ---------------------------------------------------------------

void ScreenedPairScorer::FreeFloats::operator()(float* p) const {
  std::free(p);
}

ScreenedPairScorer::ScreenedPairScorer() = default;
ScreenedPairScorer::~ScreenedPairScorer() = default;

void ScreenedPairScorer::Begin(const ImageList& list, int N, double threshold,
                               const std::vector<char>& scorable) {
  End();
  n_ = N;
  count_ = list.Count();
  length_ = LanesLength(N);
  prefix_ = PrefixLength(length_);
  limit_ = 3 * (threshold - ScreenMargin(N));
  // Left unfilled: each entry's vector is written when it is first needed, so
  // that Begin costs no more than one step of the run.
  const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(length_) *
                            static_cast<std::size_t>(std::max(count_, 1));
  vectors_.reset(static_cast<float*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)));
  if (!vectors_) throw std::bad_alloc();
  info_.assign(static_cast<std::size_t>(count_), EntryInfo{});
  scorable_ = scorable;
  scorable_.resize(static_cast<std::size_t>(count_), 0);
  candidates_.assign(kBlockRows, {});
  inBlock_.assign(kBlockRows, 0);
}

void ScreenedPairScorer::End() {
  vectors_.reset();
  info_ = {};
  scorable_ = {};
  candidates_ = {};
  inBlock_ = {};
  dots_ = {};
  wholeDots_ = {};
  verdicts_ = {};
  rows_ = {};
  blockValid_ = false;
  count_ = 0;
}

float* ScreenedPairScorer::Vector(int k) const {
  return vectors_.get() + static_cast<std::size_t>(k) * static_cast<std::size_t>(length_);
}

void ScreenedPairScorer::Prepare(const ImageList& list, int k) {
  EntryInfo& info = info_[static_cast<std::size_t>(k)];
  if (info.kind != Kind::Unprepared) return;
  const ImageSignature* signature =
      scorable_[static_cast<std::size_t>(k)] ? list.At(k).Data->View() : nullptr;
  if (signature == nullptr) {
    info.kind = Kind::Absent;
    return;
  }
  float* out = Vector(k);
  std::fill(out, out + length_, 0.0f);
  info.kind = Kind::Screened;
  for (int c = 0; c < 3; ++c) {
    double sum = 0.0;
    bool flat = true;
    for (int i = 0; i < n_; ++i) {
      const double x = signature->Deviations[i][c];
      const double size = std::fabs(x);
      if (!(size <= kLargest) || (x != 0.0 && size < kSmallest)) {
        info.kind = Kind::Always;  // outside the bound's range: scored exactly
        return;
      }
      flat = flat && x == 0.0;
      sum += x * x;
    }
    if (flat) {
      info.flat |= static_cast<std::uint8_t>(1u << c);
      continue;
    }
    const double norm = std::sqrt(sum);
    for (int i = 0; i < n_; ++i) {
      out[Place(i, c, n_)] = static_cast<float>(signature->Deviations[i][c] / norm);
    }
  }
  double rest = 0.0;
  for (int i = prefix_; i < length_; ++i) rest += static_cast<double>(out[i]) * out[i];
  info.rest = std::nextafter(static_cast<float>(std::sqrt(rest) * (1 + 1e-12)), INFINITY);
}

void ScreenedPairScorer::Exchanged(int p, int q) {
  if (p < 0 || q < 0 || p >= count_ || q >= count_ || p == q) return;
  std::swap_ranges(Vector(p), Vector(p) + length_, Vector(q));
  std::swap(info_[static_cast<std::size_t>(p)], info_[static_cast<std::size_t>(q)]);
  std::swap(scorable_[static_cast<std::size_t>(p)], scorable_[static_cast<std::size_t>(q)]);
  // What was screened for the positions no longer holds; the rest of the
  // current row is screened afresh when it is asked for.
  blockValid_ = false;
}

// A new block: rows from i on, screened against the columns from j on. The
// first call of a row (j = i + 1) takes up to kBlockRows rows, so that later
// rows find their columns already screened; a row resumed after an exchange
// takes itself alone.
void ScreenedPairScorer::StartBlock(const ImageList& list, int i, int j) {
  blockValid_ = true;
  blockBegin_ = i;
  columnBegin_ = j;
  frontier_ = j;
  const int rowLimit = j == i + 1 ? std::min(count_, i + kBlockRows) : i + 1;
  blockEnd_ = rowLimit;
  rows_.clear();
  for (int r = i; r < rowLimit; ++r) {
    const std::size_t slot = static_cast<std::size_t>(r - i);
    candidates_[slot].clear();
    Prepare(list, r);
    const Kind kind = info_[static_cast<std::size_t>(r)].kind;
    inBlock_[slot] = kind != Kind::Absent;
    if (kind == Kind::Screened) rows_.push_back(r);
  }
}

bool ScreenedPairScorer::MayReach(const EntryInfo& row, const EntryInfo& column, float dot,
                                  bool whole) const {
  double sum = static_cast<double>(dot) + kNeitherVaries[row.flat & column.flat];
  if (!whole) sum += static_cast<double>(row.rest) * column.rest;
  return !(sum < limit_);  // NaN would be scored exactly
}

void ScreenedPairScorer::ScreenChunk(const ImageList& list) {
  const int begin = frontier_;
  const int end = std::min(count_, begin + kChunkColumns);
  rowVectors_.clear();
  for (int r : rows_) rowVectors_.push_back(Vector(r));
  columns_.clear();
  columnVectors_.clear();
  for (int c = begin; c < end; ++c) {
    Prepare(list, c);
    if (info_[static_cast<std::size_t>(c)].kind == Kind::Screened) {
      columns_.push_back(c);
      columnVectors_.push_back(Vector(c));
    }
  }
  const int rowCount = static_cast<int>(rowVectors_.size());
  const int columnCount = static_cast<int>(columnVectors_.size());
  const std::size_t cells = static_cast<std::size_t>(rowCount) * columnCount;
  dots_.resize(cells);
  verdicts_.assign(cells, 0);
  if (rowCount > 0 && columnCount > 0) {
    const bool halves = prefix_ > 0;
    ScreenDots(rowVectors_.data(), rowCount, columnVectors_.data(), columnCount,
               halves ? prefix_ : length_, dots_.data());
    for (int ri = 0; ri < rowCount; ++ri) {
      const EntryInfo& row = info_[static_cast<std::size_t>(rows_[ri])];
      // Pairs the first half leaves open are summed whole, row by row.
      survivors_.clear();
      survivorVectors_.clear();
      for (int ci = 0; ci < columnCount; ++ci) {
        if (columns_[ci] <= rows_[ri]) continue;
        const std::size_t cell = static_cast<std::size_t>(ri) * columnCount + ci;
        if (!MayReach(row, info_[static_cast<std::size_t>(columns_[ci])], dots_[cell], !halves)) {
          continue;
        }
        if (!halves) {
          verdicts_[cell] = 1;
        } else {
          survivors_.push_back(ci);
          survivorVectors_.push_back(columnVectors_[ci]);
        }
      }
      if (survivors_.empty()) continue;
      wholeDots_.resize(survivors_.size());
      ScreenDots(&rowVectors_[ri], 1, survivorVectors_.data(), static_cast<int>(survivors_.size()),
                 length_, wholeDots_.data());
      for (std::size_t s = 0; s < survivors_.size(); ++s) {
        const int ci = survivors_[s];
        if (MayReach(row, info_[static_cast<std::size_t>(columns_[ci])], wholeDots_[s], true)) {
          verdicts_[static_cast<std::size_t>(ri) * columnCount + ci] = 1;
        }
      }
    }
  }

  // Candidates in column order for every row of the block.
  std::size_t screenedRow = 0;
  for (int r = blockBegin_; r < blockEnd_; ++r) {
    const std::size_t slot = static_cast<std::size_t>(r - blockBegin_);
    if (!inBlock_[slot]) continue;
    const EntryInfo& row = info_[static_cast<std::size_t>(r)];
    std::vector<int>& found = candidates_[slot];
    const bool screened = screenedRow < rows_.size() && rows_[screenedRow] == r;
    const char* verdicts =
        screened ? verdicts_.data() + screenedRow * static_cast<std::size_t>(columnCount) : nullptr;
    if (screened) ++screenedRow;
    std::size_t next = 0;  // next screened column
    for (int c = std::max(begin, r + 1); c < end; ++c) {
      const EntryInfo& column = info_[static_cast<std::size_t>(c)];
      while (next < columns_.size() && columns_[next] < c) ++next;
      if (column.kind == Kind::Absent) continue;
      if (row.kind == Kind::Always || column.kind == Kind::Always || verdicts[next]) {
        found.push_back(c);
      }
    }
  }
  frontier_ = end;
}

int ScreenedPairScorer::NextCandidate(const ImageList& list, int i, int j, int end) {
  if (j >= end) return end;
  if (i < 0 || i >= count_ || j >= count_) return j;
  if (!blockValid_ || i < blockBegin_ || i >= blockEnd_ || j < columnBegin_) {
    StartBlock(list, i, j);
  }
  const std::size_t slot = static_cast<std::size_t>(i - blockBegin_);
  if (!inBlock_[slot]) return j;  // not screened: every pair is scored
  const std::vector<int>& found = candidates_[slot];
  // Looked up afresh each time, so that asking ahead (the run looks for the
  // next pair while one waits) never changes a later answer.
  const auto known = [&]() -> int {
    const auto next = std::lower_bound(found.begin(), found.end(), j);
    if (next != found.end() && *next < frontier_) return std::min(*next, end);
    return std::min(frontier_, end);
  };
  if (j < frontier_ || frontier_ >= count_) return known();
  ScreenChunk(list);  // one chunk per call keeps the call short
  return known();
}

double ScreenedPairScorer::Score(const ImageList& list, int i, int j) {
  return Correl(*list.At(i).Data, *list.At(j).Data, n_);
}

}  // namespace velmora
