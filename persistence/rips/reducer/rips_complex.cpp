#include "persistence/rips/reducer/rips_complex.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "persistence/rips/total_order_sort.hpp"

namespace vorta::persistence {

namespace {

// Vertices per unit of the listing of edges. Fixed, so that the units and
// where each writes do not depend on the team size.
constexpr std::size_t kVertexChunk = 64;

}  // namespace

void rank_edges(RipsComplex& c, TeamPlan& team) {
    const NeighbourhoodGraph& g = c.graph;
    const auto n = static_cast<std::size_t>(g.n);
    // Edge u < v taken from u's row, within max_radius (a NaN length is left out).
    const auto listed = [&](std::size_t u, std::size_t s) {
        return static_cast<std::size_t>(g.neighbours[s]) > u && c.max_radius >= g.lengths[s];
    };
    const bool on_team =
        team.on_team(static_cast<double>(g.edge_count()) * (kStepsPerEdgeRank + kStepsPerEdgeSort));
    const std::size_t chunks = (n + kVertexChunk - 1) / kVertexChunk;
    // first[k]: where the edges of chunk k start.
    std::vector<std::size_t> first(chunks + 1, 0);
    const auto chunk_count = static_cast<std::int64_t>(chunks);
#pragma omp parallel for schedule(dynamic, 1) if (on_team)
    for (std::int64_t k = 0; k < chunk_count; ++k) {
        std::size_t count = 0;
        const std::size_t end = std::min(n, static_cast<std::size_t>(k + 1) * kVertexChunk);
        for (std::size_t u = static_cast<std::size_t>(k) * kVertexChunk; u < end; ++u) {
            for (std::size_t s = g.offsets[u]; s < g.offsets[u + 1]; ++s) count += listed(u, s);
        }
        first[static_cast<std::size_t>(k) + 1] = count;
    }
    for (std::size_t k = 0; k < chunks; ++k) first[k + 1] += first[k];
    const std::size_t count = first[chunks];
    if (count + n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("Vietoris-Rips reducer supports at most 2147483647 simplices of dimension 0 and 1");
    }
    c.edges.resize(count);
    if (on_team) {
#pragma omp parallel for schedule(dynamic, 1)
        for (std::int64_t k = 0; k < chunk_count; ++k) {
            std::size_t at = first[static_cast<std::size_t>(k)];
            const std::size_t end = std::min(n, static_cast<std::size_t>(k + 1) * kVertexChunk);
            for (std::size_t u = static_cast<std::size_t>(k) * kVertexChunk; u < end; ++u) {
                for (std::size_t s = g.offsets[u]; s < g.offsets[u + 1]; ++s) {
                    if (!listed(u, s)) continue;
                    const std::int32_t v = g.neighbours[s];
                    // u in v's row, among its ascending smaller neighbours.
                    const std::int32_t* row = g.neighbours.data() + g.offsets[static_cast<std::size_t>(v)];
                    const auto in_v = static_cast<std::uint32_t>(std::lower_bound(row, row + g.degree(v), u) - row);
                    c.edges[at++] = {static_cast<std::int32_t>(u), v, g.lengths[s],
                                     static_cast<std::uint32_t>(s - g.offsets[u]), in_v};
                }
            }
        }
    } else {
        // A row lists its smaller neighbours first, ascending: walking the
        // rows in order meets the entries of each row's lower part in order
        // too, so a count per row finds u in v's row without a search.
        std::vector<std::uint32_t> lower_seen(n, 0);
        std::size_t at = 0;
        for (std::size_t u = 0; u < n; ++u) {
            for (std::size_t s = g.offsets[u]; s < g.offsets[u + 1]; ++s) {
                const std::int32_t v = g.neighbours[s];
                if (static_cast<std::size_t>(v) <= u) continue;
                const std::uint32_t in_v = lower_seen[static_cast<std::size_t>(v)]++;
                if (!listed(u, s)) continue;
                c.edges[at++] = {static_cast<std::int32_t>(u), v, g.lengths[s],
                                 static_cast<std::uint32_t>(s - g.offsets[u]), in_v};
            }
        }
    }
    // By length, the larger index first: index C(v, 2) + u orders as (v, u).
    // No two edges have the same endpoints, so the order is total.
    sort_by_total_order(
        c.edges,
        [](const RipsEdge& a, const RipsEdge& b) {
            if (a.length != b.length) return a.length < b.length;
            if (a.v != b.v) return a.v > b.v;
            return a.u > b.u;
        },
        on_team);
    c.slot_edge.resize(g.neighbours.size());
    const auto slots = static_cast<std::int64_t>(g.neighbours.size());
#pragma omp parallel for schedule(static) if (on_team)
    for (std::int64_t s = 0; s < slots; ++s) c.slot_edge[static_cast<std::size_t>(s)] = RipsComplex::kNoEdge;
    const auto edges = static_cast<std::int64_t>(c.edges.size());
#pragma omp parallel for schedule(static) if (on_team)
    for (std::int64_t r = 0; r < edges; ++r) {
        const RipsEdge& e = c.edges[static_cast<std::size_t>(r)];
        c.slot_edge[g.offsets[static_cast<std::size_t>(e.u)] + e.in_u] = static_cast<std::uint32_t>(r);
        c.slot_edge[g.offsets[static_cast<std::size_t>(e.v)] + e.in_v] = static_cast<std::uint32_t>(r);
    }
}

}  // namespace vorta::persistence
