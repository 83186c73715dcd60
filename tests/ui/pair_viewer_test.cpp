// The pair viewer on the real widgets: views and bars fitted to the two
// pictures, the bars of both pictures moving together, only the visible part
// copied, and every resize starting from the top left corners again.

#include <QFrame>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include "ui/fit_picture.h"

#include "tests/support/bitmap_fixtures.h"
#include "tests/ui/form_fixture.h"

namespace velmora::test {
namespace {

// A picture whose pixel tells where it came from: blue = x mod 256,
// green = y mod 256, red = x div 256 + 16 * (y div 256).
Bitmap Gradient(int width, int height) {
  return MakeBitmap(width, height, [](int x, int y) {
    return Rgb{.r = static_cast<std::uint8_t>((x >> 8) + 16 * (y >> 8)),
               .g = static_cast<std::uint8_t>(y & 255),
               .b = static_cast<std::uint8_t>(x & 255)};
  });
}

QRgb GradientColour(int x, int y) {
  return qRgb((x >> 8) + 16 * (y >> 8), y & 255, x & 255);
}

class PairViewerTest : public FormTest {
 protected:
  // The extent of a view while the panels fill their group boxes.
  QSize ViewSize() {
    form->Resize();
    return form->review().Image1->size();
  }
  // Shows two pictures as the run does once a pair waits for a decision.
  void ShowPair(Bitmap first, Bitmap second) {
    // The pictures of the pair before go first, as the run has them go.
    form->review().ClearPairPictures(false);
    form->review().PairBitmap1 = std::move(first);
    form->review().PairBitmap2 = std::move(second);
    form->Pair.AwaitingDecision = true;
    form->Resize();
  }
  // Each image control shows its picture from the bars' positions on.
  void ExpectShownFromBars() {
    const struct {
      ui::ImageView* image;
      QScrollBar* h;
      QScrollBar* v;
    } sides[] = {{form->review().Image1, form->review().Img1_sH, form->review().Img1_sV},
                 {form->review().Image2, form->review().Img2_sH, form->review().Img2_sV}};
    for (const auto& s : sides) {
      const QImage& shown = s.image->Picture();
      ASSERT_FALSE(shown.isNull());
      EXPECT_EQ(shown.pixel(0, 0), GradientColour(s.h->value(), s.v->value()));
      const int w = s.image->width() - 1;
      const int h = s.image->height() - 1;
      EXPECT_EQ(shown.pixel(w, h), GradientColour(s.h->value() + w, s.v->value() + h));
    }
  }
};

TEST_F(PairViewerTest, BarsOfBothPicturesMoveToTheSameRelativePlace) {
  const QSize view = ViewSize();
  EXPECT_EQ(view, QSize(318, 367));
  ShowPair(Gradient(view.width() + 1000, view.height() + 200),
           Gradient(view.width() + 500, view.height() + 100));
  EXPECT_EQ(form->review().Img1_sH->maximum(), 1000);
  EXPECT_EQ(form->review().Img2_sH->maximum(), 500);
  EXPECT_EQ(form->review().Img2_sV->maximum(), 100);
  EXPECT_TRUE(form->review().Img2_sH->isEnabled());
  // The view bitmaps hold the view, not the whole picture.
  EXPECT_EQ(form->review().ViewBitmap1.size(), view);
  EXPECT_EQ(form->review().Image1->Picture().size(), view);

  const struct {
    QScrollBar* moved;
    int to;
    QScrollBar* follower;
    int expected;
  } rows[] = {
      {form->review().Img1_sH, 333, form->review().Img2_sH, 166},  // 500 * 333 / 1000, truncated
      {form->review().Img2_sH, 500, form->review().Img1_sH, 1000}, {form->review().Img1_sH, 0, form->review().Img2_sH, 0},
      {form->review().Img2_sV, 33, form->review().Img1_sV, 66},    {form->review().Img1_sV, 199, form->review().Img2_sV, 99},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.moved->objectName().toStdString() + " to " + std::to_string(row.to));
    const int paints = form->FormPaintCount();
    row.moved->setValue(row.to);
    EXPECT_EQ(row.moved->value(), row.to) << "the moved bar stays where it was put";
    EXPECT_EQ(row.follower->value(), row.expected);
    EXPECT_GT(form->FormPaintCount(), paints);
    ExpectShownFromBars();
  }
}

// Arrows and the free track move a viewer bar by one pixel, and its thumb
// keeps one size whatever the picture: it shows no proportion.
TEST_F(PairViewerTest, ArrowsAndTheTrackMoveByOnePixel) {
  const QSize view = ViewSize();
  ShowPair(Gradient(view.width() + 1000, view.height() + 200),
           Gradient(view.width() + 50, view.height() + 10));
  form->show();
  QScrollBar* bar = form->review().Img1_sH;
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  option.upsideDown = false;
  const auto centre = [&](QStyle::SubControl control) {
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, control, bar).center();
  };
  const QRect thumb =
      bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, centre(QStyle::SC_ScrollBarAddPage));
  EXPECT_EQ(bar->value(), 1) << "a click into the track";
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, centre(QStyle::SC_ScrollBarAddLine));
  EXPECT_EQ(bar->value(), 2) << "a click on the arrow";
  EXPECT_EQ(form->review().Img2_sH->value(), 0) << "2 of 1000 is 0 of 50";

  // The other picture's bar, with a range twenty times shorter, has the same thumb.
  QStyleOptionSlider other = option;
  other.maximum = form->review().Img2_sH->maximum();
  EXPECT_EQ(bar->style()
                ->subControlRect(QStyle::CC_ScrollBar, &other, QStyle::SC_ScrollBarSlider, bar)
                .width(),
            thumb.width());
}

