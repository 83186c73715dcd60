// The groups page: "Найти группы" runs the comparison collecting its pairs,
// the groups are shown with a mark per file, the marking commands, the
// keyboard (arrows, Space, Enter to compare with the reference in the pair
// viewer, Esc back), and "Удалить отмеченные" through the trash.

#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "engine/exif_orientation.h"
#include "engine/number_format.h"
#include "ui/error_report.h"
#include "ui/groups_model.h"
#include "ui/main_form.h"
#include "ui/texts.h"

namespace {

// Keys of the groups table, taken before the view's own handling.
class TableKeys final : public QObject {
 public:
  // Wraps a callback that decides, for each key press, whether the press was handled.
  TableKeys(std::function<bool(const QKeyEvent&)> key, QObject* parent)
      : QObject(parent), key_(std::move(key)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning true consumes the press, so the tree view never moves or acts on a key the
    // callback handled; other events pass on normally.
    if (event->type() == QEvent::KeyPress && key_(*static_cast<QKeyEvent*>(event))) return true;
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool(const QKeyEvent&)> key_;
};

// Gives BetterCopy the pixel count, the byte size and the modification time. The pixel count is
// computed in 64 bits so large dimensions cannot overflow.
velmora::CopyFacts FactsOf(const velmora::ListedFile& f) {
  return {static_cast<std::uint64_t>(f.Width) * static_cast<std::uint64_t>(f.Height), f.Size,
          f.ModifiedNs};
}

// Fills the caption, dimensions and byte size from the listed file for PairCaptionText, with the
// path as caption; other fields keep their defaults.
velmora::ImageEntry EntryOf(const velmora::ListedFile& f) {
  velmora::ImageEntry entry;
  entry.Caption = f.Path;
  entry.Width = f.Width;
  entry.Height = f.Height;
  entry.Size = f.Size;
  return entry;
}

}  // namespace

void TMainForm::ConnectGroupsPage() {
  // The model refreshes the info line after every mark change made in the table.
  groupsModel_ = new velmora::ui::GroupsModel(
      groups_, separator_, [this] { ShowGroupsInfo(); }, this);
  tvGroups->setModel(groupsModel_);
  QHeaderView* header = tvGroups->header();
  header->setSectionResizeMode(velmora::ui::GroupsModel::kFile, QHeaderView::Stretch);
  const QFontMetrics metrics(tvGroups->font());
  // Padding of two average characters plus 8 pixels on each fixed column.
  const int pad = 2 * metrics.averageCharWidth() + 8;
  // Each narrow column as wide as its header or its widest likely text.
  for (const auto& [column, widest] :
       {std::pair{velmora::ui::GroupsModel::kDimensions, velmora::texts::kWidestDimensions},
        {velmora::ui::GroupsModel::kSize, velmora::texts::kWidestSize},
        {velmora::ui::GroupsModel::kDate, "00.00.0000 00:00"},
        {velmora::ui::GroupsModel::kScore, velmora::texts::kReferenceMark}}) {
    header->setSectionResizeMode(column, QHeaderView::Fixed);
    const QString title = groupsModel_->headerData(column, Qt::Horizontal).toString();
    header->resizeSection(column, std::max(metrics.horizontalAdvance(QString::fromUtf8(widest)),
                                           metrics.horizontalAdvance(title)) +
                                      pad);
  }

  // Kept as a member; bDeleteMarkedClick skips the question when it is empty. No is the default
  // button, so a bare Enter keeps the files.
  confirmDelete = [this](const QString& question) {
    return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };
  OnClick(bMarkAllButBest, &TMainForm::bMarkAllButBestClick);
  OnClick(bClearMarks, &TMainForm::bClearMarksClick);
  OnClick(bInvertMarks, &TMainForm::bInvertMarksClick);
  OnClick(bDeleteMarked, &TMainForm::bDeleteMarkedClick);
  OnClick(bBackToGroups, &TMainForm::CloseGroupPair);

  tvGroups->installEventFilter(new TableKeys(
      [this](const QKeyEvent& key) {
        // With no current row, or with Ctrl or Alt held, the key goes to the view and to
        // shortcuts.
        const int row = tvGroups->currentIndex().isValid() ? tvGroups->currentIndex().row() : -1;
        if (row < 0 || key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        if (key.key() == Qt::Key_Space) {
          Guard([&] { groupsModel_->Toggle(row); });
          return true;
        }
        if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
          // Enter is consumed even when auto-repeated, but only the first press opens the pair, so
          // holding the key does not open it again.
          if (!key.isAutoRepeat()) Guard([&] { OpenGroupPair(row); });
          return true;
        }
        return false;
      },
      tvGroups));
  connect(tvGroups, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    // A double click on the file column, where the check box sits, opens nothing.
    if (index.column() != velmora::ui::GroupsModel::kFile)
      Guard([&] { OpenGroupPair(index.row()); });
  });
  // While a group's pair is on the viewer: Esc back, F whole or full size.
  auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), bBackToGroups);
  // Both shortcuts belong to the back button, which OpenGroupPair shows and CloseGroupPair hides.
  // Both ignore auto-repeat, so one press acts once.
  back->setAutoRepeat(false);
  connect(back, &QShortcut::activated, bBackToGroups, &QAbstractButton::click);
  auto* fit = new QShortcut(QKeySequence(Qt::Key_F), bBackToGroups);
  fit->setAutoRepeat(false);
  connect(fit, &QShortcut::activated, this,
          [this] { Guard([&] { review_->TogglePictureFit(); }); });
}

