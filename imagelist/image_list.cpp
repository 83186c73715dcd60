#include "imagelist/image_list.h"

#include <QFile>

#include <utility>

namespace velmora {

ImageList::ImageList(QObject* parent) : QAbstractTableModel(parent) {}
ImageList::~ImageList() = default;

void ImageList::Append(ImageEntry entry) {
  if (!entry.Data) entry.Data = std::make_unique<SignatureStore>();
  const int row = Count();
  beginInsertRows(QModelIndex(), row, row);
  entries_.push_back(std::move(entry));
  endInsertRows();
}

void ImageList::Remove(int index) {
  (void)At(index);  // range check before telling the view
  beginRemoveRows(QModelIndex(), index, index);
  entries_.erase(entries_.begin() + index);
  endRemoveRows();
}

void ImageList::Clear() {
  if (entries_.empty()) return;
  beginResetModel();
  entries_.clear();
  endResetModel();
}

void ImageList::Exchange(int first, int second) {
  if (first == second) return;
  std::swap(At(first), At(second));
  emit dataChanged(index(first, 0), index(first, 2));
  emit dataChanged(index(second, 0), index(second, 2));
}

void ImageList::SetCaption(int index, std::string caption) {
  At(index).Caption = std::move(caption);
  emit dataChanged(this->index(index, 0), this->index(index, 0));
}

void ImageList::DeleteImage(int index) {
  if (At(index).IsMarked()) return;
  SetCaption(index, DeletedMarker);
}

void ImageList::PurgeDeleted() {
  for (int i = Count() - 1; i >= 0; --i) {
    if (At(i).IsMarked()) Remove(i);
  }
}

int ImageList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

int ImageList::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant ImageList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count() || role != Qt::DisplayRole) return {};
  const ImageEntry& e = At(index.row());
  switch (index.column()) {
    case 0:
      return DisplayCaption(e.Caption);
    case 1:
      return QString::fromStdString(e.SubItems[0]);
    case 2:
      return QString::fromStdString(e.SubItems[1]);
    default:
      return {};
  }
}

QVariant ImageList::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0:
      return QStringLiteral("Имя файла");
    case 1:
      return QStringLiteral("Размер файла");
    case 2:
      return QStringLiteral("Размеры рисунка");
    default:
      return {};
  }
}

Qt::ItemFlags ImageList::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QString DisplayCaption(const std::string& caption) {
  return QFile::decodeName(QByteArray::fromStdString(caption));
}

}  // namespace velmora
