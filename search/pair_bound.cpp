#include "search/pair_bound.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "search/int_dots.h"

namespace velmora {

// ---- The bounds ---------------------------------------------------------------
//
// Notation: P and Q are two entries, v and w one channel's N sample bytes of
// P and of Q, x and y that channel's N deviations as the signature record
// holds them (doubles), alpha = x / |x| and beta = y / |y| their unit
// vectors and rho = alpha.beta, all in real arithmetic. For a channel
// without variation in P or Q, rho is taken as Correl's fallback: 1 when
// neither varies, 0 when one does. u = 2^-53 bounds every rounding to double
// and to long double alike (2^-64 < u); gamma(m) = m u / (1 - m u). A product
// of m factors (1 + d)^p with |d| <= u and sum |p| <= m lies within gamma(m)
// of 1. s = 2^14 turns unit vectors into integers.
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
// 2. Projections from the sample bytes. Every value of the basis (section
// 3) is a whole multiple of 2^-40 below 2 in size, so c_k = 2^40 b_k is an
// exact integer of at most 41 bits. Let e be a varying channel's exact
// deviations, v its bytes, S their sum and A = N sum v^2 - S^2 (section 5);
// e / |e| is its exact unit vector. Then
//   2^40 b . e / |e| = (N sum c_k v_k - S sum c_k) / sqrt(N A).
// sum c_k v_k is exact: ByteDots forms it from three 16-bit parts of the c_k
// in integers, and the numerator, formed in 128 bits, equals N c . e, at
// most 2^40 |b| sqrt(N A) < 2^62 in size (sqrt(N A) = N |e| < 2^21), so it
// is an exact 64-bit integer; N A < 2^53 is exact in double. The numerator
// rounded to double, its root rounded and the quotient rounded give q_c
// within gamma(3) |q_c*| of the exact q_c*; the three channels' q_c added in
// order (two roundings) and scaled by 2^-40 (exact) give
//   |y_t - b_t . E| <= gamma(5) sum_c |b_tc . E_c| <= gamma(5) sqrt(3) |b_t|,
// E the three exact unit vectors laid end to end (zero for a channel without
// variation). Section 5 shows |x / |x| - e / |e|| <= 2 eta for each varying
// channel, so |E - X| <= 2 sqrt(3) eta, X as below.
//
// 3. The sketches. Lay an entry's three unit vectors alpha end to end, the
// zero vector for a channel without variation: X, 3N values, |X|^2 = 3 - f
// with f the channels without variation. Then
//   sum_c rho_c = X.X' + neither,
// `neither` the channels that vary in neither entry (a channel that varies
// in one entry only adds 0 both ways). The basis is a matrix B of k <= 3N
// rows b_t, G = B B^T = I + F. With r_X = X - B^T B X, and since
// (B^T B)^2 = B^T G B = B^T B + B^T F B, for any two vectors
//   X.X' = (B X).(B X') + X^T (I - B^T B) X' and
//   r_X.r_X' = X^T (I - B^T B) X' + (B X)^T F (B X'), so
//   X.X' <= (B X).(B X') + |r_X| |r_X'| + phi |B X| |B X'|
// for any phi >= |F| (spectral norm), where |B X|^2 <= (1 + phi) |X|^2 and
//   |r_X|^2 = |X|^2 - 2 |B X|^2 + (B X)^T G (B X) <= |X|^2 - (1 - phi) |B X|^2.
// phi is measured on the rows as kept (rounded to multiples of 2^-40): the
// computed G has entries within gamma(3N) |b_i| |b_j| of the exact ones,
// and |F| <= max_i sum_j |F_ij| for the symmetric F. The projections y_t of
// section 2 lie within sqrt(3) |b_t| (gamma(5) + 2 eta) of b_t . X; with
// |B|_F^2 = trace G <= k (1 + phi),
//   |y - B X| <= e = sqrt(3 k (1 + phi)) (gamma(5) + 2 eta).
// Y_t = round(s y_t) gives |Y - s B X| <= Es = sqrt(k) / 2 + s e and
// |Y| <= Ms = s sqrt(3 (1 + phi)) + Es. The rest gets the integer
//   R = ceil(s sqrt((3 - f) - (1 - phi) L^2) (1 + 2^-40)),
// L = max(0, (|Y| (1 - 2^-50) - Es) / s) <= |B X|, so R >= s |r_X|: the
// factor below 1 covers the roundings of |Y| and of L; the expression under
// the root, whose terms are at most 3, is computed within 2^-50 and 2^-48 is
// added to it (negative values taken as 0); the factor above 1 covers the
// root and the scaling. A sketch Z holds (Y, R); with d = Y - s B X,
//   s^2 (B X).(B X') = (Y - d).(Y' - d') <= Y.Y' + 2 Es Ms + Es^2,
//   s^2 sum_c rho_c <= Z.Z' + 2 Es Ms + Es^2 + 3 s^2 phi (1 + phi) + neither s^2,
// Z.Z' the exact integer dot product of the sketches (int_dots.h). So a
// pair with Z.Z' < 3 T' s^2 - (2 Es Ms + Es^2 + 3 s^2 phi (1 + phi)) -
// neither s^2 cannot reach T. SketchLimit is that expression in double
// rounded down, less one: the few roundings of the expression (each below
// 2^-20 at these sizes) are covered by the one.
//
// 4. Groups of sketches (sketch_tree.cpp). A node of the tree has members
// Z' (sketches) in an integer box, lo_t <= Z'_t <= hi_t for every value t,
// and M >= max |Z'|^2. For a row's sketch Z let
//   g^2 = sum_t max(0, lo_t - Z_t, Z_t - hi_t)^2,
// each term at most (Z_t - Z'_t)^2 for every member, so g^2 <= |Z - Z'|^2
// (a box is a contraction of what it holds: the distance to it is at most
// the distance to any point in it), and
//   Z.Z' = (|Z|^2 + |Z'|^2 - |Z - Z'|^2) / 2 <= floor((|Z|^2 + M - g^2) / 2),
// the floor as Z.Z' is an integer. Every quantity is an exact integer (|Z|^2
// and M below 2^31, g^2 below 2^37, all in 64 bits), so there is no rounding
// at all; a g^2 computed from distances clipped to a smaller value is
// smaller still and the bound holds. Let n count the channels that vary
// neither in Z nor in some member: n is at least every member's own count,
// and the limits fall as the count grows, so SketchLimit(n) is at most the
// limit of each pair. When the bound lies below SketchLimit(n) no pair of Z
// with a member can reach T, and the node is passed over unseen. A leaf
// compares each row's dots with that same smallest limit first and only the
// dots that reach it with their member's own limit.
//
// Integer ranges: every value of Y and R lies within s sqrt(3) + 40 < 28,500,
// so the two products a multiply-add instruction sums stay below 2^31, and
// |Z|^2 <= 3 (s + 32)^2 (|Y|^2 + R^2 <= (s L + Es + 2)^2 + s^2 (3 - (1 - phi)
// L^2) + 4 s + 4 by the choice of L), so any partial sum of a dot product of
// two sketches lies within 3 (s + 32)^2 < 2^31 (Cauchy-Schwarz on the part
// summed).
//
// 5. The exact sums. With S = sum v, e_k = v_k - S / N the exact deviations
// and A = N sum v^2 - S^2 = N |e|^2 (an integer, 0 exactly when the channel
// has no variation, and then every x_k is 0 too: the mean is the common
// value), for a channel that varies in both entries
//   rho_e = e.e' / (|e| |e'|) = (N sum v_k w_k - S S') / sqrt(A A'),
// whose numerator is an exact integer below 2^53. The record's deviations
// are x_k = fl(v_k - m), m = S / N rounded to long double and then to double
// (within 255 (u + 2^-64) of S / N); the difference is exact in long double,
// so |x_k - e_k| <= 255 (u + 2^-64) (1 + u) + 255 u <= 512 u and
// |x - e| <= 512 u sqrt(N). A varying channel has A >= N - 1 (at least N - 1
// of the pairs of samples differ, and A is the sum of their squared
// differences), so |e|^2 >= (N - 1) / N >= 1/2 and
// |x - e| <= eta |e| with eta = 512 u sqrt(2N). Then
// |x / |x| - e / |e|| <= 2 eta and |rho - rho_e| <= 4 eta. Each computed
// coefficient num * inv * inv', inv = 1 / sqrt(A) rounded twice and kept,
// the two products rounded, lies within gamma(6) |rho_e| <= gamma(6) of
// rho_e, and the sum of the three (0 and 1 exact for the fallbacks) adds two
// roundings of at most 3.1 u each. So the computed sum lies within
//   D = 3 (4 eta + gamma(6)) + 7 u
// of sum_c rho_c, and a computed sum below 3 T' - D proves S < T. The line
// compared with is 3 (T - E1 - E2) - 2 D in double: its own few roundings,
// each below 4 u, are far inside the second D.
// Most pairs are settled before that on the first P = kPrefixPoints points
// alone: with e' and e'' the first P and the other exact deviations,
//   N^2 e.e = N^2 e'.e' + N^2 e''.e'' <= F + N |e''| N |e''|,
//   F = N^2 sum' v w - N S2 P1 - N S1 P2 + P S1 S2
// (sum' over the first P points, P1 and P2 the sums of their samples; an
// exact integer below 2^53), N^2 |e''|^2 = N^2 sum'' v^2 - 2 N S sum'' v +
// (N - P) S^2 an exact integer whose root, rounded up, each entry keeps, and
// the product of two such roots times 1 + 2^-50 is at least the exact
// product (Cauchy-Schwarz on the rest). So rho_e <= (F + that) / N * inv *
// inv'; computed in double the bound is within a few u of its value (at
// most 2 in size), and a pair whose three bounds (with the fallbacks) add
// up to less than the line less 2^-30 has its exact sum below the line.
//
// The bounds need every deviation finite with non-zero magnitudes in
// [2^-300, 2^300]: deviations of sample bytes lie within 255 and are 0 or at
// least 1 / N - 512 u in size.

namespace {

constexpr double kU = 0x1p-53;
constexpr double kScale = 0x1p14;       // s
__extension__ typedef __int128 Wide;    // for the numerators of section 2
constexpr double kBasisScale = 0x1p40;  // 2^kBasisBits
static_assert(kBasisBits == 40 && kSketchRank <= kByteRows);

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

// Four running sums, for speed; the rounding bound gamma(n) holds for any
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

// The nearest integer (ties to even), for |v| < 2^51.
std::int16_t Round(double v) {
  constexpr double kShift = 0x1.8p52;
  return static_cast<std::int16_t>((v + kShift) - kShift);
}

// Orthonormalises the rows (modified Gram-Schmidt, twice); a row that
// vanishes against the earlier ones is replaced by a unit vector.
void Orthonormalise(std::vector<double>& rows, int rank, int length) {
  int spare = 0;  // next unit vector to try
  for (int t = 0; t < rank; ++t) {
    double* row = rows.data() + static_cast<std::ptrdiff_t>(t) * length;
    for (;;) {
      const double before = std::sqrt(Dot(row, row, length));
      for (int pass = 0; pass < 2; ++pass) {
        for (int e = 0; e < t; ++e) {
          const double* earlier = rows.data() + static_cast<std::ptrdiff_t>(e) * length;
          const double along = Dot(row, earlier, length);
          for (int k = 0; k < length; ++k) row[k] -= along * earlier[k];
        }
      }
      const double after = std::sqrt(Dot(row, row, length));
      if (after > 1e-6 * before && after > 0.0 && std::isfinite(after)) {
        for (int k = 0; k < length; ++k) row[k] /= after;
        break;
      }
      if (spare >= length) return;  // cannot happen: unit vectors span everything
      std::fill(row, row + length, 0.0);
      row[spare++] = 1.0;
    }
  }
}

// phi >= |B B^T - I| for the computed rows (section 3), or infinity.
double Orthogonality(const std::vector<double>& rows, int rank, int length) {
  std::vector<double> gram(static_cast<std::size_t>(rank) * rank);
  for (int i = 0; i < rank; ++i) {
    for (int j = 0; j < rank; ++j) {
      gram[static_cast<std::size_t>(i) * rank + j] =
          Dot(rows.data() + static_cast<std::ptrdiff_t>(i) * length,
              rows.data() + static_cast<std::ptrdiff_t>(j) * length, length);
    }
  }
  const double g = Gamma(length);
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

typedef double Eight __attribute__((vector_size(64)));

// Channel c's unit deviation vector into `out` (N values): the deviations
// as the record holds them (v - mean, which FinishSignature forms exactly
// and rounds once, see StoredDeviations), their norm from eight running
// sums, and each divided by it.
[[gnu::target_clones("avx512f", "avx2", "default")]] void UnitVector(const std::uint8_t* v, int n,
                                                                     double mean, double* out) {
  const Eight m = {mean, mean, mean, mean, mean, mean, mean, mean};
  Eight sums = {};
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    const Eight x = Eight{static_cast<double>(v[k]),     static_cast<double>(v[k + 1]),
                          static_cast<double>(v[k + 2]), static_cast<double>(v[k + 3]),
                          static_cast<double>(v[k + 4]), static_cast<double>(v[k + 5]),
                          static_cast<double>(v[k + 6]), static_cast<double>(v[k + 7])} -
                    m;
    std::memcpy(out + k, &x, sizeof x);
    sums += x * x;
  }
  double sum =
      ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
  for (; k < n; ++k) {
    out[k] = static_cast<double>(v[k]) - mean;
    sum += out[k] * out[k];
  }
  const double norm = std::sqrt(sum);
  const Eight d = {norm, norm, norm, norm, norm, norm, norm, norm};
  k = 0;
  for (; k + 8 <= n; k += 8) {
    Eight x;
    std::memcpy(&x, out + k, sizeof x);
    x /= d;
    std::memcpy(out + k, &x, sizeof x);
  }
  for (; k < n; ++k) out[k] /= norm;
}

// One round of the subspace iteration: next = sum over the points of
// (fitted . point) point, row by row, in single precision (twice the values
// per instruction, half the bytes). Any rounding is harmless here: the basis
// only has to be measured (phi), not exact.
[[gnu::target_clones("avx512f", "avx2", "default")]] void FitRound(const float* points, int count,
                                                                   const double* fitted, int rank,
                                                                   int length, double* next) {
  typedef float Sixteen __attribute__((vector_size(64)));
  constexpr int kWide = 16;
  const int padded = (length + kWide - 1) / kWide * kWide;
  std::vector<float> rows(static_cast<std::size_t>(rank) * padded, 0.0f);
  std::vector<float> sums(static_cast<std::size_t>(rank) * padded, 0.0f);
  for (int t = 0; t < rank; ++t) {
    for (int k = 0; k < length; ++k) {
      rows[static_cast<std::size_t>(t) * padded + k] =
          static_cast<float>(fitted[static_cast<std::ptrdiff_t>(t) * length + k]);
    }
  }
  float along[kSketchRank];
  for (int p = 0; p < count; ++p) {
    const float* point = points + static_cast<std::ptrdiff_t>(p) * padded;
    for (int t = 0; t < rank; ++t) {
      const float* row = rows.data() + static_cast<std::ptrdiff_t>(t) * padded;
      Sixteen sum = {};
      for (int k = 0; k < padded; k += kWide) {
        Sixteen a, b;
        std::memcpy(&a, point + k, sizeof a);
        std::memcpy(&b, row + k, sizeof b);
        sum += a * b;
      }
      float total = 0.0f;
      for (int l = 0; l < kWide; ++l) total += sum[l];
      along[t] = total;
    }
    for (int t = 0; t < rank; ++t) {
      float* into = sums.data() + static_cast<std::ptrdiff_t>(t) * padded;
      Sixteen a;
      for (int l = 0; l < kWide; ++l) a[l] = along[t];
      for (int k = 0; k < padded; k += kWide) {
        Sixteen r, q;
        std::memcpy(&r, into + k, sizeof r);
        std::memcpy(&q, point + k, sizeof q);
        r += a * q;
        std::memcpy(into + k, &r, sizeof r);
      }
    }
  }
  for (int t = 0; t < rank; ++t) {
    for (int k = 0; k < length; ++k) {
      next[static_cast<std::ptrdiff_t>(t) * length + k] =
          sums[static_cast<std::size_t>(t) * padded + k];
    }
  }
}

// The points in single precision, each padded with zeros to whole sixteens.
std::vector<float> SinglePoints(const std::vector<double>& points, int count, int length) {
  const int padded = (length + 15) / 16 * 16;
  std::vector<float> out(static_cast<std::size_t>(count) * padded, 0.0f);
  for (int p = 0; p < count; ++p) {
    for (int k = 0; k < length; ++k) {
      out[static_cast<std::size_t>(p) * padded + k] =
          static_cast<float>(points[static_cast<std::size_t>(p) * length + k]);
    }
  }
  return out;
}

// Each value to the nearest whole multiple of 2^-kBasisBits.
void ToGrid(std::vector<double>& rows) {
  for (double& value : rows) value = std::nearbyint(value * kBasisScale) / kBasisScale;
}

void UnitRows(std::vector<double>& rows, int rank, int length) {
  rows.assign(static_cast<std::size_t>(rank) * length, 0.0);
  for (int t = 0; t < rank; ++t) rows[static_cast<std::size_t>(t) * length + t] = 1.0;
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

// The eigenvectors of a symmetric matrix (cyclic Jacobi rotations), as the
// columns of `vectors`, and the eigenvalues on the diagonal of `m`.
void Eigen(std::vector<double>& m, int size, std::vector<double>& vectors) {
  vectors.assign(static_cast<std::size_t>(size) * size, 0.0);
  for (int i = 0; i < size; ++i) vectors[static_cast<std::size_t>(i) * size + i] = 1.0;
  const auto at = [&](std::vector<double>& a, int i, int j) -> double& {
    return a[static_cast<std::size_t>(i) * size + j];
  };
  for (int sweep = 0; sweep < 30; ++sweep) {
    double off = 0.0;
    for (int i = 0; i < size; ++i) {
      for (int j = i + 1; j < size; ++j) off += at(m, i, j) * at(m, i, j);
    }
    if (off < 1e-30) break;
    for (int p = 0; p < size; ++p) {
      for (int q = p + 1; q < size; ++q) {
        if (std::fabs(at(m, p, q)) < 1e-300) continue;
        const double theta = (at(m, q, q) - at(m, p, p)) / (2 * at(m, p, q));
        const double t =
            (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1);
        const double sn = t * c;
        for (int k = 0; k < size; ++k) {
          const double mkp = at(m, k, p), mkq = at(m, k, q);
          at(m, k, p) = c * mkp - sn * mkq;
          at(m, k, q) = sn * mkp + c * mkq;
        }
        for (int k = 0; k < size; ++k) {
          const double mpk = at(m, p, k), mqk = at(m, q, k);
          at(m, p, k) = c * mpk - sn * mqk;
          at(m, q, k) = sn * mpk + c * mqk;
        }
        for (int k = 0; k < size; ++k) {
          const double vkp = at(vectors, k, p), vkq = at(vectors, k, q);
          at(vectors, k, p) = c * vkp - sn * vkq;
          at(vectors, k, q) = sn * vkp + c * vkq;
        }
      }
    }
  }
}

// Turns the rows to the principal axes of the points within their span
// (Rayleigh-Ritz), the widest first, so that a box around sketches is
// narrow along the later rows.
void PrincipalAxes(std::vector<double>& rows, int rank, int length,
                   const std::vector<double>& points, int count) {
  std::vector<double> moments(static_cast<std::size_t>(rank) * rank, 0.0);
  std::vector<double> along(static_cast<std::size_t>(rank));
  for (int p = 0; p < count; ++p) {
    const double* point = points.data() + static_cast<std::ptrdiff_t>(p) * length;
    for (int t = 0; t < rank; ++t) {
      along[t] = Dot(rows.data() + static_cast<std::ptrdiff_t>(t) * length, point, length);
    }
    for (int i = 0; i < rank; ++i) {
      for (int j = 0; j < rank; ++j)
        moments[static_cast<std::size_t>(i) * rank + j] += along[i] * along[j];
    }
  }
  std::vector<double> vectors;
  Eigen(moments, rank, vectors);
  std::vector<int> order(static_cast<std::size_t>(rank));
  for (int t = 0; t < rank; ++t) order[t] = t;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return moments[static_cast<std::size_t>(a) * rank + a] >
           moments[static_cast<std::size_t>(b) * rank + b];
  });
  std::vector<double> turned(rows.size(), 0.0);
  for (int n = 0; n < rank; ++n) {
    const int e = order[n];
    double* out = turned.data() + static_cast<std::ptrdiff_t>(n) * length;
    for (int t = 0; t < rank; ++t) {
      const double weight = vectors[static_cast<std::size_t>(t) * rank + e];
      const double* row = rows.data() + static_cast<std::ptrdiff_t>(t) * length;
      for (int k = 0; k < length; ++k) out[k] += weight * row[k];
    }
  }
  rows.swap(turned);
}

// An entry's unit deviation vectors laid end to end into `out` (3N values,
// zeros for a channel without variation), as section 2 forms them; the mask
// of its channels without variation.
std::uint8_t UnitVectors(const SignatureStore& store, double* out) {
  const int n = store.PointCount();
  std::uint8_t flat = 0;
  for (int c = 0; c < 3; ++c) {
    double* part = out + static_cast<std::ptrdiff_t>(c) * n;
    const std::uint8_t* v = store.Channel(c);
    long sum = 0;  // exact
    bool varies = false;
    for (int k = 0; k < n; ++k) {
      sum += v[k];
      varies |= v[k] != v[0];
    }
    if (!varies) {
      std::fill(part, part + n, 0.0);
      flat |= static_cast<std::uint8_t>(1u << c);
      continue;
    }
    // The record's mean (FinishSignature).
    const auto mean = static_cast<double>(static_cast<long double>(static_cast<double>(sum)) / n);
    UnitVector(v, n, mean, part);
  }
  return flat;
}

// The sum and the sum of squares of a channel's first kPrefixPoints bytes
// and of all its kChannelStride bytes (zero past N), and the bytes as 16-bit
// values into `wide` (kChannelStride of them). Exact integers: every lane
// stays far below 2^31.
struct ByteTotals {
  std::int64_t prefix = 0, prefixSquares = 0, sum = 0, squares = 0;
};
static_assert(kPrefixPoints % 64 == 0 && kChannelStride % 64 == 0);

ByteTotals ChannelTotalsScalar(const std::uint8_t* v, std::int16_t* wide) {
  ByteTotals totals;
  for (int k = 0; k < kChannelStride; ++k) {
    wide[k] = v[k];
    if (k == kPrefixPoints) {
      totals.prefix = totals.sum;
      totals.prefixSquares = totals.squares;
    }
    totals.sum += v[k];
    totals.squares += v[k] * v[k];
  }
  return totals;
}

[[gnu::target("avx2")]] std::int64_t Lanes(__m256i sums) {
  alignas(32) std::int64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

[[gnu::target("avx512f")]] std::int64_t Lanes(__m512i sums) {
  alignas(64) std::int32_t lanes[16];
  _mm512_store_si512(lanes, sums);
  std::int64_t total = 0;
  for (const std::int32_t lane : lanes) total += lane;
  return total;
}

[[gnu::target("avx512bw")]] ByteTotals ChannelTotals512(const std::uint8_t* v, std::int16_t* wide) {
  ByteTotals totals;
  __m256i sum = _mm256_setzero_si256();
  __m512i squares = _mm512_setzero_si512();
  for (int k = 0; k < kChannelStride; k += 32) {
    if (k == kPrefixPoints) {
      totals.prefix = Lanes(sum);
      totals.prefixSquares = Lanes(squares);
    }
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + k));
    const __m512i w = _mm512_cvtepu8_epi16(bytes);
    _mm512_storeu_si512(wide + k, w);
    squares = _mm512_add_epi32(squares, _mm512_madd_epi16(w, w));
    sum = _mm256_add_epi64(sum, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
  }
  totals.sum = Lanes(sum);
  totals.squares = Lanes(squares);
  return totals;
}

// One channel's exact sums into `sums` (its sum, that of the first part,
// N |e''| for the rest, section 5, and 1 / sqrt(A)) and its bytes as 16-bit
// values into `wide`; returns A = N sum v^2 - S^2, 0 exactly when the
// channel has no variation.
std::int64_t ChannelSums(const std::uint8_t* v, int n, SampleSums& sums, int c,
                         std::int16_t* wide) {
  static const bool wideInstructions = BestDotIsa() >= DotIsa::Avx512;
  const ByteTotals totals =
      wideInstructions ? ChannelTotals512(v, wide) : ChannelTotalsScalar(v, wide);
  // With N at most kPrefixPoints the first part is the whole channel.
  const int first = std::min(kPrefixPoints, n);
  const std::int64_t prefix = n > kPrefixPoints ? totals.prefix : totals.sum;
  const std::int64_t prefixSquares = n > kPrefixPoints ? totals.prefixSquares : totals.squares;
  const std::int64_t sum = totals.sum;
  const std::int64_t squares = totals.squares;
  const std::int64_t restSum = sum - prefix;
  const std::int64_t restSquares = squares - prefixSquares;
  sums.sum[c] = static_cast<std::int32_t>(sum);
  sums.prefix[c] = static_cast<std::int32_t>(prefix);
  const std::int64_t spread = n * squares - sum * sum;
  sums.inverse[c] = spread > 0 ? 1.0 / std::sqrt(static_cast<double>(spread)) : 0.0;
  const std::int64_t rest = static_cast<std::int64_t>(n) * n * restSquares - 2 * n * sum * restSum +
                            (n - first) * sum * sum;
  sums.rest[c] = std::nextafter(std::sqrt(static_cast<double>(std::max<std::int64_t>(rest, 0))),
                                std::numeric_limits<double>::infinity());
  return spread;
}

}  // namespace