void TMainForm::bGroupsClick(QObject*) {
  remembered_.Save(*this);  // the settings this run uses are the last used
  // The old groups, their thumbnails and the table are emptied before the run starts.
  groups_.Clear();
  groupsModel_->Thumbnails().Forget();
  groupsModel_->Reload();
  groupsNote_.clear();
  groupsStopped_ = false;
  groupsRun_ = true;
  ShowGroupsInfo();
  // Every pair the run reports is added to the groups as it comes; ShowFoundGroups unhooks this
  // collector.
  run_->CollectPairs([this](const velmora::ImageEntry& first, const velmora::ImageEntry& second,
                            double score) { groups_.AddPair(first, second, score); });
  driver_->Call([&] { run_->Start(); });
}

void TMainForm::ShowFoundGroups(const velmora::RunSummary& summary) {
  groupsRun_ = false;
  // Collection is unhooked before Settle, so no pair arrives after the groups are settled.
  run_->CollectPairs(nullptr);
  groupsStopped_ = summary.Stopped;
  groups_.Settle();
  groupsModel_->Reload();
  ShowGroupsInfo();
  // The first row is selected and focused so the arrow keys and Space work at once.
  if (groupsModel_->rowCount() > 0) {
    tvGroups->setCurrentIndex(groupsModel_->index(0, 0));
    tvGroups->setFocus(Qt::OtherFocusReason);
  }
}

void TMainForm::ShowGroupsInfo() {
  const std::vector<velmora::FileGroup>& groups = groups_.Groups();
  int files = 0;
  // Each group counts its reference plus its others: groups with 3 and 1 others give 4 + 2 = 6
  // files.
  for (const velmora::FileGroup& g : groups) files += 1 + static_cast<int>(g.Others.size());
  QString text;
  if (!groups.empty()) {
    const int marked = groups_.MarkedCount();
    text = QString::fromUtf8(velmora::texts::kGroupsFoundFormat)
               .arg(groups.size())
               .arg(files)
               .arg(marked);
    if (marked > 0) {
      text +=
          QString::fromUtf8(velmora::texts::kMarkedSizeFormat)
              .arg(QString::fromStdString(velmora::SizeText(groups_.MarkedBytes(), separator_)));
    }
    text += QLatin1Char('.');
  } else if (groups_.Files().empty() && !groupsStopped_ && groupsNote_.isEmpty()) {
    text = QString::fromUtf8(velmora::texts::kGroupsHint);
  } else {
    // With a note, a deletion emptied the groups; without one, the search found none.
    text = QString::fromUtf8(groupsNote_.isEmpty() ? velmora::texts::kNoGroupsFound
                                                   : velmora::texts::kNoGroupsLeft);
  }
  if (groupsStopped_) text += QString::fromUtf8(velmora::texts::kGroupsStoppedNote);
  if (!groupsNote_.isEmpty()) text += QLatin1Char(' ') + groupsNote_;
  if (!groups.empty())
    text += QLatin1Char('\n') + QString::fromUtf8(velmora::texts::kKeysHintGroups);
  lGroupsInfo->setText(text);
  lGroupsInfo->setToolTip(velmora::ui::PlainToolTip(text));
  for (QPushButton* b : {bMarkAllButBest, bClearMarks, bInvertMarks})
    b->setEnabled(!groups.empty());
  // Deleting needs at least one mark; the marking commands only need groups.
  bDeleteMarked->setEnabled(groups_.MarkedCount() > 0);
}

void TMainForm::bMarkAllButBestClick(QObject*) {
  groups_.MarkAllButReferences();
  groupsModel_->MarksChanged();
  ShowGroupsInfo();
}

void TMainForm::bClearMarksClick(QObject*) {
  groups_.ClearMarks();
  groupsModel_->MarksChanged();
  ShowGroupsInfo();
}

void TMainForm::bInvertMarksClick(QObject*) {
  groups_.InvertMarks();
  groupsModel_->MarksChanged();
  ShowGroupsInfo();
}

