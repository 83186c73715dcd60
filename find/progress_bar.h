#pragma once
// The progress of velmora-find on a terminal: one line per phase, drawn over
// itself at most ten times a second, ended when the next phase begins.

#include <chrono>
#include <cstdio>
#include <string>

namespace velmora::find {

// Where a phase stands.
struct ProgressPoint {
  std::string Label;     // the phase, in the window's status text
  double Share = -1;     // done, 0..1; negative when the end is not known
  long long Done = 0;    // files done, of
  long long Total = 0;   // the files the phase reads; 0: the phase counts no files
};

class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kRedrawInterval = std::chrono::milliseconds(100);

  // Draws on `out` (standard error, a terminal `columns` wide); draws
  // nothing at all when not `enabled`.
  ProgressBar(std::FILE* out, bool enabled, int columns);

  // The phase's progress at `now`. Drawn when the last drawing is at least
  // kRedrawInterval old; a new phase first ends the line of the one before.
  void Show(const ProgressPoint& point, Clock::time_point now);
  // Takes the line off the screen, so that other output can use it; the
  // next drawing puts it back.
  void Hide();
  // Ends the line of the phase (with its latest state), leaving it on the screen.
  void Finish();

  bool Enabled() const { return enabled_; }

 private:
  void Draw(Clock::time_point now);
  void EndLine();
  std::string Line(Clock::time_point now) const;

  std::FILE* out_;
  bool enabled_;
  int columns_;
  bool started_ = false;  // a phase was shown
  ProgressPoint point_;
  Clock::time_point phaseStart_{};
  Clock::time_point pointTime_{};  // when point_ was shown
  Clock::time_point lastDraw_{};
  bool lineDrawn_ = false;  // the phase has a line on the terminal
  bool onScreen_ = false;   // and it is not hidden
};

// "m:ss" or "h:mm:ss".
std::string DurationText(double seconds);

}  // namespace velmora::find
