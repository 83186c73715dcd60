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
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include <optional>

#include "engine/number_format.h"
#include "engine/signature.h"
#include "ui/file_url.h"

TMainForm* MainForm = nullptr;

namespace {

// What the window frame adds to the client area (outer 692 × 532 at start).
constexpr QSize kFrameExtra(8, 27);

}  // namespace

TMainForm::TMainForm() : QWidget(nullptr) {
  // FormCreate and what it triggers may already use MainForm.
  MainForm = this;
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
  if (MainForm == this) MainForm = nullptr;
}

// --- Start-up and shutdown ---

void TMainForm::FormCreate(QObject*) {
  setAcceptDrops(true);
  SignatureSize = velmora::kSignatureSize;
  MainForm->Resize();
  PairBitmap1 = velmora::Bitmap();
  PairBitmap2 = velmora::Bitmap();
  ViewBitmap1 = QImage(0, 0, kViewBitmapFormat);
  ViewBitmap2 = QImage(0, 0, kViewBitmapFormat);
  // Applies the first preset, so the settings start there.
  sbCh1->click();
  // Both pair views fill their panels; the next layout gives them their real size.
  const QSize screenSize = screen() ? screen()->geometry().size() : QSize();
  Image1->setGeometry(QRect(QPoint(0, 0), screenSize));
  Image2->setGeometry(QRect(QPoint(0, 0), screenSize));
}

void TMainForm::FormDestroy(QObject*) {
  PairBitmap1.Clear();
  PairBitmap2.Clear();
  ViewBitmap1 = QImage();
  ViewBitmap2 = QImage();
}

// --- Layout ---

void TMainForm::Container(QWidget* parent, QSize designed, QMargins dockInsets) {
  layouts_.push_back(std::unique_ptr<ContainerLayout>(
      new ContainerLayout{parent, velmora::ui::AnchorLayout(designed, dockInsets), {}}));
}

void TMainForm::PlaceWidget(QWidget* child, velmora::ui::LayoutRule rule, QRect designed) {
  for (auto& c : layouts_) {
    if (c->parent == child->parentWidget()) {
      c->layout.Add(rule, designed);
      c->children.push_back(child);
      child->setGeometry(designed);
      return;
    }
  }
  Q_ASSERT_X(false, "PlaceWidget", "parent declared as a container first");
}

std::pair<TMainForm::ContainerLayout*, int> TMainForm::Find(QWidget* child) {
  for (auto& c : layouts_) {
    for (size_t i = 0; i < c->children.size(); ++i) {
      if (c->children[i] == child) return {c.get(), static_cast<int>(i)};
    }
  }
  return {nullptr, -1};
}

void TMainForm::SetDesignedRect(QWidget* child, QRect rect) {
  auto [container, index] = Find(child);
  if (container) container->layout.SetDesigned(index, rect);
}

void TMainForm::ApplyLayouts(QWidget* root) {
  for (auto& c : layouts_) {
    if (root && c->parent != root && !root->isAncestorOf(c->parent)) continue;
    const std::vector<QRect> rects = c->layout.Compute(c->parent->size());
    for (size_t i = 0; i < rects.size(); ++i) {
      QWidget* child = c->children[i];
      child->setGeometry(rects[i]);
      if (auto* pages = qobject_cast<velmora::ui::PageControl*>(child)) pages->LayoutPages();
    }
  }
}

void TMainForm::SetFilling(QWidget* panel, bool fill) {
  auto [container, index] = Find(panel);
  if (!container) return;
  if (fill) {
    container->layout.SetRule(index, velmora::ui::LayoutRule::Fills());
  } else {
    container->layout.SetRule(index, velmora::ui::LayoutRule::Fixed());
    container->layout.SetDesigned(index, panel->geometry());
  }
}

