#include "persistence/rips/reducer/dimension_zero_pairs.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>

#include "persistence/shared/union_find.hpp"

namespace vorta::persistence {

std::vector<char> dimension_zero_pairs(const RipsComplex& c, std::vector<PersistencePair>& pairs) {
    const auto n = static_cast<std::size_t>(c.n());
    std::vector<std::int32_t> parents(n);
    std::iota(parents.begin(), parents.end(), 0);
    std::vector<char> died(n, 0);
    std::vector<char> spanning(c.edges.size(), 0);
    // Once one set is left no later edge joins two.
    std::size_t components = n;
    for (std::size_t r = 0; r < c.edges.size() && components > 1; ++r) {
        const RipsEdge& e = c.edges[r];
        const std::int32_t ru = find_root(parents, e.u);
        const std::int32_t rv = find_root(parents, e.v);
        if (ru == rv) continue;
        const std::int32_t hi = std::max(ru, rv);
        if (e.length > 0.0) append_pair(pairs, 0.0, e.length, 0);
        parents[static_cast<std::size_t>(hi)] = std::min(ru, rv);
        died[static_cast<std::size_t>(hi)] = 1;
        spanning[r] = 1;
        --components;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!died[i] && parents[i] == static_cast<std::int32_t>(i)) {
            append_pair(pairs, 0.0, std::numeric_limits<double>::infinity(), 0);
        }
    }
    return spanning;
}

}  // namespace vorta::persistence
