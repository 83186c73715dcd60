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

// One pair of direction tables, held by the SignatureParameters they belong to.
struct DirectionTables {
  double SinTable[kMaxDirectionCount] = {};
  double CosTable[kMaxDirectionCount] = {};

  // Fills entries 0..F-1; F in 1..360. Entries from F on keep their values.
  void FillDirectionTables(int F);
};

// What a signature is taken with: N points on a spiral about the centre and
// F directions, with the direction tables they imply. One value travels
// wherever a signature is computed, looked up or kept. It never changes once
// made, so a run, its workers and the preview share one freely.
class SignatureParameters {
 public:
  // points 1..kMaxPointCount, directions 1..kMaxDirectionCount.
  SignatureParameters(int points, int directions);

  int Points() const { return points_; }
  int Directions() const { return directions_; }
  const DirectionTables& Tables() const { return tables_; }

  // Pixel of sample point i (1..Points()) in a W x H picture.
  PixelPos Point(int i, int W, int H) const;

 private:
  int points_;
  int directions_;
  DirectionTables tables_;
};

}  // namespace velmora
