#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorta::algorithms {

// Edges, adjacency lists and components refer to nodes by their position in
// `nodes`, never by `id` (ids ascend with position but may have gaps).

template <typename T>
struct MapperNode {
    std::uint64_t id = 0;
    std::vector<std::uint64_t> point_indices;
    std::vector<T> centroid;

    std::uint64_t size() const { return point_indices.size(); }
};

template <typename T>
struct MapperEdge {
    std::uint64_t source = 0;
    std::uint64_t target = 0;
    T weight = T(0);
    std::uint64_t overlap_size = 0;
};

using AdjacencyLists = std::vector<std::vector<std::uint64_t>>;

template <typename T>
struct MapperGraph {
    std::vector<MapperNode<T>> nodes;
    std::vector<MapperEdge<T>> edges;
    AdjacencyLists adjacency;

    std::uint64_t n_nodes() const { return nodes.size(); }
    std::uint64_t n_edges() const { return edges.size(); }

    // Replaces `adjacency` with one list per node built from `edges`; nothing
    // keeps it in step when nodes or edges change afterwards.
    void build_adjacency();
};

// Components by breadth-first search, in ascending order of their smallest
// node position. Uses the graph's adjacency when it has one list per node,
// otherwise a local one rebuilt from the edges; the graph is not changed.
template <typename T>
std::vector<std::vector<std::uint64_t>> connected_components(const MapperGraph<T>& graph);

// Breadth-first components over given lists; entries >= the list count are skipped.
std::vector<std::vector<std::uint64_t>> components_from_adjacency(const AdjacencyLists& adjacency);

extern template struct MapperGraph<float>;
extern template struct MapperGraph<double>;
extern template std::vector<std::vector<std::uint64_t>> connected_components<float>(const MapperGraph<float>&);
extern template std::vector<std::vector<std::uint64_t>> connected_components<double>(const MapperGraph<double>&);

}  // namespace vorta::algorithms
