#pragma once

#include <cstdint>
#include <vector>

#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// Removes the pairs whose dimension exceeds max_dim, keeping the order of the rest.
inline void drop_pairs_above(std::vector<PersistencePair>& pairs, std::uint64_t max_dim) {
    std::erase_if(pairs, [max_dim](const PersistencePair& p) {
        return p.dimension >= 0 && static_cast<std::uint64_t>(p.dimension) > max_dim;
    });
}

}  // namespace vorta::persistence
