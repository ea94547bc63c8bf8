#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "persistence/rips/rips_engine_config.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// The Vietoris–Rips path that the dispatcher takes for a strategy, a point
// count and a dimension.
enum class RipsPath { SMALL, GENERAL, DENSE, LANDMARK, SPARSIFIED };

RipsPath choose_rips_path(RipsStrategy strategy, std::size_t n, std::size_t dimension);

// Persistence pairs of the Vietoris–Rips filtration, ascending by dimension.
// Input that no path accepts is refused by check_rips_input.
std::vector<PersistencePair> compute_rips_persistence(std::span<const double> points, std::size_t dimension,
                                                      const PersistenceEngineConfig& config);
// The same for input already checked.
std::vector<PersistencePair> rips_persistence(const CheckedRipsInput& input);

}  // namespace vorta::persistence
