#include "persistence/rips/reducer/rips_complex.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "persistence/rips/reducer/dimension_zero_pairs.hpp"
#include "persistence/rips/reducer/length_first_sort.hpp"
#include "persistence/rips/total_order_sort.hpp"

namespace vorta::persistence {

namespace {

// Vertices per unit of the listing of edges. Fixed, so that the units and
// where each writes do not depend on the team size.
constexpr std::size_t kVerticesPerListing = 64;

// Fills the complex's edges, by rank, and the rank of every graph slot.
void rank_edges(RipsComplex& c, TeamPlan& team) {
    const RadiusGraph& g = c.graph;
    const auto n = static_cast<std::size_t>(g.n);
    // Edge u < v taken from u's row, within max_radius (a NaN length is left out).
    const auto listed = [&](std::size_t u, std::size_t s) {
        return static_cast<std::size_t>(g.neighbours[s]) > u && c.max_radius >= g.lengths[s];
    };
    const bool on_team =
        team.on_team(static_cast<double>(g.edge_count()) * (kStepsPerEdgeRank + kStepsPerEdgeSort));
    const std::size_t chunks = (n + kVerticesPerListing - 1) / kVerticesPerListing;
    // first[k]: where the edges of chunk k start.
    std::vector<std::size_t> first(chunks + 1, 0);
    const auto chunk_count = static_cast<std::int64_t>(chunks);
#pragma omp parallel for schedule(dynamic, 1) num_threads(vorta::region_threads(on_team))
    for (std::int64_t k = 0; k < chunk_count; ++k) {
        std::size_t count = 0;
        const std::size_t end = std::min(n, static_cast<std::size_t>(k + 1) * kVerticesPerListing);
        for (std::size_t u = static_cast<std::size_t>(k) * kVerticesPerListing; u < end; ++u) {
            for (std::size_t s = g.offsets[u]; s < g.offsets[u + 1]; ++s) count += listed(u, s);
        }
        first[static_cast<std::size_t>(k) + 1] = count;
    }
    for (std::size_t k = 0; k < chunks; ++k) first[k + 1] += first[k];
    const std::size_t count = first[chunks];
    if (count + n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("Vietoris-Rips reducer supports at most 2147483647 simplices of dimension 0 and 1");
    }
    // While they are ranked, edges hold the graph slots of their two
    // directions in place of their endpoints: slot_u in u's row, slot_v in
    // v's. Once ranked, the slots place each rank in the graph and give back
    // the endpoints, so that an edge keeps no slots: 16 bytes, not 24.
    if (g.neighbours.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("Vietoris-Rips reducer supports neighbourhood graphs of at most 4294967295 entries");
    }
    const auto ranking = [](std::size_t slot_u, std::size_t slot_v, double length) {
        return RipsEdge{static_cast<std::int32_t>(slot_u), static_cast<std::int32_t>(slot_v), length};
    };
    const auto slot_u = [](const RipsEdge& e) { return static_cast<std::size_t>(static_cast<std::uint32_t>(e.u)); };
    const auto slot_v = [](const RipsEdge& e) { return static_cast<std::size_t>(static_cast<std::uint32_t>(e.v)); };
    c.edges.resize(count);
    if (on_team) {
#pragma omp parallel for schedule(dynamic, 1) num_threads(vorta::region_threads(on_team))
        for (std::int64_t k = 0; k < chunk_count; ++k) {
            std::size_t at = first[static_cast<std::size_t>(k)];
            const std::size_t end = std::min(n, static_cast<std::size_t>(k + 1) * kVerticesPerListing);
            for (std::size_t u = static_cast<std::size_t>(k) * kVerticesPerListing; u < end; ++u) {
                for (std::size_t s = g.offsets[u]; s < g.offsets[u + 1]; ++s) {
                    if (!listed(u, s)) continue;
                    const auto v = static_cast<std::size_t>(g.neighbours[s]);
                    // u in v's row, among its ascending smaller neighbours.
                    const std::int32_t* row = g.neighbours.data() + g.offsets[v];
                    const auto in_v = static_cast<std::size_t>(
                        std::lower_bound(row, row + g.degree(static_cast<std::int32_t>(v)),
                                         static_cast<std::int32_t>(u)) -
                        row);
                    c.edges[at++] = ranking(s, g.offsets[v] + in_v, g.lengths[s]);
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
                const auto v = static_cast<std::size_t>(g.neighbours[s]);
                if (v <= u) continue;
                const std::uint32_t in_v = lower_seen[v]++;
                if (!listed(u, s)) continue;
                c.edges[at++] = ranking(s, g.offsets[v] + in_v, g.lengths[s]);
            }
        }
    }
    // By length, the larger index first: index C(v, 2) + u orders as (v, u),
    // and so does slot_v, as the rows come by vertex and each row ascends.
    // No two edges share slot_v, so the order is total.
    const auto by_length = [&](const RipsEdge& a, const RipsEdge& b) {
        if (a.length != b.length) return a.length < b.length;
        return slot_v(a) > slot_v(b);
    };
    if (on_team) {
        sort_by_total_order(c.edges, by_length, on_team);
    } else {
        sort_length_first(c.edges.data(), c.edges.data() + c.edges.size(),
                          [](const RipsEdge& e) { return e.length; }, by_length);
    }
    c.slot_edge.resize(g.neighbours.size());
    const auto slots = static_cast<std::int64_t>(g.neighbours.size());
#pragma omp parallel for schedule(static) num_threads(vorta::region_threads(on_team))
    for (std::int64_t s = 0; s < slots; ++s) c.slot_edge[static_cast<std::size_t>(s)] = RipsComplex::kNoEdge;
    const auto edges = static_cast<std::int64_t>(c.edges.size());
#pragma omp parallel for schedule(static) num_threads(vorta::region_threads(on_team))
    for (std::int64_t r = 0; r < edges; ++r) {
        RipsEdge& e = c.edges[static_cast<std::size_t>(r)];
        const std::size_t su = slot_u(e);
        const std::size_t sv = slot_v(e);
        c.slot_edge[su] = static_cast<std::uint32_t>(r);
        c.slot_edge[sv] = static_cast<std::uint32_t>(r);
        e = {g.neighbours[sv], g.neighbours[su], e.length};
    }
}

// Moves the complex's edges from the graph's slots into the table.
void fill_table(RipsComplex& c, TeamPlan& team) {
    const auto n = static_cast<std::size_t>(c.n());
    c.stride = (n + kTableBlock - 1) / kTableBlock * kTableBlock;
    const bool on_team = team.on_team(static_cast<double>(n * c.stride) * kStepsPerSlotScan);
    c.slot_edge = std::vector<std::uint32_t>();
    c.slot_edge.resize(n * c.stride);
    c.table.resize(n * c.stride);
    const auto rows = static_cast<std::int64_t>(n);
    constexpr double kInf = std::numeric_limits<double>::infinity();
#pragma omp parallel for schedule(static) num_threads(vorta::region_threads(on_team))
    for (std::int64_t u = 0; u < rows; ++u) {
        const std::size_t at = static_cast<std::size_t>(u) * c.stride;
        std::fill_n(c.slot_edge.begin() + static_cast<std::ptrdiff_t>(at), c.stride, RipsComplex::kNoEdge);
        std::fill_n(c.table.begin() + static_cast<std::ptrdiff_t>(at), c.stride, kInf);
    }
    const auto edges = static_cast<std::int64_t>(c.edges.size());
#pragma omp parallel for schedule(static) num_threads(vorta::region_threads(on_team))
    for (std::int64_t r = 0; r < edges; ++r) {
        const RipsEdge& e = c.edges[static_cast<std::size_t>(r)];
        const std::size_t uv = static_cast<std::size_t>(e.u) * c.stride + static_cast<std::size_t>(e.v);
        const std::size_t vu = static_cast<std::size_t>(e.v) * c.stride + static_cast<std::size_t>(e.u);
        c.slot_edge[uv] = c.slot_edge[vu] = static_cast<std::uint32_t>(r);
        c.table[uv] = c.table[vu] = e.length;
    }
}

}  // namespace

RipsComplex::RipsComplex(const RadiusGraph& graph_, double max_radius_, BinomialTable binomials_, TeamPlan& team,
                         Storage storage)
    : graph(graph_), max_radius(max_radius_), binomials(std::move(binomials_)) {
    rank_edges(*this, team);
    if (storage == Storage::TABLE) fill_table(*this, team);
    SpanningEdges zero = spanning_edges(*this);
    spanning = std::move(zero.spanning);
    components = zero.components;
    if (in_table()) {
        // A byte a slot, read along the rows where the ranks would jump.
        slot_spanning.assign(table.size(), 0);
        longest_spanning.assign(static_cast<std::size_t>(n()), 0.0);
        for (std::size_t r = 0; r < edges.size(); ++r) {
            if (spanning[r] == 0) continue;
            const RipsEdge& e = edges[r];
            for (const std::int32_t x : {e.u, e.v}) {
                double& longest = longest_spanning[static_cast<std::size_t>(x)];
                longest = std::max(longest, e.length);
            }
            slot_spanning[static_cast<std::size_t>(e.u) * stride + static_cast<std::size_t>(e.v)] = 1;
            slot_spanning[static_cast<std::size_t>(e.v) * stride + static_cast<std::size_t>(e.u)] = 1;
        }
    }
}

}  // namespace vorta::persistence
