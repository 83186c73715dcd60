#pragma once
// The comparison run: every signature, then every pair in list order, with a
// stop at each pair that reaches the threshold until the user decides.
//
// The run is a resumable state machine driven by the window's event loop:
// Start() begins it, Step() does a bounded slice of work and says what
// happened. When a found pair is shown, Step() returns PairShown and the
// window stops driving it; a decision (Skip, DeleteSecond, Swap, RequestStop)
// that ends the wait returns true, and the window drives Step() again. There
// is no nested event loop and no polling while the user looks at a pair.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/bitmap.h"
#include "engine/sample_layout.h"
#include "engine/signature.h"
#include "imagelist/file_removal.h"
#include "imagelist/image_list.h"
#include "imagelist/stop_token.h"
#include "search/pair_state.h"
#include "search/picture_loader.h"
#include "search/run_host.h"
#include "search/run_workers.h"
#include "search/texts.h"

namespace velmora {

using texts::kFinishedStatus;
using texts::kPairStatus;
using texts::kSignatureStatus;

enum class StepResult {
  Working,    // more to do: call Step() again
  PairShown,  // a found pair is shown and waits for a decision
  Finished,   // the run has ended (or was never started)
};

// A file the run could not open or decode, with the error's text.
using DecodeFailure = FileProblem;

// The one message that names every such file.
std::string DecodeFailureReport(const std::vector<DecodeFailure>& failures);
// The one message at the end of a run: the files that could not be decoded,
// then the files Delete could not remove; empty when there are none.
std::string RunReport(const std::vector<DecodeFailure>& failures,
                      const std::vector<FileProblem>& undeleted);

// Caption of one side of a shown pair: path, CR, dimensions, ", ", size, CR,
// "Корреляция: " and the score as "0.###", numbers with the given separator.
// The dimensions are those of `shown`, the picture as shown, when there is
// one (not 0 x 0), else the entry's. The better copy of the pair has " — лучше" after
// its size.
std::string PairCaptionText(const std::string& path, const ImageEntry& entry, Extent shown,
                            double score, std::string_view decimalSeparator, bool better = false);

// What makes one copy of a picture better than another.
struct CopyFacts {
  std::uint64_t Pixels = 0;  // width × height, the same upright or not
  std::uintmax_t Bytes = 0;
  std::int64_t ModifiedNs = 0;
};
// The better of two copies: more pixels, then more bytes, then the older
// modification time; nullopt when they are alike in all three.
std::optional<Side> BetterCopy(const CopyFacts& first, const CopyFacts& second);

// How a run went, for the window to say once it is over.
struct RunSummary {
  bool Stopped = false;  // Stop ended it before every pair was scored
  int PairsShown = 0;    // found pairs shown (a swap shows the same pair again)
  int FilesTrashed = 0;  // files Delete moved to the trash
  int FilesDeleted = 0;  // files Delete removed for good
  // What the report at the end named: files that could not be opened or
  // decoded, and files Delete could not remove.
  std::vector<DecodeFailure> Undecoded;
  std::vector<FileProblem> Undeleted;
};

class ComparisonRun {
 public:
  static constexpr std::chrono::milliseconds kDefaultSlice{15};

  // `pair`: the pair state to work on, shared with the window that lays out
  // and paints the shown pair from it; without one the run keeps its own.
  // `options`: how the heavy work is done; what the run shows is the same.
  ComparisonRun(ImageList& list, RunHost& host, PairState* pair = nullptr,
                const RunOptions& options = {});
  ComparisonRun(ImageList& list, RunHost& host, std::unique_ptr<SignatureProducer> producer,
                std::unique_ptr<PairScorer> scorer, PairState* pair = nullptr);
  ~ComparisonRun();
  ComparisonRun(const ComparisonRun&) = delete;
  ComparisonRun& operator=(const ComparisonRun&) = delete;

  // bGoClick up to the first unit of work. With fewer than two entries the
  // whole run ends here and Finished is returned; otherwise Working.
  StepResult Start();
  // Works until the slice is used up (at least one step: one signature, one
  // pair, one progress report), a found pair is shown, or the run ends. While
  // a pair waits it does nothing and returns PairShown. A signature computed
  // ahead on another thread is waited for only until the slice ends, so a
  // slice may end without a step while it is not ready; with a zero budget
  // it is waited for.
  StepResult Step(std::chrono::nanoseconds budget = kDefaultSlice);

  // While a pair waits: finds the pair that comes next if the user skips and
  // starts decoding its pictures on worker threads, so they are ready when
  // the decision comes. Works until the budget is used up; true while there
  // is more to do. It changes nothing the run shows: the run finds that pair
  // again itself, and takes the pictures only if their files have not
  // changed since.
  bool LookAhead(std::chrono::nanoseconds budget = kDefaultSlice);

  // The decisions. Each returns true when it ended the wait, so the window
  // resumes driving Step(); outside a wait they do nothing (RequestStop still
  // requests the stop).
  bool Skip();          // sbOkClick
  // sbDel1Click: to the trash, or with Shift for good.
  bool DeleteSecond(Disposal disposal = Disposal::ToTrash);
  bool Swap();  // bSwapClick; the wait goes on unless a picture fails to decode
  // "Оставить лучшую": keeps the better copy and deletes the other, a Swap
  // first when the better one is the second; nothing when neither is better
  // (or when the swap shows the files changed so that the first no longer is).
  bool KeepBetter(Disposal disposal = Disposal::ToTrash);
  // sbBreakClick, Esc: the run ends at its next unit of work; a pair that
  // waits is given up at once. With `keepPair`, a pair that waits stays for
  // its decision and the run ends after it (a click on Stop made while that
  // pair was being prepared). Every Stop comes through here: nothing else
  // requests the run's token, and Start clears it.
  bool RequestStop(bool keepPair = false);
  // The run's cancellation, for those who watch it; only RequestStop writes it.
  const StopToken& Stopping() const { return stop_; }

