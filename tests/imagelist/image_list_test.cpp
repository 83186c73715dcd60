#include "imagelist/image_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/imagelist/list_test_support.h"

namespace velmora {
namespace {

using Strings = std::vector<std::string>;

// Removing many rows at once keeps the order of the rest and each entry's
// own store; the observer hears one removal per run of flagged rows.
TEST(ImageList, RemovingFlaggedRowsKeepsOrderAndStores) {
  struct Recorder final : ImageListObserver {
    std::vector<std::string> heard;
    const ImageList* list = nullptr;
    void BeginRemove(int first, int last) override {
      heard.push_back("remove " + std::to_string(first) + "-" + std::to_string(last) + " of " +
                      std::to_string(list->Count()));
    }
    void EndRemove() override { heard.push_back("now " + std::to_string(list->Count())); }
  } recorder;
  ImageList list;
  recorder.list = &list;
  test::AppendCaptions(list, {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"});
  std::vector<const SignatureStore*> stores;
  for (int i = 0; i < list.Count(); ++i) stores.push_back(list.At(i).Data.get());
  list.SetObserver(&recorder);

  list.RemoveFlagged({true, false, true, true, false, false, true, false});

  EXPECT_EQ(test::Captions(list), (Strings{"r1", "r4", "r5", "r7"}));
  EXPECT_EQ(list.At(0).Data.get(), stores[1]);
  EXPECT_EQ(list.At(3).Data.get(), stores[7]);
  // Each removal names rows as they stand at that moment.
  EXPECT_EQ(recorder.heard, (Strings{"remove 0-0 of 8", "now 7", "remove 1-2 of 7", "now 5",
                                     "remove 3-3 of 5", "now 4"}));
}

TEST(ImageList, PurgeDeletedRemovesEveryMarkedEntry) {
  ImageList list;
  test::AppendCaptions(list, {"a", "b", "c", "d"});
  list.PurgeDeleted();
  EXPECT_EQ(list.Count(), 4);
  for (int row : {0, 2, 3}) list.DeleteImage(row);
  EXPECT_TRUE(list.At(0).IsMarked());
  EXPECT_EQ(list.At(0).ShownCaption(), DeletedMarker);
  list.PurgeDeleted();
  EXPECT_EQ(test::Captions(list), (Strings{"b"}));
  list.DeleteImage(0);
  list.PurgeDeleted();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace velmora
