#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "algorithms/mapper/mapper_cover.hpp"
#include "algorithms/mapper/mapper_graph.hpp"
#include "algorithms/mapper/mapper_hooks.hpp"
#include "algorithms/value_span.hpp"

namespace vorta::algorithms {

// Mapper graph of a point cloud: filter, cover, one node per cluster of each
// cover set, and an edge between every two nodes that share points.
template <typename T>
class MapperAlgorithm {
public:
    struct Config {
        std::shared_ptr<MapperFilter<T>> filter;  // empty: the first coordinate
        std::int32_t cover_resolution = 10;
        T cover_overlap = T(0.25);
        std::shared_ptr<MapperClusterer<T>> clusterer;  // empty: one cluster per member
        bool return_graph = true;                       // kept for callers; the graph is always built
        bool compute_meta = true;
    };

    struct Result {
        MapperGraph<T> graph;
        std::vector<T> filter_values;  // n rows of m values, row-major
        CoverSets cover_sets;
        std::unordered_map<std::string, T> metadata;
    };

    Config config;

    MapperAlgorithm() = default;
    explicit MapperAlgorithm(const Config& c) : config(c) {}

    // point_cloud holds n_points rows of dim coordinates and may be longer.
    // Zero counts or a short span give a result with metadata only.
    Result compute(ValueSpan<T> point_cloud, std::size_t n_points, std::size_t dim) const;

    std::vector<T> compute_filter(ValueSpan<T> points, std::size_t n_points, std::size_t dim) const;
    std::vector<MapperNode<T>> build_nodes(ValueSpan<T> points, std::size_t dim, const CoverSets& sets) const;
    std::vector<T> compute_centroid(ValueSpan<T> points, std::size_t dim,
                                    const std::vector<std::uint64_t>& indices) const;
    std::vector<MapperEdge<T>> build_edges(const std::vector<MapperNode<T>>& nodes) const;
};

extern template class MapperAlgorithm<float>;
extern template class MapperAlgorithm<double>;

}  // namespace vorta::algorithms
