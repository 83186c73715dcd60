#include "search/pair_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/correlation.h"
#include "search/screen_dots.h"

namespace velmora {
namespace {

using Deviations = std::vector<double>;  // N x 3, entry k channel c at 3k + c

std::unique_ptr<ImageSignature> MakeSignature(const Deviations& d, int N) {
  auto s = std::make_unique<ImageSignature>();
  for (int k = 0; k < N; ++k) {
    for (int c = 0; c < 3; ++c) s->Deviations[k][c] = d[3 * k + c];
  }
  return s;
}

double Score(const Deviations& a, const Deviations& b, int N) {
  return Correl(*MakeSignature(a, N), *MakeSignature(b, N), N);
}

// Deviations of a photo-like signature: smooth along the spiral plus noise,
// centred per channel as the signature's are.
Deviations Random(std::mt19937_64& rng, int N) {
  std::normal_distribution<double> noise(0.0, 40.0);
  Deviations d(3 * static_cast<size_t>(N));
  for (int c = 0; c < 3; ++c) {
    const double wave = noise(rng) / 40;
    double mean = 0;
    for (int k = 0; k < N; ++k) {
      d[3 * k + c] = 60 * std::sin(wave * k) + noise(rng);
      mean += d[3 * k + c];
    }
    for (int k = 0; k < N; ++k) d[3 * k + c] -= mean / N;
  }
  return d;
}

Deviations Mix(const Deviations& a, const Deviations& b, double t) {
  Deviations m(a.size());
  for (size_t i = 0; i < a.size(); ++i) m[i] = (1 - t) * a[i] + t * b[i];
  return m;
}

// A mix of `base` with noise whose score against `base` lies within a few
// rounding steps of `target`: the mix factor is bisected to the last bit.
Deviations NearScore(const Deviations& base, const Deviations& noise, int N, double target) {
  double lo = 0.0;  // scores at least target
  double hi = 1.0;  // scores below it
  for (int step = 0; step < 200 && lo < hi; ++step) {
    const double mid = lo + (hi - lo) / 2;
    if (mid == lo || mid == hi) break;
    (Score(base, Mix(base, noise, mid), N) >= target ? lo : hi) = mid;
  }
  return Mix(base, noise, lo);
}

struct Found {
  int i, j;
  double score;
  bool operator==(const Found&) const = default;
};

void PrintTo(const Found& f, std::ostream* os) {
  *os << "(" << f.i << ", " << f.j << ") " << std::hexfloat << f.score;
}

// The run's walk over the pairs (PairRowUnit/PairColumnUnit): every row in
// order, within it every unmarked scorable column in order, the scorer
// asked where the next pair to score lies. Every `swapEvery`-th found pair
// is swapped, as the Swap decision does, and the row goes on. With
// `lookAhead`, at every found pair the walk first goes on by itself to the
// pair that would come next (as the run does while a pair waits) and then
// takes up where it was.
std::vector<Found> Walk(ImageList& list, std::vector<char> scorable, PairScorer& scorer, int N,
                        double threshold, int swapEvery, int* scored, bool lookAhead = false) {
  std::vector<Found> found;
  scorer.Begin(list, N, threshold, scorable);
  const int count = list.Count();
  const auto peek = [&](int i, int j) {
    for (; i + 1 < count; ++i, j = i + 1) {
      if (!scorable[i]) continue;
      while (j < count) {
        const int next = scorer.NextCandidate(list, i, j, count);
        if (next > j) {
          j = next;
        } else if (scorable[j] && scorer.Score(list, i, j) >= threshold) {
          return;
        } else {
          ++j;
        }
      }
    }
  };
  for (int i = 0; i + 1 < count; ++i) {
    if (!scorable[i]) continue;
    for (int j = i + 1; j < count;) {
      const int next = scorer.NextCandidate(list, i, j, count);
      if (next > j) {
        j = next;
        continue;
      }
      if (scorable[j]) {
        const double score = scorer.Score(list, i, j);
        ++*scored;
        if (score >= threshold) {
          found.push_back({i, j, score});
          if (lookAhead) peek(i, j + 1);
          if (swapEvery > 0 && found.size() % swapEvery == 0) {
            list.Exchange(i, j);
            std::swap(scorable[i], scorable[j]);
            scorer.Exchanged(i, j);
          }
        }
      }
      ++j;
    }
  }
  scorer.End();
  return found;
}

struct Corpus {
  std::vector<Deviations> entries;
  std::vector<char> scorable;
  std::vector<double> thresholds;