SketchBasis CoordinateBasis(int N) {
  SketchBasis basis;
  basis.N = N;
  basis.rank = std::min(kSketchRank, 3 * N);
  UnitRows(basis.rows, basis.rank, 3 * N);
  basis.phi = Orthogonality(basis.rows, basis.rank, 3 * N);
  return basis;
}

void FitBasis(SketchBasis& basis, const std::vector<const SignatureStore*>& sample,
              const std::atomic<bool>* stop) {
  const auto stopped = [stop] { return stop != nullptr && stop->load(); };
  const int length = 3 * basis.N;
  const int rank = basis.rank;
  // With as many rows as values, the unit vectors are exact and complete.
  if (rank < length) {
    std::vector<double> points;
    std::vector<double> unit(static_cast<std::size_t>(length));
    for (const SignatureStore* s : sample) {
      if (s->Empty() || s->PointCount() != basis.N || UnitVectors(*s, unit.data()) == 7) continue;
      points.insert(points.end(), unit.begin(), unit.end());
    }
    const int count = static_cast<int>(points.size() / static_cast<std::size_t>(length));
    std::vector<double> fitted(static_cast<std::size_t>(rank) * length);
    for (int t = 0; t < rank; ++t) {
      for (int k = 0; k < length; ++k) {
        fitted[static_cast<std::size_t>(t) * length + k] = StartValue(t, k);
      }
    }
    Orthonormalise(fitted, rank, length);
    std::vector<double> next(fitted.size());
    const std::vector<float> single = SinglePoints(points, count, length);
    for (int round = 0; round < 3 && count > 0 && !stopped(); ++round) {
      FitRound(single.data(), count, fitted.data(), rank, length, next.data());
      fitted.swap(next);
      Orthonormalise(fitted, rank, length);
    }
    if (count > 0 && !stopped()) {
      PrincipalAxes(fitted, rank, length, points, count);
      Orthonormalise(fitted, rank, length);
    }
    ToGrid(fitted);
    const double phi = Orthogonality(fitted, rank, length);
    if (phi < 1e-6 && !stopped()) {
      basis.rows.swap(fitted);
      basis.phi = phi;
      return;
    }
  }
  UnitRows(basis.rows, rank, length);
  basis.phi = Orthogonality(basis.rows, rank, length);
}

