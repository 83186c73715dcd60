// velmora-bench: the engine and the comparison run on the command line, for
// checking results and timing outside the program.
//
//   velmora-bench signature [-n N] [-f F] [--full] FILE
//   velmora-bench score [-n N] [-f F] [--full] FILE1 FILE2
//   velmora-bench scan [-n N] [-f F] [-s S] [--threads T] [--exact] [--full] [--think MS]
//                      [--cache FILE] PATH...
//   velmora-bench pairs [-n N] [-s S] [--exact] [--clusters] [--photos] [--collect] COUNT
//   velmora-bench routes [-n N] [-f F] PATH...
//   velmora-bench samples [-n N] [-f F] PATH...
//   velmora-bench close [--after MS] CACHE
//   velmora-bench groups [-n N] [-f F] [-s S] [--threads T] PATH...
//   velmora-bench groups --made-up PAIRS COUNT
//
// Errors print their exact text to stderr and exit with status 1.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/quiet_host.h"
#include "engine/correlation.h"
#include "engine/exif_orientation.h"
#include "engine/jpeg/jpeg_decoder.h"
#include "engine/jpeg/sparse_signature.h"
#include "engine/sample_layout.h"
#include "engine/settings.h"
#include "engine/signature.h"
#include "imagelist/adding.h"
#include "search/comparison_run.h"
#include "search/file_groups.h"
#include "search/headless_host.h"
#include "search/pair_index.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace velmora;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What every subcommand is given: the settings, how the run works, and its
// file arguments.
struct Invocation {
  int N = 500;
  int F = 50;
  int S = ComparisonSettings{}.Sensitivity;
  RunOptions options;
  bool clusters = false;  // pairs: groups of near-duplicates among the signatures
  bool photos = false;    // pairs: signatures sampled from made-up photo tiles
  // pairs: the run collects its pairs as the groups page does, showing none
  // (no pictures decoded, no decisions), to tell the index's own time.
  bool collect = false;
  std::string cacheFile;  // scan: the signature cache to use; none when empty
  // scan: how long the user looks at each pair before skipping it, while the
  // run looks ahead as the window lets it; -1 skips at once, without looking
  // ahead.
  int thinkMs = -1;
  // close: how long the cache is open before the program closes it.
  int afterMs = 0;
  // groups: made-up files joined by this many pairs; -1 for a folder's.
  int madeUpPairs = -1;
  std::vector<std::string> files;
};

// A failure of the command line itself; its text is printed like any error.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int SettingValue(Setting s, const std::string& option, const std::string& text) {
  const std::optional<int> value = TypedCountValue(s, text);  // throws on non-numbers
  if (!value) {
    const SettingRange r = RangeOf(s);
    throw UsageError(option + " must lie in " + std::to_string(r.Min) + ".." +
                     std::to_string(r.Max));
  }
  return *value;
}

int CountValue(const std::string& option, const std::string& text) {
  std::size_t used = 0;
  int value = -1;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
  }
  if (value < 0 || used != text.size())
    throw UsageError(option + " needs a count, not '" + text + "'");
  return value;
}

Invocation ParseArguments(const std::vector<std::string>& args) {
  Invocation inv;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--cache") {
      if (i + 1 == args.size()) throw UsageError(a + " needs a file");
      inv.cacheFile = args[++i];
    } else if (a == "-n" || a == "-f" || a == "-s" || a == "--threads" || a == "--think" ||
               a == "--after" || a == "--made-up") {
      if (i + 1 == args.size()) throw UsageError(a + " needs a value");
      const std::string& value = args[++i];
      if (a == "-n") {
        inv.N = SettingValue(Setting::PointCount, a, value);
      } else if (a == "-f") {
        inv.F = SettingValue(Setting::DirectionCount, a, value);
      } else if (a == "-s") {
        inv.S = SettingValue(Setting::Sensitivity, a, value);
      } else if (a == "--think") {
        inv.thinkMs = CountValue(a, value);
      } else if (a == "--after") {
        inv.afterMs = CountValue(a, value);
      } else if (a == "--made-up") {
        inv.madeUpPairs = CountValue(a, value);
      } else {
        inv.options.Threads = CountValue(a, value);
      }
    } else if (a == "--exact") {
      inv.options.ExactPairs = true;
    } else if (a == "--full") {
      inv.options.Decoding = SignatureDecoding::Full;
    } else if (a == "--clusters") {
      inv.clusters = true;
    } else if (a == "--photos") {
      inv.photos = true;
    } else if (a == "--collect") {
      inv.collect = true;
    } else {
      inv.files.push_back(a);
    }
  }
  return inv;
}

void RequireFiles(const Invocation& inv, std::size_t count, const char* usage) {
  if (inv.files.size() != count) throw UsageError(std::string("usage: velmora-bench ") + usage);
}

