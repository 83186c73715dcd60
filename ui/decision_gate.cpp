#include "ui/decision_gate.h"

namespace velmora::ui {
namespace {

// No event waits this long to be delivered: a larger gap means the window
// system's clock wrapped around (X11 counts 32 bits of milliseconds) or was
// reset, and the offset is learnt afresh.
constexpr std::int64_t kClockJumpMs = std::int64_t{1} << 31;

// A release and a press of one key this close together are the window
// system repeating a held key (X11 gives both one time); no finger lifts a
// key and presses it again that fast.
constexpr std::int64_t kRepeatPairMs = 10;

// A press of a key that is still down, made this soon after its previous
// press, is the window system's repeat (some send repeats as presses alone).
// Later than that the key's release was lost on the way, and the press is a
// new one.
constexpr std::int64_t kHeldKeyMs = 2500;

// How far `later` lies after `earlier` on the window system's clock; negative
// when it does not lie after it (or the clock wrapped between them).
std::int64_t After(std::uint64_t later, std::uint64_t earlier) {
  return static_cast<std::int64_t>(later) - static_cast<std::int64_t>(earlier);
}

}  // namespace

void DecisionGate::Seen(std::uint64_t eventMs, std::int64_t nowMs) {
  if (eventMs == 0) return;
  const std::int64_t offset = nowMs - static_cast<std::int64_t>(eventMs);
  if (!calibrated_ || offset < offsetMs_ || offset - offsetMs_ > kClockJumpMs) {
    offsetMs_ = offset;
    calibrated_ = true;
  }
}

DecisionGate::InputState* DecisionGate::Told(Input input, std::uint64_t eventMs,
                                             std::int64_t nowMs) {
  Seen(eventMs, nowMs);
  if (eventMs != 0) return &inputs_[input];
  current_ = Press{};  // made by the program: nothing to follow
  return nullptr;
}

void DecisionGate::Pressed(Input input, std::uint64_t eventMs, bool repeatFlag,
                           std::int64_t nowMs) {
  InputState* state = Told(input, eventMs, nowMs);
  if (!state) return;
  InputState& s = *state;
  if (s.down && s.pressMs == eventMs) {
    current_ = s.last;  // the same press, offered to another widget
    return;
  }
  const std::int64_t sinceRelease = After(eventMs, s.releaseMs);
  const std::int64_t sincePress = After(eventMs, s.pressMs);
  const bool repeat =
      repeatFlag || (s.down && sincePress >= 0 && sincePress < kHeldKeyMs) ||
      (!s.down && s.releaseMs != 0 && sinceRelease >= 0 && sinceRelease <= kRepeatPairMs);
  s.down = true;
  s.pressMs = eventMs;
  s.last = Press{eventMs, repeat};
  // A press the toolkit took for a repeat begins nothing (a button stays as
  // it was); any other press begins what its release will end.
  if (!repeatFlag) s.began = s.last;
  current_ = s.last;
}

void DecisionGate::Released(Input input, std::uint64_t eventMs, bool repeatFlag,
                            std::int64_t nowMs) {
  InputState* state = Told(input, eventMs, nowMs);
  if (!state) return;
  InputState& s = *state;
  s.releaseMs = eventMs;
  // A release marked as a repeat is half of one: the key is still held.
  if (!repeatFlag) s.down = false;
  current_ = repeatFlag ? Press{eventMs, true} : s.began;
}

std::int64_t DecisionGate::LatestMade(const Press& press) const {
  return static_cast<std::int64_t>(press.eventMs) + offsetMs_;
}

bool DecisionGate::MayDecide(Decision decision) {
  const Press press = current_;
  current_ = Press{};
  if (press.eventMs == 0 || !calibrated_) return true;
  if (press.repeat) return false;
  const std::int64_t made = LatestMade(press);
  if (made < shownMs_) return false;
  return decision == Decision::Harmless || made >= shownMs_ + kMinimumViewingMs;
}

bool DecisionGate::LastPressBeforePaint() const {
  return current_.eventMs != 0 && calibrated_ && LatestMade(current_) < shownMs_;
}

}  // namespace velmora::ui
