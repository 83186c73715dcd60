// Micro-benchmarks of the engine: decoding plus signature of photo-like JPEG
// files of 1 and 12 megapixels, and one correlation at N = 500.
//
// The pictures are written once at start with the test fixtures' JPEG writer.
// With VELMORA_BENCH_PHOTOS=DIR they are written to DIR and kept, so that
// other tools (djpeg, velmora-bench) can be timed on the very same files.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/correlation.h"
#include "engine/jpeg/jpeg_decoder.h"
#include "engine/signature.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace velmora;

std::filesystem::path PhotoDir() {
  static std::optional<test::TempDir> temp;
  if (const char* dir = std::getenv("VELMORA_BENCH_PHOTOS")) {
    std::filesystem::create_directories(dir);
    return dir;
  }
  if (!temp) temp.emplace();
  return temp->path();
}

// A photo-like JPEG of the given size, baseline or progressive, written on
// first use.
std::filesystem::path Photo(int width, int height, bool progressive = false) {
  const auto path = PhotoDir() / ((progressive ? "progressive-" : "photo-") +
                                  std::to_string(width) + "x" + std::to_string(height) + ".jpg");
  if (!std::filesystem::exists(path)) {
    test::WriteJpeg(path, width, height, test::PhotoLike(width, height, 2024),
                    {progressive ? test::JpegKind::Progressive : test::JpegKind::Color, 90});
  }
  return path;
}

std::string Megapixels(const benchmark::State& state) {
  return std::to_string(state.range(0) * state.range(1) / 1000000) + " MP" +
         (state.range(2) != 0 ? " progressive" : "");
}

// Arguments: width, height, progressive.
void SignatureOfPhoto(benchmark::State& state, SignatureDecoding decoding) {
  const auto path = Photo(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                          state.range(2) != 0);
  auto signature = std::make_unique<ImageSignature>();
  for (auto _ : state) {
    ComputeFileSignature(path, SignatureParameters(500, 50), *signature, decoding);
    benchmark::DoNotOptimize(signature->MeanR);
  }
  state.SetLabel(Megapixels(state));
}

// The signature path: the blocks around the points.
void BM_DecodeAndSignature(benchmark::State& state) {
  SignatureOfPhoto(state, SignatureDecoding::PerFile);
}
BENCHMARK(BM_DecodeAndSignature)
    ->Args({1280, 800, 0})
    ->Args({4000, 3000, 0})
    ->Args({4000, 3000, 1})
    ->Unit(benchmark::kMillisecond);

// The same through the full decode, rows sampled as they are decoded.
void BM_FullDecodeAndSignature(benchmark::State& state) {
  SignatureOfPhoto(state, SignatureDecoding::Full);
}
BENCHMARK(BM_FullDecodeAndSignature)
    ->Args({1280, 800, 0})
    ->Args({4000, 3000, 0})
    ->Args({4000, 3000, 1})
    ->Unit(benchmark::kMillisecond);

// The whole picture into a fresh bitmap, as the pair viewer needs it.
void BM_DecodeToBitmap(benchmark::State& state) {
  const auto path = Photo(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    const Bitmap picture = DecodeJpegFile(path);
    benchmark::DoNotOptimize(picture.Pixels.data());
  }
  state.SetLabel(Megapixels(state));
}
BENCHMARK(BM_DecodeToBitmap)
    ->Args({1280, 800, 0})
    ->Args({4000, 3000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_Correl(benchmark::State& state) {
  auto p = std::make_unique<ImageSignature>();
  auto q = std::make_unique<ImageSignature>();
  ComputeSignature(DecodeJpegFile(Photo(1280, 800)), SignatureParameters(500, 50), *p);
  ComputeSignature(DecodeJpegFile(Photo(800, 1280)), SignatureParameters(500, 50), *q);
  SignatureStore first, second;
  first.Write(*p, 500);
  second.Write(*q, 500);
  for (auto _ : state) benchmark::DoNotOptimize(Correl(first, second, 500));
}
BENCHMARK(BM_Correl);

}  // namespace

BENCHMARK_MAIN();
