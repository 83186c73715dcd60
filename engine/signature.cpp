#include "engine/signature.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/jpeg_decoder.h"

namespace velmora {

void SignatureStore::Write(const ImageSignature& signature) {
  if (bytes_.size() < sizeof signature) bytes_.resize(sizeof signature);
  std::memcpy(bytes_.data(), &signature, sizeof signature);
}

void SignatureStore::Read(ImageSignature& signature) const {
  if (bytes_.size() < sizeof signature)
    throw std::logic_error("the signature store holds no signature");
  std::memcpy(&signature, bytes_.data(), sizeof signature);
}

const ImageSignature* SignatureStore::View() const {
  if (bytes_.size() < sizeof(ImageSignature)) return nullptr;
  // The vector's storage comes from operator new and is aligned for doubles.
  return reinterpret_cast<const ImageSignature*>(bytes_.data());
}

namespace {

using Samples = std::uint8_t[kMaxPointCount][3];

// Fills the record from N samples: exact channel sums, means as the extended
// quotient rounded to double, deviations as the extended difference rounded.
void FinishSignature(const Samples& samples, int N, ImageSignature& out) {
  // Entries from N on and the padding are never read; zeroing them keeps
  // stores of the same picture byte for byte equal.
  std::memset(&out, 0, sizeof out);
  std::memcpy(out.Samples, samples, 3 * static_cast<std::size_t>(N));
  double sumB = 0.0, sumG = 0.0, sumR = 0.0;
  for (int k = 0; k < N; ++k) {
    sumR += samples[k][2];  // exact: at most kMaxPointCount * 255
    sumG += samples[k][1];
    sumB += samples[k][0];
  }
  out.MeanR = static_cast<double>(static_cast<long double>(sumR) / N);
  out.MeanG = static_cast<double>(static_cast<long double>(sumG) / N);
  out.MeanB = static_cast<double>(static_cast<long double>(sumB) / N);
  const double means[3] = {out.MeanB, out.MeanG, out.MeanR};
  for (int k = 0; k < N; ++k) {
    for (int c = 0; c < 3; ++c) {
      out.Deviations[k][c] = static_cast<double>(static_cast<long double>(samples[k][c]) -
                                                 static_cast<long double>(means[c]));
    }
  }
}

// Picks the sample pixels out of the rows as the decoder delivers them, so
// the picture never has to be held whole.
class SampleSink final : public RowSink {
 public:
  SampleSink(int N, int F, const DirectionTables& tables) : N_(N), F_(F), tables_(tables) {}

  bool Begin(int width, int height) noexcept override {
    size = {width, height};
    for (int i = 1; i <= N_; ++i) {
      const PixelPos p = SamplePoint(tables_, i, width, height, N_, F_);
      points_[i - 1] = {p.y, p.x, i - 1};
    }
    std::sort(points_, points_ + N_, [](const Point& a, const Point& b) { return a.y < b.y; });
    next_ = 0;
    return true;
  }
  std::uint8_t* RowStorage(int) noexcept override { return nullptr; }
  void RowDone(int y, const std::uint8_t* bgr) noexcept override {
    for (; next_ < N_ && points_[next_].y == y; ++next_) {
      const std::uint8_t* pixel = bgr + 3 * static_cast<std::size_t>(points_[next_].x);
      std::memcpy(samples[points_[next_].index], pixel, 3);
    }
  }

  Samples samples = {};
  JpegHeader size;

 private:
  struct Point {
    int y, x, index;
  };
  int N_, F_;
  const DirectionTables& tables_;
  Point points_[kMaxPointCount] = {};
  int next_ = 0;
};

}  // namespace

void ComputeSignature(const Bitmap& picture, int N, int F, const DirectionTables& tables,
                      ImageSignature& out) {
  Samples samples = {};
  for (int i = 1; i <= N; ++i) {
    const PixelPos p = SamplePoint(tables, i, picture.Width, picture.Height, N, F);
    std::memcpy(samples[i - 1], picture.Row(p.y) + 3 * static_cast<std::size_t>(p.x), 3);
  }
  FinishSignature(samples, N, out);
}

JpegHeader ComputeFileSignature(const std::filesystem::path& path, int N, int F,
                                const DirectionTables& tables, ImageSignature& out) {
  SampleSink sink(N, F, tables);
  DecodeJpegFileRows(path, sink);
  FinishSignature(sink.samples, N, out);
  return sink.size;
}

JpegHeader ComputeDataSignature(const std::uint8_t* data, std::size_t size, int N, int F,
                                const DirectionTables& tables, ImageSignature& out) {
  SampleSink sink(N, F, tables);
  DecodeJpegRows(data, size, sink);
  FinishSignature(sink.samples, N, out);
  return sink.size;
}

}  // namespace velmora
