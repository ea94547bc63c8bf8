/*
 * Converts the radius graph between compressed rows and the list forms. Both builders let rows_for
 * size the offsets from the list lengths, then append each row's entries in list order, so the
 * rows are ascending only where the lists are; the reverse conversion copies each row back and
 * records each edge's length once, from its smaller end.
 */
#include "persistence/rips/radius_graph/radius_graph.hpp"

#include <algorithm>
#include <limits>

namespace vorta::persistence {

namespace {

// The rows' offsets, and room for their entries.
RadiusGraph rows_for(const std::vector<std::vector<std::int32_t>>& adjacency) {
    RadiusGraph g;
    g.n = static_cast<std::int32_t>(adjacency.size());
    g.offsets.assign(adjacency.size() + 1, 0);
    // Offsets are prefix sums of list sizes: sizes 2, 0, 1 give offsets 0, 2, 2, 3. The entries
    // are only reserved, for the callers to push.
    for (std::size_t v = 0; v < adjacency.size(); ++v) g.offsets[v + 1] = g.offsets[v] + adjacency[v].size();
    g.neighbours.reserve(g.offsets.back());
    g.lengths.reserve(g.offsets.back());
    return g;
}

}  // namespace

RadiusGraph radius_graph_from_lists(const std::vector<std::vector<std::int32_t>>& adjacency,
                                    const std::unordered_map<std::uint64_t, double>& edge_lengths) {
    RadiusGraph g = rows_for(adjacency);
    for (std::size_t v = 0; v < adjacency.size(); ++v) {
        for (const std::int32_t w : adjacency[v]) {
            // The map holds each edge under its smaller end first, so both directions of an edge
            // look up the same key.
            const auto lo = static_cast<std::uint64_t>(std::min<std::int64_t>(v, w));
            const auto hi = static_cast<std::uint64_t>(std::max<std::int64_t>(v, w));
            const auto it = edge_lengths.find(edge_key(lo, hi));
            g.neighbours.push_back(w);
            // A pair without a length still gets an entry, infinite, so neighbours and lengths
            // stay the same size.
            g.lengths.push_back(it == edge_lengths.end() ? std::numeric_limits<double>::infinity() : it->second);
        }
    }
    return g;
}

RadiusGraph radius_graph_from_lists(const std::vector<std::vector<std::int32_t>>& adjacency,
                                    const std::vector<std::vector<double>>& lengths) {
    RadiusGraph g = rows_for(adjacency);
    for (std::size_t v = 0; v < adjacency.size(); ++v) {
        g.neighbours.insert(g.neighbours.end(), adjacency[v].begin(), adjacency[v].end());
        // lengths[v] must have the size of adjacency[v], or lengths shift away from their
        // neighbours.
        g.lengths.insert(g.lengths.end(), lengths[v].begin(), lengths[v].end());
    }
    return g;
}

void radius_graph_to_lists(const RadiusGraph& g, std::vector<std::vector<std::int32_t>>& adjacency,
                           std::unordered_map<std::uint64_t, double>& edge_lengths) {
    const auto n = static_cast<std::size_t>(g.n);
    adjacency.assign(n, {});
    edge_lengths.clear();
    // Reserving for the larger of 4n and the edge count keeps the map from rehashing while the
    // edges go in.
    edge_lengths.reserve(std::max(4 * n, g.edge_count()));
    for (std::size_t i = 0; i < n; ++i) {
        adjacency[i].assign(g.neighbours.begin() + static_cast<std::ptrdiff_t>(g.offsets[i]),
                            g.neighbours.begin() + static_cast<std::ptrdiff_t>(g.offsets[i + 1]));
        for (std::size_t s = g.offsets[i]; s < g.offsets[i + 1]; ++s) {
            const auto j = static_cast<std::size_t>(g.neighbours[s]);
            // Only j > i is recorded, so each edge, which stands in both rows, enters the map
            // once.
            if (j > i) edge_lengths.emplace(edge_key(i, j), g.lengths[s]);
        }
    }
}

}  // namespace vorta::persistence
