// Feeds arbitrary bytes to the full decode and the signature computed on it,
// and checks the streaming signature (rows sampled as they are decoded, as
// the comparison run does) against sampling the whole decoded picture.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/correlation.h"
#include "engine/jpeg_decoder.h"
#include "engine/sample_layout.h"
#include "engine/signature.h"

namespace {

constexpr int kPoints = 500;
constexpr int kDirections = 50;
// Pictures up to this area are decoded. Larger ones only cost time per
// input; the limits for them are covered by the engine's unit tests.
constexpr double kMaxFuzzPixels = 1 << 20;

const velmora::DirectionTables& Tables() {
  static const velmora::DirectionTables tables = [] {
    velmora::DirectionTables t;
    t.FillDirectionTables(kDirections);
    return t;
  }();
  return tables;
}

// The library's code, or 0 when the stream decodes.
template <typename Decode>
int ErrorCode(Decode decode) {
  try {
    decode();
  } catch (const velmora::JpegError& e) {
    return e.Code();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto header = velmora::ReadJpegHeaderData(data, size);
  if (header && static_cast<double>(header->Width) * header->Height > kMaxFuzzPixels) return 0;

  velmora::Bitmap picture;
  const int bitmapCode = ErrorCode([&] { velmora::DecodeJpegData(data, size, picture); });
  static auto streamed = std::make_unique<velmora::ImageSignature>();
  const int streamCode = ErrorCode([&] {
    velmora::ComputeDataSignature(data, size, kPoints, kDirections, Tables(), *streamed);
  });
  if (bitmapCode != streamCode) __builtin_trap();  // both paths run the same decoder
  if (bitmapCode != 0) return 0;                   // an undecodable stream is an expected outcome

  if (picture.Empty() ||
      picture.Pixels.size() != picture.Stride() * static_cast<std::size_t>(picture.Height)) {
    __builtin_trap();  // a decode that succeeds must give a whole picture
  }
  static auto sampled = std::make_unique<velmora::ImageSignature>();
  velmora::ComputeSignature(picture, kPoints, kDirections, Tables(), *sampled);
  if (std::memcmp(sampled.get(), streamed.get(), sizeof *sampled) != 0) __builtin_trap();
  const double score = velmora::Correl(*sampled, *sampled, kPoints);
  if (!(score >= -1.0001 && score <= 1.0001)) __builtin_trap();
  return 0;
}
