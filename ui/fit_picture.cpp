#include "ui/fit_picture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmora::ui {

QSize FitSize(QSize picture, QSize view) {
  if (picture.isEmpty() || view.isEmpty()) return QSize();
  if (picture.width() <= view.width() && picture.height() <= view.height()) return picture;
  return picture.scaled(view, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage FitPicture(const Bitmap& picture, QSize view) {
  const QSize target = FitSize(QSize(picture.Width, picture.Height), view);
  if (target.isEmpty()) return QImage();
  // Whole blocks of k x k pixels averaged, k as large as still leaves at
  // least the target's size.
  const int k =
      std::max(1, std::min(picture.Width / target.width(), picture.Height / target.height()));
  const int w = picture.Width / k;
  const int h = picture.Height / k;
  QImage reduced(w, h, QImage::Format_RGB32);
  std::vector<std::uint32_t> sums(static_cast<size_t>(w) * 3);
  const std::uint32_t area = static_cast<std::uint32_t>(k) * static_cast<std::uint32_t>(k);
  for (int y = 0; y < h; ++y) {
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
      out[x] = qRgb(static_cast<int>((s[2] + area / 2) / area),
                    static_cast<int>((s[1] + area / 2) / area),
                    static_cast<int>((s[0] + area / 2) / area));
    }
  }
  if (reduced.size() == target) return reduced;
  return reduced.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace velmora::ui
