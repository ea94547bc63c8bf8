#include <algorithm>
#include <cstdint>

#include "persistence/rips/cohomology_reducer.hpp"
#include "persistence/rips/radius_graph.hpp"
#include "persistence/rips/rips_dispatch.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/rips/rips_general_path.hpp"

namespace vorta::persistence {

std::vector<PersistencePair> compute_rips_general(std::span<const double> points, std::size_t dimension,
                                                  const PersistenceEngineConfig& config) {
    check_rips_input(points, dimension, config);
    const std::size_t n = points.size() / dimension;
    check_rips_cohomology_point_count(n);

    RadiusGraph graph;
    build_radius_graph(points.data(), dimension, n, config.max_radius, graph.adjacency, graph.edge_lengths);

    PersistenceDiagram diagram =
        compute_rips_cohomology(static_cast<std::int32_t>(n), static_cast<std::int32_t>(config.max_dim),
                                config.max_radius, graph.adjacency, graph.edge_lengths);

    std::vector<PersistencePair> pairs = std::move(diagram.pairs);
    drop_pairs_above(pairs, config.max_dim);
    // Stable, so the reducer's order within a dimension is kept and repeated
    // runs agree pair by pair.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const PersistencePair& a, const PersistencePair& b) { return a.dimension < b.dimension; });
    return pairs;
}

}  // namespace vorta::persistence
