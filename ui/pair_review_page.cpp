// The page "Дубликаты": its controls, the pair viewer (both pictures at full
// size, each in a view with a horizontal bar along the top and a vertical one
// along the left; moving a bar moves the other picture's bar to the same
// relative place; or both whole), its input, captions and decision buttons.

#include "ui/pair_review_page.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "ui/fit_picture.h"
#include "ui/make_controls.h"
#include "ui/texts.h"

using velmora::ui::PairReviewPage;

using velmora::Extent;
using velmora::PairViewerLayout;
using velmora::ScrollDirection;

namespace {

// One notch of the wheel (the desktop's usual three lines) scrolls an
// eighth of the view: a fixed count of pixels would take a hundred notches
// to cross a camera's picture at full size.
constexpr int kWheelLinesPerView = 24;

struct ViewerSide {
  velmora::Bitmap& picture;
  QImage& view;
  velmora::ui::ImageView* image;
  QScrollBar* bars[2];  // indexed by ScrollDirection
  QFrame* panel;
};

ViewerSide SideOf(velmora::ui::PairReviewPage& f, velmora::Side side) {
  if (side == velmora::Side::First)
    return {f.PairBitmap1, f.ViewBitmap1, f.Image1, {f.Img1_sH, f.Img1_sV}, f.pImage_1};
  return {f.PairBitmap2, f.ViewBitmap2, f.Image2, {f.Img2_sH, f.Img2_sV}, f.pImage_2};
}

// A picture scaled to fit its view, made on the picture loader's threads.
struct FittedPicture : velmora::ViewPicture {
  QImage image;
};

// A viewer bar's Tag: 0 horizontal, any other value vertical.
ScrollDirection DirectionOfTag(int tag) {
  return tag == 0 ? ScrollDirection::Horizontal : ScrollDirection::Vertical;
}

Extent ExtentOf(const QWidget* w) {
  return {w->width(), w->height()};
}

int Along(Extent e, ScrollDirection d) {
  return d == ScrollDirection::Horizontal ? e.Width : e.Height;
}

}  // namespace

void PairReviewPage::LayoutPairViewer() {
  // FormResize has just given both panels the filling layout: each image
  // control has the full extent of its view.
  viewerLayout_.Layout(ExtentOf(Image1), {PairBitmap1.Width, PairBitmap1.Height}, ExtentOf(Image2),
                       {PairBitmap2.Width, PairBitmap2.Height});
  for (const velmora::Side side : velmora::kSides) {
    ViewerSide s = SideOf(*this, side);
    const Extent viewSize = viewerLayout_.ForSide(side).ViewBitmap;
    if (s.view.width() != viewSize.Width || s.view.height() != viewSize.Height) {
      s.view = QImage(viewSize.Width, viewSize.Height, kViewBitmapFormat);
      s.view.fill(Qt::black);
    }
  }
  LayoutViewerSide(velmora::Side::First);
  LayoutViewerSide(velmora::Side::Second);
}

