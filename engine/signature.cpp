#include "engine/signature.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/jpeg_decoder.h"
#include "engine/record_pool.h"

namespace velmora {

SignatureStore::~SignatureStore() {
  GiveRecord(record_);
}

void SignatureStore::Write(const ImageSignature& signature) {
  if (!record_) record_ = TakeRecord();
  std::memcpy(record_, &signature, sizeof signature);
}

void SignatureStore::Read(ImageSignature& signature) const {
  if (!record_) throw std::logic_error("the signature store holds no signature");
  std::memcpy(&signature, record_, sizeof signature);
}

namespace {

using Samples = std::uint8_t[kMaxPointCount][3];

// Raise whenever a change to the sampling, the arithmetic, the decoder's
// settings or its limits could change a single signature, or whether a file
// gets one at all: stored signatures of an earlier revision are then no
// longer taken.
constexpr int kSignatureRevision = 1;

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

void FinishSignature(const std::uint8_t (*samples)[3], int N, ImageSignature& out) {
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

const std::string& SignatureComputationVersion() {
  static const std::string version =
      "signature " + std::to_string(kSignatureRevision) + "; " + JpegDecoderVersion();
  return version;
}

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

JpegHeader ComputeOpenFileSignature(const FileHandle& file, const struct stat& st,
                                    const std::filesystem::path& path, int N, int F,
                                    const DirectionTables& tables, ImageSignature& out) {
  SampleSink sink(N, F, tables);
  DecodeJpegOpenFileRows(file, st, path, sink);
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
