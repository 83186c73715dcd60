// Renders each page of the real window offscreen into PNG files:
// velmora_screenshots [output folder, default "docs"].

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QProgressBar>
#include <QTableView>

#include <cstdio>

#include "engine/number_format.h"
#include "ui/main_form.h"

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
    e.SubItems[0] = velmora::SizeText(r.bytes, ",");
    e.SubItems[1] = velmora::DimensionsText(r.w, r.h);
    list.Append(std::move(e));
  }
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
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs"));
  if (!dir.exists() && !QDir().mkpath(dir.path())) return 1;

  TMainForm form;
  form.show();
  AddSampleRows(*form.Images);
  form.CheckButtons();
  form.lvImages->selectRow(1);

  bool ok = true;
  form.pcMain->setCurrentWidget(form.tshFiles);
  ok &= Save(form, dir, "files");
  form.pcMain->setCurrentWidget(form.tshProcess);
  form.pcProcessMode->setCurrentWidget(form.tshPQuick);
  ok &= Save(form, dir, "process");
  form.pcProcessMode->setCurrentWidget(form.tshPExpert);
  ok &= Save(form, dir, "expert");
  form.pcMain->setCurrentWidget(form.tshResult);
  ok &= Save(form, dir, "duplicates");
  form.pcMain->setCurrentWidget(form.tshAbout);
  ok &= Save(form, dir, "about");

  // The busy panel over the file list, part way through a long operation.
  form.pcMain->setCurrentWidget(form.tshFiles);
  form.ProgressValues.StatusText = "Вычисление визуальных коэффициентов...";
  form.ProgressValues.ProgressFraction = 0.4;
  form.StatusRepaint();
  form.SetBusy(true);
  ok &= Save(form, dir, "busy");
  form.SetBusy(false);
  return ok ? 0 : 1;
}
