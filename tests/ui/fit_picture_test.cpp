#include "ui/fit_picture.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

// Left half one colour, right half another.
Bitmap Halves(int width, int height) {
  Bitmap b;
  b.Width = width;
  b.Height = height;
  b.Pixels.resize(b.Stride() * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = b.Row(y) + static_cast<size_t>(x) * 3;
      const bool left = x < width / 2;
      p[0] = left ? 200 : 10;  // blue
      p[1] = 100;              // green
      p[2] = left ? 30 : 250;  // red
    }
  }
  return b;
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
