// velmora-window-review: the real window, offscreen, reviewing the found
// pairs of a folder as a user at the keyboard does, for timing what the user
// waits for.
//
//   velmora-window-review FOLDER [--think MS] [--fit] [--size WxH] [--preset K] [--groups]
//                         [--sensitivity S]
//
// Drops FOLDER, picks the quick preset "edited photographs" (or preset K), presses
// "Обработать", then at every pair looks MS milliseconds (1000 unless given)
// and skips it with the Right key; --fit shows the pictures whole first (F).
// The window has its designed size unless --size is given.
// Prints on stderr the time from each key press to the next pair on screen
// and the longest the window's event loop was kept busy, each also as the
// processor time of the window's thread (`_cpu_`), which other programs on
// a busy machine do not lengthen.
// With --groups it presses "Найти группы" instead, prints how long the event
// that ended the run took (its last slice, the grouping and the table shown),
// then pages down the groups to their end with Page Down, about every 30 ms,
// and prints the longest event meanwhile (thumbnails arriving included).

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ui/groups_model.h"
#include "ui/main_form.h"
#include "ui/translations.h"

namespace {

double longestEventMs = 0;
double longestEventCpuMs = 0;

// Processor time of the calling thread.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs the event loop until `done`, noting the longest event handling.
bool SpinUntil(const std::function<bool()>& done, qint64 limitMs = 600000) {
  QElapsedTimer total;
  total.start();
  while (!done()) {
    if (total.elapsed() > limitMs) return false;
    QElapsedTimer one;
    one.start();
    const double cpu = ThreadCpuMs();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    longestEventMs = std::max(longestEventMs, one.nsecsElapsed() / 1e6);
    longestEventCpuMs = std::max(longestEventCpuMs, ThreadCpuMs() - cpu);
  }
  return true;
}

double At(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  velmora::ui::InstallQtTranslations(app);
  std::string folder;
  int thinkMs = 1000;
  bool fit = false;
  bool groups = false;
  int sensitivity = 0;  // thousandths, in place of the preset's
  int preset = 2;
  QSize size;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--think") == 0 && a + 1 < argc) {
      thinkMs = std::atoi(argv[++a]);
    } else if (std::strcmp(argv[a], "--size") == 0 && a + 1 < argc) {
      const QStringList wh = QString::fromLatin1(argv[++a]).split(QLatin1Char('x'));
      if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
    } else if (std::strcmp(argv[a], "--preset") == 0 && a + 1 < argc) {
      preset = std::atoi(argv[++a]);
    } else if (std::strcmp(argv[a], "--fit") == 0) {
      fit = true;
    } else if (std::strcmp(argv[a], "--groups") == 0) {
      groups = true;
    } else if (std::strcmp(argv[a], "--sensitivity") == 0 && a + 1 < argc) {
      sensitivity = std::atoi(argv[++a]);
    } else {
      folder = argv[a];
    }
  }
  if (folder.empty() || preset < 1 || preset > 3) {
    std::fprintf(
        stderr,
        "usage: velmora-window-review FOLDER [--think MS] [--fit] [--size WxH] [--preset K] "
        "[--groups] [--sensitivity S]\n");
    return 2;
  }

  TMainForm form;
  if (size.isValid()) form.resize(size);
  form.show();
  form.activateWindow();
  if (!QTest::qWaitForWindowActive(&form)) return 1;
  QElapsedTimer dropping;
  dropping.start();
  form.WMDropFiles({folder});
  if (!SpinUntil([&] { return form.bGo->isEnabled(); })) return 1;
  std::fprintf(stderr, "drop_ms=%.1f rows=%d\n", dropping.nsecsElapsed() / 1e6,
               form.Images->Count());
  if (std::getenv("VELMORA_REVIEW_DROP_ONLY")) return 0;
  (preset == 1 ? form.sbCh1 : preset == 2 ? form.sbCh2 : form.sbCh3)->click();
  if (sensitivity > 0) form.sbCorrel->setValue(sensitivity);
  if (groups) {
    form.bGroups->click();
    double endEventMs = 0;
    while (form.Run().Active()) {
      QElapsedTimer one;
      one.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (!form.Run().Active()) endEventMs = one.nsecsElapsed() / 1e6;
    }
    const int rows = form.tvGroups->model()->rowCount();
    longestEventMs = 0;
    int presses = 0;
    int longestAt = 0;  // the Page Down after which the longest event came
    QElapsedTimer scrolling;
    scrolling.start();
    while (rows > 0 && form.tvGroups->currentIndex().row() < rows - 1) {
      QTest::keyClick(form.tvGroups, Qt::Key_PageDown);
      ++presses;
      QElapsedTimer step;
      step.start();
      const double before = longestEventMs;
      SpinUntil([&] { return step.elapsed() >= 30; });
      if (longestEventMs > before) longestAt = presses;
    }
    SpinUntil([&] { return scrolling.elapsed() >= 30 * presses + 2000; });  // the last thumbnails
    std::fprintf(stderr,
                 "files=%d group_rows=%d run_end_event_ms=%.1f page_downs=%d "
                 "longest_event_scrolling_ms=%.1f (after page down %d) thumbnails_kept=%d "
                 "thumbnails_mb=%.1f\n",
                 form.Images->Count(), rows, endEventMs, presses, longestEventMs, longestAt,
                 form.GroupsTable()->Thumbnails().HeldCount(),
                 form.GroupsTable()->Thumbnails().HeldBytes() / 1048576.0);
    return 0;
  }
  const auto waitingOrOver = [&] { return form.Pair.AwaitingDecision || !form.Run().Active(); };
  form.bGo->click();
  if (!SpinUntil(waitingOrOver)) return 1;
  if (fit && form.Pair.AwaitingDecision) QTest::keyClick(QApplication::focusWidget(), Qt::Key_F);
  longestEventMs = 0;  // from here on, only the review
  longestEventCpuMs = 0;

  std::vector<double> keyToPair;
  std::vector<double> keyToPairCpu;
  while (form.Pair.AwaitingDecision) {
    QElapsedTimer look;
    look.start();
    SpinUntil([&] { return look.elapsed() >= thinkMs; });
    QElapsedTimer wait;
    wait.start();
    const double cpu = ThreadCpuMs();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    if (!SpinUntil(waitingOrOver)) return 1;
    if (form.Pair.AwaitingDecision) {
      keyToPair.push_back(wait.nsecsElapsed() / 1e6);
      keyToPairCpu.push_back(ThreadCpuMs() - cpu);
    }
  }
  if (!keyToPair.empty()) {
    std::fprintf(stderr, "key_to_next_pair_ms p50=%.1f p95=%.1f max=%.1f (%zu pairs)\n",
                 At(keyToPair, 0.5), At(keyToPair, 0.95), At(keyToPair, 1.0), keyToPair.size());
    std::fprintf(stderr, "key_to_next_pair_cpu_ms p50=%.1f p95=%.1f max=%.1f\n",
                 At(keyToPairCpu, 0.5), At(keyToPairCpu, 0.95), At(keyToPairCpu, 1.0));
  }
  std::fprintf(stderr, "longest_event_ms=%.1f longest_event_cpu_ms=%.1f window=%dx%d fit=%d\n",
               longestEventMs, longestEventCpuMs, form.width(), form.height(), int(fit));
  return 0;
}
