/*
 * Computes the pair viewer's sizes apart from any widget. Layout stores, for each side, the
 * picture size, the view bitmap extent and one AxisLayout per direction built by LayoutAxis.
 * Follow and SyncedPosition move the other picture's bar to the same fraction of its own range.
 * VisibleRect cuts the scrolled window to both the picture and the view bitmap, and
 * CopyVisibleRect copies that rectangle row by row. Layout must run before ForSide, ImageControl
 * or Follow read the stored state.
 */
#include "ui/pair_viewer_layout.h"

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

AxisLayout LayoutAxis(int picture, int view) {
  AxisLayout axis;
  // The test is strict, so an equal picture takes the scrolling branch with a maximum of 0. A
  // 400-pixel picture in a 600-pixel view shrinks: the control is 400 and the panel is 416.
  if (picture < view) {
    axis.Shrunk = true;
    axis.ImageExtent = picture;
    axis.PanelExtent = picture + PairViewerLayout::kBarThickness;
  } else {
    axis.ImageExtent = view;
    axis.BarEnabled = true;
    // The largest offset that still fills the view: an 800-pixel picture in a 600-pixel view gives
    // 200, and at 200 the view shows pixels 200 to 799.
    axis.BarMaximum = picture - view;
  }
  return axis;
}

int ExtentAlong(Extent e, ScrollDirection d) {
  return d == ScrollDirection::Horizontal ? e.Width : e.Height;
}

}  // namespace

void PairViewerLayout::Layout(Extent view1, Extent picture1, Extent view2, Extent picture2) {
  const Extent views[2] = {view1, view2};
  const Extent pictures[2] = {picture1, picture2};
  for (int side = 0; side < 2; ++side) {
    pictures_[side] = pictures[side];
    SideLayout& s = sides_[side];
    s.ViewBitmap = views[side];
    s.Axis[0] = LayoutAxis(pictures[side].Width, views[side].Width);
    s.Axis[1] = LayoutAxis(pictures[side].Height, views[side].Height);
  }
}

Extent PairViewerLayout::ImageControl(Side side) const {
  const SideLayout& s = ForSide(side);
  return {s.Axis[0].ImageExtent, s.Axis[1].ImageExtent};
}

std::optional<int> PairViewerLayout::Follow(Side side, ScrollDirection direction,
                                            int position) const {
  const int other = 1 - IndexOf(side);
  const AxisLayout& leader = ForSide(side)[direction];
  const AxisLayout& follower = sides_[other][direction];
  // Only a picture larger than its control has anywhere to scroll to.
  if (!(ExtentAlong(pictures_[other], direction) > follower.ImageExtent)) return std::nullopt;
  // A shrunk leader has a maximum of 0, so any position clamps to 0 and the follower goes to 0.
  const int clamped = std::clamp(position, 0, leader.BarMaximum);
  return SyncedPosition(clamped, leader.BarMaximum, follower.BarMaximum);
}

int PairViewerLayout::SyncedPosition(int position, int maximum, int followerMaximum) {
  // Position 50 of 200 gives f = 0.25, so a follower maximum of 1000 puts the follower at 250. The
  // result is truncated: 1 of 3 with a follower maximum of 100 gives 33.
  const double f = maximum == 0 ? 0.0 : static_cast<double>(position) / maximum;
  return static_cast<int>(followerMaximum * f);
}

CopyRect PairViewerLayout::VisibleRect(Extent picture, int x0, int y0, Extent control,
                                       Extent view) {
  // Source rectangle [x0, x0 + w) x [y0, y0 + h), cut to the picture; the
  // target is the same rectangle shifted by (-x0, -y0), cut to the view.
  const long long left = std::max<long long>(x0, 0);
  const long long top = std::max<long long>(y0, 0);
  // The sums are taken in long long, so an offset near INT_MAX plus the control width cannot
  // overflow.
  long long right = std::min<long long>(static_cast<long long>(x0) + control.Width, picture.Width);
  long long bottom =
      std::min<long long>(static_cast<long long>(y0) + control.Height, picture.Height);
  // The view bitmap may be narrower than the control, so the rectangle is cut to it as well.
  right = std::min<long long>(right, static_cast<long long>(x0) + view.Width);
  bottom = std::min<long long>(bottom, static_cast<long long>(y0) + view.Height);
  CopyRect r;
  if (right <= left || bottom <= top) return r;
  r.SourceX = static_cast<int>(left);
  r.SourceY = static_cast<int>(top);
  // With x0 = -10 the source starts at column 0 and lands 10 pixels into the view.
  r.TargetX = static_cast<int>(left - x0);
  r.TargetY = static_cast<int>(top - y0);
  r.Width = static_cast<int>(right - left);
  r.Height = static_cast<int>(bottom - top);
  return r;
}

void CopyVisibleRect(const Bitmap& picture, int x0, int y0, Extent control, Bitmap& view) {
  const CopyRect r = PairViewerLayout::VisibleRect({picture.Width, picture.Height}, x0, y0, control,
                                                   {view.Width, view.Height});
  if (r.Empty()) return;
  // Each row is copied as 3 bytes per pixel, Width pixels wide, at matching offsets in source and
  // target.
  const size_t bytes = static_cast<size_t>(r.Width) * 3;
  for (int row = 0; row < r.Height; ++row) {
    std::memcpy(view.Row(r.TargetY + row) + static_cast<size_t>(r.TargetX) * 3,
                picture.Row(r.SourceY + row) + static_cast<size_t>(r.SourceX) * 3, bytes);
  }
}

}  // namespace velmora
