// Feeds arbitrary bytes to the full decode and the signature computed on it.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "engine/correlation.h"
#include "engine/jpeg_decoder.h"
#include "engine/sample_layout.h"
#include "engine/signature.h"

namespace {
const velmora::DirectionTables& Tables() {
  static const velmora::DirectionTables tables = [] {
    velmora::DirectionTables t;
    t.FillDirectionTables(50);
    return t;
  }();
  return tables;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::Bitmap picture;
  try {
    velmora::DecodeJpegData(data, size, picture);
  } catch (const velmora::JpegError&) {
    return 0;  // an undecodable stream is an expected outcome
  }
  if (picture.Empty() ||
      picture.Pixels.size() != picture.Stride() * static_cast<std::size_t>(picture.Height)) {
    __builtin_trap();  // a decode that succeeds must give a whole picture
  }
  static velmora::ImageSignature signature;
  velmora::ComputeSignature(picture, 500, 50, Tables(), signature);
  const double score = velmora::Correl(signature, signature, 500);
  if (!(score >= -1.0001 && score <= 1.0001)) __builtin_trap();
  return 0;
}
