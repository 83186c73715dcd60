#include "engine/signature.h"

#include <cstring>
#include <stdexcept>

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

void ComputeSignature(const Bitmap& picture, int N, int F, const DirectionTables& tables,
                      ImageSignature& out) {
  // Entries from N on and the padding are never read; zeroing them keeps
  // stores of the same picture byte for byte equal.
  std::memset(&out, 0, sizeof out);
  double sumB = 0.0, sumG = 0.0, sumR = 0.0;
  for (int i = 1; i <= N; ++i) {
    const PixelPos p = SamplePoint(tables, i, picture.Width, picture.Height, N, F);
    const std::uint8_t* pixel = picture.Row(p.y) + 3 * static_cast<std::size_t>(p.x);
    std::uint8_t* sample = out.Samples[i - 1];
    sample[0] = pixel[0];
    sample[1] = pixel[1];
    sample[2] = pixel[2];
    sumR += pixel[2];  // exact: at most 500 * 255
    sumG += pixel[1];
    sumB += pixel[0];
  }
  out.MeanR = static_cast<double>(static_cast<long double>(sumR) / N);
  out.MeanG = static_cast<double>(static_cast<long double>(sumG) / N);
  out.MeanB = static_cast<double>(static_cast<long double>(sumB) / N);
  const double means[3] = {out.MeanB, out.MeanG, out.MeanR};
  for (int k = 0; k < N; ++k) {
    for (int c = 0; c < 3; ++c) {
      out.Deviations[k][c] = static_cast<double>(static_cast<long double>(out.Samples[k][c]) -
                                                 static_cast<long double>(means[c]));
    }
  }
}

}  // namespace velmora
