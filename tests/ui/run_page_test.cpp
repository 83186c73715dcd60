// The comparison run in the real window: a folder of real pictures with known
// near-duplicates, bGo pressed, the pairs answered as they come, then the
// list, the disk and the status texts checked.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "cache/signature_cache.h"
#include "engine/number_format.h"
#include "imagelist/trash.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/json_names.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/form_fixture.h"
#include "ui/decision_gate.h"
#include "ui/fit_picture.h"
#include "ui/groups_model.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 400;
constexpr int kHeight = 300;
// Where the tests' own window-system clock starts (X11 times, in ms).
constexpr ulong kWindowSystemEpoch = 100'000'000;

// Spins the event loop until `done` holds or a generous time has passed.
bool SpinUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 30000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

class RunPageTest : public FormTest {
 protected:
  // Writes `names`: "a1", "a2" are scene a at two JPEG qualities (a near
  // duplicate), "b1" scene b and so on.
  void WriteFolder(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      const int quality = n[1] == '1' ? 95 : 60;
      WriteJpeg(dir / (n + ".jpg"), kWidth, kHeight, Scene(kWidth, kHeight, n[0] - 'a'),
                {.quality = quality});
    }
  }

  // Drops `path` onto the window as the desktop does: the drag enters, then the drop.
  void Drop(const fs::path& path) { ASSERT_TRUE(DropUrls({Url(path)})); }
  // Drops the whole folder and waits until its pictures are listed.
  void DropFolder() {
    Drop(dir.path());
    ASSERT_TRUE(SpinUntil([&] { return form->PendingDropCount() == 0 && form->bGo->isEnabled(); }));
  }

  // Preset 2 ("edited photographs", sensitivity 0.9) finds the re-encoded
  // copies, which score about 0.98, and none of the other pairs (below 0.3).
  void PressGo() {
    form->sbCh2->click();
    form->bGo->click();
    ASSERT_TRUE(SpinUntil([&] { return Waiting() || !form->Run().Active(); }));
  }
  bool Waiting() const { return form->Pair.AwaitingDecision; }
  // Answers the waiting pair with `button` and runs on to the next pair or the end.
  void Answer(QAbstractButton* button) {
    ASSERT_TRUE(Waiting());
    button->click();
    ASSERT_TRUE(SpinUntil([&] { return Waiting() || !form->Run().Active(); }));
  }

  // Stems of the shown pair, "a1|a2", from the two captions.
  std::string ShownPair() const {
    auto stem = [](QLabel* caption) {
      const QString path = caption->text().section(QLatin1Char('\n'), 0, 0);
      return fs::path(path.toStdString()).stem().string();
    };
    return stem(form->review().stI1) + "|" + stem(form->review().stI2);
  }
  std::vector<std::string> Listed() const {
    std::vector<std::string> stems;
    for (int i = 0; i < form->Images->Count(); ++i) {
      stems.push_back(fs::path(form->Images->At(i).Caption).stem().string());
    }
    return stems;
  }
  std::vector<std::string> OnDisk() const { return dir.Stems(); }
  // The window after a run: idle, unlocked, still on "Дубликаты".
  void ExpectRunOver() {
    EXPECT_FALSE(form->Run().Active());
    EXPECT_FALSE(form->RunDriven());
    EXPECT_EQ(form->PageLock(), 0);
    EXPECT_FALSE(form->pWait->isVisible());
    EXPECT_TRUE(form->pcMain->isEnabled());
    EXPECT_EQ(form->pcMain->currentWidget(), form->tshResult);
    EXPECT_EQ(form->lProcess->text(), QStringLiteral("Сравнение завершено"));
    EXPECT_EQ(form->lProc->text(), QStringLiteral("   0,00%"));
    for (QWidget* w : {static_cast<QWidget*>(form->review().bOk), static_cast<QWidget*>(form->review().bDel2),
                       static_cast<QWidget*>(form->review().bSwap)}) {
      EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    }
    EXPECT_TRUE(form->review().stI1->text().isEmpty());
    EXPECT_TRUE(form->review().PairBitmap1.Empty() && form->review().PairBitmap2.Empty());
  }

  TempDir dir;
};

