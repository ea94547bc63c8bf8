#include "persistence/rips/reducer/rips_complex.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace vorta::persistence {

void rank_edges(RipsComplex& c, TeamPlan& team) {
    const NeighbourhoodGraph& g = c.graph;
    const auto n = static_cast<std::size_t>(g.n);
    // Edge u < v taken from u's row, within max_radius (a NaN length is left out).
    std::size_t count = 0;
    for (std::size_t u = 0; u < n; ++u) {
        for (std::size_t s = g.offsets[u]; s < g.offsets[u + 1]; ++s) {
            count += static_cast<std::size_t>(g.neighbours[s]) > u && c.max_radius >= g.lengths[s];
        }
    }
    if (count + n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("Vietoris-Rips reducer supports at most 2147483647 simplices of dimension 0 and 1");
    }
    c.edges.clear();
    c.edges.reserve(count);
    // A row lists its smaller neighbours first, ascending: walking the rows in
    // order meets the entries of each row's lower part in order too.
    std::vector<std::uint32_t> lower_seen(n, 0);
    for (std::size_t u = 0; u < n; ++u) {
        for (std::size_t s = g.offsets[u]; s < g.offsets[u + 1]; ++s) {
            const std::int32_t v = g.neighbours[s];
            if (static_cast<std::size_t>(v) <= u) continue;
            const std::uint32_t in_v = lower_seen[static_cast<std::size_t>(v)]++;
            if (!(c.max_radius >= g.lengths[s])) continue;
            c.edges.push_back(
                {static_cast<std::int32_t>(u), v, g.lengths[s], static_cast<std::uint32_t>(s - g.offsets[u]), in_v});
        }
    }
    lower_seen = {};
    // By length, the larger index first: index C(v, 2) + u orders as (v, u).
    std::sort(c.edges.begin(), c.edges.end(), [](const RipsEdge& a, const RipsEdge& b) {
        if (a.length != b.length) return a.length < b.length;
        if (a.v != b.v) return a.v > b.v;
        return a.u > b.u;
    });
    c.slot_edge.assign(g.neighbours.size(), RipsComplex::kNoEdge);
    const auto edges = static_cast<std::int64_t>(c.edges.size());
    const bool on_team = team.on_team(static_cast<double>(c.edges.size()) * kStepsPerEdgeRank);
#pragma omp parallel for schedule(static) if (on_team)
    for (std::int64_t r = 0; r < edges; ++r) {
        const RipsEdge& e = c.edges[static_cast<std::size_t>(r)];
        c.slot_edge[g.offsets[static_cast<std::size_t>(e.u)] + e.in_u] = static_cast<std::uint32_t>(r);
        c.slot_edge[g.offsets[static_cast<std::size_t>(e.v)] + e.in_v] = static_cast<std::uint32_t>(r);
    }
}

}  // namespace vorta::persistence
