#pragma once
// The program's one window: four pages (files, settings and start, found
// pairs, about), the busy panel over them, and the state the long operations
// share with it. Controls and handlers keep the names the rest of the program
// uses for them; every control's objectName is its member name.

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/bitmap.h"
#include "engine/sample_layout.h"
#include "imagelist/adding.h"
#include "imagelist/image_list.h"
#include "imagelist/progress.h"
#include "search/comparison_run.h"
#include "search/file_groups.h"
#include "search/pair_state.h"
#include "search/run_host.h"
#include "ui/anchor_layout.h"
#include "ui/controls.h"
#include "ui/error_report.h"
#include "ui/form_layout.h"
#include "ui/long_operations.h"
#include "ui/pair_review_page.h"
#include "ui/remembered_state.h"
#include "ui/run_driver.h"

class QAbstractButton;
class QFileDialog;
class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTableView;
class QTimer;
class QTreeView;
class QToolButton;

namespace velmora::ui {
class GroupsModel;
class ImageListModel;
}  // namespace velmora::ui

class TMainForm : public QWidget, public velmora::RunHost {
  Q_OBJECT
 public:
  // Sets MainForm to the new window first, builds every control and ends
  // with FormCreate. `runOptions`: how comparison runs do their heavy work
  // (the signature cache among it).
  explicit TMainForm(velmora::RunOptions runOptions = {});
  ~TMainForm() override;

  // --- Page "Файлы" ---
  velmora::ui::PageControl* pcMain = nullptr;
  QWidget* tshFiles = nullptr;
  QWidget* tshProcess = nullptr;
  QWidget* tshResult = nullptr;
  QWidget* tshAbout = nullptr;
  QTableView* lvImages = nullptr;
  QGroupBox* gbPreview = nullptr;
  velmora::ui::ImageView* iPreview = nullptr;
  QPushButton* bAdd = nullptr;
  QPushButton* bDel = nullptr;
  QPushButton* bErase = nullptr;
  QPushButton* bNext = nullptr;
  QPushButton* bExit = nullptr;
  // What the last add did: the rows it brought and the files it passed over.
  QLabel* lAddResult = nullptr;

  // --- Page "Обработка" ---
  velmora::ui::PageControl* pcProcessMode = nullptr;
  QWidget* tshPExpert = nullptr;
  QWidget* tshPQuick = nullptr;
  QPushButton* bGo = nullptr;
  // "Найти группы", beside bGo: the same run, its pairs shown as groups.
  QPushButton* bGroups = nullptr;
  QGroupBox* gbPixCount = nullptr;
  QScrollBar* sbPixCount = nullptr;
  QLineEdit* edPixCount = nullptr;
  QGroupBox* gbPixFreq = nullptr;
  QScrollBar* sbPixFreq = nullptr;
  QLineEdit* edPixFreq = nullptr;
  QGroupBox* gbCorrel = nullptr;
  QScrollBar* sbCorrel = nullptr;
  QLineEdit* edCorrel = nullptr;
  QGroupBox* gbPixels = nullptr;
  velmora::ui::ImageView* Image3 = nullptr;
  QToolButton* sbCh1 = nullptr;
  QToolButton* sbCh2 = nullptr;
  QToolButton* sbCh3 = nullptr;
  QButtonGroup* presetGroup = nullptr;  // radio behaviour of sbCh1..sbCh3
  velmora::ui::StaticText* stCh1 = nullptr;
  velmora::ui::StaticText* stCh2 = nullptr;
  velmora::ui::StaticText* stCh3 = nullptr;

  // --- Page "Дубликаты" ---
  // The pair viewer, its captions and decision buttons (tshResult itself).
  velmora::ui::PairReviewPage& review() const { return *review_; }

  // What the results page says of the run: how it ended (lRunEnd, in the
  // middle of the page once it is over) and that a close waits for it
  // (lClosePending, along its top).
  QLabel* lRunEnd = nullptr;
  QLabel* lClosePending = nullptr;

  // --- Page "Группы" ---
  QWidget* tshGroups = nullptr;
  QFrame* pGroupsBar = nullptr;
  QPushButton* bMarkAllButBest = nullptr;
  QPushButton* bClearMarks = nullptr;
  QPushButton* bInvertMarks = nullptr;
  QPushButton* bDeleteMarked = nullptr;
  QTreeView* tvGroups = nullptr;
  // What the page says of the groups and the marks, or what to do.
  QLabel* lGroupsInfo = nullptr;
  // In the left bar of "Дубликаты" while a group's file is compared with its reference.
  QPushButton* bBackToGroups = nullptr;