PairBound::PairBound(int N, double threshold, const SketchBasis& basis) : basis_(basis), n_(N) {
  const int length = 3 * N;
  pairs_ = (N + 1) / 2;
  parts_.assign(static_cast<std::size_t>(9) * pairs_ * kByteRows, 0);
  partSums_.assign(static_cast<std::size_t>(3) * kByteRows, 0);
  for (int t = 0; t < basis.rank; ++t) {
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < N; ++k) {
        const double value =
            basis.rows[static_cast<std::size_t>(t) * length + static_cast<std::size_t>(c) * N + k] *
            kBasisScale;
        const auto whole = static_cast<std::int64_t>(value);
        // The proofs need the values on the grid (section 2): FitBasis and
        // CoordinateBasis put them there.
        if (static_cast<double>(whole) != value || std::llabs(whole) >= std::int64_t{1} << 41) {
          throw std::invalid_argument("the basis is off its grid");
        }
        partSums_[static_cast<std::size_t>(c) * kByteRows + t] += whole;
        std::int64_t rest = whole;
        for (int p = 0; p < 3; ++p) {
          const auto part = static_cast<std::int16_t>(rest & 0xFFFF);
          rest = (rest - part) / 65536;
          auto* word = reinterpret_cast<std::uint16_t*>(
              parts_.data() +
              (static_cast<std::size_t>(3 * c + p) * pairs_ + static_cast<std::size_t>(k / 2)) *
                  kByteRows +
              t);
          word[k % 2] = static_cast<std::uint16_t>(part);
        }
      }
    }
  }
  const double n = N;
  const double s = kScale;
  const double phi = basis.phi;
  const double k = basis.rank;
  const double eta = 512 * kU * std::sqrt(2 * n);
  const double e = std::sqrt(3 * k * (1 + phi)) * (Gamma(5) + 2 * eta);
  sketchError_ = std::sqrt(k) / 2 + s * e;
  const double ms = s * std::sqrt(3 * (1 + phi)) + sketchError_;
  const double error =
      2 * sketchError_ * ms + sketchError_ * sketchError_ + 3 * s * s * phi * (1 + phi);
  for (int neither = 0; neither < 4; ++neither) {
    sketchLimit_[neither] = Limit(threshold, N, error, neither);
  }
  margin_ = 3 * (4 * eta + Gamma(6)) + 7 * kU;
  line_ = 3 * (threshold - CorrelError(N)) - 2 * margin_;
}

