/*
 * Turns a graph's edge list into undirected adjacency lists and splits the nodes into connected
 * components by breadth-first search. build_adjacency stores the lists on the graph.
 * connected_components uses the stored lists only when there is one per node, and otherwise builds
 * a local set from the edges.
 */
#include "algorithms/mapper/mapper_graph.hpp"

#include <deque>

namespace vorta::algorithms {

namespace {

// Each edge is added in both directions, and one naming a position at or past n is dropped. A
// self-loop lists its node twice in its own list.
template <typename T>
AdjacencyLists adjacency_from_edges(std::size_t n, const std::vector<MapperEdge<T>>& edges) {
    AdjacencyLists adjacency(n);
    for (const auto& e : edges) {
        if (e.source < n && e.target < n) {
            adjacency[e.source].push_back(e.target);
            adjacency[e.target].push_back(e.source);
        }
    }
    return adjacency;
}

}  // namespace

template <typename T>
void MapperGraph<T>::build_adjacency() {
    adjacency = adjacency_from_edges(nodes.size(), edges);
}

std::vector<std::vector<std::uint64_t>> components_from_adjacency(const AdjacencyLists& adjacency) {
    const std::size_t n = adjacency.size();
    std::vector<std::vector<std::uint64_t>> components;
    std::vector<bool> visited(n, false);
    std::deque<std::uint64_t> queue;
    // Each search starts from the lowest unvisited position, so components come out ordered by
    // their smallest node. Within a component, nodes are in breadth-first order, not sorted.
    for (std::size_t i = 0; i < n; ++i) {
        if (visited[i]) {
            continue;
        }
        std::vector<std::uint64_t> component;
        // Marking at enqueue keeps a node that is reached twice, or listed twice, out of the queue
        // a second time.
        visited[i] = true;
        queue.push_back(i);
        while (!queue.empty()) {
            const std::uint64_t u = queue.front();
            queue.pop_front();
            component.push_back(u);
            for (const std::uint64_t v : adjacency[u]) {
                if (v >= n || visited[v]) {
                    continue;
                }
                visited[v] = true;
                queue.push_back(v);
            }
        }
        components.push_back(std::move(component));
    }
    return components;
}

template <typename T>
std::vector<std::vector<std::uint64_t>> connected_components(const MapperGraph<T>& graph) {
    const std::size_t n = graph.nodes.size();
    // Lists that no longer match the node count are stale; rebuild locally.
    if (graph.adjacency.size() == n) {
        return components_from_adjacency(graph.adjacency);
    }
    return components_from_adjacency(adjacency_from_edges(n, graph.edges));
}

template struct MapperGraph<float>;
template struct MapperGraph<double>;
template std::vector<std::vector<std::uint64_t>> connected_components<float>(const MapperGraph<float>&);
template std::vector<std::vector<std::uint64_t>> connected_components<double>(const MapperGraph<double>&);

}  // namespace vorta::algorithms