void TMainForm::bDeleteMarkedClick(QObject*) {
  const int count = groups_.MarkedCount();
  if (count == 0 || run_->Active()) return;
  const QString question =
      QString::fromUtf8(velmora::texts::kDeleteMarkedQuestionFormat)
          .arg(count)
          .arg(QString::fromStdString(velmora::SizeText(groups_.MarkedBytes(), separator_)));
  if (confirmDelete && !confirmDelete(question)) return;
  // The current row is kept so the nearest row can be selected after the table shrinks; an invalid
  // index gives -1, which is later clamped to 0.
  const int row = tvGroups->currentIndex().row();
  const std::vector<velmora::FileProblem> problems = groups_.RemoveMarked();
  // The files gone leave the file list too, as a deletion on "Дубликаты" strikes them.
  std::unordered_set<std::string> gone;
  for (const velmora::ListedFile& f : groups_.Files()) {
    if (f.Gone) gone.insert(f.Path);
  }
  // Entries of the file list whose caption matches a path now gone are deleted the same way.
  for (int k = 0; k < Images->Count(); ++k) {
    if (gone.count(Images->At(k).Caption) != 0) Images->DeleteImage(k);
  }
  Images->PurgeDeleted();
  // The preview and the buttons are brought in line with the shorter file list before the groups
  // reload.
  ForgetVanishedPreview();
  CheckButtons();
  groupsModel_->Reload();
  groupsNote_ = QString::fromUtf8(velmora::texts::kMovedToTrashFormat)
                    .arg(count - static_cast<int>(problems.size()));
  ShowGroupsInfo();
  if (groupsModel_->rowCount() > 0) {
    tvGroups->setCurrentIndex(
        groupsModel_->index(std::clamp(row, 0, groupsModel_->rowCount() - 1), 0));
  }
  // Failures are reported only when an error display is connected.
  if (!problems.empty() && showError) {
    showError(velmora::ui::ErrorReportText(QString::fromStdString(
        velmora::ProblemReport(velmora::texts::kNotMovedHeading, problems))));
  }
}

void TMainForm::OpenGroupPair(int row) {
  // Only one pair can be open at a time, none during a run, and only for rows that exist.
  if (groupPairShown_ || run_->Active() || row < 0 || row >= groupsModel_->rowCount()) return;
  const velmora::ui::GroupsModel::Row& r = groupsModel_->RowAt(row);
  const velmora::FileGroup& group = groups_.Groups().at(static_cast<std::size_t>(r.Group));
  // A group with no other files has nothing to compare its reference with.
  if (group.Others.empty()) return;
  const velmora::GroupedFile other =
      r.Reference ? group.Others.front() : velmora::GroupedFile{r.File, r.Score};
  const velmora::ListedFile& first = groups_.Files()[static_cast<std::size_t>(group.Reference)];
  const velmora::ListedFile& second = groups_.Files()[static_cast<std::size_t>(other.File)];
  // Both decoded before anything changes: a file that fails leaves the page as it was.
  velmora::Bitmap pictures[2];
  velmora::DecodeUprightJpegFile(std::filesystem::path(first.Path), pictures[0]);
  velmora::DecodeUprightJpegFile(std::filesystem::path(second.Path), pictures[1]);

  // The visibility of the end-of-run label is saved so CloseGroupPair can restore it.
  runEndWasShown_ = lRunEnd->isVisible();
  groupPairShown_ = true;
  groupPairRow_ = row;
  SetPageLock(1);
  Pair.FileName(velmora::Side::First) = first.Path;
  Pair.FileName(velmora::Side::Second) = second.Path;
  // BetterCopy may name neither side, and then neither caption is flagged.
  const std::optional<velmora::Side> better = velmora::BetterCopy(FactsOf(first), FactsOf(second));
  review_->SetPairCaptions(
      velmora::PairCaptionText(first.Path, EntryOf(first), {pictures[0].Width, pictures[0].Height},
                               other.Score, separator_, better == velmora::Side::First),
      velmora::PairCaptionText(second.Path, EntryOf(second),
                               {pictures[1].Width, pictures[1].Height}, other.Score, separator_,
                               better == velmora::Side::Second));
  review_->ClearPairPictures(true);
  // The decoded pictures move into the viewer; CloseGroupPair takes them back.
  review_->TakePair(std::move(pictures[0]), std::move(pictures[1]), nullptr, nullptr);
  review_->gbImage1->setVisible(true);
  review_->gbImage2->setVisible(true);
  lRunEnd->setVisible(false);
  bBackToGroups->setVisible(true);
  pcMain->setCurrentWidget(tshResult);
  Resize();
  bBackToGroups->setFocus(Qt::OtherFocusReason);
}

void TMainForm::CloseGroupPair(QObject*) {
  // A second close, as from Esc after the button, does nothing.
  if (!groupPairShown_) return;
  groupPairShown_ = false;
  bBackToGroups->setVisible(false);
  velmora::Bitmap pictures[2];
  // The pictures are taken back into locals and freed when this returns.
  review_->GivePairBack(pictures);
  review_->SetPairCaptions(std::string(), std::string());
  lRunEnd->setVisible(runEndWasShown_);
  SetPageLock(0);
  pcMain->setCurrentWidget(tshGroups);
  Resize();
  // The row that was opened is selected again if it still exists.
  if (groupPairRow_ >= 0 && groupPairRow_ < groupsModel_->rowCount()) {
    tvGroups->setCurrentIndex(groupsModel_->index(groupPairRow_, 0));
  }
  tvGroups->setFocus(Qt::OtherFocusReason);
}
