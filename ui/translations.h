#pragma once
// Qt's own words in the window's language: the file dialog, the buttons of
// message boxes, the context menu of an edit box. The window itself speaks
// Russian; so does Qt once its Russian translation is loaded.

class QCoreApplication;
class QTranslator;

namespace velmora::ui {

// Loads Qt's Russian translation (Debian's qt6-translations-l10n) into the
// application; the translator belongs to the application. nullptr when it is
// not installed: Qt then speaks English.
QTranslator* InstallQtTranslations(QCoreApplication& app);

}  // namespace velmora::ui
