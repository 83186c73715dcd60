#include "engine/sample_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

struct LayoutCase {
  int W, H, N, F;
  std::vector<PixelPos> points;  // i = 1..N
};

class SampleLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SampleLayoutTest, PointsLieWhereTheLayoutPutsThem) {
  const LayoutCase& c = GetParam();
  const SignatureParameters layout(c.N, c.F);
  for (int i = 1; i <= c.N; ++i) {
    const PixelPos p = layout.Point(i, c.W, c.H);
    EXPECT_EQ(p, c.points[static_cast<std::size_t>(i - 1)])
        << "point " << i << " is (" << p.x << ", " << p.y << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, SampleLayoutTest,
    ::testing::Values(
        // One direction: the ray to the right edge; x = 100 is clamped to 99.
        LayoutCase{100, 50, 4, 1, {{62, 25}, {75, 25}, {87, 25}, {99, 25}}},
        LayoutCase{101, 51, 4, 2, {{37, 25}, {75, 25}, {12, 25}, {100, 25}}},
        LayoutCase{101, 51, 4, 4, {{50, 31}, {25, 25}, {50, 6}, {100, 25}}},
        // One pixel wide and high: everything lands on (0, 0).
        LayoutCase{1, 1, 3, 3, {{0, 0}, {0, 0}, {0, 0}}},
        // N = 1 lies on the inscribed ellipse in direction 1: straight down, clamped.
        LayoutCase{11, 11, 1, 4, {{5, 10}}},
        // F > N: directions 1..N only, less than one turn.
        LayoutCase{201, 101, 2, 8, {{136, 68}, {100, 100}}}));

TEST(DirectionTablesTest, HoldsTheExtendedPrecisionValuesRoundedToDouble) {
  // Values near zero are what a less accurate routine would get differently;
  // pinning them keeps the layout reproducible to the pixel.
  struct Entry {
    int F, a;
    double sin, cos;
  };
  const Entry entries[] = {
      {1, 0, 0.0, 1.0},
      {2, 1, -0x1.d9cceba3f91f2p-65, -1.0},
      {4, 1, 1.0, -0x1.d9cceba3f91f2p-66},
      {4, 3, -1.0, 0x1.b1acd85d7d6bbp-63},
      {12, 1, 0.5, 0x1.bb67ae8584caap-1},
      {360, 1, 0x1.1df0b2b89dd1ep-6, 0x1.ffec097f5af8ap-1},
      {360, 60, 0x1.bb67ae8584caap-1, 0.5},
  };
  for (const Entry& e : entries) {
    DirectionTables tables;
    tables.FillDirectionTables(e.F);
    EXPECT_EQ(tables.SinTable[e.a], e.sin) << "F=" << e.F << " a=" << e.a;
    EXPECT_EQ(tables.CosTable[e.a], e.cos) << "F=" << e.F << " a=" << e.a;
  }
}

TEST(DirectionTablesTest, RefillingWithFewerDirectionsKeepsTheRest) {
  DirectionTables tables;
  tables.FillDirectionTables(8);
  const double sin5 = tables.SinTable[5];
  tables.FillDirectionTables(4);
  EXPECT_EQ(tables.SinTable[5], sin5);
  EXPECT_EQ(tables.SinTable[1], 1.0);
}

}  // namespace
}  // namespace velmora
