#include "search/pair_bound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "search/int_dots.h"

namespace velmora {

// ---- The bounds ---------------------------------------------------------------
//
// Notation: P and Q are two entries, x and y one channel's N deviations of P
// and of Q (doubles), alpha = x / |x| and beta = y / |y| their unit vectors
// and rho = alpha.beta, all in real arithmetic. For a channel without
// variation in P or Q, rho is taken as Correl's fallback: 1 when neither
// varies, 0 when one does. u = 2^-53 bounds every rounding to double and to
// long double alike (2^-64 < u); gamma(m) = m u / (1 - m u). A product of m
// factors (1 + d)^p with |d| <= u and sum |p| <= m lies within gamma(m) of 1.
// s = 2^14 turns unit vectors into integers.
//
// 1. Correl (exact score S). Each of its sums adds N products; a product is
// rounded to long double, added in long double and the sum rounded to double,
// so each term passes through at most 2N + 1 roundings and
//   |SPQ - x.y| <= gamma(2N+1) sum|x_k y_k| <= gamma(2N+1) |x| |y|,
//   SPP = |x|^2 (1 + t), |t| <= gamma(2N+1), and the same for SQQ.
// The denominator (product, root, rounding) and the quotient (division,
// rounding) add at most 5 more roundings; the roots halve the exponents of
// SPP's and SQQ's factors, so r = (rho + e)(1 + t') with |e| <= gamma(2N+1),
// |t'| <= gamma(2N+6), and
//   E1 = gamma(2N+6) + gamma(2N+1) (1 + gamma(2N+6)) >= |r - rho|.
// A channel without variation takes the fallback exactly (r = rho). The mean
// adds two numbers of size <= 1 + E1, divides by 3 and rounds twice:
//   E2 = (1 + E1) gamma(4) >= |S - (rR + rG + rB) / 3|.
// So S >= T implies sum_c rho_c >= 3 T' with T' = T - E1 - E2.
//
// 2. Unit vectors. The norm n = sqrt(sum x_k^2) in double is within
// gamma(N+1) of |x| (N products and additions, then the root halves them,
// plus its rounding), and a_k = x_k / n rounded to double is within
// gamma(N+2) |alpha_k| of alpha_k: |a - alpha| <= gamma(N+2), |a| <= 1 + gamma(N+2).
//
// 3. The whole vectors. A_k = round(s a_k) (s a_k is exact: s is a power of
// two) lies within 1/2 + s gamma(N+2) |alpha_k| of s alpha_k, so one
// channel's A = s alpha + d with |d| <= Ew = sqrt(N) / 2 + s gamma(N+2), and
// |A| <= s + Ew = Mw. For a channel that varies in both entries
//   s^2 rho = (A - d).(B - d') = A.B - d.B - A.d' + d.d' <= A.B + 2 Ew Mw + Ew^2.
// A channel without variation gets the zero vector, so its products vanish
// and its rho is 0 or 1 by the fallback. Laid end to end, with `neither` the
// number of channels that vary in neither entry and A.B now the exact
// integer dot product of the whole vectors (int_dots.h),
//   s^2 sum_c rho_c <= A.B + 3 (2 Ew Mw + Ew^2) + neither s^2.
// So a pair with A.B < 3 T' s^2 - 3 (2 Ew Mw + Ew^2) - neither s^2 cannot
// reach T. WholeLimit is that expression in double rounded down, less one:
// the few roundings of the expression (each below 2^-20 at these sizes) are
// covered by the one. The values of the even sample points come first, so
// that the first part sees the whole picture: with A' those first
// PrefixLength values and A'' the rest, A.B <= A'.B' + |A''| |B''|
// (Cauchy-Schwarz), so a pair whose A'.B' plus that product (rounded up)
// lies below the limit has A.B below it too, and most pairs are settled on
// the first part alone. Rounded up: RestNorm is the root of an exact integer
// rounded up to the next double, so at least |A''|; the product of two of
// them times 1 + 2^-50, two products each rounded by at most u, is at least
// the exact product, as (1 - u)^2 (1 + 2^-50) > 1; truncated and plus one it
// is an integer above |A''| |B''|.
//
// 4. The sketches. Per channel the basis is a matrix B of k <= N rows b_t,
// G = B B^T = I + F. With r_alpha = alpha - B^T B alpha, and since
// (B^T B)^2 = B^T G B = B^T B + B^T F B,
//   alpha.beta = (B alpha).(B beta) + alpha^T (I - B^T B) beta and
//   r_alpha.r_beta = alpha^T (I - B^T B)^2 beta
//                  = alpha^T (I - B^T B) beta + (B alpha)^T F (B beta), so
//   alpha.beta <= (B alpha).(B beta) + |r_alpha| |r_beta| + phi |B alpha| |B beta|
// for any phi >= |F| (spectral norm), where |B alpha|^2 <= 1 + phi and
//   |r_alpha|^2 = 1 - 2 |B alpha|^2 + (B alpha)^T G (B alpha) <= 1 - (1 - phi) |B alpha|^2.
// phi is measured: the computed G has entries within gamma(N) |b_i| |b_j| of
// the exact ones, and |F| <= max_i sum_j |F_ij| for the symmetric F.
// The projections y_t = fl(b_t . a) (summed in any order) lie within
// gamma(N) |b_t| |a| of b_t . a,
// which lies within |b_t| gamma(N+2) of b_t . alpha; with |B|_F^2 = trace G
// <= k (1 + phi),
//   |y - B alpha| <= e = sqrt(k (1 + phi)) (gamma(N) (1 + gamma(N+2)) + gamma(N+2)).
// Y_t = round(s y_t) gives |Y - s B alpha| <= Es = sqrt(k) / 2 + s e and
// |Y| <= Ms = s sqrt(1 + phi) + Es. The rest gets the integer
//   R = ceil(s sqrt(1 - (1 - phi) L^2) (1 + 2^-40)),
// L = max(0, (|Y| (1 - 2^-50) - Es) / s) <= |B alpha|, so R >= s |r_alpha|:
// the factor below 1 covers the roundings of |Y| and of L; the expression
// under the root, all of whose terms are at most 1, is computed within 2^-51
// and 2^-48 is added to it; the factor above 1 covers the root and the scaling.
// The coarse sketch is built the same way from the first rows of the basis
// alone: their G is a principal part of the whole G, so phi bounds its F too. A sketch holds (Y,
// R) per channel, zeros for a channel without variation, and as in 3
//   s^2 sum_c rho_c <= Z.Z' + 3 (2 Es Ms + Es^2 + s^2 phi (1 + phi)) + neither s^2,
// Z.Z' the exact integer dot product of the sketches. SketchLimit follows as
// WholeLimit does.
//
// 5. Groups of sketches (sketch_tree.cpp). A group has members Z' (coarse
// sketches), an integer vector C (its centre), rad >= max |Z' - C| and
// M >= max |Z'|^2. For a row's sketch Z and every member Z':
//   (a) Z.Z' = Z.C + Z.(Z' - C) <= Z.C + |Z| rad (Cauchy-Schwarz);
//   (b) |Z - Z'| >= |Z - C| - |Z' - C| >= g = max(0, |Z - C| - rad) (the
//       triangle inequality), so Z.Z' = (|Z|^2 + |Z'|^2 - |Z - Z'|^2) / 2
//       <= (|Z|^2 + M - g^2) / 2.
// (b) holds the members to their sphere as well as to the ball, and is the
// smaller one when Z lies far from C. Let n count the channels that vary
// neither in Z nor in some member: n is at least every member's own count,
// and the limits fall as the count grows, so SketchLimit(n) is at most the
// limit of each pair. When the smaller of (a) and (b), evaluated as below,
// lies below SketchLimit(n), every member's Z.Z' lies below its own limit:
// no pair of Z with a member can reach T, and the group is passed over
// unseen. A leaf compares each row's dots with that same smallest limit
// first and only the dots that reach it with their member's own limit.
// Evaluation (SketchTree::Reach): Z.C, |Z|^2, |C|^2 and M are exact
// integers, and so is |Z - C|^2 = |Z|^2 - 2 Z.C + |C|^2 (all below 2^33 by
// the ranges below, exact in double too). |Z| and rad are square roots of
// exact integers rounded up to the next double (the root is correctly
// rounded, so the next double up lies above it). Each bound b is computed as
// a double b~ >= b - 2^-21 and taken as the integer trunc(b~) + 1 > b~
// (truncation moves by less than 1). An integer above b - 1 is at least
// floor(b), which is at least the integer Z.Z': trunc(b~) + 1 >= Z.Z'.
//   (a): |Z| rad, rounded twice with relative error at most u each, times
//   1 + 2^-50 is at least the exact product, as (1 - u)^2 (1 + 2^-50) > 1;
//   so b~ >= b, with Z.C added as an exact integer.
//   (b): the root of |Z - C|^2 and the difference with rad are each followed
//   by a factor 1 - 2^-50, which makes up their roundings (at most u each)
//   and keeps the computed g at or below the exact one (a negative
//   difference stays negative and becomes 0); g^2 times 1 - 2^-50 stays at
//   or below g^2 the same way; |Z|^2 + M (exact) minus it, a number below
//   2^33, rounds by at most 2^-21, and halving is exact: b~ >= b - 2^-22.
// Limits and the integer bounds are compared exactly in 64 bits. So a bound
// below the limit means every member's Z.Z' lies below it.
//
// Integer ranges: every value of A, Y and R lies within s + 1 and each
// channel's part of a whole vector or sketch has a norm below s + 32 (Mw, and
// |Y|^2 + R^2 <= (s + Es + 2)^2 by the choice of L), so any partial sum of a
// dot product of two of them lies within 3 (s + 32)^2 < 2^31; a group's centre
// (rounded means) stays within half a unit per value of that. So a coarse
// sketch and a centre have norms below sqrt(3) (s + 32) + 4 < 2^15, and in
// section 5 |Z - C|^2 < 2^32, rad < 2^16, |Z| rad < 2^31 and |Z.C| < 2^30.
//
// The bounds need finite deviations whose non-zero magnitudes lie in
// [2^-300, 2^300] (no overflow, no underflow); real signatures hold values of
// at least 1/500 and at most 255. An entry outside that range is never
// screened: all its pairs are scored exactly. Within it, a channel's SPP is
// 0 exactly when all its deviations are 0 (each square is at least 2^-600),
// which is how Correl decides that the channel has no variation.

namespace {

constexpr double kU = 0x1p-53;
constexpr double kScale = 0x1p14;  // s
constexpr double kSmallest = 0x1p-300;
constexpr double kLargest = 0x1p300;

double Gamma(double m) {
  return m * kU / (1 - m * kU);
}

// The correction of Correl's roundings: E1 + E2.
double CorrelError(int N) {
  const double n = N;
  const double e1 = Gamma(2 * n + 6) + Gamma(2 * n + 1) * (1 + Gamma(2 * n + 6));
  return e1 + (1 + e1) * Gamma(4);
}

// 3 T' s^2 - error - neither s^2, rounded down, less one.
std::int64_t Limit(double threshold, int N, double error, int neither) {
  const double exact =
      3 * (threshold - CorrelError(N)) * kScale * kScale - error - neither * kScale * kScale;
  return static_cast<std::int64_t>(std::floor(exact)) - 1;
}

// Unit deviation vector of channel c in `out` (N doubles); false when the
// channel has no variation. Throws nothing; the caller checked the range.
bool UnitVector(const ImageSignature& s, int N, int c, double* out) {
  double sum = 0.0;
  for (int k = 0; k < N; ++k) sum += s.Deviations[k][c] * s.Deviations[k][c];
  if (sum == 0.0) return false;
  const double norm = std::sqrt(sum);
  for (int k = 0; k < N; ++k) out[k] = s.Deviations[k][c] / norm;
  return true;
}

bool InRange(const ImageSignature& s, int N) {
  for (int k = 0; k < N; ++k) {
    for (int c = 0; c < 3; ++c) {
      const double x = s.Deviations[k][c];
      const double size = std::fabs(x);
      if (!(size <= kLargest) || (x != 0.0 && size < kSmallest)) return false;
    }
  }
  return true;
}

// Four running sums, for speed; the rounding bound gamma(N) holds for any
// order of summation.
double Dot(const double* a, const double* b, int n) {
  double sums[4] = {0.0, 0.0, 0.0, 0.0};
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    for (int l = 0; l < 4; ++l) sums[l] += a[k + l] * b[k + l];
  }
  for (; k < n; ++k) sums[0] += a[k] * b[k];
  return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// Where value k of channel c goes in a whole vector: the even sample points first.
int Place(int k, int c, int N) {
  const int even = (N + 1) / 2;
  return 3 * (k % 2 == 0 ? k / 2 : even + k / 2) + c;
}

// The nearest integer (ties to even), for |v| < 2^51.
std::int16_t Round(double v) {
  constexpr double kShift = 0x1.8p52;
  return static_cast<std::int16_t>((v + kShift) - kShift);
}

// Orthonormalises the rows (modified Gram-Schmidt, twice); a row that
// vanishes against the earlier ones is replaced by a unit vector.
void Orthonormalise(std::vector<double>& rows, int rank, int N) {
  int spare = 0;  // next unit vector to try
  for (int t = 0; t < rank; ++t) {
    double* row = rows.data() + static_cast<std::ptrdiff_t>(t) * N;
    for (;;) {
      const double before = std::sqrt(Dot(row, row, N));
      for (int pass = 0; pass < 2; ++pass) {
        for (int e = 0; e < t; ++e) {
          const double* earlier = rows.data() + static_cast<std::ptrdiff_t>(e) * N;
          const double along = Dot(row, earlier, N);
          for (int k = 0; k < N; ++k) row[k] -= along * earlier[k];
        }
      }
      const double after = std::sqrt(Dot(row, row, N));
      if (after > 1e-6 * before && after > 0.0 && std::isfinite(after)) {
        for (int k = 0; k < N; ++k) row[k] /= after;
        break;
      }
      if (spare >= N) return;  // cannot happen: N unit vectors span everything
      std::fill(row, row + N, 0.0);
      row[spare++] = 1.0;
    }
  }
}

// phi >= |B B^T - I| for the computed rows (section 4), or infinity.
double Orthogonality(const std::vector<double>& rows, int rank, int N) {
  std::vector<double> gram(static_cast<std::size_t>(rank) * rank);
  for (int i = 0; i < rank; ++i) {
    for (int j = 0; j < rank; ++j) {
      gram[static_cast<std::size_t>(i) * rank + j] =
          Dot(rows.data() + static_cast<std::ptrdiff_t>(i) * N,
              rows.data() + static_cast<std::ptrdiff_t>(j) * N, N);
    }
  }
  const double g = Gamma(N);
  double phi = 0.0;
  for (int i = 0; i < rank; ++i) {
    double row = 0.0;
    for (int j = 0; j < rank; ++j) {
      const double entry = gram[static_cast<std::size_t>(i) * rank + j];
      const double norms = std::sqrt(gram[static_cast<std::size_t>(i) * rank + i] *
                                     gram[static_cast<std::size_t>(j) * rank + j]) /
                           (1 - g);
      row += std::fabs(entry - (i == j ? 1.0 : 0.0)) + g * norms;
    }
    phi = std::max(phi, row);
  }
  if (!std::isfinite(phi)) return std::numeric_limits<double>::infinity();
  return phi * (1 + 1e-10) + 1e-300;
}

// y[t] = sum_k columns[k][t] unit[k], each sum in the order of k; the same
// roundings on every instruction set (no fused multiply-adds).
[[gnu::target_clones("avx2", "default")]] void Project(const double* columns, const double* unit,
                                                       int N, double* y) {
  typedef double Four __attribute__((vector_size(32)));
  constexpr int kFours = kSketchRank / 4;
  static_assert(kSketchRank % 4 == 0);
  Four sums[kFours] = {};
  for (int k = 0; k < N; ++k) {
    const double* column = columns + static_cast<std::ptrdiff_t>(k) * kSketchRank;
    const Four u = {unit[k], unit[k], unit[k], unit[k]};
#pragma GCC unroll 8
    for (int f = 0; f < kFours; ++f) {
      Four c;
      std::memcpy(&c, column + 4 * f, sizeof c);
      sums[f] += c * u;
    }
  }
  std::memcpy(y, sums, sizeof sums);
}

// One round of the subspace iteration: next = sum over the points of
// (fitted . point) point, row by row. Any rounding is harmless here: the
// basis only has to be measured (phi), not exact.
[[gnu::target_clones("avx2", "default")]] void FitRound(const double* points, int count,
                                                        const double* fitted, int rank, int N,
                                                        double* next) {
  typedef double Four __attribute__((vector_size(32)));
  std::fill(next, next + static_cast<std::ptrdiff_t>(rank) * N, 0.0);
  const int whole = N / 4 * 4;
  double along[kSketchRank];
  for (int p = 0; p < count; ++p) {
    const double* point = points + static_cast<std::ptrdiff_t>(p) * N;
    for (int t = 0; t < rank; ++t) {
      const double* row = fitted + static_cast<std::ptrdiff_t>(t) * N;
      Four sum = {};
      for (int k = 0; k < whole; k += 4) {
        Four a, b;
        std::memcpy(&a, point + k, sizeof a);
        std::memcpy(&b, row + k, sizeof b);
        sum += a * b;
      }
      double total = (sum[0] + sum[1]) + (sum[2] + sum[3]);
      for (int k = whole; k < N; ++k) total += point[k] * row[k];
      along[t] = total;
    }
    for (int t = 0; t < rank; ++t) {
      double* row = next + static_cast<std::ptrdiff_t>(t) * N;
      for (int k = 0; k < N; ++k) row[k] += along[t] * point[k];
    }
  }
}

void UnitRows(std::vector<double>& rows, int rank, int N) {
  rows.assign(static_cast<std::size_t>(rank) * N, 0.0);
  for (int t = 0; t < rank; ++t) rows[static_cast<std::size_t>(t) * N + t] = 1.0;
}

// A deterministic start for the subspace iteration: values spread over
// [-1, 1) by a hash of their place.
double StartValue(int t, int k) {
  std::uint64_t h = static_cast<std::uint64_t>(t) * 0x9E3779B97F4A7C15u ^
                    static_cast<std::uint64_t>(k) * 0xC2B2AE3D27D4EB4Fu;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9u;
  h ^= h >> 29;
  return static_cast<double>(h >> 11) * 0x1p-52 - 1.0;
}

}  // namespace

SketchBasis CoordinateBasis(int N) {
  SketchBasis basis;
  basis.N = N;
  basis.rank = std::min(kSketchRank, N);
  for (auto& rows : basis.rows) UnitRows(rows, basis.rank, N);
  basis.phi = Orthogonality(basis.rows[0], basis.rank, N);
  return basis;
}

double FitBasisChannel(SketchBasis& basis, int c, const std::vector<const ImageSignature*>& sample,
                       const std::atomic<bool>* stop) {
  const auto stopped = [stop] { return stop != nullptr && stop->load(); };
  const int N = basis.N;
  const int rank = basis.rank;
  std::vector<double>& rows = basis.rows[c];
  // With as many rows as points, the unit vectors are exact and complete.
  if (rank < N) {
    std::vector<double> units;
    std::vector<double> unit(static_cast<std::size_t>(N));
    for (const ImageSignature* s : sample) {
      if (!InRange(*s, N) || !UnitVector(*s, N, c, unit.data())) continue;
      units.insert(units.end(), unit.begin(), unit.end());
    }
    const int count = static_cast<int>(units.size() / static_cast<std::size_t>(N));
    std::vector<double> fitted(static_cast<std::size_t>(rank) * N);
    for (int t = 0; t < rank; ++t) {
      for (int k = 0; k < N; ++k) fitted[static_cast<std::size_t>(t) * N + k] = StartValue(t, k);
    }
    Orthonormalise(fitted, rank, N);
    std::vector<double> next(fitted.size());
    for (int round = 0; round < 3 && count > 0 && !stopped(); ++round) {
      FitRound(units.data(), count, fitted.data(), rank, N, next.data());
      fitted.swap(next);
      Orthonormalise(fitted, rank, N);
    }
    const double phi = Orthogonality(fitted, rank, N);
    if (phi < 1e-6 && !stopped()) {
      rows.swap(fitted);
      return phi;
    }
  }
  UnitRows(rows, rank, N);
  return Orthogonality(rows, rank, N);
}

PairBound::PairBound(int N, double threshold, const SketchBasis& basis)
    : basis_(basis),
      n_(N),
      wholeLength_((3 * N + 31) / 32 * 32),
      prefixLength_(wholeLength_ / 2 / 32 * 32) {
  for (int c = 0; c < 3; ++c) {
    columns_[c].assign(static_cast<std::size_t>(N) * kSketchRank, 0.0);
    for (int t = 0; t < basis.rank; ++t) {
      for (int k = 0; k < N; ++k) {
        columns_[c][static_cast<std::size_t>(k) * kSketchRank + t] =
            basis.rows[c][static_cast<std::size_t>(t) * N + k];
      }
    }
  }
  const double n = N;
  const double s = kScale;
  const double phi = basis.phi;
  const double ew = std::sqrt(n) / 2 + s * Gamma(n + 2);
  const double mw = s + ew;
  const double wholeError = 3 * (2 * ew * mw + ew * ew);
  const auto sketchError = [&](int rank) {
    const double es = SketchError(rank);
    const double ms = s * std::sqrt(1 + phi) + es;
    return 3 * (2 * es * ms + es * es + s * s * phi * (1 + phi));
  };
  const double fineError = sketchError(kFine.rank);
  const double coarseError = sketchError(kCoarse.rank);
  for (int neither = 0; neither < 4; ++neither) {
    wholeLimit_[neither] = Limit(threshold, N, wholeError, neither);
    fineLimit_[neither] = Limit(threshold, N, fineError, neither);
    coarseLimit_[neither] = Limit(threshold, N, coarseError, neither);
  }
}

double PairBound::SketchError(int rank) const {
  const double k = std::min(rank, basis_.rank);
  const double n = n_;
  const double e = std::sqrt(k * (1 + basis_.phi)) * (Gamma(n) * (1 + Gamma(n + 2)) + Gamma(n + 2));
  return std::sqrt(k) / 2 + kScale * e;
}

// Channel c's part of a sketch of the given shape from the channel's
// projections.
void PairBound::PutSketch(const double* projections, SketchShape shape, int c,
                          std::int16_t* sketch) const {
  const int rank = std::min(shape.rank, basis_.rank);
  std::int16_t* part = sketch + c * (shape.rank + 1);
  std::int64_t square = 0;
  for (int t = 0; t < rank; ++t) {
    part[t] = Round(kScale * projections[t]);
    square += static_cast<std::int64_t>(part[t]) * part[t];
  }
  const double length = std::sqrt(static_cast<double>(square)) * (1 - 0x1p-50);
  const double along = std::max(0.0, (length - SketchError(shape.rank)) / kScale);
  const double rest = std::sqrt(std::max(0.0, 1 - (1 - basis_.phi) * along * along) + 0x1p-48);
  part[shape.rank] = static_cast<std::int16_t>(std::ceil(kScale * rest * (1 + 0x1p-40)));
}

double PairBound::RestNorm(const std::int16_t* whole) const {
  std::int64_t square = 0;
  for (int k = prefixLength_; k < wholeLength_; ++k) {
    square += static_cast<std::int64_t>(whole[k]) * whole[k];
  }
  return std::nextafter(std::sqrt(static_cast<double>(square)),
                        std::numeric_limits<double>::infinity());
}

ScreenKind PairBound::Prepare(const ImageSignature& signature, std::int16_t* whole,
                              std::int16_t* fine, std::int16_t* coarse, std::uint8_t& flat) const {
  flat = 0;
  // The range test and the three sums of squares in one pass over the
  // points; each sum in the order of the points, as UnitVector forms it.
  double sums[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < n_; ++k) {
    for (int c = 0; c < 3; ++c) {
      const double x = signature.Deviations[k][c];
      const double size = std::fabs(x);
      if (!(size <= kLargest) || (x != 0.0 && size < kSmallest)) return ScreenKind::Always;
      sums[c] += x * x;
    }
  }
  std::fill(whole, whole + wholeLength_, std::int16_t{0});
  std::fill(fine, fine + kFine.length, std::int16_t{0});
  std::fill(coarse, coarse + kCoarse.length, std::int16_t{0});
  double unit[500];
  for (int c = 0; c < 3; ++c) {
    if (sums[c] == 0.0) {
      flat |= static_cast<std::uint8_t>(1u << c);
      continue;
    }
    const double norm = std::sqrt(sums[c]);
    for (int k = 0; k < n_; ++k) unit[k] = signature.Deviations[k][c] / norm;
    for (int k = 0; k < n_; ++k) whole[Place(k, c, n_)] = Round(kScale * unit[k]);
    double y[kSketchRank];
    Project(columns_[c].data(), unit, n_, y);
    PutSketch(y, kFine, c, fine);
    PutSketch(y, kCoarse, c, coarse);
  }
  return ScreenKind::Screened;
}

}  // namespace velmora
