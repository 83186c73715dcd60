#pragma once
// Progress, status and cancellation shared by every long operation, and the
// small interface through which an operation asks its host (the window) to
// show them. Operations never touch widgets directly, so their logic is tested
// with a scripted host.

#include <string>

namespace velmora {

struct ProgressState {
  double ProgressFraction = 0.0;
  std::string StatusText;  // UTF-8
  bool StopRequested = false;
};

class BusyHost {
 public:
  virtual ~BusyHost() = default;

  virtual ProgressState& Progress() = 0;
  // pWait visible := on; pcMain and gbPreview enabled := !on. No re-layout.
  virtual void SetBusy(bool on) = 0;
  // Resize of MainForm: FormResize at once, ending with a repaint.
  virtual void ReLayout() = 0;
  // Brings the status controls up to date from Progress().
  virtual void StatusRepaint() = 0;
  // Lets pending window events run. Hosts throttle this so that calling it
  // per unit of work costs nothing measurable.
  virtual void PumpEvents() = 0;
  // Enables bNext and bGo exactly when the list holds an entry.
  virtual void CheckButtons() = 0;
};

}  // namespace velmora
