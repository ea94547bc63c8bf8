/*
 * Validates Vietoris–Rips input before any path runs. Each check throws std::invalid_argument
 * naming the first limit violated. check_rips_input and check_bounded_rips_input run the checks in
 * a fixed order (radius, max_dim, then points). Only these two construct a CheckedRipsInput, so
 * holding one proves the checks passed.
 */
#include "persistence/rips/rips_input.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace vorta::persistence {

// Example: dimension 2 gives 0.25 * sqrt(1.797e308 / 2), about 2.37e153. Dimension 0 never reaches
// here because check_rips_points rejects it first.
double rips_coordinate_bound(std::size_t dimension) {
    return 0.25 * std::sqrt(DBL_MAX / static_cast<double>(dimension));
}

void check_max_radius(double max_radius) {
    // NaN and negative infinity get the "finite" message. Positive infinity passes, since it means
    // joining every pair. Any other negative value gets the second message.
    if (std::isnan(max_radius) || max_radius == -std::numeric_limits<double>::infinity())
        throw std::invalid_argument("persistence max_radius must be finite and non-negative");
    if (max_radius < 0.0) throw std::invalid_argument("persistence max_radius must be non-negative");
}

void check_rips_max_dim(std::uint64_t max_dim) {
    if (max_dim > rips_max_dim_limit)
        throw std::invalid_argument("persistence max_dim must be at most " + std::to_string(rips_max_dim_limit));
}

void check_rips_points(std::span<const double> points, std::size_t dimension) {
    if (dimension == 0) throw std::invalid_argument("point dimension must be positive");
    if (points.empty()) throw std::invalid_argument("point buffer must not be empty");
    // Rejects a trailing partial point; for example, 7 values in dimension 3.
    if (points.size() % dimension != 0)
        throw std::invalid_argument("point buffer size must be divisible by point dimension");
    // The point count is checked before the per-coordinate scan, so an oversized buffer is refused
    // without reading it.
    if (points.size() / dimension > rips_point_limit)
        throw std::invalid_argument("point count must be at most " + std::to_string(rips_point_limit));
    const double bound = rips_coordinate_bound(dimension);
    for (const double x : points) {
        if (!std::isfinite(x)) throw std::invalid_argument("point coordinates must be finite");
        if (std::fabs(x) > bound) {
            char text[32];
            // to_chars writes the shortest round-tripping form of the bound, which fits in 32
            // characters.
            const auto end = std::to_chars(text, text + sizeof text, bound).ptr;
            throw std::invalid_argument("point coordinates must be at most " + std::string(text, end) +
                                        " in magnitude in dimension " + std::to_string(dimension));
        }
    }
}

CheckedRipsInput check_rips_input(std::span<const double> points, std::size_t dimension,
                                  const PersistenceEngineConfig& config) {
    check_max_radius(config.max_radius);
    check_rips_max_dim(config.max_dim);
    check_rips_points(points, dimension);
    return {points, dimension, config};
}

void check_bounded_radius(double max_radius) {
    // Only infinity is tested because both callers run check_max_radius first, which already
    // excludes NaN and negative values.
    if (std::isinf(max_radius))
        throw std::invalid_argument("persistence max_radius must be finite on the dense and landmark paths");
}

CheckedRipsInput check_bounded_rips_input(std::span<const double> points, std::size_t dimension,
                                          const PersistenceEngineConfig& config) {
    check_max_radius(config.max_radius);
    check_bounded_radius(config.max_radius);
    check_rips_max_dim(config.max_dim);
    check_rips_points(points, dimension);
    return {points, dimension, config};
}

}  // namespace vorta::persistence
