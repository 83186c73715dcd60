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

}  // namespace

double Correl(const ImageSignature& p, const ImageSignature& q, int N) {
  enum { B = 0, G = 1, R = 2 };
  double spqR = 0.0, spqG = 0.0, spqB = 0.0;
  double sppR = 0.0, sppG = 0.0, sppB = 0.0;
  double sqqR = 0.0, sqqG = 0.0, sqqB = 0.0;
  for (int k = 0; k < N; ++k) {
    const double* pd = p.Deviations[k];
    const double* qd = q.Deviations[k];
    spqR = AddProduct(spqR, pd[R], qd[R]);
    spqG = AddProduct(spqG, pd[G], qd[G]);
    spqB = AddProduct(spqB, pd[B], qd[B]);
    sppR = AddProduct(sppR, pd[R], pd[R]);
    sppG = AddProduct(sppG, pd[G], pd[G]);
    sppB = AddProduct(sppB, pd[B], pd[B]);
    sqqR = AddProduct(sqqR, qd[R], qd[R]);
    sqqG = AddProduct(sqqG, qd[G], qd[G]);
    sqqB = AddProduct(sqqB, qd[B], qd[B]);
  }
  const double rR = Coefficient(spqR, sppR, sqqR);
  const double rG = Coefficient(spqG, sppG, sqqG);
  const double rB = Coefficient(spqB, sppB, sqqB);
  return static_cast<double>(((static_cast<long double>(rR) + static_cast<long double>(rG)) +
                              static_cast<long double>(rB)) /
                             3);
}

double Correl(const SignatureStore& first, const SignatureStore& second, int N) {
  const ImageSignature* p = first.View();
  const ImageSignature* q = second.View();
  if (p == nullptr || q == nullptr)
    throw std::logic_error("the signature store holds no signature");
  return Correl(*p, *q, N);
}

}  // namespace velmora
