// The window's life: construction and FormCreate, layout on every resize,
// painting, the page lock, the About page, the busy state, closing while a
// long operation runs, and file drops.

#include "ui/main_form.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include <optional>
#include <utility>

#include "engine/number_format.h"
#include "engine/signature.h"
#include "ui/file_url.h"
#include "ui/image_list_model.h"
#include "ui/texts.h"

TMainForm* MainForm = nullptr;

namespace {

// What the window frame adds to the client area (outer 692 × 532 at start).
constexpr QSize kFrameExtra(8, 27);

}  // namespace

TMainForm::TMainForm(velmora::RunOptions runOptions)
    : QWidget(nullptr),
      runOptions_(std::move(runOptions)),
      imageList_(std::make_unique<velmora::ImageList>()),
      operations_(this, {// A group's pair locks the pages too, but holds no operation.
                         .runLocked = [this] { return PageLock() != 0 && !groupPairShown_; },
                         .close = [this] { close(); },
                         .deliverDrop =
                             [this](std::vector<std::filesystem::path> paths) {
                               OperationScope operation(*this);
                               Guard([&] { WMDropFiles(std::move(paths)); });
                             }}) {
  // FormCreate and what it triggers may already use MainForm.
  MainForm = this;
  Images = imageList_.get();
  BuildWindow();
  ConnectHandlers();
  if (QScreen* s = screen()) {
    const QRect avail = s->availableGeometry();
    const QSize outer = size() + kFrameExtra;
    move(avail.x() + (avail.width() - outer.width()) / 2,
         avail.y() + (avail.height() - outer.height()) / 2);
  }
  Guard([&] { FormCreate(this); });
}

TMainForm::~TMainForm() {
  Guard([&] { FormDestroy(this); });
  review_->Unhook();
  // The model watches the list, which goes with the members before the Qt
  // children are deleted, so it must go first.
  lvImages->setModel(nullptr);
  delete imagesModel_;
  imagesModel_ = nullptr;
  if (MainForm == this) MainForm = nullptr;
}

// --- Start-up and shutdown ---

void TMainForm::FormCreate(QObject*) {
  setAcceptDrops(true);
  SignatureSize = velmora::kSignatureSize;
  Resize();
  // Applies the first preset, so the settings start there.
  sbCh1->click();
  review_->Start(screen() ? screen()->geometry().size() : QSize());
}

void TMainForm::FormDestroy(QObject*) {
  review_->Release();
}

// --- Layout ---

void TMainForm::Resize() {
  FormResize(this);
}

void TMainForm::FormResize(QObject*) {
  const bool outer = !inFormResize_;
  inFormResize_ = true;
  struct Reset {
    bool& flag;
    bool outer;
    ~Reset() {
      if (outer) flag = false;
    }
  } reset{inFormResize_, outer};

  review_->FillViews();
  // The docking and anchoring rules follow the new size first, as the
  // toolkit would before telling the window it was resized.
  layout_.Apply();

  const int W = tshResult->width();
  review_->PlaceHalves(W);

  const int left = (width() - pWait->width()) / 2;
  const int top = (height() - pWait->height()) / 2;
  layout_.Reposition(pWait, QRect(left, top, pWait->width(), pWait->height()));

  // The results page's notes: what to do, or how the run ended, and a
  // waiting close along its top.
  PlaceResultsNote();
  lClosePending->setGeometry(QRect(0, 0, W, 2 * fontMetrics().height() + 8));
  lClosePending->raise();

  if (PairOnViewer()) review_->LayoutPairViewer();
  review_->TellViewSize();
  Repaint();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (inFormResize_) return;
  Guard([&] { Resize(); });
}

// --- Painting ---

void TMainForm::Repaint() {
  // What FormPaint changes asks for its own paint, which the window does
  // once the handler returns: a pair lays the page out and moves four bars,
  // and each full paint of the window costs several milliseconds.
  FormPaint(this);
}

void TMainForm::PaintNow() {
  if (!isVisible() || inPaintEvent_) return;
  // What has changed since the last paint, painted and shown now: the
  // pictures, captions and buttons of a pair, not the whole window.
  QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
}

void TMainForm::FormPaint(QObject*) {
  ++formPaintCount_;
  DrawSamplePreview();
  if (PairOnViewer()) review_->PaintPairViewer();
}

void TMainForm::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (inPaintEvent_) return;
  // Child pictures only repaint when they change, so this settles after one round.
  inPaintEvent_ = true;
  Guard([&] { FormPaint(this); });
  inPaintEvent_ = false;
}

// --- Page lock, navigation, About ---

int TMainForm::PageLock() const {
  return velmora::ui::Tag(pcMain);
}
void TMainForm::SetPageLock(int value) {
  velmora::ui::SetTag(pcMain, value);
  // The other tabs look disabled while they cannot be chosen.
  pcMain->UserChangeAllowanceChanged();
}

void TMainForm::pcMainChanging(QObject*, bool& AllowChange) {
  AllowChange = PageLock() == 0;
}

void TMainForm::bNextClick(QObject*) {
  pcMain->setCurrentIndex(1);
}

void TMainForm::bExitClick(QObject*) {
  close();
}

void TMainForm::stWWWClick(QObject*) {
  if (openUrl) openUrl(QUrl(QString::fromLatin1(velmora::texts::kProgramPageAddress)));
}

