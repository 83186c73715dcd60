// The distribution preview: where the sample points of a picture exactly the
// size of Image3 lie for the current point and direction counts.

#include <QScrollBar>

#include "ui/main_form.h"

void TMainForm::DrawSamplePreview() {
  const int W = Image3->width();
  const int H = Image3->height();
  const int N = sbPixCount->value();
  const int F = sbPixFreq->value();
  // Every repaint of the window asks for the preview; it is drawn again only
  // when what it shows has changed.
  const SamplePreviewKey key{W, H, N, F, Image3->Picture().cacheKey()};
  if (key == samplePreviewDrawn_) return;
  const velmora::SignatureParameters layout(N, F);
  QImage bitmap(std::max(W, 0), std::max(H, 0), QImage::Format_RGB888);
  bitmap.fill(Qt::black);
  if (W > 0 && H > 0) {
    for (int i = 1; i <= layout.Points(); ++i) {
      const velmora::PixelPos p = layout.Point(i, W, H);
      bitmap.setPixel(p.x, p.y, qRgb(255, 255, 255));
    }
  }
  Image3->SetPicture(bitmap);
  samplePreviewDrawn_ = key;
  samplePreviewDrawn_.picture = Image3->Picture().cacheKey();
}