TEST_F(RunPageTest, ReviewOfAFolderDeleteSwapSkipAndStop) {
  form->show();
  WriteFolder({"a1", "a2", "b1", "b2", "c1", "c2", "d1", "d2", "e1", "e2"});
  DropFolder();
  PressGo();

  // Delete on the first pair: the second file goes at once.
  ASSERT_EQ(ShownPair(), "a1|a2");
  EXPECT_EQ(form->pcMain->currentWidget(), form->tshResult);
  EXPECT_EQ(form->PageLock(), 1);
  EXPECT_FALSE(form->pWait->isVisible());
  EXPECT_FALSE(form->RunDriven()) << "nothing runs while the user looks at a pair";
  const QStringList lines = form->review().stI2->text().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0].toStdString(), (dir / "a2.jpg").string());
  const ImageEntry& second = form->Images->At(1);
  EXPECT_EQ(lines[1], QString::fromStdString(DimensionsText(second.Width, second.Height) + ", " +
                                             SizeText(second.Size, ",")));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Корреляция: 0,9"))) << lines[2].toStdString();
  EXPECT_EQ(form->review().stI1->text().section(QLatin1Char('\n'), 2), lines[2]) << "one score for both";
  Answer(form->review().bDel2);
  EXPECT_FALSE(fs::exists(dir / "a2.jpg"));

  // Swap, then Skip: the two rows stay exchanged.
  ASSERT_EQ(ShownPair(), "b1|b2");
  form->review().bSwap->click();
  ASSERT_TRUE(Waiting());
  EXPECT_EQ(ShownPair(), "b2|b1");
  EXPECT_EQ(form->review().Image1->Picture().size(), form->review().ViewBitmap1.size());
  Answer(form->review().bOk);

  ASSERT_EQ(ShownPair(), "c1|c2");
  Answer(form->review().bOk);

  // Stop on a later pair ends the wait like Skip, and no further pair comes.
  ASSERT_EQ(ShownPair(), "d1|d2");
  form->sbBreak->click();
  ASSERT_TRUE(SpinUntil([&] { return !form->Run().Active(); }));

  ExpectRunOver();
  EXPECT_EQ(Listed(),
            (std::vector<std::string>{"a1", "b2", "b1", "c1", "c2", "d1", "d2", "e1", "e2"}));
  EXPECT_EQ(OnDisk(),
            (std::vector<std::string>{"a1", "b1", "b2", "c1", "c2", "d1", "d2", "e1", "e2"}));
  EXPECT_TRUE(errors.isEmpty());
}

// Names are data: markup in a name is shown as typed, a line break in a name
// shows as U+FFFD and keeps the caption's three lines, and Delete removes the
// file by its exact bytes.
TEST_F(RunPageTest, NamesShowAsTheyAreAndNeverAsMarkup) {
  form->show();
  const std::string marked = "c<img src=nofile width=30000 height=30000>.jpg";
  const std::string broken = "x\ny<b>.jpg";
  WriteJpeg(dir / marked, kWidth, kHeight, Scene(kWidth, kHeight, 0), {.quality = 95});
  WriteJpeg(dir / broken, kWidth, kHeight, Scene(kWidth, kHeight, 0), {.quality = 60});
  DropFolder();
  PressGo();
  ASSERT_TRUE(Waiting());
  for (QLabel* caption : {static_cast<QLabel*>(form->review().stI1), static_cast<QLabel*>(form->review().stI2)}) {
    EXPECT_EQ(caption->textFormat(), Qt::PlainText);
    EXPECT_EQ(caption->text().count(QLatin1Char('\n')), 2) << caption->text().toStdString();
    EXPECT_FALSE(caption->toolTip().contains(QStringLiteral("<img")));
  }
  EXPECT_TRUE(form->review().stI1->text().startsWith(QString::fromStdString((dir / marked).string())));
  EXPECT_TRUE(
      form->review().stI2->text().startsWith(QString::fromStdString((dir / "x\uFFFDy<b>.jpg").string())));
  Answer(form->review().bDel2);
  ExpectRunOver();
  EXPECT_FALSE(fs::exists(dir / broken));
  EXPECT_TRUE(fs::exists(dir / marked));
}

