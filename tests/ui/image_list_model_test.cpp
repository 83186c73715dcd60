/*
 * Checks ImageListModel as a live view of an ImageList: each test changes the list and then reads
 * the model, so the model must follow the list's changes. One test removes several rows in one
 * call under QAbstractItemModelTester, which aborts the test on any broken model rule, and checks
 * that a QItemSelectionModel keeps the surviving rows selected. The other reads each row's three
 * columns under a default locale set per case, including after the image is deleted.
 */
#include "ui/image_list_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QLocale>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/imagelist/list_test_support.h"

namespace velmora::ui {
namespace {

using Strings = std::vector<std::string>;

// Reads a cell's display text through the model index, the same path a view uses.
QString Cell(const ImageListModel& model, int row, int column) {
  return model.index(row, column).data().toString();
}

// Removing many rows at once keeps the model consistent for its views and
// keeps the selection of the rows that stay.
TEST(ImageListModel, RemovingFlaggedRowsKeepsTheSelectionOfTheRest) {
  ImageList list;
  ImageListModel model(list, nullptr);
  // Fatal mode makes any breach of the model contract during the removal end the test at that
  // point.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  test::AppendCaptions(list, {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"});
  QItemSelectionModel selection(&model);
  for (int row : {1, 4, 7}) {
    selection.select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // The flags remove rows 0, 2, 3 and 6 in one call, leaving r1, r4, r5 and r7 as rows 0 to 3; so
  // the selected rows 1, 4 and 7 must become 0, 1 and 3.
  list.RemoveFlagged({true, false, true, true, false, false, true, false});

  std::vector<int> selected;
  for (const QModelIndex& index : selection.selectedRows()) selected.push_back(index.row());
  // selectedRows gives no fixed order, so the rows are sorted before they are compared.
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(model.rowCount(), 4);
  EXPECT_EQ(Cell(model, 3, 0), QStringLiteral("r7"));
}

// The three columns: the path (or "Deleted"), the size in kilobytes with the
// locale's separator, the dimensions.
TEST(ImageListModel, ShowsTheTextsOfEachRow) {
  // Kilobytes are bytes divided by 1024, rounded to two decimals with no thousands grouping: 5248
  // gives 5.125, shown as 5.13; 123456789 gives 120563,27; zero gives ",00" with no leading digit.
  const struct {
    std::uintmax_t size;
    QLocale locale;
    const char* sizeText;
  } cases[] = {
      {0, QLocale(QLocale::Russian), ",00 Кб"},
      {1024, QLocale(QLocale::Russian), "1,00 Кб"},
      {5248, QLocale::c(), "5.13 Кб"},
      {123456789, QLocale(QLocale::Russian), "120563,27 Кб"},
  };
  for (const auto& c : cases) {
    // The default locale is process-wide, so it is set before the model is built and reset at the
    // end for the tests that follow.
    QLocale::setDefault(c.locale);
    ImageList list;
    ImageListModel model(list, nullptr);
    ImageEntry entry;
    entry.Caption = "/фото/a\nb.jpg";
    entry.Size = c.size;
    entry.Width = 1024;
    entry.Height = 768;
    list.Append(std::move(entry));
    // The newline in the caption is shown as U+FFFD, so one row stays one line.
    EXPECT_EQ(Cell(model, 0, 0), QStringLiteral("/фото/a\uFFFDb.jpg"));
    EXPECT_TRUE(model.index(0, 0)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("/фото/a\uFFFDb.jpg")))
        << "the whole path, which the row may cut in the middle";
    EXPECT_EQ(Cell(model, 0, 1), QString::fromUtf8(c.sizeText)) << c.size;
    EXPECT_EQ(Cell(model, 0, 2), QStringLiteral("1024x768"));
    // After DeleteImage the row stays in the list and its path column shows "Deleted" instead.
    list.DeleteImage(0);
    EXPECT_EQ(Cell(model, 0, 0), QStringLiteral("Deleted"));
  }
  QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace velmora::ui
