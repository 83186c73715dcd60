// The comparison run in the window: the run's host calls and the decision
// handlers. RunDriver (ui/run_driver.h) runs the run from the event loop.

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "ui/main_form.h"
#include "ui/make_controls.h"
#include "ui/texts.h"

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
                review_->bOk->setFocus(Qt::OtherFocusReason);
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
  review_->UsePictureLoader(&run_->Pictures());
  review_->ConnectKeys();
  velmora::ui::ClickOnKey(sbBreak, QKeySequence(Qt::Key_Escape));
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
  QString text =
      QString::fromUtf8(velmora::texts::kPairNumberFormat).arg(run_->Summary().PairsShown);
  if (const std::optional<long long> left = run_->PairsLeftAtMost()) {
    text += *left == 0 ? QString::fromUtf8(velmora::texts::kLastPair)
                       : QString::fromUtf8(velmora::texts::kPairsLeftFormat).arg(*left);
  }
  review_->lPairCount->setText(text);
  review_->lPairCount->setToolTip(text);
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
  review_->gbImage1->setVisible(true);
  review_->gbImage2->setVisible(true);
  lRunEnd->setVisible(false);
  pcMain->setCurrentWidget(tshResult);
}

void TMainForm::PlaceResultsNote() {
  if (review_->gbImage1->isHidden()) {
    // The fresh page: the note in its middle.
    lRunEnd->setGeometry(QRect(8, 0, std::max(0, tshResult->width() - 16), tshResult->height()));
  } else {
    // Over the left half's empty view, inside its frame.
    const QRect view = review_->pImage_1->geometry().translated(review_->gbImage1->pos());
    lRunEnd->setGeometry(view.adjusted(8, 0, -8, 0));
  }
  lRunEnd->raise();
}

void TMainForm::ShowPair(velmora::PairView pair) {
  review_->TakePair(std::move(pair.Pictures[0]), std::move(pair.Pictures[1]),
                    std::move(pair.Views[0]), std::move(pair.Views[1]));
  review_->SetPairCaptions(pair.Captions.Text[0], pair.Captions.Text[1]);
  review_->ShowDecisionButtons(true);
  ShowBetterCopy(pair.Captions.Better);
  runPairShown_ = true;
  Resize();
}

void TMainForm::SwapShownPair(velmora::PairCaptions captions) {
  review_->SwapSides();
  Resize();
  review_->SetPairCaptions(captions.Text[0], captions.Text[1]);
  ShowBetterCopy(captions.Better);
}

void TMainForm::ShowBetterCopy(std::optional<velmora::Side> better) {
  // Equal copies leave nothing to choose: the button is there but cannot be pressed.
  review_->bKeep->setEnabled(better.has_value());
}

void TMainForm::HidePair(velmora::Bitmap (&pictures)[2]) {
  review_->ShowDecisionButtons(false);
  review_->GivePairBack(pictures);
  runPairShown_ = false;
  Repaint();
  review_->SetPairCaptions(std::string(), std::string());
}

void TMainForm::ReportErrors(const std::string& message) {
  // Shown once the driver has stopped, so no slice runs under the message box.
  driver_->KeepReport(message);
}
