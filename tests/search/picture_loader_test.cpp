// The picture loader's view pictures: made on its workers for the size it
// was told, made again when the size changes, made on request for pictures
// the caller holds, and never made from pixels that are gone.

#include "search/picture_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora::test {
namespace {

using std::chrono::steady_clock;

// What the test's maker makes: the size asked for, the thread it was made
// on and the sum of the picture's bytes it read.
struct MadeView : ViewPicture {
  Extent view;
  std::thread::id thread;
  std::uint64_t sum = 0;
};

std::uint64_t SumOf(BitmapView picture) {
  std::uint64_t sum = 0;
  for (int y = 0; y < picture.Height; ++y) {
    for (std::size_t i = 0; i < picture.Stride(); ++i) sum += picture.Row(y)[i];
  }
  return sum;
}

ViewPictureRef Make(BitmapView picture, Extent view) {
  auto made = std::make_shared<MadeView>();
  made->view = view;
  made->thread = std::this_thread::get_id();
  made->sum = SumOf(picture);
  return made;
}

const MadeView* AsMade(const ViewPictureRef& view) {
  return dynamic_cast<const MadeView*>(view.get());
}

LoadedPicture Load(PictureLoader& loader, const std::string& path) {
  EXPECT_TRUE(loader.Ready(path, steady_clock::now() + std::chrono::seconds(20)));
  return loader.Take(path);
}

class PictureLoaderViews : public ::testing::Test {
 protected:
  void SetUp() override {
    photo = WriteJpeg(dir / "photo.jpg", 64, 48, PhotoLike(64, 48, 7)).string();
  }
  TempDir dir;
  std::string photo;
};

TEST_F(PictureLoaderViews, MadeOnAWorkerForTheSizeTold) {
  const struct {
    const char* name;
    Extent told;      // before the file is requested
    Extent toldNext;  // after it was decoded, before it is taken
    bool viewed;
  } cases[] = {
      {"no size told: no view", {}, {}, false},
      {"the size told", {30, 20}, {30, 20}, true},
      {"told again after decoding: made again", {30, 20}, {50, 10}, true},
      {"told only after decoding", {}, {40, 40}, true},
      {"no size any more: the view made stays", {30, 20}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureLoader loader;
    loader.SetViewMaker([](BitmapView picture, Extent view, const std::atomic<bool>&) {
      return Make(picture, view);
    });
    loader.SetViewSize(c.told);
    loader.Request(photo);
    ASSERT_TRUE(loader.Ready(photo, steady_clock::now() + std::chrono::seconds(20)));
    loader.SetViewSize(c.toldNext);
    const LoadedPicture loaded = Load(loader, photo);
    ASSERT_FALSE(loaded.Picture.Empty());
    const MadeView* made = AsMade(loaded.View);
    ASSERT_EQ(made != nullptr, c.viewed);
    if (!made) continue;
    const Extent expected = c.toldNext.Width > 0 ? c.toldNext : c.told;
    EXPECT_EQ(made->view, expected);
    EXPECT_EQ(loaded.ViewSize, expected);
    EXPECT_NE(made->thread, std::this_thread::get_id());
    EXPECT_EQ(made->sum, SumOf(loaded.Picture));
  }
}

TEST_F(PictureLoaderViews, AFailedDecodeGetsNoView) {
  const std::string broken = (dir / "broken.jpg").string();
  { std::ofstream(broken) << "not a picture"; }
  PictureLoader loader;
  std::atomic<int> calls{0};
  loader.SetViewMaker([&](BitmapView picture, Extent view, const std::atomic<bool>&) {
    ++calls;
    return Make(picture, view);
  });
  loader.SetViewSize({30, 20});
  const LoadedPicture loaded = Load(loader, broken);
  EXPECT_TRUE(loaded.Error);
  EXPECT_FALSE(loaded.View);
  EXPECT_EQ(calls, 0);
}

// A maker that waits, once it has begun, until the test lets it go on.
struct HeldMaker {
  std::mutex mutex;
  std::condition_variable changed;
  bool begun = false;
  bool release = false;
  bool sawStop = false;

  ViewMaker Maker() {
    return [this](BitmapView picture, Extent view, const std::atomic<bool>& stop) {
      std::unique_lock lock(mutex);
      begun = true;
      changed.notify_all();
      // The stop flag wakes nobody: looked at as the real maker does, often.
      while (!release && !stop.load()) changed.wait_for(lock, std::chrono::milliseconds(1));
      sawStop = stop.load();
      lock.unlock();
      return sawStop ? nullptr : Make(picture, view);
    };
  }
  void WaitBegun() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return begun; });
  }
  void Release() {
    std::lock_guard lock(mutex);
    release = true;
    changed.notify_all();
  }
};

