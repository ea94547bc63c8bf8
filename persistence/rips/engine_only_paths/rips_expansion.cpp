/*
 * Expands a radius graph into its clique complex inside a SimplicialComplex. Vertices at
 * filtration 0 and then edges at their given lengths are added on the calling thread; larger
 * cliques come from BasicCliqueSearch over a compressed-row copy of the graph, one parallel region
 * per clique size, with EdgesWithinRadius deciding which edges count and carrying each clique's
 * diameter. Threads meet only in a named critical section, where the shared CliqueFilter drops
 * cliques already inserted; the first exception captured in any thread is rethrown once the region
 * ends.
 */
#include "persistence/rips/engine_only_paths/rips_expansion.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

#include "core_common/first_exception.hpp"
#include "core_common/team_threads.hpp"
#include "persistence/platform/determinism_contract.hpp"
#include "persistence/rips/radius_graph/radius_graph.hpp"
#include "persistence/rips/reducer/clique_search.hpp"

namespace vorta::persistence {

namespace {

// A null list maps every graph vertex to itself.
std::int32_t complex_id(const std::vector<std::int32_t>* ids, std::int32_t v) {
    return ids == nullptr ? v : (*ids)[static_cast<std::size_t>(v)];
}

// The edges that larger cliques may use: those of finite length within the
// radius. A clique keeps its longest edge, its filtration value.
struct EdgesWithinRadius {
    struct Summary {
        double diameter;
    };

    const RadiusGraph& g;
    double max_radius;

    std::size_t row_begin(std::int32_t v) const { return g.offsets[static_cast<std::size_t>(v)]; }
    std::size_t row_end(std::int32_t v) const { return g.offsets[static_cast<std::size_t>(v) + 1]; }
    std::int32_t slot_vertex(std::size_t s) const { return g.neighbours[s]; }
    static bool in_table() { return false; }
    static std::size_t table_slot(std::int32_t, std::int32_t) { return 0; }
    static Summary none() { return {0.0}; }
    // Rejects non-finite edges and edges over the radius; otherwise the diameter grows to the
    // longer edge, e.g. 0.4 with an edge of 0.7 gives 0.7.
    bool grow(std::size_t slot, const Summary& with, Summary& out) const {
        const double length = g.lengths[slot];
        if (!std::isfinite(length) || length > max_radius) return false;
        out = {std::max(with.diameter, length)};
        return true;
    }
    static Summary join(const Summary& a, const Summary& b) { return {std::max(a.diameter, b.diameter)}; }
};

}  // namespace

void RipsExpansion::expand(std::size_t n, SimplicialComplex& complex, CliqueFilter& filter) const {
    const auto& graph = *adjacency;
    const auto& edge_lengths = *lengths;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t id = complex_id(vertex_ids, static_cast<std::int32_t>(i));
        complex.add_simplex(normalized_simplex({id}), 0.0, DeterminismContract{});
    }

    // Vertices beyond the given lists have no neighbours.
    const std::size_t listed = std::min(n, graph.size());
    for (std::size_t i = 0; i < listed; ++i) {
        const auto vi = static_cast<std::int32_t>(i);
        for (std::size_t k = 0; k < graph[i].size(); ++k) {
            const std::int32_t j = graph[i][k];
            // Each undirected edge is added once, from its lower endpoint, at the length stored in
            // that endpoint's list.
            if (vi < j)
                complex.add_simplex(normalized_simplex({complex_id(vertex_ids, vi), complex_id(vertex_ids, j)}),
                                    edge_lengths[i][k], DeterminismContract{});
        }
    }

    // With at most two vertices no triangle exists, and max_dimension 0 needs nothing above edges.
    if (n <= 2 || max_dimension < 1) return;
    // Largest clique size is max_dimension + 2, capped at n: max_dimension 2 with n = 100 gives 4;
    // n = 3 with max_dimension 5 gives 3.
    const std::size_t upper = max_dimension >= n - 2 ? n : max_dimension + 2;
    const RadiusGraph rows = radius_graph_from_lists(graph, edge_lengths);
    const EdgesWithinRadius edges{rows, max_radius};
    // Only vertices that have a neighbour list are used as start vertices.
    const auto starts = static_cast<std::int64_t>(listed);
    for (std::size_t size = 3; size <= upper; ++size) {
        // Error state and the found flag are reset for each clique size.
        FirstException error;
        std::atomic<bool> found{false};
#pragma omp parallel num_threads(vorta::region_threads(true))
        {
            // A thread's search keeps its candidate lists between start
            // vertices, so it allocates only while its scratch grows.
            std::optional<BasicCliqueSearch<EdgesWithinRadius>> search;
            auto emit = [&](const EdgesWithinRadius::Summary& clique) {
                // After any capture, further cliques are ignored so the region can wind down.
                if (error.failed()) return;
                found.store(true, std::memory_order_relaxed);
                std::vector<std::int32_t> ids;
                ids.reserve(size);
                for (const std::int32_t v : search->vertices()) ids.push_back(complex_id(vertex_ids, v));
                Simplex simplex = normalized_simplex(std::move(ids));
                // The key is a copy because the simplex itself is still added after the key is
                // moved into the set.
                std::vector<std::int32_t> key = simplex.vertices;
#pragma omp critical(vorta_rips_expansion)
                {
                    // Nothing may leave a critical section by an exception.
                    try {
                        // insert reports true only for a vertex set not seen before, so a clique
                        // emitted more than once enters the complex once.
                        if (filter.insert(std::move(key)).second)
                            complex.add_simplex(simplex, clique.diameter, DeterminismContract{});
                    } catch (...) {
                        error.capture();
                    }
                }
            };
#pragma omp for schedule(dynamic, 16)
            for (std::int64_t i = 0; i < starts; ++i) {
                // An OpenMP loop cannot break, so after an error the remaining start vertices are
                // skipped one by one.
                if (error.failed()) continue;
                try {
                    if (!search) search.emplace(edges, static_cast<std::int32_t>(size) - 1);
                    search->from_vertex(static_cast<std::int32_t>(i), emit);
                } catch (...) {
                    error.capture();
                }
            }
        }
        // Rethrown on the calling thread, after every thread has left the region.
        error.rethrow();
        // Every larger clique within the radius would hold one of this size.
        if (!found.load()) break;
    }
}

}  // namespace vorta::persistence
