#include "search/calc_image.h"

#include <memory>

namespace velmora {

void CalcImage(ImageList& list, int index, int N, int F, const DirectionTables& tables) {
  ImageEntry& entry = list.At(index);
  // The working record: filled whole before anything reaches the store.
  auto working = std::make_unique<ImageSignature>();
  ComputeFileSignature(entry.Path(), N, F, tables, *working);
  entry.Data->Write(*working, N);
}

}  // namespace velmora