struct Signed {
  JpegHeader size;
  std::unique_ptr<ImageSignature> signature = std::make_unique<ImageSignature>();
};

Signed SignFile(const std::string& path, const Invocation& inv, const SignatureParameters& params) {
  Signed s;
  s.size = ComputeFileSignature(path, params, *s.signature, inv.options.Decoding);
  return s;
}

int RunSignature(const Invocation& inv) {
  RequireFiles(inv, 1, "signature [-n N] [-f F] [--full] FILE");
  const SignatureParameters params(inv.N, inv.F);
  const Signed s = SignFile(inv.files[0], inv, params);
  for (int i = 1; i <= inv.N; ++i) {
    const PixelPos p = params.Point(i, s.size.Width, s.size.Height);
    const std::uint8_t* bgr = s.signature->Samples[i - 1];
    std::printf("%d %d %d %d %d %d\n", i, p.x, p.y, bgr[0], bgr[1], bgr[2]);
  }
  std::printf("means %.17g %.17g %.17g\n", s.signature->MeanB, s.signature->MeanG,
              s.signature->MeanR);
  return 0;
}

int RunScore(const Invocation& inv) {
  RequireFiles(inv, 2, "score [-n N] [-f F] [--full] FILE1 FILE2");
  const SignatureParameters params(inv.N, inv.F);
  const Signed first = SignFile(inv.files[0], inv, params);
  const Signed second = SignFile(inv.files[1], inv, params);
  std::printf("%.17g\n", Correl(*first.signature, *second.signature, inv.N));
  return 0;
}

// ---- The comparison run -----------------------------------------------------

// Processor time of the whole process (all threads, user and system): on a
// shared machine it moves far less than the time on the clock.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor time of the calling thread, in milliseconds.
double ThreadCpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// A window with nothing to draw, whose user skips every found pair.
class BenchHost final : public HeadlessRunHost {
 public:
  explicit BenchHost(ComparisonSettings runSettings) : HeadlessRunHost(runSettings) {}

  void StatusRepaint() override {
    if (progress.StatusText == kSignatureStatus) {
      lastSignature = Clock::now();
      lastSignatureCpu = CpuSeconds();
    }
  }
  void ReportErrors(const std::string& message) override { errors = message; }

  Clock::time_point lastSignature{};  // when the last signature was reported
  double lastSignatureCpu = 0;        // the process's processor time then
  std::string errors;
};

// The run's scorer, counting the pairs it scores with Correl.
class CountingScorer final : public PairScorer {
 public:
  explicit CountingScorer(std::unique_ptr<PairScorer> inner) : inner_(std::move(inner)) {}
  void Begin(const ImageList& list, int N, double threshold,
             const std::vector<char>& scorable) override {
    inner_->Begin(list, N, threshold, scorable);
  }
  void Exchanged(int p, int q) override { inner_->Exchanged(p, q); }
  bool Ready(int i, Clock::time_point deadline) override { return inner_->Ready(i, deadline); }
  int NextCandidate(const ImageList& list, int i, int j, int end) override {
    return inner_->NextCandidate(list, i, j, end);
  }
  double Score(const ImageList& list, int i, int j) override {
    ++scored;
    return inner_->Score(list, i, j);
  }
  void End() override { inner_->End(); }
  // Pairs whose sketches the index compared one by one; every scored pair
  // for a scorer without an index.
  long long Looked() const {
    const auto* indexed = dynamic_cast<const IndexedPairScorer*>(inner_.get());
    return indexed != nullptr ? indexed->Looked() : scored;
  }
  const IndexedPairScorer* Indexed() const {
    return dynamic_cast<const IndexedPairScorer*>(inner_.get());
  }

  long long scored = 0;

 private:
  std::unique_ptr<PairScorer> inner_;
};

// What a whole run took.
struct RunFigures {
  double signatureSeconds = 0;
  double signatureCpuSeconds = 0;  // processor time of all threads
  double pairSeconds = 0;
  double pairCpuSeconds = 0;  // processor time of all threads in the pair phase
  int found = 0;
  // Longest slices in milliseconds: of the signature phase, of the pair
  // phase, and those that showed a found pair (decoding both pictures).
  double longestSlice[3] = {0, 0, 0};
  // The same in processor time of the run's thread, which a busy machine's
  // other processes do not lengthen.
  double longestSliceCpu[3] = {0, 0, 0};
  double longestAhead = 0;  // of the look-ahead's slices while a pair waits
  long slices = 0;
  long long scored = 0;        // pairs scored with Correl
  long long looked = 0;        // pairs whose sketches were compared
  double peakAnonymousMb = 0;  // the largest private memory seen between slices
  // From each Skip to the next pair on screen, in milliseconds.
  std::vector<double> decisionToNext;
  // The index: when its basis, sketches and trees were ready (seconds into
  // the pair phase), and the memory it held.
  std::vector<double> indexStages;
  double indexMb = 0;
};

