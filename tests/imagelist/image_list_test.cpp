#include "imagelist/image_list.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QItemSelectionModel>

#include <string>
#include <vector>

#include "tests/imagelist/list_test_support.h"

namespace velmora {
namespace {

using Strings = std::vector<std::string>;

// Removing many rows at once keeps the model consistent for its views and
// keeps the selection of the rows that stay.
TEST(ImageList, RemovingFlaggedRowsKeepsOrderStoresAndSelection) {
  ImageList list;
  QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
  test::AppendCaptions(list, {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"});
  std::vector<const SignatureStore*> stores;
  for (int i = 0; i < list.Count(); ++i) stores.push_back(list.At(i).Data.get());
  QItemSelectionModel selection(&list);
  for (int row : {1, 4, 7}) {
    selection.select(list.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  list.RemoveFlagged({true, false, true, true, false, false, true, false});

  EXPECT_EQ(test::Captions(list), (Strings{"r1", "r4", "r5", "r7"}));
  EXPECT_EQ(list.At(0).Data.get(), stores[1]);
  EXPECT_EQ(list.At(3).Data.get(), stores[7]);
  std::vector<int> selected;
  for (const QModelIndex& index : selection.selectedRows()) selected.push_back(index.row());
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(list.rowCount(), 4);
}

TEST(ImageList, PurgeDeletedRemovesEveryMarkedEntry) {
  ImageList list;
  test::AppendCaptions(list, {"a", "b", "c", "d"});
  list.PurgeDeleted();
  EXPECT_EQ(list.Count(), 4);
  for (int row : {0, 2, 3}) list.DeleteImage(row);
  list.PurgeDeleted();
  EXPECT_EQ(test::Captions(list), (Strings{"b"}));
  list.DeleteImage(0);
  list.PurgeDeleted();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace velmora
