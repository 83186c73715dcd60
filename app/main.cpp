// Starts the program: the application object with its title, the main
// window, and the event loop until the window is closed.

#include <QApplication>
#include <QMessageBox>

#include <exception>
#include <memory>

#include "ui/error_report.h"
#include "ui/main_form.h"
#include "ui/pictures.h"
#include "ui/translations.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  velmora::ui::InstallQtTranslations(app);
  const QString title = QString::fromUtf8(velmora::kProgramTitle);
  QApplication::setApplicationName(title);
  QApplication::setApplicationDisplayName(title);
  QApplication::setDesktopFileName(QStringLiteral("velmora"));
  QApplication::setWindowIcon(velmora::ui::ProgramIcon());

  auto form = std::make_unique<TMainForm>();
  form->show();
  int code = 0;
  try {
    code = QApplication::exec();
  } catch (const std::exception& e) {
    // Handlers report their own errors; this only catches what slipped past them.
    velmora::ui::ShowErrorBox(nullptr, velmora::ui::ErrorReportText(QString::fromUtf8(e.what())));
    code = 1;
  }
  form.reset();
  return code;
}
