#include "search/comparison_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/correlation.h"
#include "engine/display_name.h"
#include "engine/exif_orientation.h"
#include "engine/jpeg/jpeg_decoder.h"
#include "engine/number_format.h"
#include "engine/settings.h"
#include "imagelist/list_operations.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// k / count as the progress display takes it.
double Fraction(int k, int count) {
  return static_cast<double>(static_cast<long double>(k) / static_cast<long double>(count));
}

}  // namespace

std::string DecodeFailureReport(const std::vector<DecodeFailure>& failures) {
  return ProblemReport(texts::kUndecodedHeading, failures);
}

std::string RunReport(const std::vector<DecodeFailure>& failures,
                      const std::vector<FileProblem>& undeleted) {
  std::string text;
  if (!failures.empty()) text = DecodeFailureReport(failures);
  if (!undeleted.empty()) {
    if (!text.empty()) text += "\n\n";
    text += ProblemReport(texts::kUndeletedHeading, undeleted);
  }
  return text;
}

std::string PairCaptionText(const std::string& path, const ImageEntry& entry, Extent shown,
                            double score, std::string_view decimalSeparator, bool better) {
  std::string text = DisplayName(path);
  text += '\r';
  // The width and height of the picture as shown (upright), which a photo
  // taken on its side has the other way round from its header.
  text += shown.Width <= 0 || shown.Height <= 0 ? DimensionsText(entry.Width, entry.Height)
                                                : DimensionsText(shown.Width, shown.Height);
  text += ", ";
  text += SizeText(entry.Size, decimalSeparator);
  if (better) text += texts::kBetterMark;
  text += '\r';
  text += texts::kCorrelationLabel;
  text += FormatScore(score, decimalSeparator);
  return text;
}

std::optional<Side> BetterCopy(const CopyFacts& first, const CopyFacts& second) {
  if (first.Pixels != second.Pixels)
    return first.Pixels > second.Pixels ? Side::First : Side::Second;
  if (first.Bytes != second.Bytes) return first.Bytes > second.Bytes ? Side::First : Side::Second;
  if (first.ModifiedNs != second.ModifiedNs) {
    return first.ModifiedNs < second.ModifiedNs ? Side::First : Side::Second;
  }
  return std::nullopt;
}

ComparisonRun::ComparisonRun(ImageList& list, RunHost& host, PairState* pair,
                             const RunOptions& options)
    : ComparisonRun(list, host, MakeSignatureProducer(options), MakePairScorer(options), pair) {
  beforeLook_ = options.BeforeLook;
}

ComparisonRun::ComparisonRun(ImageList& list, RunHost& host,
                             std::unique_ptr<SignatureProducer> producer,
                             std::unique_ptr<PairScorer> scorer, PairState* pair)
    : list_(list),
      host_(host),
      producer_(std::move(producer)),
      scorer_(std::move(scorer)),
      pair_(pair ? *pair : ownPair_),
      working_(std::make_unique<ImageSignature>()),
      pictures_(std::make_unique<PictureLoader>()) {}

ComparisonRun::~ComparisonRun() {
  // No worker may outlive the run, whatever state it is left in.
  try {
    producer_->End();
    scorer_->End();
  } catch (...) {
  }
}

StepResult ComparisonRun::Start() {
  if (phase_ != Phase::Idle) return Waiting() ? StepResult::PairShown : StepResult::Working;
  try {
    host_.SetPageLocked(true);
    const ComparisonSettings settings = host_.RunSettings();
    params_.emplace(ClampSetting(Setting::PointCount, settings.PointCount),
                    ClampSetting(Setting::DirectionCount, settings.DirectionCount));
    threshold_ = Threshold(ClampSetting(Setting::Sensitivity, settings.Sensitivity));
    stop_.Clear();
    failures_.clear();
    undeleted_.clear();
    summary_ = RunSummary();

    if (list_.Count() < 2) {
      list_.PurgeDeleted();
      host_.SetPageLocked(false);
      return StepResult::Finished;
    }

    host_.SetBusy(true);
    host_.ShowResultsPage();

    count_ = list_.Count();
    k_ = 0;
    kBegun_ = false;
    signed_.assign(static_cast<size_t>(count_), 0);
    producer_->Begin(list_, *params_);
    phase_ = Phase::Signatures;
    return StepResult::Working;
  } catch (...) {
    AbandonAfterError();
    throw;
  }
}

