#pragma once
// Signatures made up from deviation vectors, for the tests of the pair
// screen: photo-like ones, mixtures, and pairs built to score within a
// rounding step of a target.

#include <memory>
#include <random>
#include <vector>

#include "engine/signature.h"

namespace velmora::test {

// N x 3 deviations: entry k, channel c at 3k + c.
using Deviations = std::vector<double>;

std::unique_ptr<ImageSignature> MakeSignature(const Deviations& d, int N);

// Correl of two made-up signatures.
double Score(const Deviations& a, const Deviations& b, int N);

// A photo-like signature: smooth along the spiral plus noise, centred per
// channel as the signature's are.
Deviations Random(std::mt19937_64& rng, int N);

// (1 - t) a + t b.
Deviations Mix(const Deviations& a, const Deviations& b, double t);

// A mix of `base` with noise whose score against `base` lies within a few
// rounding steps of `target`, at or above it: the mix factor is bisected to
// the last bit.
Deviations NearScore(const Deviations& base, const Deviations& noise, int N, double target);

}  // namespace velmora::test
