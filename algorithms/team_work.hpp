#pragma once

// A distance or neighbour search's estimated time on one thread, which
// decides whether it runs on the OpenMP team (core_common/team_pays.hpp).

#include <cstddef>

#include "core_common/team_pays.hpp"

namespace vorta::algorithms {

// A search's time on one thread per pair of points it measures and per
// coordinate of such a pair, for float coordinates (double ones take twice
// as long per coordinate), measured on a loaded 8-core machine.
struct SearchCost {
    double per_pair;
    double per_coordinate;
};
//   a distance matrix through the tiles, per pair i <= j (both cells written);
inline constexpr SearchCost kTiledMatrixCost{5.0, 0.08};
//   a distance matrix block by block, one coordinate at a time, per pair of
//   a block;
inline constexpr SearchCost kBlockedMatrixCost{7.0, 0.95};
//   distances between two sets through the tiles, per cell;
inline constexpr SearchCost kTiledCrossCost{1.5, 0.08};
//   distances one pair at a time through the per-pair rule (cosine,
//   Chebyshev), per pair computed;
inline constexpr SearchCost kPairRuleCost{5.0, 3.5};
//   the k nearest neighbours of the points among themselves through the
//   tiles, per pair i < j (offered to both lists);
inline constexpr SearchCost kTiledSelfNeighbourCost{5.0, 0.05};
//   the k nearest neighbours of queries through the tiles, per (query,
//   reference point) pair;
inline constexpr SearchCost kTiledQueryNeighbourCost{2.0, 0.03};
//   the k nearest neighbours one pair at a time (cosine), per pair offered.
inline constexpr SearchCost kPairNeighbourCost{3.0, 1.7};

// Whether a search of `pairs` pairs of `dim` coordinates of `bytes` bytes
// each runs on the team, when the caller allows one (`use_openmp`).
inline bool team_pays(bool use_openmp, double pairs, std::size_t dim, std::size_t bytes, SearchCost cost) {
    const double per_coordinate = cost.per_coordinate * static_cast<double>(bytes) / 4.0;
    return use_openmp && vorta::team_pays(pairs * (cost.per_pair + static_cast<double>(dim) * per_coordinate));
}

}  // namespace vorta::algorithms
