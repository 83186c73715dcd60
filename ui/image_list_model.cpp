/*
 * Presents the ImageList as a flat three-column Qt table of caption, size and dimensions. Each
 * cell is read from the list when the view asks for it. The only thing cached is the decimal
 * separator, taken once at construction. The model registers itself as the list's observer for its
 * whole lifetime. The list's Begin/End and Changed calls become Qt's row-insert, row-remove, reset
 * and dataChanged notifications, which keep the view in step with each change.
 */
#include "ui/image_list_model.h"

#include "engine/display_name.h"
#include "engine/number_format.h"
#include "ui/controls.h"
#include "ui/error_report.h"
#include "ui/texts.h"

namespace velmora::ui {

ImageListModel::ImageListModel(ImageList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list), separator_(LocaleSeparator()) {
  // From here on the list reports its changes to this model.
  list_.SetObserver(this);
}

ImageListModel::~ImageListModel() {
  // Unregisters so the list cannot call into a model that no longer exists.
  list_.SetObserver(nullptr);
}

int ImageListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means an item's children; the table is flat, so there are none.
  return parent.isValid() ? 0 : list_.Count();
}

int ImageListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant ImageListModel::data(const QModelIndex& index, int role) const {
  // Rejects an index whose row is past the list's current count, returning an empty value.
  if (!index.isValid() || index.row() >= list_.Count()) return {};
  const ImageEntry& e = list_.At(index.row());
  // A long path loses its middle in the row; its tool tip has it whole.
  if (role == Qt::ToolTipRole && index.column() == 0) {
    return PlainToolTip(DisplayCaption(e.ShownCaption()));
  }
  // Only the tool tip of column 0 and the display role carry text; every other role gets an empty
  // value.
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0:
      return DisplayCaption(e.ShownCaption());
    case 1:
      return QString::fromStdString(SizeText(e.Size, separator_));
    case 2:
      return QString::fromStdString(DimensionsText(e.Width, e.Height));
    default:
      return {};
  }
}

QVariant ImageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0:
      return QString::fromUtf8(texts::kNameColumn);
    case 1:
      return QString::fromUtf8(texts::kSizeColumn);
    case 2:
      return QString::fromUtf8(texts::kDimensionsColumn);
    default:
      return {};
  }
}

Qt::ItemFlags ImageListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Qt requires these pairs around the list's change: Begin before the rows change, End after.
void ImageListModel::BeginInsert(int first, int last) {
  beginInsertRows(QModelIndex(), first, last);
}
void ImageListModel::EndInsert() {
  endInsertRows();
}
void ImageListModel::BeginRemove(int first, int last) {
  beginRemoveRows(QModelIndex(), first, last);
}
void ImageListModel::EndRemove() {
  endRemoveRows();
}
void ImageListModel::BeginReset() {
  beginResetModel();
}
void ImageListModel::EndReset() {
  endResetModel();
}
void ImageListModel::Changed(int first, int last) {
  // Covers columns 0 to 2, so every cell of rows first..last is refreshed.
  emit dataChanged(index(first, 0), index(last, 2));
}

QString DisplayCaption(std::string_view caption) {
  return QString::fromStdString(DisplayName(caption));
}

}  // namespace velmora::ui
