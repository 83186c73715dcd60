/*
 * Checks AnchorLayout against a table of cases. Each case builds a layout for a designed parent
 * size and insets, adds its children with their rules and designed rectangles, and computes the
 * rectangles for another parent size. It then compares them with the expected ones, child by child
 * in the order added. Test names come from the case names.
 */
#include "ui/anchor_layout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velmora::ui {
namespace {

// A child as it was designed: its rule and its rectangle within the designed parent, from which
// Compute derives its place.
struct Child {
  LayoutRule rule;
  QRect designed;
};

struct LayoutCase {
  std::string name;
  QSize designedParent;
  QMargins insets;
  std::vector<Child> children;
  // The size Compute lays out for; expected holds one rectangle per child, in the order the
  // children were added.
  QSize parent;
  std::vector<QRect> expected;
};

// Lets gtest print a failing parameter as its name alone.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class AnchorLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(AnchorLayoutTable, PlacesEveryChild) {
  const LayoutCase& c = GetParam();
  AnchorLayout layout(c.designedParent, c.insets);
  for (const Child& child : c.children) layout.Add(child.rule, child.designed);
  const std::vector<QRect> rects = layout.Compute(c.parent);
  // A count that differs stops the test before the loop indexes either vector.
  ASSERT_EQ(rects.size(), c.expected.size());
  for (size_t i = 0; i < rects.size(); ++i) {
    EXPECT_EQ(rects[i], c.expected[i]) << "child " << i;
  }
}

// Growing this page to 776 by 527 adds 100 and 50: a Right child moves from x 502 to 602, a Bottom
// child from y 400 to 450, a LeftRight width of 611 becomes 711 and a TopBottom height of 476
// becomes 526.
const QSize kPage(676, 477);
// Strips start at y 15 and span the parent's width less 4, so at 338 by 500 the top strip is 334
// wide at y 15, the bottom strips stack up from 498 (at 468, then 422), and the fill runs from y
// 31 to 422, height 391.
const QMargins kGroup(2, 15, 2, 2);

// A Growing strip keeps its designed gap to the far edge: 676 less 489 leaves 187, so at width 900
// it is 713 wide. At 10 by 30, widths and heights stop at 0 and a top strip of 57 is cut to 30.
INSTANTIATE_TEST_SUITE_P(
    Rules, AnchorLayoutTable,
    ::testing::Values(
        LayoutCase{"AnchoredChildrenAtTheDesignedSizeKeepTheirPlaces",
                   kPage,
                   {},
                   {{LayoutRule::Fixed(), QRect(10, 20, 30, 40)},
                    {LayoutRule::RightBottom(), QRect(502, 414, 169, 28)},
                    {LayoutRule::LeftRight(), QRect(8, 25, 611, 16)}},
                   kPage,
                   {QRect(10, 20, 30, 40), QRect(502, 414, 169, 28), QRect(8, 25, 611, 16)}},
        LayoutCase{"AnchorsFollowAGrowingParent",
                   kPage,
                   {},
                   {{LayoutRule::Fixed(), QRect(10, 20, 30, 40)},
                    {LayoutRule::Right(), QRect(502, 187, 169, 25)},
                    {LayoutRule::Bottom(), QRect(5, 400, 50, 20)},
                    {LayoutRule::RightBottom(), QRect(502, 414, 169, 28)},
                    {LayoutRule::LeftRight(), QRect(8, 25, 611, 16)},
                    {LayoutRule::TopBottom(), QRect(0, 0, 265, 476)}},
                   QSize(776, 527),
                   {QRect(10, 20, 30, 40), QRect(602, 187, 169, 25), QRect(5, 450, 50, 20),
                    QRect(602, 464, 169, 28), QRect(8, 25, 711, 16), QRect(0, 0, 265, 526)}},
        LayoutCase{"StripsDockInOrderAndTheFillTakesTheRest",
                   QSize(265, 476),
                   kGroup,
                   // Given out of order on purpose: the lower bottom strip stays lowest.
                   {{LayoutRule::Fills(), QRect(2, 15, 261, 383)},
                    {LayoutRule::BottomStrip(), QRect(2, 444, 261, 30)},
                    {LayoutRule::BottomStrip(), QRect(2, 398, 261, 46)},
                    {LayoutRule::TopStrip(), QRect(0, 0, 261, 16)}},
                   QSize(338, 500),
                   {QRect(2, 31, 334, 391), QRect(2, 468, 334, 30), QRect(2, 422, 334, 46),
                    QRect(2, 15, 334, 16)}},
        LayoutCase{"LeftStripThenFill",
                   QSize(261, 383),
                   {},
                   {{LayoutRule::TopStrip(), QRect(0, 0, 261, 16)},
                    {LayoutRule::LeftStrip(), QRect(0, 16, 16, 367)},
                    {LayoutRule::Fills(), QRect(16, 16, 245, 367)}},
                   QSize(322, 383),
                   {QRect(0, 0, 322, 16), QRect(0, 16, 16, 367), QRect(16, 16, 306, 367)}},
        LayoutCase{"LeftStripWhoseRightEdgeFollowsThePage",
                   kPage,
                   {},
                   {{LayoutRule::LeftStrip().Growing(), QRect(0, 0, 489, 477)},
                    {LayoutRule::Right(), QRect(497, 0, 179, 179)}},
                   QSize(900, 600),
                   {QRect(0, 0, 713, 600), QRect(721, 0, 179, 179)}},
        LayoutCase{"TopStripWhoseBottomEdgeFollowsThePage",
                   kPage,
                   {},
                   {{LayoutRule::TopStrip().Growing(), QRect(0, 0, 676, 439)},
                    {LayoutRule::RightBottom(), QRect(566, 446, 105, 26)}},
                   QSize(700, 600),
                   {QRect(0, 0, 700, 562), QRect(590, 569, 105, 26)}},
        LayoutCase{"AShrinkingParentNeverGivesNegativeSizes",
                   kPage,
                   {},
                   {{LayoutRule::LeftRight(), QRect(8, 25, 611, 16)},
                    {LayoutRule::TopStrip(), QRect(0, 0, 676, 57)},
                    {LayoutRule::Fills(), QRect(0, 57, 676, 420)}},
                   QSize(10, 30),
                   {QRect(8, 25, 0, 16), QRect(0, 0, 10, 30), QRect(0, 30, 10, 0)}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::ui
