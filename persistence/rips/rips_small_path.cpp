#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <tuple>

#include "persistence/rips/euclidean_distance.hpp"
#include "persistence/rips/reducer/cohomology_reducer.hpp"
#include "persistence/rips/rips_general_path.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/rips/rips_small_path.hpp"
#include "persistence/values/drop_pairs_above.hpp"

namespace vorta::persistence {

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

std::optional<NeighbourhoodGraph> build_small_radius_graph(const SmallPointBuffer& points, double max_radius) {
    const std::size_t n = points.count;
    const std::size_t dim = points.dimension;
    std::array<std::uint8_t, small_max_points> degree{};  // neighbours given so far
    // One unit holding every point's row; rows come out ascending.
    std::vector<UpperRows> rows(1);
    std::vector<std::pair<std::int32_t, double>> found;
    for (std::size_t i = 0; i < n; ++i) {
        const double* xi = points.point(i);
        found.clear();
        for (std::size_t j = i + 1; j < n; ++j) {
            const double distance = euclidean_distance(xi, points.point(j), dim);
            if (!std::isfinite(distance) || distance > max_radius) continue;
            // Nothing computed here is reused once a row would overflow.
            if (degree[i] >= small_max_neighbours || degree[j] >= small_max_neighbours) return std::nullopt;
            ++degree[i];
            ++degree[j];
            found.emplace_back(static_cast<std::int32_t>(j), distance);
        }
        rows[0].add_row(static_cast<std::int32_t>(i), found);
    }
    return join_upper_rows(n, rows);
}

std::vector<PersistencePair> compute_rips_small(std::span<const double> points, std::size_t dimension,
                                                const PersistenceEngineConfig& config) {
    return rips_small_path(check_rips_input(points, dimension, config));
}

std::vector<PersistencePair> rips_small_path(const CheckedRipsInput& input) {
    const std::size_t n = input.n();
    const PersistenceEngineConfig& config = input.config();
    if (n > small_max_points || input.dimension() > small_max_dimension) return rips_general_path(input);

    std::optional<NeighbourhoodGraph> graph;
    {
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
