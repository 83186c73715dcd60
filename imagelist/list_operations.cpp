#include "imagelist/list_operations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace velmora {
namespace {

constexpr char kDupesStatus[] = "Поиск повторов в списке...";

// The outer walk of CheckDupes. Entries after i hold no repeats among
// themselves once the steps for them are done, so entry i has at most one
// later repeat: the one the table knows for its caption.
void RemoveRepeats(ImageList& list, BusyHost& host) {
  ProgressState& progress = host.Progress();
  const int n = list.Count();
  std::vector<bool> repeat(static_cast<size_t>(n));
  // Caption -> position of its one occurrence after the current step. The
  // views stay valid: nothing leaves the list until the walk is over.
  std::unordered_map<std::string_view, int> later;
  later.reserve(static_cast<size_t>(n));
  later.emplace(list.At(n - 1).Caption, n - 1);
  int removed = 0;
  for (int i = n - 2; i >= 0; --i) {
    const long double left = n - removed;
    progress.ProgressFraction = static_cast<double>(1.0L - (i + 1) / left);
    host.StatusRepaint();
    if (progress.StopRequested) continue;
    const auto [it, fresh] = later.try_emplace(list.At(i).Caption, i);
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

void CheckDupes(ImageList& list, BusyHost& host) {
  ProgressState& progress = host.Progress();
  host.SetBusy(true);
  host.ReLayout();
  progress.ProgressFraction = 0.0;
  progress.StatusText = kDupesStatus;
  host.StatusRepaint();
  if (!progress.StopRequested && list.Count() >= 2) RemoveRepeats(list, host);
  progress.ProgressFraction = 0.0;
  progress.StatusText.clear();
  host.SetBusy(false);
  host.StatusRepaint();
  host.CheckButtons();
}

bool DeleteFileName(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  // unlink() takes away the name itself and refuses a folder that has taken
  // the file's place since the check.
  return ::unlink(path.c_str()) == 0;
}

bool StrikeOut(ImageList& list, const std::vector<int>& selectedRows) {
  if (list.Count() == 0) return false;
  for (int row : LastToFirst(list, selectedRows)) list.DeleteImage(row);
  list.PurgeDeleted();
  return true;
}

void Erase(ImageList& list, const std::vector<int>& selectedRows) {
  const std::vector<int> rows = LastToFirst(list, selectedRows);
  if (rows.empty()) return;
  std::vector<bool> erased(static_cast<size_t>(list.Count()));
  for (int row : rows) {
    const ImageEntry& entry = list.At(row);
    // Failures (read-only file or folder, already gone) are not reported;
    // the entry goes anyway.
    if (!entry.IsMarked()) DeleteFileName(entry.Path());
    erased[static_cast<size_t>(row)] = true;
  }
  list.RemoveFlagged(erased);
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
