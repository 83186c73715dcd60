// Decisions from the keyboard of a real X server: the server stamps each
// event with its own clock and repeats a held key itself, as a release and a
// press at one time, which Qt may or may not mark as a repeat. Pairs come
// milliseconds after a decision, so only a fresh press made once the pair was
// on the screen may decide it, and Delete only a press made once the pair had
// been seen for a moment.

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/form_fixture.h"
#include "tests/ui/x_server.h"
#include "ui/decision_gate.h"

namespace velmora::test {

const std::string& XServerName();

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Runs the event loop until `done` holds; false after a generous time.
bool SpinUntil(const std::function<bool()>& done, qint64 limitMs = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Runs the event loop for `ms`, as the window does while the user looks.
void Spin(qint64 ms) {
  QElapsedTimer clock;
  clock.start();
  SpinUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

// Counts releases of F12, a key nothing in the window uses: released after
// the keys of a step, it tells that the window has taken all of them.
class MarkerWatch : public QObject {
 public:
  int released = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F12) {
      ++released;
    }
    return false;
  }
};

class DecisionsOnAnXServer : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    QCoreApplication::instance()->installEventFilter(&marker);
  }
  void TearDown() override {
    QCoreApplication::instance()->removeEventFilter(&marker);
    FormTest::TearDown();
  }
  // Sends the keys queued on `keys` and runs the event loop until the
  // window has taken every one of them, however long the server spaces them
  // and however busy the machine is.
  void Deliver(XKeyboard& keys) {
    const int before = marker.released;
    keys.Tap("F12");
    keys.Send();
    ASSERT_TRUE(SpinUntil([&] { return marker.released > before; }, 60000));
  }

  // Scenes a..d, each at two qualities: four pairs that score about 0.98,
  // no others.
  void WriteFolder() {
    for (const char scene : std::string("abcd")) {
      for (const int quality : {95, 60}) {
        const std::string name = std::string(1, scene) + (quality == 95 ? "1" : "2") + ".jpg";
        WriteJpeg(dir / name, kWidth, kHeight, Scene(kWidth, kHeight, scene - 'a'),
                  {.quality = quality});
      }
    }
  }
  bool Waiting() const { return form->Pair.AwaitingDecision; }
  bool WaitingOrOver() const { return Waiting() || !form->Run().Active(); }
  std::string ShownPair() const {
    auto stem = [](QLabel* caption) {
      return fs::path(caption->text().section(QLatin1Char('\n'), 0, 0).toStdString())
          .stem()
          .string();
    };
    return stem(form->review().stI1) + "|" + stem(form->review().stI2);
  }

  TempDir dir;
  MarkerWatch marker;
};

TEST_F(DecisionsOnAnXServer, OnlyAFreshPressMadeAfterThePairWasSeenDecidesIt) {
  XKeyboard keys(XServerName());
  // A held key repeats soon and often, so that a short hold repeats it many times.
  keys.SetRepeat(400, 30);
  // Longer than the viewing time Delete needs, so that a deliberate press decides.
  const qint64 look = ui::kMinimumViewingMs + 200;

  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  WriteFolder();
  form->WMDropFiles({dir.path()});
  ASSERT_TRUE(SpinUntil([&] { return form->bGo->isEnabled(); }));
  form->sbCh2->click();
  form->bGo->click();
  ASSERT_TRUE(SpinUntil([&] { return WaitingOrOver(); }));
  ASSERT_EQ(ShownPair(), "a1|a2");

  // Delete twice, 150 ms apart: the first press deletes a2; the second comes
  // too soon after b1|b2 appeared, whenever that was, and is dropped.
  Spin(look);
  keys.Tap("Delete");
  keys.Tap("Delete", 110);
  Deliver(keys);
  ASSERT_TRUE(SpinUntil([&] { return WaitingOrOver(); }));
  ASSERT_TRUE(Waiting());
  EXPECT_EQ(ShownPair(), "b1|b2");
  EXPECT_FALSE(fs::exists(dir / "a2.jpg"));
  EXPECT_TRUE(fs::exists(dir / "b2.jpg"));

  // Delete held for 1.5 s: its press deletes b2; its repeats, many after
  // c1|c2 appeared, decide nothing.
  Spin(look);
  keys.Press("Delete");
  keys.Release("Delete", 1500);
  Deliver(keys);
  ASSERT_TRUE(SpinUntil([&] { return WaitingOrOver(); }));
  ASSERT_TRUE(Waiting());
  EXPECT_EQ(ShownPair(), "c1|c2");
  EXPECT_FALSE(fs::exists(dir / "b2.jpg"));
  EXPECT_TRUE(fs::exists(dir / "c2.jpg"));

  // A deliberate press once the pair was seen decides it at once.
  Spin(look);
  keys.Tap("Delete");
  Deliver(keys);
  ASSERT_TRUE(SpinUntil([&] { return ShownPair() == "d1|d2" || !form->Run().Active(); }));
  EXPECT_FALSE(fs::exists(dir / "c2.jpg"));
  ASSERT_TRUE(Waiting());

  // Space pressed once the pair was seen and held past the repeat delay:
  // its release presses Skip, judged by the press that began it.
  Spin(look);
  ASSERT_EQ(QApplication::focusWidget(), form->review().bOk);
  keys.Press("space");
  keys.Release("space", 1000);
  Deliver(keys);
  ASSERT_TRUE(SpinUntil([&] { return !form->Run().Active(); }));
  EXPECT_EQ(dir.Stems(), (std::vector<std::string>{"a1", "b1", "c1", "d1", "d2"}));
  EXPECT_EQ(form->lRunEnd->text(),
            QStringLiteral("Сравнение завершено\nПоказано пар: 4. Перемещено в корзину: 3."));
}

}  // namespace
}  // namespace velmora::test