// Delete pressed twice, the second press made while the next pair was being
// prepared: it reaches the window only after that pair is painted, and must
// not delete a file the user has not seen. A held key's repeat neither. Delete
// decides only once the pair has been on the screen for the minimum viewing
// time.
TEST_F(RunPageTest, APressMadeBeforeThePairWasPaintedNeverDecidesIt) {
  form->show();
  WriteFolder({"a1", "a2", "b1", "b2"});
  DropFolder();
  PressGo();
  ASSERT_EQ(ShownPair(), "a1|a2");
  // The window system's clock, in milliseconds as X11 counts them. It runs
  // far ahead of the made-up times of QTest's earlier clicks, so that those,
  // which follow no real clock, never look like the most recent events.
  QElapsedTimer clock;
  clock.start();
  const auto windowSystemNow = [&] {
    return static_cast<ulong>(kWindowSystemEpoch + clock.elapsed());
  };
  const auto press = [&](ulong made, bool autoRepeat = false) {
    return qt_sendShortcutOverrideEvent(form->review().bOk, made, Qt::Key_Delete, Qt::NoModifier, QString(),
                                        autoRepeat);
  };
  const auto release = [&](ulong made) {
    QKeyEvent event(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    event.setTimestamp(made);
    QApplication::sendEvent(form->review().bOk, &event);
  };

  // The user looks at the pair, a little longer than the least the gate
  // asks: its clock and this test's are read to the millisecond, each
  // rounding its own way, so a press made exactly at the bound may count as
  // a millisecond early.
  const unsigned long look = ui::kMinimumViewingMs + 50;
  QThread::msleep(look);
  const ulong first = windowSystemNow();
  ASSERT_TRUE(press(first));
  release(first);
  QThread::msleep(30);  // preparing the next pair takes a moment
  ASSERT_TRUE(SpinUntil([&] { return Waiting() || !form->Run().Active(); }));
  ASSERT_EQ(ShownPair(), "b1|b2");
  EXPECT_FALSE(fs::exists(dir / "a2.jpg"));

  press(first + 1);  // made right after the first, before b1|b2 was painted
  press(windowSystemNow(), true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Waiting());
  EXPECT_EQ(ShownPair(), "b1|b2");
  EXPECT_TRUE(fs::exists(dir / "b2.jpg"));

  release(windowSystemNow());
  QThread::msleep(look);
  press(windowSystemNow());
  ASSERT_TRUE(SpinUntil([&] { return !form->Run().Active(); }));
  EXPECT_FALSE(fs::exists(dir / "b2.jpg"));
  ExpectRunOver();
}

// A click on the Stop square made while the pair was being prepared reaches
// the window after the square was hidden; it still counts: the pair waits
// for its decision and the run ends after it. A click elsewhere then does
// nothing.
TEST_F(RunPageTest, AStopClickMadeWhileThePairWasPreparedEndsTheRunAfterIt) {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  WriteFolder({"a1", "a2", "b1", "b2"});
  DropFolder();
  QElapsedTimer clock;
  clock.start();
  const auto windowSystemNow = [&] {
    return static_cast<ulong>(kWindowSystemEpoch + clock.elapsed());
  };
  // A key seen before the run tells the window how the window system's clock lies.
  const ulong before = windowSystemNow();
  qt_sendShortcutOverrideEvent(form.get(), before, Qt::Key_Shift, Qt::NoModifier, QString(), false);
  QThread::msleep(30);
  PressGo();
  ASSERT_EQ(ShownPair(), "a1|a2");
  const auto clickMadeBeforeThePair = [&](QPoint global) {
    const QPoint local = form->mapFromGlobal(global);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    press.setTimestamp(before + 1);
    QApplication::sendEvent(form.get(), &press);
  };
  clickMadeBeforeThePair(form->mapToGlobal(QPoint(2, 2)));
  EXPECT_FALSE(form->Run().Stopping().Requested());
  clickMadeBeforeThePair(form->sbBreak->mapToGlobal(form->sbBreak->rect().center()));
  EXPECT_TRUE(form->Run().Stopping().Requested());
  EXPECT_TRUE(Waiting()) << "the pair waits for its decision";

  // Skipped with a key pressed a moment after the paint.
  QThread::msleep(30);
  qt_sendShortcutOverrideEvent(form->review().bOk, windowSystemNow(), Qt::Key_Right, Qt::NoModifier,
                               QString(), false);
  ASSERT_TRUE(SpinUntil([&] { return !form->Run().Active(); }));
  ExpectRunOver();
  EXPECT_EQ(form->lRunEnd->text(),
            QStringLiteral("Сравнение остановлено\nПоказано пар: 1. Перемещено в корзину: 0."));
}

TEST_F(RunPageTest, EveryDecisionFromTheKeyboard) {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  WriteFolder({"a1", "a2", "b1", "b2", "c1", "c2", "d1", "d2"});
  DropFolder();
  const QString captions[] = {form->review().bOk->text(), form->review().bDel2->text(), form->review().bSwap->text()};
  const auto key = [&](Qt::Key k) {
    ASSERT_TRUE(Waiting());
    QTest::keyClick(QApplication::focusWidget(), k);
    ASSERT_TRUE(SpinUntil([&] { return Waiting() || !form->Run().Active(); }));
  };
  PressGo();

  ASSERT_EQ(ShownPair(), "a1|a2");
  EXPECT_EQ(QApplication::focusWidget(), form->review().bOk) << "Skip has the focus for every pair";
  key(Qt::Key_F);  // the whole pictures
  EXPECT_TRUE(form->review().FitPictures);
  key(Qt::Key_S);  // swap: the same pair again, the other way round, still whole
  ASSERT_EQ(ShownPair(), "a2|a1");
  EXPECT_TRUE(form->review().FitPictures);
  EXPECT_FALSE(form->review().Img1_sH->isEnabled());
  key(Qt::Key_F);  // full size again
  EXPECT_FALSE(form->review().FitPictures);
  EXPECT_EQ(QApplication::focusWidget(), form->review().bOk);
  key(Qt::Key_Delete);  // the second file, a1, goes
  EXPECT_FALSE(fs::exists(dir / "a1.jpg"));

  ASSERT_EQ(ShownPair(), "b1|b2");
  key(Qt::Key_Right);  // skip
  ASSERT_EQ(ShownPair(), "c1|c2");
  key(Qt::Key_Space);  // presses the focused Skip
  ASSERT_EQ(ShownPair(), "d1|d2");
  key(Qt::Key_Tab);  // on to Delete; Enter presses it
  EXPECT_EQ(QApplication::focusWidget(), form->review().bDel2);
  key(Qt::Key_Return);

  ExpectRunOver();
  EXPECT_EQ(dir.Stems(), (std::vector<std::string>{"a2", "b1", "b2", "c1", "c2", "d1"}));
  // The keys never show in the captions.
  EXPECT_EQ(form->review().bOk->text(), captions[0]);
  EXPECT_EQ(form->review().bDel2->text(), captions[1]);
  EXPECT_EQ(form->review().bSwap->text(), captions[2]);

  // Outside a wait the decision keys do nothing.
  QTest::keyClick(form.get(), Qt::Key_Delete);
  EXPECT_EQ(dir.Stems().size(), 6u);
}

// Whether the trash holds the file that was at `original`, as its
// information says (the names in the test folders need no escaping).
bool InTrash(const fs::path& original) {
  const fs::path info = fs::path(HomeTrashFolder()) / "info";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(info, ec)) {
    std::ifstream in(e.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("\nPath=" + original.string() + "\n") != std::string::npos) return true;
  }
  return false;
}

