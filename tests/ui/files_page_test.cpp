// The page "Файлы" in the real window: adding by dialog and by drop, Stop and
// queued drops during an add, strike-out and erase, the preview, opening a
// file, and a file name that is not UTF-8 from drop to erase.

#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <fstream>
#include <string>
#include <vector>

#include "engine/number_format.h"
#include "imagelist/trash.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/form_fixture.h"
#include "ui/desktop_open.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class FilesPageTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    form->openFiles = [this] { return chosen; };
  }

  // A small real JPEG; its size tells the pictures apart in the preview.
  fs::path Jpeg(const fs::path& name, int width = 16, int height = 12,
                JpegKind kind = JpegKind::Color) {
    const fs::path path = dir / name;
    fs::create_directories(path.parent_path());
    return WriteJpeg(path, width, height, PhotoLike(width, height, 7), {kind});
  }

  void AddByDialog(std::vector<fs::path> files) {
    chosen = std::move(files);
    form->bAdd->click();
  }

  // Drops `urls` the way the desktop does and lets the window handle them.
  void Drop(const QList<QUrl>& urls) { DropUrls(urls); }
  void Settle() { SettleDrops(); }

  QString Cell(int row, int column) const {
    return form->lvImages->model()->index(row, column).data().toString();
  }

  // Selects exactly `rows` in one change, as a shift/ctrl click would.
  void Select(const std::vector<int>& rows) {
    QItemSelection selection;
    for (int row : rows) {
      const QModelIndex index = form->lvImages->model()->index(row, 0);
      selection.select(index, index);
    }
    form->lvImages->selectionModel()->select(
        selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  std::vector<int> SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : form->lvImages->selectionModel()->selectedRows()) {
      rows.push_back(i.row());
    }
    return rows;
  }
  // A double click below the rows: the list's selection is what counts.
  void DoubleClick(Qt::MouseButton button = Qt::LeftButton) {
    QWidget* viewport = form->lvImages->viewport();
    const QPointF at(5, viewport->height() - 2);
    QMouseEvent event(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  }
  QSize PreviewSize() const { return form->iPreview->Picture().size(); }

  TempDir dir;
  std::optional<std::vector<fs::path>> chosen;
};

TEST_F(FilesPageTest, DropsAddJpegFilesOfFoldersAndFilesAndLoseRepeats) {
  const fs::path a = Jpeg("in/a.jpg");
  const fs::path b = Jpeg("in/sub/b.JPEG");
  const fs::path c = Jpeg("in/hidden/c.jpg");
  const fs::path f = Jpeg("in/.f.jpg");
  Jpeg("in/.cache/d.jpg");
  Jpeg("in/notes.txt");
  ASSERT_EQ(::mkfifo((dir / "in/e.jpg").c_str(), 0600), 0);

  Drop({Url(dir / "in")});
  Settle();
  // Names in byte order, a sub-folder finished before the next name; dot-files
  // count, dot-folders and special files do not.
  EXPECT_EQ(Captions(), (Strings{f, a, c, b}));
  // The texts use the user's decimal separator (a comma here).
  EXPECT_EQ(Cell(1, 1).toStdString(), SizeText(fs::file_size(a), ","));
  EXPECT_EQ(Cell(1, 2), QStringLiteral("16x12"));
  EXPECT_TRUE(form->bNext->isEnabled());
  EXPECT_TRUE(form->pWait->isHidden());

  // A folder and a file inside it in one drop: the scan's entry stays.
  const fs::path x = Jpeg("two/x.jpg");
  const fs::path y = Jpeg("two/y.jpg");
  Drop({Url(dir / "two"), Url(y), Url(dir / "two/none.jpg")});
  Settle();
  EXPECT_EQ(Captions(), (Strings{f, a, c, b, x, y}));
}

