#pragma once
// Thumbnails of the groups page, made on worker threads: each file decoded
// reduced by the library's block scaling (DecodeJpegFileReduced), turned
// upright, then scaled smoothly into a square. The window's thread only asks
// and takes finished pictures, so scrolling never waits for a decode. The
// latest asks are served first and only so many wait (rows scrolled past
// are asked again when they come back into view); the pictures kept are
// bounded in bytes, the least recently asked going first.

#include <QImage>
#include <QObject>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velmora::ui {

class ThumbnailLoader final : public QObject {
 public:
  static constexpr int kSide = 64;
  static constexpr std::size_t kDefaultBound = std::size_t{256} << 20;
  static constexpr std::size_t kMostWaiting = 256;

  // `ready` runs on the window's thread for each file whose thumbnail (or
  // failure) has come.
  ThumbnailLoader(std::function<void(const std::string& path)> ready, QObject* parent,
                  std::size_t byteBound = kDefaultBound, int threads = 2);
  ~ThumbnailLoader() override;

  // The file's thumbnail when it is made; otherwise a null image, and it is
  // asked for. A file that cannot be decoded gives a null image for good.
  QImage Get(const std::string& path);
  // Every picture and every ask dropped (new groups).
  void Forget();
  std::size_t HeldBytes() const { return heldBytes_; }
  int HeldCount() const { return static_cast<int>(kept_.size()); }

  // The thumbnail of one file, as the workers make it; throws the decoder's error.
  static QImage Make(const std::string& path, int side = kSide);

 private:
  struct Kept {
    QImage picture;
    std::list<std::string>::iterator use;
  };
  void Work();
  void Arrived(const std::string& path, const QImage& picture, bool failed);

  std::function<void(const std::string&)> ready_;
  std::size_t bound_;

  // The window's thread only.
  std::unordered_map<std::string, Kept> kept_;
  std::list<std::string> uses_;  // most recent first
  std::unordered_set<std::string> failed_;
  std::size_t heldBytes_ = 0;

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::string> queue_;            // newest first
  std::unordered_set<std::string> waiting_;  // queued or being made
  unsigned generation_ = 0;                  // Forget() drops what was under way
  bool ending_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace velmora::ui