// Delete moves the second file to the trash; with Shift, the key or the
// button, it goes for good, and the end of the run says which went where.
TEST_F(RunPageTest, DeleteGoesToTheTrashAndShiftDeletesForGood) {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  WriteFolder({"a1", "a2", "b1", "b2", "c1", "c2"});
  DropFolder();
  PressGo();
  const auto decide = [&](const std::function<void()>& press) {
    ASSERT_TRUE(Waiting());
    press();
    ASSERT_TRUE(SpinUntil([&] { return Waiting() || !form->Run().Active(); }));
  };
  ASSERT_EQ(ShownPair(), "a1|a2");
  decide([&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete); });
  ASSERT_EQ(ShownPair(), "b1|b2");
  decide([&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, Qt::ShiftModifier); });
  ASSERT_EQ(ShownPair(), "c1|c2");
  decide([&] {
    // A click carries the time it was made: it deletes once the pair was on the screen long enough.
    QTest::qWait(ui::kMinimumViewingMs + 100);
    QTest::mouseClick(form->review().bDel2, Qt::LeftButton, Qt::ShiftModifier);
  });
  ExpectRunOver();
  EXPECT_EQ(dir.Stems(), (std::vector<std::string>{"a1", "b1", "c1"}));
  EXPECT_TRUE(InTrash(dir / "a2.jpg"));
  EXPECT_FALSE(InTrash(dir / "b2.jpg"));
  EXPECT_FALSE(InTrash(dir / "c2.jpg"));
  EXPECT_EQ(form->lRunEnd->text(),
            QStringLiteral("Сравнение завершено\nПоказано пар: 3. Перемещено в корзину: 1. "
                           "Удалено насовсем: 2."));
  EXPECT_TRUE(errors.isEmpty());
}

// "Оставить лучшую" (B): the better copy is marked in its caption and kept,
// the other goes to the trash, after a swap when the better one is on the
// right; with Shift for good; equal copies leave nothing to choose. The page
// says how far the review has come.
TEST_F(RunPageTest, KeepBetterKeepsTheMarkedCopyOnEitherSide) {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // Equal pixels throughout: the better copy is the one with more bytes
  // (the finer quality), on the left in a, on the right in b and d.
  const auto write = [&](const std::string& name, int scene, int quality) {
    WriteJpeg(dir / (name + ".jpg"), kWidth, kHeight, Scene(kWidth, kHeight, scene),
              {.quality = quality});
  };
  write("a1", 0, 95);
  write("a2", 0, 60);
  write("b1", 1, 60);
  write("b2", 1, 95);
  write("c1", 2, 80);
  fs::copy_file(dir / "c1.jpg", dir / "c2.jpg");
  fs::last_write_time(dir / "c2.jpg", fs::last_write_time(dir / "c1.jpg"));
  write("d1", 3, 60);
  write("d2", 3, 95);
  DropFolder();
  PressGo();
  const auto marked = [&](QLabel* caption) {
    return caption->text().section(QLatin1Char('\n'), 1, 1).endsWith(QStringLiteral(" — лучше"));
  };
  const auto press = [&](Qt::KeyboardModifiers modifiers) {
    ASSERT_TRUE(Waiting());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, modifiers);
    ASSERT_TRUE(SpinUntil([&] { return Waiting() || !form->Run().Active(); }));
  };

  ASSERT_EQ(ShownPair(), "a1|a2");
  EXPECT_TRUE(marked(form->review().stI1));
  EXPECT_FALSE(marked(form->review().stI2));
  EXPECT_TRUE(form->review().bKeep->isVisible() && form->review().bKeep->isEnabled());
  EXPECT_TRUE(form->review().lPairCount->isVisible());
  const QString count = form->review().lPairCount->text();
  EXPECT_TRUE(count.startsWith(QStringLiteral("Пара 1, осталось не больше ")))
      << count.toStdString();
  EXPECT_GE(count.section(QLatin1Char(' '), -1).toInt(), 3) << "three pairs come after it";
  press(Qt::NoModifier);

  ASSERT_EQ(ShownPair(), "b1|b2");
  EXPECT_FALSE(marked(form->review().stI1));
  EXPECT_TRUE(marked(form->review().stI2));
  EXPECT_TRUE(form->review().lPairCount->text().startsWith(QStringLiteral("Пара 2")));
  press(Qt::NoModifier);

  ASSERT_EQ(ShownPair(), "c1|c2");
  EXPECT_FALSE(marked(form->review().stI1) || marked(form->review().stI2));
  EXPECT_FALSE(form->review().bKeep->isEnabled());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_B);  // nothing to choose: nothing happens
  QCoreApplication::processEvents();
  ASSERT_TRUE(Waiting());
  EXPECT_EQ(ShownPair(), "c1|c2");
  Answer(form->review().bOk);

  ASSERT_EQ(ShownPair(), "d1|d2");
  EXPECT_EQ(form->review().lPairCount->text(), QStringLiteral("Пара 4, последняя"));
  press(Qt::ShiftModifier);

  ExpectRunOver();
  EXPECT_EQ(dir.Stems(), (std::vector<std::string>{"a1", "b2", "c1", "c2", "d2"}));
  EXPECT_TRUE(InTrash(dir / "a2.jpg"));
  EXPECT_TRUE(InTrash(dir / "b1.jpg"));
  EXPECT_FALSE(InTrash(dir / "d1.jpg"));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a1", "b2", "c1", "c2", "d2"}));
  EXPECT_EQ(form->lRunEnd->text(),
            QStringLiteral("Сравнение завершено\nПоказано пар: 4. Перемещено в корзину: 2. "
                           "Удалено насовсем: 1."));
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(RunPageTest, EscapeStopsTheRunWhileItIsBusy) {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  WriteFolder({"a1", "a2", "b1", "b2"});
  DropFolder();
  form->sbCh2->click();
  form->bGo->click();
  ASSERT_TRUE(form->pWait->isVisible());
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_TRUE(form->Run().Stopping().Requested());
  ASSERT_TRUE(SpinUntil([&] { return !form->Run().Active(); }));
  EXPECT_EQ(ShownPair(), "|") << "stopped in the signature phase, no pair was scored";
  ExpectRunOver();
}

