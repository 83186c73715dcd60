#include "find/finder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "cache/signature_cache.h"
#include "engine/correlation.h"
#include "engine/display_name.h"
#include "imagelist/adding.h"
#include "imagelist/file_removal.h"
#include "find/compared_pairs.h"
#include "find/find_host.h"
#include "find/output.h"
#include "find/progress_bar.h"
#include "search/comparison_run.h"
#include "search/texts.h"

namespace velmora::find {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Thrown from the adding's pumps once the user asked to end: a drop has no
// Stop of its own. Not a std::exception, so that nothing that passes over a
// file's own failure takes it for one.
struct Interrupted {};

// Why a named file takes no part, in the finder's own words: a drop passes
// over these without a word.
std::string WhyPassedOver(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file or a folder";
  if (!IsJpegName(path)) return "not a .jpg or .jpeg name";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  if (st.st_size == 0) return "empty file";
  return "not a readable JPEG file";
}

std::optional<std::int64_t> ModifiedNs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

FileFacts FactsOf(const ImageList& list, int index, const std::string& path) {
  const ImageEntry& e = list.At(index);
  return {path, e.Size, e.Width, e.Height, ModifiedNs(path)};
}

// The progress bar's view of the window's progress panel.
ProgressPoint PointOf(const ProgressState& p, int listed) {
  ProgressPoint point{p.StatusText};
  const long long count = listed;
  if (p.StatusText == texts::kDropAddStatus) {
    point.Done = count;  // how many will come is not known
  } else if (p.StatusText == texts::kSignatureStatus) {
    // k / count after entry k: k + 1 files done.
    point.Total = count;
    point.Done = std::llround(p.ProgressFraction * static_cast<double>(count)) + 1;
    point.Share = static_cast<double>(point.Done) / static_cast<double>(std::max(1LL, count));
  } else if (p.StatusText == texts::kPairStatus) {
    // i / count after row i: the pairs of rows 0..i, as a share of all pairs.
    const double c = static_cast<double>(count);
    const double rows = std::round(p.ProgressFraction * c) + 1;
    point.Share = c > 1 ? rows * (2 * c - rows - 1) / (c * (c - 1)) : 1.0;
  } else {
    point.Share = p.ProgressFraction;
  }
  return point;
}

// Whether the second file of the shown pair is the one to keep, so that a
// Swap comes before the Delete.
bool KeepSecond(Keep keep, const ImageList& list, const PairState& pair) {
  const ImageEntry& first = list.At(pair.PairFirstIndex);
  const ImageEntry& second = list.At(pair.PairSecondIndex);
  switch (keep) {
    case Keep::First:
      return false;
    case Keep::Larger: {
      const auto pixels = [](const ImageEntry& e) {
        return static_cast<std::uint64_t>(e.Width) * static_cast<std::uint64_t>(e.Height);
      };
      if (pixels(second) != pixels(first)) return pixels(second) > pixels(first);
      return second.Size > first.Size;
    }
    case Keep::Older: {
      const auto a = ModifiedNs(pair.FileName(Side::First));
      const auto b = ModifiedNs(pair.FileName(Side::Second));
      return a && b && *b < *a;
    }
  }
  return false;
}

// The groups of files joined by found pairs, in list order: each group's
// first file, then the others with their score to it.
std::vector<Group> GroupsOf(const ImageList& list, const std::vector<PairRecord>& pairs, int N) {
  std::unordered_map<std::string, int> position;
  for (int k = 0; k < list.Count(); ++k) position.emplace(list.At(k).Caption, k);
  std::vector<int> parent(static_cast<std::size_t>(list.Count()));
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](int k) {
    while (parent[static_cast<std::size_t>(k)] != k) {
      k = parent[static_cast<std::size_t>(k)] =
          parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(k)])];
    }
    return k;
  };
  std::vector<char> paired(parent.size(), 0);
  for (const PairRecord& r : pairs) {
    const auto a = position.find(r.First.Path);
    const auto b = position.find(r.Second.Path);
    if (a == position.end() || b == position.end()) continue;
    paired[static_cast<std::size_t>(a->second)] = paired[static_cast<std::size_t>(b->second)] = 1;
    const int ra = root(a->second), rb = root(b->second);
    parent[static_cast<std::size_t>(std::max(ra, rb))] = std::min(ra, rb);
  }
  // Roots are each group's first member in list order, so walking the list
  // meets the groups in the order of their first files.
  std::map<int, Group> groups;
  for (int k = 0; k < list.Count(); ++k) {
    if (!paired[static_cast<std::size_t>(k)]) continue;
    const int first = root(k);
    const ImageEntry& e = list.At(k);
    GroupMember member{FactsOf(list, k, e.Caption), std::nullopt};
    const SignatureStore& a = *list.At(first).Data;
    if (k != first && a.Size() > 0 && e.Data->Size() > 0) member.Score = Correl(a, *e.Data, N);
    groups[first].push_back(std::move(member));
  }
  std::vector<Group> out;
  for (auto& [first, group] : groups) out.push_back(std::move(group));
  return out;
}

