#include "ui/decision_gate.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace velmora::ui {
namespace {

// The window system's clock runs 4000 ms behind the gate's here; events come
// in with whatever delay the busy window gave them.
TEST(DecisionGateTest, APressCountsOnlyWhenMadeAfterThePairWasPainted) {
  DecisionGate gate;
  EXPECT_TRUE(gate.MayDecide(1000, false)) << "nothing learnt yet: no grounds to refuse";
  gate.Seen(1000, 5000);  // delivered at once
  gate.Seen(1010, 5300);  // queued 290 ms behind a busy slice: teaches nothing
  gate.Shown(5100);
  struct Case {
    std::uint64_t made;
    bool autoRepeat;
    bool decides;
  };
  const Case cases[] = {
      {1010, false, false},  // made 90 ms before the paint, delivered after it
      {1099, false, false}, {1100, false, true},
      {1500, false, true},  {1500, true, false},  // a held key's repeat never decides
      {0, false, true},                           // made by the program, not the window system
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gate.MayDecide(c.made, c.autoRepeat), c.decides) << c.made << " " << c.autoRepeat;
  }
}

TEST(DecisionGateTest, AWindowSystemClockThatWrapsIsLearntAfresh) {
  DecisionGate gate;
  gate.Seen(4294967000u, 10000);  // X11 counts 32 bits of milliseconds
  gate.Seen(100, 10400);          // ... and has wrapped around
  gate.Shown(10420);
  EXPECT_TRUE(gate.MayDecide(150, false));
  EXPECT_FALSE(gate.MayDecide(110, false));
}

}  // namespace
}  // namespace velmora::ui
