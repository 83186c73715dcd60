// The main window: start-up state, layout, page lock, busy state, progress
// report, error report, closing during an operation, drops, About page and
// the distribution preview.

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QUrlQuery>

#include <set>
#include <utility>

#include "engine/number_format.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/form_fixture.h"
#include "ui/open_dialog.h"
#include "ui/translations.h"

namespace velmora::test {
namespace {

using MainFormTest = FormTest;
namespace fs = std::filesystem;

// Gives the caption of the widget kinds the start-up table lists: a button's text, a group box's
// title, a label's or a line edit's text; any other widget gives an empty string, which is why the
// scroll bar rows expect "".
QString TextOf(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return {};
}

// Under the Russian locale from SetUp, each control in the table must exist, carry the given
// caption and have the given value from ui::Tag.
TEST_F(MainFormTest, StartsWithEveryControlNamedCaptionedAndTagged) {
  struct Row {
    const char* name;
    const char* text;
    int tag;
  };
  // Group box titles keep their leading and trailing spaces, and edCorrel shows "0,99" with the
  // comma of the Russian locale.
  const Row rows[] = {
      {"bAdd", "Добавить файлы", 0},
      {"bDel", "Вычеркнуть файлы", 0},
      {"bErase", "Стереть файлы", 0},
      {"bNext", "Дальше", 0},
      {"bExit", "Выход", 0},
      {"gbPreview", " Предпросмотр ", 0},
      {"bGo", "Обработать", 0},
      {"bGroups", "Найти группы", 0},
      {"bMarkAllButBest", "Отметить все, кроме лучших", 0},
      {"bClearMarks", "Снять отметки", 0},
      {"bInvertMarks", "Обратить отметки", 0},
      {"bDeleteMarked", "Удалить отмеченные", 0},
      {"bBackToGroups", "Назад к группам", 0},
      {"gbPixCount", " Количество точек для анализа ", 0},
      {"gbPixFreq", " Плотность точек для анализа ", 0},
      {"gbCorrel", " Чувствительность ", 0},
      {"gbPixels", " Распределение опорных точек ", 0},
      {"sbPixCount", "", 1},
      {"sbPixFreq", "", 2},
      {"sbCorrel", "", 3},
      {"edPixCount", "500", 1},
      {"edPixFreq", "50", 2},
      {"edCorrel", "0,99", 3},
      {"sbCh1", "", 1},
      {"sbCh2", "", 2},
      {"sbCh3", "", 3},
      {"stCh1", "Одинаковые обои, фотографии", 0},
      {"stCh2", "Обработанные фотографии", 0},
      {"stCh3", "Похожие изображения", 0},
      {"gbImage1", " Первая картинка ", 0},
      {"gbImage2", " Вторая картинка ", 0},
      {"stI1", "", 0},
      {"stI2", "", 0},
      {"bSwap", "Поменять местами", 1},
      {"bDel2", "Удалить", 2},
      {"bOk", "Пропустить", 0},
      {"bKeep", "Оставить лучшую", 0},
      {"Img1_sH", "", 0},
      {"Img1_sV", "", 1},
      {"Img2_sH", "", 0},
      {"Img2_sV", "", 1},
      {"stWWW", " страница программы ", 0},
      {"lProcess", "", 0},
      {"lProc", "", 0},
  };
  for (const Row& row : rows) {
    auto* w = form->findChild<QWidget*>(QString::fromLatin1(row.name));
    // The test ends here on a missing control, so a null widget never reaches TextOf or ui::Tag.
    ASSERT_NE(w, nullptr) << row.name;
    EXPECT_EQ(TextOf(w), QString::fromUtf8(row.text)) << row.name;
    EXPECT_EQ(ui::Tag(w), row.tag) << row.name;
  }
  // These controls have no caption to compare, so only their presence is checked.
  for (const char* name :
       {"pcMain",   "tshFiles", "tshProcess",    "tshResult",  "tshGroups", "tshAbout", "lvImages",
        "tvGroups", "iPreview", "pcProcessMode", "tshPExpert", "tshPQuick", "Image3",   "pImage1",
        "pImage_1", "Panel1",   "Image1",        "pImage2",    "pImage_2",  "Panel2",   "Image2",
        "pAbout",   "iAbout",   "pWait",         "pbProcess",  "sbBreak"}) {
    EXPECT_NE(form->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
  }

  EXPECT_EQ(form->windowTitle(), QStringLiteral("Вельмора 1.2"));
  // The global MainForm must point at the form this fixture built.
  EXPECT_EQ(MainForm, form.get());
  EXPECT_EQ(form->SignatureSize, 13528);
  EXPECT_EQ(form->size(), QSize(684, 505));
  EXPECT_EQ(form->minimumSize(), QSize(684, 389));
  EXPECT_EQ(form->PageLock(), 0);
  EXPECT_EQ(form->pcMain->currentWidget(), form->tshFiles);
  EXPECT_EQ(form->pcProcessMode->currentWidget(), form->tshPQuick);
  // The first preset, not the 50 / 7 / 900 the bars are created with.
  EXPECT_EQ(form->sbPixCount->value(), 500);
  EXPECT_EQ(form->sbPixFreq->value(), 50);
  // The correlation bar counts in thousandths: 990 is the value edCorrel shows as 0,99.
  EXPECT_EQ(form->sbCorrel->value(), 990);
  EXPECT_TRUE(form->sbCh1->isChecked());
  EXPECT_FALSE(form->sbCh2->isChecked());
  EXPECT_FALSE(form->bNext->isEnabled());
  EXPECT_FALSE(form->bGo->isEnabled());
  EXPECT_FALSE(form->bGroups->isEnabled());
  // The braced list needs one element type, so buttons, a label and a panel are each cast to
  // QWidget*.
  for (QWidget* hidden :
       {static_cast<QWidget*>(form->review().bSwap), static_cast<QWidget*>(form->review().bDel2),
        static_cast<QWidget*>(form->review().bOk), static_cast<QWidget*>(form->review().bKeep),
        static_cast<QWidget*>(form->review().lPairCount), static_cast<QWidget*>(form->pWait)}) {
    EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
  }
  // All four viewer scroll bars start disabled at 0 in a range of 0 to 100, since no pair is shown
  // yet.
  for (QScrollBar* bar : {form->review().Img1_sH, form->review().Img1_sV, form->review().Img2_sH, form->review().Img2_sV}) {
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
  }
  EXPECT_EQ(form->iAbout->size(), QSize(400, 300));
  EXPECT_EQ(form->stWWW->cursor().shape(), Qt::PointingHandCursor);
}

// Each row gives a control's geometry at start and after the window grows by 200 by 100; controls
// tied to the right or bottom edge move by that much (bNext from y 414 to 514), stretching ones
// grow, fixed ones such as bAdd stay.
TEST_F(MainFormTest, ControlsSitAtTheirDesignedPlacesAndFollowAGrowingWindow) {
  struct Row {
    QWidget* w;
    QRect atStart;
    QRect grown;  // window 884 × 605: pages 200 wider, 100 higher
  };
  const Row rows[] = {
      {form->lvImages, QRect(0, 0, 489, 477), QRect(0, 0, 689, 577)},
      {form->gbPreview, QRect(497, 0, 179, 179), QRect(697, 0, 179, 179)},
      {form->iPreview, QRect(2, 15, 175, 162), QRect(2, 15, 175, 162)},
      {form->bAdd, QRect(502, 187, 169, 25), QRect(702, 187, 169, 25)},
      {form->bNext, QRect(502, 414, 169, 28), QRect(702, 514, 169, 28)},
      {form->bExit, QRect(502, 451, 169, 25), QRect(702, 551, 169, 25)},
      {form->pcProcessMode, QRect(0, 0, 676, 439), QRect(0, 0, 876, 539)},
      {form->bGo, QRect(566, 446, 105, 26), QRect(766, 546, 105, 26)},
      {form->bGroups, QRect(446, 446, 113, 26), QRect(646, 546, 113, 26)},
      {form->tvGroups, QRect(0, 30, 676, 413), QRect(0, 30, 876, 513)},
      {form->lGroupsInfo, QRect(0, 443, 676, 34), QRect(0, 543, 876, 34)},
      {form->bMarkAllButBest, QRect(0, 2, 180, 25), QRect(0, 2, 180, 25)},
      {form->bDeleteMarked, QRect(526, 2, 150, 25), QRect(726, 2, 150, 25)},
      {form->gbPixCount, QRect(0, 0, 668, 57), QRect(0, 0, 868, 57)},
      {form->sbPixCount, QRect(8, 25, 611, 16), QRect(8, 25, 811, 16)},
      {form->edPixCount, QRect(627, 23, 33, 19), QRect(827, 23, 33, 19)},
      {form->gbCorrel, QRect(0, 114, 668, 57), QRect(0, 114, 868, 57)},
      {form->gbPixels, QRect(0, 171, 668, 230), QRect(0, 171, 868, 330)},
      {form->Image3, QRect(2, 15, 664, 213), QRect(2, 15, 864, 313)},
      {form->sbCh3, QRect(448, 8, 217, 177), QRect(448, 8, 217, 177)},
      {form->review().gbImage1, QRect(0, 0, 338, 476), QRect(0, 0, 438, 576)},
      {form->review().gbImage2, QRect(338, 0, 338, 476), QRect(438, 0, 438, 576)},
      {form->review().stI1, QRect(2, 398, 334, 46), QRect(2, 498, 434, 46)},
      {form->review().pImage1, QRect(2, 444, 334, 30), QRect(2, 544, 434, 30)},
      {form->review().pImage_1, QRect(2, 15, 334, 383), QRect(2, 15, 434, 483)},
      {form->review().Img1_sH, QRect(16, 0, 318, 16), QRect(16, 0, 418, 16)},
      {form->review().Img1_sV, QRect(0, 16, 16, 367), QRect(0, 16, 16, 467)},
      {form->review().Image1, QRect(16, 16, 318, 367), QRect(16, 16, 418, 467)},
      {form->pAbout, QRect(0, 0, 676, 477), QRect(0, 0, 876, 577)},
      {form->stWWW, QRect(24, 264, 139, 17), QRect(24, 264, 139, 17)},
      {form->pWait, QRect(177, 204, 329, 97), QRect(277, 254, 329, 97)},
      {form->sbBreak, QRect(296, 64, 23, 22), QRect(296, 64, 23, 22)},
  };
  form->Resize();  // the views take their real size once laid out after start-up
  for (const Row& row : rows) {
    EXPECT_EQ(row.w->geometry(), row.atStart) << row.w->objectName().toStdString();
  }
  // From the start size of 684 by 505 to 884 by 605.
  form->resize(884, 605);
  form->Resize();
  for (const Row& row : rows) {
    EXPECT_EQ(row.w->geometry(), row.grown) << row.w->objectName().toStdString();
  }
  // Every page has the same size, shown or not.
  for (QWidget* page :
       {form->tshFiles, form->tshProcess, form->tshResult, form->tshGroups, form->tshAbout}) {
    // A page is 8 narrower and 28 lower than the window: 884 by 605 gives 876 by 577.
    EXPECT_EQ(page->size(), QSize(876, 577)) << page->objectName().toStdString();
  }
}

// The page is the client width less 8, each picture box gets half of it rounded down (677 gives
// 338, the odd pixel left over), and pWait sits at half the client size less its own 329 by 97,
// rounded down: 684 by 505 gives (177, 204).
TEST_F(MainFormTest, ResultPageSplitsIntoIntegerHalvesAndTheBusyPanelStaysCentred) {
  struct Row {
    QSize client;
    int page;
    int half;
    QPoint wait;
  };
  for (const Row& row :
       {Row{{684, 505}, 676, 338, {177, 204}}, Row{{685, 505}, 677, 338, {178, 204}},
        Row{{1001, 700}, 993, 496, {336, 301}}}) {
    form->resize(row.client);
    form->Resize();
    // The later checks depend on this width, so a wrong page size ends the case here.
    ASSERT_EQ(form->tshResult->width(), row.page);
    EXPECT_EQ(form->review().gbImage1->geometry().left(), 0);
    EXPECT_EQ(form->review().gbImage1->width(), row.half);
    EXPECT_EQ(form->review().gbImage2->geometry().left(), row.half);
    EXPECT_EQ(form->review().gbImage2->width(), row.half);
    EXPECT_EQ(form->pWait->pos(), row.wait);
  }
}

// Resizes through the shown window and the event loop instead of calling Resize: 900 by 640 gives
// a page of 892, a second half at 446 and pWait at (285, 271).
TEST_F(MainFormTest, UserResizeOfTheShownWindowLaysOutAndPaintsSettle) {
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->resize(900, 640);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->tshResult->width(), 892);
  EXPECT_EQ(form->review().gbImage2->geometry().left(), 446);
  EXPECT_EQ(form->pWait->pos(), QPoint(285, 271));
  // The preview image is redrawn at its control's new size after a user resize.
  EXPECT_EQ(form->Image3->Picture().size(), form->Image3->size());
  // Painting the window redraws the preview, which must not ask for yet another paint.
  QCoreApplication::processEvents();
  // The first processEvents lets paints already pending finish, so the count taken here covers
  // only what painting itself schedules.
  const int paints = form->FormPaintCount();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(form->FormPaintCount(), paints);
}

// Pages run Files, Process, Result, Groups, About; under lock 1 a tab click, Ctrl+Tab,
// Ctrl+PageDown and an arrow key on the bar all leave page 0.
TEST_F(MainFormTest, PageLockRefusesUserPageChangesButNotTheProgramsOwn) {
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QTabBar* tabs = form->pcMain->tabBar();
  auto clickTab = [&](int index) {
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
  };

  form->SetPageLock(1);
  clickTab(2);
  EXPECT_EQ(form->pcMain->currentIndex(), 0);
  QTest::keyClick(form->pcMain, Qt::Key_Tab, Qt::ControlModifier);
  QTest::keyClick(form->pcMain, Qt::Key_PageDown, Qt::ControlModifier);
  QTest::keyClick(tabs, Qt::Key_Right);
  EXPECT_EQ(form->pcMain->currentIndex(), 0);

  // The program's own switch through bNextClick still goes through under the lock.
  form->bNextClick(form->bNext);
  EXPECT_EQ(form->pcMain->currentWidget(), form->tshProcess);

  // With the lock lifted, the same clicks and keys move pages again, one page per Ctrl+Tab.
  form->SetPageLock(0);
  clickTab(2);
  EXPECT_EQ(form->pcMain->currentWidget(), form->tshResult);
  QTest::keyClick(form->pcMain, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(form->pcMain->currentWidget(), form->tshGroups);
  QTest::keyClick(form->pcMain, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(form->pcMain->currentWidget(), form->tshAbout);
}

// The busy state disables the pages and the preview box while sbBreak stays enabled, so the run
// can still be stopped from the panel.
TEST_F(MainFormTest, BusyStateShowsThePanelAndDisablesThePagesWithoutLayout) {
  form->SetBusy(true);
  EXPECT_FALSE(form->pWait->isHidden());
  EXPECT_FALSE(form->pcMain->isEnabled());
  EXPECT_FALSE(form->gbPreview->isEnabled());
  EXPECT_TRUE(form->sbBreak->isEnabled());
  form->SetBusy(false);
  EXPECT_TRUE(form->pWait->isHidden());
  EXPECT_TRUE(form->pcMain->isEnabled());
  EXPECT_TRUE(form->gbPreview->isEnabled());
}

// The bar takes the percentage cut to a whole number (2/3 gives 66) while the label rounds it to
// two decimals with a comma and three leading spaces ("   66,67%").
TEST_F(MainFormTest, StatusRepaintShowsTruncatedBarAndRoundedPercentage) {
  struct Row {
    double fraction;
    int bar;
    const char* label;
  };
  for (const Row& row : {Row{0.5, 50, "   50,00%"}, Row{2.0 / 3.0, 66, "   66,67%"},
                         Row{0.0, 0, "   0,00%"}, Row{1.0, 100, "   100,00%"}}) {
    form->ProgressValues.ProgressFraction = row.fraction;
    form->ProgressValues.StatusText = "Сверка изображений...";
    form->StatusRepaint();
    EXPECT_EQ(form->pbProcess->value(), row.bar) << row.fraction;
    EXPECT_EQ(form->lProc->text(), QString::fromUtf8(row.label)) << row.fraction;
    EXPECT_EQ(form->lProcess->text(), QStringLiteral("Сверка изображений..."));
  }
  // The count beside the percentage, when the operation knows it.
  EXPECT_EQ(form->lCount->text(), QString());
  // SetCount fills lCount as "done из total"; a count of 0 of 0 empties it again.
  form->ProgressValues.SetCount(120, 198);
  form->StatusRepaint();
  EXPECT_EQ(form->lCount->text(), QStringLiteral("120 из 198"));
  // The status controls keep their values while the panel is hidden.
  form->SetBusy(true);
  form->SetBusy(false);
  EXPECT_EQ(form->lProc->text(), QStringLiteral("   100,00%"));
  EXPECT_EQ(form->lCount->text(), QStringLiteral("120 из 198"));
  form->ProgressValues.SetCount(0, 0);
  form->StatusRepaint();
  EXPECT_EQ(form->lCount->text(), QString());
}

// The stop button both requests cancellation of the run and clears AwaitingDecision, so a run
// waiting for a pair decision does not keep waiting.
TEST_F(MainFormTest, StopRequestsCancellationAndEndsAWaitForADecision) {
  form->Pair.AwaitingDecision = true;
  form->sbBreak->click();
  EXPECT_TRUE(form->Run().Stopping().Requested());
  EXPECT_FALSE(form->Pair.AwaitingDecision);
}

// Return in an empty edPixCount raises a conversion error that reaches the showError seam,
// recorded in errors by the fixture, while the bar keeps 500.
TEST_F(MainFormTest, AnEscapedErrorIsReportedWithAFullStopAndTheWindowGoesOn) {
  form->edPixCount->clear();
  QTest::keyClick(form->edPixCount, Qt::Key_Return);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0], QStringLiteral("'' is not a valid integer value."));
  EXPECT_EQ(form->sbPixCount->value(), 500);

  // A full stop is added only when the text does not already end in one.
  EXPECT_EQ(ui::ErrorReportText(QStringLiteral("JPEG error #42")),
            QStringLiteral("JPEG error #42."));
  EXPECT_EQ(ui::ErrorReportText(QStringLiteral("Done.")), QStringLiteral("Done."));

  // Reports name files, and a name is data: markup in it is shown as typed.
  const QString named = QStringLiteral("<h1>c<img src=x.png></h1>.jpg: JPEG error #42.");
  // The error box shows its text as plain text, and PlainToolTip escapes markup, so a file name
  // with tags is shown as typed.
  EXPECT_EQ(ui::MakeErrorBox(form.get(), named)->textFormat(), Qt::PlainText);
  const QString tip = ui::PlainToolTip(named);
  EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << tip.toStdString();
  EXPECT_TRUE(tip.contains(QStringLiteral("&lt;img"))) << tip.toStdString();
}

// With the page lock raised, close() is refused and a quit is noted; OperationFinished after the
// lock is lifted completes the close.
TEST_F(MainFormTest, CloseDuringALongOperationWaitsForItsEnd) {
  form->show();
  form->SetPageLock(1);
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->QuitPending());