int Usage(std::FILE* err, const char* message) {
  std::fprintf(err, "velmora-find: %s\nTry 'velmora-find --help' for more information.\n", message);
  return kExitUsage;
}

}  // namespace

int FindMain(const std::vector<std::string>& args, const FindStreams& streams) {
  FindOptions options;
  try {
    options = ParseOptions(args);
  } catch (const UsageError& e) {
    return Usage(streams.Err, e.what());
  }
  if (options.Help || options.Version) {
    std::fputs((options.Help ? HelpText() : VersionText()).c_str(), streams.Out);
    return kExitDone;
  }
  try {
    return RunFind(options, streams);
  } catch (const UsageError& e) {
    return Usage(streams.Err, e.what());
  } catch (const std::exception& e) {
    std::fflush(streams.Out);
    std::fprintf(streams.Err, "velmora-find: %s\n", e.what());
    return kExitFailed;
  }
}

std::vector<std::string> ReadNames(std::FILE* in, bool nullEnded) {
  std::vector<std::string> names;
  std::string name;
  const int end = nullEnded ? '\0' : '\n';
  for (int c; (c = std::getc(in)) != EOF;) {
    if (c == end) {
      if (!name.empty()) names.push_back(std::move(name));
      name.clear();
    } else {
      name += static_cast<char>(c);
    }
  }
  if (!name.empty()) names.push_back(std::move(name));
  return names;
}

