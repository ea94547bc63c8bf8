/*
 * Counts essential classes, those with infinite death, per dimension, ignoring pairs of negative
 * dimension both for sizing and counting.
 */
#include <algorithm>
#include <limits>

#include "persistence/values/betti_numbers.hpp"

namespace vorta::persistence {

std::vector<std::uint64_t> compute_betti_numbers(const std::vector<PersistencePair>& pairs) {
    std::int32_t top = 0;
    for (const auto& p : pairs) {
        if (p.dimension >= 0) top = std::max(top, p.dimension);
    }
    // Always at least one entry: an empty input gives {0}.
    std::vector<std::uint64_t> betti(static_cast<std::size_t>(top) + 1, 0);
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& p : pairs) {
        if (p.dimension >= 0 && p.death == inf) ++betti[static_cast<std::size_t>(p.dimension)];
    }
    return betti;
}

}  // namespace vorta::persistence
