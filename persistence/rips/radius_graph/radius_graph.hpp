#pragma once

// The radius graph: the points as vertices, an edge between two points whose
// distance is finite and at most the radius, with that distance as its
// length. It is what every Vietoris–Rips path hands the cohomology reducer.
// Held in compressed rows (RadiusGraph); the list form (adjacency lists and a
// map of lengths) is what the list-based callers hold, and converts both ways.
// How the graph of a cloud is found is build_radius_graph.hpp's.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vorta::persistence {

// The radius graph in compressed rows: the neighbours of vertex v are
// neighbours[offsets[v] .. offsets[v + 1]), ascending, each with the length of
// its edge beside it; every edge stands in both rows.
struct RadiusGraph {
    std::int32_t n = 0;
    std::vector<std::size_t> offsets{0};
    std::vector<std::int32_t> neighbours;
    std::vector<double> lengths;

    std::size_t degree(std::int32_t v) const {
        return offsets[static_cast<std::size_t>(v) + 1] - offsets[static_cast<std::size_t>(v)];
    }
    std::size_t edge_count() const { return neighbours.size() / 2; }
};

// The key of edge {lo < hi} in the list form's length map.
inline std::uint64_t edge_key(std::uint64_t lo, std::uint64_t hi) { return (lo << 32) | hi; }

// The graph in list form: ascending, symmetric adjacency lists and one length
// per edge under edge_key. A listed pair without a length counts as
// infinitely long.
RadiusGraph radius_graph_from_lists(const std::vector<std::vector<std::int32_t>>& adjacency,
                                    const std::unordered_map<std::uint64_t, double>& edge_lengths);
// The same from lists with the lengths beside them: lengths[v][k] belongs to
// the edge from v to adjacency[v][k].
RadiusGraph radius_graph_from_lists(const std::vector<std::vector<std::int32_t>>& adjacency,
                                    const std::vector<std::vector<double>>& lengths);

// The graph's list form: adjacency lists and the lengths under edge_key.
void radius_graph_to_lists(const RadiusGraph& graph, std::vector<std::vector<std::int32_t>>& adjacency,
                           std::unordered_map<std::uint64_t, double>& edge_lengths);

}  // namespace vorta::persistence
