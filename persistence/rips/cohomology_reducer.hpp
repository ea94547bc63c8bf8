#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "persistence/values/persistence_diagram.hpp"

namespace vorta::persistence {

// Persistent cohomology of the Vietoris–Rips filtration of a neighbourhood
// graph on vertices 0 .. n-1. `adjacency[v]` lists v's neighbours ascending
// (symmetric, no duplicates, no self loops); `edge_lengths` maps
// (smaller << 32) | larger to the edge's length. Throws a standard exception
// for input outside the reducer's range (more than 65536 points, or simplex
// indices that do not fit 64 bits).
PersistenceDiagram compute_rips_cohomology(std::int32_t n, std::int32_t max_dim, double max_radius,
                                           const std::vector<std::vector<std::int32_t>>& adjacency,
                                           const std::unordered_map<std::uint64_t, double>& edge_lengths);

// Throws std::length_error when the reducer cannot take n points; callers that
// would first build an O(n^2) neighbourhood graph check this beforehand.
void check_rips_cohomology_point_count(std::size_t n);

namespace detail {
// AUTO packs column keys into 64 bits whenever every filtration and simplex
// index of the input fits; WIDE always uses 128-bit keys. Both give the same
// diagram where both apply.
enum class ReducerKeys { AUTO, WIDE };

PersistenceDiagram compute_rips_cohomology_with_keys(std::int32_t n, std::int32_t max_dim, double max_radius,
                                                     const std::vector<std::vector<std::int32_t>>& adjacency,
                                                     const std::unordered_map<std::uint64_t, double>& edge_lengths,
                                                     ReducerKeys keys);
}  // namespace detail

}  // namespace vorta::persistence
