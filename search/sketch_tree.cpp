#include "search/sketch_tree.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "search/int_dots.h"

static_assert(velmora::kCoarse.length == velmora::kPanelLength, "the tree holds coarse sketches");

namespace velmora {
namespace {

std::int64_t SquaredDistance(const std::int16_t* a, const std::int16_t* b) {
  std::int64_t sum = 0;
  for (int t = 0; t < kPanelLength; ++t) {
    const std::int64_t d = static_cast<std::int64_t>(a[t]) - b[t];
    sum += d * d;
  }
  return sum;
}

// The square root of an exact integer, rounded up.
double RootUp(std::int64_t square) {
  return std::nextafter(std::sqrt(static_cast<double>(square)),
                        std::numeric_limits<double>::infinity());
}

int RoundUpToGroup(int count) {
  return (count + kPanelGroup - 1) / kPanelGroup * kPanelGroup;
}

// The width of the leaf panel that holds members from `from` on.
int LeafPanelWidth(int count, int from) {
  return std::min(kPanelWidth, RoundUpToGroup(count - from));
}

// Splits ids[begin, end) into `parts` runs of nearly equal size, halving
// each run across the line between two far-apart sketches; `cuts` receives
// the end of every run.
void Split(std::vector<int>& ids, int begin, int end, int parts, const SketchTable& table,
           std::vector<int>& cuts) {
  if (parts <= 1 || end - begin < 2) {
    cuts.push_back(end);
    return;
  }
  double mean[kPanelLength] = {};
  for (int i = begin; i < end; ++i) {
    const std::int16_t* z = table.Sketch(ids[i]);
    for (int t = 0; t < kPanelLength; ++t) mean[t] += z[t];
  }
  for (double& m : mean) m /= end - begin;
  int far = ids[begin];
  double farthest = -1.0;
  for (int i = begin; i < end; ++i) {
    const std::int16_t* z = table.Sketch(ids[i]);
    double d = 0.0;
    for (int t = 0; t < kPanelLength; ++t) d += (z[t] - mean[t]) * (z[t] - mean[t]);
    if (d > farthest) {
      farthest = d;
      far = ids[i];
    }
  }
  int other = far;
  std::int64_t most = -1;
  for (int i = begin; i < end; ++i) {
    const std::int64_t d = SquaredDistance(table.Sketch(ids[i]), table.Sketch(far));
    if (d > most) {
      most = d;
      other = ids[i];
    }
  }
  std::int16_t direction[kPanelLength];
  for (int t = 0; t < kPanelLength; ++t) {
    direction[t] = static_cast<std::int16_t>(table.Sketch(other)[t] / 2 - table.Sketch(far)[t] / 2);
  }
  const auto key = [&](int id) {
    std::int64_t sum = 0;
    const std::int16_t* z = table.Sketch(id);
    for (int t = 0; t < kPanelLength; ++t) sum += static_cast<std::int64_t>(z[t]) * direction[t];
    return sum;
  };
  std::vector<std::pair<std::int64_t, int>> keyed;
  keyed.reserve(static_cast<std::size_t>(end - begin));
  for (int i = begin; i < end; ++i) keyed.emplace_back(key(ids[i]), ids[i]);
  const int mid = begin + (end - begin) / 2;
  std::nth_element(keyed.begin(), keyed.begin() + (mid - begin), keyed.end());
  for (int i = begin; i < end; ++i) ids[i] = keyed[static_cast<std::size_t>(i - begin)].second;
  Split(ids, begin, mid, parts / 2, table, cuts);
  Split(ids, mid, end, parts - parts / 2, table, cuts);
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

// How far Z.Z' may exceed Z.C over the members Z' of `child` (section 5 of
// pair_bound.cpp): the smaller of two bounds, each rounded up.
//   |Z| rad, as Z.(Z' - C) <= |Z| |Z' - C|;
//   (|Z|^2 + max |Z'|^2 - g^2) / 2 - Z.C with g = max(0, |Z - C| - rad), as
//   |Z - Z'| >= g and Z.Z' = (|Z|^2 + |Z'|^2 - |Z - Z'|^2) / 2.
// The second holds the members to their sphere, which the first does not.
// Squares and dots are exact integers; the factors 1 -+ 2^-50 keep each
// rounded step on its safe side, and the truncations are made up by the ones
// added.
std::int64_t SketchTree::Reach(std::int64_t square, double norm, std::int64_t dot,
                               const Node& child) {
  const auto ball = static_cast<std::int64_t>(norm * child.radius * (1 + 0x1p-50)) + 1;
  const std::int64_t apart = square - 2 * dot + child.centreSquare;  // |Z - C|^2
  const double distance = std::sqrt(static_cast<double>(apart)) * (1 - 0x1p-50);
  const double gap = std::max(0.0, (distance - child.radius) * (1 - 0x1p-50));
  const double gapSquare = gap * gap * (1 - 0x1p-50);
  const auto sphere = static_cast<std::int64_t>(
                          (static_cast<double>(square + child.memberSquare) - gapSquare) / 2) +
                      1 - dot;
  return std::min(ball, sphere);
}

std::int64_t SketchSquare(const std::int16_t* sketch) {
  std::int64_t square = 0;
  for (int t = 0; t < kPanelLength; ++t) square += static_cast<std::int64_t>(sketch[t]) * sketch[t];
  return square;
}

void SketchTree::Build(std::vector<int> ids, const SketchTable& table) {
  nodes_.clear();
  members_.clear();
  memberFlats_.clear();
  panels_.clear();
  if (ids.empty()) return;
  std::sort(ids.begin(), ids.end());
  std::vector<std::int16_t> centre;
  nodes_.emplace_back();
  Make(0, ids, 0, static_cast<int>(ids.size()), table, centre);
}

// Fills node `index` for ids[begin, end); `centre` receives its centre.
void SketchTree::Make(int index, std::vector<int>& ids, int begin, int end,
                      const SketchTable& table, std::vector<std::int16_t>& centre) {
  const int count = end - begin;
  // The centre: the members' mean, rounded; the radius: the largest distance
  // from it, rounded up.
  double sum[kPanelLength] = {};
  std::uint8_t flatOr = 0;
  for (int i = begin; i < end; ++i) {
    const std::int16_t* z = table.Sketch(ids[i]);
    for (int t = 0; t < kPanelLength; ++t) sum[t] += z[t];
    flatOr |= table.flats[ids[i]];
  }
  centre.resize(kPanelLength);
  for (int t = 0; t < kPanelLength; ++t) {
    centre[t] = static_cast<std::int16_t>(std::lround(sum[t] / count));
  }
  std::int64_t widest = 0;
  std::int64_t longest = 0;
  for (int i = begin; i < end; ++i) {
    widest = std::max(widest, SquaredDistance(table.Sketch(ids[i]), centre.data()));
    longest = std::max(longest, SketchSquare(table.Sketch(ids[i])));
  }
  Node node;
  node.radius = RootUp(widest);
  node.centreSquare = SketchSquare(centre.data());
  node.memberSquare = longest;
  node.flatOr = flatOr;
  node.count = count;

  if (count <= kLeafSize) {
    // A leaf's members in panels of kPanelWidth, the last one narrower.
    node.leaf = true;
    node.first = static_cast<int>(members_.size());
    node.panel = panels_.size();
    for (int from = 0; from < count; from += kPanelWidth) {
      const int width = LeafPanelWidth(count, from);
      const std::size_t panel = panels_.size();
      panels_.resize(panel + static_cast<std::size_t>(PanelWords(width)), 0);
      for (int m = 0; m < std::min(kPanelWidth, count - from); ++m) {
        PutInPanel(panels_.data() + panel, width, m, table.Sketch(ids[begin + from + m]));
      }
    }
    for (int i = begin; i < end; ++i) {
      members_.push_back(ids[i]);
      memberFlats_.push_back(table.flats[ids[i]]);
    }
    nodes_[static_cast<std::size_t>(index)] = node;
    return;
  }

  const int want = (count + kLeafSize - 1) / kLeafSize;
  int parts = 1;
  while (parts < want && parts < kFanOut) parts *= 2;
  std::vector<int> cuts;
  Split(ids, begin, end, parts, table, cuts);
  // The children take consecutive places; their own children follow later.
  node.first = static_cast<int>(nodes_.size());
  node.count = static_cast<int>(cuts.size());
  node.width = RoundUpToGroup(node.count);
  node.panel = panels_.size();
  panels_.resize(panels_.size() + static_cast<std::size_t>(PanelWords(node.width)), 0);
  nodes_[static_cast<std::size_t>(index)] = node;
  nodes_.resize(nodes_.size() + cuts.size());
  std::vector<std::int16_t> childCentre;
  int from = begin;
  for (int c = 0; c < node.count; ++c) {
    Make(node.first + c, ids, from, cuts[static_cast<std::size_t>(c)], table, childCentre);
    PutInPanel(panels_.data() + node.panel, node.width, c, childCentre.data());
    from = cuts[static_cast<std::size_t>(c)];
  }
}

// Working space of one query: per depth the rows still open, their sketches
// and, below an inner node, which children each of them has to visit.
struct SketchTree::Scratch {
  std::vector<std::vector<int>> alive;
  std::vector<std::vector<const std::int16_t*>> sketches;
  std::vector<std::vector<std::uint16_t>> open;
  std::vector<std::int32_t> dots;
  std::vector<std::int32_t> limits;
  std::vector<int> reached;
  long long looked = 0;  // pairs of a row and a member compared
};

long long SketchTree::Query(const SketchRows& rows, const PairBound& bound,
                            std::vector<std::vector<int>>& hits) const {
  if (nodes_.empty() || rows.sketches.empty()) return 0;
  // Deep enough for any tree: each level below the root at least halves.
  constexpr std::size_t kDepths = 64;
  Scratch scratch;
  scratch.alive.resize(kDepths + 1);
  scratch.sketches.resize(kDepths);
  scratch.open.resize(kDepths);
  for (std::size_t r = 0; r < rows.sketches.size(); ++r) {
    scratch.alive[0].push_back(static_cast<int>(r));
  }
  Visit(nodes_[0], 0, rows, bound, hits, scratch);
  return scratch.looked;
}

void SketchTree::Visit(const Node& node, int depth, const SketchRows& rows, const PairBound& bound,
                       std::vector<std::vector<int>>& hits, Scratch& scratch) const {
  const std::vector<int>& alive = scratch.alive[depth];
  std::vector<const std::int16_t*>& sketches = scratch.sketches[depth];
  sketches.clear();
  for (int r : alive) sketches.push_back(rows.sketches[static_cast<std::size_t>(r)]);
  const int count = static_cast<int>(alive.size());
  const std::int32_t* panel = panels_.data() + node.panel;
  if (node.leaf) {
    // Each row against the smallest limit of any member; the few dots that
    // reach it are checked against their member's own.
    std::vector<std::int32_t>& limits = scratch.limits;
    limits.clear();
    for (int r : alive) {
      const std::int64_t limit =
          bound.CoarseLimit(NeitherVaries(rows.flats[static_cast<std::size_t>(r)], node.flatOr));
      limits.push_back(
          static_cast<std::int32_t>(std::clamp<std::int64_t>(limit, INT32_MIN, INT32_MAX)));
    }
    std::vector<int>& reached = scratch.reached;
    for (int from = 0; from < node.count; from += kPanelWidth) {
      const int width = LeafPanelWidth(node.count, from);
      const std::int32_t* part =
          panels_.data() + node.panel + from / kPanelWidth * PanelWords(kPanelWidth);
      reached.clear();
      SketchHits(sketches.data(), count, part, width, limits.data(), reached);
      scratch.looked += static_cast<long long>(count) * std::min(kPanelWidth, node.count - from);
      for (int place : reached) {
        const int a = place / kPanelWidth;
        const int m = from + place % kPanelWidth;
        if (m >= node.count) continue;
        const int r = alive[static_cast<std::size_t>(a)];
        const int member = node.first + m;
        const int neither =
            NeitherVaries(rows.flats[static_cast<std::size_t>(r)], memberFlats_[member]);
        if (bound.CoarseLimit(neither) > limits[static_cast<std::size_t>(a)] &&
            PanelDot(rows.sketches[static_cast<std::size_t>(r)], part, width, m - from) <
                bound.CoarseLimit(neither)) {
          continue;
        }
        hits[static_cast<std::size_t>(r)].push_back(members_[member]);
      }
    }
    return;
  }
  std::vector<std::int32_t>& dots = scratch.dots;
  dots.resize(static_cast<std::size_t>(count) * node.width);
  SketchDots(sketches.data(), count, panel, node.width, dots.data());
  // Which children each row has to visit, before the dots are reused below.
  std::vector<std::uint16_t>& open = scratch.open[depth];
  open.assign(static_cast<std::size_t>(count), 0);
  for (int a = 0; a < count; ++a) {
    const int r = alive[static_cast<std::size_t>(a)];
    const std::uint8_t flat = rows.flats[static_cast<std::size_t>(r)];
    const std::int64_t square = rows.squares[static_cast<std::size_t>(r)];
    const double norm = RootUp(square);
    const std::int32_t* line = dots.data() + static_cast<std::ptrdiff_t>(a) * node.width;
    std::uint16_t bits = 0;
    for (int c = 0; c < node.count; ++c) {
      const Node& child = nodes_[static_cast<std::size_t>(node.first + c)];
      if (line[c] + Reach(square, norm, line[c], child) >=
          bound.CoarseLimit(NeitherVaries(flat, child.flatOr))) {
        bits = static_cast<std::uint16_t>(bits | 1u << c);
      }
    }
    open[static_cast<std::size_t>(a)] = bits;
  }
  for (int c = 0; c < node.count; ++c) {
    std::vector<int>& next = scratch.alive[depth + 1];
    next.clear();
    for (int a = 0; a < count; ++a) {
      if (open[static_cast<std::size_t>(a)] >> c & 1u) {
        next.push_back(alive[static_cast<std::size_t>(a)]);
      }
    }
    if (!next.empty()) {
      Visit(nodes_[static_cast<std::size_t>(node.first + c)], depth + 1, rows, bound, hits,
            scratch);
    }
  }
}

}  // namespace velmora
