#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "persistence/rips/rips_engine_config.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// Vietoris–Rips persistence of a large cloud restricted to landmarks chosen
// by farthest-point sampling, reduced by the exact engine; at most 10000
// points go to the dense path instead. A landmark count of 0 lets the path
// choose 5% of the points, kept within 100 .. 5000. Pairs ordered by
// dimension. Input is checked by check_bounded_rips_input.
std::vector<PersistencePair> compute_rips_landmark(std::span<const double> points, std::uint64_t dimension,
                                                   const PersistenceEngineConfig& config, std::uint64_t landmark_count);
// The same for input that passed check_bounded_rips_input.
std::vector<PersistencePair> rips_landmark_path(const CheckedRipsInput& input, std::uint64_t landmark_count);

}  // namespace vorta::persistence
