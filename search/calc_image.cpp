#include "search/calc_image.h"

#include <memory>

namespace velmora {

void CalcImage(ImageList& list, int index, const SignatureParameters& params) {
  ImageEntry& entry = list.At(index);
  // The working record: filled whole before anything reaches the store.
  auto working = std::make_unique<ImageSignature>();
  ComputeFileSignature(entry.Path(), params, *working);
  entry.Data->Write(*working, params.Points());
}

}  // namespace velmora
