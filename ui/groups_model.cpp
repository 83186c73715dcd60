/*
 * Presents FoundGroups as a flat table. Reload lists each group's reference row followed by its
 * other files, and records which row shows each path so a thumbnail's arrival repaints only that
 * row. Marks live in FoundGroups, not in the rows. Toggle and setData write them there, announce
 * the changed cell and then call the marksChanged callback, while MarksChanged only repaints after
 * changes made elsewhere. data reads every value fresh through FileOf.
 */
#include "ui/groups_model.h"

#include <QBrush>
#include <QDateTime>
#include <QFont>

#include "engine/number_format.h"
#include "ui/controls.h"
#include "ui/error_report.h"
#include "ui/image_list_model.h"
#include "ui/texts.h"

namespace velmora::ui {

GroupsModel::GroupsModel(FoundGroups& groups, std::string separator,
                         std::function<void()> marksChanged, QObject* parent)
    : QAbstractTableModel(parent),
      groups_(groups),
      separator_(std::move(separator)),
      marksChanged_(std::move(marksChanged)),
      thumbnails_(
          new ThumbnailLoader([this](const std::string& path) { ThumbnailCame(path); }, this)),
      placeholder_(ThumbnailLoader::kSide, ThumbnailLoader::kSide, QImage::Format_RGB32) {
  placeholder_.fill(QColor(224, 224, 224));
}

void GroupsModel::Reload() {
  beginResetModel();
  rows_.clear();
  rowOfPath_.clear();
  const std::vector<FileGroup>& groups = groups_.Groups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // The reference row gets score 1.0 and Reference set; data shows the reference mark instead of
    // that score.
    rows_.push_back({static_cast<int>(g), groups[g].Reference, 1.0, true});
    for (const GroupedFile& o : groups[g].Others) {
      rows_.push_back({static_cast<int>(g), o.File, o.Score, false});
    }
  }
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    // A path listed in more than one row maps to the later row.
    rowOfPath_[FileOf(rows_[r]).Path] = static_cast<int>(r);
  }
  endResetModel();
}

void GroupsModel::MarksChanged() {
  // Covers every row of the file column with no role list, so check boxes and text both refresh;
  // an empty table emits nothing because row 0 would be invalid.
  if (!rows_.empty()) emit dataChanged(index(0, kFile), index(rowCount() - 1, kFile));
}

void GroupsModel::Toggle(int row) {
  if (row < 0 || row >= rowCount()) return;
  const Row& r = rows_[static_cast<std::size_t>(row)];
  // The current mark is read and inverted, so the call flips whatever state FoundGroups holds.
  groups_.SetMarked(r.File, !FileOf(r).Marked);
  emit dataChanged(index(row, kFile), index(row, kFile), {Qt::CheckStateRole});
  if (marksChanged_) marksChanged_();
}

const ListedFile& GroupsModel::FileOf(const Row& row) const {
  return groups_.Files()[static_cast<std::size_t>(row.File)];
}

void GroupsModel::ThumbnailCame(const std::string& path) {
  const auto at = rowOfPath_.find(path);
  // Thumbnails for paths that are no longer in the table, as after a Reload, are ignored.
  if (at == rowOfPath_.end()) return;
  emit dataChanged(index(at->second, kFile), index(at->second, kFile), {Qt::DecorationRole});
}

int GroupsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int GroupsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant GroupsModel::data(const QModelIndex& index, int role) const {
  // Rows past the end yield an empty value instead of indexing outside rows_.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& r = rows_[static_cast<std::size_t>(index.row())];
  const ListedFile& f = FileOf(r);
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kFile:
          return DisplayCaption(f.Path);
        case kDimensions:
          return QString::fromStdString(DimensionsText(f.Width, f.Height));
        case kSize:
          return QString::fromStdString(SizeText(f.Size, separator_));
        case kDate:
          // Nanoseconds become milliseconds since the epoch for QDateTime.
          return QDateTime::fromMSecsSinceEpoch(f.ModifiedNs / 1'000'000)
              .toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        case kScore:
          return r.Reference ? QString::fromUtf8(texts::kReferenceMark)
                             : QString::fromStdString(FormatScore(r.Score, separator_));
        default:
          return {};
      }
    case Qt::CheckStateRole:
      // The state is read from FoundGroups on every call, so marks set elsewhere show after
      // MarksChanged.
      if (index.column() == kFile) return f.Marked ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::DecorationRole:
      if (index.column() != kFile) return {};
      // Until Get gives a non-null image, the placeholder keeps the decoration at thumbnail size.
      if (QImage picture = thumbnails_->Get(f.Path); !picture.isNull()) return picture;
      return placeholder_;
    case Qt::FontRole:
      if (r.Reference) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    case Qt::BackgroundRole:
      // Every other group on a tinted ground, so that groups stand apart.
      if (r.Group % 2 == 1) return QBrush(QColor(232, 238, 247));
      return {};
    case Qt::ToolTipRole:
      if (index.column() == kFile) return PlainToolTip(DisplayCaption(f.Path));
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() != kFile) return int(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

bool GroupsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != kFile || role != Qt::CheckStateRole) return false;
  const Row& r = rows_[static_cast<std::size_t>(index.row())];
  // Only Qt::Checked sets the mark; unchecked or partial values clear it.
  groups_.SetMarked(r.File, value.value<Qt::CheckState>() == Qt::Checked);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  if (marksChanged_) marksChanged_();
  return true;
}

QVariant GroupsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kFile:
      return QString::fromUtf8(texts::kGroupFileColumn);
    case kDimensions:
      return QString::fromUtf8(texts::kDimensionsColumn);
    case kSize:
      return QString::fromUtf8(texts::kSizeColumn);
    case kDate:
      return QString::fromUtf8(texts::kGroupDateColumn);
    case kScore:
      return QString::fromUtf8(texts::kGroupScoreColumn);
    default:
      return {};
  }
}

Qt::ItemFlags GroupsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // Only the file column carries a check box, matching the column test in setData.
  if (index.column() == kFile) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

}  // namespace velmora::ui