void TMainForm::SetBounds(QWidget* control, QRect bounds) {
  SetDesignedRect(control, bounds);
  control->setGeometry(bounds);
  ApplyLayouts(control);
}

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

  SetFilling(pImage_1, true);
  SetFilling(pImage_2, true);
  // The docking and anchoring rules follow the new size first, as the
  // toolkit would before telling the window it was resized.
  ApplyLayouts();

  // Two equal halves; with an odd width the last column stays free.
  const int W = tshResult->width();
  const int half = W / 2;
  SetBounds(gbImage1, QRect(0, gbImage1->y(), half, gbImage1->height()));
  SetBounds(gbImage2, QRect(half, gbImage2->y(), half, gbImage2->height()));

  const int left = (width() - pWait->width()) / 2;
  const int top = (height() - pWait->height()) / 2;
  SetBounds(pWait, QRect(left, top, pWait->width(), pWait->height()));

  if (Pair.AwaitingDecision) LayoutPairViewer();
  Repaint();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (inFormResize_) return;
  Guard([&] { Resize(); });
}

// --- Painting ---

void TMainForm::Repaint() {
  FormPaint(this);
  if (isVisible() && !inPaintEvent_) {
    // FormPaint has just run; the paint event it causes must not run it again.
    suppressFormPaint_ = true;
    repaint();
    suppressFormPaint_ = false;
  }
}

void TMainForm::FormPaint(QObject*) {
  ++formPaintCount_;
  DrawSamplePreview();
  if (Pair.AwaitingDecision) PaintPairViewer();
}

void TMainForm::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (suppressFormPaint_ || inPaintEvent_) return;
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
  if (openUrl) openUrl(QUrl(QString::fromLatin1(kProgramPageAddress)));
}

// --- Busy state and progress ---

void TMainForm::SetBusy(bool on) {
  pWait->setVisible(on);
  pcMain->setEnabled(!on);
  gbPreview->setEnabled(!on);
}

void TMainForm::StatusRepaint() {
  const double fraction = ProgressValues.ProgressFraction;
  pbProcess->setValue(velmora::ProgressBarPosition(fraction));
  lProcess->setText(QString::fromStdString(ProgressValues.StatusText));
  lProc->setText(QString::fromStdString(
      velmora::PercentTextOfFraction(fraction, velmora::ui::LocaleSeparator())));
}

void TMainForm::sbBreakClick(QObject*) {
  ProgressValues.StopRequested = true;
  const bool waited = Pair.AwaitingDecision;
  Pair.AwaitingDecision = false;
  if (waited) DecisionWaitEnded();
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
}

// --- Long operations, closing and drops ---

TMainForm::OperationScope::OperationScope(TMainForm& form) : form_(form) {
  ++form_.operationDepth_;
}

TMainForm::OperationScope::~OperationScope() {
  --form_.operationDepth_;
  form_.OperationFinished();
}

bool TMainForm::LongOperationActive() const {
  return operationDepth_ > 0 || PageLock() != 0;
}

void TMainForm::OperationFinished() {
  if (LongOperationActive()) return;
  if (quitPending_) {
    quitPending_ = false;
    close();
    return;
  }
  if (!pendingDrops_.empty() && !dropDeliveryScheduled_) {
    // Delivered from the event loop, once the finishing handler has returned.
    dropDeliveryScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          dropDeliveryScheduled_ = false;
          DeliverNextDrop();
        },
        Qt::QueuedConnection);
  }
}

void TMainForm::QueueDrop(std::vector<std::filesystem::path> paths) {
  if (paths.empty()) return;
  pendingDrops_.push_back(std::move(paths));
  OperationFinished();
}

void TMainForm::DeliverNextDrop() {
  if (LongOperationActive() || pendingDrops_.empty()) return;
  std::vector<std::filesystem::path> paths = std::move(pendingDrops_.front());
  pendingDrops_.pop_front();
  OperationScope operation(*this);
  Guard([&] { WMDropFiles(std::move(paths)); });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (LongOperationActive()) {
    // The window stays until the running operation has ended.
    quitPending_ = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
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
  if (lvImages && watched == lvImages->viewport() && event->type() == QEvent::MouseButtonDblClick) {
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