StepResult ComparisonRun::Step(std::chrono::nanoseconds budget) {
  if (phase_ == Phase::Idle) return StepResult::Finished;
  if (phase_ == Phase::Waiting && pair_.AwaitingDecision) return StepResult::PairShown;
  const auto deadline = Clock::now() + budget;
  try {
    // A signature computed ahead is waited for until the slice ends; a slice
    // without a budget waits for it, so that it still does some work.
    for (auto wait = budget > Clock::duration::zero() ? deadline : Clock::time_point::max();;
         wait = deadline) {
      switch (Advance(wait)) {
        case Unit::Shown:
          return StepResult::PairShown;
        case Unit::Done:
          return StepResult::Finished;
        case Unit::Pending:
          return StepResult::Working;
        case Unit::Continue:
          break;
      }
      if (Clock::now() >= deadline) return StepResult::Working;
    }
  } catch (...) {
    AbandonAfterError();
    throw;
  }
}

ComparisonRun::Unit ComparisonRun::Advance(Clock::time_point deadline) {
  switch (phase_) {
    case Phase::Signatures:
      return SignatureUnit(deadline);
    case Phase::PairRow:
      return PairRowUnit();
    case Phase::PairColumn:
      return PairColumnUnit(deadline);
    case Phase::PairRowEnd:
      return PairRowEndUnit();
    case Phase::Loading:
      return LoadingUnit(deadline);
    case Phase::Waiting:
      if (pair_.AwaitingDecision) return Unit::Shown;
      EndPair(j_);
      ++j_;
      phase_ = Phase::PairColumn;
      return Unit::Continue;
    case Phase::Finish:
      Finish();
      return Unit::Done;
    case Phase::Idle:
      break;
  }
  return Unit::Done;
}

ComparisonRun::Unit ComparisonRun::SignatureUnit(Clock::time_point deadline) {
  if (!kBegun_) {
    if (k_ >= count_ || stop_.Requested()) {
      producer_->End();
      if (stop_.Requested()) {
        phase_ = Phase::Finish;
      } else {
        BeginPairs();
      }
      return Unit::Continue;
    }
    // From here on the entry is being computed: a Stop now takes effect
    // after it, as it would while a signature is computed in place.
    kBegun_ = true;
  }
  if (!producer_->Ready(k_, deadline)) return Unit::Pending;
  kBegun_ = false;
  const int k = k_++;
  ImageEntry& entry = list_.At(k);
  std::error_code ec;
  // A marked entry has no path any more and counts as missing.
  if (!entry.IsMarked() && fs::is_regular_file(entry.Path(), ec)) {
    try {
      producer_->Produce(k, entry.Path(), *working_);
      entry.Data->Write(*working_, params_->Points());
      signed_[static_cast<size_t>(k)] = 1;
    } catch (const std::exception& error) {
      // Such an entry stays listed and unmarked but takes no part in this run.
      NoteFailure(entry.Caption, error);
    }
  } else {
    list_.DeleteImage(k);
  }
  Report(k, list_.Count(), kSignatureStatus);
  return Unit::Continue;
}

void ComparisonRun::BeginPairs() {
  count_ = list_.Count();
  i_ = 0;
  scorer_->Begin(list_, params_->Points(), threshold_, signed_);
  phase_ = Phase::PairRow;
}

ComparisonRun::Unit ComparisonRun::PairRowUnit() {
  if (i_ > count_ - 2) {
    phase_ = Phase::Finish;
    return Unit::Continue;
  }
  if (list_.At(i_).IsMarked()) {
    ++i_;  // no progress report for a marked entry
    return Unit::Continue;
  }
  rowEnd_ = list_.Count();
  j_ = i_ + 1;
  // An entry without a signature of this run scores no pair, yet its outer
  // step reports progress like any unmarked entry.
  phase_ = Scorable(i_) ? Phase::PairColumn : Phase::PairRowEnd;
  return Unit::Continue;
}

