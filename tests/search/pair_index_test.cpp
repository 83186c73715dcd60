#include "search/pair_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/correlation.h"
#include "search/int_dots.h"
#include "search/pair_bound.h"
#include "search/sketch_tree.h"
#include "tests/support/made_up_signatures.h"

namespace velmora {
namespace {

using test::MakeSignature;
using test::NearScore;
using test::Random;
using test::Samples;
using test::Score;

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
// `atFound` runs at every found pair, before any swap.
std::vector<Found> Walk(ImageList& list, std::vector<char> scorable, PairScorer& scorer, int N,
                        double threshold, int swapEvery, int* scored, bool lookAhead = false,
                        const std::function<void(int i, int j)>& atFound = {}) {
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
          if (atFound) atFound(i, j);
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

// Writes the samples into a new entry of the list.
void Add(ImageList& list, const Samples& s, int N) {
  ImageEntry entry;
  entry.Caption = "e";
  entry.Data->Write(reinterpret_cast<const std::uint8_t(*)[3]>(s.data()), N);
  list.Append(std::move(entry));
}

struct Corpus {
  std::vector<Samples> entries;
  std::vector<char> scorable;
  std::vector<double> thresholds;

  void Fill(ImageList& list, int N) const {
    list.Clear();
    for (const Samples& s : entries) Add(list, s, N);
  }
};

// Random signatures, copies, channels without variation in one or both
// entries, entries that take no part, and pairs built to score just at a
// target; the thresholds are that target, the exact score of one such pair
// and its two neighbouring doubles, and a few ordinary sensitivities.
Corpus MakeCorpus(int N, unsigned seed) {
  std::mt19937_64 rng(seed);
  Corpus corpus;
  const auto add = [&](Samples s) { corpus.entries.push_back(std::move(s)); };
  const double target = 0.9;
  std::vector<Samples> bases;
  for (int b = 0; b < 12; ++b) bases.push_back(Random(rng, N));
  for (int r = 0; r < 150; ++r) add(Random(rng, N));
  for (const Samples& base : bases) {
    add(base);
    for (int m = 0; m < 3; ++m) add(NearScore(base, Random(rng, N), N, target));
  }
  add(bases[0]);  // a copy scores exactly 1
  // Channels without variation: one channel flat (twice in copies of a base
  // and its near pair, so that such pairs are found), all channels flat.
  for (int f = 0; f < 6; ++f) {
    Samples s = f < 2 ? bases[f] : Random(rng, N);
    for (int c = 0; c < 3; ++c) {
      if (f >= 4 || c == f % 3) s = test::Flat(std::move(s), c, static_cast<std::uint8_t>(40 + f));
    }
    add(s);
  }
  add(test::Flat(corpus.entries[151], 0, 40));  // base 0's first near pair, blue flat too
  std::shuffle(corpus.entries.begin(), corpus.entries.end(), rng);
  corpus.scorable.assign(corpus.entries.size(), 1);
  corpus.scorable[3] = corpus.scorable[40] = corpus.scorable[150] = 0;

  if (N == 1) {
    // Every pair scores 1: the thresholds below it all find the same.
    corpus.thresholds = {target, 1.0};
    return corpus;
  }
  const double near = Score(bases[1], NearScore(bases[1], bases[2], N, target), N);
  if (N >= 17) {
    EXPECT_LT(near - target, 1e-4) << "N " << N;
  }
  corpus.thresholds = {target, near, std::nextafter(near, 2.0), std::nextafter(near, -2.0),
                       0.5,    1.0};
  // Where almost every pair is found, almost every one is swapped too: a few
  // sizes suffice for that.
  if (N == 2 || N == 101) corpus.thresholds.push_back(0.001);
  return corpus;
}

// Small groups and blocks, so that a corpus of a few hundred entries spans
// many trees and blocks and a swap moves entries between groups.
const IndexedPairScorer::Layout kSmall{.groupSize = 24, .blockRows = 8, .lookAhead = 3};

// The indexed scorer finds exactly the pairs, in exactly the order and with
// exactly the scores, of scoring every pair; swaps included, with its
// default layout and with small groups and blocks.
TEST(IndexedPairScorer, FindsWhatTheExactLoopFinds) {
  for (int N : {1, 2, 3, 17, 64, 101, 500}) {
    const Corpus corpus = MakeCorpus(N, 7u + static_cast<unsigned>(N));
    for (double threshold : corpus.thresholds) {
      for (const auto& [swapEvery, lookAhead] : {std::pair{0, false}, {3, false}, {3, true}}) {
        SCOPED_TRACE("N " + std::to_string(N) + ", threshold " + std::to_string(threshold) +
                     ", swap every " + std::to_string(swapEvery) +
                     (lookAhead ? ", looking ahead" : ""));
        ImageList exactList;
        corpus.Fill(exactList, N);
        ExactPairScorer exact;
        int exactScored = 0;
        const std::vector<Found> expected =
            Walk(exactList, corpus.scorable, exact, N, threshold, swapEvery, &exactScored);
        for (const auto& [threads, layout] :
             {std::pair{2, IndexedPairScorer::Layout{}}, std::pair{3, kSmall}}) {
          SCOPED_TRACE("threads " + std::to_string(threads) + ", group size " +
                       std::to_string(layout.groupSize));
          ImageList list;
          corpus.Fill(list, N);
          IndexedPairScorer indexed(threads, layout);
          int scored = 0;
          const std::vector<Found> actual =
              Walk(list, corpus.scorable, indexed, N, threshold, swapEvery, &scored, lookAhead);
          ASSERT_EQ(actual.size(), expected.size());
          for (size_t f = 0; f < actual.size(); ++f) {
            EXPECT_EQ(std::tie(actual[f].i, actual[f].j), std::tie(expected[f].i, expected[f].j));
            EXPECT_EQ(std::memcmp(&actual[f].score, &expected[f].score, sizeof(double)), 0)
                << actual[f].score << " vs " << expected[f].score;
          }
          // The screen must also earn its keep: at a high threshold almost no
          // pair of unrelated signatures is scored exactly.
          if (N >= 17 && threshold >= 0.5) {
            EXPECT_LT(scored, exactScored / 10);
          }
        }
      }
    }
  }
}

// While a pair waits, the scorer bounds the pairs still to come once every
// row left is screened: with one block of rows that is soon; with many, only
// within the look-ahead of the end.
TEST(IndexedPairScorer, PairsLeftAtMostBoundsThePairsStillToCome) {
  constexpr int N = 64;
  const Corpus corpus = MakeCorpus(N, 11u);
  for (double threshold : corpus.thresholds) {
    for (const IndexedPairScorer::Layout& layout : {IndexedPairScorer::Layout{}, kSmall}) {
      const bool oneBlock = layout.blockRows >= static_cast<int>(corpus.entries.size());
      SCOPED_TRACE("threshold " + std::to_string(threshold) + (oneBlock ? ", one block" : ""));
      ImageList list;
      corpus.Fill(list, N);
      IndexedPairScorer indexed(2, layout);
      std::vector<std::optional<long long>> bounds;
      int scored = 0;
      const std::vector<Found> found =
          Walk(list, corpus.scorable, indexed, N, threshold, 0, &scored, false, [&](int i, int j) {
            std::optional<long long> bound = indexed.PairsLeftAtMost(i, j + 1);
            for (int tries = 0; oneBlock && !bound && tries < 5000; ++tries) {
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
              bound = indexed.PairsLeftAtMost(i, j + 1);
            }
            bounds.push_back(bound);
          });
      ASSERT_EQ(bounds.size(), found.size());
      int known = 0;
      for (std::size_t f = 0; f < found.size(); ++f) {
        if (!bounds[f]) continue;
        ++known;
        EXPECT_GE(*bounds[f], static_cast<long long>(found.size() - f - 1)) << f;
      }
      if (oneBlock) EXPECT_EQ(known, static_cast<int>(found.size()));
      // Near the end every row left lies within the look-ahead.
      if (!found.empty() && found.back().i >= list.Count() - layout.blockRows) {
        EXPECT_TRUE(bounds.back().has_value());
      }
    }
  }
}

// Near the threshold the screen cannot decide; the exact score must then be
// asked for. Pairs scoring a rounding step on either side of the threshold
// are both found or passed over exactly as Correl says.
TEST(IndexedPairScorer, DecidesAtTheThresholdByTheExactScore) {
  constexpr int N = 500;
  std::mt19937_64 rng(99);
  const Samples base = Random(rng, N);
  ImageList list;
  std::vector<double> scores;
  for (int m = 0; m < 40; ++m) {
    const Samples mixed = NearScore(base, Random(rng, N), N, 0.95);
    scores.push_back(Score(base, mixed, N));
    Add(list, base, N);
    Add(list, mixed, N);
  }
  for (double score : scores) ASSERT_LT(score - 0.95, 1e-5);
  std::vector<char> scorable(static_cast<size_t>(list.Count()), 1);
  const double exact = *std::min_element(scores.begin(), scores.end());
  for (double threshold : {0.95, exact, std::nextafter(exact, 1.0), std::nextafter(exact, 0.0)}) {
    IndexedPairScorer indexed(2, kSmall);
    ExactPairScorer exactScorer;
    int scored = 0;
    EXPECT_EQ(Walk(list, scorable, indexed, N, threshold, 0, &scored),
              Walk(list, scorable, exactScorer, N, threshold, 0, &scored));
  }
}

// What the scorer answers about a row depends on the list alone: rows asked
// out of order, far ahead and again after a swap get the answers that asking
// them in order gets.
TEST(IndexedPairScorer, AnswersDependOnlyOnTheList) {
  constexpr int N = 64;
  constexpr double kThreshold = 0.9;
  const Corpus corpus = MakeCorpus(N, 31);
  const int count = static_cast<int>(corpus.entries.size());
  // Every answer of a walk over all rows: (row, from, answer) until the row
  // ends, with a swap of the row and its first candidate every fifth row.
  const auto walk = [&](bool wander) {
    ImageList list;
    corpus.Fill(list, N);
    std::vector<int> answers;
    IndexedPairScorer indexed(2, kSmall);
    indexed.Begin(list, N, kThreshold, corpus.scorable);
    std::mt19937 rng(5);
    for (int i = 0; i + 1 < count; ++i) {
      if (wander) {
        // Ahead, behind and far ahead, as a look-ahead would.
        for (int other : {i + 1 + static_cast<int>(rng() % 40), i / 2, count - 2}) {
          if (other >= 0 && other < count && corpus.scorable[other]) {
            indexed.NextCandidate(list, other, other + 1, count);
          }
        }
      }
      if (!corpus.scorable[i]) continue;
      for (int j = i + 1; j < count;) {
        const int next = indexed.NextCandidate(list, i, j, count);
        answers.insert(answers.end(), {i, j, next});
        j = std::max(next, j + 1);
      }
      const int first = indexed.NextCandidate(list, i, i + 1, count);
      if (i % 5 == 0 && first < count) {
        list.Exchange(i, first);
        indexed.Exchanged(i, first);
        answers.insert(answers.end(), {-1, i, first});
      }
    }
    indexed.End();
    return answers;
  };
  const std::vector<int> inOrder = walk(false);
  EXPECT_GE(std::count(inOrder.begin(), inOrder.end(), -1), 3) << "swaps happened";
  EXPECT_EQ(walk(true), inOrder);
}

// The bounds never rule out a pair that reaches the threshold, and they are
// tight enough to rule out what lies a little below it: pairs built to score
// just at the threshold, with and without a channel that varies in neither,
// pass the sketch and the exact sums; pairs 0.01 below it are ruled out by
// the sums.
TEST(PairBound, HoldsAtTheThresholdAndRulesOutWhatLiesBelow) {
  for (int N : {2, 17, 100, 500}) {
    SCOPED_TRACE("N " + std::to_string(N));
    std::mt19937_64 rng(11u + static_cast<unsigned>(N));
    std::vector<std::unique_ptr<SignatureStore>> sample;
    std::vector<const SignatureStore*> view;
    for (int k = 0; k < 40; ++k) {
      const Samples s = Random(rng, N);
      sample.push_back(std::make_unique<SignatureStore>());
      sample.back()->Write(reinterpret_cast<const std::uint8_t(*)[3]>(s.data()), N);
      view.push_back(sample.back().get());
    }
    SketchBasis basis = CoordinateBasis(N);
    FitBasis(basis, view);
    ASSERT_LT(basis.phi, 1e-9);
    for (double threshold : {0.5, 0.9, 0.99}) {
      SCOPED_TRACE("threshold " + std::to_string(threshold));
      const PairBound bound(N, threshold, basis);
      alignas(64) std::int16_t sketches[2][kSketchLength];
      SampleSums sums[2];
      std::uint8_t flats[2];
      SignatureStore stores[2];
      // Whether the sketches and the exact sums leave the pair open.
      const auto open = [&](const Samples& a, const Samples& b) {
        const Samples* s[2] = {&a, &b};
        for (int e = 0; e < 2; ++e) {
          stores[e].Write(reinterpret_cast<const std::uint8_t(*)[3]>(s[e]->data()), N);
          EXPECT_EQ(bound.Prepare(stores[e], sketches[e], flats[e], sums[e]), ScreenKind::Screened);
        }
        const int neither = NeitherVaries(flats[0], flats[1]);
        return std::pair{
            VectorDot(DotIsa::Scalar, sketches[0], sketches[1], kSketchLength) >=
                bound.SketchLimit(neither),
            bound.MayReach(stores[0], sums[0], flats[0], stores[1], sums[1], flats[1])};
      };
      int ruledOut = 0;
      for (int m = 0; m < 12; ++m) {
        const Samples base = Random(rng, N);
        const Samples noise = Random(rng, N);
        for (const bool flatGreen : {false, true}) {
          const Samples b = flatGreen ? test::Flat(base, 1, 60) : base;
          const Samples n = flatGreen ? test::Flat(noise, 1, 90) : noise;
          const Samples at = NearScore(b, n, N, threshold);
          ASSERT_GE(Score(b, at, N), threshold);
          const auto [sketch, sums] = open(b, at);
          EXPECT_TRUE(sketch);
          EXPECT_TRUE(sums);
        }
        if (N >= 17) {
          const Samples below = NearScore(base, noise, N, threshold - 0.01);
          ruledOut += !open(base, below).second;
        }
      }
      if (N >= 17) {
        EXPECT_EQ(ruledOut, 12);
      }
    }
  }
}

// The tree passes over only what cannot reach the limit: each row's hits are
// exactly the members whose sketch dot reaches the pair's limit. Tight
// clusters let whole nodes be ruled out; members built to land one below, on
// and one above a row's limit, and channels without variation on either
// side, test the edges.
TEST(SketchTree, FindsExactlyTheMembersThatReachTheLimit) {
  constexpr int N = 100;
  constexpr int kLast = kSketchLength - 1;  // the rest: used to place a dot exactly
  const SketchBasis basis = CoordinateBasis(N);
  std::mt19937 rng(23);
  std::normal_distribution<double> normal;
  using Sketch = std::array<std::int16_t, kSketchLength>;
  // A random direction of length about 2^14 per varying channel.
  const auto randomSketch = [&](std::uint8_t flat) {
    Sketch z{};
    double v[kLast];
    double square = 0;
    for (double& x : v) {
      x = normal(rng);
      square += x * x;
    }
    const double length = 16000 * std::sqrt(3.0 - NeitherVaries(flat, flat));
    for (int t = 0; t < kLast; ++t) {
      z[t] = static_cast<std::int16_t>(std::lround(length * v[t] / std::sqrt(square)));
    }
    return z;
  };
  const auto clamp16 = [](double v) {
    return static_cast<std::int16_t>(std::clamp(std::lround(v), -28400l, 28400l));
  };
  // A rounded multiple of z plus `offset` whose dot with z is `target`: the
  // multiple rounded to keep the dot near, the last value to land on it (z
  // holds 1 there).
  const auto landOn = [&](const Sketch& z, std::int64_t target, const Sketch& offset) {
    double square = 0;
    std::int64_t dot = 0;
    for (int t = 0; t < kLast; ++t) {
      square += static_cast<double>(z[t]) * z[t];
      dot += static_cast<std::int64_t>(z[t]) * offset[t];
    }
    const double scale = static_cast<double>(target - dot) / square;
    Sketch m = offset;
    double error = 0;
    for (int t = 0; t < kLast; ++t) {
      const double want = scale * z[t];
      const double low = std::floor(want);
      const double a = error + z[t] * (low - want);
      const double b = error + z[t] * (low + 1 - want);
      const bool down = std::fabs(a) <= std::fabs(b);
      m[t] = static_cast<std::int16_t>(m[t] + (down ? low : low + 1));
      error = down ? a : b;
      dot += static_cast<std::int64_t>(z[t]) * static_cast<std::int64_t>(down ? low : low + 1);
    }
    const std::int64_t last = target - dot;
    EXPECT_LE(std::llabs(last), 28400);
    m[kLast] = static_cast<std::int16_t>(last);
    return m;
  };
  // The tree's hits against the members that reach the limit, one by one;
  // returns how many pairs the tree compared one by one.
  const PairBound* bound = nullptr;
  const auto check = [&](const std::vector<Sketch>& members, std::vector<std::uint8_t> memberFlats,
                         const std::vector<Sketch>& rows,
                         const std::vector<std::uint8_t>& rowFlats) {
    std::vector<std::int16_t> table;
    for (const Sketch& z : members) table.insert(table.end(), z.begin(), z.end());
    std::vector<int> ids(members.size());
    std::iota(ids.begin(), ids.end(), 0);
    SketchTree tree;
    tree.Build(ids, SketchTable{table.data(), memberFlats.data()}, *bound);
    SketchRows query;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      query.sketches.push_back(rows[r].data());
      query.squares.push_back(SketchSquare(rows[r].data()));
      query.flats.push_back(rowFlats[r]);
    }
    std::vector<std::vector<int>> hits(rows.size());
    const long long looked = tree.Query(query, *bound, hits);
    int onTheLimit = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::vector<int> reaching;
      for (int id : ids) {
        const std::int64_t dot =
            VectorDot(DotIsa::Scalar, rows[r].data(), members[static_cast<std::size_t>(id)].data(),
                      kSketchLength);
        const std::int64_t limit = bound->SketchLimit(NeitherVaries(rowFlats[r], memberFlats[id]));
        if (dot >= limit) reaching.push_back(id);
        onTheLimit += dot == limit;
      }
      std::sort(hits[r].begin(), hits[r].end());
      EXPECT_EQ(hits[r], reaching) << "row " << r;
    }
    EXPECT_GE(onTheLimit, 1);
    return looked;
  };
  for (double threshold : {0.5, 0.9, 0.99}) {
    SCOPED_TRACE("threshold " + std::to_string(threshold));
    const PairBound pairBound(N, threshold, basis);
    bound = &pairBound;
    std::vector<Sketch> sketches;
    std::vector<std::uint8_t> flats;
    // Clusters of near copies, each filling a leaf or more, some with a
    // channel without variation.
    for (int g = 0; g < 16; ++g) {
      const std::uint8_t flat = g % 6 == 0 ? static_cast<std::uint8_t>(1u << (g / 6 % 3)) : 0;
      const Sketch centre = randomSketch(flat);
      const double spread = g % 3 == 0 ? 30 : g % 3 == 1 ? 300 : 3000;
      for (int m = 0; m < 130; ++m) {
        Sketch z = centre;
        for (int t = 0; t < kLast; ++t) {
          if (z[t] != 0) z[t] = clamp16(z[t] + spread * normal(rng));
        }
        sketches.push_back(z);
        flats.push_back(flat);
      }
    }
    // Rows: members' near copies and strangers; for the first rows, members
    // whose dot with them is the limit and its two neighbours.
    std::vector<Sketch> rows;
    std::vector<std::uint8_t> rowFlats;
    for (int r = 0; r < 48; ++r) {
      const std::uint8_t flat = r % 5 == 0 ? 2 : 0;
      Sketch z = r % 2 == 0 ? randomSketch(flat) : sketches[static_cast<std::size_t>(r * 43)];
      if (r % 2 == 1) {
        for (int t = 0; t < kLast; ++t) z[t] = clamp16(z[t] + 100 * normal(rng));
      }
      z[kLast] = 1;
      rows.push_back(z);
      rowFlats.push_back(r % 2 == 0 ? flat : flats[static_cast<std::size_t>(r * 43)]);
    }
    for (std::size_t r = 0; r < 12; ++r) {
      const std::int64_t limit = bound->SketchLimit(NeitherVaries(rowFlats[r], rowFlats[r]));
      for (int step : {-1, 0, 1}) {
        sketches.push_back(landOn(rows[r], limit + step, Sketch{}));
        flats.push_back(rowFlats[r]);
      }
    }
    const long long looked = check(sketches, flats, rows, rowFlats);
    // Not a tree that looks at everything: near the top of the scale most
    // nodes lie out of reach.
    if (threshold > 0.95) {
      EXPECT_LT(looked, static_cast<long long>(rows.size() * sketches.size()) / 2);
    }
    // A line of members along a row's own direction, the farthest one's dot
    // on the limit: each node's box then reaches right up to the limit.
    if (threshold < 0.95) {
      std::uniform_int_distribution<int> small(-8, 8);
      Sketch v{};
      Sketch z{};
      for (int t = 0; t < kLast; ++t) {
        v[t] = static_cast<std::int16_t>(small(rng));
        z[t] = static_cast<std::int16_t>(900 * v[t]);
      }
      z[kLast] = 1;
      Sketch far{};
      for (int t = 0; t < kLast; ++t) far[t] = static_cast<std::int16_t>(64 * v[t]);
      const Sketch base = landOn(z, bound->SketchLimit(0), far);
      std::vector<Sketch> line;
      for (int k = -64; k <= 64; ++k) {
        Sketch m = base;
        for (int t = 0; t < kLast; ++t) m[t] = static_cast<std::int16_t>(m[t] + (k - 64) * v[t]);
        line.push_back(m);
      }
      check(line, std::vector<std::uint8_t>(line.size(), 0), {z}, {0});
    }
  }
}

// The dot products are exact integers, the same on every instruction set,
// also at the largest values the screen's vectors hold; so is the choice of
// those that reach a limit.
TEST(IntDots, EveryInstructionSetGivesTheExactSum) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> value(-16385, 16385);
  constexpr int kLength = 1504;
  alignas(64) std::int16_t a[kLength];
  alignas(64) std::int16_t b[kLength];
  // Large values of one sign in a few places, as a unit vector concentrated
  // there would give, and random ones elsewhere.
  for (int k = 0; k < kLength; ++k) {
    a[k] = static_cast<std::int16_t>(k < 2 ? 16385 : value(rng) / 64);
    b[k] = static_cast<std::int16_t>(k < 2 ? 16385 : value(rng) / 64);
  }
  constexpr int kRows = 5;  // whole tiles and rows left over, for every tile size
  std::vector<std::vector<std::int16_t>> rows(kRows, std::vector<std::int16_t>(kPanelLength));
  std::vector<const std::int16_t*> rowPointers;
  for (auto& row : rows) {
    for (auto& v : row) v = static_cast<std::int16_t>(value(rng) / 8);
    row[0] = 16385;
    rowPointers.push_back(row.data());
  }
  for (int width : {16, 32, 48, 64}) {
    std::vector<std::vector<std::int16_t>> members(static_cast<size_t>(width),
                                                   std::vector<std::int16_t>(kPanelLength));
    std::vector<std::int32_t> panel(static_cast<size_t>(PanelWords(width)));
    for (int m = 0; m < width; ++m) {
      for (auto& v : members[m]) v = static_cast<std::int16_t>(value(rng) / 8);
      members[m][0] = static_cast<std::int16_t>(m % 2 ? 16385 : -16385);
      PutInPanel(panel.data(), width, m, members[m].data());
    }
    for (DotIsa isa : {DotIsa::Scalar, DotIsa::Avx2, DotIsa::Avx512, DotIsa::Avx512Vnni}) {
      if (isa > BestDotIsa()) continue;
      SCOPED_TRACE("width " + std::to_string(width) + ", instruction set " +
                   std::to_string(static_cast<int>(isa)));
      std::vector<std::int32_t> out(static_cast<size_t>(kRows * width));
      SketchDots(isa, rowPointers.data(), kRows, panel.data(), width, out.data());
      for (int r = 0; r < kRows; ++r) {
        for (int m = 0; m < width; ++m) {
          std::int64_t expected = 0;
          for (int t = 0; t < kPanelLength; ++t) {
            expected += static_cast<std::int64_t>(rows[r][t]) * members[m][t];
          }
          EXPECT_EQ(out[r * width + m], expected) << r << ", " << m;
        }
      }
      // The same dots kept only where they reach each row's limit.
      const std::int32_t limits[kRows] = {out[0], out[width + 1] + 1, INT32_MIN, INT32_MAX,
                                          out[4 * width + width - 1]};
      std::vector<int> hits;
      SketchHits(isa, rowPointers.data(), kRows, panel.data(), width, limits, hits);
      std::vector<int> reaching;
      for (int r = 0; r < kRows; ++r) {
        for (int m = 0; m < width; ++m) {
          if (out[r * width + m] >= limits[r]) reaching.push_back(r * kPanelWidth + m);
        }
      }
      EXPECT_EQ(hits, reaching);
      std::int64_t expected = 0;
      for (int k = 0; k < kLength; ++k) expected += static_cast<std::int64_t>(a[k]) * b[k];
      EXPECT_EQ(VectorDot(isa, a, b, kLength), expected);
    }
  }
}