  // --- Page "О программе" ---
  QFrame* pAbout = nullptr;
  velmora::ui::ImageView* iAbout = nullptr;
  velmora::ui::StaticText* stWWW = nullptr;

  // --- Busy panel ---
  QFrame* pWait = nullptr;
  QLabel* lProcess = nullptr;
  QProgressBar* pbProcess = nullptr;
  QLabel* lProc = nullptr;
  QToolButton* sbBreak = nullptr;
  // Above the bar: how many of how many units are done ("120 из 198").
  QLabel* lCount = nullptr;

  // The two sub-page tab icons (32 × 22): expert, quick setup.
  QList<QPixmap> ilIcons;

  // --- State shared with the operations ---
  int SignatureSize = 0;
  velmora::ProgressState ProgressValues;
  // The pair in hand; the comparison run works on this very state.
  velmora::PairState Pair;
  // The list the operations work on; lvImages shows it through its model.
  velmora::ImageList* Images = nullptr;

  // --- Seams to the desktop (replaced by tests) ---
  // Shows the error report; the default is a critical message box.
  std::function<void(const QString&)> showError;
  // Hands the program's web address to the desktop; result not examined.
  std::function<void(const QUrl&)> openUrl;
  // Opens a listed file with the desktop's program for it; a desktop that
  // has none, or fails, is reported through showError.
  std::function<void(const std::filesystem::path&)> openFile;
  // Asks before "Удалить отмеченные" moves files; the default is a question box.
  std::function<bool(const QString&)> confirmDelete;
  // The file-open dialog: chosen files in the dialog's order, nullopt when cancelled.
  std::function<std::optional<std::vector<std::filesystem::path>>()> openFiles;

  // PageLock is the Tag of pcMain: non-zero refuses the user's page changes.
  int PageLock() const;
  void SetPageLock(int value);

  // Run FormResize / FormPaint before they return.
  void Resize();
  void Repaint();
  // Paints the window on the screen before returning (Repaint leaves that to
  // the event loop).
  void PaintNow();

