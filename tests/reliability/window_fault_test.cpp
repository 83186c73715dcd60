// Faults met by the real window: a close request in the middle of each long
// operation, and ten thousand files dropped at once. The window stays until
// the operation has ended, then closes, and nothing is left half-done.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include <functional>
#include <string>
#include <vector>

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
    QMimeData data;
    QList<QUrl> urls;
    for (const fs::path& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    for (int i = 0; i < 10 && form->PendingDropCount() > 0; ++i) QCoreApplication::processEvents();
  }
  Strings Captions() const {
    Strings out;
    for (int i = 0; i < form->Images->Count(); ++i) out.push_back(form->Images->At(i).Caption);
    return out;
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
    QObject::connect(form->Images, &QAbstractItemModel::rowsInserted, form.get(), request);
  }
  bool Showing(const char* status) const { return form->lProcess->text() == QString(status); }

  TempDir dir;
};

TEST_F(WindowFaults, CloseDuringAnAddWaitsForItsEndThenCloses) {
  struct Case {
    const char* name;
    bool byDrop;
    int rows;            // the close comes once the list holds this many rows...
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
      return form->Images->Count() == c.rows && (c.status == nullptr || Showing(c.status));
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

}  // namespace
}  // namespace velmora::test