ScreenKind PairBound::Prepare(const SignatureStore& store, std::int16_t* sketch, std::uint8_t& flat,
                              SampleSums& sums) const {
  const SignatureStore* stores[1] = {&store};
  ScreenKind kind;
  Prepare(stores, 1, &sketch, &flat, &sums, &kind);
  return kind;
}

void PairBound::Prepare(const SignatureStore* const* stores, int count,
                        std::int16_t* const* sketches, std::uint8_t* flats, SampleSums* sums,
                        ScreenKind* kinds) const {
  static const DotIsa isa = BestDotIsa();
  for (int from = 0; from < count; from += kByteInputs) {
    const int to = std::min(count, from + kByteInputs);
    // The batch's samples as 16-bit values, and sqrt(N A) per channel.
    alignas(64) std::int16_t wide[kByteInputs][3][kChannelStride];
    double roots[kByteInputs][3];
    int batch[kByteInputs];
    int size = 0;
    for (int e = from; e < to; ++e) {
      const SignatureStore& store = *stores[e];
      SampleSums& sum = sums[e];
      flats[e] = 0;
      sum = SampleSums();
      if (store.Empty() || store.PointCount() != n_) {
        kinds[e] = ScreenKind::Always;
        continue;
      }
      kinds[e] = ScreenKind::Screened;
      const int b = size++;
      batch[b] = e;
      for (int c = 0; c < 3; ++c) {
        const std::uint8_t* v = store.Channel(c);
        const std::int64_t spread = ChannelSums(v, n_, sum, c, wide[b][c]);
        if (spread == 0) flats[e] |= static_cast<std::uint8_t>(1u << c);
        roots[b][c] = std::sqrt(static_cast<double>(n_ * spread));
      }
    }
    if (size == 0) continue;
    // dots[c][p]: part p of channel c against each entry of the batch.
    alignas(64) std::int64_t dots[3][3][kByteInputs * kByteRows] = {};
    for (int c = 0; c < 3; ++c) {
      const std::int16_t* inputs[kByteInputs];
      for (int b = 0; b < size; ++b) inputs[b] = wide[b][c];
      for (int p = 0; p < 3; ++p) {
        ByteDots(isa, parts_.data() + static_cast<std::size_t>(3 * c + p) * pairs_ * kByteRows,
                 pairs_, inputs, size, dots[c][p]);
      }
    }
    for (int b = 0; b < size; ++b) {
      const int e = batch[b];
      std::int16_t* sketch = sketches[e];
      std::fill(sketch, sketch + kSketchLength, std::int16_t{0});
      std::int64_t square = 0;
      for (int t = 0; t < basis_.rank; ++t) {
        double y = 0.0;
        for (int c = 0; c < 3; ++c) {
          if (flats[e] >> c & 1u) continue;
          const std::size_t at = static_cast<std::size_t>(b) * kByteRows + t;
          // sum c_k v_k from its parts: within 2^53, exact in 64 bits.
          const std::int64_t along = dots[c][2][at] * (std::int64_t{1} << 32) +
                                     dots[c][1][at] * (std::int64_t{1} << 16) + dots[c][0][at];
          const Wide numerator = static_cast<Wide>(n_) * along -
                                 static_cast<Wide>(sums[e].sum[c]) *
                                     partSums_[static_cast<std::size_t>(c) * kByteRows + t];
          y += static_cast<double>(static_cast<std::int64_t>(numerator)) / roots[b][c];
        }
        y /= kBasisScale;
        sketch[t] = Round(kScale * y);
        square += static_cast<std::int64_t>(sketch[t]) * sketch[t];
      }
      const int flat = NeitherVaries(flats[e], flats[e]);
      const double length = std::sqrt(static_cast<double>(square)) * (1 - 0x1p-50);
      const double along = std::max(0.0, (length - sketchError_) / kScale);
      const double rest =
          std::sqrt(std::max(0.0, (3 - flat) - (1 - basis_.phi) * along * along) + 0x1p-48);
      sketch[kSketchRank] = static_cast<std::int16_t>(std::ceil(kScale * rest * (1 + 0x1p-40)));
    }
  }
}