// Private memory now (RssAnon): unlike ru_maxrss it leaves out the code of
// shared libraries, which other programs share.
double AnonymousMegabytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kilobytes = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "RssAnon: %ld", &kilobytes) == 1) break;
  }
  std::fclose(status);
  return static_cast<double>(kilobytes) / 1024.0;
}

// The window's slices of look-ahead while a pair waits.
constexpr std::chrono::milliseconds kAheadSlice{8};

// The user looks at the pair for `thinkMs` while the run looks ahead in the
// window's slices.
void Think(ComparisonRun& run, int thinkMs, RunFigures& figures) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(thinkMs);
  for (bool more = true; more && Clock::now() < until;) {
    const Clock::time_point before = Clock::now();
    more = run.LookAhead(kAheadSlice);
    const std::chrono::duration<double, std::milli> slice = Clock::now() - before;
    figures.longestAhead = std::max(figures.longestAhead, slice.count());
  }
  std::this_thread::sleep_until(until);
}

// Drives the run as the window does, in slices of 15 ms, prints every found
// pair and skips it (after `thinkMs`, when not negative).
RunFigures DriveRun(ComparisonRun& run, BenchHost& host, const CountingScorer& scorer,
                    int thinkMs = -1) {
  RunFigures figures;
  const Clock::time_point start = Clock::now();
  const double cpuStart = CpuSeconds();
  host.lastSignature = start;
  host.lastSignatureCpu = cpuStart;
  std::optional<Clock::time_point> decided;
  Clock::time_point nextMemoryLook = start;
  for (StepResult result = run.Start(); result != StepResult::Finished;) {
    const bool signing = run.ComputingSignatures();
    const Clock::time_point before = Clock::now();
    const double beforeCpu = ThreadCpuMilliseconds();
    result = run.Step();
    const std::chrono::duration<double, std::milli> slice = Clock::now() - before;
    const int kind = result == StepResult::PairShown ? 2 : signing ? 0 : 1;
    figures.longestSlice[kind] = std::max(figures.longestSlice[kind], slice.count());
    figures.longestSliceCpu[kind] =
        std::max(figures.longestSliceCpu[kind], ThreadCpuMilliseconds() - beforeCpu);
    ++figures.slices;
    // Every 10 ms, not after every slice: a run that shows thousands of
    // pairs would otherwise spend a good part of its time reading its own
    // status, and memory here grows in large steps that last.
    if (const Clock::time_point now = Clock::now(); now >= nextMemoryLook) {
      figures.peakAnonymousMb = std::max(figures.peakAnonymousMb, AnonymousMegabytes());
      nextMemoryLook = now + std::chrono::milliseconds(10);
    }
    if (result == StepResult::PairShown) {
      if (decided) {
        figures.decisionToNext.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - *decided).count());
      }
      const PairState& pair = run.Pair();
      std::printf("%.17g\t%s\t%s\n", pair.PairCorrelation, pair.PairFileNames[0].c_str(),
                  pair.PairFileNames[1].c_str());
      ++figures.found;
      if (thinkMs >= 0) Think(run, thinkMs, figures);
      decided = Clock::now();
      run.Skip();
    }
  }
  const Clock::time_point end = Clock::now();
  figures.signatureSeconds = std::chrono::duration<double>(host.lastSignature - start).count();
  figures.signatureCpuSeconds = host.lastSignatureCpu - cpuStart;
  figures.pairSeconds = std::chrono::duration<double>(end - host.lastSignature).count();
  figures.pairCpuSeconds = CpuSeconds() - host.lastSignatureCpu;
  figures.scored = scorer.scored;
  figures.looked = scorer.Looked();
  if (const IndexedPairScorer* indexed = scorer.Indexed()) {
    const IndexedPairScorer::Stages stages = indexed->StageTimes();
    figures.indexStages = {stages.fitted, stages.prepared, stages.built};
    figures.indexMb = static_cast<double>(indexed->PeakBytes()) / (1 << 20);
  }
  return figures;
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The summary lines on stderr; the last one is the one to read.
void PrintFigures(long files, int admitted, int signed_, const RunFigures& f,
                  const std::string& errors) {
  std::fflush(stdout);
  if (!errors.empty()) std::fprintf(stderr, "%s\n", errors.c_str());
  std::fprintf(
      stderr,
      "slices=%ld longest_slice_ms signatures=%.1f pairs=%.1f showing_pair=%.1f "
      "look_ahead=%.1f longest_slice_cpu_ms signatures=%.1f pairs=%.1f showing_pair=%.1f\n",
      f.slices, f.longestSlice[0], f.longestSlice[1], f.longestSlice[2], f.longestAhead,
      f.longestSliceCpu[0], f.longestSliceCpu[1], f.longestSliceCpu[2]);
  if (!f.indexStages.empty()) {
    std::fprintf(stderr, "index_s fitted=%.3f prepared=%.3f built=%.3f index_mb=%.1f\n",
                 f.indexStages[0], f.indexStages[1], f.indexStages[2], f.indexMb);
  }
  if (!f.decisionToNext.empty()) {
    std::vector<double> d = f.decisionToNext;
    std::sort(d.begin(), d.end());
    const auto at = [&](double q) {
      return d[std::min(d.size() - 1, static_cast<std::size_t>(q * static_cast<double>(d.size())))];
    };
    std::fprintf(stderr, "decision_to_next_ms p50=%.1f p95=%.1f max=%.1f (%zu pairs)\n", at(0.5),
                 at(0.95), d.back(), d.size());
  }
  const long long pairs = static_cast<long long>(signed_) * (signed_ - 1) / 2;
  std::fprintf(stderr,
               "files=%ld admitted=%d signatures_s=%.3f signatures_cpu_s=%.3f pairs=%lld "
               "pairs_s=%.3f pairs_cpu_s=%.3f looked=%lld scored=%lld found=%d peak_mb=%.1f "
               "peak_anon_mb=%.1f\n",
               files, admitted, f.signatureSeconds, f.signatureCpuSeconds, pairs, f.pairSeconds,
               f.pairCpuSeconds, f.looked, f.scored, f.found, PeakMegabytes(), f.peakAnonymousMb);
}

