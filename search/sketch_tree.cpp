#include "search/sketch_tree.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "search/int_dots.h"

static_assert(velmora::kSketchLength == velmora::kPanelLength, "the tree holds sketches");

namespace velmora {
namespace {

// The sign bits of a word's two 16-bit values.
constexpr std::uint32_t kFlip = 0x80008000u;

int RoundUpToGroup(int count) {
  return (count + kPanelGroup - 1) / kPanelGroup * kPanelGroup;
}

// sum_t max(0, lo_t - z_t, z_t - hi_t)^2: at most the squared distance of z
// from every sketch inside the box (section 4 of pair_bound.cpp). The
// vector forms clip each distance to 32767 (saturating differences), which
// only makes the sum smaller; two clipped squares add up to less than 2^31,
// and the sixteen such sums are added in 64 bits.
inline std::int64_t BoxGapScalar(const std::int16_t* z, const std::int16_t* lo,
                                 const std::int16_t* hi) {
  std::int64_t sum = 0;
  for (int t = 0; t < kSketchLength; ++t) {
    const std::int32_t d = std::min({32767, std::max({0, lo[t] - z[t], z[t] - hi[t]})});
    sum += static_cast<std::int64_t>(d) * d;
  }
  return sum;
}

[[gnu::target("avx512bw")]] std::int64_t BoxGap512(const std::int16_t* z, const std::int16_t* lo,
                                                   const std::int16_t* hi) {
  static_assert(kSketchLength == 32);
  const __m512i zv = _mm512_loadu_si512(z);
  const __m512i d =
      _mm512_max_epi16(_mm512_max_epi16(_mm512_subs_epi16(_mm512_loadu_si512(lo), zv),
                                        _mm512_subs_epi16(zv, _mm512_loadu_si512(hi))),
                       _mm512_setzero_si512());
  const __m512i squares = _mm512_madd_epi16(d, d);
  // Each 32-bit sum is below 2^31: the two halves of every 64-bit lane,
  // zero-extended, add up exactly.
  typedef unsigned long long Wide __attribute__((vector_size(64)));
  const Wide pairs = reinterpret_cast<Wide>(squares);
  const Wide wide = (pairs & 0xFFFFFFFFu) + (pairs >> 32);
  std::int64_t lanes[8];
  std::memcpy(lanes, &wide, sizeof lanes);
  return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
         ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

[[gnu::target("avx2")]] std::int64_t BoxGap256(const std::int16_t* z, const std::int16_t* lo,
                                               const std::int16_t* hi) {
  __m256i total = _mm256_setzero_si256();
  for (int h = 0; h < 2; ++h) {
    const __m256i zv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + 16 * h));
    const __m256i lv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + 16 * h));
    const __m256i hv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + 16 * h));
    const __m256i d =
        _mm256_max_epi16(_mm256_max_epi16(_mm256_subs_epi16(lv, zv), _mm256_subs_epi16(zv, hv)),
                         _mm256_setzero_si256());
    const __m256i squares = _mm256_madd_epi16(d, d);
    total = _mm256_add_epi64(total, _mm256_and_si256(squares, _mm256_set1_epi64x(0xFFFFFFFF)));
    total = _mm256_add_epi64(total, _mm256_srli_epi64(squares, 32));
  }
  alignas(32) std::int64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// The box of a node and what a row's bound against it needs.
struct BoxTest {
  const std::int16_t* lo;
  const std::int16_t* hi;
  std::int64_t memberSquare;
  std::uint8_t flatOr;
};

// Whether row r may reach some member of the box: floor((|Z|^2 + M - g^2) /
// 2) at least the pair's limit (section 4 of pair_bound.cpp; the shift
// rounds down, also below zero).
bool RowReaches(const BoxTest& box, const PairBound& bound, const SketchRows& rows, int r) {
  static const DotIsa isa = BestDotIsa();
  const auto row = static_cast<std::size_t>(r);
  const std::int16_t* z = rows.sketches[row];
  const std::int64_t gap = isa >= DotIsa::Avx512 ? BoxGap512(z, box.lo, box.hi)
                           : isa == DotIsa::Avx2 ? BoxGap256(z, box.lo, box.hi)
                                                 : BoxGapScalar(z, box.lo, box.hi);
  const std::int64_t reach = (rows.squares[row] + box.memberSquare - gap) >> 1;
  return reach >= bound.SketchLimit(NeitherVaries(rows.flats[row], box.flatOr));
}