bool PairBound::MayReach(const SignatureStore& a, const SampleSums& sa, std::uint8_t flatA,
                         const SignatureStore& b, const SampleSums& sb, std::uint8_t flatB) const {
  // The first part and a bound on the rest settle most pairs (section 5).
  if (n_ > kPrefixPoints) {
    const std::int64_t n = n_;
    double bound = 0.0;
    for (int c = 0; c < 3; ++c) {
      const bool variesA = !(flatA >> c & 1u);
      const bool variesB = !(flatB >> c & 1u);
      if (!variesA && !variesB) {
        bound += 1.0;
      } else if (variesA && variesB) {
        const std::int64_t first =
            n * n * SampleDot(a.Channel(c), b.Channel(c), kPrefixPoints, sa.prefix[c]) -
            n * sb.sum[c] * static_cast<std::int64_t>(sa.prefix[c]) -
            n * sa.sum[c] * static_cast<std::int64_t>(sb.prefix[c]) +
            kPrefixPoints * static_cast<std::int64_t>(sa.sum[c]) * sb.sum[c];
        const double rest = sa.rest[c] * sb.rest[c] * (1 + 0x1p-50);
        bound += (static_cast<double>(first) + rest) / static_cast<double>(n_) * sa.inverse[c] *
                 sb.inverse[c];
      }
    }
    if (bound < line_ - 0x1p-30) return false;
  }
  double total = 0.0;
  for (int c = 0; c < 3; ++c) {
    const bool variesA = !(flatA >> c & 1u);
    const bool variesB = !(flatB >> c & 1u);
    if (!variesA && !variesB) {
      total += 1.0;
    } else if (variesA && variesB) {
      const std::int64_t numerator =
          n_ * SampleDot(a.Channel(c), b.Channel(c), kChannelStride, sa.sum[c]) -
          static_cast<std::int64_t>(sa.sum[c]) * static_cast<std::int64_t>(sb.sum[c]);
      total += static_cast<double>(numerator) * sa.inverse[c] * sb.inverse[c];
    }
  }
  return total >= line_;
}

