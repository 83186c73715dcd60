#include "imagelist/image_list.h"

#include <stdexcept>
#include <utility>

#include "engine/display_name.h"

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

size_t ImageList::Slot(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("image list row out of range");
  const auto row = static_cast<size_t>(index);
  return row < gapBegin_ ? row : row + (gapEnd_ - gapBegin_);
}

void ImageList::Remove(int index) {
  (void)Slot(index);  // range check before telling the view
  beginRemoveRows(QModelIndex(), index, index);
  entries_.erase(entries_.begin() + index);
  endRemoveRows();
}

void ImageList::RemoveFlagged(const std::vector<bool>& flags) {
  if (flags.size() != entries_.size()) {
    throw std::invalid_argument("one removal flag per image list row is needed");
  }
  // Survivors slide down into [0, gapBegin_) while the rows still to visit
  // wait at [gapEnd_, n); the rows the view sees are the two ranges joined, so
  // every signal below describes the model exactly and the pass stays linear.
  const size_t n = entries_.size();
  try {
    while (gapEnd_ < n) {
      if (!flags[gapEnd_]) {
        if (gapBegin_ != gapEnd_) entries_[gapBegin_] = std::move(entries_[gapEnd_]);
        ++gapBegin_;
        ++gapEnd_;
        continue;
      }
      size_t runEnd = gapEnd_;
      while (runEnd < n && flags[runEnd]) ++runEnd;
      const int first = static_cast<int>(gapBegin_);
      beginRemoveRows(QModelIndex(), first, first + static_cast<int>(runEnd - gapEnd_) - 1);
      for (size_t k = gapEnd_; k < runEnd; ++k) entries_[k].Data.reset();
      gapEnd_ = runEnd;
      endRemoveRows();
    }
  } catch (...) {
    CloseGap();
    throw;
  }
  CloseGap();
}

void ImageList::CloseGap() {
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(gapBegin_),
                 entries_.begin() + static_cast<std::ptrdiff_t>(gapEnd_));
  gapBegin_ = gapEnd_ = 0;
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
  std::vector<bool> marked(entries_.size());
  bool any = false;
  for (int i = 0; i < Count(); ++i) {
    if (At(i).IsMarked()) marked[static_cast<size_t>(i)] = any = true;
  }
  if (any) RemoveFlagged(marked);
}

int ImageList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

int ImageList::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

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
  return QString::fromStdString(DisplayName(caption));
}

}  // namespace velmora
