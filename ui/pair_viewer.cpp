// The pair viewer on the page "Дубликаты": both pictures at full size, each
// in a view with a horizontal bar along the top and a vertical one along the
// left; moving a bar moves the other picture's bar to the same relative place.

#include <QApplication>
#include <QFrame>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "ui/fit_picture.h"
#include "ui/main_form.h"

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

ViewerSide SideOf(TMainForm& f, velmora::Side side) {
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

void TMainForm::LayoutPairViewer() {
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

void TMainForm::LayoutViewerSide(velmora::Side side) {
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
      SetFilling(s.panel, false);
      QRect bounds = s.panel->geometry();
      if (d == ScrollDirection::Horizontal) {
        bounds.setWidth(axis.PanelExtent);
      } else {
        bounds.setHeight(axis.PanelExtent);
      }
      SetBounds(s.panel, bounds);
    } else {
      bar->setMaximum(axis.BarMaximum);
      bar->setEnabled(true);
    }
  }
}

void TMainForm::TellViewSize() {
  if (!run_) return;
  run_->Pictures().SetViewSize(FitPictures ? ExtentOf(Image1) : Extent{});
}

void TMainForm::RequestFit(velmora::Side side, QSize size) {
  const int k = velmora::IndexOf(side);
  fitRequested_[k] = size;
  const std::uint64_t ticket = ++fitTicket_[k];
  ViewerSide s = SideOf(*this, side);
  // The loader calls back on its thread; the picture is taken on this one.
  run_->Pictures().MakeView(
      s.picture, {s.image->width(), s.image->height()},
      [this, k, ticket](velmora::ViewPictureRef made) {
        QMetaObject::invokeMethod(
            this, [this, k, ticket, made] { Guard([&] { FitArrived(k, ticket, made); }); },
            Qt::QueuedConnection);
      });
}

void TMainForm::FitArrived(int side, std::uint64_t ticket, const velmora::ViewPictureRef& made) {
  // A request overtaken by another, or by the pair's end, is of no use.
  if (ticket != fitTicket_[side] || !FitPictures || !Pair.AwaitingDecision) return;
  const auto* fitted = dynamic_cast<const FittedPicture*>(made.get());
  if (!fitted || fitted->image.size() != fitRequested_[side]) return;
  pairViews_[side] = made;
  fitPictures_[side] = fitted->image;
  fitSmooth_[side] = true;
  fitRequested_[side] = QSize();
  Repaint();
}

void TMainForm::SetPairView(velmora::Side side, velmora::ViewPictureRef view) {
  pairViews_[velmora::IndexOf(side)] = std::move(view);
}

velmora::ViewPictureRef TMainForm::PairView(velmora::Side side) const {
  return pairViews_[velmora::IndexOf(side)];
}

void TMainForm::ConnectPairViewer() {
  run_->Pictures().SetViewMaker(
      [](velmora::BitmapView picture, Extent view, const std::atomic<bool>& stop) {
        auto made = std::make_shared<FittedPicture>();
        made->image = velmora::ui::FitPicture(picture, QSize(view.Width, view.Height), &stop);
        return made->image.isNull() ? nullptr : velmora::ViewPictureRef(std::move(made));
      });
}

void TMainForm::PaintPairViewer() {
  PaintViewerSide(velmora::Side::First);
  PaintViewerSide(velmora::Side::Second);
}

void TMainForm::PaintViewerSide(velmora::Side side) {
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

void TMainForm::TogglePictureFit() {
  if (!PairOnViewer()) return;
  FitPictures = !FitPictures;
  Resize();
}

void TMainForm::ScrollPictureByWheel(velmora::Side side, const QWheelEvent& event) {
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

void TMainForm::Img1_sHChange(QObject* Sender) {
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
  Repaint();
}
