/*
 * Computes file signatures, through a signature cache when one is given, and builds the run's
 * signature producer and pair scorer from RunOptions. FileSignature opens the file once, looks it
 * up by path, parameters and stamp, and after computing stores the result only when the file kept
 * its stamp throughout. PlainSignatureProducer opens one cache reader at Begin and computes each
 * signature on demand.
 */
#include "search/run_workers.h"

#include <sys/stat.h>

#include <thread>

#include "engine/correlation.h"
#include "engine/file_reading.h"
#include "search/calc_image.h"
#include "search/pair_index.h"
#include "search/signature_workers.h"

namespace velmora {

void FileSignature(CacheReader* reader, const std::filesystem::path& path,
                   const SignatureParameters& params, ImageSignature& out,
                   SignatureDecoding decoding) {
  if (!reader) {
    ComputeFileSignature(path, params, out, decoding);
    return;
  }
  // Opened as decoding opens it, so a file that cannot be read fails the
  // same way whether or not the cache holds it.
  struct stat st {};
  const FileHandle file = OpenForDecoding(path, st);
  // A file the cache cannot keep is computed from the already open handle, with no lookup.
  if (!CacheReader::CanKeep(file.get())) {
    ComputeOpenFileSignature(file, st, path, params, out, decoding);
    return;
  }
  const FileStamp stamp = StampOf(st);
  if (reader->Find(path, params, stamp, out)) return;
  // Asked before the decode: a change while it runs must give the file a
  // stamp of its own.
  const bool settled = reader->Settled(stamp);
  ComputeOpenFileSignature(file, st, path, params, out, decoding);
  struct stat now {};
  // Kept only when the reader found the stamp settled and the open file's stamp still matches
  // after the decode, so a file rewritten meanwhile is never cached under its old stamp.
  if (!settled || ::fstat(file.get(), &now) != 0 || !(StampOf(now) == stamp)) return;
  reader->Keep(path, params, stamp, out);
}

void PlainSignatureProducer::Begin(const ImageList& list, const SignatureParameters& params) {
  params_ = &params;
  if (cache_) reader_ = cache_->NewReader();
}

void PlainSignatureProducer::Produce(int k, const std::filesystem::path& path,
                                     ImageSignature& out) {
  FileSignature(reader_.get(), path, *params_, out, decoding_);
}

double ExactPairScorer::Score(const ImageList& list, int i, int j) {
  const SignatureStore* first = list.At(i).Data.get();
  // Rebuilt only when entry i's store is a different object from the one in hand, so every pair of
  // one row reuses the deviations.
  if (first != rowStore_ || !row_) {
    row_ = std::make_unique<StoredDeviations>(*first);
    rowStore_ = first;
  }
  return Correl(*row_, StoredDeviations(*list.At(j).Data), n_);
}

std::unique_ptr<SignatureProducer> MakeSignatureProducer(const RunOptions& options) {
  int threads = options.Threads;
  // hardware_concurrency may give 0, which falls to the plain producer; 8 processors give a
  // threaded one with 8 threads.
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
