#include "search/picture_loader.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/exif_orientation.h"

namespace velmora {

PictureLoader::PictureLoader(int threads) {
  for (int t = 0; t < std::max(1, threads); ++t) workers_.emplace_back([this] { Work(); });
}

PictureLoader::~PictureLoader() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void PictureLoader::Request(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    if (items_.count(path) != 0) return;
    items_.emplace(path, std::make_shared<Item>());
    queue_.push_back(path);
  }
  queued_.notify_one();
}

bool PictureLoader::Ready(const std::string& path, std::chrono::steady_clock::time_point deadline) {
  Request(path);
  std::unique_lock lock(mutex_);
  const auto done = [&] {
    const auto it = items_.find(path);
    return it == items_.end() || it->second->done;
  };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    finished_.wait(lock, done);
    return true;
  }
  return finished_.wait_until(lock, deadline, done);
}

LoadedPicture PictureLoader::Take(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto it = items_.find(path);
  if (it == items_.end() || !it->second->done) return {};
  LoadedPicture result = std::move(it->second->result);
  items_.erase(it);
  return result;
}

void PictureLoader::KeepOnly(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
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
    if (it->second->done && !it->second->result.Picture.Pixels.empty()) {
      disposed_.push_back(std::move(it->second->result.Picture));
    }
    it = items_.erase(it);
  }
  std::erase_if(queue_, [&](const std::string& path) { return !kept(path); });
  if (!disposed_.empty()) queued_.notify_one();
}

void PictureLoader::Dispose(Bitmap&& picture) {
  if (!picture.Pixels.empty()) {
    {
      std::lock_guard lock(mutex_);
      disposed_.push_back(std::move(picture));
    }
    queued_.notify_one();
  }
  picture.Clear();
}

void PictureLoader::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return ending_ || !queue_.empty() || !disposed_.empty(); });
    if (ending_) return;
    if (!disposed_.empty()) {
      std::vector<Bitmap> freed = std::move(disposed_);
      disposed_.clear();
      lock.unlock();
      freed.clear();
      lock.lock();
      continue;
    }
    const std::string path = std::move(queue_.front());
    queue_.pop_front();
    const auto it = items_.find(path);
    if (it == items_.end()) continue;
    const std::shared_ptr<Item> item = it->second;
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
    item->done = true;
    finished_.notify_all();
  }
}

}  // namespace velmora