// With a pair waiting the Stop square is hidden, but Esc ends the run all the
// same: the pair counts as skipped, nothing is deleted, no later pair shows,
// and the results page says the run was stopped.
TEST_F(RunPageTest, EscapeWhileAPairWaitsStopsTheRun) {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  WriteFolder({"a1", "a2", "b1", "b2"});
  DropFolder();
  PressGo();
  ASSERT_EQ(ShownPair(), "a1|a2");
  EXPECT_FALSE(form->sbBreak->isVisible());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(SpinUntil([&] { return !form->Run().Active(); }));
  ExpectRunOver();
  EXPECT_EQ(dir.Stems(), (std::vector<std::string>{"a1", "a2", "b1", "b2"}));
  EXPECT_TRUE(form->lRunEnd->isVisible());
  EXPECT_EQ(form->lRunEnd->text(),
            QStringLiteral("Сравнение остановлено\nПоказано пар: 1. Перемещено в корзину: 0."));
  EXPECT_EQ(form->sbBreak->toolTip(), QStringLiteral("Остановить (Esc)"));
}

// When a run ends the results page says so and how it went, and a new run
// starts without that word.
TEST_F(RunPageTest, TheResultsPageSaysHowTheRunWent) {
  form->show();
  // Before the first run the page says what to do, not two empty halves.
  EXPECT_TRUE(form->lRunEnd->isVisibleTo(form->tshResult));
  EXPECT_EQ(form->lRunEnd->text(), QStringLiteral("Добавьте файлы и нажмите «Обработать»"));
  EXPECT_TRUE(form->review().gbImage1->isHidden() && form->review().gbImage2->isHidden());
  WriteFolder({"a1", "a2", "b1", "b2"});
  DropFolder();
  PressGo();
  EXPECT_FALSE(form->lRunEnd->isVisible());
  // While a pair waits, the tabs that cannot be chosen look disabled.
  for (int tab = 0; tab < form->pcMain->count(); ++tab) {
    EXPECT_EQ(form->pcMain->TabLooksEnabled(tab), form->pcMain->widget(tab) == form->tshResult)
        << tab;
  }
  Answer(form->review().bDel2);
  Answer(form->review().bOk);
  ExpectRunOver();
  for (int tab = 0; tab < form->pcMain->count(); ++tab) {
    EXPECT_TRUE(form->pcMain->TabLooksEnabled(tab)) << tab;
  }
  EXPECT_TRUE(form->lRunEnd->isVisible());
  EXPECT_EQ(form->lRunEnd->text(),
            QStringLiteral("Сравнение завершено\nПоказано пар: 2. Перемещено в корзину: 1."));
  // Inside the left half's frame, never across the border of the two.
  EXPECT_TRUE(form->review().gbImage1->geometry().contains(form->lRunEnd->geometry()))
      << form->lRunEnd->geometry().x() << " " << form->lRunEnd->geometry().width();
  form->bGo->click();
  EXPECT_FALSE(form->lRunEnd->isVisible());
  ASSERT_TRUE(SpinUntil([&] { return Waiting() || !form->Run().Active(); }));
}

// A photo whose EXIF data says it was taken on its side shows upright in the
// pair viewer and in its fit view, its caption giving the size shown; its
// score is that of the picture as stored (here the same picture: 1).
TEST_F(RunPageTest, APhotoTakenOnItsSideIsShownUpright) {
  form->show();
  const std::vector<std::uint8_t> stored =
      EncodeJpeg(kWidth, kHeight, Scene(kWidth, kHeight, 0), {.quality = 95});
  WriteBytes(dir / "a1.jpg", stored);
  WriteBytes(dir / "a2.jpg", WithExifOrientation(stored, 6));
  DropFolder();
  PressGo();
  ASSERT_EQ(ShownPair(), "a1|a2");
  EXPECT_EQ(QSize(form->review().PairBitmap1.Width, form->review().PairBitmap1.Height), QSize(kWidth, kHeight));
  EXPECT_EQ(QSize(form->review().PairBitmap2.Width, form->review().PairBitmap2.Height), QSize(kHeight, kWidth));
  EXPECT_TRUE(form->review().stI1->text().contains(QStringLiteral("400x300")));
  EXPECT_TRUE(form->review().stI2->text().contains(QStringLiteral("300x400")));
  EXPECT_TRUE(form->review().stI2->text().contains(QStringLiteral("Корреляция: 1")));
  form->review().TogglePictureFit();
  EXPECT_EQ(form->review().Image2->Picture().size(),
            ui::FitSize(QSize(kHeight, kWidth), form->review().Image2->size()));
  form->review().TogglePictureFit();
  Answer(form->review().bOk);
  ExpectRunOver();
}

