/*
 * Makes sample arrays and turns them into signatures with FinishSignature, scored by Correl, so
 * that tests of the pair screen can aim at exact scores. Random gives photo-like samples, Mix
 * blends two arrays, and Flat takes the variation out of one channel. NearScore combines Mix and
 * Score to land just at or above a target.
 */
#include "tests/support/made_up_signatures.h"

#include <algorithm>
#include <cmath>

#include "engine/correlation.h"

namespace velmora::test {

std::unique_ptr<ImageSignature> MakeSignature(const Samples& s, int N) {
  auto signature = std::make_unique<ImageSignature>();
  // The bytes are read as N triples, so s must hold at least 3N of them.
  FinishSignature(reinterpret_cast<const std::uint8_t(*)[3]>(s.data()), N, *signature);
  return signature;
}

double Score(const Samples& a, const Samples& b, int N) {
  return Correl(*MakeSignature(a, N), *MakeSignature(b, N), N);
}

Samples Random(std::mt19937_64& rng, int N) {
  std::normal_distribution<double> noise(0.0, 30.0);
  Samples s(3 * static_cast<std::size_t>(N));
  for (int c = 0; c < 3; ++c) {
    // Each channel gets its own wave frequency, roughly standard normal. Samples swing by 60
    // around 128 plus noise with deviation 30, clamped to 0..255.
    const double wave = noise(rng) / 30;
    for (int k = 0; k < N; ++k) {
      const double v = 128 + 60 * std::sin(wave * k) + noise(rng);
      s[3 * static_cast<std::size_t>(k) + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
  return s;
}

Samples Mix(const Samples& a, const Samples& b, double t) {
  Samples m(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    m[i] = static_cast<std::uint8_t>(std::lround((1 - t) * a[i] + t * b[i]));
  }
  return m;
}

Samples NearScore(const Samples& base, const Samples& noise, int N, double target) {
  // The mix factor by halves: lo scores at least the target, hi below it.
  double lo = 0.0, hi = 1.0;
  for (int step = 0; step < 60; ++step) {
    const double mid = lo + (hi - lo) / 2;
    (Score(base, Mix(base, noise, mid), N) >= target ? lo : hi) = mid;
  }
  Samples near = Mix(base, noise, lo);
  double score = Score(base, near, N);
  // Then single bytes moved by one, each time the move among a few hundred
  // that comes closest to the target from above, a few times over.
  const std::size_t stride = std::max<std::size_t>(1, near.size() / 300);
  for (int round = 0; round < 8; ++round) {
    std::size_t bestAt = 0;
    int bestBy = 0;
    double best = score;
    for (std::size_t i = static_cast<std::size_t>(round) % stride; i < near.size(); i += stride) {
      for (const int by : {-1, 1}) {
        const int v = near[i] + by;
        if (v < 0 || v > 255) continue;
        near[i] = static_cast<std::uint8_t>(v);
        const double moved = Score(base, near, N);
        near[i] = static_cast<std::uint8_t>(v - by);
        if (moved >= target && moved < best) {
          best = moved;
          bestAt = i;
          bestBy = by;
        }
      }
    }
    if (best == score) break;
    near[bestAt] = static_cast<std::uint8_t>(near[bestAt] + bestBy);
    score = best;
  }
  return near;
}

Samples Flat(Samples s, int c, std::uint8_t value) {
  for (std::size_t i = static_cast<std::size_t>(c); i < s.size(); i += 3) s[i] = value;
  return s;
}

}  // namespace velmora::test
