/*
 * Tests how a picture's signature is computed, stored and read back. Samples are the pixels at the
 * layout's points. Means and deviations are derived from them in long double and rounded once to
 * double, and the whole record must match byte for byte. SignatureStore keeps only the samples,
 * one aligned channel per colour, and rebuilds the record on Read, and no two stores may share
 * memory. Computing from a file must equal decoding then sampling, and a file that fails leaves
 * the caller's record untouched.
 */
#include "engine/signature.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/jpeg/jpeg_decoder.h"
#include "tests/engine/engine_test_util.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using test::MakeBitmap;
using test::Rgb;
using test::SignatureOf;

TEST(SignatureTest, SamplesAreThePixelsAtTheLayoutPoints) {
  // Each pixel encodes its own position, so a sample tells where it came from.
  const Bitmap picture = MakeBitmap(201, 101, [](int x, int y) {
    // Blue holds x, green y and red x + y, each cut to a byte; in a 201 by 101 picture x and y fit
    // in a byte, so blue and green give the point back exactly.
    return Rgb{static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(y),
               static_cast<std::uint8_t>(x)};
  });
  const int N = 170, F = 17;
  const auto sig = SignatureOf(picture, N, F);
  const SignatureParameters layout(N, F);
  double sums[3] = {0, 0, 0};
  for (int i = 1; i <= N; ++i) {
    const PixelPos p = layout.Point(i, 201, 101);
    // Samples are stored blue, green, red, as the three checks below expect.
    const std::uint8_t* s = sig->Samples[i - 1];
    ASSERT_EQ(s[0], p.x) << "blue of point " << i;
    ASSERT_EQ(s[1], p.y) << "green of point " << i;
    ASSERT_EQ(s[2], static_cast<std::uint8_t>(p.x + p.y)) << "red of point " << i;
    for (int c = 0; c < 3; ++c) sums[c] += s[c];
  }
  const double means[3] = {sig->MeanB, sig->MeanG, sig->MeanR};
  for (int c = 0; c < 3; ++c) {
    // The mean is the channel sum divided by N in long double, then rounded to double once.
    EXPECT_EQ(means[c], static_cast<double>(static_cast<long double>(sums[c]) / N)) << c;
    // Each deviation is the sample minus the already rounded mean, taken in long double and
    // rounded once more.
    EXPECT_EQ(sig->Deviations[N - 1][c],
              static_cast<double>(sig->Samples[N - 1][c] - static_cast<long double>(means[c])));
  }
  // Slots past the N-th point are zero in both samples and deviations.
  EXPECT_EQ(sig->Samples[N][0], 0);
  EXPECT_EQ(sig->Deviations[N][0], 0.0);
}

TEST(SignatureTest, PicturesWithoutVariationHaveZeroDeviations) {
  test::TempDir dir;
  struct Case {
    const char* name;
    Bitmap picture;
    int N;
  };
  // None of these has variation among its samples: a uniform file, a one-pixel file where every
  // point lands on that pixel, and a single point.
  const Case cases[] = {
      {"uniform colour file",
       DecodeJpegFile(test::WriteJpeg(dir / "u.jpg", 40, 30, test::Uniform({200, 100, 50}))), 500},
      {"1x1 file",
       DecodeJpegFile(test::WriteJpeg(dir / "one.jpg", 1, 1, test::Uniform({10, 200, 30}))), 500},
      {"one point", MakeBitmap(50, 50, test::PhotoLike(50, 50, 1)), 1},
  };
  for (const Case& c : cases) {
    const auto sig = SignatureOf(c.picture, c.N, 50);
    const std::uint8_t* first = sig->Samples[0];
    EXPECT_EQ(sig->MeanB, first[0]) << c.name;
    EXPECT_EQ(sig->MeanG, first[1]) << c.name;
    EXPECT_EQ(sig->MeanR, first[2]) << c.name;
    // With every sample equal to the first, the mean must equal that sample exactly and every
    // deviation be zero, with no rounding residue.
    for (int k = 0; k < c.N; ++k) {
      for (int ch = 0; ch < 3; ++ch) {
        ASSERT_EQ(sig->Samples[k][ch], first[ch]) << c.name << " sample " << k;
        ASSERT_EQ(sig->Deviations[k][ch], 0.0) << c.name << " deviation " << k;
      }
    }
  }
}

// A store keeps the samples alone and gives back the whole record, byte for
// byte the computed one; a second write replaces the first in place.
// The record of the samples as its definition reads: everything zeroed,
// means and deviations in extended precision, each rounded once to double.
void ReferenceRecord(const std::uint8_t (*samples)[3], int N, ImageSignature& out) {
  // Zeroing first makes every byte not written below, padding and the slots past N included, part
  // of what the comparison expects.
  std::memset(&out, 0, sizeof out);
  // Samples are three bytes per point, so N points copy 3N bytes.
  std::memcpy(out.Samples, samples, 3 * static_cast<std::size_t>(N));
  long double sums[3] = {0, 0, 0};
  for (int k = 0; k < N; ++k) {
    for (int c = 0; c < 3; ++c) sums[c] += samples[k][c];
  }
  const double means[3] = {static_cast<double>(sums[0] / N), static_cast<double>(sums[1] / N),
                           static_cast<double>(sums[2] / N)};
  out.MeanB = means[0];
  out.MeanG = means[1];
  out.MeanR = means[2];
  for (int k = 0; k < N; ++k) {
    for (int c = 0; c < 3; ++c) {
      out.Deviations[k][c] = static_cast<double>(static_cast<long double>(samples[k][c]) -
                                                 static_cast<long double>(means[c]));
    }
  }
}

TEST(SignatureTest, FinishedRecordIsTheExtendedArithmeticsBitForBit) {
  // Means around 1/16, where the arithmetic may take a shorter way, tiny
  // and zero means, and whole ranges; each written over a record full of
  // other bytes.
  struct Case {
    int N;
    int ones;       // samples 1 in blue, the rest 0: the mean is ones / N
    unsigned seed;  // 0: none; else green and red random from this seed
  };
  // N of 16 and 32 with one or two ones give means of 1/16 and 1/32, and 500 with 31 or 32 ones
  // lands near 1/16; a nonzero seed also fills green and red.
  const Case cases[] = {{16, 1, 0},  {32, 1, 0},   {32, 2, 0},  {500, 31, 0}, {500, 32, 0},
                        {500, 1, 0}, {500, 0, 0},  {1, 1, 0},   {3, 1, 7},    {17, 5, 8},
                        {499, 7, 9}, {500, 250, 10}, {500, 500, 11}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> samples(3 * static_cast<std::size_t>(c.N), 0);
    std::uint32_t state = c.seed;
    for (int k = 0; k < c.N; ++k) {
      samples[3 * k] = k < c.ones ? 1 : 0;
      for (int ch = 1; ch < 3 && c.seed != 0; ++ch) {
        // A linear congruential step; its top byte becomes the sample, so each case is
        // reproducible from its seed.
        state = state * 1664525u + 1013904223u;
        samples[3 * k + ch] = static_cast<std::uint8_t>(state >> 24);
      }
    }
    // Views the flat byte vector as N rows of three, the shape FinishSignature takes.
    const auto* rows = reinterpret_cast<const std::uint8_t(*)[3]>(samples.data());
    auto expected = std::make_unique<ImageSignature>();
    ReferenceRecord(rows, c.N, *expected);
    auto record = std::make_unique<ImageSignature>();
    // Filling with 0xAB first makes any byte FinishSignature leaves unwritten show up as a
    // difference.
    std::memset(record.get(), 0xAB, sizeof *record);
    FinishSignature(rows, c.N, *record);
    EXPECT_EQ(std::memcmp(record.get(), expected.get(), sizeof *record), 0)
        << "N=" << c.N << " ones=" << c.ones << " seed=" << c.seed;
  }
}

TEST(SignatureTest, StoreKeepsTheSamplesAndReadsBackTheWholeRecord) {
  const Bitmap picture = MakeBitmap(64, 48, test::PhotoLike(64, 48, 4));
  SignatureStore store;
  // A fresh store is empty, has no channel memory and refuses Read with logic_error.
  EXPECT_TRUE(store.Empty());
  EXPECT_EQ(store.Channel(0), nullptr);
  ImageSignature unread;
  EXPECT_THROW(store.Read(unread), std::logic_error);
  store.Write(*SignatureOf(picture, 500, 50), 500);
  store.Write(*SignatureOf(picture, 300, 30), 300);  // replaces the samples, no growth
  // One sample slot, whatever N was written.
  ASSERT_EQ(store.Size(), static_cast<std::size_t>(kSampleSlot));
  EXPECT_EQ(store.PointCount(), 300);

  const auto expected = SignatureOf(picture, 300, 30);
  ImageSignature read;
  store.Read(read);
  EXPECT_EQ(std::memcmp(&read, expected.get(), sizeof read), 0);
  for (int c = 0; c < 3; ++c) {
    // Each channel starts on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(store.Channel(c)) % 64, 0u);
    EXPECT_EQ(store.Channel(c)[299], expected->Samples[299][c]);
    // Points past the 300 written are zero up to the channel stride, even though the earlier write
    // of 500 had filled them.
    for (int k = 300; k < kChannelStride; ++k) ASSERT_EQ(store.Channel(c)[k], 0) << k;
  }
}

