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

    // Up to dimension 1 the pairs' values do not depend on how the points are
    // numbered (the numbers only break ties between equal values), so the
    // graph may number them along its cell grid, which keeps neighbours close
    // in memory. Above, a dimension-2 birth depends on which of equal edges
    // joined components, so the numbering stays the caller's.
    const NeighbourhoodGraph graph =
        build_neighbourhood_graph(points.data(), dimension, n, config.max_radius, kParallelPairTests, config.max_dim <= 1);
    PersistenceDiagram diagram =
        compute_rips_cohomology(graph, static_cast<std::int32_t>(config.max_dim), config.max_radius);

    std::vector<PersistencePair> pairs = std::move(diagram.pairs);
    drop_pairs_above(pairs, config.max_dim);
    // Stable, so the reducer's order within a dimension, which is the same for
    // every run and team size, is kept.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const PersistencePair& a, const PersistencePair& b) { return a.dimension < b.dimension; });
    return pairs;
}

}  // namespace vorta::persistence
