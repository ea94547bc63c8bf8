/*
 * Computes Vietoris–Rips persistence for small inputs in fixed-size tables. Input with more than
 * small_max_points points or small_max_dimension coordinates, or any point with more than
 * small_max_neighbours neighbours, goes whole to rips_general_path. Otherwise the coordinates are
 * copied, the radius graph is built on the calling thread and reduced by compute_rips_cohomology,
 * and the pairs above max_dim are dropped and the rest sorted.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <tuple>

#include "persistence/rips/radius_graph/all_pairs/all_pairs_search.hpp"
#include "persistence/rips/radius_graph/upper_rows.hpp"
#include "persistence/rips/reducer/cohomology_reducer.hpp"
#include "persistence/rips/rips_general_path.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/rips/rips_small_path.hpp"
#include "persistence/values/drop_pairs_above.hpp"

namespace vorta::persistence {

// A dimension of 0 gives zero points instead of a division by zero.
SmallPointBuffer::SmallPointBuffer(std::span<const double> coordinates, std::size_t dimension_)
    : count(dimension_ == 0 ? 0 : coordinates.size() / dimension_), dimension(dimension_) {
    // While the values fit the inline array, data points into the object itself, which is why
    // copying is deleted.
    if (coordinates.size() <= inline_capacity) {
        std::copy(coordinates.begin(), coordinates.end(), inline_values.begin());
        data = inline_values.data();
    } else {
        heap_values.assign(coordinates.begin(), coordinates.end());
        data = heap_values.data();
    }
}

std::optional<RadiusGraph> build_small_radius_graph(const SmallPointBuffer& points, double max_radius) {
    const std::size_t n = points.count;
    // One unit of rows, as every point's row comes out ascending.
    std::vector<UpperRows> rows(1);
    const AllPairsSearch search(points.data, points.dimension, n, max_radius);
    for (std::size_t u = 0; u < search.units(); ++u) search.search(u, rows[0]);
    // A point with more neighbours than its table row holds sends the input
    // to the general path, which reuses nothing computed here.
    std::array<std::uint32_t, small_max_points> degree{};
    // Degrees count both ends of each edge: a row adds its count to its own point and each listed
    // neighbour gets one, so an edge 2–5 in point 2's row adds 1 to degree[2] and 1 to degree[5].
    for (std::size_t r = 0; r < rows[0].point.size(); ++r) {
        degree[static_cast<std::size_t>(rows[0].point[r])] += rows[0].count[r];
    }
    for (const std::int32_t j : rows[0].neighbour) ++degree[static_cast<std::size_t>(j)];
    for (std::size_t i = 0; i < n; ++i)
        if (degree[i] > small_max_neighbours) return std::nullopt;
    return join_upper_rows(n, rows);
}

std::vector<PersistencePair> compute_rips_small(std::span<const double> points, std::size_t dimension,
                                                const PersistenceEngineConfig& config) {
    return rips_small_path(check_rips_input(points, dimension, config));
}

std::vector<PersistencePair> rips_small_path(const CheckedRipsInput& input) {
    const std::size_t n = input.n();
    const PersistenceEngineConfig& config = input.config();
    // For example 1500 points, or 3 points of 20 coordinates, go straight to the general path.
    if (n > small_max_points || input.dimension() > small_max_dimension) return rips_general_path(input);

    std::optional<RadiusGraph> graph;
    {
        // The buffer holds 16384 doubles inline (128 KiB), so it lives on the heap, and the block
        // frees it before the reduction.
        const auto buffer = std::make_unique<SmallPointBuffer>(input.points(), input.dimension());
        graph = build_small_radius_graph(*buffer, config.max_radius);
    }
    if (!graph) return rips_general_path(input);

    PersistenceDiagram diagram =
        compute_rips_cohomology(*graph, static_cast<std::int32_t>(config.max_dim), config.max_radius);
    std::vector<PersistencePair> pairs = std::move(diagram.pairs);
    drop_pairs_above(pairs, config.max_dim);
    std::sort(pairs.begin(), pairs.end(), [](const PersistencePair& a, const PersistencePair& b) {
        return std::tie(a.dimension, a.birth, a.death) < std::tie(b.dimension, b.birth, b.death);
    });
    return pairs;
}

}  // namespace vorta::persistence
