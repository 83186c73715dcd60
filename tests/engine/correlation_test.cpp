#include "engine/correlation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine/settings.h"
#include "tests/engine/engine_test_util.h"

namespace velmora {
namespace {

using test::MakeBitmap;
using test::PixelFn;
using test::Rgb;
using test::SignatureOf;

// Channels built from a photo-like picture, each replaceable.
PixelFn Mix(PixelFn base, bool flatGreen = false, bool invert = false) {
  return [=](int x, int y) {
    Rgb c = base(x, y);
    if (invert)
      c = {static_cast<std::uint8_t>(255 - c.r), static_cast<std::uint8_t>(255 - c.g),
           static_cast<std::uint8_t>(255 - c.b)};
    if (flatGreen) c.g = 77;
    return c;
  };
}

double Score(const PixelFn& a, const PixelFn& b, int N = 500, int F = 50) {
  const auto p = SignatureOf(MakeBitmap(120, 80, a), N, F);
  const auto q = SignatureOf(MakeBitmap(120, 80, b), N, F);
  return Correl(*p, *q, N);
}

TEST(CorrelationTest, ScoresFollowTheChannelCoefficients) {
  const PixelFn photo = test::PhotoLike(120, 80, 21);
  const PixelFn other = test::PhotoLike(120, 80, 22);
  const PixelFn flat = test::Uniform({10, 20, 30});
  struct Case {
    const char* name;
    PixelFn a, b;
    int N;
    double score;
  };
  const Case cases[] = {
      {"identical", photo, photo, 500, 1.0},
      {"identical, few points", photo, photo, 17, 1.0},
      {"one point: every channel without variation", photo, other, 1, 1.0},
      {"both uniform", flat, test::Uniform({200, 1, 5}), 500, 1.0},
      {"one uniform", flat, photo, 500, 0.0},
      {"green flat in both", Mix(photo, true), Mix(photo, true), 500, 1.0},
      {"green flat in one", Mix(photo, true), photo, 500, static_cast<double>(2.0L / 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(Score(c.a, c.b, c.N), c.score) << c.name;

  EXPECT_NEAR(Score(photo, Mix(photo, false, true)), -1.0, 1e-12) << "complementary";
  const double unrelated = Score(photo, other);
  EXPECT_GT(unrelated, -1.0);
  EXPECT_LT(unrelated, 0.99);
}

// Noise from a fixed linear congruential sequence, independent of any fixture.
PixelFn Noise(unsigned seed) {
  return [state = seed](int, int) mutable {
    state = state * 1103515245u + 12345u;
    const unsigned v = state >> 16;
    return Rgb{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
               static_cast<std::uint8_t>(v * 7)};
  };
}

TEST(CorrelationTest, ScoresAreBitExact) {
  // Pinned: a change to the order of the sums or to where values are rounded
  // shows here (plain double arithmetic gives other last bits).
  struct Case {
    unsigned seed;
    double score;
  };
  const Case cases[] = {
      {1, -0x1.17ff1d858de55p-14}, {2, -0x1.cd0603665ed19p-5}, {3, 0x1.ca2e8ccf1a5d9p-7}};
  const int N = 300;
  for (const Case& c : cases) {
    const PixelFn noise = Noise(c.seed);  // one sequence drawn by both pictures in turn
    const auto p = SignatureOf(MakeBitmap(90, 70, noise), N, 30);
    auto q = SignatureOf(MakeBitmap(90, 70, noise), N, 30);
    const double score = Correl(*p, *q, N);
    EXPECT_EQ(score, c.score) << "seed " << c.seed << ": " << std::hexfloat << score;

    SignatureStore first, second;
    first.Write(*p, N);
    second.Write(*q, N);
    EXPECT_EQ(Correl(first, second, N), score) << "seed " << c.seed;
    q->Deviations[N][0] = 1e6;  // entries from N on are never read
    EXPECT_EQ(Correl(*p, *q, N), score) << "seed " << c.seed;
  }
}

// Stores keep only the samples; scored from them, every pair scores bit for
// bit what its two records score: random bytes, all channels flat or one,
// samples at both ends of the range, and means as small as a single 1 among
// zeros makes them, at several point counts.
TEST(CorrelationTest, StoresScoreAsTheirRecords) {
  std::mt19937 rng(17);
  const auto samples = [&](int kind, int N) {
    std::vector<std::uint8_t> v(3 * static_cast<std::size_t>(N));
    for (int k = 0; k < N; ++k) {
      for (int c = 0; c < 3; ++c) {
        std::uint8_t& x = v[3 * static_cast<std::size_t>(k) + c];
        switch (kind) {
          case 0:
            x = static_cast<std::uint8_t>(rng());
            break;  // anything
          case 1:
            x = static_cast<std::uint8_t>(k == 0 ? 1 : 0);
            break;  // a tiny mean
          case 2:
            x = static_cast<std::uint8_t>(rng() % 2 ? 255 : 0);
            break;
          case 3:
            x = static_cast<std::uint8_t>(c == 1 ? 77 : rng());
            break;  // flat green
          default:
            x = 200;
            break;  // all flat
        }
      }
    }
    return v;
  };
  for (const int N : {1, 2, 3, 17, 300, 500}) {
    for (int a = 0; a < 5; ++a) {
      for (int b = 0; b < 5; ++b) {
        const std::vector<std::uint8_t> va = samples(a, N), vb = samples(b, N);
        const auto* pa = reinterpret_cast<const std::uint8_t(*)[3]>(va.data());
        const auto* pb = reinterpret_cast<const std::uint8_t(*)[3]>(vb.data());
        auto p = std::make_unique<ImageSignature>();
        auto q = std::make_unique<ImageSignature>();
        FinishSignature(pa, N, *p);
        FinishSignature(pb, N, *q);
        SignatureStore first, second;
        first.Write(pa, N);
        second.Write(pb, N);
        const double expected = Correl(*p, *q, N);
        const double actual = Correl(first, second, N);
        EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0)
            << "N " << N << ", kinds " << a << " and " << b << ": " << actual << " vs " << expected;
      }
    }
  }
}

TEST(CorrelationTest, ThresholdIsReachedByEqualScoresOnly) {
  const double threshold = Threshold(990);
  EXPECT_TRUE(IsDuplicate(0.99, threshold));
  EXPECT_FALSE(IsDuplicate(std::nextafter(0.99, 0.0), threshold));
  EXPECT_TRUE(IsDuplicate(1.0, Threshold(1000)));
  EXPECT_FALSE(IsDuplicate(std::numeric_limits<double>::quiet_NaN(), threshold));
}

}  // namespace
}  // namespace velmora
