#pragma once
// The arithmetic of the pair viewer, free of widgets: how the two views and
// their scroll bars fit the two pictures, how one picture's bar drags the
// other's along, and which rectangle of a picture a repaint copies. The window
// applies the results to Image1/Image2, the four bars and the two panels.

#include <optional>

#include "engine/bitmap.h"
#include "search/pair_state.h"

namespace velmora {

enum class ScrollDirection { Horizontal = 0, Vertical = 1 };

// One picture in one direction.
struct AxisLayout {
  // The picture is smaller than its view: the image control and the bar are
  // as long as the picture, the bar is disabled, the panel shrinks.
  bool Shrunk = false;
  int ImageExtent = 0;  // image control extent; also the bar's length when shrunk
  bool BarEnabled = false;
  int BarMaximum = 0;   // picture - view when enabled; left alone when shrunk
  int PanelExtent = 0;  // picture + the bar's thickness when shrunk
  bool operator==(const AxisLayout&) const = default;
};

struct SideLayout {
  Extent ViewBitmap;   // the full view, even where the control shrinks
  AxisLayout Axis[2];  // indexed by ScrollDirection
  const AxisLayout& operator[](ScrollDirection d) const { return Axis[static_cast<int>(d)]; }
};

// Part of a picture that a repaint copies, and where it lands in the view.
struct CopyRect {
  int SourceX = 0;
  int SourceY = 0;
  int TargetX = 0;
  int TargetY = 0;
  int Width = 0;
  int Height = 0;
  bool Empty() const { return Width <= 0 || Height <= 0; }
  bool operator==(const CopyRect&) const = default;
};

class PairViewerLayout {
 public:
  static constexpr int kBarThickness = 16;

  // LayoutPairViewer: `view` is each image control's extent in the filling
  // layout, `picture` each pair bitmap's size; "1" is the first side (Image1),
  // "2" the second (Image2). All four bars go back to position 0.
  void Layout(Extent view1, Extent picture1, Extent view2, Extent picture2);

  const SideLayout& ForSide(Side side) const { return sides_[IndexOf(side)]; }
  // Size of the image control after layout.
  Extent ImageControl(Side side) const;

  // Img1_sHChange: the bar of `direction` of `side` now stands at `position`;
  // returns where the same-direction bar of the other picture goes, or
  // nullopt when that picture is not larger than its view (its bar stays).
  std::optional<int> Follow(Side side, ScrollDirection direction, int position) const;

  // The sync rule on bare numbers: f = position / maximum (0 when the
  // maximum is 0), the follower at trunc(followerMaximum * f).
  static int SyncedPosition(int position, int maximum, int followerMaximum);

  // PaintPairViewer for one picture: the rectangle from (x0, y0) of the
  // control's size, cut to the picture and to the view bitmap.
  static CopyRect VisibleRect(Extent picture, int x0, int y0, Extent control, Extent view);

 private:
  Extent pictures_[2];
  SideLayout sides_[2];
};

// Copies the visible rectangle of `picture` into `view`, pixel for pixel;
// pixels of `view` outside the rectangle keep their values.
void CopyVisibleRect(const Bitmap& picture, int x0, int y0, Extent control, Bitmap& view);

}  // namespace velmora
