// The comparison run in the window: the run's host calls and the decision
// handlers. RunDriver (ui/run_driver.h) runs the run from the event loop.

#include <QGroupBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

#include "ui/main_form.h"
#include "ui/texts.h"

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
  driver_ = std::make_unique<velmora::ui::RunDriver>(
      *run_,
      velmora::ui::RunDriver::Hooks{
          .guard =
              [this](const std::function<void()>& work) {
                Guard([&] {
                  // A slice takes no input and paints nothing until it ends
                  // (or shows a pair): the busy state's page control is set
                  // then, once (SetBusy). Ending a pair and showing the next
                  // one in the same slice then leaves the page control as it
                  // was, instead of making every control on it paint again.
                  struct Hold {
                    TMainForm& form;
                    explicit Hold(TMainForm& f) : form(f) { form.busyHeld_ = true; }
                    ~Hold() {
                      form.busyHeld_ = false;
                      form.ApplyBusy();
                    }
                  } hold(*this);
                  work();
                });
              },
          .pairWaits =
              [this] {
                ShowPairStanding();
                ApplyBusy();
                bOk->setFocus(Qt::OtherFocusReason);
                PaintNow();
              },
          .pressBeforePaint =
              [this](QPoint at) {
                // A click on the Stop square made while the pair was being
                // prepared arrives after the square was hidden. It still
                // counts, as a Stop during the work does: the pair stays for
                // its decision, and the run ends after it.
                if (QRect(sbBreak->mapToGlobal(QPoint(0, 0)), sbBreak->size()).contains(at)) {
                  run_->RequestStop(/*keepPair=*/true);
                }
              },
          .finished =
              [this](const std::string& report) {
                ApplyBusy();
                // The run is over: what became of it, its error report, then a
                // pending close or queued drops.
                if (groupsRun_) {
                  ShowFoundGroups(run_->Summary());
                } else {
                  ShowRunEnd(run_->Summary());
                }
                ForgetVanishedPreview();
                if (!report.empty() && showError) {
                  showError(velmora::ui::ErrorReportText(QString::fromStdString(report)));
                }
                OperationFinished();
              }},
      nullptr);
  ConnectPairViewer();

  // Keys for reviewing many pairs. Tab goes Skip, Delete, Swap; Space and
  // Enter press the focused button, and Skip has the focus for every pair.
  for (QPushButton* b : {bOk, bDel2, bSwap}) b->setAutoDefault(true);
  setTabOrder(bOk, bDel2);
  setTabOrder(bDel2, bSwap);
  ClickOnKey(bOk, QKeySequence(Qt::Key_Right));
  ClickOnKey(bOk, QKeySequence(Qt::Key_N));
  ClickOnKey(bDel2, QKeySequence(Qt::Key_Delete));
  ClickOnKey(bDel2, QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  ClickOnKey(bSwap, QKeySequence(Qt::Key_S));
  ClickOnKey(bKeep, QKeySequence(Qt::Key_B));
  ClickOnKey(bKeep, QKeySequence(Qt::SHIFT | Qt::Key_B));
  setTabOrder(bSwap, bKeep);
  ClickOnKey(sbBreak, QKeySequence(Qt::Key_Escape));
  // While a pair waits the Stop square is hidden; Esc stops the run all the
  // same (the pair counts as skipped). bOk is shown exactly then.
  auto* stopWhileWaiting = new QShortcut(QKeySequence(Qt::Key_Escape), bOk);
  stopWhileWaiting->setAutoRepeat(false);
  connect(stopWhileWaiting, &QShortcut::activated, this,
          [this] { Guard([&] { sbBreakClick(sbBreak); }); });
  // F shows the whole pictures or full size again; so does a double click on
  // either picture, and the wheel over one scrolls both (the event filter).
  auto* fit = new QShortcut(QKeySequence(Qt::Key_F), bOk);
  fit->setAutoRepeat(false);
  connect(fit, &QShortcut::activated, this, [this] { Guard([&] { TogglePictureFit(); }); });
  for (QWidget* image : {static_cast<QWidget*>(Image1), static_cast<QWidget*>(Image2)}) {
    image->installEventFilter(this);
  }
}

void TMainForm::ShowRunEnd(const velmora::RunSummary& summary) {
  // A run of fewer than two entries shows nothing and leaves nothing to say.
  if (pcMain->currentWidget() != tshResult) return;
  const QString title = QString::fromUtf8(summary.Stopped ? velmora::texts::kRunStopped
                                                          : velmora::texts::kRunFinished);
  QString counts = QString::fromUtf8(velmora::texts::kRunCountsFormat)
                       .arg(summary.PairsShown)
                       .arg(summary.FilesTrashed);
  if (summary.FilesDeleted > 0) {
    counts += QString::fromUtf8(velmora::texts::kRunForGoodFormat).arg(summary.FilesDeleted);
  }
  lRunEnd->setText(title + QLatin1Char('\n') + counts);
  PlaceResultsNote();
  lRunEnd->setVisible(true);
}

