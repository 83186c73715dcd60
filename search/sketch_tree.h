#pragma once
// A tree of balls over the sketches of a group of entries, so that a block
// of rows can rule out whole groups of columns with one bound each (section 5
// of pair_bound.cpp) and looks at single sketches only where the bound
// leaves them open.

#include <cstdint>
#include <vector>

#include "search/pair_bound.h"

namespace velmora {

// Coarse sketches by entry id, with the masks of their channels without
// variation.
struct SketchTable {
  const std::int16_t* sketches = nullptr;
  const std::uint8_t* flats = nullptr;
  const std::int16_t* Sketch(int id) const {
    return sketches + static_cast<std::ptrdiff_t>(id) * kCoarse.length;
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
  // Sketches per leaf at most, and children per node at most.
  static constexpr int kLeafSize = 128;
  static constexpr int kFanOut = 16;

  // Builds over the entries `ids` of `table`.
  void Build(std::vector<int> ids, const SketchTable& table);
  // Adds to hits[r] every member whose coarse sketch dot product with row r
  // reaches bound.CoarseLimit for the pair; all other members are proven not
  // to reach it, most of them a whole ball at a time. Returns how many pairs
  // of a row and a member it compared one by one.
  long long Query(const SketchRows& rows, const PairBound& bound,
                  std::vector<std::vector<int>>& hits) const;
  bool Empty() const { return nodes_.empty(); }

 private:
  struct Node {
    bool leaf = false;
    int first = 0;                  // leaf: first member in members_; else first child in nodes_
    int count = 0;                  // members or children
    std::size_t panel = 0;          // leaf: the members' sketches; else the children's centres
    int width = 0;                  // of the panel
    double radius = 0.0;            // at least the distance of every member from this node's centre
    std::int64_t centreSquare = 0;  // the centre's squared length
    std::int64_t memberSquare = 0;  // the largest squared length of a member
    std::uint8_t flatOr = 0;        // channels without variation in some member
  };

  void Make(int index, std::vector<int>& ids, int begin, int end, const SketchTable& table,
            std::vector<std::int16_t>& centre);
  struct Scratch;
  static std::int64_t Reach(std::int64_t square, double norm, std::int64_t dot, const Node& child);
  void Visit(const Node& node, int depth, const SketchRows& rows, const PairBound& bound,
             std::vector<std::vector<int>>& hits, Scratch& scratch) const;

  std::vector<Node> nodes_;  // the root first
  std::vector<int> members_;
  std::vector<std::uint8_t> memberFlats_;
  std::vector<std::int32_t> panels_;
};

}  // namespace velmora
