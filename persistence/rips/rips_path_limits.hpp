#pragma once

// The sizes each Vietoris–Rips path takes, read by the dispatcher and by the
// paths that hand input outside their range on to another.

#include <cstddef>

namespace vorta::persistence {

// The small-input path's fixed tables: points, coordinates per point, and
// neighbours per point (a point with more sends the input to the general path).
inline constexpr std::size_t small_max_points = 1024;
inline constexpr std::size_t small_max_dimension = 16;
inline constexpr std::size_t small_max_neighbours = 64;
// Strategy AUTO, that of every Python call, takes the small path up to this
// many points (of at most small_max_dimension coordinates), the general above.
inline constexpr std::size_t auto_small_max_points = 200;
// The dense path's range of point counts.
inline constexpr std::size_t dense_min_points = 512;
inline constexpr std::size_t dense_max_points = 10000;
// The landmark path from this many points on.
inline constexpr std::size_t landmark_min_points = 5000;

}  // namespace vorta::persistence