ComparisonRun::Unit ComparisonRun::PairColumnUnit(Clock::time_point deadline) {
  if (j_ >= rowEnd_ || stop_.Requested()) {
    phase_ = Phase::PairRowEnd;
    return Unit::Continue;
  }
  // The row may still be screened on another thread: waited for until the
  // slice ends, like a signature computed ahead.
  if (!scorer_->Ready(i_, deadline)) return Unit::Pending;
  // Pairs that cannot reach the threshold are passed over in one go: they
  // would show nothing and report nothing, and no Stop can come between them.
  const int next = scorer_->NextCandidate(list_, i_, j_, rowEnd_);
  if (next > j_) {
    j_ = next;
    return Unit::Continue;
  }
  const int j = j_;
  if (list_.At(j).IsMarked() || !Scorable(j)) {
    ++j_;
    return Unit::Continue;
  }
  pair_.PairDecision = PairDecision::None;
  pair_.PairIsDuplicate = true;
  pair_.PairCorrelation = scorer_->Score(list_, i_, j);
  if (!IsDuplicate(pair_.PairCorrelation, threshold_)) pair_.PairIsDuplicate = false;
  if (pair_.PairIsDuplicate && collect_) {
    collect_(list_.At(i_), list_.At(j), pair_.PairCorrelation);
  } else if (pair_.PairIsDuplicate) {
    // Its pictures are decoded on worker threads; the slices that follow only
    // wait for them until they end.
    BeginShowPair(i_, j);
    phase_ = Phase::Loading;
    return Unit::Continue;
  }
  ++j_;
  return Unit::Continue;
}

ComparisonRun::Unit ComparisonRun::PairRowEndUnit() {
  Report(i_, list_.Count(), kPairStatus);
  ++i_;
  phase_ = Phase::PairRow;
  return Unit::Continue;
}

void ComparisonRun::BeginShowPair(int i, int j) {
  pair_.FileName(Side::First) = list_.At(i).Caption;
  pair_.FileName(Side::Second) = list_.At(j).Caption;
  // Pictures decoded ahead for another pair are of no use now.
  pictures_->Show({pair_.FileName(Side::First), pair_.FileName(Side::Second)});
}

ComparisonRun::Unit ComparisonRun::LoadingUnit(Clock::time_point deadline) {
  // A Stop meanwhile does not take the pair away: it is shown, and the run
  // ends after its decision.
  for (const Side side : kSides) {
    if (!pictures_->Ready(pair_.FileName(side), deadline)) return Unit::Pending;
  }
  LoadedPicture pictures[2];
  for (const Side side : kSides) pictures[IndexOf(side)] = pictures_->Take(pair_.FileName(side));
  if (!PlacePictures(pictures)) {
    phase_ = Phase::PairColumn;  // a picture failed to decode: passed over as if skipped
    ++j_;
    return Unit::Continue;
  }
  // Waiting from here on, so that a decision arriving while the pair is
  // being shown is taken.
  phase_ = Phase::Waiting;
  FinishShowPair(i_, j_, pictures);
  return pair_.AwaitingDecision ? Unit::Shown : Unit::Continue;
}

bool ComparisonRun::StillTheFile(const std::string& path, const FileStamp& stamp) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && StampOf(st) == stamp;
}

