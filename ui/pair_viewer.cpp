// The pair viewer on the page "Дубликаты": both pictures at full size, each
// in a view with a horizontal bar along the top and a vertical one along the
// left; moving a bar moves the other picture's bar to the same relative place.

#include <QApplication>
#include <QFrame>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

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
    // before the pictures change).
    const QSize size = velmora::ui::FitSize({s.picture.Width, s.picture.Height}, s.image->size());
    if (fitted.isNull() || fitted.size() != size) {
      fitted = velmora::ui::FitPicture(s.picture, s.image->size());
    }
    for (QScrollBar* bar : s.bars) bar->setEnabled(false);
    return;
  }
  s.image->SetMode(velmora::ui::ImageView::Mode::TopLeft);
  fitted = QImage();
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