// --- Busy state and progress ---

void TMainForm::SetBusy(bool on) {
  pWait->setVisible(on);
  busy_ = on;
  if (!busyHeld_) ApplyBusy();
}

void TMainForm::ApplyBusy() {
  pcMain->setEnabled(!busy_);
  gbPreview->setEnabled(!busy_);
}

void TMainForm::StatusRepaint() {
  const double fraction = ProgressValues.ProgressFraction;
  // QProgressBar paints itself at once when its value changes, and with it
  // everything else the slice has changed so far: between two pairs that is
  // the whole window. The bar is painted with the rest when the slice ends.
  pbProcess->setUpdatesEnabled(false);
  pbProcess->setValue(velmora::ProgressBarPosition(fraction));
  pbProcess->setUpdatesEnabled(true);
  lProcess->setText(QString::fromStdString(ProgressValues.StatusText));
  lProc->setText(QString::fromStdString(velmora::PercentTextOfFraction(fraction, separator_)));
  lCount->setText(ProgressValues.Total > 0 ? QString::fromUtf8(velmora::texts::kCountFormat)
                                                 .arg(ProgressValues.Done)
                                                 .arg(ProgressValues.Total)
                                           : QString());
}

void TMainForm::sbBreakClick(QObject*) {
  // One Stop for whichever long operation is in hand: only one runs at a
  // time, and each clears its own token when it starts, so asking both is
  // safe. The run also gives up a pair that waits.
  addingStop_.Request();
  if (run_->RequestStop()) DecisionWaitEnded();
}

void TMainForm::PumpEvents() {
  // Called per unit of work; looking at the queue more often than every
  // 10 ms would cost more than it gives.
  if (pumpClock_.isValid() && pumpClock_.elapsed() < 10) return;
  QCoreApplication::processEvents();
  pumpClock_.start();
}

void TMainForm::CheckButtons() {
  const bool any = Images->Count() > 0;
  bNext->setEnabled(any);
  bGo->setEnabled(any);
  bGroups->setEnabled(any);
}

// --- Long operations, closing and drops ---

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!operations_.MayClose()) {
    // The window stays until the running operation has ended; a run can take
    // long, so the results page says that the close was taken, and how to
    // end the run now.
    if (PageLock() != 0) lClosePending->setVisible(true);
    event->ignore();
    return;
  }
  remembered_.Save(*this);
  QWidget::closeEvent(event);
}

void TMainForm::Remember(velmora::ui::RememberedState state) {
  remembered_ = std::move(state);
  remembered_.Restore(*this);
}

namespace {

std::vector<std::filesystem::path> LocalPaths(const QMimeData* data) {
  std::vector<std::filesystem::path> paths;
  if (!data) return paths;
  for (const QUrl& url : data->urls()) {
    // The native bytes of the name, whatever its encoding.
    if (std::optional<std::filesystem::path> path = velmora::ui::LocalPath(url)) {
      paths.push_back(std::move(*path));
    }
  }
  return paths;
}

}  // namespace

// Every drop is taken as a copy, whatever the source proposes: a move would
// tell the source that the files were taken over, and some sources then
// delete their originals.
void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (LocalPaths(event->mimeData()).empty()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
  if (LocalPaths(event->mimeData()).empty()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void TMainForm::dropEvent(QDropEvent* event) {
  std::vector<std::filesystem::path> paths = LocalPaths(event->mimeData());
  if (paths.empty()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  QueueDrop(std::move(paths));
}

// --- Event filters: edit box keys and the list's double click ---

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  const bool isEdit = watched == edPixCount || watched == edPixFreq || watched == edCorrel;
  if (isEdit && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Delete and the focus keys edit or leave the box without typing into
    // it, although some platforms give them a character (0x7F, Tab).
    const int code = key->key();
    if (code == Qt::Key_Delete || code == Qt::Key_Tab || code == Qt::Key_Backtab) return false;
    return FilterEditKey(watched, key->text());
  }
  if (isEdit && event->type() == QEvent::InputMethod) {
    return FilterEditKey(watched, static_cast<QInputMethodEvent*>(event)->commitString());
  }
  if (lvImages && watched == lvImages->viewport() && event->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Guard([&] { lvImagesDblClick(lvImages); });
  }
  return QWidget::eventFilter(watched, event);
}

bool TMainForm::FilterEditKey(QObject* edit, const QString& text) {
  // Keys that type nothing (arrows, Home, Delete) are not characters and pass.
  bool drop = false;
  for (QChar c : text) {
    QChar key = c;
    Guard([&] {
      if (edit == edCorrel) {
        edCorrelKeyPress(edit, key);
      } else {
        edPixCountKeyPress(edit, key);
      }
    });
    if (key.isNull()) drop = true;
  }
  return drop;
}

// --- Handler wiring ---

void TMainForm::OnClick(QAbstractButton* button, void (TMainForm::*handler)(QObject*),
                        bool longOperation) {
  connect(button, &QAbstractButton::clicked, this, [this, button, handler, longOperation] {
    std::optional<OperationScope> operation;
    if (longOperation) operation.emplace(*this);
    Guard([&] { (this->*handler)(button); });
  });
}

void TMainForm::OnChange(QScrollBar* bar, void (TMainForm::*handler)(QObject*)) {
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar, handler] { Guard([&] { (this->*handler)(bar); }); });
}
