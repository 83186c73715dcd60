/*
 * Fits a picture of blue, green, red bytes into a view without ever enlarging it. FitSize picks
 * the target size. FitPicture averages whole k x k blocks in one pass and checks the stop flag
 * once per reduced row, then has Qt smooth-scale the small remainder. QuickFitPicture takes one
 * source pixel per target pixel for an immediate, coarser image.
 */
#include "ui/fit_picture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmora::ui {

QSize FitSize(QSize picture, QSize view) {
  if (picture.isEmpty() || view.isEmpty()) return QSize();
  // A picture that already fits comes back unchanged, so nothing is scaled up.
  if (picture.width() <= view.width() && picture.height() <= view.height()) return picture;
  // Very thin pictures can round one side to zero: 10000x1 in 100x100 scales to 100x0, and
  // expandedTo keeps it at 100x1.
  return picture.scaled(view, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage FitPicture(BitmapView picture, QSize view, const std::atomic<bool>* stop) {
  const QSize target = FitSize(QSize(picture.Width, picture.Height), view);
  if (target.isEmpty()) return QImage();
  // Whole blocks of k x k pixels averaged, k as large as still leaves at
  // least the target's size.
  const int k =
      std::max(1, std::min(picture.Width / target.width(), picture.Height / target.height()));
  // Example: 4000x3000 into 1000x700 gives target 933x700 and k = min(4, 4) = 4, so the blocks
  // make 1000x750, which is then smoothly scaled to 933x700; pixels beyond the last whole block
  // are dropped.
  const int w = picture.Width / k;
  const int h = picture.Height / k;
  QImage reduced(w, h, QImage::Format_RGB32);
  std::vector<std::uint32_t> sums(static_cast<size_t>(w) * 3);
  const std::uint32_t area = static_cast<std::uint32_t>(k) * static_cast<std::uint32_t>(k);
  for (int y = 0; y < h; ++y) {
    if (stop && stop->load(std::memory_order_relaxed)) return QImage();
    std::fill(sums.begin(), sums.end(), 0u);
    for (int dy = 0; dy < k; ++dy) {
      const std::uint8_t* row = picture.Row(y * k + dy);
      for (int x = 0; x < w; ++x) {
        std::uint32_t* s = &sums[static_cast<size_t>(x) * 3];
        const std::uint8_t* p = row + static_cast<size_t>(x) * k * 3;
        for (int dx = 0; dx < k; ++dx, p += 3) {
          s[0] += p[0];
          s[1] += p[1];
          s[2] += p[2];
        }
      }
    }
    auto* out = reinterpret_cast<QRgb*>(reduced.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const std::uint32_t* s = &sums[static_cast<size_t>(x) * 3];
      // Bytes are blue, green, red, so s[2] is red. Adding half the area rounds to nearest: with k
      // = 2, a sum of 10 gives (10 + 2) / 4 = 3.
      out[x] = qRgb(static_cast<int>((s[2] + area / 2) / area),
                    static_cast<int>((s[1] + area / 2) / area),
                    static_cast<int>((s[0] + area / 2) / area));
    }
  }
  if (reduced.size() == target) return reduced;
  return reduced.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace velmora::ui

namespace velmora::ui {

QImage QuickFitPicture(BitmapView picture, QSize view) {
  const QSize target = FitSize(QSize(picture.Width, picture.Height), view);
  if (target.isEmpty()) return QImage();
  QImage quick(target, QImage::Format_RGB32);
  std::vector<int> columns(static_cast<size_t>(target.width()));
  for (int x = 0; x < target.width(); ++x) {
    // Each column takes the source pixel under its centre: 4000 wide into 800 gives pixel 2 for x
    // = 0, which is byte 6. The 64-bit products keep large sizes from overflowing.
    columns[static_cast<size_t>(x)] =
        static_cast<int>((2LL * x + 1) * picture.Width / (2LL * target.width())) * 3;
  }
  for (int y = 0; y < target.height(); ++y) {
    const std::uint8_t* row = picture.Row(
        static_cast<int>((2LL * y + 1) * picture.Height / (2LL * target.height())));
    auto* out = reinterpret_cast<QRgb*>(quick.scanLine(y));
    for (int x = 0; x < target.width(); ++x) {
      const std::uint8_t* p = row + columns[static_cast<size_t>(x)];
      out[x] = qRgb(p[2], p[1], p[0]);
    }
  }
  return quick;
}

}  // namespace velmora::ui