// The box test for sixteen rows at once, each lane one row, for a box whose
// members all vary in every channel (so every row's limit is its own
// SketchLimit(0)), for every group of rows with at least two open (the
// others are left as they are). The values are taken with their sign bit
// flipped, as 16-bit numbers without sign (v + 32768, order kept), so that
// saturating differences give each distance exactly in one step; it is
// divided by 8, rounded down, before it is squared: g^2 >= 64 sum, and the
// sum stays below 2^31 (32 values of at most 8191^2). A row is kept when sum
// <= q + M / 64 + 1 (both rounded down), q = floor((|Z|^2 - 2
// SketchLimit(0)) / 64): every row with 64 sum <= |Z|^2 + M - 2
// SketchLimit(0) is kept, and a row dropped has g^2 > |Z|^2 + M - 2
// SketchLimit(0), so no member is within reach. `box` holds the lowest,
// then the highest value pairs, flipped. Returns the bits kept in any group.
[[gnu::target("avx512bw")]] std::uint16_t BoxTestGroups(const std::int32_t* words,
                                                        const std::int32_t* q,
                                                        const std::uint32_t* box, std::int32_t m,
                                                        const std::uint16_t* open,
                                                        std::uint16_t* next, int groups) {
  constexpr int kPairs = kSketchLength / 2;
  const __m512i line = _mm512_set1_epi32(m);
  std::uint16_t any = 0;
  for (int g = 0; g < groups; ++g) {
    const std::uint16_t bits = open[g];
    if ((bits & (bits - 1)) == 0) continue;
    const std::int32_t* z = words + static_cast<std::ptrdiff_t>(g) * 16 * kPairs;
    __m512i sums[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
#pragma GCC unroll 16
    for (int p = 0; p < kPairs; ++p) {
      const __m512i v = _mm512_loadu_si512(z + 16 * p);
      // At most one of the two differences is not zero: lo <= hi.
      const __m512i d = _mm512_srli_epi16(
          _mm512_or_si512(
              _mm512_subs_epu16(_mm512_set1_epi32(static_cast<int>(box[p])), v),
              _mm512_subs_epu16(v, _mm512_set1_epi32(static_cast<int>(box[kPairs + p])))),
          3);
      sums[p & 1] = _mm512_add_epi32(sums[p & 1], _mm512_madd_epi16(d, d));
    }
    const __m512i sum = _mm512_add_epi32(sums[0], sums[1]);
    const __m512i reach = _mm512_add_epi32(_mm512_loadu_si512(q + 16 * g), line);
    const auto kept = static_cast<std::uint16_t>(_mm512_mask_cmple_epi32_mask(bits, sum, reach));
    next[g] = kept;
    any |= kept;
  }
  return any;
}

// The rows whose bits are set in `open` (sixteen rows a group), in order,
// into `out`, which has room for 16 more than there are rows; returns how
// many. Without a branch per row: the bits of a node's rows are too mixed
// for a branch to guess.
[[gnu::target("avx512f,popcnt")]] int OpenRows512(const std::uint16_t* open, int groups, int* out) {
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  int count = 0;
  for (int g = 0; g < groups; ++g) {
    const __mmask16 bits = open[g];
    _mm512_storeu_si512(out + count, _mm512_maskz_compress_epi32(
                                         bits, _mm512_add_epi32(lanes, _mm512_set1_epi32(16 * g))));
    count += __builtin_popcount(bits);
  }
  return count;
}

int OpenRowsScalar(const std::uint16_t* open, int groups, int* out) {
  int count = 0;
  for (int g = 0; g < groups; ++g) {
    for (unsigned b = open[g]; b != 0; b &= b - 1) out[count++] = 16 * g + __builtin_ctz(b);
  }
  return count;
}

// The dot of a sketch with member m of a panel.
std::int64_t PanelDot(const std::int16_t* sketch, const std::int32_t* panel, int width, int m) {
  std::int16_t member[kPanelLength];
  for (int w = 0; w < kPanelWords; ++w) {
    std::memcpy(member + 2 * w, panel + static_cast<std::ptrdiff_t>(w) * width + m, 4);
  }
  return VectorDot(DotIsa::Scalar, sketch, member, kPanelLength);
}

}  // namespace

