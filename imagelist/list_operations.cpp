#include "imagelist/list_operations.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace velmora {
namespace {

// The outer walk of CheckDupes. Entries after i hold no repeats among
// themselves once the steps for them are done, so entry i has at most one
// later repeat: the one the table knows for its caption.
void RemoveRepeats(ImageList& list, BusyHost& host, const StopToken& stop) {
  ProgressState& progress = host.Progress();
  const int n = list.Count();
  std::vector<bool> repeat(static_cast<size_t>(n));
  // Caption -> position of its one occurrence after the current step. The
  // views stay valid: nothing leaves the list until the walk is over.
  std::unordered_map<std::string_view, int> later;
  later.reserve(static_cast<size_t>(n));
  later.emplace(list.At(n - 1).ShownCaption(), n - 1);
  int removed = 0;
  for (int i = n - 2; i >= 0; --i) {
    const long double left = n - removed;
    progress.ProgressFraction = static_cast<double>(1.0L - (i + 1) / left);
    host.StatusRepaint();
    if (stop.Requested()) continue;
    const auto [it, fresh] = later.try_emplace(list.At(i).ShownCaption(), i);
    if (!fresh) {
      repeat[static_cast<size_t>(it->second)] = true;
      ++removed;
      it->second = i;
    }
    host.PumpEvents();
    if (list.Count() != n) throw std::logic_error("the image list changed during CheckDupes");
  }
  if (removed > 0) list.RemoveFlagged(repeat);
}

// Valid selected rows, each once, from the last to the first.
std::vector<int> LastToFirst(const ImageList& list, std::vector<int> rows) {
  std::erase_if(rows, [&](int row) { return row < 0 || row >= list.Count(); });
  std::sort(rows.begin(), rows.end(), std::greater<>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

}  // namespace

void CheckDupes(ImageList& list, BusyHost& host, const StopToken& stop) {
  ProgressState& progress = host.Progress();
  host.SetBusy(true);
  host.ReLayout();
  progress.ProgressFraction = 0.0;
  progress.SetCount(0, 0);
  progress.StatusText = texts::kRepeatSearchStatus;
  host.StatusRepaint();
  if (!stop.Requested() && list.Count() >= 2) RemoveRepeats(list, host, stop);
  progress.ProgressFraction = 0.0;
  progress.StatusText.clear();
  host.SetBusy(false);
  host.StatusRepaint();
  host.CheckButtons();
}

bool StrikeOut(ImageList& list, const std::vector<int>& selectedRows) {
  if (list.Count() == 0) return false;
  for (int row : LastToFirst(list, selectedRows)) list.DeleteImage(row);
  list.PurgeDeleted();
  return true;
}

EraseResult Erase(ImageList& list, const std::vector<int>& selectedRows, Disposal disposal) {
  EraseResult result;
  const std::vector<int> rows = LastToFirst(list, selectedRows);
  if (rows.empty()) return result;
  std::vector<bool> erased(static_cast<size_t>(list.Count()));
  for (int row : rows) {
    const ImageEntry& entry = list.At(row);
    if (!entry.IsMarked()) {
      // A row listed by hand, not by the add step, is placed as it lies now;
      // without a folder to lie in, its file is gone.
      const FilePlace place = entry.Place.Folder.empty() ? PlaceOf(entry.Path()) : entry.Place;
      if (!place.Folder.empty()) {
        RemovalResult removal = RemoveListedFile(place, disposal);
        if (removal.Removed) ++result.Removed;
        if (!removal.Reason.empty())
          result.Kept.push_back({entry.Caption, std::move(removal.Reason)});
      }
    }
    erased[static_cast<size_t>(row)] = true;  // the entry goes whatever became of its file
  }
  list.RemoveFlagged(erased);
  // Named in list order, as the user sees the rows.
  std::reverse(result.Kept.begin(), result.Kept.end());
  return result;
}

std::string EraseReport(const EraseResult& result, Disposal disposal) {
  std::string text = disposal == Disposal::ToTrash ? texts::kErasedToTrash : texts::kErasedForGood;
  text += std::to_string(result.Removed);
  text += '.';
  if (!result.Kept.empty()) text += "\n\n" + ProblemReport(texts::kEraseReportHeading, result.Kept);
  return text;
}

std::optional<std::filesystem::path> SelectForPreview(ImageList& list, int row) {
  if (row < 0 || row >= list.Count() || list.At(row).IsMarked()) return std::nullopt;
  std::filesystem::path path = list.At(row).Path();
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return path;
  list.DeleteImage(row);
  return std::nullopt;
}

std::optional<std::filesystem::path> OpenTarget(const ImageList& list,
                                                const std::vector<int>& selectedRows) {
  const std::vector<int> rows = LastToFirst(list, selectedRows);
  if (rows.empty() || list.At(rows.back()).IsMarked()) return std::nullopt;
  return list.At(rows.back()).Path();
}

}  // namespace velmora
