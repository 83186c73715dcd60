#include "search/run_workers.h"

#include "engine/correlation.h"
#include "search/calc_image.h"

namespace velmora {

void PlainSignatureProducer::Begin(const ImageList& list, int N, int F,
                                   const DirectionTables& tables) {
  n_ = N;
  f_ = F;
  tables_ = &tables;
}

void PlainSignatureProducer::Produce(int k, const std::filesystem::path& path,
                                     ImageSignature& out) {
  ComputeFileSignature(path, n_, f_, *tables_, out);
}

double ExactPairScorer::Score(const ImageList& list, int i, int j) {
  return Correl(*list.At(i).Data, *list.At(j).Data, n_);
}

}  // namespace velmora