std::int64_t SketchSquare(const std::int16_t* sketch) {
  std::int64_t square = 0;
  for (int t = 0; t < kSketchLength; ++t) {
    square += static_cast<std::int64_t>(sketch[t]) * sketch[t];
  }
  return square;
}

void SketchTree::Build(std::vector<int> ids, const SketchTable& table, const PairBound& bound) {
  nodes_.clear();
  boxes_.clear();
  flipped_.clear();
  members_.clear();
  memberFlats_.clear();
  panels_.clear();
  if (ids.empty()) return;
  std::sort(ids.begin(), ids.end());
  // The reach: a row of the members' length reaches the limit with a member
  // only within sqrt(2 M - 2 SketchLimit(0)) of it (section 4 of
  // pair_bound.cpp).
  std::int64_t square = 0;
  for (int id : ids) square = std::max(square, SketchSquare(table.Sketch(id)));
  const double reach = std::sqrt(
      static_cast<double>(std::max<std::int64_t>(0, 2 * square - 2 * bound.SketchLimit(0))));
  splitWidth_ = static_cast<std::int64_t>(4 * reach);
  nodes_.reserve(4 * ids.size() / kLeafSize + 2);
  Make(ids, 0, static_cast<int>(ids.size()), table);
}

std::size_t SketchTree::Bytes() const {
  return nodes_.capacity() * sizeof(Node) + boxes_.capacity() * sizeof(std::int16_t) +
         flipped_.capacity() * sizeof(std::uint32_t) + members_.capacity() * sizeof(int) +
         memberFlats_.capacity() + panels_.capacity() * sizeof(std::int32_t);
}

// Makes the node of ids[begin, end) and its subtree; returns its index.
int SketchTree::Make(std::vector<int>& ids, int begin, int end, const SketchTable& table) {
  const int index = static_cast<int>(nodes_.size());
  nodes_.emplace_back();
  const std::size_t box = boxes_.size();
  boxes_.resize(box + 2 * kSketchLength);
  std::int16_t* lo = boxes_.data() + box;
  std::int16_t* hi = lo + kSketchLength;
  std::fill(lo, lo + kSketchLength, INT16_MAX);
  std::fill(hi, hi + kSketchLength, INT16_MIN);
  Node node;
  node.count = end - begin;
  for (int i = begin; i < end; ++i) {
    const std::int16_t* z = table.Sketch(ids[i]);
    for (int t = 0; t < kSketchLength; ++t) {
      lo[t] = std::min(lo[t], z[t]);
      hi[t] = std::max(hi[t], z[t]);
    }
    node.memberSquare = std::max(node.memberSquare, SketchSquare(z));
    node.flatOr |= table.flats[ids[i]];
  }
  flipped_.resize(flipped_.size() + kSketchLength);
  std::uint32_t* flipped = flipped_.data() + flipped_.size() - kSketchLength;
  for (int p = 0; p < kSketchLength / 2; ++p) {
    std::uint32_t low, high;
    std::memcpy(&low, lo + 2 * p, 4);
    std::memcpy(&high, hi + 2 * p, 4);
    flipped[p] = low ^ kFlip;
    flipped[kSketchLength / 2 + p] = high ^ kFlip;
  }

  int widest = 0;
  for (int t = 1; t < kSketchLength; ++t) {
    if (hi[t] - lo[t] > hi[widest] - lo[widest]) widest = t;
  }
  // A row that reaches a node lies within the reach of its box, and a half
  // rules the row out only when the row lies beyond the reach from the
  // half's range. Unless the node is some four reaches wide, most rows that
  // reach it reach both halves, and the two box tests cost more than the
  // dots they save; wide small nodes, as photos give, gain.
  if (node.count <= kSmallLeaf ||
      (node.count <= kLeafSize && hi[widest] - lo[widest] < splitWidth_)) {
    node.leaf = true;
    node.first = static_cast<int>(members_.size());
    node.width = RoundUpToGroup(node.count);
    node.panel = panels_.size();
    panels_.resize(node.panel + static_cast<std::size_t>(PanelWords(node.width)), 0);
    for (int m = 0; m < node.count; ++m) {
      PutInPanel(panels_.data() + node.panel, node.width, m, table.Sketch(ids[begin + m]));
      members_.push_back(ids[begin + m]);
      memberFlats_.push_back(table.flats[ids[begin + m]]);
    }
    nodes_[static_cast<std::size_t>(index)] = node;
    return index;
  }

  // Halved at the middle of the value that spreads widest.
  const int mid = begin + (end - begin) / 2;
  std::nth_element(ids.begin() + begin, ids.begin() + mid, ids.begin() + end, [&](int a, int b) {
    const std::int16_t za = table.Sketch(a)[widest], zb = table.Sketch(b)[widest];
    return za != zb ? za < zb : a < b;
  });
  nodes_[static_cast<std::size_t>(index)] = node;
  const int low = Make(ids, begin, mid, table);
  const int high = Make(ids, mid, end, table);
  nodes_[static_cast<std::size_t>(index)].first = low;
  nodes_[static_cast<std::size_t>(index)].second = high;
  return index;
}

