#pragma once
// The open dialog of "Добавить файлы", in the window's language: its columns
// of sizes, types and dates are the program's own, not the process locale's.

#include <QIdentityProxyModel>

#include <memory>
#include <string>

class QFileDialog;
class QWidget;

namespace velmora::ui {

// Shows a file system model's files with the list's size text ("2271,47 Кб",
// the given decimal separator), a Russian type and the date and time in
// Russian numbers, whatever locale the process runs under.
class FileColumns : public QIdentityProxyModel {
  Q_OBJECT
 public:
  FileColumns(std::string decimalSeparator, QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  std::string separator_;
};

}  // namespace velmora::ui
