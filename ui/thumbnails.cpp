/*
 * Makes small thumbnails away from the window's thread. Get queues a path under the mutex, a
 * worker builds it with Make, and the result is posted back to Arrived, which caches it or marks
 * it failed and then calls ready. The cache, the recency list and the failure set are touched only
 * on the window's thread, while the queue, the waiting set and the generation are shared with the
 * workers under one mutex.
 */
#include "ui/thumbnails.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "engine/exif_orientation.h"
#include "engine/jpeg/jpeg_decoder.h"

namespace velmora::ui {

ThumbnailLoader::ThumbnailLoader(std::function<void(const std::string& path)> ready,
                                 QObject* parent, std::size_t byteBound, int threads)
    : QObject(parent), ready_(std::move(ready)), bound_(byteBound) {
  // At least one worker starts, so a thread count of zero or below still gives one.
  for (int i = 0; i < std::max(1, threads); ++i) workers_.emplace_back([this] { Work(); });
}

ThumbnailLoader::~ThumbnailLoader() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  // The flag is set and the queue cleared first, so each worker leaves its wait; a worker
  // mid-decode finishes that file, sees ending_, and posts nothing.
  for (std::thread& t : workers_) t.join();
}

QImage ThumbnailLoader::Make(const std::string& path, int side) {
  Bitmap reduced;
  DecodeJpegFileReduced(std::filesystem::path(path), side, reduced);
  Orient(reduced, ReadExifOrientation(std::filesystem::path(path)));
  const QImage view(reduced.Pixels.data(), reduced.Width, reduced.Height,
                    static_cast<qsizetype>(reduced.Stride()), QImage::Format_BGR888);
  // The copy owns its pixels; the bitmap goes with this frame.
  return view.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_RGB32);
}

QImage ThumbnailLoader::Get(const std::string& path) {
  if (const auto at = kept_.find(path); at != kept_.end()) {
    // Splice moves the hit to the front without invalidating the iterator stored in Kept.
    uses_.splice(uses_.begin(), uses_, at->second.use);
    return at->second.picture;
  }
  if (failed_.count(path) != 0) return {};
  {
    const std::lock_guard lock(mutex_);
    // A path that is in waiting_ but not in queue_ is being made now, so it is left alone.
    if (waiting_.insert(path).second) {
      queue_.push_front(path);
      // Once more than kMostWaiting wait, the oldest asks fall off the back; erasing them from
      // waiting_ lets a later Get queue them again.
      while (queue_.size() > kMostWaiting) {
        waiting_.erase(queue_.back());
        queue_.pop_back();
      }
    } else if (const auto q = std::find(queue_.begin(), queue_.end(), path); q != queue_.end()) {
      // Asked again: it is in view now, so it goes first.
      queue_.erase(q);
      queue_.push_front(path);
    }
  }
  queued_.notify_one();
  return {};
}

void ThumbnailLoader::Forget() {
  {
    const std::lock_guard lock(mutex_);
    queue_.clear();
    waiting_.clear();
    ++generation_;
  }
  kept_.clear();
  uses_.clear();
  failed_.clear();
  heldBytes_ = 0;
}

void ThumbnailLoader::Work() {
  for (;;) {
    std::string path;
    unsigned generation = 0;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return ending_ || !queue_.empty(); });
      if (ending_) return;
      path = std::move(queue_.front());
      queue_.pop_front();
      generation = generation_;
    }
    QImage picture;
    bool failed = false;
    try {
      picture = Make(path);
    } catch (const std::exception&) {
      failed = true;
    }
    const std::lock_guard lock(mutex_);
    // The check runs under the lock, so a Forget cannot come between it and the post.
    if (ending_ || generation != generation_) continue;
    // Delivered on the window's thread; dropped with the loader.
    QMetaObject::invokeMethod(
        this, [this, path, picture, failed] { Arrived(path, picture, failed); },
        Qt::QueuedConnection);
  }
}

void ThumbnailLoader::Arrived(const std::string& path, const QImage& picture, bool failed) {
  {
    const std::lock_guard lock(mutex_);
    // A Forget() since the picture was sent leaves nothing waiting for it.
    if (waiting_.erase(path) == 0) return;
  }
  if (failed || picture.isNull()) {
    failed_.insert(path);
  } else if (kept_.count(path) == 0) {
    uses_.push_front(path);
    kept_.emplace(path, Kept{picture, uses_.begin()});
    heldBytes_ += static_cast<std::size_t>(picture.sizeInBytes());
    // The newest entry always stays, so even a picture bigger than bound is kept. With bound 100
    // and a 60-byte picture held, adding a 50-byte one gives 110, and the 60-byte one is evicted,
    // leaving 50.
    while (heldBytes_ > bound_ && uses_.size() > 1) {
      const auto last = kept_.find(uses_.back());
      heldBytes_ -= static_cast<std::size_t>(last->second.picture.sizeInBytes());
      kept_.erase(last);
      uses_.pop_back();
    }
  }
  // This also runs for failures, so the caller redraws and Get returns null from then on.
  if (ready_) ready_(path);
}

}  // namespace velmora::ui
