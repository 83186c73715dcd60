// The sparse signature against the full decode: every kind of file it takes
// must give the very bytes the full decode gives, and every kind it refuses
// must go to the full decode. Any difference is a failure.

#include "engine/jpeg/sparse_signature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/jpeg/jpeg_decoder.h"
#include "engine/signature.h"
#include "tests/support/jpeg_fixtures.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::EncodeJpeg;
using test::JpegKind;
using test::JpegOptions;
using test::Sampling;

constexpr std::array<Sampling, 3> k444 = {{{1, 1}, {1, 1}, {1, 1}}};
constexpr std::array<Sampling, 3> k422 = {{{2, 1}, {1, 1}, {1, 1}}};
constexpr std::array<Sampling, 3> k440 = {{{1, 2}, {1, 1}, {1, 1}}};
constexpr std::array<Sampling, 3> k420 = test::k420;
// Chroma at different ratios in one file, and a luma that is not the largest.
constexpr std::array<Sampling, 3> kMixed = {{{2, 2}, {2, 1}, {1, 2}}};
constexpr std::array<Sampling, 3> kSmallLuma = {{{1, 1}, {2, 2}, {2, 2}}};

struct Settings {
  int N, F;
};

// The route the file takes, and the signatures it gets by the sparse path
// (through ComputeDataSignature) and by the full decode, as error texts
// when they fail.
struct Outcome {
  SignatureRoute route;
  std::string perFile, full;  // the record's bytes, or the error
};

std::string RecordOrError(const Bytes& jpeg, Settings s, SignatureDecoding decoding) {
  auto record = std::make_unique<ImageSignature>();
  try {
    const JpegHeader size = ComputeDataSignature(jpeg.data(), jpeg.size(),
                                                 SignatureParameters(s.N, s.F), *record, decoding);
    return std::to_string(size.Width) + "x" + std::to_string(size.Height) + ":" +
           std::string(reinterpret_cast<const char*>(record.get()), sizeof *record);
  } catch (const std::exception& e) {
    return e.what();
  }
}

Outcome BothWays(const Bytes& jpeg, Settings s) {
  Outcome o;
  SampleBytes samples;
  JpegHeader size;
  o.route =
      TrySparseSamples(jpeg.data(), jpeg.size(), SignatureParameters(s.N, s.F), samples, size);
  o.perFile = RecordOrError(jpeg, s, SignatureDecoding::PerFile);
  o.full = RecordOrError(jpeg, s, SignatureDecoding::Full);
  return o;
}

// Names the first differing sample, for a readable failure.
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  std::size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  return "records differ from byte " + std::to_string(k) + " of " + std::to_string(a.size());
}

// The full decode's pixels, sampled, are what the sparse path must give.
void ExpectSparseAndExact(const Bytes& jpeg, Settings s, const std::string& name,
                          SignatureRoute route) {
  const Outcome o = BothWays(jpeg, s);
  EXPECT_EQ(o.route, route) << name << ": " << RouteName(o.route);
  EXPECT_TRUE(o.perFile == o.full) << name << ": " << FirstDifference(o.perFile, o.full);
}

