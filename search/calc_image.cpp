#include "search/calc_image.h"

#include <memory>

#include "engine/bitmap.h"
#include "engine/jpeg_decoder.h"

namespace velmora {

void ComputeFileSignature(const std::filesystem::path& path, int N, int F,
                          const DirectionTables& tables, ImageSignature& out) {
  const Bitmap picture = DecodeJpegFile(path);
  ComputeSignature(picture, N, F, tables, out);
}

void CalcImage(ImageList& list, int index, int N, int F, const DirectionTables& tables) {
  ImageEntry& entry = list.At(index);
  // The working record: filled whole before anything reaches the store.
  auto working = std::make_unique<ImageSignature>();
  ComputeFileSignature(entry.Path(), N, F, tables, *working);
  entry.Data->Write(*working);
}

}  // namespace velmora