// The projections of sample bytes are exact on every instruction set, with
// the largest coefficients and bytes (where a 32-bit lane would overflow
// without its flushes), for any number of inputs and of pairs.
TEST(IntDots, ByteProjectionsAreExactOnEveryInstructionSet) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> coefficient(-32768, 32767), byte(0, 255);
  for (int pairs : {1, 63, 64, 65, 250}) {
    std::vector<std::int16_t> values(static_cast<std::size_t>(kByteRows) * 2 * pairs);
    for (std::size_t k = 0; k < values.size(); ++k) {
      values[k] = static_cast<std::int16_t>(k % 3 == 0 ? -32768 : coefficient(rng));
    }
    std::vector<std::int32_t> words(static_cast<std::size_t>(pairs) * kByteRows);
    const auto at = [&](int t, int k) {
      return values[(static_cast<std::size_t>(t) * 2 * pairs) + k];
    };
    for (int j = 0; j < pairs; ++j) {
      for (int t = 0; t < kByteRows; ++t) {
        const auto low = static_cast<std::uint16_t>(at(t, 2 * j));
        const auto high = static_cast<std::uint16_t>(at(t, 2 * j + 1));
        words[static_cast<std::size_t>(j) * kByteRows + t] =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(low) | std::uint32_t{high} << 16);
      }
    }
    for (int count : {1, 2, 3, 8, 11}) {
      std::vector<std::vector<std::int16_t>> inputs(static_cast<std::size_t>(count));
      std::vector<const std::int16_t*> pointers;
      for (int e = 0; e < count; ++e) {
        for (int k = 0; k < 2 * pairs; ++k) {
          inputs[e].push_back(static_cast<std::int16_t>(e == 0 ? 255 : byte(rng)));
        }
        pointers.push_back(inputs[e].data());
      }
      std::vector<std::int64_t> expected(static_cast<std::size_t>(count) * kByteRows, 0);
      for (int e = 0; e < count; ++e) {
        for (int t = 0; t < kByteRows; ++t) {
          for (int k = 0; k < 2 * pairs; ++k) {
            expected[static_cast<std::size_t>(e) * kByteRows + t] +=
                static_cast<std::int64_t>(at(t, k)) * inputs[e][k];
          }
        }
      }
      for (DotIsa isa : {DotIsa::Scalar, DotIsa::Avx2, DotIsa::Avx512, DotIsa::Avx512Vnni}) {
        if (isa > BestDotIsa()) continue;
        SCOPED_TRACE("pairs " + std::to_string(pairs) + ", inputs " + std::to_string(count) +
                     ", instruction set " + std::to_string(static_cast<int>(isa)));
        // Added to what is there.
        std::vector<std::int64_t> out(expected.size(), 7);
        ByteDots(isa, words.data(), pairs, pointers.data(), count, out.data());
        for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k] - 7, expected[k]) << k;
      }
    }
  }
}

}  // namespace
}  // namespace velmora
