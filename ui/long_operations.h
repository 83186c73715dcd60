#pragma once
// The window's long operations (adding files, removing repeats, the
// comparison run) and what must wait for them: while one runs, a request to
// close the window only marks the quit as pending and dropped files are
// queued, so no operation ever sees its list change underneath it. When the
// last one ends, a pending close happens; otherwise the queued drops are
// delivered one at a time from the event loop.

#include <deque>
#include <filesystem>
#include <functional>
#include <vector>

class QObject;

namespace velmora::ui {

class LongOperations {
 public:
  using Paths = std::vector<std::filesystem::path>;
  struct Hooks {
    std::function<bool()> runLocked;         // a comparison run holds the page lock
    std::function<void()> close;             // closes the window now
    std::function<void(Paths)> deliverDrop;  // handles one drop (itself a long operation)
  };
  // `context`: the window, from whose event loop drops are delivered.
  LongOperations(QObject* context, Hooks hooks);

  // Marks a long operation as running for its lifetime.
  class Scope {
   public:
    explicit Scope(LongOperations& operations);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    LongOperations& operations_;
  };

  bool Active() const;
  // Called when a long operation ends that does not run inside a Scope (a run
  // driven by the event loop), and by every Scope that ends.
  void Finished();
  // A request to close the window: true when it may close now; otherwise the
  // quit is pending until the running operation has ended.
  bool MayClose();
  // Queues one drop's paths; delivered once the window is idle.
  void QueueDrop(Paths paths);

  bool QuitPending() const { return quitPending_; }
  int PendingDropCount() const { return static_cast<int>(pendingDrops_.size()); }

 private:
  void DeliverNextDrop();

  QObject* context_;
  Hooks hooks_;
  int depth_ = 0;
  bool quitPending_ = false;
  std::deque<Paths> pendingDrops_;
  bool deliveryScheduled_ = false;
};

}  // namespace velmora::ui