void PairReviewPage::LayoutViewerSide(velmora::Side side) {
  ViewerSide s = SideOf(*this, side);
  // Back to the top left corner first; a bar that moves tells the other
  // picture's bar, which repaints an intermediate state.
  s.bars[0]->setValue(0);
  s.bars[1]->setValue(0);
  QImage& fitted = fitPictures_[velmora::IndexOf(side)];
  if (FitPictures) {
    // The whole picture, scaled down to its view and centred; nothing to scroll.
    s.image->SetMode(velmora::ui::ImageView::Mode::Centred);
    // The run lays the page out more than once per pair: a picture already
    // fitted at the size this view gives is kept (ClearPairPictures drops it
    // before the pictures change). Scaling is done on the loader's threads:
    // mostly along with the decoding, for the size it was told; else the
    // picture is shown at once pixel by pixel and replaced when the smooth
    // one comes.
    const int k = velmora::IndexOf(side);
    const QSize size = velmora::ui::FitSize({s.picture.Width, s.picture.Height}, s.image->size());
    const auto* made = dynamic_cast<const FittedPicture*>(pairViews_[k].get());
    if (size.isEmpty()) {
      fitted = QImage();
    } else if (fitted.size() == size && (fitSmooth_[k] || fitRequested_[k] == size)) {
      // as it is, or the smooth one is on its way
    } else if (made && made->image.size() == size) {
      fitted = made->image;
      fitSmooth_[k] = true;
    } else {
      fitted = velmora::ui::QuickFitPicture(s.picture, s.image->size());
      fitSmooth_[k] = false;
      RequestFit(side, size);
    }
    for (QScrollBar* bar : s.bars) bar->setEnabled(false);
    return;
  }
  s.image->SetMode(velmora::ui::ImageView::Mode::TopLeft);
  fitted = QImage();
  fitSmooth_[velmora::IndexOf(side)] = false;
  for (ScrollDirection d : {ScrollDirection::Horizontal, ScrollDirection::Vertical}) {
    const velmora::AxisLayout& axis = viewerLayout_.ForSide(side)[d];
    QScrollBar* bar = s.bars[static_cast<int>(d)];
    if (axis.Shrunk) {
      // The picture is smaller than its view: the panel shrinks around it,
      // keeping its corner, and the control and the bar shrink with it.
      bar->setEnabled(false);
      layout_->SetFilling(s.panel, false);
      QRect bounds = s.panel->geometry();
      if (d == ScrollDirection::Horizontal) {
        bounds.setWidth(axis.PanelExtent);
      } else {
        bounds.setHeight(axis.PanelExtent);
      }
      layout_->SetBounds(s.panel, bounds);
    } else {
      bar->setMaximum(axis.BarMaximum);
      bar->setEnabled(true);
    }
  }
}

void PairReviewPage::TellViewSize() {
  if (!loader_) return;
  loader_->SetViewSize(FitPictures ? ExtentOf(Image1) : Extent{});
}

void PairReviewPage::RequestFit(velmora::Side side, QSize size) {
  if (!loader_) return;
  const int k = velmora::IndexOf(side);
  fitRequested_[k] = size;
  const std::uint64_t ticket = ++fitTicket_[k];
  ViewerSide s = SideOf(*this, side);
  // The loader calls back on its thread; the picture is taken on this one.
  loader_->MakeView(s.picture, {s.image->width(), s.image->height()},
                    [this, k, ticket](velmora::ViewPictureRef made) {
                      QMetaObject::invokeMethod(
                          this,
                          [this, k, ticket, made] { Guard([&] { FitArrived(k, ticket, made); }); },
                          Qt::QueuedConnection);
                    });
}

void PairReviewPage::FitArrived(int side, std::uint64_t ticket,
                                const velmora::ViewPictureRef& made) {
  // A request overtaken by another, or by the pair's end, is of no use.
  if (ticket != fitTicket_[side] || !FitPictures || !hooks_.runPairWaits ||
      !hooks_.runPairWaits()) {
    return;
  }
  const auto* fitted = dynamic_cast<const FittedPicture*>(made.get());
  if (!fitted || fitted->image.size() != fitRequested_[side]) return;
  pairViews_[side] = made;
  fitPictures_[side] = fitted->image;
  fitSmooth_[side] = true;
  fitRequested_[side] = QSize();
  if (hooks_.repaint) hooks_.repaint();
}

void PairReviewPage::SetPairView(velmora::Side side, velmora::ViewPictureRef view) {
  pairViews_[velmora::IndexOf(side)] = std::move(view);
}

velmora::ViewPictureRef PairReviewPage::PairView(velmora::Side side) const {
  return pairViews_[velmora::IndexOf(side)];
}

void PairReviewPage::UsePictureLoader(velmora::PictureLoader* loader) {
  loader_ = loader;
  if (!loader_) return;
  loader_->SetViewMaker(
      [](velmora::BitmapView picture, Extent view, const std::atomic<bool>& stop) {
        auto made = std::make_shared<FittedPicture>();
        made->image = velmora::ui::FitPicture(picture, QSize(view.Width, view.Height), &stop);
        return made->image.isNull() ? nullptr : velmora::ViewPictureRef(std::move(made));
      });
}

void PairReviewPage::PaintPairViewer() {
  PaintViewerSide(velmora::Side::First);
  PaintViewerSide(velmora::Side::Second);
}

void PairReviewPage::PaintViewerSide(velmora::Side side) {
  ViewerSide s = SideOf(*this, side);
  if (FitPictures) {
    s.image->SetPicture(fitPictures_[velmora::IndexOf(side)]);
    return;
  }
  const int x0 = s.bars[0]->value();
  const int y0 = s.bars[1]->value();
  // The visible part is copied again only when it has changed: the window
  // repaints several times per pair.
  ViewerSideKey& drawn = viewerSideDrawn_[velmora::IndexOf(side)];
  const ViewerSideKey key{s.picture.Pixels.data(), x0, y0, s.image->size(),
                          s.image->Picture().cacheKey()};
  if (key == drawn && !s.image->Picture().isNull()) return;
  const velmora::CopyRect r =
      PairViewerLayout::VisibleRect({s.picture.Width, s.picture.Height}, x0, y0, ExtentOf(s.image),
                                    {s.view.width(), s.view.height()});
  if (!r.Empty()) {
    const size_t bytes = static_cast<size_t>(r.Width) * 3;
    for (int row = 0; row < r.Height; ++row) {
      std::memcpy(s.view.scanLine(r.TargetY + row) + static_cast<size_t>(r.TargetX) * 3,
                  s.picture.Row(r.SourceY + row) + static_cast<size_t>(r.SourceX) * 3, bytes);
    }
  }
  // The control keeps a copy: later changes of the view bitmap do not reach it.
  s.image->SetPicture(s.view);
  drawn = key;
  drawn.picture = s.image->Picture().cacheKey();
}

void PairReviewPage::TogglePictureFit() {
  if (!PairOnViewer()) return;
  FitPictures = !FitPictures;
  if (hooks_.relayout) hooks_.relayout();
}

void PairReviewPage::ScrollPictureByWheel(velmora::Side side, const QWheelEvent& event) {
  if (FitPictures) return;
  ViewerSide s = SideOf(*this, side);
  // Sideways with Shift (or a wheel that turns sideways); the other picture
  // follows through the bar, as it does when the bar is dragged.
  const QPoint angle = event.angleDelta();
  const bool sideways = (event.modifiers() & Qt::ShiftModifier) || angle.x() != 0;
  const int notches = sideways ? (angle.x() != 0 ? angle.x() : angle.y()) : angle.y();
  QScrollBar* bar =
      s.bars[static_cast<int>(sideways ? ScrollDirection::Horizontal : ScrollDirection::Vertical)];
  if (!bar->isEnabled() || notches == 0) return;
  const int view = sideways ? s.image->width() : s.image->height();
  const long long step = std::max(
      1LL, static_cast<long long>(view) * QApplication::wheelScrollLines() / kWheelLinesPerView);
  bar->setValue(static_cast<int>(bar->value() - notches * step / 120));
}

void PairReviewPage::Img1_sHChange(QObject* Sender) {
  if (ScrollSyncLock) return;
  auto* moved = static_cast<QScrollBar*>(Sender);
  const ScrollDirection d = DirectionOfTag(velmora::ui::Tag(Sender));
  ScrollSyncLock = true;
  for (const velmora::Side side : velmora::kSides) {
    ViewerSide s = SideOf(*this, side);
    QScrollBar* follower = s.bars[static_cast<int>(d)];
    if (follower == moved) continue;
    // Only a picture larger than its control has anywhere to scroll to.
    const Extent picture{s.picture.Width, s.picture.Height};
    if (Along(picture, d) > Along(ExtentOf(s.image), d)) {
      follower->setValue(
          PairViewerLayout::SyncedPosition(moved->value(), moved->maximum(), follower->maximum()));
    }
  }
  ScrollSyncLock = false;
  if (hooks_.repaint) hooks_.repaint();
}