// Files passed over while adding are counted on the page, with no message
// box; a repeat is neither added nor passed over.
TEST_F(FilesPageTest, AddingSaysHowManyFilesItPassedOver) {
  const fs::path good = Jpeg("good.jpg");
  WriteBytes(dir / "empty.jpg", {});
  WriteBytes(dir / "notes.jpg", {'n', 'o'});
  AddByDialog({good, dir / "empty.jpg", dir / "notes.jpg"});
  EXPECT_EQ(form->lAddResult->text(), QStringLiteral("Добавлено файлов: 1, пропущено файлов: 2"));
  EXPECT_FALSE(form->lAddResult->toolTip().isEmpty());
  EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();

  Jpeg("more/a.jpg");
  Jpeg("more/b.jpg");
  WriteBytes(dir / "more" / "c.jpg", {'c'});
  WriteBytes(dir / "more" / "readme.txt", {'r'});  // not a picture's name: not counted
  Drop({Url(dir / "more"), Url(good)});
  Settle();
  EXPECT_EQ(form->lAddResult->text(), QStringLiteral("Добавлено файлов: 2, пропущено файлов: 1"));

  AddByDialog({good});
  EXPECT_EQ(form->lAddResult->text(), QStringLiteral("Добавлено файлов: 0"));
  EXPECT_TRUE(form->lAddResult->toolTip().isEmpty());
  EXPECT_EQ(form->Images->Count(), 3);
  EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
}

TEST_F(FilesPageTest, StopDuringADialogAddEndsItAndKeepsRepeats) {
  const fs::path a = Jpeg("a.jpg"), b = Jpeg("b.jpg"), c = Jpeg("c.jpg");
  // Stop is pressed while the second file's progress is shown.
  QObject::connect(form->pbProcess, &QProgressBar::valueChanged, form.get(), [&] {
    if (form->Images->Count() == 2 && !form->pWait->isHidden()) form->sbBreak->click();
  });
  AddByDialog({a, a, b, c});
  EXPECT_EQ(Captions(), (Strings{a, a}));
  EXPECT_TRUE(form->pWait->isHidden());
  EXPECT_TRUE(form->bGo->isEnabled());

  // A cancelled dialog starts no add, so the Stop still holds for its repeat
  // removal; the next add that runs starts afresh.
  chosen = std::nullopt;
  form->bAdd->click();
  EXPECT_EQ(Captions(), (Strings{a, a}));
  AddByDialog({b});
  EXPECT_EQ(Captions(), (Strings{a, b}));
}

// A drop lands on the window wherever it is let go, also over a settings
// box, which never takes the files' names as text.
TEST_F(FilesPageTest, FilesDroppedOnASettingsBoxAreAdded) {
  const fs::path a = Jpeg("a.jpg");
  QMimeData data;
  data.setUrls({Url(a)});
  for (QLineEdit* box : {form->edPixCount, form->edPixFreq, form->edCorrel}) {
    EXPECT_FALSE(box->acceptDrops()) << box->objectName().toStdString();
  }
  form->pcMain->setCurrentWidget(form->tshProcess);
  form->pcProcessMode->setCurrentWidget(form->tshPExpert);
  form->show();
  const QString before = form->edCorrel->text();
  const QPoint at = form->edCorrel->mapTo(form.get(), QPoint(5, 5));
  QWidget* target = form->childAt(at);
  ASSERT_EQ(target, form->edCorrel);
  // Qt hands a drop to the widget under the pointer, then to its parents
  // while none accepts drops: here the window.
  QWidget* receiver = target;
  while (receiver && !receiver->acceptDrops()) receiver = receiver->parentWidget();
  ASSERT_EQ(receiver, form.get());
  ASSERT_TRUE(DropUrls({Url(a)}));
  Settle();
  EXPECT_EQ(Captions(), (Strings{a}));
  EXPECT_EQ(form->edCorrel->text(), before);
}

TEST_F(FilesPageTest, DropDuringADialogAddWaitsUntilTheAddHasEnded) {
  const fs::path a = Jpeg("a.jpg"), b = Jpeg("b.jpg"), c = Jpeg("c.jpg");
  const fs::path late = Jpeg("late.jpg");
  QObject::connect(form->pbProcess, &QProgressBar::valueChanged, form.get(), [&] {
    if (form->Images->Count() == 1 && form->PendingDropCount() == 0) Drop({Url(late), Url(a)});
  });
  AddByDialog({a, b, c});
  EXPECT_EQ(Captions(), (Strings{a, b, c}));
  EXPECT_EQ(form->PendingDropCount(), 1);
  Settle();
  EXPECT_EQ(Captions(), (Strings{a, b, c, late}));
  EXPECT_TRUE(form->pWait->isHidden());
}

