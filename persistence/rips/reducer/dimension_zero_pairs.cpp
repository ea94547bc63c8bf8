/*
 * Finds the spanning edges of the complex's edges, taken in rank order with union-find, and counts
 * the components that remain. append_dimension_zero_pairs then reads the complex's own spanning
 * flags and component count. It emits a finite pair for each spanning edge and an essential pair
 * for each remaining component.
 */
#include "persistence/rips/reducer/dimension_zero_pairs.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>

#include "persistence/rips/reducer/filtration_rule.hpp"
#include "persistence/shared/union_find.hpp"

namespace vorta::persistence {

SpanningEdges spanning_edges(const RipsComplex& c) {
    const auto n = static_cast<std::size_t>(c.n());
    std::vector<std::int32_t> parents(n);
    std::iota(parents.begin(), parents.end(), 0);
    SpanningEdges out{std::vector<char>(c.edges.size(), 0), n};
    // Once one set is left no later edge joins two.
    for (std::size_t r = 0; r < c.edges.size() && out.components > 1; ++r) {
        const RipsEdge& e = c.edges[r];
        const std::int32_t ru = find_root(parents, e.u);
        const std::int32_t rv = find_root(parents, e.v);
        if (ru == rv) continue;
        // Hanging the larger root under the smaller keeps each set's root at its smallest vertex,
        // e.g. roots 3 and 7 give parents[7] = 3.
        parents[static_cast<std::size_t>(std::max(ru, rv))] = std::min(ru, rv);
        out.spanning[r] = 1;
        --out.components;
    }
    return out;
}

void append_dimension_zero_pairs(const RipsComplex& c, std::vector<PersistencePair>& pairs) {
    for (std::size_t r = 0; r < c.edges.size(); ++r) {
        const double length = c.edges[r].length;
        // A spanning edge of length zero gives no pair, and append_pair also drops noise.
        if (c.spanning[r] && length > 0.0) FiltrationRule::append_pair(pairs, 0.0, length, 0);
    }
    pairs.insert(pairs.end(), c.components, PersistencePair(0.0, std::numeric_limits<double>::infinity(), 0));
}

}  // namespace vorta::persistence
