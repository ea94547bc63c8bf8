#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>

#include "persistence/rips/cohomology_reducer.hpp"
#include "persistence/rips/euclidean_distance.hpp"
#include "persistence/rips/rips_dispatch.hpp"
#include "persistence/rips/rips_general_path.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/rips/rips_small_path.hpp"

namespace vorta::persistence {

namespace {

// Neighbours of each point in discovery order. Heap-allocated once per call:
// about 260 KiB is too much for a stack frame on threads with small stacks.
struct NeighbourTables {
    std::int32_t rows[small_max_points][small_max_neighbours];
    std::uint8_t degree[small_max_points];
};

}  // namespace

SmallPointBuffer::SmallPointBuffer(std::span<const double> coordinates, std::size_t dimension_)
    : count(dimension_ == 0 ? 0 : coordinates.size() / dimension_), dimension(dimension_) {
    if (coordinates.size() <= inline_capacity) {
        std::copy(coordinates.begin(), coordinates.end(), inline_values.begin());
        data = inline_values.data();
    } else {
        heap_values.assign(coordinates.begin(), coordinates.end());
        data = heap_values.data();
    }
}

bool build_small_radius_graph(const SmallPointBuffer& points, double max_radius, RadiusGraph& graph) {
    const std::size_t n = points.count;
    const std::size_t dim = points.dimension;
    auto tables = std::make_unique_for_overwrite<NeighbourTables>();
    std::memset(tables->degree, 0, sizeof(tables->degree));
    graph.edge_lengths.clear();
    graph.edge_lengths.reserve(4 * n);

    for (std::size_t i = 0; i < n; ++i) {
        const double* xi = points.point(i);
        for (std::size_t j = i + 1; j < n; ++j) {
            const double* xj = points.point(j);
            const double distance = euclidean_distance(xi, xj, dim);
            if (!std::isfinite(distance) || distance > max_radius) continue;
            std::uint8_t& di = tables->degree[i];
            std::uint8_t& dj = tables->degree[j];
            // Nothing computed here is reused once a row would overflow.
            if (di >= small_max_neighbours || dj >= small_max_neighbours) return false;
            tables->rows[i][di++] = static_cast<std::int32_t>(j);
            tables->rows[j][dj++] = static_cast<std::int32_t>(i);
            graph.edge_lengths.emplace(edge_key(i, j), distance);
        }
    }

    graph.adjacency.assign(n, {});
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t* row = tables->rows[i];
        std::sort(row, row + tables->degree[i]);
        graph.adjacency[i].assign(row, row + tables->degree[i]);
    }
    return true;
}

std::vector<PersistencePair> compute_rips_small(std::span<const double> points, std::size_t dimension,
                                                const PersistenceEngineConfig& config) {
    check_rips_input(points, dimension, config);
    const std::size_t n = points.size() / dimension;
    if (n > small_max_points || dimension > small_max_dimension) return compute_rips_general(points, dimension, config);

    RadiusGraph graph;
    {
        const auto buffer = std::make_unique<SmallPointBuffer>(points, dimension);
        if (!build_small_radius_graph(*buffer, config.max_radius, graph)) {
            PersistenceEngineConfig general = config;
            general.strategy = RipsStrategy::GENERAL;
            return compute_rips_persistence(points, dimension, general);
        }
    }

    PersistenceDiagram diagram =
        compute_rips_cohomology(static_cast<std::int32_t>(n), static_cast<std::int32_t>(config.max_dim),
                                config.max_radius, graph.adjacency, graph.edge_lengths);
    std::vector<PersistencePair> pairs = std::move(diagram.pairs);
    drop_pairs_above(pairs, config.max_dim);
    std::sort(pairs.begin(), pairs.end(), [](const PersistencePair& a, const PersistencePair& b) {
        return std::tie(a.dimension, a.birth, a.death) < std::tie(b.dimension, b.birth, b.death);
    });
    return pairs;
}

}  // namespace vorta::persistence
