#include "engine/signature.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "engine/file_reading.h"
#include "engine/jpeg/jpeg_decoder.h"
#include "engine/jpeg/jpeg_header.h"
#include "engine/jpeg/sparse_signature.h"
#include "engine/memory_budget.h"
#include "engine/record_pool.h"

namespace velmora {

SignatureStore::~SignatureStore() {
  GiveSampleSlot(samples_);
}

void SignatureStore::Write(const ImageSignature& signature, int N) {
  Write(signature.Samples, N);
}

void SignatureStore::Write(const std::uint8_t (*samples)[3], int N) {
  if (N < 1 || N > kMaxPointCount) throw std::invalid_argument("a signature has 1 to 500 points");
  if (!samples_) samples_ = TakeSampleSlot();
  std::memset(samples_, 0, kSampleSlot);
  for (int k = 0; k < N; ++k) {
    for (int c = 0; c < 3; ++c) samples_[c * kChannelStride + k] = samples[k][c];
  }
  n_ = N;
}

void SignatureStore::Read(ImageSignature& signature) const {
  if (!samples_) throw std::logic_error("the signature store holds no signature");
  SampleBytes samples;
  for (int k = 0; k < n_; ++k) {
    for (int c = 0; c < 3; ++c) samples[k][c] = samples_[c * kChannelStride + k];
  }
  FinishSignature(samples, n_, signature);
}

namespace {

using Samples = SampleBytes;

// Raise whenever a change to the sampling, the arithmetic, the decoder's
// settings or its limits could change a single signature, or whether a file
// gets one at all: stored signatures of an earlier revision are then no
// longer taken.
constexpr int kSignatureRevision = 1;

// Picks the sample pixels out of the rows as the decoder delivers them, so
// the picture never has to be held whole.
class SampleSink final : public RowSink {
 public:
  explicit SampleSink(const SignatureParameters& params) : params_(params), N_(params.Points()) {}

