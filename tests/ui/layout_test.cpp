// The window's layout is a function of its size and the program's state
// alone: any sequence of resizes, in any state, ends in exactly the geometry
// that one resize to the final size gives.

#include <QRandomGenerator>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/ui/form_fixture.h"

namespace velmora::test {
namespace {

// A plain picture of the given size.
Bitmap Picture(int width, int height) {
  Bitmap b;
  b.Width = width;
  b.Height = height;
  b.Pixels.assign(b.Stride() * static_cast<size_t>(height), 128);
  return b;
}

using Geometry = std::map<std::string, std::string>;

class LayoutTest : public FormTest {
 protected:
  // Every named control: where it is, how large, whether it is shown.
  Geometry Snapshot() const {
    Geometry g;
    for (const QWidget* w : form->findChildren<QWidget*>()) {
      if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
      const QRect r = w->geometry();
      g[w->objectName().toStdString()] =
          std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
          "x" + std::to_string(r.height()) + (w->isVisibleTo(form.get()) ? "" : " hidden");
    }
    return g;
  }
  void ResizeTo(QSize client) {
    form->resize(client);
    form->Resize();
  }
};

// A found pair on screen, as the run leaves the window while it waits.
void ShowPair(TMainForm& f, QSize first, QSize second) {
  f.review().PairBitmap1 = Picture(first.width(), first.height());
  f.review().PairBitmap2 = Picture(second.width(), second.height());
  f.review().ShowDecisionButtons(true);
  f.Pair.AwaitingDecision = true;
  f.Resize();
}

TEST_F(LayoutTest, AnySequenceOfResizesEndsWhereOneResizeDoes) {
  struct State {
    const char* name;
    std::function<void(TMainForm&)> enter;
  };
  const State states[] = {
      {"idle", [](TMainForm&) {}},
      {"busy", [](TMainForm& f) { f.SetBusy(true); }},
      {"a pair of large pictures waits",
       [](TMainForm& f) {
         ShowPair(f, {4272, 2848}, {900, 3000});
       }},
      {"a pair of small pictures waits",
       [](TMainForm& f) {
         ShowPair(f, {120, 90}, {300, 40});
       }},
      {"after a swap",
       [](TMainForm& f) {
         ShowPair(f, {120, 90}, {2000, 1500});
         std::swap(f.review().PairBitmap1, f.review().PairBitmap2);
         f.review().ClearPairPictures(true);
         f.Resize();
       }},
      {"after a decision",
       [](TMainForm& f) {
         ShowPair(f, {120, 90}, {2000, 40});
         f.Pair.AwaitingDecision = false;
         f.review().ShowDecisionButtons(false);
         f.review().PairBitmap1.Clear();
         f.review().PairBitmap2.Clear();
         f.review().ClearPairPictures(false);
         f.review().DisableViewerBars();
       }},
  };
  QRandomGenerator random(20261213);
  for (const State& state : states) {
    for (int round = 0; round < 3; ++round) {
      std::vector<QSize> sizes = {QSize(684, 400), QSize(684, 450), QSize(1400, 900)};
      for (int k = 0; k < 5; ++k) {
        sizes.emplace_back(random.bounded(684, 1921), random.bounded(389, 1201));
      }
      std::shuffle(sizes.begin(), sizes.end(), random);
      const QSize final = sizes.back();

      MakeForm(QLocale(QLocale::Russian, QLocale::Russia));
      state.enter(*form);
      for (const QSize& size : sizes) ResizeTo(size);
      const Geometry afterMany = Snapshot();

      MakeForm(QLocale(QLocale::Russian, QLocale::Russia));
      state.enter(*form);
      ResizeTo(final);
      const Geometry afterOne = Snapshot();

      for (const auto& [name, place] : afterOne) {
        EXPECT_EQ(afterMany.at(name), place)
            << state.name << ": " << name << " after resizes ending at " << final.width() << "x"
            << final.height();
      }
    }
  }
}

}  // namespace
}  // namespace velmora::test
