#include "search/sketch_tree.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "search/int_dots.h"

static_assert(velmora::kSketchLength == velmora::kPanelLength, "the tree holds sketches");

namespace velmora {
namespace {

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

[[gnu::target("avx512bw"), gnu::always_inline]] inline std::int64_t BoxGap512(
    const std::int16_t* z, const std::int16_t* lo, const std::int16_t* hi) {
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

[[gnu::target("avx2"), gnu::always_inline]] inline std::int64_t BoxGap256(const std::int16_t* z,
                                                                          const std::int16_t* lo,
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

// Appends to `next` the rows of `alive` that may reach some member of the
// box: floor((|Z|^2 + M - g^2) / 2) at least the pair's limit (section 4 of
// pair_bound.cpp; the shift rounds down, also below zero). One loop per
// instruction set, so that the box distance is inlined into it.
#define VELMORA_FILTER_ROWS(GAP)                                                                   \
  for (const int r : alive) {                                                                      \
    const auto row = static_cast<std::size_t>(r);                                                  \
    const std::int64_t gap = GAP(rows.sketches[row], box.lo, box.hi);                              \
    const std::int64_t reach = (rows.squares[row] + box.memberSquare - gap) >> 1;                  \
    if (reach >= bound.SketchLimit(NeitherVaries(rows.flats[row], box.flatOr))) next.push_back(r); \
  }

[[gnu::target("avx512bw")]] void Filter512(const BoxTest& box, const PairBound& bound,
                                           const SketchRows& rows, const std::vector<int>& alive,
                                           std::vector<int>& next) {
  VELMORA_FILTER_ROWS(BoxGap512)
}

[[gnu::target("avx2")]] void Filter256(const BoxTest& box, const PairBound& bound,
                                       const SketchRows& rows, const std::vector<int>& alive,
                                       std::vector<int>& next) {
  VELMORA_FILTER_ROWS(BoxGap256)
}

void FilterScalar(const BoxTest& box, const PairBound& bound, const SketchRows& rows,
                  const std::vector<int>& alive, std::vector<int>& next) {
  VELMORA_FILTER_ROWS(BoxGapScalar)
}

#undef VELMORA_FILTER_ROWS

void Filter(const BoxTest& box, const PairBound& bound, const SketchRows& rows,
            const std::vector<int>& alive, std::vector<int>& next) {
  static const DotIsa isa = BestDotIsa();
  switch (isa) {
    case DotIsa::Avx512:
      return Filter512(box, bound, rows, alive, next);
    case DotIsa::Avx2:
      return Filter256(box, bound, rows, alive, next);
    case DotIsa::Scalar:
      break;
  }
  FilterScalar(box, bound, rows, alive, next);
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

void SketchTree::Build(std::vector<int> ids, const SketchTable& table) {
  nodes_.clear();
  boxes_.clear();
  members_.clear();
  memberFlats_.clear();
  panels_.clear();
  if (ids.empty()) return;
  std::sort(ids.begin(), ids.end());
  nodes_.reserve(4 * ids.size() / kLeafSize + 2);
  Make(ids, 0, static_cast<int>(ids.size()), table);
}

std::size_t SketchTree::Bytes() const {
  return nodes_.capacity() * sizeof(Node) + boxes_.capacity() * sizeof(std::int16_t) +
         members_.capacity() * sizeof(int) + memberFlats_.capacity() +
         panels_.capacity() * sizeof(std::int32_t);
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

  if (node.count <= kLeafSize) {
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
  int widest = 0;
  for (int t = 1; t < kSketchLength; ++t) {
    if (hi[t] - lo[t] > hi[widest] - lo[widest]) widest = t;
  }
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

void SketchTree::KeepReaching(int node, const SketchRows& rows, const PairBound& bound,
                              const std::vector<int>& alive, std::vector<int>& next) const {
  const Node& n = nodes_[static_cast<std::size_t>(node)];
  next.clear();
  Filter(BoxTest{Low(node), High(node), n.memberSquare, n.flatOr}, bound, rows, alive, next);
}

// Working space of one query: per depth the rows still open and their
// sketches.
struct SketchTree::Scratch {
  std::vector<std::vector<int>> alive;
  std::vector<const std::int16_t*> sketches;
  std::vector<std::int32_t> limits;
  std::vector<int> reached;
  long long looked = 0;  // pairs of a row and a member compared
};

long long SketchTree::Query(const SketchRows& rows, const PairBound& bound,
                            std::vector<std::vector<int>>& hits) const {
  if (nodes_.empty() || rows.sketches.empty()) return 0;
  // Deep enough for any tree: each level halves.
  constexpr std::size_t kDepths = 64;
  Scratch scratch;
  scratch.alive.resize(kDepths + 1);
  std::vector<int> all(rows.sketches.size());
  for (std::size_t r = 0; r < all.size(); ++r) all[r] = static_cast<int>(r);
  KeepReaching(0, rows, bound, all, scratch.alive[0]);
  if (!scratch.alive[0].empty()) Visit(0, 0, rows, bound, hits, scratch);
  return scratch.looked;
}

void SketchTree::Visit(int index, int depth, const SketchRows& rows, const PairBound& bound,
                       std::vector<std::vector<int>>& hits, Scratch& scratch) const {
  const Node& node = nodes_[static_cast<std::size_t>(index)];
  const std::vector<int>& alive = scratch.alive[depth];
  if (node.leaf) {
    // Each row against the smallest limit of any member; the few dots that
    // reach it are checked against their member's own.
    std::vector<const std::int16_t*>& sketches = scratch.sketches;
    std::vector<std::int32_t>& limits = scratch.limits;
    sketches.clear();
    limits.clear();
    for (int r : alive) {
      sketches.push_back(rows.sketches[static_cast<std::size_t>(r)]);
      const std::int64_t limit =
          bound.SketchLimit(NeitherVaries(rows.flats[static_cast<std::size_t>(r)], node.flatOr));
      limits.push_back(
          static_cast<std::int32_t>(std::clamp<std::int64_t>(limit, INT32_MIN, INT32_MAX)));
    }
    const std::int32_t* panel = panels_.data() + node.panel;
    std::vector<int>& reached = scratch.reached;
    reached.clear();
    const int count = static_cast<int>(alive.size());
    SketchHits(sketches.data(), count, panel, node.width, limits.data(), reached);
    scratch.looked += static_cast<long long>(count) * node.count;
    for (int place : reached) {
      const int a = place / kPanelWidth;
      const int m = place % kPanelWidth;
      if (m >= node.count) continue;
      const int r = alive[static_cast<std::size_t>(a)];
      const int member = node.first + m;
      const int neither =
          NeitherVaries(rows.flats[static_cast<std::size_t>(r)], memberFlats_[member]);
      if (bound.SketchLimit(neither) > limits[static_cast<std::size_t>(a)] &&
          PanelDot(rows.sketches[static_cast<std::size_t>(r)], panel, node.width, m) <
              bound.SketchLimit(neither)) {
        continue;
      }
      hits[static_cast<std::size_t>(r)].push_back(members_[member]);
    }
    return;
  }
  for (const int child : {node.first, node.second}) {
    std::vector<int>& next = scratch.alive[depth + 1];
    KeepReaching(child, rows, bound, alive, next);
    if (!next.empty()) Visit(child, depth + 1, rows, bound, hits, scratch);
  }
}

}  // namespace velmora