  bool Begin(int width, int height) noexcept override {
    size = {width, height};
    for (int i = 1; i <= N_; ++i) {
      const PixelPos p = params_.Point(i, width, height);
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
  const SignatureParameters& params_;
  int N_;
  Point points_[kMaxPointCount] = {};
  int next_ = 0;
};

}  // namespace

void FinishSignature(const std::uint8_t (*samples)[3], int N, ImageSignature& out) {
  // Entries from N on and the padding are never read; zeroing them keeps
  // stores of the same picture byte for byte equal. The rest is written.
  static_assert(offsetof(ImageSignature, MeanR) + sizeof(double) == sizeof(ImageSignature));
  const std::size_t n = static_cast<std::size_t>(N);
  auto* const bytes = reinterpret_cast<std::uint8_t*>(&out);
  std::memcpy(out.Samples, samples, 3 * n);
  std::memset(bytes + offsetof(ImageSignature, Samples) + 3 * n, 0,
              offsetof(ImageSignature, Deviations) - offsetof(ImageSignature, Samples) - 3 * n);
  std::memset(&out.Deviations[n], 0, (kMaxPointCount - n) * sizeof out.Deviations[0]);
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
  // Each deviation is the extended difference rounded to double, which is
  // the plain double difference: write the mean as M * 2^(e-52), M < 2^53,
  // 2^e <= mean. The sample is a multiple of 2^(e-52) (e <= 7), so the
  // difference is one too, and it is at most the channel's sum S in size,
  // while S < N * 2^(e+1) * (1 + 2^-52). So the difference is an integer
  // below N * 2^53 * (1 + 2^-52) < 2^64 times 2^(e-52), exact in the
  // extended type's 64 bits; an exact difference rounded once is what the
  // double subtraction gives. (A zero mean has only zero samples.)
  static_assert(kMaxPointCount <= 1024);
  for (int k = 0; k < N; ++k) {
    for (int c = 0; c < 3; ++c) {
      out.Deviations[k][c] = static_cast<double>(samples[k][c]) - means[c];
    }
  }
}

const std::string& SignatureComputationVersion() {
  static const std::string version =
      "signature " + std::to_string(kSignatureRevision) + "; " + JpegDecoderVersion();
  return version;
}

void ComputeSignature(const Bitmap& picture, const SignatureParameters& params,
                      ImageSignature& out) {
  const int N = params.Points();
  Samples samples = {};
  for (int i = 1; i <= N; ++i) {
    const PixelPos p = params.Point(i, picture.Width, picture.Height);
    std::memcpy(samples[i - 1], picture.Row(p.y) + 3 * static_cast<std::size_t>(p.x), 3);
  }
  FinishSignature(samples, N, out);
}

namespace {

// The decode's memory, reserved in the decoding budget before anything large
// is read: what the full decode reserves (the file, the library's buffers),
// so that a file too large for the budget fails as it does there, and the
// sparse way's copy of the file's scan data when that fits too. Without it
// only the full decode is taken.
struct Reserved {
  MemoryReservation hold;
  bool sparse = false;
};

Reserved Reserve(std::size_t fileBytes, const std::optional<JpegLayout>& layout,
                 SignatureDecoding decoding) {
  MemoryBudget& budget = DecodeMemoryBudget();
  // Without a readable header nothing is known, and the decode fails.
  const std::size_t full = fileBytes + (layout ? layout->DecoderBytes : 0);
  if (decoding == SignatureDecoding::PerFile && full + fileBytes <= budget.Total()) {
    return {MemoryReservation(budget, full + fileBytes), true};
  }
  return {MemoryReservation(budget, full), false};
}

// The signature of data whose memory is reserved.
JpegHeader ReservedSignature(const std::uint8_t* data, std::size_t size, bool sparse,
                             const SignatureParameters& params, ImageSignature& out) {
  const int N = params.Points();
  if (sparse) {
    Samples samples;
    JpegHeader picture;
    if (HasSamples(TrySparseSamples(data, size, params, samples, picture))) {
      FinishSignature(samples, N, out);
      return picture;
    }
  }
  // Whatever else the file is, the full decode decides: its pixels, or its error.
  SampleSink sink(params);
  DecodeReserved(data, size, sink);
  FinishSignature(sink.samples, N, out);
  return sink.size;
}

}  // namespace

JpegHeader ComputeOpenFileSignature(const FileHandle& file, const struct stat& st,
                                    const std::filesystem::path& path,
                                    const SignatureParameters& params, ImageSignature& out,
                                    SignatureDecoding decoding) {
  // The thread's file buffer serves file after file: fresh pages for each
  // cost more system time than reading the file. A large one is given back.
  constexpr std::size_t kRetainedBytes = std::size_t{64} << 20;
  thread_local std::vector<std::uint8_t> bytes;
  struct Trim {
    ~Trim() {
      if (bytes.capacity() > kRetainedBytes) std::vector<std::uint8_t>().swap(bytes);
    }
  } trim;
  const auto size = static_cast<std::size_t>(st.st_size);
  const Reserved reserved = Reserve(size, ReadJpegLayout(file.get()), decoding);
  ReadWholeFile(file.get(), path, size, bytes);
  return ReservedSignature(bytes.data(), bytes.size(), reserved.sparse, params, out);
}

JpegHeader ComputeFileSignature(const std::filesystem::path& path,
                                const SignatureParameters& params, ImageSignature& out,
                                SignatureDecoding decoding) {
  struct stat st {};
  const FileHandle file = OpenForDecoding(path, st);
  return ComputeOpenFileSignature(file, st, path, params, out, decoding);
}

JpegHeader ComputeDataSignature(const std::uint8_t* data, std::size_t size,
                                const SignatureParameters& params, ImageSignature& out,
                                SignatureDecoding decoding) {
  // The data is already in memory: the sparse way's copy is what counts.
  const std::optional<JpegLayout> layout = ReadJpegLayoutData(data, size);
  MemoryBudget& budget = DecodeMemoryBudget();
  const std::size_t full = layout ? layout->DecoderBytes : 0;
  const bool sparse = decoding == SignatureDecoding::PerFile && full + size <= budget.Total();
  const MemoryReservation hold(budget, sparse ? full + size : full);
  return ReservedSignature(data, size, sparse, params, out);
}

}  // namespace velmora
