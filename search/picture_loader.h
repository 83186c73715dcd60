#pragma once
// The pictures of the pairs the run shows, decoded at full size on worker
// threads: both pictures of a found pair at once, and those of the pair that
// comes next while the user looks at this one. The run's own thread only
// takes finished pictures. A picture is kept with the stamp of the file it
// came from, so the run can tell whether the file has changed since.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/bitmap.h"
#include "engine/file_reading.h"

namespace velmora {

struct LoadedPicture {
  Bitmap Picture;
  FileStamp Stamp;
  std::exception_ptr Error;  // the decoder's error, when it failed
};

class PictureLoader {
 public:
  explicit PictureLoader(int threads = 2);
  ~PictureLoader();
  PictureLoader(const PictureLoader&) = delete;
  PictureLoader& operator=(const PictureLoader&) = delete;

  // Starts decoding the file unless it is being decoded or decoded already.
  void Request(const std::string& path);
  // Waits until the file's picture is finished, or until `deadline`; true
  // when it is. Requests it when nobody has.
  bool Ready(const std::string& path, std::chrono::steady_clock::time_point deadline);
  // The finished picture, taken out of the loader (Ready must have said so).
  LoadedPicture Take(const std::string& path);
  // Forgets every file but these: their pictures are dropped, and work not
  // begun on them is not begun.
  void KeepOnly(const std::vector<std::string>& paths);
  // Frees a picture on a worker thread: giving back the pages of a large
  // picture takes the run's thread longer than a slice should last.
  void Dispose(Bitmap&& picture);

 private:
  struct Item {
    bool done = false;
    LoadedPicture result;
  };
  void Work();

  std::mutex mutex_;
  std::condition_variable queued_;    // work waits, or the loader ends
  std::condition_variable finished_;  // a file is done
  std::map<std::string, std::shared_ptr<Item>> items_;
  std::deque<std::string> queue_;
  std::vector<Bitmap> disposed_;  // pictures waiting to be freed
  bool ending_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace velmora