  form->SetPageLock(0);
  form->OperationFinished();
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->QuitPending());

  form->show();
  {
    // While an OperationScope lives, bExit does not close the window; leaving the scope completes
    // the close.
    TMainForm::OperationScope operation(*form);
    form->bExit->click();
    EXPECT_TRUE(form->isVisible());
  }
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormTest, DropsWhileBusyWaitForTheWindowToBeIdle) {
  auto drop = [&](const QString& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file), QUrl(QStringLiteral("https://example.org/x.jpg"))});
    // A drop reaches only the window that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &event);
  };
  form->SetPageLock(1);
  drop(QStringLiteral("/tmp/a.jpg"));
  drop(QStringLiteral("/tmp/b.jpg"));
  // One pass of the event loop while locked must leave both drops queued.
  QCoreApplication::processEvents();
  EXPECT_EQ(form->PendingDropCount(), 2);

  form->SetPageLock(0);
  form->OperationFinished();
  // Each drop is handed over from the event loop, one after the other.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(form->PendingDropCount(), 0);
}

// A drag with Shift pressed proposes a move; the window takes every drop as
// a copy, so the source never deletes its files on the window's word.
TEST_F(MainFormTest, EveryDropIsTakenAsACopy) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(QPoint(10, 10), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(form.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  QDragMoveEvent move(QPoint(20, 20), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(form.get(), &move);
  EXPECT_TRUE(move.isAccepted());
  EXPECT_EQ(move.dropAction(), Qt::CopyAction);
  QDropEvent drop(QPointF(20, 20), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(form.get(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  // Handles any drop still queued before TearDown destroys the form.
  SettleDrops();
}

// Qt's own dialogs and buttons speak the window's language.
TEST_F(MainFormTest, QtsOwnWordsAreRussian) {
  QTranslator* russian = ui::InstallQtTranslations(*QCoreApplication::instance());
  ASSERT_NE(russian, nullptr) << "Debian's qt6-translations-l10n is set up by scripts/setup.sh";
  QMessageBox box(QMessageBox::Critical, QStringLiteral("t"), QStringLiteral("x"),
                  QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
  QFileDialog dialog;
  // The non-native dialog is built from Qt's own widgets, so its labels come from Qt's
  // translation.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  EXPECT_EQ(dialog.labelText(QFileDialog::FileName), QStringLiteral("&Имя файла:"));
  QCoreApplication::removeTranslator(russian);
  delete russian;
}

// Under a process locale of C the open dialog still gives sizes, types and
// dates in the window's own words and numbers, the sizes as the list has
// them; and the window keeps one decimal separator for its whole life, even
// when the locale changes under it.
TEST_F(MainFormTest, OneLanguageAndOneSeparatorInTheDialogAndTheWindow) {
  // A form built under the C locale; the dialog gets that form's separator, so sizes are expected
  // with a point.
  MakeForm(QLocale::c());
  TempDir dir;
  fs::create_directories(dir / "Фото");
  const fs::path photo =
      WriteJpeg(dir / "море.jpg", 40, 30, PhotoLike(40, 30, 3), {.quality = 100});
  {
    const std::unique_ptr<QFileDialog> dialog = ui::MakeOpenDialog(form.get(), form->Separator());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(QString::fromStdString(dir.path().native()));
    auto* files = dialog->findChild<QFileSystemModel*>();
    QAbstractProxyModel* shown = dialog->proxyModel();
    ASSERT_TRUE(files && shown);
    const auto cell = [&](const fs::path& path, int column) {
      const QModelIndex source = files->index(QString::fromStdString(path.native()), column);
      return shown->mapFromSource(source).data().toString();
    };
    const QString size = QString::fromStdString(SizeText(fs::file_size(photo), "."));
    QElapsedTimer clock;
    clock.start();
    while (cell(photo, 1) != size && clock.elapsed() < 10000) QCoreApplication::processEvents();
    EXPECT_EQ(cell(photo, 1), size);
    EXPECT_EQ(cell(photo, 2), QStringLiteral("Рисунок JPEG"));
    // Dates must read as day, month and four-digit year with points, then hours and minutes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"))
                    .match(cell(photo, 3))
                    .hasMatch())
        << cell(photo, 3).toStdString();
    EXPECT_EQ(cell(dir / "Фото", 2), QStringLiteral("Папка"));
    // A folder has no size.
    EXPECT_EQ(cell(dir / "Фото", 1), QString());
  }

  // A form built under the Russian locale keeps the comma after the default locale changes to C:
  // the list size, the progress label, the preset value and Separator all still use it.
  MakeForm(QLocale(QLocale::Russian, QLocale::Russia));
  ImageEntry entry;
  entry.Caption = photo.native();
  entry.Size = 512;
  form->Images->Append(std::move(entry));
  QLocale::setDefault(QLocale::c());  // the locale changes under the running window
  form->ProgressValues.ProgressFraction = 0.5;
  form->StatusRepaint();
  // The third preset sets the correlation that edCorrel shows as 0,82.
  form->sbCh3->click();
  EXPECT_EQ(form->lvImages->model()->index(0, 1).data().toString(), QStringLiteral(",50 Кб"));
  EXPECT_EQ(form->lProc->text(), QStringLiteral("   50,00%"));
  EXPECT_EQ(form->edCorrel->text(), QStringLiteral("0,82"));
  EXPECT_EQ(form->Separator(), ",") << "and so the open dialog's sizes";
}

// Every setting, preset and button that acts says in a tool tip what it
// does; a setting also says which way finds more pairs and which fewer.
TEST_F(MainFormTest, TheControlsExplainThemselves) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           form->bAdd,         form->bDel,          form->bErase,          form->bNext,
           form->bExit,        form->bGo,           form->sbCh1,           form->sbCh2,
           form->sbCh3,        form->stCh1,         form->stCh2,           form->stCh3,
           form->review().bOk,          form->review().bDel2,         form->review().bSwap,           form->review().bKeep,
           form->sbBreak,      form->bGroups,       form->bMarkAllButBest, form->bClearMarks,
           form->bInvertMarks, form->bDeleteMarked, form->bBackToGroups}) {
    // A tip of more than eight characters counts as an explanation.
    EXPECT_GT(w->toolTip().size(), 8) << w->objectName().toStdString();
  }
  for (QWidget* setting : {form->gbPixCount, form->gbPixFreq, form->gbCorrel}) {
    const QString tip = setting->toolTip();
    SCOPED_TRACE(setting->objectName().toStdString());
    // Each setting's tip must say which way gives more or higher.
    EXPECT_TRUE(tip.contains(QStringLiteral("Больше")) || tip.contains(QStringLiteral("Выше")))
        << tip.toStdString();
    // The bar and the edit box inside show the box's tip.
    for (QWidget* inside : setting->findChildren<QWidget*>()) {
      EXPECT_TRUE(inside->toolTip().isEmpty()) << inside->objectName().toStdString();
    }
  }
  // The correlation tip must also say which way is stricter.
  EXPECT_TRUE(form->gbCorrel->toolTip().contains(QStringLiteral("строже")));
  // Numbers in the window's own way.
  EXPECT_TRUE(form->sbCh1->toolTip().contains(QStringLiteral("0,99")));
  EXPECT_TRUE(form->gbCorrel->toolTip().contains(QStringLiteral("0,001")));
}

// The link click goes through the openUrl seam, which the fixture records; only the path and query
// are checked.
TEST_F(MainFormTest, WebPageLinkOpensTheProgramsPage) {
  form->show();
  form->pcMain->setCurrentWidget(form->tshAbout);
  QTest::mouseClick(form->stWWW, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].path(), QStringLiteral("/soft/"));
  EXPECT_EQ(opened[0].query(), QStringLiteral("id=008"));
}

TEST_F(MainFormTest, PreviewDrawsOneWhitePixelPerSamplePoint) {
  // A 101 by 51 preview with four points at density 4 must hold exactly the four listed white
  // pixels on black.
  form->Image3->setGeometry(2, 15, 101, 51);
  form->sbPixCount->setValue(4);
  form->sbPixFreq->setValue(4);
  const QImage picture = form->Image3->Picture();
  ASSERT_EQ(picture.size(), QSize(101, 51));
  std::set<std::pair<int, int>> white;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb c = picture.pixel(x, y);
      if (c == qRgb(255, 255, 255)) {
        white.insert({x, y});
      } else {
        ASSERT_EQ(c, qRgb(0, 0, 0)) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(white, (std::set<std::pair<int, int>>{{50, 31}, {25, 25}, {50, 6}, {100, 25}}));

  // After a resize the next paint draws for the new size, nothing of the old left.
  form->Resize();
  EXPECT_EQ(form->Image3->Picture().size(), QSize(664, 213));
}

}  // namespace
}  // namespace velmora::test
