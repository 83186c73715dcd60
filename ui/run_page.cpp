// The comparison run in the window: the run's host calls and the decision
// handlers. RunDriver (ui/run_driver.h) runs the run from the event loop.

#include <QKeySequence>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

#include "ui/main_form.h"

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
  run_ = std::make_unique<velmora::ComparisonRun>(*Images, *this, &Pair);
  driver_ = std::make_unique<velmora::ui::RunDriver>(
      *run_,
      velmora::ui::RunDriver::Hooks{
          .guard = [this](const std::function<void()>& work) { Guard(work); },
          .pairWaits = [this] { bOk->setFocus(Qt::OtherFocusReason); },
          .finished =
              [this](const std::string& report) {
                // The run is over: its error report, then a pending close or queued drops.
                if (!report.empty() && showError) {
                  showError(velmora::ui::ErrorReportText(QString::fromStdString(report)));
                }
                OperationFinished();
              }},
      nullptr);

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
  driver_->Call([&] { run_->Start(); });
}

void TMainForm::sbOkClick(QObject*) {
  if (!driver_->DecisionIsFresh()) return;
  driver_->Call([&] { run_->Skip(); });
}

void TMainForm::sbDel1Click(QObject* Sender) {
  // bDel2 (Tag 2) deletes the second file; the handler acts on no other button.
  if (velmora::ui::Tag(Sender) != 2 || !driver_->DecisionIsFresh()) return;
  driver_->Call([&] { run_->DeleteSecond(); });
}

void TMainForm::bSwapClick(QObject*) {
  if (!driver_->DecisionIsFresh()) return;
  driver_->Call([&] { run_->Swap(); });
}

void TMainForm::DecisionWaitEnded() {
  driver_->Resume();
}

// --- What the run asks of the window ---

velmora::ComparisonSettings TMainForm::RunSettings() {
  return {sbPixCount->value(), sbPixFreq->value(), sbCorrel->value()};
}

std::string TMainForm::DecimalSeparator() {
  return velmora::ui::LocaleSeparator();
}

void TMainForm::ShowResultsPage() {
  pcMain->setCurrentWidget(tshResult);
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

velmora::Bitmap& TMainForm::PairBitmap(velmora::Side side) {
  return side == velmora::Side::First ? PairBitmap1 : PairBitmap2;
}

void TMainForm::ReportErrors(const std::string& message) {
  // Shown once the driver has stopped, so no slice runs under the message box.
  driver_->KeepReport(message);
}