  // --- Handlers of the window and its pages ---
  void FormCreate(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void FormResize(QObject* Sender);
  void FormPaint(QObject* Sender);
  void pcMainChanging(QObject* Sender, bool& AllowChange);
  void bNextClick(QObject* Sender);
  void bExitClick(QObject* Sender);
  void stWWWClick(QObject* Sender);
  void sbPixCountChange(QObject* Sender);
  void edPixCountKeyPress(QObject* Sender, QChar& Key);
  void edCorrelKeyPress(QObject* Sender, QChar& Key);
  void sbCh1Click(QObject* Sender);
  void sbBreakClick(QObject* Sender);
  void DrawSamplePreview();

  // --- Handlers filled by the list, adding, run and viewer work ---
  void bAddClick(QObject* Sender);
  void bDelClick(QObject* Sender);
  void bEraseClick(QObject* Sender);
  // True when the row's picture is now in the preview.
  bool lvImagesSelectItem(QObject* Sender, int Item, bool Selected);
  void lvImagesDblClick(QObject* Sender);
  // Empties the preview.
  void ClearPreview();
  // Runs one add (by the dialog or by drop) and says on the page how many
  // rows it brought and how many files it passed over.
  void AddCounted(const std::function<void(const velmora::PassedOver&)>& add);
  // After a run: a preview of a file that is gone (the run deleted it) is
  // cleared, so the page never shows a picture no file holds any more.
  void ForgetVanishedPreview();
  void WMDropFiles(std::vector<std::filesystem::path> Paths);
  void bGoClick(QObject* Sender);
  void sbOkClick(QObject* Sender);
  void sbDel1Click(QObject* Sender);
  void bSwapClick(QObject* Sender);
  void bKeepClick(QObject* Sender);
  // What the page says of the pair shown: how far the review has come.
  void ShowPairStanding();
  // Whether "Оставить лучшую" can be pressed: one copy of the pair is better.
  void ShowBetterCopy(std::optional<velmora::Side> better);
  // Where a deletion asked for now goes: for good while Shift is held.
  static velmora::Disposal HeldDisposal();
  // The groups page (groups_page.cpp).
  void bGroupsClick(QObject* Sender);
  void bMarkAllButBestClick(QObject* Sender);
  void bClearMarksClick(QObject* Sender);
  void bInvertMarksClick(QObject* Sender);
  void bDeleteMarkedClick(QObject* Sender);
  // Enter on a row: its file beside its group's reference in the pair
  // viewer (the reference's row: beside the group's next file).
  void OpenGroupPair(int row);
  // Esc or bBackToGroups: back to the row the pair was opened from.
  void CloseGroupPair(QObject* Sender = nullptr);
  bool GroupPairShown() const { return groupPairShown_; }
  // Whether the pair viewer shows a pair: one the run waits on, or a group's.
  bool PairOnViewer() const { return Pair.AwaitingDecision || runPairShown_ || groupPairShown_; }
  const velmora::FoundGroups& Groups() const { return groups_; }
  velmora::ui::GroupsModel* GroupsTable() const { return groupsModel_; }
  // Called when Stop ends a wait for a pair decision, so a paused run can go on.
  void DecisionWaitEnded();

  // --- BusyHost ---
  velmora::ProgressState& Progress() override { return ProgressValues; }
  void SetBusy(bool on) override;
  void ReLayout() override { Resize(); }
  void StatusRepaint() override;
  void PumpEvents() override;
  void CheckButtons() override;

  // The decimal separator of every number the window shows or reads: the
  // user's locale's, taken once when the window is made.
  const std::string& Separator() const { return separator_; }

  // --- RunHost (run_page.cpp) ---
  velmora::ComparisonSettings RunSettings() override;
  std::string DecimalSeparator() override;
  void SetPageLocked(bool locked) override { SetPageLock(locked ? 1 : 0); }
  void ShowResultsPage() override;
  void ShowPair(velmora::PairView pair) override;
  void SwapShownPair(velmora::PairCaptions captions) override;
  void HidePair(velmora::Bitmap (&pictures)[2]) override;
  void ReportErrors(const std::string& message) override;

  // The comparison run; active from the click on bGo until the lock is released.
  const velmora::ComparisonRun& Run() const { return *run_; }
  // Whether the event loop is driving the run (false while a pair waits).
  bool RunDriven() const { return driver_->Driven(); }

  // --- Error report ---
  // Runs a handler; an exception it lets escape is reported through showError.
  template <typename Handler>
  void Guard(Handler&& handler) noexcept {
    velmora::ui::RunGuarded(showError, std::forward<Handler>(handler));
  }

  // --- Long operations (ui/long_operations.h) ---
  // Marks a long operation as running for its lifetime. While one runs (or
  // while PageLock is set), a close request only marks the quit as pending
  // and drops are queued.
  class OperationScope : public velmora::ui::LongOperations::Scope {
   public:
    explicit OperationScope(TMainForm& form) : Scope(form.operations_) {}
  };
  bool LongOperationActive() const { return operations_.Active(); }
  // Long operations that do not run inside an OperationScope (a run driven
  // by the event loop) call this when they end: a pending close happens now,
  // queued drops are delivered next.
  void OperationFinished() { operations_.Finished(); }
  bool QuitPending() const { return operations_.QuitPending(); }
  int PendingDropCount() const { return operations_.PendingDropCount(); }
  // Queues one drop's paths; delivered to WMDropFiles once the window is idle.
  void QueueDrop(std::vector<std::filesystem::path> paths) {
    operations_.QueueDrop(std::move(paths));
  }

  // The pair viewer takes a picture panel out of the filling layout (it
  // keeps its place and gets its size set directly) and FormResize puts it back.
  void SetFilling(QWidget* panel, bool fill) { layout_.SetFilling(panel, fill); }
  // Gives a control its place at once and lays out what lies inside it by
  // the same rules; the place is kept until the next FormResize.
  void SetBounds(QWidget* control, QRect bounds) { layout_.SetBounds(control, bounds); }

  // Keeps the window's place, the fit view choice and the last settings used
  // between launches in `state`'s file: puts what it holds on the window
  // now, and writes it again when a run starts and when the window closes.
  void Remember(velmora::ui::RememberedState state);

  // How many times FormPaint has run; lets checks see repaints happen.
  int FormPaintCount() const { return formPaintCount_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Builds the controls of each page (main_form_build.cpp).
  void BuildWindow();
  void BuildFilesPage();
  void BuildProcessPage();
  void BuildResultPage();
  void BuildGroupsPage();
  void BuildAboutPage();
  void BuildBusyPanel();
  void ConnectHandlers();
  // The run, its driver and the keys of the page "Дубликаты" (run_page.cpp).
  void ConnectRunPage();
  void ConnectGroupsPage();
  // The groups page's line: the groups, the files and the marks.
  void ShowGroupsInfo();
  // After a run of "Найти группы": the groups made and shown.
  void ShowFoundGroups(const velmora::RunSummary& summary);
  // The results page's word on the run once it is over.
  void ShowRunEnd(const velmora::RunSummary& summary);
  // Places lRunEnd: in the middle of the page before the first run, over the
  // left half's view after one.
  void PlaceResultsNote();

  // Declares a container with its designed size; children placed later.
  void Container(QWidget* parent, QSize designed, QMargins dockInsets = {}) {
    layout_.Container(parent, designed, dockInsets);
  }
  // Registers `child` in its parent's layout and sets its designed geometry.
  template <typename W>
  W* Place(W* child, velmora::ui::LayoutRule rule, QRect designed) {
    layout_.Place(child, rule, designed);
    return child;
  }

  // Handler wiring through the error report.
  // `longOperation`: the handler runs a long operation (adding, the run), so
  // it runs inside an OperationScope.
  void OnClick(QAbstractButton* button, void (TMainForm::*handler)(QObject*),
               bool longOperation = false);
  void OnChange(QScrollBar* bar, void (TMainForm::*handler)(QObject*));
  bool FilterEditKey(QObject* edit, const QString& text);

  velmora::RunOptions runOptions_;
  const std::string separator_ = velmora::ui::LocaleSeparator();
  std::unique_ptr<velmora::ImageList> imageList_;
  velmora::ui::ImageListModel* imagesModel_ = nullptr;  // lvImages' view of the list
  velmora::ui::FormLayout layout_;
  velmora::ui::LongOperations operations_;
  std::unique_ptr<velmora::ComparisonRun> run_;
  // An adding's cancellation (and its repeat search's): each adding clears it
  // as it starts and reads it between files.
  velmora::StopToken addingStop_;
  std::unique_ptr<velmora::ui::RunDriver> driver_;
  velmora::FoundGroups groups_;
  velmora::ui::GroupsModel* groupsModel_ = nullptr;
  velmora::ui::PairReviewPage* review_ = nullptr;  // tshResult
  bool groupsRun_ = false;                         // the run in hand collects its pairs for groups
  bool groupsStopped_ = false;                     // the last groups run was stopped
  bool runPairShown_ = false;                      // the run's pair is on the viewer
  bool groupPairShown_ = false;                    // a group's pair is on the viewer
  int groupPairRow_ = -1;                          // the row it was opened from
  bool runEndWasShown_ = false;                    // lRunEnd was up when the group's pair came
  QString groupsNote_;                             // what the last deletion did
  std::filesystem::path previewFile_;              // the file iPreview shows, if any
  velmora::ui::RememberedState remembered_;
  QElapsedTimer pumpClock_;
  bool inFormResize_ = false;
  bool inPaintEvent_ = false;
  // The busy state asked for last, and whether the page control takes it
  // only when the run's slice ends (ApplyBusy).
  bool busy_ = false;
  bool busyHeld_ = false;
  void ApplyBusy();
  int formPaintCount_ = 0;
  // What the sample preview last showed, so that a repaint that changes
  // nothing costs nothing (the picture's cacheKey tells whether someone else
  // has changed it since).
  struct SamplePreviewKey {
    int width = -1, height = -1, points = 0, directions = 0;
    qint64 picture = 0;
    bool operator==(const SamplePreviewKey&) const = default;
  };
  SamplePreviewKey samplePreviewDrawn_;
};

namespace velmora::ui {
// The open dialog of "Добавить файлы": several existing files, the JPEG
// filter first and chosen, then all files.
// Its sizes are shown with `separator`, the window's.
std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent, const std::string& separator);
}  // namespace velmora::ui

// The program's window; set before its construction finishes.
extern TMainForm* MainForm;