  void Fill(ImageList& list, int N) const {
    list.Clear();
    for (const Deviations& d : entries) {
      ImageEntry entry;
      entry.Caption = "e";
      entry.Data->Write(*MakeSignature(d, N));
      list.Append(std::move(entry));
    }
  }
};

// Random signatures, copies, channels without variation in one or both
// entries, entries that take no part, and pairs built to score within a
// rounding step or two of a target; the thresholds are that target, the
// exact score of one such pair and its two neighbouring doubles, and a few
// ordinary sensitivities.
Corpus MakeCorpus(int N, unsigned seed) {
  std::mt19937_64 rng(seed);
  Corpus corpus;
  const auto add = [&](Deviations d) { corpus.entries.push_back(std::move(d)); };
  const double target = 0.9;
  std::vector<Deviations> bases;
  for (int b = 0; b < 12; ++b) bases.push_back(Random(rng, N));
  for (int r = 0; r < 150; ++r) add(Random(rng, N));
  for (const Deviations& base : bases) {
    add(base);
    for (int m = 0; m < 3; ++m) add(NearScore(base, Random(rng, N), N, target));
  }
  add(bases[0]);  // a copy scores exactly 1
  // Channels without variation: one channel flat, all channels flat.
  for (int f = 0; f < 6; ++f) {
    Deviations d = f < 2 ? bases[f] : Random(rng, N);
    for (int k = 0; k < N; ++k) {
      for (int c = 0; c < 3; ++c) {
        if (f >= 4 || c == f % 3) d[3 * k + c] = 0.0;
      }
    }
    add(d);
  }
  std::shuffle(corpus.entries.begin(), corpus.entries.end(), rng);
  corpus.scorable.assign(corpus.entries.size(), 1);
  corpus.scorable[3] = corpus.scorable[40] = corpus.scorable[150] = 0;

  const double near = N > 1 ? Score(bases[1], NearScore(bases[1], bases[2], N, target), N) : 1.0;
  corpus.thresholds = {target, near, std::nextafter(near, 2.0), std::nextafter(near, -2.0), 0.001,
                       0.5,    1.0};
  return corpus;
}

// The pre-screen finds exactly the pairs, in exactly the order and with
// exactly the scores, of scoring every pair; swaps included.
TEST(ScreenedPairScorer, FindsWhatTheExactLoopFinds) {
  for (int N : {1, 2, 3, 17, 64, 101, 500}) {
    const Corpus corpus = MakeCorpus(N, 7u + static_cast<unsigned>(N));
    for (double threshold : corpus.thresholds) {
      for (const auto& [swapEvery, lookAhead] : {std::pair{0, false}, {3, false}, {3, true}}) {
        SCOPED_TRACE("N " + std::to_string(N) + ", threshold " + std::to_string(threshold) +
                     ", swap every " + std::to_string(swapEvery) +
                     (lookAhead ? ", looking ahead" : ""));
        ImageList exactList;
        ImageList screenList;
        corpus.Fill(exactList, N);
        corpus.Fill(screenList, N);
        ExactPairScorer exact;
        ScreenedPairScorer screened;
        int exactScored = 0;
        int screenScored = 0;
        const std::vector<Found> expected =
            Walk(exactList, corpus.scorable, exact, N, threshold, swapEvery, &exactScored);
        const std::vector<Found> actual = Walk(screenList, corpus.scorable, screened, N, threshold,
                                               swapEvery, &screenScored, lookAhead);
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t f = 0; f < actual.size(); ++f) {
          EXPECT_EQ(std::tie(actual[f].i, actual[f].j), std::tie(expected[f].i, expected[f].j));
          EXPECT_EQ(std::memcmp(&actual[f].score, &expected[f].score, sizeof(double)), 0)
              << actual[f].score << " vs " << expected[f].score;
        }
        // The screen must also earn its keep: at a high threshold almost no
        // pair of unrelated signatures is scored exactly.
        if (N >= 17 && threshold >= 0.5) {
          EXPECT_LT(screenScored, exactScored / 10);
        }
      }
    }
  }
}

// Near the threshold the screen cannot decide; the exact score must then be
// asked for. Pairs scoring a rounding step on either side of the threshold
// are both found or passed over exactly as Correl says.
TEST(ScreenedPairScorer, DecidesAtTheThresholdByTheExactScore) {
  constexpr int N = 500;
  std::mt19937_64 rng(99);
  const Deviations base = Random(rng, N);
  ImageList list;
  std::vector<double> scores;
  for (int m = 0; m < 40; ++m) {
    const Deviations mixed = NearScore(base, Random(rng, N), N, 0.95);
    scores.push_back(Score(base, mixed, N));
    for (const Deviations* d : {&base, &mixed}) {
      ImageEntry entry;
      entry.Data->Write(*MakeSignature(*d, N));
      list.Append(std::move(entry));
    }
  }
  for (double score : scores) ASSERT_LT(std::fabs(score - 0.95), 1e-12);
  std::vector<char> scorable(static_cast<size_t>(list.Count()), 1);
  for (double threshold : {0.95, std::nextafter(0.95, 1.0), std::nextafter(0.95, 0.0)}) {
    ScreenedPairScorer screened;
    ExactPairScorer exact;
    int scored = 0;
    EXPECT_EQ(Walk(list, scorable, screened, N, threshold, 0, &scored),
              Walk(list, scorable, exact, N, threshold, 0, &scored));
  }
}

// The dot products sum in the documented order on every instruction set:
// 32 lanes, each summing every 32nd product from zero, then joined l + 16,
// l + 8, l + 4, l + 2, l + 1; with a fused multiply-add where the set has one.
// That order is what the error bound counts roundings of.
float DocumentedDot(const float* a, const float* b, int length, bool fused) {
  float lanes[kScreenLanes] = {};
  for (int k = 0; k < length; ++k) {
    float& lane = lanes[k % kScreenLanes];
    if (fused) {
      lane = std::fma(a[k], b[k], lane);
    } else {
      const float product = a[k] * b[k];
      lane = lane + product;
    }
  }
  for (int width = 16; width >= 1; width /= 2) {
    for (int l = 0; l < width; ++l) lanes[l] = lanes[l] + lanes[l + width];
  }
  return lanes[0];
}

TEST(ScreenDots, SumInTheDocumentedOrderOnEveryInstructionSet) {
  std::mt19937_64 rng(5);
  std::normal_distribution<float> value(0.0f, 0.05f);
  constexpr int kRows = 5;  // whole tiles and rows left over, for every tile size
  constexpr int kCols = 3;
  for (int length : {32, 64, 1504}) {
    std::vector<std::vector<float>> rows(kRows), cols(kCols);
    for (auto* set : {&rows, &cols}) {
      for (auto& v : *set) {
        v.resize(static_cast<size_t>(length));
        for (float& x : v) x = value(rng);
      }
    }
    std::vector<const float*> rowPtrs, colPtrs;
    for (const auto& v : rows) rowPtrs.push_back(v.data());
    for (const auto& v : cols) colPtrs.push_back(v.data());
    for (ScreenIsa isa : {ScreenIsa::Sse2, ScreenIsa::Avx2, ScreenIsa::Avx512}) {
      if (isa > BestScreenIsa()) continue;
      SCOPED_TRACE("length " + std::to_string(length) + ", instruction set " +
                   std::to_string(static_cast<int>(isa)));
      std::vector<float> out(kRows * kCols);
      ScreenDots(isa, rowPtrs.data(), kRows, colPtrs.data(), kCols, length, out.data());
      for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
          const float expected =
              DocumentedDot(rows[r].data(), cols[c].data(), length, isa != ScreenIsa::Sse2);
          EXPECT_EQ(std::memcmp(&out[r * kCols + c], &expected, sizeof(float)), 0)
              << out[r * kCols + c] << " vs " << expected << " at " << r << ", " << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmora
