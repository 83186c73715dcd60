#include "ui/fit_picture.h"

#include <gtest/gtest.h>

#include "tests/support/bitmap_fixtures.h"

namespace velmora::ui {
namespace {

// Left half one colour, right half another.
Bitmap Halves(int width, int height) {
  return test::MakeBitmap(width, height, [&](int x, int) {
    const bool left = x < width / 2;
    return test::Rgb{
        .r = std::uint8_t(left ? 30 : 250), .g = 100, .b = std::uint8_t(left ? 200 : 10)};
  });
}

TEST(FitPicture, ScalesDownNeverUpAndKeepsTheProportions) {
  const struct {
    QSize picture, view, fitted;
  } cases[] = {
      {{4272, 2848}, {318, 367}, {318, 212}},  // a camera photo, wider than high
      {{2848, 4272}, {318, 367}, {244, 367}},  // the same upright
      {{100, 80}, {318, 367}, {100, 80}},      // smaller than its view: as it is
      {{318, 367}, {318, 367}, {318, 367}},
      {{5000, 1}, {318, 367}, {318, 1}},  // never below one pixel
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitSize(c.picture, c.view), c.fitted)
        << c.picture.width() << "x" << c.picture.height();
    const QImage fitted = FitPicture(Halves(c.picture.width(), c.picture.height()), c.view);
    EXPECT_EQ(fitted.size(), c.fitted);
  }
  EXPECT_TRUE(FitPicture(Bitmap(), QSize(100, 100)).isNull());
}

// Averaging keeps the colours where they were: each half keeps its colour.
TEST(FitPicture, KeepsTheColoursOfThePicture) {
  const QImage fitted = FitPicture(Halves(4272, 2848), QSize(318, 367));
  EXPECT_EQ(fitted.pixel(10, 100), qRgb(30, 100, 200));
  EXPECT_EQ(fitted.pixel(fitted.width() - 10, 100), qRgb(250, 100, 10));
}

}  // namespace
}  // namespace velmora::ui
