#pragma once
// Drives a comparison run from the window's event loop: a zero-interval timer
// runs the run's slices while it has work to do. While a found pair waits for
// the user, a second one runs short slices of the run's look-ahead (the next
// pair found and its pictures decoded) until that is done; then nothing runs
// (and nothing is polled) while the user looks at the pair. It also keeps
// the decisions honest: every press and release of the application's keys
// and buttons is noted as it passes, and a decision counts only when
// DecisionGate lets the press behind it decide.

#include <QObject>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <string>

#include "search/comparison_run.h"
#include "ui/decision_gate.h"

class QEvent;
class QTimer;

namespace velmora::ui {

class RunDriver : public QObject {
 public:
  struct Hooks {
    // Runs a piece of work as an event handler: an escaping error is reported.
    std::function<void(const std::function<void()>&)> guard;
    // A found pair (or the pair swapped) waits: it is to be on the screen
    // when this returns.
    std::function<void()> pairWaits;
    // A mouse press made before the waiting pair was painted, at this place
    // on the screen: it decides nothing, but the window may still owe it
    // what it meant (a click on the Stop square hidden since).
    std::function<void(QPoint globalPos)> pressBeforePaint;
    // The run is over and no longer driven: its report (empty when there is
    // none), to be shown now.
    std::function<void(const std::string& report)> finished;
  };
  RunDriver(ComparisonRun& run, Hooks hooks, QObject* parent);

  // Calls into the run (Start, a decision, Stop), then keeps the timer in
  // step with it, also when the call threw: the timer runs exactly while the
  // run has work to do.
  void Call(const std::function<void()>& call);
  // Takes up driving after the run changed state by itself (Stop ended a wait).
  void Resume() { Follow(); }
  // Whether the event loop is driving the run (false while a pair waits).
  bool Driven() const;
  // Whether the press behind the decision being handled may decide the pair
  // on screen (DecisionGate). The press is used up by the decision.
  bool DecisionIsFresh(Decision decision);
  // The run's error report, shown once the run is over and no longer driven.
  void KeepReport(const std::string& report) { report_ = report; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Slice();
  void AheadSlice();
  void Follow();
  static std::int64_t ClockMs();

  ComparisonRun& run_;
  Hooks hooks_;
  QTimer* timer_;
  QTimer* ahead_;
  DecisionGate gate_;
  std::string report_;
};

}  // namespace velmora::ui
