#include "tests/support/made_up_signatures.h"

#include <cmath>

#include "engine/correlation.h"

namespace velmora::test {

std::unique_ptr<ImageSignature> MakeSignature(const Deviations& d, int N) {
  auto s = std::make_unique<ImageSignature>();
  for (int k = 0; k < N; ++k) {
    for (int c = 0; c < 3; ++c) s->Deviations[k][c] = d[3 * k + c];
  }
  return s;
}

double Score(const Deviations& a, const Deviations& b, int N) {
  return Correl(*MakeSignature(a, N), *MakeSignature(b, N), N);
}

Deviations Random(std::mt19937_64& rng, int N) {
  std::normal_distribution<double> noise(0.0, 40.0);
  Deviations d(3 * static_cast<size_t>(N));
  for (int c = 0; c < 3; ++c) {
    const double wave = noise(rng) / 40;
    double mean = 0;
    for (int k = 0; k < N; ++k) {
      d[3 * k + c] = 60 * std::sin(wave * k) + noise(rng);
      mean += d[3 * k + c];
    }
    for (int k = 0; k < N; ++k) d[3 * k + c] -= mean / N;
  }
  return d;
}

Deviations Mix(const Deviations& a, const Deviations& b, double t) {
  Deviations m(a.size());
  for (size_t i = 0; i < a.size(); ++i) m[i] = (1 - t) * a[i] + t * b[i];
  return m;
}

Deviations NearScore(const Deviations& base, const Deviations& noise, int N, double target) {
  double lo = 0.0;  // scores at least target
  double hi = 1.0;  // scores below it
  for (int step = 0; step < 200 && lo < hi; ++step) {
    const double mid = lo + (hi - lo) / 2;
    if (mid == lo || mid == hi) break;
    (Score(base, Mix(base, noise, mid), N) >= target ? lo : hi) = mid;
  }
  return Mix(base, noise, lo);
}

}  // namespace velmora::test