// Each file with a JPEG name among the dropped paths, folders searched.
template <typename Visit>
void ForEachJpegFile(const std::vector<fs::path>& dropped, Visit visit) {
  for (const fs::path& path : dropped) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      ScanFolder(path, visit);
    } else if (fs::is_regular_file(path, ec) && IsJpegName(path)) {
      visit(path);
    }
  }
}

long CountJpegFiles(const std::vector<fs::path>& dropped) {
  long count = 0;
  ForEachJpegFile(dropped, [&](const fs::path&) { ++count; });
  return count;
}

// Entries that got a signature: those left after the purge, less the files
// named in the error report (one per line after the first).
int SignedEntries(const ImageList& list, const std::string& errors) {
  const auto failed = errors.empty() ? 0 : std::count(errors.begin(), errors.end(), '\n');
  return list.Count() - static_cast<int>(failed);
}

int RunScan(const Invocation& inv) {
  if (inv.files.empty()) {
    throw UsageError(
        "usage: velmora-bench scan [-n N] [-f F] [-s S] [--threads T] [--exact] [--full] "
        "[--think MS] [--cache FILE] PATH...");
  }
  RunOptions options = inv.options;
  if (!inv.cacheFile.empty()) {
    // Opened before the clock starts, as the program opens it before its window.
    const Clock::time_point opening = Clock::now();
    options.Cache = SignatureCache::Open(inv.cacheFile);
    if (!options.Cache) throw std::runtime_error("the cache cannot be used");
    std::fprintf(stderr, "cache_open_ms=%.1f\n",
                 std::chrono::duration<double, std::milli>(Clock::now() - opening).count());
  }
  const std::vector<fs::path> dropped(inv.files.begin(), inv.files.end());
  const long files = CountJpegFiles(dropped);
  ImageList list;
  bench::QuietHost adding;
  AddDropped(list, dropped, adding);
  const int admitted = list.Count();

  BenchHost host({inv.N, inv.F, inv.S});
  auto scorer = std::make_unique<CountingScorer>(MakePairScorer(options));
  const CountingScorer& counted = *scorer;
  ComparisonRun run(list, host, MakeSignatureProducer(options), std::move(scorer));
  const RunFigures figures = DriveRun(run, host, counted, inv.thinkMs);
  if (options.Cache) {
    // What is still queued is written after the run, on the writer thread;
    // the program's window never waits for it.
    const Clock::time_point flushing = Clock::now();
    options.Cache->Flush();
    const double flushSeconds = std::chrono::duration<double>(Clock::now() - flushing).count();
    const SignatureCache::Figures cache = options.Cache->Measure();
    std::fprintf(stderr, "cache_flush_s=%.3f cache_entries=%lld cache_bytes=%lld per_entry=%.0f\n",
                 flushSeconds, static_cast<long long>(cache.Entries),
                 static_cast<long long>(cache.Bytes),
                 cache.Entries ? static_cast<double>(cache.Bytes) / cache.Entries : 0.0);
  }
  PrintFigures(files, admitted, SignedEntries(list, host.errors), figures, host.errors);
  return 0;
}

