#include "persistence/rips/radius_graph.hpp"

#include <algorithm>
#include <cmath>

#include "persistence/rips/euclidean_distance.hpp"

namespace vorta::persistence {

void build_radius_graph(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                        std::vector<std::vector<std::int32_t>>& adjacency,
                        std::unordered_map<std::uint64_t, double>& edge_lengths) {
    adjacency.assign(n, {});
    edge_lengths.clear();
    edge_lengths.reserve(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const double* xi = coordinates + i * dimension;
        for (std::size_t j = i + 1; j < n; ++j) {
            const double d = euclidean_distance(xi, coordinates + j * dimension, dimension);
            if (!std::isfinite(d) || d > max_radius) continue;
            adjacency[i].push_back(static_cast<std::int32_t>(j));
            adjacency[j].push_back(static_cast<std::int32_t>(i));
            edge_lengths.emplace(edge_key(i, j), d);
        }
    }
    for (auto& list : adjacency) std::sort(list.begin(), list.end());
}

}  // namespace vorta::persistence
