#pragma once
// The capacities of the data model, which bound the settings: a signature
// holds at most this many sample points, and the direction tables this many
// directions.

namespace velmora {

inline constexpr int kMaxPointCount = 500;
inline constexpr int kMaxDirectionCount = 360;

}  // namespace velmora
