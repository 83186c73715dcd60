#include "imagelist/adding.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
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

// A drop's files are found and their headers read ahead of the list on
// threads of their own, several at once: on a disk that is not in the page
// cache each header is a read of its own, and those are fastest when many
// are in flight. The window's thread only takes the results in the drop's
// order, as if it had read them itself. The paths go in runs, so that
// handing them from thread to thread costs little beside a header.
class DropReader {
 public:
  explicit DropReader(const std::vector<fs::path>& dropped) : dropped_(dropped) {
    try {
      walker_ = std::thread([this] { Walk(); });
      for (int t = 0; t < kCheckers; ++t) checkers_.emplace_back([this] { Check(); });
    } catch (...) {
      Close();
      throw;
    }
  }
  ~DropReader() { Close(); }
  DropReader(const DropReader&) = delete;
  DropReader& operator=(const DropReader&) = delete;

  struct Item {
    fs::path path;
    bool check = false;  // a file with a JPEG name: its header is read
    std::optional<ImageEntry> entry;
  };

  // The next run of the drop's paths in order, each with its entry when it
  // was admitted (nothing when it was passed over); false at the end.
  // `waiting` runs every so often while the run is not there yet. Rethrows
  // what ended the walk, where it ended it.
  bool Next(std::vector<Item>& run, const std::function<void()>& waiting) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] {
      return (!runs_.empty() && runs_.front().done) || (walked_ && runs_.empty());
    };
    while (!ready()) {
      if (!changed_.wait_for(lock, kWaitingStep, ready)) {
        lock.unlock();
        waiting();
        lock.lock();
      }
    }
    if (runs_.empty()) {
      if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
      return false;
    }
    run = std::move(runs_.front().items);
    runs_.pop_front();
    ++firstRun_;
    changed_.notify_all();  // room for the walker
    return true;
  }

 private:
  // Headers read at once: enough to keep a disk's queue busy.
  static constexpr int kCheckers = 8;
  // Paths in a run, and runs found ahead of the list at most, so that a
  // drop of a million files holds only a small part of them at a time.
  static constexpr std::size_t kRunLength = 64;
  static constexpr std::size_t kRunsAhead = 64;
  static constexpr auto kWaitingStep = std::chrono::milliseconds(20);

  struct Run {
    std::vector<Item> items;
    bool done = false;
  };
  // Thrown into the walk to end it early.
  struct Closing {};

  // Hands the run being gathered over to the checkers.
  void Hand(std::vector<Item>& gathered) {
    if (gathered.empty()) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closing_ || runs_.size() < kRunsAhead; });
    if (closing_) throw Closing{};
    runs_.push_back(Run{std::exchange(gathered, {}), false});
    changed_.notify_all();
  }

  void Walk() {
    std::vector<Item> gathered;
    const auto add = [&](const fs::path& path, bool check) {
      gathered.push_back(Item{path, check, std::nullopt});
      if (gathered.size() == kRunLength) Hand(gathered);
    };
    try {
      for (const fs::path& path : dropped_) {
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (fs::is_directory(status)) {
          ScanFolder(path, [&](const fs::path& file) { add(file, true); });
        } else {
          add(path, fs::is_regular_file(status) && IsJpegName(path));
        }
      }
      Hand(gathered);
    } catch (const Closing&) {
    } catch (...) {
      // What was found before the failure is still added.
      try {
        Hand(gathered);
      } catch (...) {
      }
      std::lock_guard lock(mutex_);
      error_ = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    walked_ = true;
    changed_.notify_all();
  }

  void Check() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return closing_ || next_ < firstRun_ + runs_.size() || walked_; });
      if (closing_) return;
      if (next_ < firstRun_) next_ = firstRun_;
      if (next_ >= firstRun_ + runs_.size()) {
        if (walked_) return;
        continue;
      }
      // The run stays where it is (a deque keeps its elements in place),
      // and nobody else touches it until it is marked done.
      Run& run = runs_[next_++ - firstRun_];
      lock.unlock();
      for (Item& item : run.items) {
        if (item.check) item.entry = MakeImageEntry(item.path);
      }
      lock.lock();
      run.done = true;
      changed_.notify_all();
    }
  }

  void Close() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    if (walker_.joinable()) walker_.join();
    for (std::thread& checker : checkers_) checker.join();
    checkers_.clear();
  }

  const std::vector<fs::path>& dropped_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Run> runs_;     // the runs from number firstRun_ on
  std::size_t firstRun_ = 0;
  std::size_t next_ = 0;     // the next run whose headers are to be read
  bool walked_ = false;
  bool closing_ = false;
  std::exception_ptr error_;
  std::thread walker_;
  std::vector<std::thread> checkers_;
};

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
    DropReader reader(dropped);
    std::vector<DropReader::Item> run;
    std::vector<ImageEntry> admitted;
    // The window stays responsive while a slow disk is read, and its rows
    // come a run at a time; a drop adds every file whatever Stop says.
    while (reader.Next(run, [&] { host.PumpEvents(); })) {
      admitted.clear();
      for (DropReader::Item& item : run) {
        if (item.entry) {
          admitted.push_back(std::move(*item.entry));
        } else if (passedOver) {
          passedOver(item.path);
        }
      }
      if (admitted.empty()) continue;
      list.Append(std::move(admitted));
      host.PumpEvents();
      ProgressState& progress = host.Progress();
      progress.ProgressFraction = 0.0;
      progress.StatusText = texts::kDropAddStatus;
      host.StatusRepaint();
    }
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
