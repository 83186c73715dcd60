/*
 * Runs a comparison run in slices from the Qt event loop, using two zero-interval timers. Follow
 * runs after every step and every host call made through Call, and reads the run's Active and
 * Waiting state. While the run has work and no pair waits, timer_ runs Step. While a pair waits,
 * ahead_ runs LookAhead, and the gate is told when the pair was shown. The application-wide filter
 * passes each key and button press and release to DecisionGate, which MayDecide then consults.
 */
#include "ui/run_driver.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <chrono>
#include <utility>

namespace velmora::ui {

RunDriver::RunDriver(ComparisonRun& run, Hooks hooks, QObject* parent)
    : QObject(parent),
      run_(run),
      hooks_(std::move(hooks)),
      timer_(new QTimer(this)),
      ahead_(new QTimer(this)) {
  timer_->setInterval(0);
  connect(timer_, &QTimer::timeout, this, [this] { Slice(); });
  ahead_->setInterval(0);
  connect(ahead_, &QTimer::timeout, this, [this] { AheadSlice(); });
  // Every press and click of the application passes here first, so the
  // decision it leads to can tell when it was made.
  QCoreApplication::instance()->installEventFilter(this);
}

void RunDriver::Slice() {
  // Going through Call makes Follow run after each Step, so the timer stops as soon as the run
  // waits or ends.
  hooks_.guard([&] { Call([&] { run_.Step(); }); });
}

void RunDriver::AheadSlice() {
  // Short slices: a key pressed meanwhile waits for one at most.
  constexpr std::chrono::milliseconds kAheadSlice{8};
  bool more = false;
  hooks_.guard([&] { more = run_.LookAhead(kAheadSlice); });
  // Once LookAhead reports nothing left, the timer stops, so nothing is polled while the user
  // looks at the pair.
  if (!more) ahead_->stop();
}

void RunDriver::Call(const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
    // Follow runs on the error path too, so the timers match the run's state before the error is
    // rethrown to guard.
    Follow();
    throw;
  }
  Follow();
}

bool RunDriver::Driven() const {
  return timer_->isActive();
}

void RunDriver::Follow() {
  if (!run_.Waiting()) ahead_->stop();
  if (run_.Active() && !run_.Waiting()) {
    if (!timer_->isActive()) timer_->start();
    return;
  }
  timer_->stop();
  if (run_.Waiting()) {
    ahead_->start();
    // The pair (or the pair swapped) is painted now, and from then on a
    // press may decide it.
    if (hooks_.pairWaits) hooks_.pairWaits();
    // The time is taken after pairWaits has painted the pair, so only presses made after that may
    // decide it.
    gate_.Shown(ClockMs());
    return;
  }
  // The report is cleared as it is handed over, so a later Follow does not show it again.
  const std::string report = std::exchange(report_, std::string());
  if (hooks_.finished) hooks_.finished(report);
}

bool RunDriver::eventFilter(QObject*, QEvent* event) {
  // A zero scan code falls back to the Qt key code with bit 32 set, which no 32-bit scan code can
  // equal; key 0x41 becomes 0x100000041.
  const auto key = [](const QKeyEvent* e) {
    // The key itself, not what it means under the modifiers held.
    return DecisionGate::Key(e->nativeScanCode() != 0 ? std::int64_t{e->nativeScanCode()}
                                                      : (std::int64_t{1} << 32) | e->key());
  };
  const auto button = [](const QMouseEvent* e) { return DecisionGate::Button(e->button()); };
  switch (event->type()) {
    case QEvent::KeyPress:
    // ShortcutOverride also counts as a press, so a key taken by a shortcut still reaches the
    // gate.
    case QEvent::ShortcutOverride: {
      const auto* e = static_cast<const QKeyEvent*>(event);
      gate_.Pressed(key(e), e->timestamp(), e->isAutoRepeat(), ClockMs());
      break;
    }
    case QEvent::KeyRelease: {
      const auto* e = static_cast<const QKeyEvent*>(event);
      gate_.Released(key(e), e->timestamp(), e->isAutoRepeat(), ClockMs());
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto* e = static_cast<const QMouseEvent*>(event);
      gate_.Pressed(button(e), e->timestamp(), false, ClockMs());
      if (event->type() == QEvent::MouseButtonPress && run_.Waiting() &&
          gate_.LastPressBeforePaint() && hooks_.pressBeforePaint) {
        hooks_.pressBeforePaint(e->globalPosition().toPoint());
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      const auto* e = static_cast<const QMouseEvent*>(event);
      gate_.Released(button(e), e->timestamp(), false, ClockMs());
      break;
    }
    case QEvent::ApplicationDeactivate:
      // Held keys and buttons are forgotten, since their releases may go to another application.
      gate_.Forget();
      break;
    default:
      break;
  }
  // The filter only observes: every event still reaches its target.
  return false;
}

std::int64_t RunDriver::ClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool RunDriver::DecisionIsFresh(Decision decision) {
  return gate_.MayDecide(decision);
}

}  // namespace velmora::ui