TEST(SparseSignatureTest, SmallPicturesOfEverySamplingAndCodingAreExact) {
  struct Coding {
    const char* name;
    JpegOptions options;
    SignatureRoute route;
  };
  const Coding codings[] = {
      {"baseline", {}, SignatureRoute::SparseBaseline},
      {"restart markers", {.restartRows = 1}, SignatureRoute::SparseBaseline},
      {"progressive", {.kind = JpegKind::Progressive}, SignatureRoute::SparseProgressive},
      {"deep progression with restarts",
       {.restartRows = 1, .deepProgression = true},
       SignatureRoute::SparseProgressive},
      {"arithmetic", {.arithmetic = true}, SignatureRoute::Sparse},
      {"arithmetic progressive",
       {.kind = JpegKind::Progressive, .arithmetic = true},
       SignatureRoute::Sparse},
  };
  struct NamedSampling {
    const char* name;
    std::array<Sampling, 3> factors;
  };
  const NamedSampling samplings[] = {
      {"4:4:4", k444}, {"4:2:2", k422},   {"4:4:0", k440},
      {"4:2:0", k420}, {"mixed", kMixed}, {"small luma", kSmallLuma},
  };
  // Edges of every kind: one pixel, widths and heights of 1 to 3 chroma
  // samples (where upsampling switches between repeating and filtering),
  // odd sizes, exact blocks and one more.
  const int sizes[][2] = {{1, 1}, {1, 6},   {6, 1},   {2, 2},   {3, 5},   {4, 4},  {5, 3},
                          {7, 9}, {16, 16}, {17, 15}, {31, 33}, {40, 24}, {67, 45}};
  const Settings settings[] = {{500, 50}, {37, 360}};
  for (const Coding& coding : codings) {
    for (const NamedSampling& sampling : samplings) {
      for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        JpegOptions options = coding.options;
        options.sampling = sampling.factors;
        options.quality = 85;
        const Bytes jpeg =
            EncodeJpeg(w, h, test::Noise(static_cast<unsigned>(w * 131 + h)), options);
        for (const Settings s : settings) {
          ExpectSparseAndExact(jpeg, s,
                               std::string(coding.name) + " " + sampling.name + " " +
                                   std::to_string(w) + "x" + std::to_string(h) +
                                   " N=" + std::to_string(s.N),
                               coding.route);
        }
      }
    }
  }
}

TEST(SparseSignatureTest, PhotoLikePicturesAreExactAtSeveralSettings) {
  struct Case {
    int width, height;
    std::array<Sampling, 3> sampling;
    JpegKind kind;
    int quality;
  };
  const Case cases[] = {
      {640, 480, k420, JpegKind::Color, 90},        {480, 640, k422, JpegKind::Color, 75},
      {641, 479, k444, JpegKind::Color, 95},        {599, 401, k440, JpegKind::Color, 60},
      {1024, 683, k420, JpegKind::Progressive, 90}, {333, 777, k422, JpegKind::Progressive, 30},
      {1999, 1501, k420, JpegKind::Color, 100},
  };
  const Settings settings[] = {{500, 50}, {500, 360}, {250, 7}, {100, 100}, {1, 1}, {499, 2}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    JpegOptions options;
    options.kind = c.kind;
    options.quality = c.quality;
    options.sampling = c.sampling;
    const Bytes jpeg =
        EncodeJpeg(c.width, c.height, test::PhotoLike(c.width, c.height, seed++), options);
    for (const Settings s : settings) {
      ExpectSparseAndExact(jpeg, s,
                           std::to_string(c.width) + "x" + std::to_string(c.height) + " q" +
                               std::to_string(c.quality) + " N=" + std::to_string(s.N) +
                               " F=" + std::to_string(s.F),
                           c.kind == JpegKind::Progressive ? SignatureRoute::SparseProgressive
                                                           : SignatureRoute::SparseBaseline);
    }
  }
}

