#pragma once
// Progress and status shared by every long operation, and the small
// interface through which an operation asks its host (the window) to show
// them, in the operations' own terms. Operations never touch widgets, so
// their logic is tested, and run headless, with hosts of their own.
// Cancellation is the operation's own (stop_token.h).

#include <string>

namespace velmora {

struct ProgressState {
  double ProgressFraction = 0.0;
  std::string StatusText;  // UTF-8
  // The units the fraction counts, shown beside it as "k из N": the
  // fraction's own numerator and denominator. 0 of 0 when the operation
  // counts no units it knows the number of (a drop, the repeat search).
  int Done = 0;
  int Total = 0;
  void SetCount(int done, int total) {
    Done = done;
    Total = total;
  }
};

class BusyHost {
 public:
  virtual ~BusyHost() = default;

  virtual ProgressState& Progress() = 0;
  // Busy: the panel with the progress and Stop shows, and the rest of the
  // window (the pages, the preview) is disabled (pWait, pcMain, gbPreview).
  // No re-layout.
  virtual void SetBusy(bool on) = 0;
  // Lays the window out again at once (Resize of MainForm), ending with a repaint.
  virtual void ReLayout() = 0;
  // Brings the progress display up to date from Progress() (StatusRepaint).
  virtual void StatusRepaint() = 0;
  // Lets pending window events run. Hosts throttle this so that calling it
  // per unit of work costs nothing measurable.
  virtual void PumpEvents() = 0;
  // Enables the buttons that need a non-empty list (bNext, bGo) exactly when
  // the list holds an entry.
  virtual void CheckButtons() = 0;
};

}  // namespace velmora
