#include "search/picture_loader.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/exif_orientation.h"

namespace velmora {

PictureLoader::PictureLoader(int threads) {
  pool_.Start(std::max(1, threads), [this] { Work(); });
}

PictureLoader::~PictureLoader() {
  pool_.Stop();
}

void PictureLoader::Request(const std::string& path) {
  bool queued;
  {
    std::lock_guard lock(pool_.Mutex());
    queued = Queue(path);
  }
  if (queued) pool_.WakeWorker();
}

bool PictureLoader::Queue(const std::string& path) {
  if (items_.count(path) != 0) return false;
  items_.emplace(path, std::make_shared<Item>());
  queue_.push_back(path);
  return true;
}

bool PictureLoader::Ready(const std::string& path, std::chrono::steady_clock::time_point deadline) {
  Request(path);
  std::unique_lock lock(pool_.Mutex());
  return pool_.WaitUntil(lock, deadline, [&] {
    const auto it = items_.find(path);
    return it == items_.end() || it->second->done;
  });
}

LoadedPicture PictureLoader::Take(const std::string& path) {
  std::lock_guard lock(pool_.Mutex());
  const auto it = items_.find(path);
  if (it == items_.end() || !it->second->done) return {};
  LoadedPicture result = std::move(it->second->result);
  items_.erase(it);
  return result;
}

void PictureLoader::KeepOnly(const std::vector<std::string>& paths) {
  bool disposed;
  {
    std::lock_guard lock(pool_.Mutex());
    disposed = ForgetAllBut(paths);
  }
  if (disposed) pool_.WakeWorker();
}

void PictureLoader::Show(const std::vector<std::string>& paths) {
  int jobs = 0;
  {
    std::lock_guard lock(pool_.Mutex());
    jobs += ForgetAllBut(paths) ? 1 : 0;
    for (const std::string& path : paths) jobs += Queue(path) ? 1 : 0;
  }
  // One wake for all of them: each wake that finds a worker asleep is a
  // call into the system, and a pair is shown after every decision.
  if (jobs > 1) {
    pool_.WakeWorkers();
  } else if (jobs == 1) {
    pool_.WakeWorker();
  }
}

bool PictureLoader::ForgetAllBut(const std::vector<std::string>& paths) {
  const auto kept = [&](const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  };
  // A file in work stays until its worker is through with it; its item is
  // simply no longer found, and its result goes with the last reference.
  for (auto it = items_.begin(); it != items_.end();) {
    if (kept(it->first)) {
      ++it;
      continue;
    }
    if (!it->second->working && !it->second->result.Picture.Pixels.empty()) {
      disposed_.push_back(std::move(it->second->result.Picture));
    }
    it = items_.erase(it);
  }
  std::erase_if(queue_, [&](const std::string& path) { return !kept(path); });
  return !disposed_.empty();
}

void PictureLoader::Dispose(Bitmap&& picture) {
  if (!picture.Pixels.empty()) {
    // No worker is woken for it: one woken now would take a core from the
    // run's thread while it shows the next pair. The next request or
    // KeepOnly wakes one, and it frees what waits before anything else.
    std::lock_guard lock(pool_.Mutex());
    disposed_.push_back(std::move(picture));
  }
  picture.Clear();
}

void PictureLoader::SetViewMaker(ViewMaker maker) {
  std::lock_guard lock(pool_.Mutex());
  maker_ = std::move(maker);
}

void PictureLoader::SetViewSize(Extent view) {
  {
    std::lock_guard lock(pool_.Mutex());
    if (view == view_) return;
    view_ = view;
    // Pictures being worked on look at the size again when they are done.
    for (auto& [path, item] : items_) {
      if (item->done && NeedsView(*item)) {
        item->done = false;
        queue_.push_back(path);
      }
    }
  }
  pool_.WakeWorkers();
}

bool PictureLoader::NeedsView(const Item& item) const {
  return maker_ && view_.Width > 0 && view_.Height > 0 && item.decoded && !item.result.Error &&
         !item.result.Picture.Empty() && !(item.result.View && item.result.ViewSize == view_);
}

void PictureLoader::MakeView(BitmapView picture, Extent view,
                             std::function<void(ViewPictureRef)> done) {
  {
    std::lock_guard lock(pool_.Mutex());
    viewJobs_.push_back({picture, view, std::move(done)});
  }
  pool_.WakeWorker();
}

void PictureLoader::CancelViews() {
  std::unique_lock lock(pool_.Mutex());
  viewJobs_.clear();
  if (viewsReading_.empty()) return;
  stopViews_ = true;
  pool_.Wait(lock, [this] { return viewsReading_.empty(); });
  stopViews_ = false;
}

void PictureLoader::FreeDisposed(std::unique_lock<std::mutex>& lock) {
  // A picture a view is being made of is freed once that is over.
  std::vector<Bitmap> freed;
  std::erase_if(disposed_, [&](Bitmap& picture) {
    if (std::find(viewsReading_.begin(), viewsReading_.end(), picture.Pixels.data()) !=
        viewsReading_.end()) {
      return false;
    }
    freed.push_back(std::move(picture));
    return true;
  });
  lock.unlock();
  freed.clear();
  lock.lock();
}

void PictureLoader::Work() {
  static const std::atomic<bool> kGoOn{false};
  std::unique_lock lock(pool_.Mutex());
  const auto freeable = [this] {
    return std::any_of(disposed_.begin(), disposed_.end(), [this](const Bitmap& picture) {
      return std::find(viewsReading_.begin(), viewsReading_.end(), picture.Pixels.data()) ==
             viewsReading_.end();
    });
  };
  for (;;) {
    const auto workable = [&] { return !queue_.empty() || !viewJobs_.empty() || freeable(); };
    if (!pool_.WaitForWork(lock, workable)) return;
    if (freeable()) {
      FreeDisposed(lock);
      continue;
    }
    if (!viewJobs_.empty()) {
      ViewJob job = std::move(viewJobs_.front());
      viewJobs_.pop_front();
      const ViewMaker maker = maker_;
      viewsReading_.push_back(job.picture.Pixels);
      lock.unlock();
      ViewPictureRef made = maker ? maker(job.picture, job.view, stopViews_) : nullptr;
      // The caller learns of it before CancelViews returns, or not at all.
      if (made && !stopViews_) job.done(std::move(made));
      lock.lock();
      viewsReading_.erase(
          std::find(viewsReading_.begin(), viewsReading_.end(), job.picture.Pixels));
      pool_.Finished();
      pool_.WakeWorkers();  // a picture waiting for this may be freed now
      continue;
    }
    const std::string path = std::move(queue_.front());
    queue_.pop_front();
    const auto it = items_.find(path);
    if (it == items_.end()) continue;
    const std::shared_ptr<Item> item = it->second;
    if (item->done) continue;  // queued again for a view and finished meanwhile
    item->working = true;
    if (!item->decoded) {
      lock.unlock();
      LoadedPicture result;
      // The file as it was before it was read: a failure is reported only
      // while the file is still that one. A stamp taken after the failure
      // could belong to a file written meanwhile in its place.
      struct stat before {};
      const FileStamp stampBefore =
          ::stat(path.c_str(), &before) == 0 ? StampOf(before) : FileStamp{};
      try {
        DecodeUprightJpegFile(std::filesystem::path(path), result.Picture, &result.Stamp);
      } catch (...) {
        result.Error = std::current_exception();
        result.Stamp = stampBefore;
      }
      lock.lock();
      item->result = std::move(result);
      item->decoded = true;
    }
    // Nobody else touches the picture until the item is done. A file
    // forgotten meanwhile needs no view.
    const auto kept = [&] {
      const auto now = items_.find(path);
      return now != items_.end() && now->second == item;
    };
    while (kept() && NeedsView(*item)) {
      const Extent view = view_;
      const ViewMaker maker = maker_;
      lock.unlock();
      ViewPictureRef made = maker(item->result.Picture, view, kGoOn);
      lock.lock();
      item->result.View = std::move(made);
      item->result.ViewSize = view;
      if (!item->result.View) break;  // the maker could not make one: shown without
    }
    item->working = false;
    item->done = true;
    pool_.Finished();
  }
}

}  // namespace velmora