// Photo-like deviations of one made-up picture: per channel a slow wave
// along the sample points plus noise.
void PhotoLikeSignature(std::uint64_t seed, int N, ImageSignature& out) {
  std::mt19937_64 rng(seed * 7919u + 17u);
  std::normal_distribution<double> noise(0.0, 30.0);
  out = ImageSignature{};
  for (int c = 0; c < 3; ++c) {
    const double wave = noise(rng) / 300.0;
    double sum = 0;
    for (int i = 0; i < N; ++i) {
      const double v = std::clamp(128 + 60 * std::sin(wave * i) + noise(rng), 0.0, 255.0);
      out.Samples[i][c] = static_cast<std::uint8_t>(v);
      sum += out.Samples[i][c];
    }
    const double mean = sum / N;
    for (int i = 0; i < N; ++i) out.Deviations[i][c] = out.Samples[i][c] - mean;
  }
}

// A made-up photo tile of 160x120 sampled at the layout's points: smooth
// shading, a few soft waves of low frequency whose strength falls with their
// frequency, channels that follow one light with tints of their own, and a
// little grain. Like the real tiles, most of the differences between such
// signatures lie in a few directions (the shading and the lowest waves).
void PhotoTileSignature(std::uint64_t seed, const SignatureParameters& params,
                        ImageSignature& out) {
  const int N = params.Points();
  constexpr int kW = 160, kH = 120;
  std::mt19937_64 rng(seed * 104729u + 7u);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  struct Wave {
    double fx, fy, phase, amplitude;
  };
  std::vector<Wave> waves;
  for (int w = 0; w < 8; ++w) {
    const double fx = std::floor(unit(rng) * 4), fy = std::floor(unit(rng) * 4);
    const double f = std::max(1.0, std::hypot(fx, fy));
    waves.push_back({fx, fy, 6.2832 * unit(rng), 25 * normal(rng) / (f * f)});
  }
  const double gx = 25 * normal(rng), gy = 25 * normal(rng), base = 90 + 70 * unit(rng);
  double tint[3], shift[3];
  for (int c = 0; c < 3; ++c) {
    tint[c] = 0.8 + 0.4 * unit(rng);
    shift[c] = 10 * normal(rng);
  }
  SampleBytes samples = {};
  for (int i = 1; i <= N; ++i) {
    const PixelPos p = params.Point(i, kW, kH);
    const double x = static_cast<double>(p.x) / kW, y = static_cast<double>(p.y) / kH;
    double light = base + gx * (x - 0.5) + gy * (y - 0.5);
    for (const Wave& w : waves) {
      light += w.amplitude * std::cos(6.2832 * (w.fx * x + w.fy * y) + w.phase);
    }
    for (int c = 0; c < 3; ++c) {
      const double v = tint[c] * light + shift[c] + 3 * normal(rng);
      samples[i - 1][c] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l));
    }
  }
  FinishSignature(samples, N, out);
}

// A copy of `out` with noise added to every sample, so that each channel
// correlates with the original at about `target`.
void Perturb(ImageSignature& out, int N, double target, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> unit(0.0, 1.0);
  for (int c = 0; c < 3; ++c) {
    double power = 0;
    for (int i = 0; i < N; ++i) power += out.Deviations[i][c] * out.Deviations[i][c];
    const double spread = std::sqrt(power / N) * std::sqrt(1 / (target * target) - 1);
    double sum = 0;
    for (int i = 0; i < N; ++i) {
      const double v = std::clamp(out.Samples[i][c] + spread * unit(rng), 0.0, 255.0);
      out.Samples[i][c] = static_cast<std::uint8_t>(std::lround(v));
      sum += out.Samples[i][c];
    }
    const double mean = sum / N;
    for (int i = 0; i < N; ++i) out.Deviations[i][c] = out.Samples[i][c] - mean;
  }
}

