// Renders each page of the real window offscreen into PNG files:
// velmora_screenshots [output folder, default "docs"].

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>

#include <cstdio>
#include <functional>

#include "engine/number_format.h"
#include "ui/fit_picture.h"
#include "ui/groups_model.h"
#include "ui/main_form.h"
#include "ui/translations.h"

namespace {

// A few rows so the list page shows what it looks like in use.
void AddSampleRows(velmora::ImageList& list) {
  const struct {
    const char* path;
    std::uint64_t bytes;
    int w, h;
  } rows[] = {
      {"/home/anna/Фото/2023/море/IMG_0412.jpg", 2483712, 4000, 3000},
      {"/home/anna/Фото/2023/море/IMG_0412 (копия).jpg", 2483712, 4000, 3000},
      {"/home/anna/Фото/2023/горы/DSC_1180.jpg", 1838080, 3264, 2448},
      {"/home/anna/Обои/закат.jpeg", 412672, 1920, 1080},
      {"/home/anna/Обои/закат-обработано.jpg", 398336, 1920, 1080},
  };
  for (const auto& r : rows) {
    velmora::ImageEntry e;
    e.Caption = r.path;
    e.Size = r.bytes;
    e.Width = r.w;
    e.Height = r.h;
    list.Append(std::move(e));
  }
}

// A seaside picture; `edited` brightens it a little, as a touched-up copy would be.
QImage Seaside(bool edited) {
  QImage picture(560, 420, QImage::Format_RGB32);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 260);
  sky.setColorAt(0, QColor(70, 120, 200));
  sky.setColorAt(1, QColor(250, 200, 150));
  p.fillRect(0, 0, 560, 260, sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 230, 120));
  p.drawEllipse(QPointF(210, 150), 40, 40);
  QLinearGradient sea(0, 260, 0, 420);
  sea.setColorAt(0, QColor(30, 90, 140));
  sea.setColorAt(1, QColor(10, 40, 70));
  p.fillRect(0, 260, 560, 160, sea);
  p.setBrush(QColor(60, 70, 60));
  p.drawPolygon(QPolygonF({QPointF(0, 260), QPointF(90, 170), QPointF(200, 260)}));
  p.setBrush(QColor(230, 220, 200));
  p.drawPolygon(QPolygonF({QPointF(250, 330), QPointF(330, 330), QPointF(290, 250)}));
  if (edited) p.fillRect(picture.rect(), QColor(255, 255, 255, 24));
  return picture;
}

// Runs the event loop until `done` holds; false after a generous time.
bool SpinUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 60000) return false;
    QCoreApplication::processEvents();
  }
  return true;
}

