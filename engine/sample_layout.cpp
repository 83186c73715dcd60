/*
 * Places the sample points of a picture on a spiral: the constructor fills sin and cos of F evenly
 * spaced angles once, and Point sends point i along direction i mod F at a radius growing linearly
 * with i, reaching half the width and height at i = N, then truncates and clamps the result into
 * the picture.
 */
#include "engine/sample_layout.h"

#include <cmath>

namespace velmora {

namespace {

// pi / 180 rounded to the 64-bit significand of long double
// (0.017453292519943295769139...).
constexpr long double kDegree = 0.0174532925199432957692369076848861271344L;

// trunc of a long double coordinate, then clamped into 0..size-1, upper bound first.
int ClampedCoordinate(long double exact, int size) {
  long double t = std::trunc(exact);
  // Point N along direction 0 in a 100-wide picture lands at x = 50 + 50 = 100, pulled back here
  // to 99.
  if (t > size - 1) t = size - 1;
  if (t < 0) t = 0;
  return static_cast<int>(t);
}

}  // namespace

void DirectionTables::FillDirectionTables(int F) {
  // F = 4 gives a 90-degree step: angles 0, 90, 180 and 270.
  const long double step = 360.0L / F;
  for (int a = 0; a < F; ++a) {
    const long double t = step * a;
    const long double theta = t * kDegree;
    SinTable[a] = static_cast<double>(std::sin(theta));
    CosTable[a] = static_cast<double>(std::cos(theta));
  }
}

SignatureParameters::SignatureParameters(int points, int directions)
    : points_(points), directions_(directions) {
  tables_.FillDirectionTables(directions);
}

PixelPos SignatureParameters::Point(int i, int W, int H) const {
  const int N = points_;
  const int d = i % directions_;
  const double centerX = W / 2.0;
  const double centerY = H / 2.0;
  const auto radiusX = static_cast<double>(static_cast<long double>(W) / 2 / N * i);
  const auto radiusY = static_cast<double>(static_cast<long double>(H) / 2 / N * i);
  const long double x =
      static_cast<long double>(tables_.CosTable[d]) * radiusX + static_cast<long double>(centerX);
  const long double y =
      static_cast<long double>(tables_.SinTable[d]) * radiusY + static_cast<long double>(centerY);
  return {ClampedCoordinate(x, W), ClampedCoordinate(y, H)};
}

}  // namespace velmora
