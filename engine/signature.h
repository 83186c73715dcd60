#pragma once
// The image signature: colours of N sample points and their deviations from
// the per-channel means, kept per list entry in a signature store.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/bitmap.h"
#include "engine/jpeg_decoder.h"
#include "engine/limits.h"
#include "engine/sample_layout.h"

namespace velmora {

struct ImageSignature {
  std::uint8_t Samples[kMaxPointCount][3];  // blue, green, red of sample point i at entry i-1
  double Deviations[kMaxPointCount][3];     // blue, green, red minus that channel's mean
  double MeanB;
  double MeanG;
  double MeanR;
};

inline constexpr int kSignatureSize = 13528;
static_assert(sizeof(ImageSignature) == kSignatureSize, "one signature record is 13528 bytes");

// A growable in-memory byte stream holding one signature record.
class SignatureStore {
 public:
  // Positions at byte 0 and writes the whole record.
  void Write(const ImageSignature& signature);
  // Positions at byte 0 and reads the whole record. The store must hold one.
  void Read(ImageSignature& signature) const;
  std::size_t Size() const { return bytes_.size(); }
  const ImageSignature* View() const;  // the stored record in place, or nullptr

 private:
  std::vector<std::uint8_t> bytes_;
};

// Samples a decoded picture at the N points of the layout (tables hold F) and
// fills `out` with samples, exact channel sums, means and deviations.
void ComputeSignature(const Bitmap& picture, int N, int F, const DirectionTables& tables,
                      ImageSignature& out);

// Decodes the JPEG file and computes its signature, the same as
// DecodeJpegFile followed by ComputeSignature, without holding the whole
// picture. Returns the picture's size. Raises the decoder's errors; `out` is
// untouched on failure.
JpegHeader ComputeFileSignature(const std::filesystem::path& path, int N, int F,
                                const DirectionTables& tables, ImageSignature& out);
// The same on a JPEG stream already in memory.
JpegHeader ComputeDataSignature(const std::uint8_t* data, std::size_t size, int N, int F,
                                const DirectionTables& tables, ImageSignature& out);

}  // namespace velmora
