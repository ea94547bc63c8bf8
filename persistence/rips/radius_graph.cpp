#include "persistence/rips/radius_graph.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace vorta::persistence {

namespace {

// Euclidean distance; +inf once the sum of squares would overflow.
double guarded_distance(const double* a, const double* b, std::size_t dimension) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double s = 0.0;
    for (std::size_t k = 0; k < dimension; ++k) {
        const double diff = a[k] - b[k];
        const double q = diff * diff;
        if (!std::isfinite(q) || s > DBL_MAX - q) return inf;
        s = s + q;
    }
    const double d = std::sqrt(s);
    return std::isfinite(d) ? d : inf;
}

}  // namespace

void build_radius_graph(const double* coordinates, std::size_t dimension, std::size_t n, double max_radius,
                        std::vector<std::vector<std::int32_t>>& adjacency,
                        std::unordered_map<std::uint64_t, double>& edge_lengths) {
    adjacency.assign(n, {});
    edge_lengths.clear();
    edge_lengths.reserve(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const double* xi = coordinates + i * dimension;
        for (std::size_t j = i + 1; j < n; ++j) {
            const double d = guarded_distance(xi, coordinates + j * dimension, dimension);
            if (!std::isfinite(d) || d > max_radius) continue;
            adjacency[i].push_back(static_cast<std::int32_t>(j));
            adjacency[j].push_back(static_cast<std::int32_t>(i));
            edge_lengths.emplace(edge_key(i, j), d);
        }
    }
    for (auto& list : adjacency) std::sort(list.begin(), list.end());
}

}  // namespace vorta::persistence
