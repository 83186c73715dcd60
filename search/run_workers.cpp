#include "search/run_workers.h"

#include <thread>

#include "engine/correlation.h"
#include "search/calc_image.h"
#include "search/pair_index.h"
#include "search/signature_workers.h"

namespace velmora {

void FileSignature(CacheReader* reader, const std::filesystem::path& path, int N, int F,
                   const DirectionTables& tables, ImageSignature& out, SignatureDecoding decoding) {
  if (reader) {
    reader->FileSignature(path, N, F, tables, out, decoding);
  } else {
    ComputeFileSignature(path, N, F, tables, out, decoding);
  }
}

void PlainSignatureProducer::Begin(const ImageList& list, int N, int F,
                                   const DirectionTables& tables) {
  n_ = N;
  f_ = F;
  tables_ = &tables;
  if (cache_) reader_ = cache_->NewReader();
}

void PlainSignatureProducer::Produce(int k, const std::filesystem::path& path,
                                     ImageSignature& out) {
  FileSignature(reader_.get(), path, n_, f_, *tables_, out, decoding_);
}

double ExactPairScorer::Score(const ImageList& list, int i, int j) {
  const SignatureStore* first = list.At(i).Data.get();
  if (first != rowStore_ || !row_) {
    row_ = std::make_unique<StoredDeviations>(*first);
    rowStore_ = first;
  }
  return Correl(*row_, StoredDeviations(*list.At(j).Data), n_);
}

std::unique_ptr<SignatureProducer> MakeSignatureProducer(const RunOptions& options) {
  int threads = options.Threads;
  if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
  if (threads <= 1)
    return std::make_unique<PlainSignatureProducer>(options.Cache, options.Decoding);
  return std::make_unique<ThreadedSignatureProducer>(threads, 0, options.Cache, options.Decoding);
}

std::unique_ptr<PairScorer> MakePairScorer(const RunOptions& options) {
  if (options.ExactPairs) return std::make_unique<ExactPairScorer>();
  return std::make_unique<IndexedPairScorer>(options.Threads);
}

}  // namespace velmora
