#pragma once
// The two places where the run does its heavy work, kept behind small
// interfaces so that faster strategies (decoding ahead on worker threads, a
// vectorised pre-screen of scores) can replace the plain ones without
// touching the run's order of events.

#include <filesystem>

#include "engine/sample_layout.h"
#include "engine/signature.h"
#include "imagelist/image_list.h"

namespace velmora {

// Signatures for the signature phase, asked for in list order. An
// implementation may work on later entries ahead of time, but what it gives
// for entry k must be exactly what CalcImage gives for that file.
class SignatureProducer {
 public:
  virtual ~SignatureProducer() = default;
  // Start of the phase: the run's settings; `list` holds the entries in the
  // order they will be asked for. The tables outlive the phase.
  virtual void Begin(const ImageList& list, int N, int F, const DirectionTables& tables) = 0;
  // The signature of entry k, whose file exists at `path`, into `out`.
  // Throws the decoder's error. Calls come with k ascending; entries that
  // are skipped (missing files) are never asked for.
  virtual void Produce(int k, const std::filesystem::path& path, ImageSignature& out) = 0;
  // End of the phase, also after Stop: work still ahead is dropped.
  virtual void End() {}
};

// Scores for the pair phase. Pairs are asked for in the run's order, by list
// position; a swap is announced so that per-position data can follow.
class PairScorer {
 public:
  virtual ~PairScorer() = default;
  virtual void Begin(const ImageList& list, int N, double threshold) = 0;
  // The entries at p and q traded places, stores included.
  virtual void Exchanged(int p, int q) {}
  // The exact Correl score of the entries at i and j whenever that score may
  // reach the threshold; otherwise any value that does not reach it.
  virtual double Score(const ImageList& list, int i, int j) = 0;
};

// Computes each signature when it is asked for.
class PlainSignatureProducer : public SignatureProducer {
 public:
  void Begin(const ImageList& list, int N, int F, const DirectionTables& tables) override;
  void Produce(int k, const std::filesystem::path& path, ImageSignature& out) override;

 private:
  int n_ = 0;
  int f_ = 0;
  const DirectionTables* tables_ = nullptr;
};

// Scores every pair with Correl.
class ExactPairScorer : public PairScorer {
 public:
  void Begin(const ImageList& list, int N, double threshold) override { n_ = N; }
  double Score(const ImageList& list, int i, int j) override;

 private:
  int n_ = 0;
};

}  // namespace velmora