// --- Building ---

PairReviewPage::PairReviewPage() = default;

void PairReviewPage::Build(velmora::ui::FormLayout& layout, QSize designed, Hooks hooks) {
  using namespace velmora::ui;
  layout_ = &layout;
  hooks_ = std::move(hooks);
  QWidget* page = this;
  layout.Container(page, designed);
  struct Half {
    QGroupBox** box;
    StaticText** caption;
    QFrame** buttons;
    QFrame** view;
    QFrame** strip;
    QScrollBar** horizontal;
    QScrollBar** vertical;
    ImageView** image;
    const char* names[8];
    const char* title;
    QRect place;
  };
  const Half halves[] = {
      {&gbImage1,
       &stI1,
       &pImage1,
       &pImage_1,
       &Panel1,
       &Img1_sH,
       &Img1_sV,
       &Image1,
       {"gbImage1", "stI1", "pImage1", "pImage_1", "Panel1", "Img1_sH", "Img1_sV", "Image1"},
       velmora::texts::kFirstPictureBox,
       QRect(0, 0, 265, 476)},
      {&gbImage2,
       &stI2,
       &pImage2,
       &pImage_2,
       &Panel2,
       &Img2_sH,
       &Img2_sV,
       &Image2,
       {"gbImage2", "stI2", "pImage2", "pImage_2", "Panel2", "Img2_sH", "Img2_sV", "Image2"},
       velmora::texts::kSecondPictureBox,
       QRect(272, 0, 273, 476)},
  };
  const auto place = [&layout](QWidget* child, LayoutRule rule, QRect r) {
    layout.Place(child, rule, r);
  };
  for (const Half& h : halves) {
    const int inner = h.place.width() - 4;  // the box's client width
    auto* box = Make<QGroupBox>(page, h.names[0], QString::fromUtf8(h.title));
    place(box, LayoutRule::TopBottom(), h.place);
    layout.Container(box, h.place.size(), kGroupInsets);
    *h.box = box;
    *h.caption = MakeStaticText(box, h.names[1], QString());
    place(*h.caption, LayoutRule::BottomStrip(), QRect(2, 398, inner, 46));
    (*h.caption)->SetElideLines(true);
    // Bold and sunken like the other static texts, but read from the left.
    (*h.caption)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    (*h.caption)->setMargin(2);
    auto* buttons = Make<QFrame>(box, h.names[2]);
    place(buttons, LayoutRule::BottomStrip(), QRect(2, 444, inner, 30));
    buttons->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    *h.buttons = buttons;
    layout.Container(buttons, QSize(inner, 30));
    auto* view = MakePanel(box, h.names[3]);
    place(view, LayoutRule::Fills(), QRect(2, 15, inner, 383));
    *h.view = view;
    layout.Container(view, QSize(inner, 383));
    auto* strip = MakePanel(view, h.names[4]);
    place(strip, LayoutRule::TopStrip(), QRect(0, 0, inner, 16));
    *h.strip = strip;
    layout.Container(strip, QSize(inner, 16));
    *h.horizontal = MakeViewerBar(strip, h.names[5], Qt::Horizontal, 0);
    place(*h.horizontal, LayoutRule::LeftRight(), QRect(16, 0, inner - 16, 16));
    *h.vertical = MakeViewerBar(view, h.names[6], Qt::Vertical, 1);
    place(*h.vertical, LayoutRule::LeftStrip(), QRect(0, 16, 16, 367));
    *h.image = Make<ImageView>(view, h.names[7], ImageView::Mode::TopLeft);
    place(*h.image, LayoutRule::Fills(), QRect(16, 16, inner - 16, 367));
    (*h.horizontal)->setEnabled(false);
    (*h.vertical)->setEnabled(false);
  }
  bSwap =
      MakeBitButton(pImage1, "bSwap", QString::fromUtf8(velmora::texts::kSwapButton), Glyph::Swap);
  place(bSwap, LayoutRule::Fixed(), QRect(4, 4, 133, 22));
  SetTag(bSwap, 1);
  bDel2 = MakeBitButton(pImage2, "bDel2", QString::fromUtf8(velmora::texts::kDeleteButton),
                        Glyph::Delete);
  place(bDel2, LayoutRule::Fixed(), QRect(4, 4, 75, 22));
  SetTag(bDel2, 2);
  bOk = MakeBitButton(pImage2, "bOk", QString::fromUtf8(velmora::texts::kSkipButton), Glyph::Skip);
  place(bOk, LayoutRule::Fixed(), QRect(84, 4, 85, 22));
  // Beside Delete and Skip, where the bar has room; enabled while one copy is better.
  bKeep = MakeBitButton(pImage2, "bKeep", QString::fromUtf8(velmora::texts::kKeepBetterButton),
                        Glyph::Delete);
  place(bKeep, LayoutRule::Fixed(), QRect(174, 4, 120, 22));
  // How far the review has come, in the left bar's room beside Swap.
  lPairCount = Make<QLabel>(pImage1, "lPairCount", QString());
  place(lPairCount, LayoutRule::LeftRight(), QRect(142, 4, 115, 22));
  lPairCount->setTextFormat(Qt::PlainText);
  ShowDecisionButtons(false);
  Explain(bKeep, velmora::texts::kKeepBetterTip);
  Explain(bSwap, velmora::texts::kSwapTip);
  Explain(bDel2, velmora::texts::kDeleteTip);
  Explain(bOk, velmora::texts::kSkipTip);

  for (QScrollBar* bar : {Img1_sH, Img1_sV, Img2_sH, Img2_sV}) {
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar] { Guard([&] { Img1_sHChange(bar); }); });
  }
  // A double click on either picture shows it whole or at full size, and the
  // wheel over one scrolls both.
  for (QWidget* image : {static_cast<QWidget*>(Image1), static_cast<QWidget*>(Image2)}) {
    image->installEventFilter(this);
  }
}

