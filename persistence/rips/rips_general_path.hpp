#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "persistence/rips/rips_engine_config.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// Radius graph over all pairs, then the cohomology reducer; pairs ordered by
// dimension only.
std::vector<PersistencePair> compute_rips_general(std::span<const double> points, std::size_t dimension,
                                                  const PersistenceEngineConfig& config);
// The same for input already checked.
std::vector<PersistencePair> rips_general_path(const CheckedRipsInput& input);

}  // namespace vorta::persistence
