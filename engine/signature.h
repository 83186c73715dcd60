#pragma once
// The image signature: colours of N sample points and their deviations from
// the per-channel means, kept per list entry in a signature store.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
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

// An in-memory byte stream holding one signature record, empty until the
// first write.
class SignatureStore {
 public:
  SignatureStore() = default;
  ~SignatureStore();
  SignatureStore(const SignatureStore&) = delete;
  SignatureStore& operator=(const SignatureStore&) = delete;

  // Positions at byte 0 and writes the whole record.
  void Write(const ImageSignature& signature);
  // Positions at byte 0 and reads the whole record. The store must hold one.
  void Read(ImageSignature& signature) const;
  std::size_t Size() const { return record_ ? sizeof(ImageSignature) : 0; }
  const ImageSignature* View() const { return record_; }  // the record in place, or nullptr

 private:
  ImageSignature* record_ = nullptr;  // from the record pool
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
void ComputeSignature(const Bitmap& picture, int N, int F, const DirectionTables& tables,
                      ImageSignature& out);

// Decodes the JPEG file and computes its signature, the same as
// DecodeJpegFile followed by ComputeSignature, without holding the whole
// picture. Returns the picture's size. Raises the decoder's errors; `out` is
// untouched on failure.
JpegHeader ComputeFileSignature(const std::filesystem::path& path, int N, int F,
                                const DirectionTables& tables, ImageSignature& out);
// The same on a file already opened by OpenForDecoding, `st` being its
// status from there.
JpegHeader ComputeOpenFileSignature(const FileHandle& file, const struct stat& st,
                                    const std::filesystem::path& path, int N, int F,
                                    const DirectionTables& tables, ImageSignature& out);
// The same on a JPEG stream already in memory.
JpegHeader ComputeDataSignature(const std::uint8_t* data, std::size_t size, int N, int F,
                                const DirectionTables& tables, ImageSignature& out);

}  // namespace velmora
