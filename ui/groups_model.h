#pragma once
// The groups page's table: one row per file, each group's reference first
// (its rows in bold, "лучшая" in place of a score), the groups told apart by
// their background. The first column holds the mark (a check box), the
// thumbnail and the path; then dimensions, size, date and the score with
// the reference. Thumbnails come from ThumbnailLoader as they are made.

#include <QAbstractTableModel>
#include <QImage>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "search/file_groups.h"
#include "ui/thumbnails.h"

namespace velmora::ui {

class GroupsModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Row {
    int Group = 0;
    int File = 0;
    double Score = 0.0;
    bool Reference = false;
  };
  enum Column { kFile, kDimensions, kSize, kDate, kScore, kColumns };

  // `marksChanged`: after every change of a mark made through the table.
  GroupsModel(FoundGroups& groups, std::string separator, std::function<void()> marksChanged,
              QObject* parent);

  // The groups were made anew: every row again.
  void Reload();
  // Marks changed outside the table (the marking commands).
  void MarksChanged();
  // Row `row`'s mark turned over.
  void Toggle(int row);
  const Row& RowAt(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  ThumbnailLoader& Thumbnails() { return *thumbnails_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const ListedFile& FileOf(const Row& row) const;
  void ThumbnailCame(const std::string& path);

  FoundGroups& groups_;
  const std::string separator_;
  std::function<void()> marksChanged_;
  std::vector<Row> rows_;
  std::unordered_map<std::string, int> rowOfPath_;
  ThumbnailLoader* thumbnails_;
  QImage placeholder_;  // until a thumbnail comes, so rows keep their height
};

}  // namespace velmora::ui