TEST_F(FilesPageTest, StrikeOutAndEraseActOnSelectedRowsAndMarkedEntries) {
  const fs::path a = Jpeg("a.jpg", 16, 12), b = Jpeg("b.jpg", 20, 10), c = Jpeg("c.jpg", 8, 8),
                 d = Jpeg("d.jpg", 24, 8), e = Jpeg("e.jpg", 12, 12);
  AddByDialog({a, b, c, d, e});

  Select({0});
  EXPECT_EQ(PreviewSize(), QSize(16, 12));
  // A file gone behind the program's back: its row is marked, the preview stays.
  fs::remove(c);
  Select({2});
  EXPECT_EQ(Cell(2, 0), QStringLiteral("Deleted"));
  EXPECT_EQ(PreviewSize(), QSize(16, 12));
  EXPECT_TRUE(errors.isEmpty());
  // Both rows load in turn; the last one stays in the preview.
  Select({1, 3});
  EXPECT_EQ(PreviewSize(), QSize(24, 8));

  form->bDel->click();
  EXPECT_EQ(Captions(), (Strings{a, e}));  // c went too: it was marked
  EXPECT_TRUE(fs::exists(b) && fs::exists(d));
  EXPECT_TRUE(form->iPreview->Picture().isNull());

  const fs::path f = Jpeg("f.jpg");
  AddByDialog({f});
  fs::remove(e);
  Select({1});
  Select({0, 1});
  form->bErase->click();
  EXPECT_EQ(Captions(), (Strings{f}));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(f));
  // To the trash; the file already gone is not counted.
  EXPECT_EQ(form->lAddResult->text(), QStringLiteral("Перемещено в корзину файлов: 1."));
  EXPECT_TRUE(fs::exists(fs::path(HomeTrashFolder()) / "files" / fs::path(a).filename()));
  EXPECT_TRUE(form->iPreview->Picture().isNull());
  EXPECT_TRUE(form->bNext->isEnabled());

  // With nothing selected erase deletes nothing; on an empty list strike-out
  // keeps the preview and erase clears it.
  Select({});
  form->bErase->click();
  EXPECT_TRUE(fs::exists(f));
  Select({0});
  // With Shift, for good.
  QTest::mouseClick(form->bErase, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_FALSE(fs::exists(f));
  EXPECT_EQ(form->lAddResult->text(), QStringLiteral("Удалено насовсем файлов: 1."));
  EXPECT_FALSE(form->bNext->isEnabled());
  form->iPreview->SetPicture(QImage(2, 2, QImage::Format_RGB32));
  form->bDel->click();
  EXPECT_FALSE(form->iPreview->Picture().isNull());
  EXPECT_FALSE(form->bGo->isEnabled());
  form->bErase->click();
  EXPECT_TRUE(form->iPreview->Picture().isNull());
}

