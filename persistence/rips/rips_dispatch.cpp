/*
 * Routes a Vietoris–Rips computation to one of its implementations. choose_rips_path turns the
 * requested strategy, the point count and the point dimension into a path, and falls back to the
 * general path when a strategy's size limits are not met. rips_persistence then runs that path on
 * the checked input, first adding the finite-radius check that the dense and landmark paths need.
 * compute_rips_persistence checks raw input first, so every path receives a CheckedRipsInput.
 */
#include <algorithm>
#include <cstdint>

#include "persistence/rips/engine_only_paths/rips_dense_path.hpp"
#include "persistence/rips/engine_only_paths/rips_landmark_path.hpp"
#include "persistence/rips/engine_only_paths/rips_sparsified_path.hpp"
#include "persistence/rips/rips_dispatch.hpp"
#include "persistence/rips/rips_general_path.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/rips/rips_path_limits.hpp"
#include "persistence/rips/rips_small_path.hpp"

namespace vorta::persistence {

// AUTO and SMALL differ only in their point ceiling (auto_small_max_points versus
// small_max_points). SPARSIFIED is taken at any size. Any strategy value not listed falls through
// to the general path.
RipsPath choose_rips_path(RipsStrategy strategy, std::size_t n, std::size_t dimension) {
    switch (strategy) {
        case RipsStrategy::AUTO:
            return n <= auto_small_max_points && dimension <= small_max_dimension ? RipsPath::SMALL : RipsPath::GENERAL;
        case RipsStrategy::SMALL:
            return n <= small_max_points && dimension <= small_max_dimension ? RipsPath::SMALL : RipsPath::GENERAL;
        case RipsStrategy::DENSE:
            return n >= dense_min_points && n <= dense_max_points ? RipsPath::DENSE : RipsPath::GENERAL;
        case RipsStrategy::LANDMARK:
            return n >= landmark_min_points ? RipsPath::LANDMARK : RipsPath::GENERAL;
        case RipsStrategy::SPARSIFIED:
            return RipsPath::SPARSIFIED;
        case RipsStrategy::GENERAL:
        default:
            return RipsPath::GENERAL;
    }
}

std::vector<PersistencePair> compute_rips_persistence(std::span<const double> points, std::size_t dimension,
                                                      const PersistenceEngineConfig& config) {
    return rips_persistence(check_rips_input(points, dimension, config));
}

std::vector<PersistencePair> rips_persistence(const CheckedRipsInput& input) {
    const PersistenceEngineConfig& config = input.config();
    switch (choose_rips_path(config.strategy, input.n(), input.dimension())) {
        case RipsPath::SMALL:
            return rips_small_path(input);
        case RipsPath::DENSE:
            // The finite-radius check runs here, not in check_rips_input, so an infinite
            // max_radius is refused only when this path is actually chosen. AUTO or GENERAL with
            // an infinite radius still proceeds.
            check_bounded_radius(config.max_radius);
            return rips_dense_path(input);
        case RipsPath::LANDMARK:
            check_bounded_radius(config.max_radius);
            return rips_landmark_path(input, 0);
        case RipsPath::SPARSIFIED: {
            // The sparsified path takes its own configuration: sparsification itself is switched
            // off and the minimum sizes are fixed here.
            SparsificationConfig sparsification;
            sparsification.max_dim = config.max_dim;
            sparsification.max_radius = config.max_radius;
            sparsification.enable = false;
            // Clamps threads into int32 range, e.g. 2^40 requested threads becomes 2147483647.
            sparsification.threads = static_cast<std::int32_t>(std::min<std::uint64_t>(config.threads, 2147483647));
            sparsification.min_points = 100;
            sparsification.min_reduction = 0.2;
            return compute_rips_sparsified(input.points(), input.dimension(), sparsification);
        }
        case RipsPath::GENERAL:
        default:
            return rips_general_path(input);
    }
}

}  // namespace vorta::persistence
