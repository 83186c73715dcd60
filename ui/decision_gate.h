#pragma once
// Whether the press behind a decision may decide the pair on screen.
//
// The next pair appears milliseconds after a decision, sooner than anyone can
// see it, so a decision counts only when
// - it comes from a fresh press: the key or button was released and pressed
//   again, and the press was made after the pair was painted. A key held
//   down never decides again, whatever the toolkit says of its repeats: X11
//   repeats a held key as a release and a press with one time, and Qt marks
//   them as a repeat only when it sees both together, which fails exactly
//   while the window is busy with the next pair. So every key's presses and
//   releases are followed by the window system's own times;
// - for a destructive decision (Delete, and any later deletion of many files
//   at once), the press was made at least kMinimumViewingMs after the paint;
//   a sooner press is dropped, not kept for later.
// A click (on release of a button or of Space) is judged by the press that
// began it.
//
// Input events carry the window system's time of the event, in its own clock
// (X11 and Wayland count milliseconds of their own). The gate learns how that
// clock lies against its own from the events it sees: each event arrives
// after it was made, so the smallest "arrival minus event time" bounds the
// clocks' offset, and a press whose time plus that offset lies before the
// paint was certainly made before it.

#include <cstdint>
#include <unordered_map>

namespace velmora::ui {

// How long a pair must have been on the screen before a press may delete a
// file of it: a simple visual reaction takes about 200 ms, a choice longer.
inline constexpr std::int64_t kMinimumViewingMs = 300;

enum class Decision {
  Harmless,     // skip, swap: nothing is lost when it comes too soon
  Destructive,  // delete: needs the minimum viewing time
};

class DecisionGate {
 public:
  // A key or a mouse button; the same input always gets the same value.
  using Input = std::int64_t;
  static Input Key(std::int64_t code) { return code; }
  static Input Button(std::int64_t button) { return -1 - button; }

  // An input event made at `eventMs` (the window system's clock; 0 when the
  // program made it) arrived at `nowMs` (the gate's clock). `repeatFlag`:
  // the toolkit marked it as the repeat of a held key. The same event may be
  // told more than once (it passes each widget it is offered to).
  void Pressed(Input input, std::uint64_t eventMs, bool repeatFlag, std::int64_t nowMs);
  void Released(Input input, std::uint64_t eventMs, bool repeatFlag, std::int64_t nowMs);
  // The application lost the keyboard: releases may go elsewhere, so no key
  // counts as held any more.
  void Forget() { inputs_.clear(); }

  // A pair was painted at `nowMs`.
  void Shown(std::int64_t nowMs) { shownMs_ = nowMs; }

  // Whether the press behind the event being handled (the last press, or for
  // a release the press that began it) may decide the pair shown last. The
  // press is used up. A decision without any press (made by the program)
  // may.
  bool MayDecide(Decision decision);
  // Whether the last press told was made before the pair shown last was painted.
  bool LastPressBeforePaint() const;

 private:
  struct Press {
    std::uint64_t eventMs = 0;  // 0: none, or made by the program
    bool repeat = false;        // a held key's repeat
  };
  struct InputState {
    bool down = false;  // pressed and not released since
    std::uint64_t pressMs = 0;
    std::uint64_t releaseMs = 0;
    Press last;   // the last press
    Press began;  // the press that began what a release ends: the last one not marked a repeat
  };

  void Seen(std::uint64_t eventMs, std::int64_t nowMs);
  // Learns from an event of `input`; its state, or null for an event the
  // program made.
  InputState* Told(Input input, std::uint64_t eventMs, std::int64_t nowMs);
  // The latest moment, on the gate's clock, `press` can have been made.
  std::int64_t LatestMade(const Press& press) const;

  bool calibrated_ = false;
  std::int64_t offsetMs_ = 0;  // at most arrival - event time, over all events seen
  std::int64_t shownMs_ = 0;
  std::unordered_map<Input, InputState> inputs_;
  Press current_;  // the press behind the event being handled
};

}  // namespace velmora::ui