TEST_F(FilesPageTest, PreviewLoadsByExtensionAndReportsWhatItCannotLoad) {
  // Every file is added as a JPEG (the dialog admits any name); some are
  // replaced afterwards by pictures of other types.
  struct Row {
    const char* name;
    JpegKind kind;
    QSize shown;        // empty: the load fails,
    const char* error;  // and the report begins with this
  };
  const Row rows[] = {
      {"upper.JPEG", JpegKind::Color, QSize(16, 12), nullptr},
      {"turned.jpg", JpegKind::Color, QSize(12, 16), nullptr},  // EXIF: a quarter turn
      {"cmyk.jpg", JpegKind::Cmyk, QSize(16, 12), nullptr},
      {"photo.dat", JpegKind::Color, QSize(), "Unknown picture file extension (.dat)."},
      {"real.bmp", JpegKind::Color, QSize(7, 5), nullptr},
      {"fake.Bmp", JpegKind::Color, QSize(), "Bitmap image is not valid."},
      {"real.ico", JpegKind::Color, QSize(9, 9), nullptr},
      {"clip.wmf", JpegKind::Color, QSize(), "Metafile pictures cannot be shown (.wmf)."},
      {"png.jpg", JpegKind::Color, QSize(), "JPEG error #"},
  };
  std::vector<fs::path> files;
  for (const Row& row : rows) files.push_back(Jpeg(row.name, 16, 12, row.kind));
  AddByDialog(files);
  ASSERT_EQ(form->Images->Count(), static_cast<int>(std::size(rows)));
  // Files replaced after adding: a photo that says it is to be turned, real
  // pictures of other types, and PNG data.
  WriteBytes(dir / "turned.jpg", WithExifOrientation(EncodeJpeg(16, 12, PhotoLike(16, 12, 7)), 6));
  ASSERT_TRUE(QImage(7, 5, QImage::Format_RGB32).save(QString::fromStdString(dir / "real.bmp")));
  ASSERT_TRUE(QImage(9, 9, QImage::Format_ARGB32).save(QString::fromStdString(dir / "real.ico")));
  ASSERT_TRUE(
      QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(dir / "png.jpg"), "PNG"));

  for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    form->iPreview->SetPicture(QImage(3, 3, QImage::Format_RGB32));
    errors.clear();
    Select({i});
    EXPECT_EQ(SelectedRows(), std::vector<int>{i});
    if (row.error == nullptr) {
      EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
      EXPECT_EQ(PreviewSize(), row.shown);
    } else {
      ASSERT_EQ(errors.size(), 1);
      EXPECT_TRUE(errors[0].startsWith(QString::fromUtf8(row.error))) << errors[0].toStdString();
      EXPECT_EQ(PreviewSize(), QSize(3, 3));
    }
  }
}

// Rows selected at once (Ctrl+A, a shift click) preview the last of them
// whose file is there, as selecting them one by one would end; the rows
// before it are not decoded, so a select-all over a library is instant.
TEST_F(FilesPageTest, SelectingManyRowsPreviewsTheLastThatIsThere) {
  std::vector<fs::path> files;
  for (int i = 0; i < 5; ++i) files.push_back(Jpeg("p" + std::to_string(i) + ".jpg", 10 + i, 12));
  AddByDialog(files);
  ASSERT_EQ(form->Images->Count(), 5);
  fs::remove(files[4]);  // the last row's file vanished
  WriteBytes(files[0], {0xFF, 0xD8, 0xFF});  // would fail to load, if it were decoded
  errors.clear();
  form->lvImages->selectAll();
  EXPECT_EQ(SelectedRows().size(), 5u);
  EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
  EXPECT_EQ(PreviewSize(), QSize(13, 12)) << "the last row whose file is there";
  EXPECT_EQ(Cell(4, 0), QStringLiteral("Deleted"));
  EXPECT_NE(Cell(0, 0), QStringLiteral("Deleted"));
}

// A small bitmap or icon followed by a 3 GiB hole, and a bitmap claiming 900
// megapixels: the preview reads what the picture needs and refuses what it
// cannot hold, so neither takes the machine's memory.
TEST_F(FilesPageTest, PreviewOfHugeOrLyingPicturesStaysSmall) {
  const std::vector<fs::path> files = {Jpeg("holed.bmp"), Jpeg("holed.ico"), Jpeg("claims.bmp")};
  AddByDialog(files);
  ASSERT_EQ(form->Images->Count(), 3);
  ASSERT_TRUE(QImage(64, 64, QImage::Format_RGB32).save(QString::fromStdString(files[0])));
  ASSERT_TRUE(QImage(32, 32, QImage::Format_ARGB32).save(QString::fromStdString(files[1])));
  for (int i = 0; i < 2; ++i) fs::resize_file(files[i], fs::file_size(files[i]) + (3ull << 30));
  ASSERT_TRUE(QImage(7, 5, QImage::Format_RGB32).save(QString::fromStdString(files[2])));
  std::vector<std::uint8_t> bmp = ReadBytes(files[2]);
  for (const std::size_t at : {18u, 22u}) {  // width and height, 32-bit little-endian
    bmp[at] = 0x30, bmp[at + 1] = 0x75, bmp[at + 2] = 0, bmp[at + 3] = 0;  // 30000
  }
  WriteBytes(files[2], bmp);

  Select({0});
  EXPECT_EQ(PreviewSize(), QSize(64, 64));
  Select({1});
  EXPECT_EQ(PreviewSize(), QSize(32, 32));
  EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
  Select({2});
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0], QString("Bitmap image is not valid."));
  EXPECT_EQ(PreviewSize(), QSize(32, 32));
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss, 1 << 20) << "peak resident kilobytes";
}

