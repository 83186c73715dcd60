#pragma once
// A tree of boxes over the sketches of a group of entries (a k-d tree: each
// node halves its members at the middle value of the sketch value that
// spreads widest among them), so that a block of rows can rule out whole
// nodes with one bound each (section 4 of pair_bound.cpp) and looks at
// single sketches only in the leaves it cannot rule out. The tree's shape
// never changes what a query finds, only how fast.

#include <cstdint>
#include <vector>

#include "search/pair_bound.h"

namespace velmora {

// Sketches by entry id, with the masks of their channels without variation.
struct SketchTable {
  const std::int16_t* sketches = nullptr;
  const std::uint8_t* flats = nullptr;
  const std::int16_t* Sketch(int id) const {
    return sketches + static_cast<std::ptrdiff_t>(id) * kSketchLength;
  }
};

// The rows of one query.
struct SketchRows {
  std::vector<const std::int16_t*> sketches;
  std::vector<std::int64_t> squares;  // each sketch's squared length
  std::vector<std::uint8_t> flats;
};

// A sketch's squared length.
std::int64_t SketchSquare(const std::int16_t* sketch);

class SketchTree {
 public:
  // Sketches per leaf at most, and the size below which a node is never
  // halved.
  static constexpr int kLeafSize = 32;
  static constexpr int kSmallLeaf = 16;

  // Builds over the entries `ids` of `table`, shaped for the reach of
  // `bound`'s limit.
  void Build(std::vector<int> ids, const SketchTable& table, const PairBound& bound);
  // Adds to hits[r] every member whose sketch dot product with row r
  // reaches bound.SketchLimit for the pair; all other members are proven not
  // to reach it, most of them a whole node at a time. Returns how many pairs
  // of a row and a member it compared one by one.
  long long Query(const SketchRows& rows, const PairBound& bound,
                  std::vector<std::vector<int>>& hits) const;
  bool Empty() const { return nodes_.empty(); }
  // Bytes held, for the memory figures.
  std::size_t Bytes() const;

 private:
  struct Node {
    bool leaf = false;
    int first = 0;                  // leaf: first member in members_; else the lower child
    int second = 0;                 // the upper child
    int count = 0;                  // members
    std::size_t panel = 0;          // leaf: the members' sketches
    int width = 0;                  // of the leaf's panel
    std::int64_t memberSquare = 0;  // the largest squared length of a member
    std::uint8_t flatOr = 0;        // channels without variation in some member
  };

  int Make(std::vector<int>& ids, int begin, int end, const SketchTable& table);
  // A node of kSmallLeaf to kLeafSize members is halved only when its
  // widest value spreads over this much (Make).
  std::int64_t splitWidth_ = 0;
  const std::int16_t* Low(int node) const {
    return boxes_.data() + static_cast<std::ptrdiff_t>(node) * 2 * kSketchLength;
  }
  const std::int16_t* High(int node) const { return Low(node) + kSketchLength; }
  struct Scratch;
  // Into `next`, the rows open in `open` (a bit per row, sixteen rows a
  // group) that may reach some member of the node (section 4); whether
  // any does.
  bool KeepReaching(int node, const SketchRows& rows, const PairBound& bound,
                    const std::vector<std::uint16_t>& open, std::vector<std::uint16_t>& next,
                    Scratch& scratch) const;
  void Visit(int node, int depth, const SketchRows& rows, const PairBound& bound,
             std::vector<std::vector<int>>& hits, Scratch& scratch) const;

  std::vector<Node> nodes_;          // the root first
  std::vector<std::int16_t> boxes_;  // per node: the lowest, then the highest of each value
  // The same per node as value pairs with their sign bits flipped, for the
  // box tests of sixteen rows at once.
  std::vector<std::uint32_t> flipped_;
  std::vector<int> members_;
  std::vector<std::uint8_t> memberFlats_;
  std::vector<std::int32_t> panels_;
};

}  // namespace velmora
