/*
 * Builds the dialog for choosing existing picture files. The FileColumns proxy model rewrites only
 * the display text of the Size, Type and Modified columns of the dialog's file system model. It
 * does this with the program's size format and separator, its own type texts and a fixed Russian
 * date format. MakeOpenDialog installs that proxy and then widens those three header sections to
 * fit their widest expected text.
 */
#include "ui/open_dialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>

#include "engine/number_format.h"
#include "imagelist/adding.h"
#include "ui/main_form.h"
#include "ui/texts.h"

namespace velmora::ui {

namespace {

// QFileSystemModel's columns.
enum Column { kName, kSize, kType, kModified };

}  // namespace

FileColumns::FileColumns(std::string decimalSeparator, QObject* parent)
    : QIdentityProxyModel(parent), separator_(std::move(decimalSeparator)) {}

QVariant FileColumns::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  // Other models, other roles and the Name column pass straight through to the identity proxy.
  if (!files || role != Qt::DisplayRole || index.column() == kName) {
    return QIdentityProxyModel::data(index, role);
  }
  // The file system model's queries take source indexes, so the proxy index is mapped first.
  const QModelIndex source = mapToSource(index);
  const bool folder = files->isDir(source);
  switch (index.column()) {
    case kSize:
      if (folder) return QString();
      return QString::fromStdString(
          SizeText(static_cast<std::uint64_t>(files->size(source)), separator_));
    case kType:
      if (folder) return QString::fromUtf8(texts::kFolderType);
      // The JPEG-or-other choice depends only on IsJpegName applied to the file's full path.
      return QString::fromUtf8(IsJpegName(files->filePath(source).toStdString())
                                   ? texts::kJpegFileType
                                   : texts::kOtherFileType);
    case kModified:
      // The fixed locale and pattern make the text independent of the process locale.
      return QLocale(QLocale::Russian, QLocale::Russia)
          .toString(files->lastModified(source), QStringLiteral("dd.MM.yyyy HH:mm"));
    default:
      return QIdentityProxyModel::data(index, role);
  }
}

std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent, const std::string& separator) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setNameFilters(
      {QString::fromUtf8(texts::kJpegFilesFilter), QString::fromUtf8(texts::kAllFilesFilter)});
  dialog->setOption(QFileDialog::ReadOnly, false);
  // Only Qt's own dialog takes the columns; a desktop's native one keeps its own.
  dialog->setProxyModel(new FileColumns(separator, dialog.get()));
  // Wide enough for the longest texts of the three columns and for names.
  dialog->resize(dialog->sizeHint().expandedTo(QSize(760, 440)));
  // If no tree view has that object name, the columns keep their default widths.
  if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    const QFontMetrics metrics(view->font());
    // For example, a 90 px widest text with a 7 px average character gives a 111 px section.
    const int pad = 3 * metrics.averageCharWidth();
    const auto fit = [&](int column, const QString& widest) {
      view->header()->resizeSection(column, metrics.horizontalAdvance(widest) + pad);
    };
    fit(kSize, QString::fromUtf8(texts::kWidestSize));
    fit(kType, QString::fromUtf8(texts::kJpegFileType));
    // A pattern of digits with the same shape as the date format measures the widest date.
    fit(kModified, QStringLiteral("00.00.0000 00:00"));
  }
  return dialog;
}

}  // namespace velmora::ui
