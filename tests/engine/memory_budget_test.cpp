/*
 * Tests a shared memory budget. A reservation holds part of the budget until it is reset or
 * destroyed. A request larger than the whole budget throws at once, and one that does not fit
 * beside what others hold blocks until room is given back. The second test applies this to the
 * process-wide budget used by JPEG decoding.
 */
#include "engine/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <jerror.h>
#include <jpeglib.h>
#include <cstdio>

#include "engine/jpeg/jpeg_decoder.h"
#include "engine/signature.h"
#include "tests/support/jpeg_fixtures.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(MemoryBudgetTest, ARequestWaitsForWhatOthersHoldAndTooMuchIsRefused) {
  MemoryBudget budget(100);
  MemoryReservation first(budget, 70);
  // 101 exceeds the total of 100, so no amount of waiting could make room; the constructor throws
  // instead of blocking.
  EXPECT_THROW(MemoryReservation(budget, 101), JpegError);  // never fits: refused at once
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    MemoryReservation second(budget, 40);
    got = true;
  });
  // The sleep gives the waiter time to block, since 70 held plus 40 asked is 110, over 100.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(got) << "40 more than the 30 left must wait";
  first.Reset();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(budget.InUse(), 0u);
}

// A decode reserves before it allocates: while others hold the budget it
// waits, and it gives everything back whether it succeeded or failed.
TEST(MemoryBudgetTest, DecodesShareTheProcessBudget) {
  MemoryBudget& budget = DecodeMemoryBudget();
  const auto jpeg = test::EncodeJpeg(320, 240, test::PhotoLike(320, 240, 5));
  // Only 1024 bytes stay free, which the decode below cannot fit in, so it has to wait.
  auto hold = std::make_unique<MemoryReservation>(budget, budget.Total() - 1024);
  std::atomic<bool> decoded{false};
  std::thread decoder([&] {
    Bitmap picture;
    DecodeJpegData(jpeg.data(), jpeg.size(), picture);
    decoded = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(decoded) << "the decode must wait for the budget";
  hold.reset();
  decoder.join();
  EXPECT_TRUE(decoded);
  EXPECT_EQ(budget.InUse(), 0u);

  // Twenty bytes alone are a file the decoder rejects; InUse of zero afterwards shows the failure
  // path releases its reservation too.
  const std::vector<std::uint8_t> broken(jpeg.begin(), jpeg.begin() + 20);
  Bitmap picture;
  EXPECT_THROW(DecodeJpegData(broken.data(), broken.size(), picture), JpegError);
  EXPECT_EQ(budget.InUse(), 0u);
}

}  // namespace
}  // namespace velmora
