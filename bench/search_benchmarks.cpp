// The pair pre-screen's dot products on each instruction set this processor
// has: one chunk of the pair phase (64 rows against 128 columns) over the
// first half of the floats at N = 500 (736 floats) and over all of them
// (1504), reported per pair.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "search/screen_dots.h"

namespace {

using namespace velmora;

void BM_ScreenDots(benchmark::State& state) {
  const auto isa = static_cast<ScreenIsa>(state.range(0));
  const int length = static_cast<int>(state.range(1));
  if (isa > BestScreenIsa()) {
    state.SkipWithError("not supported by this processor");
    return;
  }
  constexpr int kRows = 64;
  constexpr int kColumns = 128;
  constexpr int kEntries = kRows + kColumns;
  const std::size_t floats = static_cast<std::size_t>(kEntries) * 1504;
  std::unique_ptr<float, decltype(&std::free)> data(
      static_cast<float*>(std::aligned_alloc(64, floats * sizeof(float))), &std::free);
  std::mt19937 rng(3);
  std::normal_distribution<float> value(0.0f, 0.03f);
  for (std::size_t i = 0; i < floats; ++i) data.get()[i] = value(rng);
  std::vector<const float*> rows, columns;
  for (int k = 0; k < kRows; ++k) rows.push_back(data.get() + k * 1504);
  for (int k = kRows; k < kEntries; ++k) columns.push_back(data.get() + k * 1504);
  std::vector<float> out(kRows * kColumns);
  for (auto _ : state) {
    ScreenDots(isa, rows.data(), kRows, columns.data(), kColumns, length, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
  state.SetLabel(isa == ScreenIsa::Avx512 ? "AVX-512" : isa == ScreenIsa::Avx2 ? "AVX2" : "SSE2");
}
BENCHMARK(BM_ScreenDots)
    ->ArgsProduct({{static_cast<int>(ScreenIsa::Sse2), static_cast<int>(ScreenIsa::Avx2),
                    static_cast<int>(ScreenIsa::Avx512)},
                   {736, 1504}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