// The preview of the file page never shows a file a run deleted; a file the
// run left keeps its preview.
TEST_F(RunPageTest, APreviewOfAFileTheRunDeletedIsCleared) {
  form->show();
  WriteFolder({"a1", "a2", "b1", "b2"});
  DropFolder();
  const auto preview = [&](int row) {
    form->lvImages->selectionModel()->select(
        form->lvImages->model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return !form->iPreview->Picture().isNull();
  };
  ASSERT_TRUE(preview(0));  // a1
  PressGo();
  Answer(form->review().bDel2);  // a2 goes
  Answer(form->review().bOk);
  ExpectRunOver();
  EXPECT_FALSE(form->iPreview->Picture().isNull()) << "a1 is still there";

  form->pcMain->setCurrentWidget(form->tshFiles);
  ASSERT_EQ(Listed(), (std::vector<std::string>{"a1", "b1", "b2"}));
  ASSERT_TRUE(preview(2));  // b2
  PressGo();
  Answer(form->review().bDel2);  // b2 goes
  ExpectRunOver();
  EXPECT_TRUE(form->iPreview->Picture().isNull());
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a1", "b1"}));
}

TEST_F(RunPageTest, CloseDuringARunWaitsForItsEndThenTheWindowCloses) {
  form->show();
  WriteFolder({"a1", "a2", "b1"});
  DropFolder();
  PressGo();
  ASSERT_TRUE(Waiting());
  EXPECT_FALSE(form->lClosePending->isVisible());

  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->QuitPending());
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(Waiting()) << "the pair still waits for its decision";
  // The close was taken, and the page says how to end the run now.
  EXPECT_TRUE(form->lClosePending->isVisible());
  EXPECT_TRUE(form->lClosePending->text().contains(QStringLiteral("Esc")));

  Answer(form->review().bOk);
  ASSERT_FALSE(form->Run().Active());
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->QuitPending());
}

TEST_F(RunPageTest, ADropDuringARunWaitsUntilTheRunHasEnded) {
  form->show();
  WriteFolder({"a1", "a2"});
  DropFolder();
  PressGo();
  ASSERT_TRUE(Waiting());
  WriteFolder({"b1"});
  Drop(dir / "b1.jpg");
  QCoreApplication::processEvents();
  EXPECT_EQ(form->PendingDropCount(), 1);
  EXPECT_EQ(form->Images->Count(), 2) << "the list does not change under the run";

  Answer(form->review().bOk);
  ASSERT_TRUE(SpinUntil([&] { return form->PendingDropCount() == 0; }));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a1", "a2", "b1"}));
}

// Files that changed after they were added and no longer decode: one when
// signatures are computed takes no part and stays listed; one when a pair is
// swapped passes the pair over with the rows exchanged. One report names both
// once the run is over.
TEST_F(RunPageTest, UndecodableFilesAreReportedOnceWhenTheRunEnds) {
  WriteFolder({"a1", "a2", "b1"});
  DropFolder();
  const auto breakFile = [&](const char* name) {
    WriteBytes(dir / name, {0xFF, 0xD8, 0xFF, 0xD9});
  };
  breakFile("b1.jpg");
  form->showError = [&](const QString& text) {
    EXPECT_FALSE(form->Run().Active()) << "reported after the run";
    EXPECT_FALSE(form->RunDriven());
    errors << text;
  };
  PressGo();
  ASSERT_EQ(ShownPair(), "a1|a2");
  breakFile("a1.jpg");
  Answer(form->review().bSwap);

  ExpectRunOver();
  ASSERT_EQ(errors.size(), 1);
  for (const char* name : {"a1.jpg", "b1.jpg"}) {
    EXPECT_EQ(errors[0].count(QString::fromStdString((dir / name).string())), 1)
        << errors[0].toStdString();
  }
  EXPECT_TRUE(errors[0].endsWith(QLatin1Char('.')));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a2", "a1", "b1"}));
}

// With a signature cache, a second run over the same folder takes every
// signature from it and shows the same pair with the same caption.
TEST_F(RunPageTest, ASecondRunTakesItsSignaturesFromTheCache) {
  const TempDir cacheDir;
  const auto cache = SignatureCache::Open(cacheDir / "signatures.sqlite", {.Settle = {}});
  ASSERT_TRUE(cache);
  MakeForm(QLocale(QLocale::Russian, QLocale::Russia), RunOptions{.Cache = cache});
  form->show();
  WriteFolder({"a1", "a2", "b1"});
  DropFolder();
  QString captions[2];
  for (QString& caption : captions) {
    PressGo();
    ASSERT_EQ(ShownPair(), "a1|a2");
    caption = form->review().stI2->text();
    Answer(form->review().bOk);
    ExpectRunOver();
    cache->Flush();
  }
  EXPECT_EQ(captions[1], captions[0]);
  EXPECT_EQ(cache->Taken(), 3) << "the second run decoded nothing";
  EXPECT_TRUE(errors.isEmpty());
}

