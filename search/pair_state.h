#pragma once
// The state of the pair in hand, shared by the run, the decision handlers and
// the pair viewer.

#include <string>

namespace velmora {

// The two sides of a shown pair: the first picture on the left, the second
// (the one Delete removes) on the right.
enum class Side { First = 0, Second = 1 };
inline constexpr Side kSides[] = {Side::First, Side::Second};
inline int IndexOf(Side side) {
  return static_cast<int>(side);
}

// The width and height of a picture or of the view it is shown in.
struct Extent {
  int Width = 0;
  int Height = 0;
  bool operator==(const Extent&) const = default;
};

// What the user decided about the pair; only Delete leaves anything to do
// once the wait is over.
enum class PairDecision { None, DeleteSecond };

struct PairState {
  std::string PairFileNames[2];  // by Side, exactly as the entries hold them
  int PairFirstIndex = 0;
  int PairSecondIndex = 0;
  double PairCorrelation = 0.0;
  bool PairIsDuplicate = false;
  velmora::PairDecision PairDecision = PairDecision::None;
  bool AwaitingDecision = false;

  const std::string& FileName(Side side) const { return PairFileNames[IndexOf(side)]; }
  std::string& FileName(Side side) { return PairFileNames[IndexOf(side)]; }
};

}  // namespace velmora
