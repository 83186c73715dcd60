#include "imagelist/adding.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "engine/jpeg/jpeg_header.h"
#include "imagelist/list_operations.h"
#include "imagelist/pseudo_file_systems.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

bool EqualsUpperAscii(std::string_view text, std::string_view upper) {
  return std::equal(text.begin(), text.end(), upper.begin(), upper.end(), [](char c, char u) {
    return (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == u;
  });
}

bool IsJpegNameBytes(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot);
  if (extension.find('/') != std::string_view::npos) return false;
  return EqualsUpperAscii(extension, ".JPG") || EqualsUpperAscii(extension, ".JPEG");
}

// One folder of the scan: its sorted names and the next one to visit.
struct Frame {
  fs::path folder;
  std::vector<std::string> names;
  size_t next = 0;
};

std::vector<std::string> SortedNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error while listing ends the listing; what was read so far still counts.
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().native());
  }
  // std::string compares as unsigned bytes, so the order is the same on every
  // file system and independent of the locale.
  std::sort(names.begin(), names.end());
  return names;
}

void AddDroppedFile(ImageList& list, const fs::path& path, BusyHost& host,
                    const PassedOver& passedOver) {
  // The window stays responsive while a long header is read; a drop adds
  // every file whatever Stop says.
  std::optional<ImageEntry> entry = MakeImageEntry(path, [&] {
    host.PumpEvents();
    return true;
  });
  if (!entry) {
    if (passedOver) passedOver(path);
    return;
  }
  list.Append(std::move(*entry));
  host.PumpEvents();
  ProgressState& progress = host.Progress();
  progress.ProgressFraction = 0.0;
  progress.StatusText = texts::kDropAddStatus;
  host.StatusRepaint();
}

void AddDroppedPath(ImageList& list, const fs::path& path, BusyHost& host,
                    const PassedOver& passedOver) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_directory(status)) {
    ScanFolder(path, [&](const fs::path& file) { AddDroppedFile(list, file, host, passedOver); });
  } else if (fs::is_regular_file(status) && IsJpegName(path)) {
    AddDroppedFile(list, path, host, passedOver);
  } else if (passedOver) {
    passedOver(path);
  }
}

void FinishDrop(ImageList& list, BusyHost& host, const StopToken& stop) {
  host.SetBusy(false);
  host.ReLayout();
  host.Progress().ProgressFraction = 0.0;
  host.Progress().SetCount(0, 0);
  CheckDupes(list, host, stop);
}

}  // namespace

bool IsJpegName(const fs::path& path) {
  return IsJpegNameBytes(path.native());
}

std::optional<ImageEntry> MakeImageEntry(const fs::path& path,
                                         const std::function<bool()>& keepGoing) {
  try {
    std::error_code ec;
    // Opening a FIFO or a device for the header would block or read endlessly.
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    const std::optional<JpegHeader> header = ReadJpegHeader(path, keepGoing);
    if (!header) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, ec);
    // An empty file has no picture to compare; it would only fail later.
    if (ec || size == 0) return std::nullopt;
    ImageEntry entry;
    entry.Caption = path.native();
    entry.Place = PlaceOf(path);
    entry.Size = size;
    entry.Width = header->Width;
    entry.Height = header->Height;
    return entry;
  } catch (const std::exception&) {
    return std::nullopt;  // whatever went wrong with this file, the next one is tried
  }
}

void AddFromDialog(ImageList& list, const std::optional<std::vector<fs::path>>& chosen,
                   BusyHost& host, StopToken& stop, const PassedOver& passedOver) {
  if (chosen) {
    ProgressState& progress = host.Progress();
    stop.Clear();
    host.SetBusy(true);
    host.ReLayout();
    const size_t n = chosen->size();
    const auto keepGoing = [&] {
      host.PumpEvents();
      return !stop.Requested();
    };
    for (size_t k = 0; k < n && !stop.Requested(); ++k) {
      std::optional<ImageEntry> entry = MakeImageEntry((*chosen)[k], keepGoing);
      if (!entry) {
        if (passedOver && !stop.Requested()) passedOver((*chosen)[k]);
        continue;
      }
      list.Append(std::move(*entry));
      progress.ProgressFraction = static_cast<double>(k + 1) / static_cast<double>(n);
      progress.SetCount(static_cast<int>(k + 1), static_cast<int>(n));
      progress.StatusText = texts::kDialogAddStatus;
      host.StatusRepaint();
      host.PumpEvents();
    }
  }
  CheckDupes(list, host, stop);
}

void AddDropped(ImageList& list, const std::vector<fs::path>& dropped, BusyHost& host,
                StopToken& stop, const PassedOver& passedOver) {
  stop.Clear();
  host.Progress().SetCount(0, 0);  // a drop does not know how many files it holds
  host.SetBusy(true);
  host.ReLayout();
  try {
    for (const fs::path& path : dropped) AddDroppedPath(list, path, host, passedOver);
  } catch (...) {
    FinishDrop(list, host, stop);
    throw;
  }
  FinishDrop(list, host, stop);
}

void AddDropped(ImageList& list, const std::vector<fs::path>& dropped, BusyHost& host,
                const PassedOver& passedOver) {
  StopToken never;
  AddDropped(list, dropped, host, never, passedOver);
}

void ScanFolder(const fs::path& folder, const std::function<void(const fs::path&)>& file) {
  // An explicit stack instead of recursion: a deep tree cannot exhaust the
  // call stack. Folders are recognised by device and inode, so links that
  // lead back into the tree (or twice to one folder) end the walk there.
  std::set<std::pair<dev_t, ino_t>> visited;
  std::vector<Frame> stack;
  const PseudoFileSystems pseudo;
  const auto enter = [&](fs::path path, const struct stat& st) {
    if (!visited.emplace(st.st_dev, st.st_ino).second || pseudo.Holds(path)) return;
    std::vector<std::string> names = SortedNames(path);
    stack.push_back(Frame{std::move(path), std::move(names)});
  };

  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  enter(folder, st);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& name = top.names[top.next++];
    fs::path path = top.folder / name;
    if (::stat(path.c_str(), &st) != 0) continue;  // a broken link, or gone meanwhile
    if (S_ISDIR(st.st_mode)) {
      if (name.front() != '.') enter(std::move(path), st);
    } else if (S_ISREG(st.st_mode) && IsJpegNameBytes(name)) {
      file(path);
    }
  }
}

}  // namespace velmora