TEST_F(FilesPageTest, DoubleClickOpensTheUpperSelectedFile) {
  const fs::path a = Jpeg("a.jpg"), b = Jpeg("b b#.jpg"), c = Jpeg("c.jpg");
  AddByDialog({a, b, c});
  DoubleClick();
  EXPECT_TRUE(opened.isEmpty());

  Select({2, 1});
  DoubleClick(Qt::RightButton);  // only the left button opens
  DoubleClick(Qt::MiddleButton);
  EXPECT_TRUE(opened.isEmpty());
  DoubleClick();
  EXPECT_EQ(opened, QList<QUrl>{Url(b)});

  fs::remove(a);
  Select({0});  // marks the row
  Select({0, 2});
  DoubleClick();
  EXPECT_EQ(opened.size(), 1);
}

// The desktop's opener as the window starts it: a stand-in xdg-open on the
// PATH that keeps the name it was given and answers as the real one does
// (3: no program for the file's type). A desktop without any opener is
// said at once. Either way a message says so; nothing goes to stderr.
TEST_F(FilesPageTest, OpeningAFileTheDesktopHasNoProgramForSaysSo) {
  const QByteArray savedPath = qgetenv("PATH");
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  const fs::path got = dir / "got";
  const auto opener = [&](int status) {
    std::ofstream(bin / "xdg-open")
        << "#!/bin/sh\nprintf %s \"$1\" > '" << got.native() << "'\nexit " << status << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  };
  const fs::path file = Jpeg("caf\xE9 photo.jpg");
  QStringList said;
  const auto open = [&] {
    said.clear();
    fs::remove(got);
    ui::OpenFileOnDesktop(file, form.get(), [&](const QString& message) { said << message; });
  };
  const auto settle = [&] {
    QElapsedTimer clock;
    clock.start();
    while (said.isEmpty() && clock.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  };
  qputenv("PATH", QByteArray::fromStdString(bin.native()));

  opener(3);
  open();
  settle();
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].contains(QStringLiteral("нечем открыть"))) << said[0].toStdString();
  EXPECT_EQ(ReadBytes(got), std::vector<std::uint8_t>(file.native().begin(), file.native().end()))
      << "the name's own bytes";

  opener(4);
  open();
  settle();
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].startsWith(QStringLiteral("Не удалось открыть файл")))
      << said[0].toStdString();

  opener(0);
  open();
  QElapsedTimer clock;
  clock.start();
  while (!fs::exists(got) && clock.elapsed() < 10000) QCoreApplication::processEvents();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(said.isEmpty());

  fs::remove(bin / "xdg-open");
  open();
  EXPECT_EQ(said.size(), 1) << "no opener at all";
  qputenv("PATH", savedPath);
}

TEST_F(FilesPageTest, NameThatIsNoUtf8IsAddedPreviewedOpenedAndErased) {
  const std::string raw = "caf\xE9.jpg";
  // What a conversion through text would turn the name into (U+FFFD in UTF-8).
  const fs::path decoy = Jpeg("caf\xEF\xBF\xBD.jpg", 30, 20);
  const fs::path file = Jpeg(raw, 16, 12);
  const QByteArray folder = QByteArray::fromStdString(dir.path().native()).toPercentEncoding("/");

  // The desktop sends the name's bytes percent-encoded.
  Drop({QUrl::fromEncoded("file://" + folder + "/caf%E9.jpg")});
  Settle();
  ASSERT_EQ(Captions(), (Strings{file}));
  EXPECT_EQ(Cell(0, 0), QFile::decodeName(QByteArray::fromStdString(file.native())));

  Select({0});
  EXPECT_TRUE(errors.isEmpty());
  EXPECT_EQ(PreviewSize(), QSize(16, 12));

  DoubleClick();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].toEncoded(), "file://" + folder + "/caf%E9.jpg");

  Select({0});
  form->bErase->click();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(decoy));
}

}  // namespace
}  // namespace velmora::test
