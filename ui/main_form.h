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

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/bitmap.h"
#include "engine/sample_layout.h"
#include "imagelist/image_list.h"
#include "imagelist/progress.h"
#include "search/comparison_run.h"
#include "search/pair_state.h"
#include "search/pair_viewer_layout.h"
#include "search/run_host.h"
#include "ui/anchor_layout.h"
#include "ui/controls.h"
#include "ui/decision_gate.h"
#include "ui/error_report.h"

class QAbstractButton;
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
class QToolButton;

// The program's web page, opened from the About page.
inline constexpr char kProgramPageAddress[] = "https://velmora.example/soft/?id=008";

class TMainForm : public QWidget, public velmora::RunHost {
  Q_OBJECT
 public:
  // Sets MainForm to the new window first, builds every control and ends
  // with FormCreate.
  TMainForm();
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

  // --- Page "Обработка" ---
  velmora::ui::PageControl* pcProcessMode = nullptr;
  QWidget* tshPExpert = nullptr;
  QWidget* tshPQuick = nullptr;
  QPushButton* bGo = nullptr;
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
  QGroupBox* gbImage1 = nullptr;
  velmora::ui::StaticText* stI1 = nullptr;
  QFrame* pImage1 = nullptr;
  QPushButton* bSwap = nullptr;
  QFrame* pImage_1 = nullptr;
  QFrame* Panel1 = nullptr;
  QScrollBar* Img1_sH = nullptr;
  QScrollBar* Img1_sV = nullptr;
  velmora::ui::ImageView* Image1 = nullptr;
  QGroupBox* gbImage2 = nullptr;
  velmora::ui::StaticText* stI2 = nullptr;
  QFrame* pImage2 = nullptr;
  QPushButton* bDel2 = nullptr;
  QPushButton* bOk = nullptr;
  QFrame* pImage_2 = nullptr;
  QFrame* Panel2 = nullptr;
  QScrollBar* Img2_sH = nullptr;
  QScrollBar* Img2_sV = nullptr;
  velmora::ui::ImageView* Image2 = nullptr;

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

  // The two sub-page tab icons (32 × 22): expert, quick setup.
  QList<QPixmap> ilIcons;

  // --- State shared with the operations ---
  int SignatureSize = 0;
  velmora::Bitmap PairBitmap1;
  velmora::Bitmap PairBitmap2;
  // Visible parts of the pair, 24 bits per pixel (blue, green, red bytes).
  static constexpr QImage::Format kViewBitmapFormat = QImage::Format_BGR888;
  QImage ViewBitmap1;
  QImage ViewBitmap2;
  velmora::ProgressState ProgressValues;
  // The pair in hand; the comparison run works on this very state.
  velmora::PairState Pair;
  bool ScrollSyncLock = false;
  // The list the operations work on; lvImages shows it.
  velmora::ImageList* Images = nullptr;
  // The preview's own direction tables: repainting never touches a run's.
  velmora::DirectionTables PreviewTables;

  // --- Seams to the desktop (replaced by tests) ---
  // Shows the error report; the default is a critical message box.
  std::function<void(const QString&)> showError;
  // Hands an address or a file to the desktop; result not examined.
  std::function<void(const QUrl&)> openUrl;
  // The file-open dialog: chosen files in the dialog's order, nullopt when cancelled.
  std::function<std::optional<std::vector<std::filesystem::path>>()> openFiles;

  // PageLock is the Tag of pcMain: non-zero refuses the user's page changes.
  int PageLock() const;
  void SetPageLock(int value) override;

  // Run FormResize / FormPaint before they return.
  void Resize();
  void Repaint() override;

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
  void lvImagesSelectItem(QObject* Sender, int Item, bool Selected);
  void lvImagesDblClick(QObject* Sender);
  void WMDropFiles(std::vector<std::filesystem::path> Paths);
  void bGoClick(QObject* Sender);
  void sbOkClick(QObject* Sender);
  void sbDel1Click(QObject* Sender);
  void bSwapClick(QObject* Sender);
  void Img1_sHChange(QObject* Sender);
  void LayoutPairViewer();
  void PaintPairViewer();
  // Called when Stop ends a wait for a pair decision, so a paused run can go on.
  void DecisionWaitEnded();

  // --- BusyHost ---
  velmora::ProgressState& Progress() override { return ProgressValues; }
  void SetBusy(bool on) override;
  void ReLayout() override { Resize(); }
  void StatusRepaint() override;
  void PumpEvents() override;
  void CheckButtons() override;

  // --- RunHost (run_page.cpp) ---
  velmora::ComparisonSettings RunSettings() override;
  std::string DecimalSeparator() override;
  void SelectPage(int index) override;
  void SetPairCaptions(const std::string& first, const std::string& second) override;
  void ShowDecisionButtons(bool visible) override;
  void ClearPairPictures(bool toOnePixel) override;
  void DisableViewerBars() override;
  velmora::Bitmap& PairBitmap(int side) override;
  void ReportErrors(const std::string& message) override;

