#pragma once
// Scoring two signatures: the mean over the three channels of the correlation
// coefficient of their deviations over the first N points.

#include "engine/signature.h"

namespace velmora {

double Correl(const ImageSignature& p, const ImageSignature& q, int N);
double Correl(const SignatureStore& first, const SignatureStore& second, int N);

// A pair is a duplicate when its score is at least the threshold; NaN is not.
inline bool IsDuplicate(double score, double threshold) { return score >= threshold; }

}  // namespace velmora
