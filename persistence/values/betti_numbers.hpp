#pragma once

#include <cstdint>
#include <vector>

#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// Number of essential classes per dimension; sized by the highest non-negative
// dimension among all pairs, finite or not.
std::vector<std::uint64_t> compute_betti_numbers(const std::vector<PersistencePair>& pairs);

}  // namespace vorta::persistence
