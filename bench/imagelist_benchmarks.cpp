// The image list's two long operations at the sizes a user meets: removing
// repeats from 100,000 entries, and adding 10,000 dropped JPEG files whose
// data is already in the page cache.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/quiet_host.h"
#include "imagelist/adding.h"
#include "imagelist/image_list.h"
#include "imagelist/list_operations.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using bench::QuietHost;

std::string PhotoPath(int k) {
  char name[96];
  std::snprintf(name, sizeof name, "/home/user/Pictures/%04d/holiday/IMG_%06d.jpg", 2000 + k % 24,
                k);
  return name;
}

// 100,000 captions, 50,000 of them distinct. Arg 0: the same folders added
// twice (the repeats lie in one block). Arg 1: the repeats scattered at
// random, so the removed rows form many separate runs.
std::vector<std::string> RepeatedCaptions(bool scattered) {
  constexpr int kEntries = 100'000;
  std::vector<std::string> captions;
  captions.reserve(kEntries);
  for (int k = 0; k < kEntries; ++k) captions.push_back(PhotoPath(k % (kEntries / 2)));
  if (scattered) std::shuffle(captions.begin(), captions.end(), std::mt19937(7));
  return captions;
}

void BM_CheckDupes100k(benchmark::State& state) {
  const std::vector<std::string> captions = RepeatedCaptions(state.range(0) != 0);
  QuietHost host;
  for (auto _ : state) {
    state.PauseTiming();
    auto list = std::make_unique<ImageList>();
    for (const std::string& caption : captions) {
      ImageEntry entry;
      entry.Caption = caption;
      list->Append(std::move(entry));
    }
    state.ResumeTiming();
    CheckDupes(*list, host, StopToken());
    benchmark::DoNotOptimize(list->Count());
    state.PauseTiming();
    list.reset();  // releasing 100,000 entries is not part of the search
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CheckDupes100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 10,000 small photos in 10 folders of 1,000, made once per run.
const fs::path& DroppedTree() {
  static test::TempDir dir;
  static const bool made = [] {
    const std::vector<std::uint8_t> jpeg =
        test::EncodeJpeg(160, 120, test::PhotoLike(160, 120, 11), {.quality = 80});
    for (int folder = 0; folder < 10; ++folder) {
      const fs::path sub = dir / ("roll" + std::to_string(folder));
      fs::create_directory(sub);
      for (int k = 0; k < 1000; ++k) {
        test::WriteBytes(sub / ("DSC" + std::to_string(10000 + k) + ".JPG"), jpeg);
      }
    }
    return true;
  }();
  (void)made;
  return dir.path();
}

void BM_DropTenThousandJpegs(benchmark::State& state) {
  const fs::path& tree = DroppedTree();
  QuietHost host;
  for (auto _ : state) {
    ImageList list;
    AddDropped(list, {tree}, host);
    if (list.Count() != 10'000) state.SkipWithError("not every file was added");
  }
}
// The warm-up reads every file once, so the measured runs find them cached.
BENCHMARK(BM_DropTenThousandJpegs)->MinWarmUpTime(1.0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora
