/*
 * Computes Vietoris–Rips persistence of clouds above dense_max_points on a landmark subset:
 * landmarks are picked by farthest-point sampling, a LandmarkComplex built from them and the full
 * coordinates fills a SimplicialComplex, and the exact engine reduces it. Smaller clouds go to the
 * dense path unchanged. Pairs above max_dim are dropped and the rest ordered by dimension.
 */
#include "persistence/rips/engine_only_paths/rips_landmark_path.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "persistence/complex/exact_persistence_engine.hpp"
#include "persistence/complex/simplicial_complex.hpp"
#include "persistence/rips/engine_only_paths/landmark_complex.hpp"
#include "persistence/rips/engine_only_paths/landmark_selection.hpp"
#include "persistence/rips/engine_only_paths/rips_dense_path.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/rips/rips_path_limits.hpp"
#include "persistence/values/drop_pairs_above.hpp"

namespace vorta::persistence {

std::vector<PersistencePair> compute_rips_landmark(std::span<const double> points, std::uint64_t dimension,
                                                   const PersistenceEngineConfig& config,
                                                   std::uint64_t landmark_count) {
    return rips_landmark_path(check_bounded_rips_input(points, dimension, config), landmark_count);
}

std::vector<PersistencePair> rips_landmark_path(const CheckedRipsInput& input, std::uint64_t landmark_count) {
    const std::span<const double> points = input.points();
    const std::uint64_t dimension = input.dimension();
    const std::uint64_t n = input.n();
    const PersistenceEngineConfig& config = input.config();
    // The dense path gets the same checked input, so it still applies its own small and dispatcher
    // routing.
    if (n <= dense_max_points) return rips_dense_path(input);

    std::uint64_t count = landmark_count;
    if (count == 0) {
        // Example: n = 20000 gives 1000 landmarks; n = 1,000,000 gives 50,000, clamped to 5000. A
        // caller's count can exceed n; select_landmarks then returns n indices.
        count = static_cast<std::uint64_t>(0.05 * static_cast<double>(n));
        count = std::clamp<std::uint64_t>(count, 100, 5000);
    }
    // select_landmarks takes a std::vector; the same copy is then moved into the landmark complex
    // instead of being copied again.
    std::vector<double> coordinates(points.begin(), points.end());
    std::vector<std::uint64_t> landmarks =
        select_landmarks(coordinates, dimension, n, count, LandmarkStrategy::MAX_MIN);

    const LandmarkComplex landmark_complex(std::move(coordinates), dimension, std::move(landmarks), config.max_dim,
                                           config.max_radius);
    SimplicialComplex complex;
    landmark_complex.build(complex);

    std::vector<PersistencePair> pairs =
        compute_exact_persistence(complex, static_cast<std::size_t>(config.max_dim)).pairs;
    drop_pairs_above(pairs, config.max_dim);
    // Only dimension is compared, so the order of pairs within one dimension is not fixed by this
    // sort.
    std::sort(pairs.begin(), pairs.end(),
              [](const PersistencePair& a, const PersistencePair& b) { return a.dimension < b.dimension; });
    return pairs;
}

}  // namespace vorta::persistence