  // The comparison run; active from the click on bGo until the lock is released.
  const velmora::ComparisonRun& Run() const { return *run_; }
  // Whether the event loop is driving the run (false while a pair waits).
  bool RunDriven() const;

  // --- Error report ---
  // Runs a handler; an exception it lets escape is reported through showError.
  template <typename Handler>
  void Guard(Handler&& handler) noexcept {
    velmora::ui::RunGuarded(showError, std::forward<Handler>(handler));
  }

  // --- Long operations ---
  // Marks a long operation as running for its lifetime. While one runs (or
  // while PageLock is set), a close request only marks the quit as pending
  // and drops are queued.
  class OperationScope {
   public:
    explicit OperationScope(TMainForm& form);
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

   private:
    TMainForm& form_;
  };
  bool LongOperationActive() const;
  // Long operations that do not run inside an OperationScope (a run driven
  // by the event loop) call this when they end: a pending close happens now,
  // queued drops are delivered next.
  void OperationFinished();
  bool QuitPending() const { return quitPending_; }
  int PendingDropCount() const { return static_cast<int>(pendingDrops_.size()); }
  // Queues one drop's paths; delivered to WMDropFiles once the window is idle.
  void QueueDrop(std::vector<std::filesystem::path> paths);

  // The pair viewer takes a picture panel out of the filling layout (it
  // keeps its place and gets its size set directly) and FormResize puts it back.
  void SetFilling(QWidget* panel, bool fill);
  // Gives a control its place at once and lays out what lies inside it by
  // the same rules; the place is kept until the next FormResize.
  void SetBounds(QWidget* control, QRect bounds);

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
  void BuildAboutPage();
  void BuildBusyPanel();
  void ConnectHandlers();
  // The run's driver and the keys of the page "Дубликаты" (run_page.cpp).
  void ConnectRunPage();
  // One slice of the run, from the driver's zero-interval timer.
  void RunSlice();
  // Calls into the run, then keeps the driver in step with it (also when the
  // call threw): the timer runs exactly while the run has work to do.
  void CallRun(const std::function<void()>& call);
  void FollowRun();
  // Input timing (run_page.cpp): every press and click is noted as it
  // passes, and a decision is taken only from a press made after its pair
  // was painted.
  void NoteInput(const QEvent* event);
  static std::int64_t InputClockMs();
  bool DecisionIsFresh();
  // One picture of the pair viewer (pair_viewer.cpp): side 0 or 1.
  void LayoutViewerSide(int side);
  void PaintViewerSide(int side);

  // The layout of one container: its children with their rules.
  struct ContainerLayout {
    QWidget* parent;
    velmora::ui::AnchorLayout layout;
    std::vector<QWidget*> children;
  };
  // Declares a container with its designed size; children placed later.
  void Container(QWidget* parent, QSize designed, QMargins dockInsets = {});
  // Registers `child` in its parent's layout and sets its designed geometry.
  template <typename W>
  W* Place(W* child, velmora::ui::LayoutRule rule, QRect designed) {
    PlaceWidget(child, rule, designed);
    return child;
  }
  void PlaceWidget(QWidget* child, velmora::ui::LayoutRule rule, QRect designed);
  // Applies the rules of every container (or of those inside `root`),
  // parents before children.
  void ApplyLayouts(QWidget* root = nullptr);
  std::pair<ContainerLayout*, int> Find(QWidget* child);
  void SetDesignedRect(QWidget* child, QRect rect);

  // Handler wiring through the error report.
  // `longOperation`: the handler runs a long operation (adding, the run), so
  // it runs inside an OperationScope.
  void OnClick(QAbstractButton* button, void (TMainForm::*handler)(QObject*),
               bool longOperation = false);
  void OnChange(QScrollBar* bar, void (TMainForm::*handler)(QObject*));
  bool FilterEditKey(QObject* edit, const QString& text);
  void DeliverNextDrop();

  std::vector<std::unique_ptr<ContainerLayout>> layouts_;
  std::unique_ptr<velmora::ComparisonRun> run_;
  QTimer* runTimer_ = nullptr;
  // Error report of the run, shown once the run is over and no longer driven.
  std::string runReport_;
  velmora::PairViewerLayout viewerLayout_;
  velmora::ui::DecisionGate decisionGate_;
  struct LastPress {
    std::uint64_t timestampMs = 0;  // 0: none, or made by the program
    bool autoRepeat = false;
  };
  LastPress lastPress_;
  int operationDepth_ = 0;
  bool quitPending_ = false;
  std::deque<std::vector<std::filesystem::path>> pendingDrops_;
  bool dropDeliveryScheduled_ = false;
  QElapsedTimer pumpClock_;
  bool inFormResize_ = false;
  bool inPaintEvent_ = false;
  bool suppressFormPaint_ = false;
  int formPaintCount_ = 0;
};

// The program's window; set before its construction finishes.
extern TMainForm* MainForm;