bool Save(TMainForm& form, const QDir& dir, const char* name) {
  form.Resize();
  const QString file = dir.filePath(QStringLiteral("screenshot-%1.png").arg(QLatin1String(name)));
  if (!form.grab().save(file)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
  }
  std::printf("%s\n", qPrintable(file));
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  velmora::ui::InstallQtTranslations(app);
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  // velmora_screenshots [DIR] [--sizes]: --sizes adds the results page at
  // three other window sizes.
  const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs"));
  const bool sizes = argc > 2 && QByteArray(argv[2]) == "--sizes";
  if (!dir.exists() && !QDir().mkpath(dir.path())) return 1;

  TMainForm form;
  form.show();
  AddSampleRows(*form.Images);
  form.CheckButtons();
  // Show a selected row without the selection handler, which would mark the
  // row of a sample path that does not exist on this machine.
  {
    const QSignalBlocker block(form.lvImages->selectionModel());
    form.lvImages->selectRow(1);
  }

  bool ok = true;
  form.pcMain->setCurrentWidget(form.tshFiles);
  ok &= Save(form, dir, "files");
  form.pcMain->setCurrentWidget(form.tshProcess);
  form.pcProcessMode->setCurrentWidget(form.tshPQuick);
  ok &= Save(form, dir, "process");
  form.pcProcessMode->setCurrentWidget(form.tshPExpert);
  ok &= Save(form, dir, "expert");
  form.pcMain->setCurrentWidget(form.tshAbout);
  ok &= Save(form, dir, "about");
  // The results page before the first run: what to do.
  form.pcMain->setCurrentWidget(form.tshResult);
  ok &= Save(form, dir, "duplicates-fresh");

  // The busy panel over the file list, part way through a long operation.
  form.pcMain->setCurrentWidget(form.tshFiles);
  form.ProgressValues.StatusText = "Вычисление визуальных коэффициентов...";
  form.ProgressValues.ProgressFraction = 0.4;
  form.ProgressValues.SetCount(80, 200);
  form.StatusRepaint();
  form.SetBusy(true);
  ok &= Save(form, dir, "busy");
  form.SetBusy(false);

  // A real run over two pictures, grabbed while their pair waits for a
  // decision. The folder has a fixed name, so the pictures come out the same
  // on every machine.
  QDir temp(QDir::tempPath() + QStringLiteral("/velmora-screenshots"));
  temp.removeRecursively();
  const QDir photos(temp.filePath(QStringLiteral("Фото")));
  QDir().mkpath(photos.path());
  ok &= Seaside(false).save(photos.filePath(QStringLiteral("море.jpg")), "JPG", 92);
  ok &= Seaside(true).save(photos.filePath(QStringLiteral("море_обработано.jpg")), "JPG", 75);
  // A fixed date too, for the groups page's column.
  for (const QString name : {QStringLiteral("море.jpg"), QStringLiteral("море_обработано.jpg")}) {
    QFile file(photos.filePath(name));
    ok &= file.open(QIODevice::ReadWrite) &&
          file.setFileTime(QDateTime(QDate(2026, 6, 1), QTime(10, 0)), QFileDevice::FileModificationTime);
  }
  form.Images->Clear();
  form.WMDropFiles({QFile::encodeName(photos.path()).toStdString()});
  form.sbCh2->click();
  form.bGo->click();
  if (!SpinUntil([&] { return form.Pair.AwaitingDecision || !form.Run().Active(); }) ||
      !form.Pair.AwaitingDecision) {
    std::fprintf(stderr, "the run found no pair\n");
    return 1;
  }
  ok &= Save(form, dir, "duplicates");
  form.review().TogglePictureFit();
  // The smooth pictures are made on the loader's threads: shown once they come.
  const auto smooth = [&] {
    return form.review().Image1->Picture() == velmora::ui::FitPicture(form.review().PairBitmap1, form.review().Image1->size()) &&
           form.review().Image2->Picture() == velmora::ui::FitPicture(form.review().PairBitmap2, form.review().Image2->size());
  };
  if (!SpinUntil(smooth)) {
    std::fprintf(stderr, "the whole pictures did not come\n");
    return 1;
  }
  ok &= Save(form, dir, "duplicates-fit");
  form.review().TogglePictureFit();
  if (sizes) {
    // The same page at other sizes of the window, to look over its layout.
    for (const QSize size : {QSize(684, 400), QSize(684, 450), QSize(1400, 900)}) {
      form.resize(size);
      const QByteArray name = QByteArray("duplicates-") + QByteArray::number(size.width()) + "x" +
                              QByteArray::number(size.height());
      ok &= Save(form, dir, name.constData());
    }
    form.resize(684, 505);
  }
  form.review().bOk->click();
  SpinUntil([&] { return !form.Run().Active(); });
  ok &= Save(form, dir, "run-end");

  // The same two files found as a group, the reference above its copy.
  form.bGroups->click();
  if (!SpinUntil([&] { return !form.Run().Active() && form.pcMain->currentWidget() == form.tshGroups; })) {
    std::fprintf(stderr, "the groups did not come\n");
    return 1;
  }
  form.tvGroups->expandAll();
  auto* groups = static_cast<velmora::ui::GroupsModel*>(form.tvGroups->model());
  if (!SpinUntil([&] { return groups->Thumbnails().HeldCount() == 2; })) {
    std::fprintf(stderr, "the thumbnails did not come\n");
    return 1;
  }
  ok &= Save(form, dir, "groups");

  // The open dialog, in the window's language as Qt's own words are.
  {
    const std::unique_ptr<QFileDialog> dialog =
        velmora::ui::MakeOpenDialog(&form, form.Separator());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(photos.path());
    dialog->resize(780, 440);
    dialog->show();
    QCoreApplication::processEvents();
    const QString file = dir.filePath(QStringLiteral("screenshot-open-dialog.png"));
    ok &= dialog->grab().save(file);
    std::printf("%s\n", qPrintable(file));
  }
  temp.removeRecursively();
  return ok ? 0 : 1;
}
