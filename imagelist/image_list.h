#pragma once
// The ordered list of pictures under consideration: never sorted, rows added
// only at the end. Plain data, no toolkit: the window shows it through a
// table model of its own (ui/image_list_model.h), told of every change by an
// observer.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/signature.h"
#include "imagelist/file_removal.h"
#include "imagelist/texts.h"

namespace velmora {

struct ImageEntry {
  // Full path as added (raw bytes of the native path).
  std::string Caption;
  // The file's size in bytes and the picture's size, as listed.
  std::uintmax_t Size = 0;
  int Width = 0;
  int Height = 0;
  // The file is gone or was deleted: the entry shows DeletedMarker instead of
  // its path, counts as having no file, and leaves at the next purge.
  bool Marked = false;
  // The entry's own signature store; never null for an entry in the list.
  std::unique_ptr<SignatureStore> Data = std::make_unique<SignatureStore>();
  // Where the file lay when it was listed; erase removes the name there only.
  FilePlace Place;

  bool IsMarked() const { return Marked; }
  // What the list shows and repeat removal compares: the path, or
  // DeletedMarker once marked (so all marked entries are alike).
  std::string_view ShownCaption() const {
    return Marked ? std::string_view(DeletedMarker) : std::string_view(Caption);
  }
  std::filesystem::path Path() const { return std::filesystem::path(Caption); }
};

// Told of every change of a list, in the order a table view needs: each
// Begin before the rows change, its End after.
class ImageListObserver {
 public:
  virtual void BeginInsert(int first, int last) {}
  virtual void EndInsert() {}
  virtual void BeginRemove(int first, int last) {}
  virtual void EndRemove() {}
  virtual void BeginReset() {}
  virtual void EndReset() {}
  // The fields of rows first..last changed in place.
  virtual void Changed(int first, int last) {}

 protected:
  ~ImageListObserver() = default;
};

class ImageList {
 public:
  ImageList();
  ~ImageList();
  ImageList(const ImageList&) = delete;
  ImageList& operator=(const ImageList&) = delete;

  // The one observer (the window's table model), or none.
  void SetObserver(ImageListObserver* observer) { observer_ = observer; }

  int Count() const { return static_cast<int>(entries_.size() - (gapEnd_ - gapBegin_)); }
  const ImageEntry& At(int index) const { return entries_[Slot(index)]; }
  ImageEntry& At(int index) { return entries_[Slot(index)]; }

  void Append(ImageEntry entry);
  // Appends the entries in order as one insertion of rows (none when empty).
  void Append(std::vector<ImageEntry>&& entries);
  // Removes the entry and releases its store; later entries move down by one.
  void Remove(int index);
  // Removes every entry whose flag is set (flags.size() == Count()) in one
  // linear pass, releasing their stores; the rest keep their order. The
  // observer hears one row removal per run of flagged rows, so a view's
  // selection of the surviving rows stays.
  void RemoveFlagged(const std::vector<bool>& flags);
  void Clear();
  // The two entries trade all four fields (caption, texts, store); the rows'
  // selection stays at their positions.
  void Exchange(int first, int second);
  // Marks the entry deleted: it shows DeletedMarker from now on. No file is touched.
  void DeleteImage(int index);
  // Removes every marked entry, releasing its store.
  void PurgeDeleted();

 private:
  // Position in entries_ of a row; throws std::out_of_range for a bad row.
  size_t Slot(int index) const;
  void CloseGap();

  std::vector<ImageEntry> entries_;
  ImageListObserver* observer_ = nullptr;
  // While RemoveFlagged compacts the list, entries_[gapBegin_, gapEnd_) are
  // dead slots that belong to no row; outside it the gap is empty.
  size_t gapBegin_ = 0;
  size_t gapEnd_ = 0;
};

}  // namespace velmora