int RunFind(const FindOptions& options, const FindStreams& streams) {
  const Clock::time_point started = Clock::now();

  // The names, command line first, then the list's, as one drop.
  std::vector<fs::path> dropped(options.Paths.begin(), options.Paths.end());
  if (!options.FilesFrom.empty()) {
    std::FILE* in = streams.In;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, &std::fclose);
    if (options.FilesFrom != "-") {
      file.reset(std::fopen(options.FilesFrom.c_str(), "rb"));
      if (!file) {
        throw UsageError("cannot read " + DisplayName(options.FilesFrom) + ": " +
                         std::strerror(errno));
      }
      in = file.get();
    }
    for (std::string& name : ReadNames(in, options.Null)) dropped.emplace_back(std::move(name));
  }

  // The window's cache, opened as the window opens it: a damaged one is
  // moved aside and started anew, one that cannot be used says so in one
  // line and the run goes on without it.
  RunOptions runOptions;
  if (options.UseCache) {
    CacheOptions cacheOptions;
    std::FILE* err = streams.Err;
    cacheOptions.Warn = [err](const std::string& line) { std::fprintf(err, "%s\n", line.c_str()); };
    runOptions.Cache = SignatureCache::Open(
        options.CacheFile.empty() ? SignatureCache::DefaultFile() : fs::path(options.CacheFile),
        std::move(cacheOptions));
  }

  ProgressBar bar(streams.Err, streams.ErrIsTerminal && !options.Quiet, streams.Columns);
  ImageList list;
  bool adding = true;
  bool stopped = false;
  FindHost host(
      options.Settings,
      [&](const ProgressState& p) { bar.Show(PointOf(p, list.Count()), Clock::now()); },
      [&] {
        if (adding && streams.Interrupted()) throw Interrupted{};
      });

  std::vector<FileNote> skipped;
  try {
    AddDropped(list, dropped, host, [&](const fs::path& path) {
      skipped.push_back({path.native(), WhyPassedOver(path)});
      if (streams.Interrupted()) throw Interrupted{};
    });
  } catch (const Interrupted&) {
    stopped = true;
  }
  adding = false;

  Output output(streams.Out, options, streams.OutIsTerminal);
  RunTotals totals;
  totals.Listed = list.Count();
  std::vector<PairRecord> found;
  const auto print = [&](const PairRecord& record) {
    if (streams.OutIsTerminal) bar.Hide();
    output.Pair(record);
    ++totals.Found;
  };

  std::optional<RunSummary> summary;
  if (!stopped) {
    auto counter = std::make_unique<ComparedPairs>(MakePairScorer(runOptions));
    ComparedPairs& compared = *counter;
    ComparisonRun run(list, host, MakeSignatureProducer(runOptions), std::move(counter));

    // The one place where the way of removing is chosen.
    const FileRemoval removal = options.DryRun ? FileRemoval(WouldRemoveShownFile)
                                               : FileRemoval(RemoveShownFile);
    std::optional<RemovalResult> removed;  // what the removal said of the pair in hand
    run.SetRemoval([&](const ShownFile& file) {
      removed = removal(file);
      return *removed;
    });

    bool stopAsked = false;
    for (StepResult result = run.Start(); result != StepResult::Finished;) {
      if (!stopAsked && (streams.Interrupted() || !output.Good())) {
        run.RequestStop();
        stopAsked = true;
      }
      result = run.Step();
      if (result != StepResult::PairShown) continue;
      const PairState& pair = run.Pair();
      const auto shown = [&] {
        PairRecord record;
        record.Score = pair.PairCorrelation;
        record.First = FactsOf(list, pair.PairFirstIndex, pair.FileName(Side::First));
        record.Second = FactsOf(list, pair.PairSecondIndex, pair.FileName(Side::Second));
        return record;
      };
      if (!options.DeleteSecond) {
        PairRecord record = shown();
        print(record);
        found.push_back(std::move(record));
        run.Skip();
        continue;
      }
      // The window's decisions with no one at the keys: a Swap first when
      // the second file is the one to keep, then Delete.
      if (KeepSecond(options.KeepWhich, list, pair) && run.Swap()) {
        // A picture failed to decode after the swap: the run passed the pair over.
        PairRecord record = shown();
        record.What = Action::PassedOver;
        print(record);
        continue;
      }
      PairRecord record = shown();
      const int second = pair.PairSecondIndex;
      removed.reset();
      run.DeleteSecond(Disposal::ForGood);
      compared.Struck(second);  // the run strikes its entry whatever became of the file
      if (!removed) {
        record.What = Action::SameFile;
      } else if (removed->Removed) {
        record.What = options.DryRun ? Action::WouldDelete : Action::Deleted;
        ++totals.Deleted;
      } else if (removed->Reason.empty()) {
        record.What = Action::AlreadyGone;
      } else {
        record.What = options.DryRun ? Action::WouldNotDelete : Action::NotDeleted;
        record.Reason = removed->Reason;
      }
      print(record);
    }
    summary = run.Summary();
    totals.Compared = compared.Compared();
    stopped = stopAsked;
  }
  // What is still queued for the cache is written before the program says
  // it is done, also after an interruption.
  if (runOptions.Cache) runOptions.Cache->Flush();
  bar.Finish();

  if (options.Format == OutputFormat::Groups && !options.DeleteSecond) {
    output.Groups(GroupsOf(list, found, options.Settings.PointCount));
  }
  totals.Seconds = std::chrono::duration<double>(Clock::now() - started).count();
  totals.Stopped = stopped;
  totals.Skipped = skipped;
  if (summary) {
    for (const DecodeFailure& f : summary->Undecoded) totals.Skipped.push_back({f.Path, f.Message});
    for (const FileProblem& p : summary->Undeleted) totals.NotDeleted.push_back({p.Path, p.Message});
  }
  output.End(totals);

  // Standard error, at the end: the files passed over while adding, then
  // the run's one report in the window's words.
  for (const FileNote& s : skipped) {
    std::fprintf(streams.Err, "velmora-find: skipped %s: %s\n", DisplayName(s.Path).c_str(),
                 s.Reason.c_str());
  }
  // A dry run said of each pair what it would not delete; the report says
  // only what could not be read.
  std::string report = host.Report();
  if (options.DryRun && summary) {
    report = summary->Undecoded.empty() ? std::string() : DecodeFailureReport(summary->Undecoded);
  }
  if (!report.empty()) std::fprintf(streams.Err, "%s\n", report.c_str());
  if (!output.Good() && !streams.Interrupted()) {
    // A reader that has read enough (head) closed the pipe: nothing to say.
    if (output.Error() != EPIPE) {
      std::fprintf(streams.Err, "velmora-find: cannot write the output: %s\n",
                   std::strerror(output.Error()));
    }
    return kExitFailed;
  }
  if (streams.Interrupted()) {
    std::fprintf(streams.Err, "velmora-find: interrupted\n");
    return kExitInterrupted;
  }
  if (!totals.NotDeleted.empty()) return kExitFailed;
  return kExitDone;
}

}  // namespace velmora::find
