#pragma once
// Where the sample points of a picture lie: F directions and a spiral of N
// points about the centre. All arithmetic follows fixed extended-precision
// steps so that the signature and the preview agree to the pixel.

#include <limits>

#include "engine/limits.h"

namespace velmora {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the sample layout needs x87 80-bit long double");

struct PixelPos {
  int x = 0;
  int y = 0;
  bool operator==(const PixelPos&) const = default;
};

// One pair of direction tables. Each user (a run, the preview) owns its own
// copy, so refilling one never disturbs a computation that reads another.
struct DirectionTables {
  double SinTable[kMaxDirectionCount] = {};
  double CosTable[kMaxDirectionCount] = {};

  // Fills entries 0..F-1; F in 1..360. Entries from F on keep their values.
  void FillDirectionTables(int F);
};

// Pixel of sample point i (1..N) in a W x H picture; the tables must hold F.
PixelPos SamplePoint(const DirectionTables& tables, int i, int W, int H, int N, int F);

}  // namespace velmora
