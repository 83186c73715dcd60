// The comparison run in the window: the run's host calls, the decision
// handlers and the driver that runs the run from the event loop in short
// slices and stops driving while a found pair waits for the user.

#include <QKeySequence>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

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

}  // namespace

void TMainForm::ConnectRunPage() {
  run_ = std::make_unique<velmora::ComparisonRun>(*Images, *this, &Pair, runOptions_);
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
}

// --- Handlers ---

void TMainForm::bGoClick(QObject*) {
  CallRun([&] { run_->Start(); });
}

void TMainForm::sbOkClick(QObject*) {
  CallRun([&] { run_->Skip(); });
}

void TMainForm::sbDel1Click(QObject* Sender) {
  CallRun([&] { run_->DeleteSecond(velmora::ui::Tag(Sender)); });
}

void TMainForm::bSwapClick(QObject*) {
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
  stI1->setToolTip(stI1->text());
  stI2->setToolTip(stI2->text());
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