namespace {

// The captions break lines with a carriage return; the label breaks on a line feed.
QString CaptionText(const std::string& utf8) {
  return QString::fromStdString(utf8).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

}  // namespace

void PairReviewPage::ConnectKeys() {
  using velmora::ui::ClickOnKey;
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
  // While the run's pair waits the Stop square is hidden; Esc stops the run
  // all the same (the pair counts as skipped). bOk is shown exactly then.
  auto* stopWhileWaiting = new QShortcut(QKeySequence(Qt::Key_Escape), bOk);
  stopWhileWaiting->setAutoRepeat(false);
  connect(stopWhileWaiting, &QShortcut::activated, this, [this] {
    if (hooks_.stop) Guard(hooks_.stop);
  });
  // F shows the whole pictures or full size again.
  auto* fit = new QShortcut(QKeySequence(Qt::Key_F), bOk);
  fit->setAutoRepeat(false);
  connect(fit, &QShortcut::activated, this, [this] { Guard([&] { TogglePictureFit(); }); });
}

void PairReviewPage::Guard(const std::function<void()>& work) const {
  if (hooks_.guard) {
    hooks_.guard(work);
  } else {
    work();
  }
}

bool PairReviewPage::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == Image1 || watched == Image2) && PairOnViewer()) {
    const velmora::Side side = watched == Image1 ? velmora::Side::First : velmora::Side::Second;
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      Guard([&] { TogglePictureFit(); });
      return true;
    }
    if (event->type() == QEvent::Wheel) {
      Guard([&] { ScrollPictureByWheel(side, *static_cast<QWheelEvent*>(event)); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- The pair shown ---

void PairReviewPage::SetPairCaptions(const std::string& first, const std::string& second) {
  stI1->setText(CaptionText(first));
  stI2->setText(CaptionText(second));
  // The whole caption stays readable as a tool tip when a long path is shortened.
  stI1->setToolTip(velmora::ui::PlainToolTip(stI1->text()));
  stI2->setToolTip(velmora::ui::PlainToolTip(stI2->text()));
}

void PairReviewPage::ShowDecisionButtons(bool visible) {
  for (QWidget* w : std::initializer_list<QWidget*>{bSwap, bDel2, bOk, bKeep, lPairCount}) {
    w->setVisible(visible);
  }
}

void PairReviewPage::ClearPairPictures(bool toOnePixel) {
  // The pictures change after this: nothing may be scaled from them any more.
  if (loader_) loader_->CancelViews();
  for (int k = 0; k < 2; ++k) {
    fitPictures_[k] = QImage();
    pairViews_[k] = nullptr;
    fitSmooth_[k] = false;
    fitRequested_[k] = QSize();
    ++fitTicket_[k];
  }
  for (ImageView* image : {Image1, Image2}) {
    image->ClearPicture();
    if (toOnePixel) image->resize(1, 1);
  }
}

void PairReviewPage::DisableViewerBars() {
  for (QScrollBar* bar : {Img1_sH, Img1_sV, Img2_sH, Img2_sV}) bar->setEnabled(false);
}

void PairReviewPage::TakePair(velmora::Bitmap first, velmora::Bitmap second,
                              velmora::ViewPictureRef firstView,
                              velmora::ViewPictureRef secondView) {
  PairBitmap1 = std::move(first);
  PairBitmap2 = std::move(second);
  pairViews_[0] = std::move(firstView);
  pairViews_[1] = std::move(secondView);
}

void PairReviewPage::SwapSides() {
  velmora::Bitmap first = std::move(PairBitmap1);
  velmora::Bitmap second = std::move(PairBitmap2);
  velmora::ViewPictureRef views[2] = {pairViews_[0], pairViews_[1]};
  // Both views are sized afresh by the next layout.
  ClearPairPictures(true);
  TakePair(std::move(second), std::move(first), std::move(views[1]), std::move(views[0]));
}

void PairReviewPage::GivePairBack(velmora::Bitmap (&pictures)[2]) {
  pictures[0] = std::move(PairBitmap1);
  pictures[1] = std::move(PairBitmap2);
  PairBitmap1 = velmora::Bitmap();
  PairBitmap2 = velmora::Bitmap();
  ClearPairPictures(false);
  DisableViewerBars();
}

// --- The window's layout ---

void PairReviewPage::FillViews() {
  layout_->SetFilling(pImage_1, true);
  layout_->SetFilling(pImage_2, true);
}

void PairReviewPage::PlaceHalves(int width) {
  // Two equal halves; with an odd width the last column stays free.
  // Both are computed afresh from the size at every resize and never become
  // the design the next resize starts from.
  const int half = width / 2;
  layout_->Reposition(gbImage1, QRect(0, gbImage1->y(), half, gbImage1->height()));
  layout_->Reposition(gbImage2, QRect(half, gbImage2->y(), half, gbImage2->height()));
}

void PairReviewPage::Start(QSize screen) {
  PairBitmap1 = velmora::Bitmap();
  PairBitmap2 = velmora::Bitmap();
  ViewBitmap1 = QImage(0, 0, kViewBitmapFormat);
  ViewBitmap2 = QImage(0, 0, kViewBitmapFormat);
  // Both views fill their panels; the next layout gives them their real size.
  Image1->setGeometry(QRect(QPoint(0, 0), screen));
  Image2->setGeometry(QRect(QPoint(0, 0), screen));
}

void PairReviewPage::Release() {
  if (loader_) loader_->CancelViews();
  PairBitmap1.Clear();
  PairBitmap2.Clear();
  ViewBitmap1 = QImage();
  ViewBitmap2 = QImage();
}