// velmora-find runs the same search: over the same folder (a name that is
// no UTF-8, a file that is no JPEG and one that does not decode among the
// pictures) it prints exactly the pairs the window shows when every pair is
// skipped, in the same order with the same scores, and the window's report.
TEST_F(RunPageTest, TheCommandLineFindsWhatTheWindowShows) {
  WriteFolder({"a1", "a2", "b1", "b2", "c1", "d1", "d2"});
  WriteBytes(dir / "b\xff.jpg", ReadBytes(dir / "b1.jpg"));
  WriteBytes(dir / "notes.jpg", {'n', 'o'});
  WriteBytes(dir / "huge.jpg", WithClaimedSize(ReadBytes(dir / "c1.jpg"), 20000, 20000));
  DropFolder();
  PressGo();
  struct Found {
    double score;
    std::string first, second;
    bool operator==(const Found&) const = default;
  };
  std::vector<Found> shown;
  while (Waiting()) {
    shown.push_back({form->Pair.PairCorrelation, form->Pair.FileName(Side::First),
                     form->Pair.FileName(Side::Second)});
    Answer(form->review().bOk);
  }
  ExpectRunOver();
  ASSERT_EQ(shown.size(), 5u) << "a1|a2, the three pairs of b1, b2 and b\\xff, d1|d2";
  ASSERT_EQ(errors.size(), 1);

  const ProgramResult find = RunProgram(
      {VELMORA_FIND_PROGRAM, "--json", "--preset", "2", "--no-cache", dir.path().string()});
  EXPECT_EQ(find.Status, 0) << find.Err;
  std::vector<Found> printed;
  for (std::size_t at = 0; (at = find.Out.find("{\"type\":\"pair\"", at)) != std::string::npos;
       ++at) {
    const auto after = [&](const std::string& key) { return find.Out.find(key, at) + key.size(); };
    printed.push_back(
        {std::strtod(find.Out.c_str() + after("\"score\":"), nullptr),
         JsonStringBytes(std::string_view(find.Out).substr(after("\"first\":{\"path\":"))),
         JsonStringBytes(std::string_view(find.Out).substr(after("\"second\":{\"path\":")))});
  }
  EXPECT_EQ(printed, shown);
  // The window's report, but for the full stop its message box adds.
  const std::string report = errors[0].chopped(1).toStdString();
  EXPECT_NE(find.Err.find(report + "\n"), std::string::npos) << find.Err << "\n" << report;
}

// Counts the paints a widget gets, and those that paint all of it.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
  int count = 0;
  int whole = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++count;
      if (QRegion(widget_->rect())
              .subtracted(static_cast<QPaintEvent*>(event)->region())
              .isEmpty()) {
        ++whole;
      }
    }
    return false;
  }

 private:
  QWidget* widget_;
};

TEST_F(RunPageTest, TheNextPairPaintsWhatChangedNotTheWholeWindow) {
  // Ending a pair and showing the next one, decoded ahead, in one slice
  // leaves the busy state as it was: the window is not painted all over
  // again, the pictures are.
  form->show();
  WriteFolder({"a1", "a2", "b1", "b2"});
  DropFolder();
  for (const bool fit : {false, true}) {
    SCOPED_TRACE(fit ? "fit" : "full size");
    PressGo();
    ASSERT_EQ(ShownPair(), "a1|a2");
    if (fit != form->review().FitPictures) form->review().TogglePictureFit();
    QTest::qWait(500);  // the next pair found and decoded ahead
    PaintCounter window(form.get());
    PaintCounter picture(form->review().Image1);
    Answer(form->review().bOk);
    ASSERT_EQ(ShownPair(), "b1|b2");
    EXPECT_TRUE(form->pcMain->isEnabled());
    EXPECT_FALSE(form->pWait->isVisible());
    EXPECT_EQ(window.whole, 0) << "the whole window painted again";
    EXPECT_GE(picture.count, 1);
    Answer(form->review().bOk);
    ExpectRunOver();
  }
}

