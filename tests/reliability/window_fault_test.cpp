// Faults met by the real window: a close request in the middle of each long
// operation, ten thousand files dropped at once, and a whole session of
// decisions after which only the files the user chose are gone. The window
// stays until an operation has ended, then closes, and nothing is left
// half-done.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

#include <functional>
#include <string>
#include <vector>

#include "search/comparison_run.h"
#include "tests/reliability/fault_world.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/form_fixture.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class WindowFaults : public FormTest {
 protected:
  fs::path Picture(const std::string& name, unsigned seed = 1) {
    const fs::path path = dir / name;
    fs::create_directories(path.parent_path());
    return WriteJpeg(path, 24, 16, PhotoLike(24, 16, seed), {.quality = 60});
  }
  // Drops `paths` the way the desktop does; the window handles the drop once idle.
  void Drop(const std::vector<fs::path>& paths) {
    QList<QUrl> urls;
    for (const fs::path& p : paths) urls << Url(p);
    DropUrls(urls);
    SettleDrops();
  }
  // Asks the window to close, as the user would, the first time `when` holds
  // while the status display changes, that is in the middle of an operation.
  void CloseWhen(const std::function<bool()>& when) {
    auto asked = std::make_shared<bool>(false);
    const auto request = [this, when, asked] {
      if (*asked || !when()) return;
      *asked = true;
      EXPECT_FALSE(form->close()) << "closed in the middle of an operation";
      EXPECT_TRUE(form->isVisible());
    };
    QObject::connect(form->pbProcess, &QProgressBar::valueChanged, form.get(), request);
    QObject::connect(form->lvImages->model(), &QAbstractItemModel::rowsInserted, form.get(),
                     request);
  }
  bool Showing(const char* status) const { return form->lProcess->text() == QString(status); }

  // Presses "Обработать" with only identical pictures counting as duplicates
  // and lets the run go to its end, answering each shown pair with `answer`
  // (which may act first, as the user or another program would).
  void RunToTheEnd(const std::function<QAbstractButton*()>& answer) {
    form->sbCorrel->setValue(1000);
    form->bGo->click();
    QElapsedTimer clock;
    clock.start();
    while (form->Run().Active()) {
      ASSERT_LT(clock.elapsed(), 60000) << "the run does not end";
      QCoreApplication::processEvents();
      if (form->Pair.AwaitingDecision) answer()->click();
    }
  }
  std::string ShownSecond() const {
    return fs::path(form->Pair.PairFileNames[1]).lexically_relative(dir.path()).string();
  }

  TempDir dir;
};

TEST_F(WindowFaults, CloseDuringAnAddWaitsForItsEndThenCloses) {
  struct Case {
    const char* name;
    bool byDrop;
    int rows;            // the close comes once the list holds at least this many rows...
    const char* status;  // ...while this status is shown, if given
  };
  const Case cases[] = {
      {"during a dialog add", false, 2, nullptr},
      {"during a drop", true, 2, nullptr},
      {"while repeats are removed", false, 5, "Поиск повторов в списке..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeForm(QLocale(QLocale::Russian, QLocale::Russia));
    const fs::path a = Picture("a.jpg", 1), b = Picture("b.jpg", 2), cc = Picture("c.jpg", 3);
    form->show();
    CloseWhen([&] {
      return form->Images->Count() >= c.rows && (c.status == nullptr || Showing(c.status));
    });
    if (c.byDrop) {
      Drop({dir.path(), b});  // b twice: once by the folder, once on its own
    } else {
      form->openFiles = [&] { return std::vector<fs::path>{a, b, a, cc, b}; };
      form->bAdd->click();
    }
    EXPECT_EQ(Captions(), (Strings{a, b, cc})) << "every file added, every repeat removed";
    EXPECT_FALSE(form->isVisible()) << "closed once the operation ended";
    EXPECT_FALSE(form->QuitPending());
    EXPECT_TRUE(form->pWait->isHidden());
  }
}

TEST_F(WindowFaults, TenThousandDroppedFilesAreAllAdmitted) {
  constexpr int kFolders = 100;
  constexpr int kPerFolder = 100;
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(8, 8, Uniform({9, 99, 199}));
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = dir / "in" / ("f" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < kPerFolder; ++i) WriteBytes(folder / (std::to_string(i) + ".jpg"), jpeg);
  }
  Drop({dir / "in"});
  EXPECT_EQ(form->Images->Count(), kFolders * kPerFolder);
  EXPECT_EQ(form->lvImages->model()->rowCount(), kFolders * kPerFolder);
  EXPECT_EQ(form->lvImages->model()->index(9999, 2).data().toString(), QStringLiteral("8x8"));
  EXPECT_TRUE(form->pWait->isHidden());
  EXPECT_TRUE(form->bGo->isEnabled());
}