// Signatures made up from their position in the list, so that the pair
// phase can be timed on any number of them without decoding files. Without
// clusters every entry is a photo-like picture of its own. With clusters
// about one picture in eight has one to five perturbed copies, whose scores
// against it are spread evenly over threshold -+ (1 - threshold) / 2, and the
// copies are scattered over the list.
class SyntheticSignatures final : public SignatureProducer {
 public:
  SyntheticSignatures(int count, bool clusters, bool photos, double threshold) : photos_(photos) {
    plan_.resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) plan_[static_cast<std::size_t>(k)] = {k, 1.0, 0};
    if (!clusters) return;
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> spread(0.5, 1.5);
    std::size_t made = 0;
    for (int base = 0; made < plan_.size(); ++base) {
      plan_[made++] = {base, 1.0, 0};
      if (rng() % 8 != 0) continue;
      const int copies = 1 + static_cast<int>(rng() % 5);
      for (int c = 0; c < copies && made < plan_.size(); ++c) {
        plan_[made++] = {base, 1 - (1 - threshold) * spread(rng), rng()};
      }
    }
    std::shuffle(plan_.begin(), plan_.end(), rng);
  }
  void Begin(const ImageList&, const SignatureParameters& params) override {
    n_ = params.Points();
    params_ = &params;
  }
  void Produce(int k, const fs::path&, ImageSignature& out) override {
    const Planned& p = plan_[static_cast<std::size_t>(k)];
    if (photos_) {
      PhotoTileSignature(static_cast<std::uint64_t>(p.base), *params_, out);
    } else {
      PhotoLikeSignature(static_cast<std::uint64_t>(p.base), n_, out);
    }
    if (p.target < 1.0) Perturb(out, n_, p.target, p.noiseSeed);
  }

 private:
  struct Planned {
    int base;                 // the photo-like picture
    double target;            // 1 for the picture itself, else a copy's score
    std::uint64_t noiseSeed;  // of a copy's noise
  };
  std::vector<Planned> plan_;
  bool photos_;
  int n_ = 0;
  const SignatureParameters* params_ = nullptr;
};

int RunPairs(const Invocation& inv) {
  RequireFiles(inv, 1, "pairs [-n N] [-s S] [--exact] [--clusters] [--photos] [--collect] COUNT");
  const int count = CountValue("COUNT", inv.files[0]);
  // Every entry names a file of its own that exists (one small picture under
  // many names, so that a found pair can be shown; a file system allows some
  // tens of thousands of names per file, so every 50,000th entry writes it
  // anew); its signature comes from SyntheticSignatures.
  constexpr int kNamesPerFile = 50000;
  const test::TempDir dir;
  ImageList list;
  fs::path picture;
  for (int k = 0; k < count; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "synthetic-%07d.jpg", k);
    const fs::path path = dir / name;
    if (k % kNamesPerFile == 0) {
      test::WriteJpeg(path, 8, 8, test::Uniform({90, 120, 150}));
      picture = path;
    } else {
      fs::create_hard_link(picture, path);
    }
    ImageEntry entry;
    entry.Caption = path.string();
    list.Append(std::move(entry));
  }
  BenchHost host({inv.N, inv.F, inv.S});
  auto scorer = std::make_unique<CountingScorer>(MakePairScorer(inv.options));
  const CountingScorer& counted = *scorer;
  ComparisonRun run(
      list, host,
      std::make_unique<SyntheticSignatures>(count, inv.clusters, inv.photos, Threshold(inv.S)),
      std::move(scorer));
  int collected = 0;
  if (inv.collect) {
    run.CollectPairs([&](const ImageEntry& a, const ImageEntry& b, double score) {
      std::printf("%.17g\t%s\t%s\n", score, a.Caption.c_str(), b.Caption.c_str());
      ++collected;
    });
  }
  RunFigures figures = DriveRun(run, host, counted);
  figures.found += collected;
  PrintFigures(count, count, count, figures, host.errors);
  return 0;
}

// ---- Which way each signature goes ---------------------------------------

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Per route the signatures take (sparse_signature.h): the files, their
// megapixels, and the processor time of their signatures chosen per file and
// from the full decode, one after the other on this thread.
int RunRoutes(const Invocation& inv) {
  if (inv.files.empty()) throw UsageError("usage: velmora-bench routes [-n N] [-f F] PATH...");
  struct Tally {
    int files = 0;
    double megapixels = 0, perFile = 0, full = 0;
  };
  std::map<std::string, Tally> tallies;
  Tally all;
  const SignatureParameters params(inv.N, inv.F);
  auto signature = std::make_unique<ImageSignature>();
  ForEachJpegFile({inv.files.begin(), inv.files.end()}, [&](const fs::path& path) {
    const std::vector<std::uint8_t> bytes = test::ReadBytes(path);  // and into the page cache
    SampleBytes samples;
    JpegHeader picture;
    const SignatureRoute route =
        TrySparseSamples(bytes.data(), bytes.size(), params, samples, picture);
    double seconds[2] = {0, 0};
    for (const SignatureDecoding decoding : {SignatureDecoding::PerFile, SignatureDecoding::Full}) {
      const double start = ThreadSeconds();
      try {
        ComputeFileSignature(path, params, *signature, decoding);
      } catch (const std::exception&) {  // a file that fails costs its time all the same
      }
      seconds[decoding == SignatureDecoding::Full] = ThreadSeconds() - start;
    }
    const auto header = ReadJpegHeaderData(bytes.data(), bytes.size());
    for (Tally* t : {&tallies[RouteName(route)], &all}) {
      ++t->files;
      t->megapixels += header ? static_cast<double>(header->Width) * header->Height / 1e6 : 0;
      t->perFile += seconds[0];
      t->full += seconds[1];
    }
  });
  std::printf("route\tfiles\tmegapixels\tper_file_s\tfull_decode_s\tratio\n");
  const auto print = [](const std::string& name, const Tally& t) {
    std::printf("%s\t%d\t%.1f\t%.3f\t%.3f\t%.3f\n", name.c_str(), t.files, t.megapixels, t.perFile,
                t.full, t.full > 0 ? t.perFile / t.full : 0.0);
  };
  for (const auto& [name, tally] : tallies) print(name, tally);
  print("all", all);
  return 0;
}