// Stores take their room from large blocks and give it back for reuse:
// many stores at once, across more than one block and with room given back
// and taken again between them, each keep their own samples.
TEST(SignatureTest, StoresNeverShareTheirSamples) {
  constexpr int kStores = 50000;  // more than one block holds
  auto record = std::make_unique<ImageSignature>();
  std::memset(record.get(), 0, sizeof *record);
  std::vector<std::unique_ptr<SignatureStore>> stores(kStores);
  const auto fill = [&](int from, int step) {
    for (int k = from; k < kStores; k += step) {
      stores[k] = std::make_unique<SignatureStore>();
      // The store's index is split over two samples, high byte in the first blue and low byte in
      // the last red, so two stores sharing memory would read back a wrong index.
      record->Samples[0][0] = static_cast<std::uint8_t>(k >> 8);
      record->Samples[499][2] = static_cast<std::uint8_t>(k);
      stores[k]->Write(*record, 500);
    }
  };
  fill(0, 1);
  // Every third store is destroyed, giving its room back, and new stores fill those gaps while the
  // rest still hold theirs.
  for (int k = 0; k < kStores; k += 3) stores[k].reset();
  fill(0, 3);
  for (int k = 0; k < kStores; ++k) {
    ASSERT_EQ(stores[k]->Channel(0)[0], static_cast<std::uint8_t>(k >> 8));
    ASSERT_EQ(stores[k]->Channel(2)[499], static_cast<std::uint8_t>(k));
  }
}

TEST(SignatureTest, FileSignatureEqualsSamplingTheDecodedPicture) {
  test::TempDir dir;
  using test::JpegKind;
  // A whole encoding cut to half its bytes becomes the truncated case.
  const std::vector<std::uint8_t> whole = test::EncodeJpeg(150, 90, test::PhotoLike(150, 90, 8));
  test::WriteBytes(dir / "cut.jpg",
                   std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
  struct Case {
    const char* name;
    std::filesystem::path path;
    int N, F;
  };
  // Writes photo-like content as a file of the given kind; the cases include swapped and odd
  // dimensions and a single pixel.
  auto photo = [&](const char* name, int w, int h, JpegKind kind) {
    return test::WriteJpeg(dir / name, w, h, test::PhotoLike(w, h, 6), {kind});
  };
  const Case cases[] = {
      {"colour", photo("c.jpg", 257, 131, JpegKind::Color), 500, 50},
      {"progressive", photo("p.jpg", 131, 257, JpegKind::Progressive), 170, 17},
      {"grayscale", photo("g.jpg", 99, 77, JpegKind::Grayscale), 300, 30},
      {"cmyk", photo("k.jpg", 64, 48, JpegKind::Cmyk), 500, 7},
      {"1x1", photo("one.jpg", 1, 1, JpegKind::Color), 500, 50},
      {"truncated", dir / "cut.jpg", 500, 50},
  };
  for (const Case& c : cases) {
    ImageSignature fromBitmap, fromFile;
    // The records are compared with memcmp, so ComputeSignature and ComputeFileSignature must
    // write every byte alike, padding included.
    ComputeSignature(DecodeJpegFile(c.path), SignatureParameters(c.N, c.F), fromBitmap);
    ComputeFileSignature(c.path, SignatureParameters(c.N, c.F), fromFile);
    EXPECT_EQ(std::memcmp(&fromBitmap, &fromFile, sizeof fromFile), 0) << c.name;
  }
}

TEST(SignatureTest, FailedFileLeavesTheRecordAlone) {
  test::TempDir dir;
  // Three bytes: a start-of-image marker and a lone FF, which the decoder cannot read.
  test::WriteBytes(dir / "bad.jpg", {0xFF, 0xD8, 0xFF});
  const auto before = SignatureOf(MakeBitmap(20, 20, test::PhotoLike(20, 20, 1)), 500, 50);
  ImageSignature record = *before;
  EXPECT_THROW(ComputeFileSignature(dir / "bad.jpg", SignatureParameters(500, 50), record),
               JpegError);
  EXPECT_THROW(ComputeFileSignature(dir / "missing.jpg", SignatureParameters(500, 50), record),
               FileOpenError);
  // Neither a decode error nor a missing file may write any part of the record, so it still equals
  // the copy taken before.
  EXPECT_EQ(std::memcmp(&record, before.get(), sizeof record), 0);
}

}  // namespace
}  // namespace velmora
