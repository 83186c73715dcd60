#pragma once
// Scoring two signatures: the mean over the three channels of the correlation
// coefficient of their deviations over the first N points.

#include "engine/signature.h"

namespace velmora {

double Correl(const ImageSignature& p, const ImageSignature& q, int N);

// A store's deviations as its record holds them (FinishSignature), by
// channel and sample value, so that scoring reads them without rebuilding
// the record. Valid while the store is not written.
class StoredDeviations {
 public:
  explicit StoredDeviations(const SignatureStore& store);
  int PointCount() const { return n_; }
  // Deviation of point k, channel c (0 blue, 1 green, 2 red).
  double operator()(int k, int c) const { return values_[c][channels_[c][k]]; }

 private:
  double values_[3][256];
  const std::uint8_t* channels_[3];
  int n_ = 0;
};

// The same scores as Correl of the records, bit for bit.
double Correl(const StoredDeviations& p, const StoredDeviations& q, int N);
double Correl(const SignatureStore& first, const SignatureStore& second, int N);

// A pair is a duplicate when its score is at least the threshold; NaN is not.
inline bool IsDuplicate(double score, double threshold) {
  return score >= threshold;
}

}  // namespace velmora