// "Найти группы" in the real window: the groups of a folder with copies,
// marked from the keyboard and the commands, a file compared with its
// reference (Enter, F, Esc), and the marked files moved to the trash after
// one question; the list and the groups follow.
TEST_F(RunPageTest, GroupsPageFromTheKeyboardToTheTrash) {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  WriteFolder({"a1", "a2", "b1", "b2", "c1"});
  // a3: a byte copy of a1, written later, so a1 is the better copy.
  fs::copy_file(dir / "a1.jpg", dir / "a3.jpg");
  fs::last_write_time(dir / "a3.jpg", fs::last_write_time(dir / "a1.jpg") + std::chrono::hours(1));
  DropFolder();
  form->sbCh2->click();
  EXPECT_EQ(form->bGroups->text(), QStringLiteral("Найти группы"));
  form->bGroups->click();
  ASSERT_TRUE(SpinUntil([&] { return !form->Run().Active(); }));
  EXPECT_EQ(form->pcMain->currentWidget(), form->tshGroups);
  EXPECT_EQ(form->PageLock(), 0);
  EXPECT_FALSE(form->Pair.AwaitingDecision) << "no pair ever waits";

  const QAbstractItemModel* model = form->tvGroups->model();
  const auto rows = [&] {
    std::string text;
    for (int r = 0; r < model->rowCount(); ++r) {
      const QString path = model->index(r, ui::GroupsModel::kFile).data().toString();
      text += (r == 0 ? "" : " ") + fs::path(path.toStdString()).stem().string();
      if (model->index(r, ui::GroupsModel::kFile).data(Qt::CheckStateRole).toInt() == Qt::Checked) {
        text += "*";
      }
    }
    return text;
  };
  ASSERT_EQ(rows(), "a1 a2 a3 b1 b2");
  EXPECT_EQ(model->index(0, ui::GroupsModel::kScore).data().toString(), QStringLiteral("лучшая"));
  EXPECT_EQ(model->index(2, ui::GroupsModel::kScore).data().toString(), QStringLiteral("1"));
  EXPECT_EQ(model->index(1, ui::GroupsModel::kDimensions).data().toString(),
            QStringLiteral("400x300"));
  EXPECT_TRUE(form->lGroupsInfo->text().startsWith(
      QStringLiteral("Групп: 2, файлов в них: 5. Отмечено: 0.")))
      << form->lGroupsInfo->text().toStdString();
  // The thumbnails come from the worker threads.
  ASSERT_TRUE(SpinUntil([&] {
    for (int r = 0; r < model->rowCount(); ++r) {
      model->index(r, 0).data(Qt::DecorationRole);
    }
    return form->GroupsTable()->Thumbnails().HeldCount() == 5;
  }));

  // Arrows move, Space marks and unmarks.
  EXPECT_EQ(QApplication::focusWidget(), form->tvGroups);
  const auto key = [&](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
  key(Qt::Key_Down);
  key(Qt::Key_Space);
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Space);
  EXPECT_EQ(rows(), "a1 a2* a3 b1 b2*");
  key(Qt::Key_Space);
  EXPECT_EQ(rows(), "a1 a2* a3 b1 b2");
  form->bMarkAllButBest->click();
  EXPECT_EQ(rows(), "a1 a2* a3* b1 b2*");
  form->bInvertMarks->click();
  EXPECT_EQ(rows(), "a1* a2 a3 b1* b2");
  form->bClearMarks->click();
  EXPECT_EQ(rows(), "a1 a2 a3 b1 b2");
  EXPECT_FALSE(form->bDeleteMarked->isEnabled());

  // Enter: the file with its reference in the pair viewer; F whole; Esc back.
  key(Qt::Key_Up);
  key(Qt::Key_Up);
  ASSERT_EQ(form->tvGroups->currentIndex().row(), 2);
  key(Qt::Key_Return);
  ASSERT_TRUE(form->GroupPairShown());
  EXPECT_EQ(form->pcMain->currentWidget(), form->tshResult);
  EXPECT_EQ(ShownPair(), "a1|a3");
  EXPECT_TRUE(form->review().stI1->text().contains(QStringLiteral("— лучше")));
  EXPECT_EQ(form->PageLock(), 1) << "only Esc leaves";
  EXPECT_FALSE(form->LongOperationActive()) << "nothing runs: the window closes at once";
  EXPECT_TRUE(form->bBackToGroups->isVisible());
  EXPECT_TRUE(form->review().bOk->isHidden() && form->review().bDel2->isHidden());
  // Full size: the 400 pixels wide picture scrolls sideways in its view.
  EXPECT_TRUE(form->review().Img1_sH->isEnabled());
  key(Qt::Key_F);
  EXPECT_TRUE(form->review().FitPictures);
  EXPECT_FALSE(form->review().Img1_sH->isEnabled());
  key(Qt::Key_F);
  EXPECT_FALSE(form->review().FitPictures);
  key(Qt::Key_Escape);
  EXPECT_FALSE(form->GroupPairShown());
  EXPECT_EQ(form->pcMain->currentWidget(), form->tshGroups);
  EXPECT_EQ(form->PageLock(), 0);
  EXPECT_EQ(form->tvGroups->currentIndex().row(), 2);
  EXPECT_EQ(QApplication::focusWidget(), form->tvGroups);
  EXPECT_TRUE(form->review().PairBitmap1.Empty() && form->review().PairBitmap2.Empty());

  // One question with the count and the size; "No" keeps everything.
  QStringList asked;
  bool answer = false;
  form->confirmDelete = [&](const QString& question) {
    asked << question;
    return answer;
  };
  form->bMarkAllButBest->click();
  form->bDeleteMarked->click();
  ASSERT_EQ(asked.size(), 1);
  const std::uintmax_t bytes =
      fs::file_size(dir / "a2.jpg") + fs::file_size(dir / "a3.jpg") + fs::file_size(dir / "b2.jpg");
  EXPECT_EQ(asked[0], QStringLiteral("Переместить в корзину отмеченные файлы: 3 (%1)?")
                          .arg(QString::fromStdString(SizeText(bytes, ","))));
  EXPECT_EQ(OnDisk().size(), 6u);
  // Another program replaces b2 meanwhile: it stays, and is named.
  WriteJpeg(dir / "b2.jpg", kWidth, kHeight, Scene(kWidth, kHeight, 7), {.quality = 80});
  answer = true;
  form->bDeleteMarked->click();
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(OnDisk(), (std::vector<std::string>{"a1", "b1", "b2", "c1"}));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a1", "b1", "b2", "c1"}));
  EXPECT_TRUE(fs::exists(fs::path(HomeTrashFolder()) / "files" / "a2.jpg"));
  EXPECT_TRUE(fs::exists(fs::path(HomeTrashFolder()) / "files" / "a3.jpg"));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("b2.jpg"))) << errors[0].toStdString();
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Не удалось переместить в корзину файлы:")));
  // a's group is left with one file and goes; b's stays with b2 still marked.
  EXPECT_EQ(rows(), "b1 b2*");
  EXPECT_TRUE(form->lGroupsInfo->text().contains(QStringLiteral("Перемещено в корзину файлов: 2.")))
      << form->lGroupsInfo->text().toStdString();
}

}  // namespace
}  // namespace velmora::test
