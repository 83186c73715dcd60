/*
 * Tracks running long operations through a depth count kept by Scope objects; a run that holds the
 * page lock also counts as active. When an operation ends, Finished either fires a pending close
 * or schedules delivery of queued drops. Each delivery happens from the event loop and takes one
 * drop at a time.
 */
#include "ui/long_operations.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace velmora::ui {

LongOperations::LongOperations(QObject* context, Hooks hooks)
    : context_(context), hooks_(std::move(hooks)) {}

LongOperations::Scope::Scope(LongOperations& operations) : operations_(operations) {
  ++operations_.depth_;
}

LongOperations::Scope::~Scope() {
  --operations_.depth_;
  operations_.Finished();
}

bool LongOperations::Active() const {
  return depth_ > 0 || (hooks_.runLocked && hooks_.runLocked());
}

void LongOperations::Finished() {
  // Does nothing while any operation is still running.
  if (Active()) return;
  // A pending close wins; queued drops are left undelivered.
  if (quitPending_) {
    quitPending_ = false;
    if (hooks_.close) hooks_.close();
    return;
  }
  // The flag keeps several endings from queuing more than one delivery.
  if (!pendingDrops_.empty() && !deliveryScheduled_) {
    // Delivered from the event loop, once the finishing handler has returned.
    deliveryScheduled_ = true;
    QMetaObject::invokeMethod(
        context_,
        [this] {
          deliveryScheduled_ = false;
          DeliverNextDrop();
        },
        Qt::QueuedConnection);
  }
}

bool LongOperations::MayClose() {
  if (!Active()) return true;
  quitPending_ = true;
  return false;
}

void LongOperations::QueueDrop(Paths paths) {
  // An empty drop is never queued.
  if (paths.empty()) return;
  pendingDrops_.push_back(std::move(paths));
  Finished();
}

void LongOperations::DeliverNextDrop() {
  // Something may have started since scheduling; the drop then waits for the next Finished.
  if (Active() || pendingDrops_.empty()) return;
  Paths paths = std::move(pendingDrops_.front());
  pendingDrops_.pop_front();
  if (hooks_.deliverDrop) hooks_.deliverDrop(std::move(paths));
}

}  // namespace velmora::ui
