/*
 * Builds the Vietoris–Rips complex of a chosen subset of a point cloud. build first checks the
 * whole cloud and limits, then turns each landmark index into an int32 vertex id. It measures the
 * distance between every pair of landmarks into an adjacency list and a matching list of lengths,
 * both indexed by position in the landmark list. RipsExpansion then adds the cliques, with ids
 * carrying the point indices.
 */
#include "persistence/rips/engine_only_paths/landmark_complex.hpp"

#include <stdexcept>
#include <utility>

#include "persistence/rips/engine_only_paths/rips_expansion.hpp"
#include "persistence/rips/euclidean_distance.hpp"
#include "persistence/rips/rips_input.hpp"

namespace vorta::persistence {

LandmarkComplex::LandmarkComplex(std::vector<double> points_, std::uint64_t dim_, std::vector<std::uint64_t> landmarks_,
                                 std::uint64_t max_dimension_, double max_radius_)
    : points(std::move(points_)),
      dim(dim_),
      landmarks(std::move(landmarks_)),
      max_dimension(max_dimension_),
      max_radius(max_radius_) {}

void LandmarkComplex::build(SimplicialComplex& complex) const {
    PersistenceEngineConfig config;
    config.max_dim = max_dimension;
    config.max_radius = max_radius;
    check_bounded_rips_input(points, dim, config);
    const std::uint64_t n = points.size() / dim;
    std::vector<std::int32_t> ids;
    ids.reserve(landmarks.size());
    for (const std::uint64_t index : landmarks) {
        // Each index is checked against n before the int32 cast; with 10 points, index 10 throws.
        if (index >= n) throw std::invalid_argument("landmark index must name a point of the cloud");
        ids.push_back(static_cast<std::int32_t>(index));
    }

    // The radius graph of the landmarks, numbered by their position in the list.
    const std::size_t count = landmarks.size();
    std::vector<std::vector<std::int32_t>> adjacency(count);
    std::vector<std::vector<double>> lengths(count);
    // Every ordered pair is measured, so each list comes out symmetric and in ascending b order.
    for (std::size_t a = 0; a < count; ++a) {
        const double* pa = points.data() + landmarks[a] * dim;
        for (std::size_t b = 0; b < count; ++b) {
            if (b == a) continue;
            const double d = euclidean_distance(pa, points.data() + landmarks[b] * dim, dim);
            // An edge of length exactly max_radius is kept.
            if (d <= max_radius) {
                adjacency[a].push_back(static_cast<std::int32_t>(b));
                lengths[a].push_back(d);
            }
        }
    }
    CliqueFilter filter;
    filter.reserve(8 * count);
    const RipsExpansion expansion{&adjacency, &lengths, &ids, static_cast<std::size_t>(max_dimension), max_radius};
    expansion.expand(count, complex, filter);
}

}  // namespace vorta::persistence
