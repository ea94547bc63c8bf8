#include <algorithm>
#include <cstdint>
#include <limits>

#include "persistence/rips/enclosing_radius.hpp"
#include "persistence/rips/radius_graph/build_radius_graph.hpp"
#include "persistence/rips/reducer/cohomology_reducer.hpp"
#include "persistence/rips/rips_general_path.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/values/drop_pairs_above.hpp"

namespace vorta::persistence {

std::vector<PersistencePair> compute_rips_general(std::span<const double> points, std::size_t dimension,
                                                  const PersistenceEngineConfig& config) {
    return rips_general_path(check_rips_input(points, dimension, config));
}

std::vector<PersistencePair> rips_general_path(const CheckedRipsInput& input) {
    const std::span<const double> points = input.points();
    const std::size_t dimension = input.dimension();
    const std::size_t n = input.n();
    const PersistenceEngineConfig& config = input.config();

    // Beyond the enclosing radius the complex is a cone: the reducer leaves
    // those simplices out (radius_below_cone), so their edges are not built,
    // and the reducer is told so. Twice the enclosing radius bounds every
    // distance.
    double radius = config.max_radius;
    const double enclosing = enclosing_radius(points.data(), dimension, n, radius);
    if (enclosing != std::numeric_limits<double>::infinity())
        radius = radius_below_cone(radius, enclosing, 2.0 * enclosing);

    // Up to dimension 1 the pairs' values do not depend on how the points are
    // numbered (the numbers only break ties between equal values), so the
    // graph may number them along its cell grid, which keeps neighbours close
    // in memory. Above, a dimension-2 birth depends on which of equal edges
    // joined components, so the numbering stays the caller's; so it does
    // where the radius was cut, to keep the pair order of the uncut graph.
    const bool renumber = config.max_dim <= 1 && radius == config.max_radius;
    const RadiusGraph graph = build_radius_graph(points.data(), dimension, n, radius, kTeamSteps, renumber);
    PersistenceDiagram diagram =
        compute_rips_cohomology_below_cone(graph, static_cast<std::int32_t>(config.max_dim), radius);

    std::vector<PersistencePair> pairs = std::move(diagram.pairs);
    drop_pairs_above(pairs, config.max_dim);
    // Stable, so the reducer's order within a dimension, which is the same for
    // every run and team size, is kept. The reducer mostly gives them in
    // dimension order already.
    const auto by_dimension = [](const PersistencePair& a, const PersistencePair& b) {
        return a.dimension < b.dimension;
    };
    if (!std::is_sorted(pairs.begin(), pairs.end(), by_dimension)) {
        std::stable_sort(pairs.begin(), pairs.end(), by_dimension);
    }
    return pairs;
}

}  // namespace vorta::persistence
