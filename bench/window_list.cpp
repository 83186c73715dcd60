// velmora-window-list: the real window, offscreen, with a very long list on
// its Files page, for timing what a user with a whole photo library waits for.
//
//   velmora-window-list COUNT
//
// Writes 100 small JPEG files into a temporary folder and lists them over and
// over, COUNT rows in all, appended one at a time as a drop appends them (the
// window's events let run after each thousand). Then, as a user would: End (to
// the last row), ten Page Ups, Ctrl+A (select all), a click on one row, after
// coming back to the page from the settings. "append" is the whole adding, its
// events let run between batches (the longest of those is printed). Prints
// on stderr the list's memory per row, the time of each step and the longest
// the window's event loop was kept busy by it.

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "imagelist/adding.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"
#include "ui/main_form.h"
#include "ui/translations.h"

namespace {

double longestEventMs = 0;

// Lets the window's events run until none is left, noting the longest.
void Settle() {
  for (int idle = 0; idle < 3;) {
    QElapsedTimer one;
    one.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = one.nsecsElapsed() / 1e6;
    longestEventMs = std::max(longestEventMs, ms);
    idle = ms < 0.5 ? idle + 1 : 0;
  }
}

double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1 << 20);
}

// Times `step` and the events it leaves behind.
void Timed(const char* name, const std::function<void()>& step) {
  longestEventMs = 0;
  QElapsedTimer t;
  t.start();
  step();
  const double stepMs = t.nsecsElapsed() / 1e6;
  Settle();
  std::fprintf(stderr, "%-12s %9.1f ms (the step %9.1f ms, longest event %8.1f ms)\n", name,
               t.nsecsElapsed() / 1e6, stepMs, std::max(longestEventMs, stepMs));
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  velmora::ui::InstallQtTranslations(app);
  const int count = argc > 1 ? std::atoi(argv[1]) : 0;
  if (count < 1) {
    std::fprintf(stderr, "usage: velmora-window-list COUNT\n");
    return 2;
  }
  velmora::test::TempDir dir;
  std::vector<velmora::ImageEntry> originals;
  for (int k = 0; k < 100; ++k) {
    const auto path = dir / ("IMG_" + std::to_string(100000 + k) + ".jpg");
    velmora::test::WriteJpeg(path, 64, 48, velmora::test::PhotoLike(64, 48, k));
    originals.push_back(*velmora::MakeImageEntry(path, [] { return true; }));
  }

  TMainForm form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  Settle();
  velmora::ImageList& list = *form.Images;
  const double before = ResidentMb();
  double longestBatchMs = 0;
  Timed("append", [&] {
    for (int k = 0; k < count; ++k) {
      const velmora::ImageEntry& o = originals[static_cast<std::size_t>(k % 100)];
      velmora::ImageEntry e;
      e.Caption = o.Caption;
      e.Size = o.Size;
      e.Width = o.Width;
      e.Height = o.Height;
      e.Place = o.Place;
      list.Append(std::move(e));
      if (k % 1000 == 999) {
        QElapsedTimer one;
        one.start();
        QCoreApplication::processEvents();
        longestBatchMs = std::max(longestBatchMs, one.nsecsElapsed() / 1e6);
      }
    }
  });
  std::fprintf(stderr, "rows=%d list_and_view_bytes_per_row=%.0f longest_event_between_batches_ms=%.1f\n",
               list.Count(), (ResidentMb() - before) * (1 << 20) / count, longestBatchMs);
  QTableView* view = form.lvImages;
  form.pcMain->setCurrentIndex(1);
  Settle();
  Timed("open page", [&] { form.pcMain->setCurrentIndex(0); });
  view->setFocus();
  Timed("End", [&] { QTest::keyClick(view, Qt::Key_End); });
  Timed("PageUp x10", [&] {
    for (int k = 0; k < 10; ++k) QTest::keyClick(view, Qt::Key_PageUp);
  });
  Timed("Ctrl+A", [&] { QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier); });
  Timed("click a row", [&] {
    const QRect row = view->visualRect(view->model()->index(view->rowAt(10), 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
  });
  std::fprintf(stderr, "selected=%lld\n",
               static_cast<long long>(view->selectionModel()->selectedRows().size()));
  return 0;
}
