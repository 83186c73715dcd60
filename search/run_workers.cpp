#include "search/run_workers.h"

#include "engine/correlation.h"
#include "search/calc_image.h"
#include "search/pair_screen.h"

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

std::unique_ptr<SignatureProducer> MakeSignatureProducer(const RunOptions& options) {
  return std::make_unique<PlainSignatureProducer>();
}

std::unique_ptr<PairScorer> MakePairScorer(const RunOptions& options) {
  if (options.ExactPairs) return std::make_unique<ExactPairScorer>();
  return std::make_unique<ScreenedPairScorer>();
}

}  // namespace velmora