// The samples of every JPEG file among the paths (folders searched as a
// drop does), 3N bytes per file (blue, green, red of each point) in the
// list's order, to stdout: the raw material for studying an index offline.
// A file that fails is left out, with its name on stderr.
int RunSamples(const Invocation& inv) {
  if (inv.files.empty()) throw UsageError("usage: velmora-bench samples [-n N] [-f F] PATH...");
  const SignatureParameters params(inv.N, inv.F);
  auto signature = std::make_unique<ImageSignature>();
  ForEachJpegFile({inv.files.begin(), inv.files.end()}, [&](const fs::path& path) {
    try {
      ComputeFileSignature(path, params, *signature);
      std::fwrite(signature->Samples, 3, static_cast<std::size_t>(inv.N), stdout);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
    }
  });
  return 0;
}

// Subcommands: add a row to extend the tool.
struct Command {
  std::string_view name;
  int (*run)(const Invocation&);
};
// ---- Closing ----------------------------------------------------------------

// Opens a signature cache as the program does at its start, keeps it open
// for --after milliseconds (its tidying runs meanwhile), and closes it as
// the program does at its end: how long the closing keeps the program.
int RunClose(const Invocation& inv) {
  RequireFiles(inv, 1, "close [--after MS] CACHE");
  const Clock::time_point opening = Clock::now();
  std::shared_ptr<SignatureCache> cache = SignatureCache::Open(inv.files[0]);
  if (!cache) throw std::runtime_error("the cache cannot be used");
  const double openMs = std::chrono::duration<double, std::milli>(Clock::now() - opening).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(inv.afterMs));
  const Clock::time_point closing = Clock::now();
  cache.reset();
  const double closeMs = std::chrono::duration<double, std::milli>(Clock::now() - closing).count();
  std::printf("open_ms=%.1f close_ms=%.1f\n", openMs, closeMs);
  return 0;
}

// Adds the paths as a drop onto the window does (folder walk, name test,
// header check, size, repeat removal) with a host that draws nothing, and
// times it: the list's own work per file, without the window's drawing.
int RunDrop(const Invocation& inv) {
  if (inv.files.empty()) throw UsageError("usage: velmora-bench drop PATH...");
  const std::vector<fs::path> dropped(inv.files.begin(), inv.files.end());
  ImageList list;
  bench::QuietHost adding;
  const Clock::time_point start = Clock::now();
  const double cpuStart = CpuSeconds();
  AddDropped(list, dropped, adding);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpuSeconds = CpuSeconds() - cpuStart;
  const int admitted = list.Count();
  std::printf("admitted=%d drop_s=%.3f drop_cpu_s=%.3f per_file_us=%.1f cpu_per_file_us=%.1f\n",
              admitted, seconds, cpuSeconds, admitted ? 1e6 * seconds / admitted : 0.0,
              admitted ? 1e6 * cpuSeconds / admitted : 0.0);
  return 0;
}

// ---- Groups ---------------------------------------------------------------

