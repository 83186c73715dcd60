#pragma once
// The ordered list of pictures under consideration. It is both the data the
// operations work on and the model that lvImages shows: three columns, never
// sorted, rows added only at the end.

#include <QAbstractTableModel>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/signature.h"
#include "imagelist/file_removal.h"

namespace velmora {

// Caption of an entry whose file is gone or was deleted.
inline constexpr char DeletedMarker[] = "Deleted";

struct ImageEntry {
  // Full path as added (raw bytes of the native path), or DeletedMarker.
  std::string Caption;
  // [0] size text, [1] dimensions text; UTF-8.
  std::string SubItems[2];
  // The entry's own signature store; never null for an entry in the list.
  std::unique_ptr<SignatureStore> Data = std::make_unique<SignatureStore>();
  // Where the file lay when it was listed; erase removes the name there only.
  FilePlace Place;

  bool IsMarked() const { return Caption == DeletedMarker; }
  std::filesystem::path Path() const { return std::filesystem::path(Caption); }
};

class ImageList : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ImageList(QObject* parent = nullptr);
  ~ImageList() override;

  int Count() const { return static_cast<int>(entries_.size() - (gapEnd_ - gapBegin_)); }
  const ImageEntry& At(int index) const { return entries_[Slot(index)]; }
  ImageEntry& At(int index) { return entries_[Slot(index)]; }

  void Append(ImageEntry entry);
  // Removes the entry and releases its store; later entries move down by one.
  void Remove(int index);
  // Removes every entry whose flag is set (flags.size() == Count()) in one
  // linear pass, releasing their stores; the rest keep their order. The view
  // hears one row removal per run of flagged rows, so its selection of the
  // surviving rows stays.
  void RemoveFlagged(const std::vector<bool>& flags);
  void Clear();
  // The two entries trade all four fields (caption, texts, store); the rows'
  // selection stays at their positions.
  void Exchange(int first, int second);
  // Sets the caption (for instance to DeletedMarker) and updates the view.
  void SetCaption(int index, std::string caption);

  // Marks the entry deleted: its caption becomes DeletedMarker. No file is touched.
  void DeleteImage(int index);
  // Removes every marked entry, releasing its store.
  void PurgeDeleted();

  // QAbstractTableModel
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // Position in entries_ of a row; throws std::out_of_range for a bad row.
  size_t Slot(int index) const;
  void CloseGap();

  std::vector<ImageEntry> entries_;
  // While RemoveFlagged compacts the list, entries_[gapBegin_, gapEnd_) are
  // dead slots that belong to no row; outside it the gap is empty.
  size_t gapBegin_ = 0;
  size_t gapEnd_ = 0;
};

// Caption for display: undecodable bytes and control characters of a path
// show as U+FFFD, so any name shows on one line.
QString DisplayCaption(const std::string& caption);

}  // namespace velmora
