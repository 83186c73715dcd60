/*
 * Turns an escaped error's message into report text, shows it in a modal critical box titled with
 * the program's title, and escapes text for tool tips so it shows literally.
 */
#include "ui/error_report.h"

#include <QMessageBox>
#include <QTextDocument>

namespace velmora::ui {

QString ErrorReportText(const QString& message) {
  // An empty message stays empty; "Disk full" becomes "Disk full.", while "Disk full." is kept as
  // it is.
  if (message.isEmpty() || message.endsWith(QLatin1Char('.'))) return message;
  return message + QLatin1Char('.');
}

std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& text) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Critical,
                                           QString::fromUtf8(velmora::kProgramTitle), text,
                                           QMessageBox::Ok, parent);
  // Plain text keeps a file name such as "<b>a.jpg" shown as typed.
  box->setTextFormat(Qt::PlainText);
  return box;
}

void ShowErrorBox(QWidget* parent, const QString& text) {
  MakeErrorBox(parent, text)->exec();
}

QString PlainToolTip(const QString& text) {
  // Empty text stays empty rather than being wrapped in markup.
  return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

QString WrappingToolTip(const QString& text) {
  return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace velmora::ui
