#pragma once
// Signatures made up from sample bytes, for the tests of the pair screen:
// photo-like ones, mixtures, and pairs built to score just at a target.

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/signature.h"

namespace velmora::test {

// N x 3 sample bytes: point k, channel c (blue, green, red) at 3k + c.
using Samples = std::vector<std::uint8_t>;

// The record FinishSignature makes of the samples.
std::unique_ptr<ImageSignature> MakeSignature(const Samples& s, int N);

// Correl of two made-up signatures.
double Score(const Samples& a, const Samples& b, int N);

// A photo-like signature: smooth along the spiral plus noise, per channel.
Samples Random(std::mt19937_64& rng, int N);

// (1 - t) a + t b, rounded.
Samples Mix(const Samples& a, const Samples& b, double t);

// A mix of `base` with `noise` whose score against `base` is at least
// `target` and as close to it as single steps of single bytes bring it
// (within about 1e-7 for photo-like samples at N = 500).
Samples NearScore(const Samples& base, const Samples& noise, int N, double target);

// The same samples with channel c of every point set to `value`: a channel
// without variation.
Samples Flat(Samples s, int c, std::uint8_t value);

}  // namespace velmora::test
