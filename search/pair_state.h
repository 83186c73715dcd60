#pragma once
// The state of the pair in hand, shared by the run, the decision handlers and
// the pair viewer.

#include <string>

namespace velmora {

struct PairState {
  std::string PairFileNames[2];  // side 1 and side 2, exactly as the entries hold them
  int PairFirstIndex = 0;
  int PairSecondIndex = 0;
  double PairCorrelation = 0.0;
  bool PairIsDuplicate = false;
  int PairDecision = 0;  // 0: nothing to strike; 2: Delete was chosen for the second file
  bool AwaitingDecision = false;
};

}  // namespace velmora