// --- Handlers ---

velmora::Disposal TMainForm::HeldDisposal() {
  // Shift with the key or the button deletes for good, as in file managers.
  return QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)
             ? velmora::Disposal::ForGood
             : velmora::Disposal::ToTrash;
}

void TMainForm::bGoClick(QObject*) {
  remembered_.Save(*this);  // the settings this run uses are the last used
  groupsRun_ = false;
  run_->CollectPairs(nullptr);
  lRunEnd->setVisible(false);
  driver_->Call([&] { run_->Start(); });
}

void TMainForm::sbOkClick(QObject*) {
  if (!driver_->DecisionIsFresh(velmora::ui::Decision::Harmless)) return;
  driver_->Call([&] { run_->Skip(); });
}

void TMainForm::sbDel1Click(QObject* Sender) {
  // bDel2 (Tag 2) deletes the second file; the handler acts on no other button.
  if (velmora::ui::Tag(Sender) != 2 ||
      !driver_->DecisionIsFresh(velmora::ui::Decision::Destructive)) {
    return;
  }
  driver_->Call([&] { run_->DeleteSecond(HeldDisposal()); });
}

void TMainForm::bSwapClick(QObject*) {
  if (!driver_->DecisionIsFresh(velmora::ui::Decision::Harmless)) return;
  driver_->Call([&] { run_->Swap(); });
}

void TMainForm::bKeepClick(QObject*) {
  if (!driver_->DecisionIsFresh(velmora::ui::Decision::Destructive)) return;
  driver_->Call([&] { run_->KeepBetter(HeldDisposal()); });
}

void TMainForm::ShowPairStanding() {
  // Equal copies leave nothing to choose: the button is there but cannot be pressed.
  bKeep->setEnabled(run_->BetterSide().has_value());
  QString text =
      QString::fromUtf8(velmora::texts::kPairNumberFormat).arg(run_->Summary().PairsShown);
  if (const std::optional<long long> left = run_->PairsLeftAtMost()) {
    text += *left == 0 ? QString::fromUtf8(velmora::texts::kLastPair)
                       : QString::fromUtf8(velmora::texts::kPairsLeftFormat).arg(*left);
  }
  lPairCount->setText(text);
  lPairCount->setToolTip(text);
}

void TMainForm::DecisionWaitEnded() {
  driver_->Resume();
}

// --- What the run asks of the window ---

velmora::ComparisonSettings TMainForm::RunSettings() {
  return {sbPixCount->value(), sbPixFreq->value(), sbCorrel->value()};
}

std::string TMainForm::DecimalSeparator() {
  return separator_;
}

void TMainForm::ShowResultsPage() {
  // A run for groups works on the page it shows its groups on.
  if (groupsRun_) {
    pcMain->setCurrentWidget(tshGroups);
    return;
  }
  // The page's two halves come with the first run; until then it says what to do.
  gbImage1->setVisible(true);
  gbImage2->setVisible(true);
  lRunEnd->setVisible(false);
  pcMain->setCurrentWidget(tshResult);
}

void TMainForm::PlaceResultsNote() {
  if (gbImage1->isHidden()) {
    // The fresh page: the note in its middle.
    lRunEnd->setGeometry(QRect(8, 0, std::max(0, tshResult->width() - 16), tshResult->height()));
  } else {
    // Over the left half's empty view, inside its frame.
    const QRect view = pImage_1->geometry().translated(gbImage1->pos());
    lRunEnd->setGeometry(view.adjusted(8, 0, -8, 0));
  }
  lRunEnd->raise();
}

void TMainForm::SetPairCaptions(const std::string& first, const std::string& second) {
  stI1->setText(CaptionText(first));
  stI2->setText(CaptionText(second));
  // The whole caption stays readable as a tool tip when a long path is shortened.
  stI1->setToolTip(velmora::ui::PlainToolTip(stI1->text()));
  stI2->setToolTip(velmora::ui::PlainToolTip(stI2->text()));
}

void TMainForm::ShowDecisionButtons(bool visible) {
  for (QWidget* w : std::initializer_list<QWidget*>{bSwap, bDel2, bOk, bKeep, lPairCount}) {
    w->setVisible(visible);
  }
}

void TMainForm::ClearPairPictures(bool toOnePixel) {
  // The pictures change after this: nothing may be scaled from them any more.
  run_->Pictures().CancelViews();
  for (int k = 0; k < 2; ++k) {
    fitPictures_[k] = QImage();
    pairViews_[k] = nullptr;
    fitSmooth_[k] = false;
    fitRequested_[k] = QSize();
    ++fitTicket_[k];
  }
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