// The rows of a query, sixteen to a lane group: for the box tests, group c's
// value pair p of lane l at words[(16 c + p) * 16 + l] (sign bits flipped),
// and each row's q (see BoxTestGroups); a bit per row for the rows still open at each depth.
struct SketchTree::Scratch {
  int groups = 0;
  bool batched = false;
  std::vector<std::int32_t> words;
  std::vector<std::int32_t> q;
  std::vector<std::vector<std::uint16_t>> open;  // per depth, per group of sixteen rows
  std::vector<int> alive;
  std::vector<const std::int16_t*> sketches;
  std::vector<std::int32_t> limits;
  std::vector<std::int32_t> ownLimits;  // every row's own: SketchLimit(0)
  std::vector<int> reached;
  long long looked = 0;  // pairs of a row and a member compared
};

bool SketchTree::KeepReaching(int node, const SketchRows& rows, const PairBound& bound,
                              const std::vector<std::uint16_t>& open,
                              std::vector<std::uint16_t>& next, Scratch& scratch) const {
  const Node& n = nodes_[static_cast<std::size_t>(node)];
  const BoxTest box{Low(node), High(node), n.memberSquare, n.flatOr};
  next.assign(open.size(), 0);
  const auto m = static_cast<std::int32_t>((n.memberSquare >> 6) + 1);
  std::uint16_t any = 0;
  // A group with a single open row is tested row by row, as is every row
  // against a box with members that have a channel without variation.
  const bool batched = scratch.batched && n.flatOr == 0;
  if (batched) {
    any = BoxTestGroups(scratch.words.data(), scratch.q.data(),
                        flipped_.data() + static_cast<std::ptrdiff_t>(node) * kSketchLength, m,
                        open.data(), next.data(), scratch.groups);
  }
  for (int g = 0; g < scratch.groups; ++g) {
    const std::uint16_t bits = open[static_cast<std::size_t>(g)];
    if (bits == 0 || (batched && (bits & (bits - 1)) != 0)) continue;
    std::uint16_t kept = 0;
    for (unsigned b = bits; b != 0; b &= b - 1) {
      const int lane = __builtin_ctz(b);
      if (RowReaches(box, bound, rows, 16 * g + lane))
        kept |= static_cast<std::uint16_t>(1u << lane);
    }
    next[static_cast<std::size_t>(g)] = kept;
    any |= kept;
  }
  return any != 0;
}

