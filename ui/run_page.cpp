// The comparison run in the window: the run's host calls, the decision
// handlers and the driver that runs the run from the event loop in short
// slices and stops driving while a found pair waits for the user.

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <utility>

#include "ui/main_form.h"

using velmora::StepResult;

namespace {

// The captions break lines with a carriage return; the label breaks on a line feed.
QString CaptionText(const std::string& utf8) {
  return QString::fromStdString(utf8).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// A key that clicks `button`; like the button it only works while the
// button is shown and enabled.
void ClickOnKey(QAbstractButton* button, const QKeySequence& key) {
  auto* shortcut = new QShortcut(key, button);
  shortcut->setAutoRepeat(false);
  QObject::connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
}

// Sees every event of the application before it is delivered, and lets it pass.
class InputWatcher final : public QObject {
 public:
  InputWatcher(std::function<void(const QEvent*)> note, QObject* parent)
      : QObject(parent), note_(std::move(note)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    note_(event);
    return false;
  }

 private:
  std::function<void(const QEvent*)> note_;
};

}  // namespace

void TMainForm::ConnectRunPage() {
  run_ = std::make_unique<velmora::ComparisonRun>(*Images, *this, &Pair);
  runTimer_ = new QTimer(this);
  runTimer_->setInterval(0);
  connect(runTimer_, &QTimer::timeout, this, [this] { RunSlice(); });

  // Keys for reviewing many pairs. Tab goes Skip, Delete, Swap; Space and
  // Enter press the focused button, and Skip has the focus for every pair.
  for (QPushButton* b : {bOk, bDel2, bSwap}) b->setAutoDefault(true);
  setTabOrder(bOk, bDel2);
  setTabOrder(bDel2, bSwap);
  ClickOnKey(bOk, QKeySequence(Qt::Key_Right));
  ClickOnKey(bOk, QKeySequence(Qt::Key_N));
  ClickOnKey(bDel2, QKeySequence(Qt::Key_Delete));
  ClickOnKey(bSwap, QKeySequence(Qt::Key_S));
  ClickOnKey(sbBreak, QKeySequence(Qt::Key_Escape));

  // Every press and click of the application passes here first, so the
  // decision it leads to can tell when it was made.
  QCoreApplication::instance()->installEventFilter(
      new InputWatcher([this](const QEvent* event) { NoteInput(event); }, this));
}

void TMainForm::NoteInput(const QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto* input = static_cast<const QInputEvent*>(event);
      const std::int64_t now = InputClockMs();
      decisionGate_.Seen(input->timestamp(), now);
      const auto* key =
          event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick
              ? nullptr
              : static_cast<const QKeyEvent*>(event);
      lastPress_ = {input->timestamp(), key != nullptr && key->isAutoRepeat()};
      break;
    }
    default:
      break;
  }
}

std::int64_t TMainForm::InputClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool TMainForm::DecisionIsFresh() {
  // The press behind this decision is used up by it.
  const LastPress press = std::exchange(lastPress_, LastPress{});
  return decisionGate_.MayDecide(press.timestampMs, press.autoRepeat);
}

// --- Handlers ---

void TMainForm::bGoClick(QObject*) {
  CallRun([&] { run_->Start(); });
}

void TMainForm::sbOkClick(QObject*) {
  if (!DecisionIsFresh()) return;
  CallRun([&] { run_->Skip(); });
}

void TMainForm::sbDel1Click(QObject* Sender) {
  if (!DecisionIsFresh()) return;
  CallRun([&] { run_->DeleteSecond(velmora::ui::Tag(Sender)); });
}

void TMainForm::bSwapClick(QObject*) {
  if (!DecisionIsFresh()) return;
  CallRun([&] { run_->Swap(); });
}

void TMainForm::DecisionWaitEnded() {
  FollowRun();
}

void TMainForm::RunSlice() {
  Guard([&] { CallRun([&] { run_->Step(); }); });
}

// --- Driving the run ---

bool TMainForm::RunDriven() const {
  return runTimer_->isActive();
}

void TMainForm::CallRun(const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
    FollowRun();
    throw;
  }
  FollowRun();
}

void TMainForm::FollowRun() {
  if (run_->Active() && !run_->Waiting()) {
    if (!runTimer_->isActive()) runTimer_->start();
    return;
  }
  runTimer_->stop();
  if (run_->Waiting()) {
    // The pair (or the pair swapped) has just been painted.
    decisionGate_.Shown(InputClockMs());
    bOk->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The run is over: its error report, then a pending close or queued drops.
  if (!runReport_.empty()) {
    const std::string report = std::move(runReport_);
    runReport_.clear();
    if (showError) showError(velmora::ui::ErrorReportText(QString::fromStdString(report)));
  }
  OperationFinished();
}

// --- What the run asks of the window ---

velmora::ComparisonSettings TMainForm::RunSettings() {
  return {sbPixCount->value(), sbPixFreq->value(), sbCorrel->value()};
}

std::string TMainForm::DecimalSeparator() {
  return velmora::ui::LocaleSeparator();
}

void TMainForm::SelectPage(int index) {
  pcMain->setCurrentIndex(index);
}

void TMainForm::SetPairCaptions(const std::string& first, const std::string& second) {
  stI1->setText(CaptionText(first));
  stI2->setText(CaptionText(second));
  // The whole caption stays readable as a tool tip when a long path is shortened.
  stI1->setToolTip(velmora::ui::PlainToolTip(stI1->text()));
  stI2->setToolTip(velmora::ui::PlainToolTip(stI2->text()));
}

void TMainForm::ShowDecisionButtons(bool visible) {
  for (QPushButton* b : {bSwap, bDel2, bOk}) b->setVisible(visible);
}

void TMainForm::ClearPairPictures(bool toOnePixel) {
  for (velmora::ui::ImageView* image : {Image1, Image2}) {
    image->ClearPicture();
    if (toOnePixel) image->resize(1, 1);
  }
}

void TMainForm::DisableViewerBars() {
  for (QScrollBar* bar : {Img1_sH, Img1_sV, Img2_sH, Img2_sV}) bar->setEnabled(false);
}

velmora::Bitmap& TMainForm::PairBitmap(int side) {
  return side == 1 ? PairBitmap1 : PairBitmap2;
}

void TMainForm::ReportErrors(const std::string& message) {
  // Shown once the driver has stopped, so no slice runs under the message box.
  runReport_ = message;
}
