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
  hooks_.guard([&] { Call([&] { run_.Step(); }); });
}

void RunDriver::AheadSlice() {
  // Short slices: a key pressed meanwhile waits for one at most.
  constexpr std::chrono::milliseconds kAheadSlice{8};
  bool more = false;
  hooks_.guard([&] { more = run_.LookAhead(kAheadSlice); });
  if (!more) ahead_->stop();
}

void RunDriver::Call(const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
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
    gate_.Shown(ClockMs());
    return;
  }
  const std::string report = std::exchange(report_, std::string());
  if (hooks_.finished) hooks_.finished(report);
}

bool RunDriver::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto* input = static_cast<const QInputEvent*>(event);
      gate_.Seen(input->timestamp(), ClockMs());
      const bool key =
          event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
      lastPress_ = {input->timestamp(),
                    key && static_cast<const QKeyEvent*>(event)->isAutoRepeat()};
      if (event->type() == QEvent::MouseButtonPress && run_.Waiting() && input->timestamp() != 0 &&
          !gate_.MayDecide(input->timestamp(), false) && hooks_.pressBeforePaint) {
        hooks_.pressBeforePaint(static_cast<const QMouseEvent*>(event)->globalPosition().toPoint());
      }
      break;
    }
    default:
      break;
  }
  return false;
}

std::int64_t RunDriver::ClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool RunDriver::DecisionIsFresh() {
  const Press press = std::exchange(lastPress_, Press{});
  return gate_.MayDecide(press.timestampMs, press.autoRepeat);
}

}  // namespace velmora::ui