bool ComparisonRun::PlacePictures(LoadedPicture (&pictures)[2]) {
  ForgetShownFiles();
  for (const Side side : kSides) {
    const std::string& name = pair_.FileName(side);
    LoadedPicture& loaded = pictures[IndexOf(side)];
    try {
      // A picture made before its file changed (or went) shows the file as
      // it is now; this is rare, and decoded here and now.
      const bool current = StillTheFile(name, loaded.Stamp);
      if (loaded.Error && current) std::rethrow_exception(loaded.Error);
      if (loaded.Error || loaded.Picture.Empty() || !current) {
        DecodeUprightJpegFile(fs::path(name), loaded.Picture, &loaded.Stamp);
        loaded.View = nullptr;  // made of the picture as it was
      }
    } catch (const std::exception& error) {
      NoteFailure(name, error);
      for (LoadedPicture& picture : pictures) pictures_->Dispose(std::move(picture.Picture));
      return false;
    }
    pictureStamps_[IndexOf(side)] = loaded.Stamp;
    shownSizes_[IndexOf(side)] = {loaded.Picture.Width, loaded.Picture.Height};
    if (beforeLook_) beforeLook_(name);
    shown_[IndexOf(side)] = LookAtShownFile(fs::path(name), loaded.Stamp);
  }
  return true;
}

void ComparisonRun::FinishShowPair(int i, int j, LoadedPicture (&pictures)[2]) {
  PairView view;
  view.Captions = Captions(i, j);
  for (const Side side : kSides) {
    view.Pictures[IndexOf(side)] = std::move(pictures[IndexOf(side)].Picture);
    view.Views[IndexOf(side)] = std::move(pictures[IndexOf(side)].View);
  }
  host_.ShowPair(std::move(view));
  pair_.AwaitingDecision = true;
  host_.SetBusy(false);
  host_.StatusRepaint();
  pair_.PairFirstIndex = i;
  pair_.PairSecondIndex = j;
  ++summary_.PairsShown;
  StartLookAhead();
}

void ComparisonRun::StartLookAhead() {
  ahead_ =
      Ahead{.active = true, .done = false, .inRow = true, .i = i_, .j = j_ + 1, .rowEnd = rowEnd_};
}

bool ComparisonRun::LookAhead(std::chrono::nanoseconds budget) {
  if (!Waiting() || !ahead_.active || ahead_.done || stop_.Requested()) return false;
  const auto deadline = Clock::now() + budget;
  do {
    // A row still being screened on another thread is waited for only until
    // the budget ends, and looked at again on the next call.
    if (!LookAheadUnit(deadline)) break;
  } while (!ahead_.done && Clock::now() < deadline);
  return !ahead_.done;
}

// One step of the run's own loop over rows and columns, on the look-ahead's
// cursor: no progress, no pictures, no Stop, only the next pair that would
// be shown. False when the scorer's row is not ready by `deadline`.
bool ComparisonRun::LookAheadUnit(Clock::time_point deadline) {
  Ahead& a = ahead_;
  if (!a.inRow) {
    if (a.i > count_ - 2) {
      a.done = true;
      return true;
    }
    if (list_.At(a.i).IsMarked() || !Scorable(a.i)) {
      ++a.i;
      return true;
    }
    a.rowEnd = list_.Count();
    a.j = a.i + 1;
    a.inRow = true;
    return true;
  }
  if (a.j >= a.rowEnd) {
    a.inRow = false;
    ++a.i;
    return true;
  }
  if (!scorer_->Ready(a.i, deadline)) return false;
  const int next = scorer_->NextCandidate(list_, a.i, a.j, a.rowEnd);
  if (next > a.j) {
    a.j = next;
    return true;
  }
  if (!list_.At(a.j).IsMarked() && Scorable(a.j) &&
      IsDuplicate(scorer_->Score(list_, a.i, a.j), threshold_)) {
    for (const int k : {a.i, a.j}) pictures_->Request(list_.At(k).Caption);
    a.done = true;
    return true;
  }
  ++a.j;
  return true;
}

void ComparisonRun::EndPair(int j) {
  host_.SetBusy(true);
  HidePair();
  ForgetShownFiles();
  ahead_ = Ahead();
  if (pair_.PairDecision == PairDecision::DeleteSecond) list_.DeleteImage(j);
}

void ComparisonRun::ForgetShownFiles() {
  shown_[0] = ShownFile();
  shown_[1] = ShownFile();
  better_.reset();
}

