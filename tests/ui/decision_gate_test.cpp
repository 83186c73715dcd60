/*
 * Replays key, button and paint sequences on a DecisionGate and checks what MayDecide answers
 * after them. Presses and releases carry the window system's time they were made, whether Qt
 * marked them as a repeat, and the gate's time they arrived. Paints carry the gate's time, and a
 * Decide step compares MayDecide for a harmless or destructive decision with the expected answer.
 * A second test feeds window-system times that wrap past 32 bits.
 */
#include "ui/decision_gate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velmora::ui {
namespace {

// Key sequences as X11 delivers them. The window system's clock runs 4000 ms
// behind the gate's here; an event arrives at once unless it says when. X11
// repeats a held key as a release and a press with one time; Qt marks the
// pair as a repeat only when it sees both together, which it does not while
// the window is busy.
constexpr std::int64_t kBehind = 4000;
const DecisionGate::Input kDeleteKey = DecisionGate::Key(119);
const DecisionGate::Input kRightKey = DecisionGate::Key(114);
const DecisionGate::Input kSpaceKey = DecisionGate::Key(65);
const DecisionGate::Input kMouse = DecisionGate::Button(1);
constexpr Decision kSkip = Decision::Harmless;
constexpr Decision kDelete = Decision::Destructive;

// One event of a case; which fields count depends on op: presses and releases use input, madeMs,
// marked and atMs, a Paint only atMs, a Decide only decision and decides, LoseKeyboard none.
struct Step {
  enum Op { Press, Release, Paint, Decide, LoseKeyboard } op;
  DecisionGate::Input input = 0;
  std::uint64_t madeMs = 0;  // on the window system's clock; 0: made by the program
  bool marked = false;       // Qt marked it as a repeat
  std::int64_t atMs = 0;     // on the gate's clock: arrival, or the paint; 0: at once
  Decision decision = kSkip;
  bool decides = false;
};
// Positional, in the order of Step's fields, so decision and decides keep their defaults.
Step P(DecisionGate::Input input, std::uint64_t made, bool marked = false, std::int64_t at = 0) {
  return {Step::Press, input, made, marked, at};
}
Step R(DecisionGate::Input input, std::uint64_t made, bool marked = false, std::int64_t at = 0) {
  return {Step::Release, input, made, marked, at};
}
// A paint sets atMs only; the replay passes it to Shown as it stands, never adding kBehind.
Step Paint(std::int64_t at) {
  return {.op = Step::Paint, .atMs = at};
}
Step Decide(Decision decision, bool decides) {
  return {.op = Step::Decide, .decision = decision, .decides = decides};
}
// Stands for the window losing the keyboard; the replay calls Forget for it.
Step LoseKeyboard() {
  return {.op = Step::LoseKeyboard};
}

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// With the clock 4000 ms behind, Paint(5000) is window time 1000. A press made at 1140 comes 140
// ms after it, enough to skip but not to delete, and one made at 1000 plus kMinimumViewingMs is
// the first that may delete. A press made before the paint decides nothing even when it arrives
// after it.
TEST(DecisionGateTest, KeySequencesAsX11DeliversThem) {
  const Case cases[] = {
      {"a press well after the paint deletes at once",
       {Paint(5000), P(kDeleteKey, 1500), Decide(kDelete, true)}},
      {"a press 140 ms after the paint may skip",
       {Paint(5000), P(kRightKey, 1140), Decide(kSkip, true)}},
      {"... but not delete", {Paint(5000), P(kDeleteKey, 1140), Decide(kDelete, false)}},
      {"exactly the minimum viewing time after the paint deletes",
       {Paint(5000), P(kDeleteKey, 1000 + kMinimumViewingMs), Decide(kDelete, true)}},
      {"made 90 ms before the paint, delivered after it: decides nothing",
       {R(kRightKey, 1000), Paint(5100), P(kRightKey, 1010, false, 5300), Decide(kSkip, false)}},
      {"made 1 ms before the paint", {Paint(5100), P(kRightKey, 1099), Decide(kSkip, false)}},
      {"made at the paint", {Paint(5100), P(kRightKey, 1100), Decide(kSkip, true)}},
      {"Delete twice, 150 ms apart, the next pair painted 10 ms after the first",
       {Paint(4000), P(kDeleteKey, 1000), Decide(kDelete, true), R(kDeleteKey, 1040), Paint(5010),
        P(kDeleteKey, 1150), Decide(kDelete, false)}},
      {"Right twice, 150 ms apart: both skip",
       {Paint(4000), P(kRightKey, 1000), Decide(kSkip, true), R(kRightKey, 1040), Paint(5010),
        P(kRightKey, 1150), Decide(kSkip, true)}},
      {"the second press queued during a slow paint",
       {Paint(4000), P(kRightKey, 1000), Decide(kSkip, true), Paint(5290),
        R(kRightKey, 1040, false, 5300), P(kRightKey, 1150, false, 5300), Decide(kSkip, false)}},
      {"a held key whose repeats Qt marks (idle): only its press decides",
       {Paint(4000), P(kDeleteKey, 1000), Decide(kDelete, true), Paint(5010),
        R(kDeleteKey, 1660, true), P(kDeleteKey, 1660, true), Decide(kDelete, false),
        R(kDeleteKey, 1700, true), P(kDeleteKey, 1700, true), Decide(kSkip, false)}},
      {"a held key whose repeats Qt does not mark (busy)",
       {Paint(4000), P(kRightKey, 1000), Decide(kSkip, true), Paint(5010), R(kRightKey, 1660),
        P(kRightKey, 1660), Decide(kSkip, false), R(kRightKey, 1700, false, 5750),
        P(kRightKey, 1700, false, 5750), Decide(kSkip, false)}},
      {"a held key repeated as presses alone",
       {Paint(4000), P(kRightKey, 1000), Decide(kSkip, true), Paint(5010), P(kRightKey, 1660),
        Decide(kSkip, false), P(kRightKey, 1700), Decide(kSkip, false)}},
      {"released, then pressed again well after the paint",
       {Paint(4000), P(kDeleteKey, 1000), Decide(kDelete, true), R(kDeleteKey, 1080), Paint(5010),
        P(kDeleteKey, 1400), Decide(kDelete, true)}},
      {"Space pressed after the paint and held past the repeat delay: its release "
       "clicks",
       {Paint(5000), P(kSpaceKey, 1400), R(kSpaceKey, 2060, true), P(kSpaceKey, 2060, true),
        R(kSpaceKey, 2100, true), P(kSpaceKey, 2100, true), R(kSpaceKey, 2200),
        Decide(kDelete, true)}},
      {"Space held from an earlier pair while the window was busy",
       {Paint(4000), P(kSpaceKey, 1000), R(kSpaceKey, 1660), Decide(kSkip, true), Paint(5670),
        P(kSpaceKey, 1660, false, 5680), R(kSpaceKey, 1700), Decide(kSkip, false)}},
      {"a button pressed before the paint and released after it",
       {Paint(5000), P(kMouse, 900), R(kMouse, 1200), Decide(kSkip, false)}},
      {"a double click: the first click deletes, the second comes too soon to",
       {Paint(5000), P(kMouse, 1400), R(kMouse, 1450), Decide(kDelete, true), Paint(5460),
        P(kMouse, 1600), R(kMouse, 1650), Decide(kDelete, false)}},
      {"a double click: ... and skips",
       {Paint(5000), P(kMouse, 1400), R(kMouse, 1450), Decide(kSkip, true), Paint(5460),
        P(kMouse, 1600), R(kMouse, 1650), Decide(kSkip, true)}},
      {"one press offered to several widgets is one press",
       {Paint(5000), P(kDeleteKey, 1400), P(kDeleteKey, 1400), P(kDeleteKey, 1400),
        Decide(kDelete, true)}},
      {"the keyboard lost while a key was down: its release went elsewhere",
       {Paint(4000), P(kDeleteKey, 1000), Decide(kDelete, true), LoseKeyboard(), Paint(5010),
        P(kDeleteKey, 1400), Decide(kDelete, true)}},
      {"a key down for longer than any repeat delay lost its release",
       {Paint(4000), P(kDeleteKey, 1000), Decide(kDelete, true), Paint(5010), P(kDeleteKey, 5000),
        Decide(kDelete, true)}},
      {"made by the program (no time): decides",
       {Paint(5000), Decide(kDelete, true), P(kDeleteKey, 0), Decide(kDelete, true)}},
  };
  // Every case gets its own gate, so no learnt clock or held key carries over from the case
  // before; SCOPED_TRACE names the case in each failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecisionGate gate;
    // Steps count from 1, so a failing Decide names its place in the case.
    int n = 0;
    for (const Step& s : c.steps) {
      ++n;
      // An event without an arrival time arrives as it is made, at made plus kBehind: made 1500
      // arrives at 5500, and a program-made event, made 0, arrives at 4000.
      const std::int64_t at = s.atMs != 0 ? s.atMs : static_cast<std::int64_t>(s.madeMs) + kBehind;
      switch (s.op) {
        case Step::Press:
          gate.Pressed(s.input, s.madeMs, s.marked, at);
          break;
        case Step::Release:
          gate.Released(s.input, s.madeMs, s.marked, at);
          break;
        case Step::Paint:
          // The paint time goes in unshifted; it is already on the gate's clock.
          gate.Shown(s.atMs);
          break;
        case Step::LoseKeyboard:
          gate.Forget();
          break;
        case Step::Decide:
          EXPECT_EQ(gate.MayDecide(s.decision), s.decides) << "step " << n;
          break;
      }
    }
  }
}

// After the wrap, Space was made at 100 and arrived at 10400, so the paint at 10420 lies at window
// time 120. Right made at 150 comes after it and may decide; Space made at 110 comes before it and
// may not.
TEST(DecisionGateTest, AWindowSystemClockThatWrapsIsLearntAfresh) {
  DecisionGate gate;
  gate.Released(kRightKey, 4294967000u, false, 10000);  // X11 counts 32 bits of milliseconds
  gate.Released(kSpaceKey, 100, false, 10400);          // ... and has wrapped around
  gate.Shown(10420);
  gate.Pressed(kRightKey, 150, false, 10450);
  EXPECT_TRUE(gate.MayDecide(Decision::Harmless));
  gate.Pressed(kSpaceKey, 110, false, 10450);
  EXPECT_FALSE(gate.MayDecide(Decision::Harmless));
}

}  // namespace
}  // namespace velmora::ui
