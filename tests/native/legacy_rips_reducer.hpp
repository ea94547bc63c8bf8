#pragma once

// The Rips reducer as it stood before the CSR rewrite: pair-indexed length
// cache and rank table, at most 65536 points. Kept only as the reference of
// the A/B test against the present reducer.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "persistence/cohomology_reducer.hpp"

namespace vorta::testing::legacy {

using persistence::PersistenceDiagram;
using persistence::PersistencePair;

// With `wide` the 128-bit keys, else 64-bit keys wherever they fit.
PersistenceDiagram legacy_rips_cohomology(std::int32_t n, std::int32_t max_dim, double max_radius,
                                          const std::vector<std::vector<std::int32_t>>& adjacency,
                                          const std::unordered_map<std::uint64_t, double>& edge_lengths, bool wide);

}  // namespace vorta::testing::legacy
