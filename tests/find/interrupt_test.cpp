// Ctrl-C in the middle of a run of the real program: it ends at the next
// unit of work, the pairs found so far are on its output, the signature
// cache is written and whole, and the exit status is 130.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cache/signature_cache.h"
#include "tests/find/find_fixtures.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at + 1));
  }
  return lines;
}

TEST(Interrupt, CtrlCEndsTheRunWithThePairsSoFarAndTheCacheWritten) {
  // Six scenes at four qualities: 36 pairs at preset 2, about 300 bytes a
  // line under a long folder name, several times the 4 KB the program's
  // output pipe holds. So the program is still at work, waiting for the
  // pipe, when the signal comes.
  const TempDir root;
  const fs::path folder = root / std::string(120, 'd');
  fs::create_directory(folder);
  const auto written = std::chrono::steady_clock::now();
  int files = 0;
  for (int s = 0; s < 6; ++s) {
    for (const int quality : {95, 85, 75, 65}) {
      WriteJpeg(folder / ("scene" + std::to_string(s) + "-q" + std::to_string(quality) + ".jpg"),
                kSceneWidth, kSceneHeight, Scene(s), {.quality = quality});
      ++files;
    }
  }
  const std::string program = VELMORA_FIND_PROGRAM;
  const ProgramResult whole = RunProgram({program, "--pairs", "--preset", "2", "--no-cache",
                                          folder.string()});
  ASSERT_EQ(whole.Status, 0) << whole.Err;
  const std::vector<std::string> all = Lines(whole.Out);
  ASSERT_EQ(all.size(), 36u);
  // The cache stores only files unchanged for three seconds.
  std::this_thread::sleep_until(written + 3100ms);

  const fs::path cacheFile = root / "signatures.sqlite";
  RunningProgram run({program, "--pairs", "--preset", "2", "--cache", cacheFile.string(),
                      folder.string()},
                     {}, 4096);
  const std::string first = run.ReadLine();
  ASSERT_EQ(first, all[0]);
  run.Signal(SIGINT);
  const ProgramResult ended = run.Finish();
  EXPECT_EQ(ended.Status, 130) << ended.Err;
  const std::vector<std::string> printed = Lines(first + ended.Out);
  ASSERT_LT(printed.size(), all.size());
  EXPECT_EQ(printed, std::vector<std::string>(all.begin(), all.begin() + printed.size()))
      << "the pairs so far, in order, each whole";
  EXPECT_EQ((first + ended.Out).back(), '\n');

  // Every signature was computed before the first pair; all are stored.
  const auto cache = SignatureCache::Open(cacheFile);
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->Measure().Entries, files);
}

}  // namespace
}  // namespace velmora::test
