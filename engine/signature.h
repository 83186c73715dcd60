#pragma once
// The image signature: colours of N sample points and their deviations from
// the per-channel means, kept per list entry in a signature store.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "engine/jpeg/jpeg_decoder.h"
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

// Room in a signature store: each channel's samples in a row of their own,
// the rows kChannelStride bytes apart, zero past the N samples.
inline constexpr int kChannelStride = 512;
inline constexpr int kSampleSlot = 3 * kChannelStride;
static_assert(kChannelStride >= kMaxPointCount && kChannelStride % 64 == 0);

// One entry's signature, kept in its smallest exact form: the N sample
// bytes per channel. Means and deviations follow from them by the same
// arithmetic whenever a record is read (FinishSignature), so a record read
// back is bit for bit the one computed from the file. Empty until the first
// write.
class SignatureStore {
 public:
  SignatureStore() = default;
  ~SignatureStore();
  SignatureStore(const SignatureStore&) = delete;
  SignatureStore& operator=(const SignatureStore&) = delete;

  // Keeps the first N samples of the record, which must follow from them
  // (as every computed signature does); the rest of it is not looked at.
  void Write(const ImageSignature& signature, int N);
  void Write(const std::uint8_t (*samples)[3], int N);
  // The whole record: samples, means and deviations. The store must hold one.
  void Read(ImageSignature& signature) const;
  // Bytes held: kSampleSlot, or 0 while empty.
  std::size_t Size() const { return samples_ ? kSampleSlot : 0; }
  bool Empty() const { return samples_ == nullptr; }
  int PointCount() const { return n_; }
  // Channel c's samples (0 blue, 1 green, 2 red), kChannelStride bytes of
  // which the first PointCount() are the samples and the rest zero; 64-byte
  // aligned. Null while empty.
  const std::uint8_t* Channel(int c) const {
    return samples_ ? samples_ + static_cast<std::ptrdiff_t>(c) * kChannelStride : nullptr;
  }

 private:
  std::uint8_t* samples_ = nullptr;  // from the slot pool
  int n_ = 0;
};

// Fills the record from the N samples alone (blue, green, red each): exact
// channel sums, means as the extended quotient rounded to double, deviations
// as the extended difference rounded, every byte past them zero. Everything
// in a signature follows from its samples this way.
void FinishSignature(const std::uint8_t (*samples)[3], int N, ImageSignature& out);

// Names everything a signature depends on besides the file, N and F: the
// revision of this computation and the JPEG library that decodes, as built
// against and as loaded. Any change to either changes the text.
const std::string& SignatureComputationVersion();

// Samples a decoded picture at the N points of the layout (tables hold F) and
// fills `out` with samples, exact channel sums, means and deviations.
void ComputeSignature(const Bitmap& picture, const SignatureParameters& params,
                      ImageSignature& out);

// How a signature gets its pixels. PerFile: from the blocks around the
// sample points wherever that gives exactly the full decode's pixels
// (sparse_signature.h), else from the full decode. Full: always from the full
// decode, the reference for comparisons and benchmarks.
enum class SignatureDecoding { PerFile, Full };

// Reads the JPEG file and computes its signature, the same as DecodeJpegFile
// followed by ComputeSignature, without holding the whole picture. Returns
// the picture's size. Raises the decoder's errors; `out` is untouched on
// failure.
JpegHeader ComputeFileSignature(const std::filesystem::path& path,
                                const SignatureParameters& params, ImageSignature& out,
                                SignatureDecoding decoding = SignatureDecoding::PerFile);
// The same on a file already opened by OpenForDecoding, `st` being its
// status from there.
JpegHeader ComputeOpenFileSignature(const FileHandle& file, const struct stat& st,
                                    const std::filesystem::path& path,
                                    const SignatureParameters& params, ImageSignature& out,
                                    SignatureDecoding decoding = SignatureDecoding::PerFile);
// The same on a JPEG stream already in memory.
JpegHeader ComputeDataSignature(const std::uint8_t* data, std::size_t size,
                                const SignatureParameters& params, ImageSignature& out,
                                SignatureDecoding decoding = SignatureDecoding::PerFile);

}  // namespace velmora
