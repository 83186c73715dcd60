// The pair screen's integer dot products on each instruction set this
// processor has, reported per pair: a block of 256 rows against one panel of
// 64 sketches, and the whole vectors at N = 500 (1,504 values).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "search/int_dots.h"

namespace {

using namespace velmora;

// Any value other than the three named sets falls through to "scalar".
const char* IsaLabel(DotIsa isa) {
  return isa == DotIsa::Avx512Vnni ? "AVX-512 VNNI"
         : isa == DotIsa::Avx512   ? "AVX-512"
         : isa == DotIsa::Avx2     ? "AVX2"
                                   : "scalar";
}

// A fixed seed gives the same values on every run, so timings compare like with like; the range
// -2000..2000 stays well inside int16.
std::vector<std::int16_t> Values(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(-2000, 2000);
  std::vector<std::int16_t> values(count);
  for (auto& v : values) v = static_cast<std::int16_t>(value(rng));
  return values;
}

void BM_SketchDots(benchmark::State& state) {
  const auto isa = static_cast<DotIsa>(state.range(0));
  // The comparison relies on the enum's order running from scalar upward, so any set above the
  // best one this processor offers is skipped rather than run.
  if (isa > BestDotIsa()) {
    state.SkipWithError("not supported by this processor");
    return;
  }
  constexpr int kRows = 256;
  const std::vector<std::int16_t> rows = Values(kRows * kPanelLength, 1);
  const std::vector<std::int16_t> members = Values(kPanelWidth * kPanelLength, 2);
  // The panel is packed once, before the timed loop, so PutInPanel's cost is not part of what is
  // measured.
  std::vector<std::int32_t> panel(static_cast<std::size_t>(PanelWords(kPanelWidth)));
  for (int m = 0; m < kPanelWidth; ++m) {
    PutInPanel(panel.data(), kPanelWidth, m, members.data() + m * kPanelLength);
  }
  std::vector<const std::int16_t*> pointers;
  // Each pointer starts one row of kPanelLength values inside the single flat vector.
  for (int r = 0; r < kRows; ++r) pointers.push_back(rows.data() + r * kPanelLength);
  std::vector<std::int32_t> out(kRows * kPanelWidth);
  for (auto _ : state) {
    SketchDots(isa, pointers.data(), kRows, panel.data(), kPanelWidth, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // Each iteration counts 256 × 64 = 16,384 dot products, so the reported rate is per pair, not
  // per call.
  state.SetItemsProcessed(state.iterations() * kRows * kPanelWidth);
  state.SetLabel(IsaLabel(isa));
}
BENCHMARK(BM_SketchDots)
    ->Arg(static_cast<int>(DotIsa::Scalar))
    ->Arg(static_cast<int>(DotIsa::Avx2))
    ->Arg(static_cast<int>(DotIsa::Avx512))
    ->Arg(static_cast<int>(DotIsa::Avx512Vnni));

void BM_VectorDot(benchmark::State& state) {
  const auto isa = static_cast<DotIsa>(state.range(0));
  if (isa > BestDotIsa()) {
    state.SkipWithError("not supported by this processor");
    return;
  }
  constexpr int kLength = 1504;
  const std::vector<std::int16_t> a = Values(kLength, 3);
  const std::vector<std::int16_t> b = Values(kLength, 4);
  for (auto _ : state) benchmark::DoNotOptimize(VectorDot(isa, a.data(), b.data(), kLength));
  // One pair per iteration, which makes this rate directly comparable with the panel benchmark's.
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(IsaLabel(isa));
}
BENCHMARK(BM_VectorDot)
    ->Arg(static_cast<int>(DotIsa::Scalar))
    ->Arg(static_cast<int>(DotIsa::Avx2))
    ->Arg(static_cast<int>(DotIsa::Avx512));

}  // namespace

BENCHMARK_MAIN();
