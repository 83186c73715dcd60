// What each long operation asks of the window, in order: busy state, layout,
// progress, event pumping and buttons.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelist/adding.h"
#include "imagelist/list_operations.h"
#include "tests/imagelist/list_test_support.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::ScriptedHost;
using Strings = std::vector<std::string>;

// Host calls of a repeat search over a one-entry list: with a single entry there is no outer step,
// so nothing comes between the opening repaint at 0 and the closing steps.
const Strings kDupesOfOne = {"SetBusy(on)",  "ReLayout",   "Repaint 0 Поиск повторов в списке...",
                             "SetBusy(off)", "Repaint 0 ", "CheckButtons"};

// head is taken by value, so the caller's vector is left untouched and the joined copy is
// returned.
Strings Joined(Strings head, const Strings& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Progress is 1 - (i+1)/count per outer step, with count taken after earlier removals: 1-3/4 =
// 0.25, 1-2/4 = 0.5, then 1-1/3 = 0.6667 once the second B is gone.
TEST(HostCalls, CheckDupes) {
  ImageList list;
  test::AppendCaptions(list, {"A", "B", "B", "C"});
  ScriptedHost host;
  CheckDupes(list, host, host.stop);
  EXPECT_EQ(host.calls,
            (Strings{"SetBusy(on)", "ReLayout", "Repaint 0 Поиск повторов в списке...",
                     "Repaint 0.25 Поиск повторов в списке...", "Pump",
                     "Repaint 0.5 Поиск повторов в списке...", "Pump",  // the second B goes
                     "Repaint 0.6667 Поиск повторов в списке...", "Pump", "SetBusy(off)",
                     "Repaint 0 ", "CheckButtons"}));
}

TEST(HostCalls, Dialog) {
  test::TempDir dir;
  const fs::path a = test::WriteSmallJpeg(dir / "a.jpg");
  const fs::path bad = dir / "bad.jpg";
  test::WriteBytes(bad, {'n', 'o'});
  ImageList list;
  ScriptedHost host;
  // Only the admitted a.jpg, second of four choices, repaints (2/4 = 0.5, then one pump); the
  // three unreadable files add no repaint.
  AddFromDialog(list, std::vector<fs::path>{bad, a, bad, bad}, host, host.stop);
  EXPECT_EQ(host.calls,
            Joined({"SetBusy(on)", "ReLayout", "Repaint 0.5 Добавление файлов в список...", "Pump"},
                   kDupesOfOne));

  host.calls.clear();
  AddFromDialog(list, std::nullopt, host, host.stop);  // cancelled
  // A cancelled dialog adds nothing, yet it still runs the repeat search over the entry left from
  // before.
  EXPECT_EQ(host.calls, kDupesOfOne);
}

TEST(HostCalls, Drop) {
  test::TempDir dir;
  test::WriteSmallJpeg(dir / "a.jpg");
  ImageList list;
  ScriptedHost host;
  // A fraction left over from an earlier operation; the drop's repaint below shows 0, so the drop
  // must reset it rather than reuse it.
  host.state.ProgressFraction = 0.7;
  AddDropped(list, {dir.path()}, host, host.stop);
  // The drop ends its own busy state and relayouts before the repeat search opens a busy state of
  // its own.
  EXPECT_EQ(host.calls,
            Joined({"SetBusy(on)", "ReLayout", "Pump",
                    "Repaint 0 Добавление файлов перетаскиванием...", "SetBusy(off)", "ReLayout"},
                   kDupesOfOne));
}

}  // namespace
}  // namespace velmora
