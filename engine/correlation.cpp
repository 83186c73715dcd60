#include "engine/correlation.h"

#include <cmath>
#include <stdexcept>

namespace velmora {

namespace {

// sum + a * b: product and sum in extended precision, the new sum rounded to double.
inline double AddProduct(double sum, double a, double b) {
  return static_cast<double>(static_cast<long double>(sum) +
                             static_cast<long double>(a) * static_cast<long double>(b));
}

double Coefficient(double spq, double spp, double sqq) {
  const auto denominator =
      static_cast<double>(std::sqrt(static_cast<long double>(spp) * static_cast<long double>(sqq)));
  double numerator = spq;
  double divisor = denominator;
  if (spp == 0.0 || sqq == 0.0) {
    // No variation in at least one picture: alike only if neither varies.
    numerator = spp == sqq ? 1.0 : 0.0;
    divisor = 1.0;
  }
  return static_cast<double>(static_cast<long double>(numerator) / divisor);
}

// The score from the deviations of point k, channel c (blue 0, green 1,
// red 2) of each side, in the defined order of operations.
template <typename P, typename Q>
double Score(int N, const P& p, const Q& q) {
  enum { B = 0, G = 1, R = 2 };
  double spqR = 0.0, spqG = 0.0, spqB = 0.0;
  double sppR = 0.0, sppG = 0.0, sppB = 0.0;
  double sqqR = 0.0, sqqG = 0.0, sqqB = 0.0;
  for (int k = 0; k < N; ++k) {
    const double pR = p(k, R), pG = p(k, G), pB = p(k, B);
    const double qR = q(k, R), qG = q(k, G), qB = q(k, B);
    spqR = AddProduct(spqR, pR, qR);
    spqG = AddProduct(spqG, pG, qG);
    spqB = AddProduct(spqB, pB, qB);
    sppR = AddProduct(sppR, pR, pR);
    sppG = AddProduct(sppG, pG, pG);
    sppB = AddProduct(sppB, pB, pB);
    sqqR = AddProduct(sqqR, qR, qR);
    sqqG = AddProduct(sqqG, qG, qG);
    sqqB = AddProduct(sqqB, qB, qB);
  }
  const double rR = Coefficient(spqR, sppR, sqqR);
  const double rG = Coefficient(spqG, sppG, sqqG);
  const double rB = Coefficient(spqB, sppB, sqqB);
  return static_cast<double>(((static_cast<long double>(rR) + static_cast<long double>(rG)) +
                              static_cast<long double>(rB)) /
                             3);
}

}  // namespace

double Correl(const ImageSignature& p, const ImageSignature& q, int N) {
  return Score(
      N, [&](int k, int c) { return p.Deviations[k][c]; },
      [&](int k, int c) { return q.Deviations[k][c]; });
}

StoredDeviations::StoredDeviations(const SignatureStore& store) {
  if (store.Empty()) throw std::logic_error("the signature store holds no signature");
  n_ = store.PointCount();
  for (int c = 0; c < 3; ++c) {
    channels_[c] = store.Channel(c);
    long sum = 0;  // exact: at most kMaxPointCount * 255
    for (int k = 0; k < n_; ++k) sum += channels_[c][k];
    const auto mean = static_cast<double>(static_cast<long double>(static_cast<double>(sum)) / n_);
    // FinishSignature rounds the extended difference v - mean to double. That
    // difference is exact: v is at most 255 and, for every v that occurs,
    // the mean is at least v / N, so the two together need at most 63
    // significant bits. So the plain double difference, rounded once, is
    // the same value.
    for (int v = 0; v < 256; ++v) values_[c][v] = static_cast<double>(v) - mean;
  }
}

double Correl(const StoredDeviations& p, const StoredDeviations& q, int N) {
  if (N > p.PointCount() || N > q.PointCount())
    throw std::logic_error("the signature store holds fewer points");
  return Score(N, p, q);
}

double Correl(const SignatureStore& first, const SignatureStore& second, int N) {
  return Correl(StoredDeviations(first), StoredDeviations(second), N);
}

}  // namespace velmora