long long SketchTree::Query(const SketchRows& rows, const PairBound& bound,
                            std::vector<std::vector<int>>& hits) const {
  if (nodes_.empty() || rows.sketches.empty()) return 0;
  Scratch scratch;
  const int count = static_cast<int>(rows.sketches.size());
  scratch.groups = (count + 15) / 16;
  scratch.batched = BestDotIsa() >= DotIsa::Avx512;
  if (scratch.batched) {
    scratch.words.assign(static_cast<std::size_t>(scratch.groups) * 16 * 16, 0);
    scratch.q.assign(static_cast<std::size_t>(scratch.groups) * 16, INT32_MIN);
    const std::int64_t limit = bound.SketchLimit(0);
    for (int r = 0; r < count; ++r) {
      const int g = r / 16, lane = r % 16;
      for (int p = 0; p < kSketchLength / 2; ++p) {
        std::int32_t word;
        std::memcpy(&word, rows.sketches[static_cast<std::size_t>(r)] + 2 * p, 4);
        scratch.words[(static_cast<std::size_t>(g) * 16 + p) * 16 + lane] =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(word) ^ kFlip);
      }
      const std::int64_t q = (rows.squares[static_cast<std::size_t>(r)] - 2 * limit) >> 6;
      scratch.q[static_cast<std::size_t>(r)] =
          static_cast<std::int32_t>(std::clamp<std::int64_t>(q, INT32_MIN / 2, INT32_MAX / 2));
    }
  }
  // Deep enough for any tree: each level halves.
  constexpr std::size_t kDepths = 64;
  scratch.open.resize(kDepths + 1);
  std::vector<std::uint16_t> all(static_cast<std::size_t>(scratch.groups), 0xFFFF);
  if (count % 16 != 0) all.back() = static_cast<std::uint16_t>((1u << (count % 16)) - 1);
  scratch.ownLimits.assign(static_cast<std::size_t>(count),
                           static_cast<std::int32_t>(std::clamp<std::int64_t>(
                               bound.SketchLimit(0), INT32_MIN, INT32_MAX)));
  if (KeepReaching(0, rows, bound, all, scratch.open[0], scratch))
    Visit(0, 0, rows, bound, hits, scratch);
  return scratch.looked;
}

void SketchTree::Visit(int index, int depth, const SketchRows& rows, const PairBound& bound,
                       std::vector<std::vector<int>>& hits, Scratch& scratch) const {
  const Node& node = nodes_[static_cast<std::size_t>(index)];
  const std::vector<std::uint16_t>& open = scratch.open[static_cast<std::size_t>(depth)];
  if (node.leaf) {
    // Room for whole-vector stores past the last row.
    std::vector<int>& alive = scratch.alive;
    alive.resize(static_cast<std::size_t>(scratch.groups) * 16 + 16);
    const int count = scratch.batched ? OpenRows512(open.data(), scratch.groups, alive.data())
                                      : OpenRowsScalar(open.data(), scratch.groups, alive.data());
    std::vector<const std::int16_t*>& sketches = scratch.sketches;
    sketches.resize(static_cast<std::size_t>(count));
    for (int a = 0; a < count; ++a) {
      sketches[static_cast<std::size_t>(a)] =
          rows.sketches[static_cast<std::size_t>(alive[static_cast<std::size_t>(a)])];
    }
    // Each row against the smallest limit of any member; the few dots that
    // reach it are checked against their member's own. When every member
    // varies in every channel, that is each row's own limit.
    const std::int32_t* limits = scratch.ownLimits.data();
    if (node.flatOr != 0) {
      scratch.limits.clear();
      for (int a = 0; a < count; ++a) {
        const std::int64_t limit = bound.SketchLimit(NeitherVaries(
            rows.flats[static_cast<std::size_t>(alive[static_cast<std::size_t>(a)])], node.flatOr));
        scratch.limits.push_back(
            static_cast<std::int32_t>(std::clamp<std::int64_t>(limit, INT32_MIN, INT32_MAX)));
      }
      limits = scratch.limits.data();
    }
    const std::int32_t* panel = panels_.data() + node.panel;
    std::vector<int>& reached = scratch.reached;
    reached.clear();
    SketchHits(sketches.data(), count, panel, node.width, limits, reached);
    scratch.looked += static_cast<long long>(count) * node.count;
    for (int place : reached) {
      const int a = place / kPanelWidth;
      const int m = place % kPanelWidth;
      if (m >= node.count) continue;
      const int r = alive[static_cast<std::size_t>(a)];
      const int member = node.first + m;
      const int neither =
          NeitherVaries(rows.flats[static_cast<std::size_t>(r)], memberFlats_[member]);
      if (bound.SketchLimit(neither) > limits[a] &&
          PanelDot(rows.sketches[static_cast<std::size_t>(r)], panel, node.width, m) <
              bound.SketchLimit(neither)) {
        continue;
      }
      hits[static_cast<std::size_t>(r)].push_back(members_[member]);
    }
    return;
  }
  for (const int child : {node.first, node.second}) {
    if (KeepReaching(child, rows, bound, open, scratch.open[static_cast<std::size_t>(depth) + 1],
                     scratch)) {
      Visit(child, depth + 1, rows, bound, hits, scratch);
    }
  }
}

}  // namespace velmora