// Gray pictures: every pixel is dithered, the error of each carried to the
// next pixel and the next row, alternately rightwards and leftwards.
TEST(SparseSignatureTest, GrayPicturesAreExact) {
  struct Case {
    const char* name;
    int width, height;
    JpegOptions options;
    test::PixelFn pixel;
  };
  const auto gray = [](JpegOptions o) {
    o.kind = JpegKind::Grayscale;
    return o;
  };
  const std::vector<Case> cases = {
      {"one pixel", 1, 1, gray({}), test::Uniform({90, 0, 0})},
      {"one column", 1, 7, gray({}), test::PhotoLike(1, 7, 2)},
      {"one row", 7, 1, gray({}), test::PhotoLike(7, 1, 2)},
      {"odd sizes", 17, 9, gray({.quality = 60}), test::Noise(4)},
      {"between two levels", 64, 48, gray({.quality = 100}), test::Uniform({100, 0, 0})},
      {"photo", 641, 479, gray({.quality = 90}), test::PhotoLike(641, 479, 5)},
      {"progressive", 333, 250, gray({.progressive = true}), test::PhotoLike(333, 250, 6)},
      {"restart markers", 120, 200, gray({.restartRows = 1}), test::PhotoLike(120, 200, 7)},
      {"arithmetic", 99, 77, gray({.arithmetic = true}), test::PhotoLike(99, 77, 8)},
  };
  const Settings settings[] = {{500, 50}, {500, 360}, {77, 7}, {1, 1}};
  for (const Case& c : cases) {
    const Bytes jpeg = EncodeJpeg(c.width, c.height, c.pixel, c.options);
    for (const Settings s : settings) {
      ExpectSparseAndExact(jpeg, s, std::string(c.name) + " N=" + std::to_string(s.N),
                           SignatureRoute::DitheredGray);
    }
  }
}

// Files whose data ends early or is damaged: whichever way each takes, the
// result is the full decode's, error or picture.
TEST(SparseSignatureTest, DamagedFilesGiveTheFullDecodesOutcome) {
  const Bytes baseline =
      EncodeJpeg(120, 90, test::PhotoLike(120, 90, 3), {.quality = 90, .restartRows = 2});
  const Bytes progressive =
      EncodeJpeg(120, 90, test::PhotoLike(120, 90, 4), {.kind = JpegKind::Progressive});
  const Bytes gray =
      EncodeJpeg(120, 90, test::PhotoLike(120, 90, 5), {.kind = JpegKind::Grayscale});
  struct Case {
    const char* name;
    Bytes jpeg;
  };
  std::vector<Case> cases;
  for (const double keep : {0.2, 0.5, 0.9, 0.99}) {
    const auto cut = [keep](const Bytes& b) {
      return Bytes(b.begin(), b.begin() + static_cast<long>(b.size() * keep));
    };
    cases.push_back({"baseline cut short", cut(baseline)});
    cases.push_back({"progressive cut short", cut(progressive)});
    cases.push_back({"gray cut short", cut(gray)});
  }
  std::mt19937 rng(5);
  const struct {
    const char* name;
    const Bytes& jpeg;
  } originals[] = {
      {"baseline damaged", baseline}, {"progressive damaged", progressive}, {"gray damaged", gray}};
  for (int k = 0; k < 60; ++k) {
    const auto& original = originals[k % 3];
    Bytes damaged = original.jpeg;
    for (int flips = 0; flips < 3; ++flips) {
      damaged[700 + rng() % (damaged.size() - 710)] = static_cast<std::uint8_t>(rng());
    }
    cases.push_back({original.name, damaged});
  }
  for (const Case& c : cases) {
    const Outcome o = BothWays(c.jpeg, {500, 50});
    EXPECT_TRUE(o.perFile == o.full)
        << c.name << " (" << RouteName(o.route) << "): " << FirstDifference(o.perFile, o.full);
  }
  // A baseline file cut short is still taken sparsely, from the library's
  // coefficients: its missing blocks are gray in both.
  EXPECT_EQ(
      BothWays(Bytes(baseline.begin(), baseline.begin() + baseline.size() / 2), {500, 50}).route,
      SignatureRoute::Sparse);
}