// The whole picture on demand: both pictures scaled down to their views and
// centred, the bars disabled; the wheel scrolls a picture at full size, and
// the other follows as it does with the bars.
TEST_F(PairViewerTest, FitShowsTheWholePicturesAndTheWheelScrollsAtFullSize) {
  const QSize view = ViewSize();
  ShowPair(Gradient(view.width() + 1000, view.height() + 200), Gradient(100, 80));
  form->show();

  QWheelEvent down(QPointF(10, 10), form->review().Image1->mapToGlobal(QPointF(10, 10)), QPoint(),
                   QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(form->review().Image1, &down);
  EXPECT_EQ(form->review().Img1_sV->value(), view.height() / 8) << "one notch, an eighth of the view";
  QWheelEvent sideways(QPointF(10, 10), form->review().Image1->mapToGlobal(QPointF(10, 10)), QPoint(),
                       QPoint(0, -240), Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(form->review().Image1, &sideways);
  EXPECT_EQ(form->review().Img1_sH->value(), 2 * (view.width() / 8));
  ExpectShownFromBars();

  // A double click on either picture shows both whole.
  QTest::mouseDClick(form->review().Image2, Qt::LeftButton);
  ASSERT_TRUE(form->review().FitPictures);
  for (QScrollBar* bar : {form->review().Img1_sH, form->review().Img1_sV, form->review().Img2_sH, form->review().Img2_sV}) {
    EXPECT_FALSE(bar->isEnabled()) << bar->objectName().toStdString();
  }
  const QSize big(view.width() + 1000, view.height() + 200);
  EXPECT_EQ(form->review().Image1->Picture().size(), ui::FitSize(big, form->review().Image1->size()));
  EXPECT_EQ(form->review().Image1->size(), view) << "the view keeps its full extent";
  EXPECT_EQ(form->review().Image2->Picture().size(), QSize(100, 80)) << "never scaled up";
  QApplication::sendEvent(form->review().Image1, &down);
  EXPECT_EQ(form->review().Img1_sV->value(), 0) << "nothing to scroll";

  // The next pair, and a resize, keep the mode; F goes back to full size.
  ShowPair(Gradient(view.width() + 50, view.height() + 50), Gradient(3000, 2000));
  EXPECT_EQ(form->review().Image2->Picture().size(), ui::FitSize(QSize(3000, 2000), view));
  form->resize(900, 700);
  form->Resize();
  EXPECT_EQ(form->review().Image2->Picture().size(), ui::FitSize(QSize(3000, 2000), form->review().Image2->size()));
  form->review().TogglePictureFit();
  EXPECT_FALSE(form->review().FitPictures);
  EXPECT_TRUE(form->review().Img2_sH->isEnabled());
  ExpectShownFromBars();
}

TEST_F(PairViewerTest, SmallPictureShrinksItsPanelAndItsBarsStay) {
  const QSize view = ViewSize();
  const QRect filling = form->review().pImage_2->geometry();
  // Picture 1 exactly as wide as its view, picture 2 smaller both ways.
  ShowPair(Gradient(view.width(), view.height() + 50), Gradient(100, 80));

  EXPECT_TRUE(form->review().Img1_sH->isEnabled());
  EXPECT_EQ(form->review().Img1_sH->maximum(), 0);
  EXPECT_EQ(form->review().Image1->size(), view);

  EXPECT_EQ(form->review().Image2->size(), QSize(100, 80));
  EXPECT_EQ(form->review().Img2_sH->width(), 100);
  EXPECT_EQ(form->review().Img2_sV->height(), 80);
  EXPECT_FALSE(form->review().Img2_sH->isEnabled());
  EXPECT_FALSE(form->review().Img2_sV->isEnabled());
  EXPECT_EQ(form->review().pImage_2->geometry(), QRect(filling.topLeft(), QSize(116, 96)));
  EXPECT_EQ(form->review().ViewBitmap2.size(), view) << "the view bitmap keeps the full view";
  ExpectShownFromBars();

  form->review().Img1_sV->setValue(30);
  EXPECT_EQ(form->review().Img2_sV->value(), 0);
  EXPECT_FALSE(form->review().Img2_sV->isEnabled());
  ExpectShownFromBars();

  // Once the pair is decided the next layout fills the box again.
  form->Pair.AwaitingDecision = false;
  form->Resize();
  EXPECT_EQ(form->review().pImage_2->geometry(), filling);
}

TEST_F(PairViewerTest, EveryResizeWhileAPairWaitsStartsFromTheTopLeft) {
  form->show();
  const QSize view = ViewSize();
  ShowPair(Gradient(view.width() + 600, view.height() + 400),
           Gradient(view.width() + 300, view.height() + 200));
  QScrollBar* bars[] = {form->review().Img1_sH, form->review().Img1_sV, form->review().Img2_sH, form->review().Img2_sV};
  const auto scrollAway = [&] {
    form->review().Img1_sH->setValue(200);
    form->review().Img2_sV->setValue(150);
    for (QScrollBar* b : bars) ASSERT_GT(b->value(), 0) << b->objectName().toStdString();
  };

  scrollAway();
  form->Resize();  // the same size
  for (QScrollBar* b : bars) EXPECT_EQ(b->value(), 0) << b->objectName().toStdString();

  scrollAway();
  form->resize(form->width() + 100, form->height() + 60);  // the user makes it larger
  for (QScrollBar* b : bars) EXPECT_EQ(b->value(), 0) << b->objectName().toStdString();
  EXPECT_EQ(form->review().Image1->width(), view.width() + 50);
  EXPECT_EQ(form->review().ViewBitmap1.size(), form->review().Image1->size());
  EXPECT_EQ(form->review().Img1_sH->maximum(), 550);
  ExpectShownFromBars();
}

TEST_F(PairViewerTest, FitViewShowsAtOnceAndEndsWithTheSmoothPicture) {
  // The whole picture is scaled on the loader's threads: the view shows it
  // at once at its size, pixel by pixel, and then exactly the smooth one;
  // after a resize again.
  const Bitmap big = Gradient(2400, 1700);
  ShowPair(Gradient(2400, 1700), Gradient(50, 40));
  form->show();
  form->review().TogglePictureFit();
  ASSERT_TRUE(form->review().FitPictures);
  for (const QSize window : {QSize(), QSize(1000, 760), QSize(640, 480)}) {
    if (window.isValid()) {
      form->resize(window);
      form->Resize();
    }
    const QSize view = form->review().Image1->size();
    SCOPED_TRACE(testing::Message() << view.width() << "x" << view.height());
    EXPECT_EQ(form->review().Image1->Picture().size(), ui::FitSize(QSize(2400, 1700), view));
    const QImage smooth = ui::FitPicture(big, view);
    QTRY_COMPARE_WITH_TIMEOUT(form->review().Image1->Picture(), smooth, 20000);
    EXPECT_EQ(form->review().Image2->Picture(), ui::FitPicture(Gradient(50, 40), view)) << "never scaled up";
  }
  // The next pair comes with its view pictures only when the run made them;
  // the window makes them when it did not.
  ShowPair(Gradient(1800, 2400), Gradient(50, 40));
  QTRY_COMPARE_WITH_TIMEOUT(form->review().Image1->Picture(),
                            ui::FitPicture(Gradient(1800, 2400), form->review().Image1->size()), 20000);
}

}  // namespace
}  // namespace velmora::test