TEST_F(WindowFaults, CloseDuringARunWaitsForItsEndThenCloses) {
  struct Case {
    const char* name;
    const char* status;  // the close comes while this status is shown, or else at the pair
  };
  const Case cases[] = {
      {"in the signature phase", kSignatureStatus},
      {"in the pair phase", kPairStatus},
      {"while a pair waits for its decision", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeForm(QLocale(QLocale::Russian, QLocale::Russia));
    const fs::path a = Picture("a.jpg", 1), cc = Picture("c.jpg", 2);
    fs::copy_file(a, dir / "b.jpg");
    Picture("d.jpg", 3);
    form->show();
    Drop({dir.path()});
    ASSERT_EQ(form->Images->Count(), 4);
    fs::remove(dir / "d.jpg");  // gone before the run: struck at its end
    const TreeSnapshot start = Snapshot(dir.path());
    if (c.status) CloseWhen([&] { return Showing(c.status); });

    RunToTheEnd([&]() -> QAbstractButton* {
      if (!c.status) {
        EXPECT_FALSE(form->close());
        EXPECT_TRUE(form->Pair.AwaitingDecision) << "the pair still waits";
      }
      return form->review().bDel2;
    });
    EXPECT_EQ(Captions(), (Strings{a, cc})) << "the pair decided, the missing entry struck";
    EXPECT_EQ(Diff(start, Snapshot(dir.path())), (Strings{"-b.jpg"}));
    EXPECT_FALSE(form->isVisible()) << "closed once the run ended";
    EXPECT_FALSE(form->QuitPending());
    EXPECT_EQ(form->PageLock(), 0);
    EXPECT_TRUE(form->pWait->isHidden());
  }
}

// A whole session through the window: a drop, a run whose pairs are all
// answered with Delete, an erase. Links, a read-only file, a hidden folder
// and files outside the drop are in the way; afterwards exactly the names
// the user chose are gone, nothing else on disk has changed, and the one
// name that could not go is said.
TEST_F(WindowFaults, ASessionRemovesOnlyTheChosenNames) {
  Picture("in/a.jpg", 1);
  fs::copy_file(dir / "in/a.jpg", dir / "in/a-copy.jpg");
  fs::create_symlink("a.jpg", dir / "in/a-link.jpg");
  Picture("in/b.jpg", 2);
  Picture("out/t.jpg", 2);
  fs::create_symlink("../out/t.jpg", dir / "in/t-link.jpg");
  Picture("in/e.jpg", 4);
  fs::copy_file(dir / "in/e.jpg", dir / "in/e2.jpg");
  fs::permissions(dir / "in/e2.jpg",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Picture("in/deep/x/y/z.jpg", 3);
  Picture("in/.cache/h.jpg", 1);
  WriteBytes(dir / "in/notes.txt", {'h', 'i'});
  const TreeSnapshot start = Snapshot(dir.path());

  Drop({dir / "in"});
  Strings shown;
  RunToTheEnd([&] {
    shown.push_back(ShownSecond());
    return form->review().bDel2;
  });
  // a-link goes as a link, a.jpg itself after it; the link to the file
  // outside goes, not the file; the read-only e2.jpg stays.
  EXPECT_EQ(shown, (Strings{"in/a-link.jpg", "in/a.jpg", "in/t-link.jpg", "in/e2.jpg"}));
  const fs::path in = dir / "in";
  ASSERT_EQ(Captions(),
            (Strings{in / "a-copy.jpg", in / "b.jpg", in / "deep/x/y/z.jpg", in / "e.jpg"}));

  const QModelIndex z = form->lvImages->model()->index(2, 0);
  form->lvImages->selectionModel()->select(
      z, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  form->pcMain->setCurrentWidget(form->tshFiles);
  form->bErase->click();
  EXPECT_EQ(Captions(), (Strings{in / "a-copy.jpg", in / "b.jpg", in / "e.jpg"}));

  EXPECT_EQ(Diff(start, Snapshot(dir.path())),
            (Strings{"-in/a-link.jpg", "-in/a.jpg", "-in/deep/x/y/z.jpg", "-in/t-link.jpg"}));
  // The one file Delete left is named once, at the end of the run.
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0].toStdString(),
            "Не удалось удалить файлы:\n" + (in / "e2.jpg").string() + ": файл защищён от записи.");
}

}  // namespace
}  // namespace velmora::test
