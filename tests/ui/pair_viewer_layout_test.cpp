/*
 * Tests PairViewerLayout, the arithmetic behind the pair viewer. Layout takes a view and picture
 * extent for each side and yields, per side and axis, whether the view shrinks to the picture, the
 * displayed extent, whether the bar is enabled, the bar maximum and a panel size. SyncedPosition
 * and Follow carry one bar's position over to the other side, and VisibleRect and CopyVisibleRect
 * pick and copy only the picture pixels that fall inside the view. Each layout case is checked on
 * both sides by swapping the argument pairs.
 */
#include "ui/pair_viewer_layout.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

using H = ScrollDirection;

// A picture wider than its 318 view, such as 1318, gives an enabled bar with maximum 1318 − 318 =
// 1000. One of 100 shrinks the view to 100 and its panel to 100 + 16 = 116 with the bar disabled.
// An equal extent keeps the bar enabled with maximum 0.
TEST(PairViewerLayout, FitsViewsAndBarsToThePicture) {
  const Extent view{318, 367};
  const struct {
    const char* name;
    Extent picture;
    AxisLayout horizontal;
    AxisLayout vertical;
  } cases[] = {
      // clang-format off
      //  name                                           picture       {shrunk, extent, enabled, max, panel}
      {"larger in both directions",                   {1318, 867}, {false, 318, true, 1000, 0}, {false, 367, true, 500, 0}},
      {"smaller in both: panel (w + 16) x (h + 16)",  {100, 50},   {true, 100, false, 0, 116},  {true, 50, false, 0, 66}},
      {"exactly as large: enabled, maximum 0",        {318, 367},  {false, 318, true, 0, 0},    {false, 367, true, 0, 0}},
      {"wider but lower",                             {400, 200},  {false, 318, true, 82, 0},   {true, 200, false, 0, 216}},
      {"one pixel short",                             {317, 366},  {true, 317, false, 0, 333},  {true, 366, false, 0, 382}},
      {"an empty picture",                            {0, 0},      {true, 0, false, 0, 16},     {true, 0, false, 0, 16}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PairViewerLayout layout;
    // The same picture on either side, against a fixed other side.
    layout.Layout(view, c.picture, {253, 367}, {2000, 2000});
    EXPECT_EQ(layout.ForSide(Side::First)[H::Horizontal], c.horizontal);
    EXPECT_EQ(layout.ForSide(Side::First)[H::Vertical], c.vertical);
    EXPECT_EQ(layout.ForSide(Side::First).ViewBitmap, view)
        << "the view bitmap keeps the full view";
    layout.Layout({253, 367}, {2000, 2000}, view, c.picture);
    EXPECT_EQ(layout.ForSide(Side::Second)[H::Horizontal], c.horizontal);
    EXPECT_EQ(layout.ForSide(Side::Second)[H::Vertical], c.vertical);
    // After the swapped call the first side holds the 2000 picture against a 253 view, so its
    // maximum is 1747.
    EXPECT_EQ(layout.ForSide(Side::First)[H::Horizontal].BarMaximum, 2000 - 253);
  }
}

// Each expected value is followerMaximum × position / maximum, truncated; for example 3 × 999 /
// 1000 = 2.997 becomes 2.
TEST(PairViewerLayout, SyncedPosition) {
  const struct {
    int position, maximum, followerMaximum, expected;
  } cases[] = {
      {333, 1000, 500, 166},  // 500 * 333 / 1000, truncated
      {500, 500, 1000, 1000}, {0, 1000, 500, 0}, {0, 500, 1000, 0},
      {999, 1000, 3, 2},      {0, 0, 700, 0},  // a bar that cannot move counts as at its start
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PairViewerLayout::SyncedPosition(c.position, c.maximum, c.followerMaximum),
              c.expected)
        << c.position << " of " << c.maximum << " onto " << c.followerMaximum;
  }
}

// The vertical calls return nullopt because each follower's picture is no higher than its view:
// picture 2 is lower and picture 1 equal, with maximum 0. Horizontally both pictures are wider, so
// the positions follow.
TEST(PairViewerLayout, OnlyAPictureLargerThanItsViewFollows) {
  const Extent view{318, 367};
  PairViewerLayout layout;
  // Maxima 1000 and 500 horizontally; picture 2 lower than its view, picture
  // 1 exactly as high as its view.
  layout.Layout(view, {1318, 367}, view, {818, 100});
  EXPECT_EQ(layout.Follow(Side::First, H::Horizontal, 333), std::optional<int>(166));
  EXPECT_EQ(layout.Follow(Side::Second, H::Horizontal, 500), std::optional<int>(1000));
  EXPECT_EQ(layout.Follow(Side::Second, H::Horizontal, 0), std::optional<int>(0));
  EXPECT_EQ(layout.Follow(Side::First, H::Vertical, 0), std::nullopt)
      << "picture 2 is lower than its view";
  EXPECT_EQ(layout.Follow(Side::Second, H::Vertical, 0), std::nullopt)
      << "picture 1 is not higher than its view";
}

// The width is bounded by what remains of the picture after x0, the control and the view bitmap,
// whichever is least; 400 − 300 = 100 in the third case.
TEST(PairViewerLayout, VisibleRectStaysInsidePictureAndView) {
  const struct {
    const char* name;
    Extent picture;
    int x0, y0;
    Extent control, view;
    CopyRect expected;
  } cases[] = {
      {"scrolled into a large picture",
       {1318, 867},
       333,
       10,
       {318, 367},
       {318, 367},
       {333, 10, 0, 0, 318, 367}},
      {"a shrunk picture", {100, 50}, 0, 0, {100, 50}, {318, 367}, {0, 0, 0, 0, 100, 50}},
      {"reaching beyond the picture",
       {400, 400},
       300,
       0,
       {318, 367},
       {318, 367},
       {300, 0, 0, 0, 100, 367}},
      {"a control larger than the view bitmap",
       {900, 900},
       0,
       0,
       {400, 400},
       {318, 367},
       {0, 0, 0, 0, 318, 367}},
      {"an empty picture", {0, 0}, 0, 0, {0, 0}, {318, 367}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PairViewerLayout::VisibleRect(c.picture, c.x0, c.y0, c.control, c.view), c.expected);
  }
}

TEST(PairViewerLayout, CopyVisibleRectCopiesOnlyPicturePixels) {
  // Three bytes per pixel; filling them with 0, 1, 2… makes every byte of the 4×3 picture
  // distinct.
  Bitmap picture{4, 3, {}};
  for (int i = 0; i < 4 * 3 * 3; ++i) picture.Pixels.push_back(static_cast<std::uint8_t>(i));
  Bitmap view{3, 3, std::vector<std::uint8_t>(27, 0xEE)};
  // Starting at column 2 and row 1 leaves only 2 columns and 2 rows of picture, so the rest of the
  // 3×3 view must keep its 0xEE fill.
  CopyVisibleRect(picture, 2, 1, {3, 3}, view);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      const bool inside = x < 2 && y < 2;
      for (int ch = 0; ch < 3; ++ch) {
        const int expected = inside ? picture.Row(y + 1)[(x + 2) * 3 + ch] : 0xEE;
        EXPECT_EQ(view.Row(y)[x * 3 + ch], expected) << x << "," << y << " channel " << ch;
      }
    }
  }
}

}  // namespace
}  // namespace velmora