void ComparisonRun::Finish() {
  summary_.Stopped = stop_.Requested();
  // The index's workers may still be screening rows ahead, which read the
  // stores of deleted entries too: they end before the list frees those.
  scorer_->End();
  pictures_->KeepOnly({});
  host_.SetBusy(false);
  Report(0, 0, kFinishedStatus);
  list_.PurgeDeleted();
  host_.SetPageLocked(false);
  phase_ = Phase::Idle;
  signed_.clear();
  const std::string message = RunReport(failures_, undeleted_);
  summary_.Undecoded = std::move(failures_);
  summary_.Undeleted = std::move(undeleted_);
  failures_.clear();
  undeleted_.clear();
  if (!message.empty()) host_.ReportErrors(message);
}

bool ComparisonRun::Skip() {
  if (!Waiting() || phase_ != Phase::Waiting) return false;
  pair_.AwaitingDecision = false;
  return true;
}

bool ComparisonRun::DeleteSecond(Disposal disposal) {
  if (!Waiting() || phase_ != Phase::Waiting) return false;
  const bool toTrash = disposal == Disposal::ToTrash;
  const FileRemoval removal =
      removal_ ? removal_ : FileRemoval(toTrash ? TrashShownFile : RemoveShownFile);
  // The same file under two names: deleting it would lose the only copy, so
  // only the later entry goes (it is marked below, as after any Delete).
  RemovalResult result =
      RemoveSecondOfPair(fs::path(pair_.FileName(Side::First)), shown_[IndexOf(Side::First)],
                         shown_[IndexOf(Side::Second)], removal);
  if (result.Removed) ++(toTrash ? summary_.FilesTrashed : summary_.FilesDeleted);
  if (!result.Reason.empty()) {
    undeleted_.push_back({pair_.FileName(Side::Second), std::move(result.Reason)});
  }
  pair_.AwaitingDecision = false;
  pair_.PairDecision = PairDecision::DeleteSecond;
  return true;
}

bool ComparisonRun::Swap() {
  if (!Waiting() || phase_ != Phase::Waiting) return false;
  try {
    const int p = pair_.PairFirstIndex;
    const int q = pair_.PairSecondIndex;
    list_.Exchange(p, q);
    std::swap(signed_.at(static_cast<size_t>(p)), signed_.at(static_cast<size_t>(q)));
    scorer_->Exchanged(p, q);
    pair_.FileName(Side::First) = list_.At(p).Caption;
    pair_.FileName(Side::Second) = list_.At(q).Caption;
    // The two pictures trade sides on the window, unless a file changed since
    // its picture was made: then the pair is shown afresh as the files are now.
    bool current = true;
    for (const Side side : kSides) {
      current = current && StillTheFile(pair_.FileName(side), pictureStamps_[1 - IndexOf(side)]);
    }
    if (current) {
      std::swap(pictureStamps_[0], pictureStamps_[1]);
      std::swap(shownSizes_[0], shownSizes_[1]);
      ForgetShownFiles();
      for (const Side side : kSides) {
        const std::string& name = pair_.FileName(side);
        if (beforeLook_) beforeLook_(name);
        shown_[IndexOf(side)] = LookAtShownFile(fs::path(name), pictureStamps_[IndexOf(side)]);
      }
      host_.SwapShownPair(Captions(p, q));
    } else {
      // Only a file that changed since is decoded again.
      Bitmap shown[2];
      host_.HidePair(shown);
      LoadedPicture pictures[2];
      for (const Side side : kSides) {
        LoadedPicture& moved = pictures[1 - IndexOf(side)];
        moved.Picture = std::move(shown[IndexOf(side)]);
        moved.Stamp = pictureStamps_[IndexOf(side)];
      }
      if (!PlacePictures(pictures)) {
        // Passed over as if skipped; the entries stay exchanged.
        pair_.AwaitingDecision = false;
        return true;
      }
      PairView view;
      view.Captions = Captions(p, q);
      for (const Side side : kSides) {
        view.Pictures[IndexOf(side)] = std::move(pictures[IndexOf(side)].Picture);
      }
      host_.ShowPair(std::move(view));
    }
    // What comes next has changed with the rows.
    StartLookAhead();
    return false;
  } catch (...) {
    AbandonAfterError();
    throw;
  }
}

