#pragma once
// The pictures of the pairs the run shows, decoded at full size on worker
// threads: both pictures of a found pair at once, and those of the pair that
// comes next while the user looks at this one. The run's own thread only
// takes finished pictures. A picture is kept with the stamp of the file it
// came from, so the run can tell whether the file has changed since.
//
// When the window shows pictures scaled to their views, it tells the loader
// the views' size and how it makes such a picture; the workers then make
// each picture's view picture along with its decoding (and again when the
// size changes), so that the window's thread only swaps in what is ready.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "engine/file_reading.h"
#include "search/pair_state.h"
#include "search/worker_pool.h"

namespace velmora {

// A picture as the window shows it in a view of a given size: the window's
// own kind of picture, opaque here.
class ViewPicture {
 public:
  virtual ~ViewPicture() = default;
};
using ViewPictureRef = std::shared_ptr<const ViewPicture>;
// Makes the view picture of `picture` for a view of `view` pixels, on a
// worker thread; may give up (null) once `stop` is set.
using ViewMaker =
    std::function<ViewPictureRef(BitmapView picture, Extent view, const std::atomic<bool>& stop)>;

struct LoadedPicture {
  Bitmap Picture;
  FileStamp Stamp;
  std::exception_ptr Error;  // the decoder's error, when it failed
  // Made for views of ViewSize (the size the loader was told), or null.
  ViewPictureRef View;
  Extent ViewSize;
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
  // when it is. Requests it when nobody has. A picture is finished when it is
  // decoded and, while a view size is set, its view picture is made.
  bool Ready(const std::string& path, std::chrono::steady_clock::time_point deadline);
  // The finished picture, taken out of the loader (Ready must have said so).
  LoadedPicture Take(const std::string& path);
  // Forgets every file but these: their pictures are dropped, and work not
  // begun on them is not begun.
  void KeepOnly(const std::vector<std::string>& paths);
  // KeepOnly(paths), then Request for each of them, waking the workers
  // once: a pair shown after another.
  void Show(const std::vector<std::string>& paths);
  // Frees a picture on a worker thread: giving back the pages of a large
  // picture takes the run's thread longer than a slice should last. It is
  // freed when a worker next wakes (Request, KeepOnly, MakeView).
  void Dispose(Bitmap&& picture);

  // How view pictures are made; set before the first SetViewSize.
  void SetViewMaker(ViewMaker maker);
  // The size of the views pictures are shown in; an empty size for none.
  // Pictures decoded already get their view picture for the new size.
  void SetViewSize(Extent view);
  // Makes the view picture of a picture the caller holds (one taken from
  // the loader) and hands it to `done` on a worker thread. The caller keeps
  // `picture` unchanged until CancelViews; Dispose may free it meanwhile.
  void MakeView(BitmapView picture, Extent view, std::function<void(ViewPictureRef)> done);
  // Drops the MakeView requests not yet begun, stops those under way and
  // returns once none is under way: the caller may change its pictures then.
  void CancelViews();

 private:
  struct Item {
    bool done = false;
    bool decoded = false;  // result.Picture (or Error) is there; a view may be missing
    bool working = false;  // a worker reads or writes the result without the lock
    LoadedPicture result;
  };
  struct ViewJob {
    BitmapView picture;
    Extent view;
    std::function<void(ViewPictureRef)> done;
  };
  void Work();
  // Whether `item` still needs a view picture for the size set now.
  bool NeedsView(const Item& item) const;
  void FreeDisposed(std::unique_lock<std::mutex>& lock);
  // The lock held: queues the file unless it is known; whether it was.
  bool Queue(const std::string& path);
  // The lock held: KeepOnly's work; whether pictures wait to be freed.
  bool ForgetAllBut(const std::vector<std::string>& paths);

  std::map<std::string, std::shared_ptr<Item>> items_;
  std::deque<std::string> queue_;
  std::deque<ViewJob> viewJobs_;
  std::vector<const std::uint8_t*> viewsReading_;  // pixels of view jobs under way
  std::atomic<bool> stopViews_{false};
  ViewMaker maker_;
  Extent view_;
  std::vector<Bitmap> disposed_;  // pictures waiting to be freed
  // Decodes, makes views and frees pictures; what callers wait for is a
  // file done or a view job ended.
  WorkerPool pool_;
};

}  // namespace velmora
