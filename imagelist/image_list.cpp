/*
 * Keeps the image list's rows in a vector and reports every change to an optional observer as a
 * Begin/End pair with inclusive row ranges, so a view can follow it. RemoveFlagged opens a gap in
 * the vector while it works. Slot maps a row to its slot around that gap. CloseGap erases the gap
 * and sets both ends back to zero.
 */
#include "imagelist/image_list.h"

#include <iterator>

#include <stdexcept>
#include <utility>

namespace velmora {

ImageList::ImageList() = default;
ImageList::~ImageList() = default;

void ImageList::Append(ImageEntry entry) {
  // An entry without a store gets an empty one, so every row has a store.
  if (!entry.Data) entry.Data = std::make_unique<SignatureStore>();
  const int row = Count();
  if (observer_) observer_->BeginInsert(row, row);
  entries_.push_back(std::move(entry));
  if (observer_) observer_->EndInsert();
}

void ImageList::Append(std::vector<ImageEntry>&& entries) {
  if (entries.empty()) return;
  for (ImageEntry& entry : entries) {
    if (!entry.Data) entry.Data = std::make_unique<SignatureStore>();
  }
  const int first = Count();
  // The range is inclusive: three entries appended to five rows report rows 5 to 7.
  if (observer_) observer_->BeginInsert(first, first + static_cast<int>(entries.size()) - 1);
  entries_.insert(entries_.end(), std::make_move_iterator(entries.begin()),
                  std::make_move_iterator(entries.end()));
  if (observer_) observer_->EndInsert();
}

size_t ImageList::Slot(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("image list row out of range");
  const auto row = static_cast<size_t>(index);
  // With gapBegin_ 1 and gapEnd_ 3, row 1 lies in slot 3. Outside RemoveFlagged both are zero and
  // rows equal slots.
  return row < gapBegin_ ? row : row + (gapEnd_ - gapBegin_);
}

void ImageList::Remove(int index) {
  (void)Slot(index);  // range check before telling the view
  if (observer_) observer_->BeginRemove(index, index);
  entries_.erase(entries_.begin() + index);
  if (observer_) observer_->EndRemove();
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
      // Flags {F,T,T,F}: row 0 stays, and rows 1 to 2 are reported removed, so the gap becomes
      // slots 1 to 3. Row 3 then moves to slot 1, and CloseGap erases slots 2 and 3.
      if (observer_) observer_->BeginRemove(first, first + static_cast<int>(runEnd - gapEnd_) - 1);
      for (size_t k = gapEnd_; k < runEnd; ++k) entries_[k].Data.reset();
      gapEnd_ = runEnd;
      if (observer_) observer_->EndRemove();
    }
  } catch (...) {
    // The kept and the unvisited rows remain, matching what the view was told.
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
  if (observer_) observer_->BeginReset();
  entries_.clear();
  if (observer_) observer_->EndReset();
}

void ImageList::Exchange(int first, int second) {
  if (first == second) return;
  std::swap(At(first), At(second));
  if (observer_) {
    observer_->Changed(first, first);
    observer_->Changed(second, second);
  }
}

void ImageList::DeleteImage(int index) {
  ImageEntry& entry = At(index);
  // Marking an entry twice signals the view only once.
  if (entry.Marked) return;
  entry.Marked = true;
  if (observer_) observer_->Changed(index, index);
}

void ImageList::PurgeDeleted() {
  std::vector<bool> marked(entries_.size());
  bool any = false;
  for (int i = 0; i < Count(); ++i) {
    if (At(i).IsMarked()) marked[static_cast<size_t>(i)] = any = true;
  }
  // Removes the marked rows in a single pass; does nothing when no row is marked.
  if (any) RemoveFlagged(marked);
}

}  // namespace velmora