bool ComparisonRun::KeepBetter(Disposal disposal) {
  if (!Waiting() || phase_ != Phase::Waiting || !better_) return false;
  if (*better_ == Side::Second) {
    if (Swap()) return true;  // a picture failed to decode: the pair was passed over
    // The swap looked at the files again; what changed meanwhile is the user's to see.
    if (better_ != Side::First) return false;
  }
  return DeleteSecond(disposal);
}

std::optional<long long> ComparisonRun::PairsLeftAtMost() const {
  if (!Waiting()) return std::nullopt;
  return scorer_->PairsLeftAtMost(pair_.PairFirstIndex, pair_.PairSecondIndex + 1);
}

bool ComparisonRun::RequestStop(bool keepPair) {
  stop_.Request();
  if (keepPair) return false;
  const bool endedWait = phase_ == Phase::Waiting && pair_.AwaitingDecision;
  pair_.AwaitingDecision = false;
  return endedWait;
}

bool ComparisonRun::Scorable(int k) const {
  return k >= 0 && static_cast<size_t>(k) < signed_.size() && signed_[static_cast<size_t>(k)];
}

void ComparisonRun::Report(int done, int total, const char* status) {
  ProgressState& progress = host_.Progress();
  progress.ProgressFraction = total > 0 ? Fraction(done, total) : 0.0;
  progress.SetCount(done, total);
  progress.StatusText = status;
  host_.StatusRepaint();
}

PairCaptions ComparisonRun::Captions(int first, int second) {
  const std::string separator = host_.DecimalSeparator();
  const int index[2] = {first, second};
  CopyFacts facts[2];
  for (const Side side : kSides) {
    // What the caption shows: the upright picture's size, the listed bytes.
    const ImageEntry& entry = list_.At(index[IndexOf(side)]);
    const Extent shown = shownSizes_[IndexOf(side)];
    const auto pixels = [](int w, int h) {
      return static_cast<std::uint64_t>(std::max(w, 0)) *
             static_cast<std::uint64_t>(std::max(h, 0));
    };
    facts[IndexOf(side)] = {shown.Width <= 0 || shown.Height <= 0
                                ? pixels(entry.Width, entry.Height)
                                : pixels(shown.Width, shown.Height),
                            entry.Size, pictureStamps_[IndexOf(side)].ModifiedNs};
  }
  better_ = BetterCopy(facts[0], facts[1]);
  PairCaptions captions;
  captions.Better = better_;
  for (const Side side : kSides) {
    captions.Text[IndexOf(side)] = PairCaptionText(
        pair_.FileName(side), list_.At(index[IndexOf(side)]), shownSizes_[IndexOf(side)],
        pair_.PairCorrelation, separator, better_ == side);
  }
  return captions;
}

void ComparisonRun::HidePair() {
  Bitmap pictures[2];
  host_.HidePair(pictures);
  shownSizes_[0] = shownSizes_[1] = Extent{};
  for (Bitmap& picture : pictures) pictures_->Dispose(std::move(picture));
}

void ComparisonRun::NoteFailure(const std::string& path, const std::exception& error) {
  for (const DecodeFailure& f : failures_) {
    if (f.Path == path) return;  // each file is named once
  }
  failures_.push_back({path, error.what()});
}

// After an unexpected error (not a file's decoding) the run cannot go on; it
// still must not leave the window busy, locked or waiting.
void ComparisonRun::AbandonAfterError() noexcept {
  phase_ = Phase::Idle;
  pair_.AwaitingDecision = false;
  signed_.clear();
  failures_.clear();
  undeleted_.clear();
  ForgetShownFiles();
  ahead_ = Ahead();
  const auto attempt = [](auto&& action) {
    try {
      action();
    } catch (...) {
    }
  };
  attempt([&] { producer_->End(); });
  attempt([&] { scorer_->End(); });
  attempt([&] { pictures_->KeepOnly({}); });
  attempt([&] { HidePair(); });
  attempt([&] { host_.SetBusy(false); });
  attempt([&] { list_.PurgeDeleted(); });
  attempt([&] { host_.SetPageLocked(false); });
}

}  // namespace velmora
