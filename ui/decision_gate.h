#pragma once
// Whether a key press or click may decide the pair on screen: only one made
// after that pair was painted, and never the auto-repeat of a held key. A
// second press queued while the next pair was being prepared would otherwise
// decide a pair the user has not seen.
//
// Input events carry the window system's time of the press, in its own clock
// (X11 and Wayland count milliseconds of their own). The gate learns how that
// clock lies against its own from the events it sees: each event arrives
// after it was made, so the smallest "arrival minus event time" bounds the
// clocks' offset, and a press whose time plus that offset lies before the
// paint was certainly made before it.

#include <cstdint>

namespace velmora::ui {

class DecisionGate {
 public:
  // An input event made at `eventMs` (its own clock; 0 when unknown) arrived
  // at `nowMs` (the gate's clock).
  void Seen(std::uint64_t eventMs, std::int64_t nowMs);
  // A pair was painted at `nowMs`.
  void Shown(std::int64_t nowMs) { shownMs_ = nowMs; }
  // Whether the press made at `eventMs` may decide the pair shown last. An
  // event without a time (made by the program, not the window system) may.
  bool MayDecide(std::uint64_t eventMs, bool autoRepeat) const;

 private:
  bool calibrated_ = false;
  std::int64_t offsetMs_ = 0;  // at most arrival - event time, over all events seen
  std::int64_t shownMs_ = 0;
};

}  // namespace velmora::ui
