#pragma once
// The report of an error that escaped a handler: the exception's message with
// a full stop added when it lacks one, shown in a critical message box.

#include <QString>

#include <exception>
#include <functional>

#include <memory>

#include "ui/texts.h"
#include "velmora/version.h"

class QMessageBox;
class QWidget;

namespace velmora::ui {

QString ErrorReportText(const QString& message);

// The default way to show a report: a critical message box titled with the
// program's title, its text shown as plain text (a file name in it is data,
// never markup).
std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& text);
void ShowErrorBox(QWidget* parent, const QString& text);

// A tool tip that shows `text` as it is, line breaks kept: tool tips take
// anything that looks like markup for markup.
QString PlainToolTip(const QString& text);
// The same for a sentence or two, broken into lines at the tool tip's width.
QString WrappingToolTip(const QString& text);

// Runs `handler`; an exception it lets escape goes to `report` as the text of
// the error report and never unwinds further (Qt's signal machinery must not
// see it).
template <typename Handler>
void RunGuarded(const std::function<void(const QString&)>& report, Handler&& handler) noexcept {
  QString text;
  try {
    handler();
    return;
  } catch (const std::exception& e) {
    text = ErrorReportText(QString::fromUtf8(e.what()));
  } catch (...) {
    text = ErrorReportText(QString::fromUtf8(texts::kUnexpectedError));
  }
  try {
    if (report) report(text);
  } catch (...) {
    // Nothing sensible is left to do when even the report fails.
  }
}

}  // namespace velmora::ui
