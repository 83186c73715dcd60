#include "ui/error_report.h"

#include <QMessageBox>

namespace velmora::ui {

QString ErrorReportText(const QString& message) {
  if (message.isEmpty() || message.endsWith(QLatin1Char('.'))) return message;
  return message + QLatin1Char('.');
}

void ShowErrorBox(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QString::fromUtf8(kProgramTitle), text);
}

}  // namespace velmora::ui
