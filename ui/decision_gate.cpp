#include "ui/decision_gate.h"

namespace velmora::ui {
namespace {

// No event waits this long to be delivered: a larger gap means the window
// system's clock wrapped around (X11 counts 32 bits of milliseconds) or was
// reset, and the offset is learnt afresh.
constexpr std::int64_t kClockJumpMs = std::int64_t{1} << 31;

}  // namespace

void DecisionGate::Seen(std::uint64_t eventMs, std::int64_t nowMs) {
  if (eventMs == 0) return;
  const std::int64_t offset = nowMs - static_cast<std::int64_t>(eventMs);
  if (!calibrated_ || offset < offsetMs_ || offset - offsetMs_ > kClockJumpMs) {
    offsetMs_ = offset;
    calibrated_ = true;
  }
}

bool DecisionGate::MayDecide(std::uint64_t eventMs, bool autoRepeat) const {
  if (autoRepeat) return false;
  if (eventMs == 0 || !calibrated_) return true;
  // The latest moment the press can have been made, on the gate's clock.
  return static_cast<std::int64_t>(eventMs) + offsetMs_ >= shownMs_;
}

}  // namespace velmora::ui
