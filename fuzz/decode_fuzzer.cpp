// Feeds arbitrary bytes to the full decode and to the signatures computed on
// it, and checks that every way of computing a signature agrees with
// sampling the whole decoded picture: the streaming full decode (rows sampled
// as they are decoded), and the signature chosen per file, which for most
// files is computed sparsely from the blocks around the points. Where one of
// our own entropy decoders (baseline, progressive) takes a stream, every
// block it decodes must be the library's.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/correlation.h"
#include "engine/jpeg/baseline_scan.h"
#include "engine/jpeg/jpeg_decoder.h"
#include "engine/jpeg/jpeg_library.h"
#include "engine/jpeg/progressive_scans.h"
#include "engine/sample_layout.h"
#include "engine/signature.h"

namespace {

constexpr int kPoints = 500;
constexpr int kDirections = 50;
// Pictures up to this area are decoded. Larger ones only cost time per
// input; the limits for them are covered by the engine's unit tests.
constexpr double kMaxFuzzPixels = 1 << 20;

const velmora::SignatureParameters& Params() {
  static const velmora::SignatureParameters params(kPoints, kDirections);
  return params;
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

// Two decompressors on the same stream, sharing one error manager: one
// reads the library's coefficients, the other only the header for our
// decoder. Plain data, so the library's error jump skips no destructor.
struct CoefficientJob {
  jpeg_decompress_struct library;
  jpeg_decompress_struct ours;
  velmora::jpeg::ErrorManager err;
  jvirt_barray_ptr* arrays;
};

struct CoefficientBuffers {
  std::vector<std::uint64_t> keys;
  std::vector<JCOEF> library, ours;
  velmora::BaselineScanDecoder baseline;
  velmora::ProgressiveDecoder progressive;
};

// False when the library fails; then nothing is compared. Traps when our
// decoder takes the stream and any block differs.
bool CompareCoefficients(CoefficientJob& job, CoefficientBuffers& b, const std::uint8_t* data,
                         std::size_t size) {
  velmora::jpeg::InstallErrorManager(job.library, job.err);
  job.ours.err = job.library.err;
  if (setjmp(job.err.jump)) return false;
  jpeg_create_decompress(&job.library);
  jpeg_create_decompress(&job.ours);
  jpeg_mem_src(&job.library, data, static_cast<unsigned long>(size));
  jpeg_mem_src(&job.ours, data, static_cast<unsigned long>(size));
  jpeg_read_header(&job.ours, TRUE);
  jpeg_read_header(&job.library, TRUE);
  job.arrays = jpeg_read_coefficients(&job.library);
  b.keys.clear();
  b.library.clear();
  for (int c = 0; c < job.library.num_components; ++c) {
    const jpeg_component_info& comp = job.library.comp_info[c];
    for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
      JBLOCKARRAY rows = (*job.library.mem->access_virt_barray)(
          reinterpret_cast<j_common_ptr>(&job.library), job.arrays[c], row, 1, FALSE);
      for (JDIMENSION col = 0; col < comp.width_in_blocks; ++col) {
        b.keys.push_back(velmora::BlockKey(c, row, col));
        b.library.insert(b.library.end(), rows[0][col], rows[0][col] + DCTSIZE2);
      }
    }
  }
  b.ours.assign(b.library.size(), 0);
  if (b.baseline.Decode(job.ours, b.keys.data(), b.keys.size(), b.ours.data()) &&
      b.ours != b.library) {
    __builtin_trap();
  }
  b.ours.assign(b.library.size(), 0);
  velmora::ProgressiveDecoder::Progression progression;
  if (b.progressive.Decode(job.ours, velmora::jpeg::ScanAllowance(job.ours), b.keys.data(),
                           b.keys.size(), b.ours.data(), progression) &&
      b.ours != b.library) {
    __builtin_trap();
  }
  return true;
}

void CheckCoefficients(const std::uint8_t* data, std::size_t size) {
  static auto job = std::make_unique<CoefficientJob>();
  static auto buffers = std::make_unique<CoefficientBuffers>();
  *job = CoefficientJob{};
  CompareCoefficients(*job, *buffers, data, size);
  jpeg_destroy_decompress(&job->library);
  jpeg_destroy_decompress(&job->ours);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto header = velmora::ReadJpegHeaderData(data, size);
  if (header && static_cast<double>(header->Width) * header->Height > kMaxFuzzPixels) return 0;

  velmora::Bitmap picture;
  const int bitmapCode = ErrorCode([&] { velmora::DecodeJpegData(data, size, picture); });
  static auto streamed = std::make_unique<velmora::ImageSignature>();
  static auto perFile = std::make_unique<velmora::ImageSignature>();
  const int streamCode = ErrorCode([&] {
    velmora::ComputeDataSignature(data, size, Params(), *streamed,
                                  velmora::SignatureDecoding::Full);
  });
  const int perFileCode = ErrorCode([&] {
    velmora::ComputeDataSignature(data, size, Params(), *perFile,
                                  velmora::SignatureDecoding::PerFile);
  });
  // Every path gives the full decode's outcome.
  if (bitmapCode != streamCode || bitmapCode != perFileCode) __builtin_trap();
  CheckCoefficients(data, size);
  if (bitmapCode != 0) return 0;  // an undecodable stream is an expected outcome

  if (picture.Empty() ||
      picture.Pixels.size() != picture.Stride() * static_cast<std::size_t>(picture.Height)) {
    __builtin_trap();  // a decode that succeeds must give a whole picture
  }
  static auto sampled = std::make_unique<velmora::ImageSignature>();
  velmora::ComputeSignature(picture, Params(), *sampled);
  if (std::memcmp(sampled.get(), streamed.get(), sizeof *sampled) != 0) __builtin_trap();
  if (std::memcmp(sampled.get(), perFile.get(), sizeof *sampled) != 0) __builtin_trap();
  const double score = velmora::Correl(*sampled, *sampled, kPoints);
  if (!(score >= -1.0001 && score <= 1.0001)) __builtin_trap();
  return 0;
}