TEST(SparseSignatureTest, EachKindOfFileTakesItsRoute) {
  const auto photo = [](JpegOptions options) {
    return EncodeJpeg(48, 40, test::PhotoLike(48, 40, 9), options);
  };
  const Bytes progressive = photo({.kind = JpegKind::Progressive});
  struct Case {
    const char* name;
    Bytes jpeg;
    SignatureRoute route;
  };
  const Case cases[] = {
      {"baseline 4:2:0", photo({}), SignatureRoute::SparseBaseline},
      {"complete progressive", progressive, SignatureRoute::SparseProgressive},
      {"progressive without its last scans",
       Bytes(progressive.begin(), progressive.begin() + progressive.size() / 2),
       SignatureRoute::BlockSmoothing},
      {"grayscale", photo({.kind = JpegKind::Grayscale}), SignatureRoute::DitheredGray},
      {"CMYK", photo({.kind = JpegKind::Cmyk}), SignatureRoute::FourComponents},
      {"YCCK", photo({.kind = JpegKind::Ycck}), SignatureRoute::FourComponents},
      {"RGB", photo({.kind = JpegKind::Rgb, .sampling = k444}), SignatureRoute::NotYCbCr},
      {"4:1:1", photo({.sampling = {{{4, 1}, {1, 1}, {1, 1}}}}), SignatureRoute::UnusualSampling},
      {"3:1 chroma", photo({.sampling = {{{3, 1}, {1, 1}, {1, 1}}}}),
       SignatureRoute::UnusualSampling},
      {"2:3 luma", photo({.sampling = {{{2, 3}, {1, 1}, {1, 1}}}}),
       SignatureRoute::UnusualSampling},
      {"not a JPEG", Bytes{0xFF, 0xD8, 0xFF}, SignatureRoute::Unreadable},
      {"too large to hold", test::WithClaimedSize(photo({}), 65000, 65000),
       SignatureRoute::OverLimits},
      // Flat gray in the full decode: the scans sent again refine zeros.
      {"a first scan sent again",
       test::WithFirstScanSentAgain(EncodeJpeg(8, 8, test::Uniform({128, 128, 128}),
                                               {.kind = JpegKind::Progressive, .quality = 50})),
       SignatureRoute::SparseProgressive},
      {"restart markers past the picture's",
       test::WithRestartMarkerFlood(photo({.restartRows = 1}), 100'000), SignatureRoute::Sparse},
  };
  for (const Case& c : cases) {
    const Outcome o = BothWays(c.jpeg, {500, 50});
    EXPECT_EQ(o.route, c.route) << c.name << ": " << RouteName(o.route);
    EXPECT_TRUE(o.perFile == o.full) << c.name << ": " << FirstDifference(o.perFile, o.full);
  }
}

// A component scanned twice in a sequential file: the second scan writes
// over the first's blocks, which the sparse path does not keep.
TEST(SparseSignatureTest, SequentialScansOfOneComponentEachAreExactAndARepeatedOneIsRefused) {
  const Bytes separate = EncodeJpeg(70, 50, test::PhotoLike(70, 50, 11), {.separateScans = true});
  ExpectSparseAndExact(separate, {500, 50}, "one scan per component", SignatureRoute::Sparse);
  const Outcome repeated = BothWays(test::WithRepeatedLastScan(separate, 1), {500, 50});
  EXPECT_EQ(repeated.route, SignatureRoute::RepeatedScan) << RouteName(repeated.route);
  EXPECT_TRUE(repeated.perFile == repeated.full)
      << FirstDifference(repeated.perFile, repeated.full);
}

// Coefficients no encoder makes from a picture: dequantized values beyond
// 16 bits, where the library's SIMD and C code part ways.
TEST(SparseSignatureTest, ExtremeCoefficientsGoToTheFullDecode) {
  test::CoefficientPicture picture;
  picture.width = 24;
  picture.height = 16;
  for (auto& table : picture.quant) table.fill(200);
  picture.fill = [](int component, int row, int col, std::int16_t* block) {
    if (component == 0 && row == 1 && col == 1) block[9] = 900;  // 180000 after dequantizing
  };
  const Outcome o = BothWays(test::EncodeCoefficients(picture), {500, 50});
  EXPECT_EQ(o.route, SignatureRoute::ExtremeBlock) << RouteName(o.route);
  EXPECT_TRUE(o.perFile == o.full) << FirstDifference(o.perFile, o.full);
}

}  // namespace
}  // namespace velmora