// The groups page's work. On a folder: the run collecting its pairs, then the
// time from the end of the pair phase to the groups made (each grouped file
// looked at once, the grouping), and the thumbnail pipeline's decode of
// every grouped file (block-scaled to 64 pixels, turned upright) on
// --threads threads (2, as the window's loader, unless given). With
// --made-up PAIRS COUNT: the grouping alone over COUNT made-up files joined
// by PAIRS pairs among neighbours, as copies lie in a folder.
int RunGroups(const Invocation& inv) {
  const char* usage =
      "usage: velmora-bench groups [-n N] [-f F] [-s S] [--threads T] PATH... | groups "
      "--made-up PAIRS COUNT";
  if (inv.madeUpPairs >= 0) {
    if (inv.files.size() != 1) throw UsageError(usage);
    const int count = CountValue("COUNT", inv.files[0]);
    std::mt19937_64 rng(19);
    std::vector<CopyFacts> files(static_cast<std::size_t>(count));
    for (CopyFacts& f : files) {
      f = {std::uniform_int_distribution<std::uint64_t>(1, 4)(rng) * 3'000'000,
           std::uniform_int_distribution<std::uintmax_t>(100'000, 900'000)(rng),
           std::uniform_int_distribution<std::int64_t>(0, 1'000'000'000)(rng)};
    }
    std::vector<ScoredPair> pairs;
    std::uniform_int_distribution<int> first(0, std::max(0, count - 6));
    std::uniform_int_distribution<int> step(1, 5);
    for (int p = 0; p < inv.madeUpPairs && count > 1; ++p) {
      const int a = first(rng);
      pairs.push_back({a, std::min(count - 1, a + step(rng)), 0.95});
    }
    const Clock::time_point start = Clock::now();
    const std::vector<FileGroup> groups = GroupFiles(files, pairs);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::size_t grouped = 0;
    for (const FileGroup& g : groups) grouped += 1 + g.Others.size();
    std::fprintf(stderr, "files=%d pairs=%zu groups=%zu grouped_files=%zu group_ms=%.2f\n", count,
                 pairs.size(), groups.size(), grouped, ms);
    return 0;
  }
  if (inv.files.empty()) throw UsageError(usage);
  const std::vector<fs::path> dropped(inv.files.begin(), inv.files.end());
  ImageList list;
  bench::QuietHost adding;
  AddDropped(list, dropped, adding);
  const int admitted = list.Count();

  BenchHost host({inv.N, inv.F, inv.S});
  FoundGroups found;
  const Clock::time_point start = Clock::now();
  {
    ComparisonRun run(list, host, nullptr, inv.options);
    run.CollectPairs([&](const ImageEntry& a, const ImageEntry& b, double score) {
      found.AddPair(a, b, score);
    });
    for (StepResult r = run.Start(); r != StepResult::Finished; r = run.Step()) {
    }
  }
  const Clock::time_point pairsDone = Clock::now();
  found.Settle();
  const Clock::time_point grouped = Clock::now();

  std::vector<std::string> paths;
  for (const FileGroup& g : found.Groups()) {
    paths.push_back(found.Files()[static_cast<std::size_t>(g.Reference)].Path);
    for (const GroupedFile& o : g.Others) {
      paths.push_back(found.Files()[static_cast<std::size_t>(o.File)].Path);
    }
  }
  std::vector<double> perThumb(paths.size(), 0.0);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    Bitmap thumb;
    for (std::size_t k; (k = next++) < paths.size();) {
      const Clock::time_point t = Clock::now();
      try {
        DecodeJpegFileReduced(paths[k], 64, thumb);
        Orient(thumb, ReadExifOrientation(paths[k]));
      } catch (const std::exception&) {
      }
      perThumb[k] = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    }
  };
  const int threads = inv.options.Threads > 0 ? inv.options.Threads : 2;
  const Clock::time_point thumbing = Clock::now();
  {
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  }
  const double thumbSeconds = std::chrono::duration<double>(Clock::now() - thumbing).count();
  std::sort(perThumb.begin(), perThumb.end());
  const auto at = [&](double q) {
    return perThumb.empty() ? 0.0
                            : perThumb[std::min(perThumb.size() - 1,
                                                static_cast<std::size_t>(q * perThumb.size()))];
  };
  std::fprintf(stderr,
               "files=%d pairs=%d groups=%zu grouped_files=%zu run_s=%.3f "
               "pairs_end_to_groups_ms=%.1f thumbs=%zu thumb_threads=%d thumbs_s=%.3f "
               "thumb_ms p50=%.1f p95=%.1f max=%.1f peak_mb=%.1f\n",
               admitted, found.PairCount(), found.Groups().size(), paths.size(),
               std::chrono::duration<double>(pairsDone - start).count(),
               std::chrono::duration<double, std::milli>(grouped - pairsDone).count(), paths.size(),
               threads, thumbSeconds, at(0.5), at(0.95), at(1.0), PeakMegabytes());
  return 0;
}

constexpr Command kCommands[] = {
    {"signature", RunSignature}, {"score", RunScore},   {"scan", RunScan},
    {"pairs", RunPairs},         {"routes", RunRoutes}, {"samples", RunSamples},
    {"close", RunClose},         {"groups", RunGroups}, {"drop", RunDrop},
};

int Run(const std::vector<std::string>& args) {
  if (args.empty()) {
    throw UsageError(
        "usage: velmora-bench signature|score|scan|pairs|routes|samples|close|groups|drop [options] "
        "ARGUMENTS...");
  }
  for (const Command& c : kCommands) {
    if (args[0] == c.name) {
      return c.run(ParseArguments(std::vector<std::string>(args.begin() + 1, args.end())));
    }
  }
  throw UsageError("unknown command '" + args[0] + "'");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