  // How Delete removes the second file, whichever disposal it is asked for;
  // unless set, TrashShownFile or RemoveShownFile as asked. The one place
  // where another way of removing (a dry run) comes in.
  void SetRemoval(FileRemoval removal) { removal_ = std::move(removal); }

  // Set before Start: each found pair goes to `collect` (the entries as the
  // list holds them then, and their score) instead of being shown, and the
  // pair phase goes on to its end without a wait. The groups page's run.
  using PairCollector =
      std::function<void(const ImageEntry& first, const ImageEntry& second, double score)>;
  void CollectPairs(PairCollector collect) { collect_ = std::move(collect); }

  bool Active() const { return phase_ != Phase::Idle; }
  // How the last run went (kept until the next Start).
  const RunSummary& Summary() const { return summary_; }
  bool ComputingSignatures() const { return phase_ == Phase::Signatures; }
  bool Waiting() const { return pair_.AwaitingDecision; }
  // A pair was found and its pictures are being decoded.
  bool PicturesPending() const { return phase_ == Phase::Loading; }
  const PairState& Pair() const { return pair_; }
  // The better copy of the pair shown (BetterCopy), as its captions say.
  std::optional<Side> BetterSide() const { return better_; }
  // How many found pairs may still come after the one shown: an upper bound
  // once the pair phase knows it for every row left, nullopt before.
  std::optional<long long> PairsLeftAtMost() const;
  // The workers decoding the shown pictures; the window tells them the size
  // of its views and has them make view pictures.
  PictureLoader& Pictures() { return *pictures_; }

 private:
  // Loading: a found pair's pictures are being decoded on worker threads.
  enum class Phase { Idle, Signatures, PairRow, PairColumn, PairRowEnd, Loading, Waiting, Finish };
  enum class Unit { Continue, Pending, Shown, Done };

  using Clock = std::chrono::steady_clock;

  Unit Advance(Clock::time_point deadline);
  Unit SignatureUnit(Clock::time_point deadline);
  Unit PairRowUnit();
  Unit PairColumnUnit(Clock::time_point deadline);
  Unit PairRowEndUnit();
  void BeginPairs();
  void BeginShowPair(int i, int j);
  Unit LoadingUnit(Clock::time_point deadline);
  // Hands the pair's pictures to the window to show and to wait on.
  void FinishShowPair(int i, int j, LoadedPicture (&pictures)[2]);
  // The pictures of the pair's files, decoded anew where a file has changed
  // since its picture was made (or where there is none); false (the failure
  // noted, the pictures freed) when one cannot be decoded.
  bool PlacePictures(LoadedPicture (&pictures)[2]);
  // Whether the file still is the one `stamp` was taken from.
  static bool StillTheFile(const std::string& path, const FileStamp& stamp);
  // Looking ahead from the pair in hand, as if it were skipped.
  void StartLookAhead();
  bool LookAheadUnit(Clock::time_point deadline);
  void EndPair(int j);
  void Finish();
  void AbandonAfterError() noexcept;

  bool Scorable(int k) const;
  // Progress `done` of `total` (the fraction done / total; 0 when total is 0).
  void Report(int done, int total, const char* status);
  // The captions of the pair of list positions `first` and `second` as
  // shown; notes which copy is the better.
  PairCaptions Captions(int first, int second);
  // Takes the pair off the window and frees its pictures on the loader's threads.
  void HidePair();
  void NoteFailure(const std::string& path, const std::exception& error);
  // Forgets what was looked at of the shown pair's files.
  void ForgetShownFiles();

  ImageList& list_;
  RunHost& host_;
  StopToken stop_;  // written by RequestStop alone; read between units of work
  std::unique_ptr<SignatureProducer> producer_;
  std::unique_ptr<PairScorer> scorer_;

  Phase phase_ = Phase::Idle;
  PairState ownPair_;
  PairState& pair_;
  std::unique_ptr<ImageSignature> working_;    // the working record
  std::optional<SignatureParameters> params_;  // from the run's start
  double threshold_ = 0.0;

  // Per list position: the entry got a signature in this run. Moves with a swap.
  std::vector<char> signed_;
  int count_ = 0;        // entry count taken once at the start of a phase
  int k_ = 0;            // signature phase: next entry
  bool kBegun_ = false;  // entry k_ passed the Stop test and is being computed
  int i_ = 0;            // pair phase: outer (first) position
  int j_ = 0;            // pair phase: inner (second) position
  int rowEnd_ = 0;       // entry count read anew for the inner loop of row i_
  std::vector<DecodeFailure> failures_;
  std::vector<FileProblem> undeleted_;
  RunSummary summary_;
  // The files of the shown pair (by Side) as they were when their pictures
  // were decoded: Delete removes the second only while its name is still that file.
  ShownFile shown_[2];
  std::optional<Side> better_;  // of the pair shown
  // The stamps of the files the shown pictures were decoded from, and the
  // pictures' sizes (the window holds the pictures), by Side.
  FileStamp pictureStamps_[2];
  Extent shownSizes_[2];
  std::unique_ptr<PictureLoader> pictures_;
  std::function<void(const std::string&)> beforeLook_;  // RunOptions::BeforeLook
  FileRemoval removal_;
  PairCollector collect_;
  // The search for the next pair while one waits: a cursor of its own over
  // the same loop, touching nothing the run holds.
  struct Ahead {
    bool active = false;
    bool done = false;
    bool inRow = false;
    int i = 0;
    int j = 0;
    int rowEnd = 0;
  };
  Ahead ahead_;
};

}  // namespace velmora
