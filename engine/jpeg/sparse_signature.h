#pragma once
// The sample points of a signature for less work than the full decode. For
// colour files: the file is entropy-decoded whole (that cannot be skipped),
// but the inverse DCT, upsampling and colour conversion run only for the
// blocks that hold sample points and the neighbours upsampling reads. For
// gray files, whose dithering carries errors across the whole picture: the
// library decodes the plain gray picture and our own code dithers it, faster
// than the library's quantizer. Done only where the result is certainly the
// full decode's, byte for byte; everywhere else the caller decodes in full.

#include <cstddef>
#include <cstdint>

#include "engine/jpeg/jpeg_decoder.h"
#include "engine/limits.h"
#include "engine/sample_layout.h"

namespace velmora {

// Which way a file's samples come, and why not sparsely.
enum class SignatureRoute {
  // From the blocks around the points,
  SparseBaseline,     // entropy-decoded by our own baseline decoder
  SparseProgressive,  // entropy-decoded by our own progressive decoder
  Sparse,             // entropy-decoded by the library
  DitheredGray,       // a gray picture decoded by the library, dithered by our code
  // Decided from the header.
  Unreadable,       // no header the library accepts: the full decode reports it
  FourComponents,   // CMYK or YCCK
  NotYCbCr,         // three components stored as RGB
  UnusualSampling,  // a component upsampled other than by 1 or 2 each way
  OverLimits,       // near or beyond the decoder's limits: the full decode decides
  // Found while decoding.
  DecoderError,    // the library failed; the full decode reports its own outcome
  BlockSmoothing,  // an incomplete progressive file, which the decode smooths
  ExtremeBlock,    // coefficients whose inverse DCT depends on the processor
  RepeatedScan,    // a sequential file whose scans revisit blocks
  NoMemory,        // the sparse path's own buffers could not be had
};

const char* RouteName(SignatureRoute route);
// The route gave the samples.
constexpr bool HasSamples(SignatureRoute route) {
  return route == SignatureRoute::SparseBaseline || route == SignatureRoute::SparseProgressive ||
         route == SignatureRoute::Sparse || route == SignatureRoute::DitheredGray;
}

// Blue, green, red of sample point i at entry i - 1.
using SampleBytes = std::uint8_t[kMaxPointCount][3];

// Computes the N samples of the picture in the JPEG stream (the tables hold
// F) and its size, exactly as sampling the full decode would give them, when
// the file allows it. Returns a route that HasSamples with `samples` and
// `picture` filled, or the reason why not; then they hold nothing of use.
// Never throws.
SignatureRoute TrySparseSamples(const std::uint8_t* data, std::size_t size,
                                const SignatureParameters& params, SampleBytes& samples,
                                JpegHeader& picture) noexcept;

}  // namespace velmora