TEST_F(PictureLoaderViews, AHeldPictureIsReadUntilItsViewIsMadeEvenWhenDisposed) {
  PictureLoader loader;
  LoadedPicture loaded = Load(loader, photo);
  const std::uint64_t sum = SumOf(loaded.Picture);
  HeldMaker held;
  loader.SetViewMaker(held.Maker());
  std::promise<ViewPictureRef> result;
  loader.MakeView(loaded.Picture, {20, 10}, [&](ViewPictureRef made) { result.set_value(made); });
  held.WaitBegun();
  // The caller lets the picture go while its view is being made: the pixels
  // are freed only after the maker is through with them.
  loader.Dispose(std::move(loaded.Picture));
  held.Release();
  const ViewPictureRef made = result.get_future().get();
  ASSERT_NE(AsMade(made), nullptr);
  EXPECT_EQ(AsMade(made)->sum, sum);
  EXPECT_EQ(AsMade(made)->view, (Extent{20, 10}));
}

TEST_F(PictureLoaderViews, CancelViewsStopsTheViewUnderWayAndDropsTheRest) {
  PictureLoader loader(1);
  LoadedPicture loaded = Load(loader, photo);
  HeldMaker held;
  loader.SetViewMaker(held.Maker());
  std::atomic<int> delivered{0};
  for (int k = 0; k < 3; ++k) {
    loader.MakeView(loaded.Picture, {20, 10}, [&](ViewPictureRef) { ++delivered; });
  }
  held.WaitBegun();
  loader.CancelViews();
  // Once it returns, nothing reads the picture any more and nothing comes.
  EXPECT_TRUE(held.sawStop);
  loaded.Picture.Clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(delivered, 0);
  // Views asked for afterwards are made again.
  held.Release();
  Bitmap other = Load(loader, photo).Picture;
  std::promise<ViewPictureRef> result;
  loader.MakeView(other, {8, 6}, [&](ViewPictureRef made) { result.set_value(made); });
  ASSERT_NE(AsMade(result.get_future().get()), nullptr);
}

// A pair shown after another: the picture of the last pair that is not in
// the new one is forgotten, the one in both is kept, the new one decoded.
TEST(PictureLoader, ShowKeepsOnlyThePairShownAndDecodesIt) {
  TempDir dir;
  const std::string a = WriteJpeg(dir / "a.jpg", 40, 30, PhotoLike(40, 30, 1)).string();
  const std::string b = WriteJpeg(dir / "b.jpg", 50, 20, PhotoLike(50, 20, 2)).string();
  const std::string c = WriteJpeg(dir / "c.jpg", 24, 36, PhotoLike(24, 36, 3)).string();
  PictureLoader loader;
  loader.Show({a, b});
  const auto deadline = steady_clock::now() + std::chrono::seconds(20);
  ASSERT_TRUE(loader.Ready(a, deadline));
  ASSERT_TRUE(loader.Ready(b, deadline));
  loader.Show({b, c});
  EXPECT_TRUE(loader.Take(a).Picture.Empty());
  for (const auto& [path, width, height] : {std::tuple{b, 50, 20}, std::tuple{c, 24, 36}}) {
    const LoadedPicture loaded = Load(loader, path);
    EXPECT_FALSE(loaded.Error) << path;
    EXPECT_EQ(loaded.Picture.Width, width) << path;
    EXPECT_EQ(loaded.Picture.Height, height) << path;
  }
}

}  // namespace
}  // namespace velmora::test