namespace {

std::int64_t SampleDotScalar(const std::uint8_t* a, const std::uint8_t* b, int length) {
  std::int32_t sum = 0;
  for (int k = 0; k < length; ++k) sum += a[k] * b[k];
  return sum;
}

[[gnu::target("avx2")]] std::int64_t SampleDot256(const std::uint8_t* a, const std::uint8_t* b,
                                                  int length) {
  __m256i acc = _mm256_setzero_si256();
  for (int k = 0; k < length; k += 16) {
    const __m256i x = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(a + k)));
    const __m256i y = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(b + k)));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(x, y));
  }
  alignas(32) std::int32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
  std::int32_t sum = 0;
  for (std::int32_t lane : lanes) sum += lane;
  return sum;
}

// With VNNI: b's bytes less 128 (the top bit flipped) as signed bytes, so
// that sum a (b - 128) + 128 sum a is the dot; the instruction adds four
// products at a time into 32 bits, all exact (at most 500 * 255 * 128).
[[gnu::target("avx512bw,avx512vnni")]] std::int64_t SampleDotVnni(const std::uint8_t* a,
                                                                  const std::uint8_t* b, int length,
                                                                  std::int64_t sumA) {
  const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
  __m512i dot = _mm512_setzero_si512();
  for (int k = 0; k < length; k += 64) {
    dot = _mm512_dpbusd_epi32(dot, _mm512_load_si512(a + k),
                              _mm512_xor_si512(_mm512_load_si512(b + k), flip));
  }
  alignas(64) std::int32_t dots[16];
  _mm512_store_si512(dots, dot);
  std::int32_t total = 0;
  for (const std::int32_t d : dots) total += d;
  return total + 128 * sumA;
}

enum class DotWay { Scalar, Avx2, Vnni };
DotWay BestDotWay() {
  static const DotWay way =
      __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512bw") ? DotWay::Vnni
      : __builtin_cpu_supports("avx2")                                           ? DotWay::Avx2
                                                                                 : DotWay::Scalar;
  return way;
}

}  // namespace

// Each product and each partial sum is an integer below 500 * 255^2 < 2^31:
// exact in any order.
std::int64_t SampleDot(const std::uint8_t* a, const std::uint8_t* b, int length,
                       std::int64_t sumA) {
  switch (BestDotWay()) {
    case DotWay::Vnni:
      return SampleDotVnni(a, b, length, sumA);
    case DotWay::Avx2:
      return SampleDot256(a, b, length);
    case DotWay::Scalar:
      break;
  }
  return SampleDotScalar(a, b, length);
}

}  // namespace velmora
