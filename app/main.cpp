// Starts the program: the application object with its title, the signature
// cache, the main window, and the event loop until the window is closed.
//
//   velmora [--no-cache]

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <memory>

#include "cache/signature_cache.h"
#include "ui/error_report.h"
#include "ui/main_form.h"
#include "ui/pictures.h"
#include "ui/remembered_state.h"
#include "ui/translations.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);  // takes the toolkit's own options out of the list
  const QStringList arguments = QApplication::arguments().mid(1);
  const bool useCache = !arguments.contains(QStringLiteral("--no-cache"));
  if (arguments.size() != (useCache ? 0 : 1)) {
    std::fprintf(stderr, "usage: velmora [--no-cache]\n");
    return arguments.contains(QStringLiteral("--help")) ? 0 : 2;
  }
  velmora::ui::InstallQtTranslations(app);
  const QString title = QString::fromUtf8(velmora::kProgramTitle);
  QApplication::setApplicationName(title);
  QApplication::setApplicationDisplayName(title);
  QApplication::setDesktopFileName(QStringLiteral("velmora"));
  QApplication::setWindowIcon(velmora::ui::ProgramIcon());

  // A cache that cannot be used says so in one line on stderr and is left
  // aside; the program works the same without it.
  velmora::RunOptions runOptions;
  if (useCache) {
    runOptions.Cache = velmora::SignatureCache::Open(velmora::SignatureCache::DefaultFile());
  }
  auto form = std::make_unique<TMainForm>(runOptions);
  runOptions = {};  // the window holds the cache alone, and it closes after the window
  // Its place, the fit view and the last settings, as the last launch left them.
  form->Remember(velmora::ui::RememberedState(velmora::ui::RememberedState::DefaultFile()));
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
