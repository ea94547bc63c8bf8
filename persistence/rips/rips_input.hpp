#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "persistence/rips/rips_engine_config.hpp"

namespace vorta::persistence {

// The largest coordinate magnitude of a Vietoris–Rips input in `dimension`
// dimensions, 0.25 * sqrt(DBL_MAX / dimension): every coordinate difference
// is then within 0.5 * sqrt(DBL_MAX / dimension), so no squared distance of
// any path overflows.
double rips_coordinate_bound(std::size_t dimension);

// The largest max_dim any Vietoris–Rips path accepts.
inline constexpr std::uint64_t rips_max_dim_limit = 2147483647;
// The largest point count any Vietoris–Rips path accepts.
inline constexpr std::uint64_t rips_point_limit = 2147483647;

// Points and a configuration that passed check_rips_input, with their point
// count. Only the checks make one: the paths behind an entry point take it and
// check nothing again.
class CheckedRipsInput {
public:
    std::span<const double> points() const { return points_; }
    std::size_t dimension() const { return dimension_; }
    std::size_t n() const { return points_.size() / dimension_; }
    const PersistenceEngineConfig& config() const { return config_; }

private:
    CheckedRipsInput(std::span<const double> points, std::size_t dimension, const PersistenceEngineConfig& config)
        : points_(points), dimension_(dimension), config_(config) {}
    friend CheckedRipsInput check_rips_input(std::span<const double>, std::size_t, const PersistenceEngineConfig&);
    friend CheckedRipsInput check_bounded_rips_input(std::span<const double>, std::size_t,
                                                     const PersistenceEngineConfig&);

    std::span<const double> points_;
    std::size_t dimension_;
    PersistenceEngineConfig config_;
};

// Each throws std::invalid_argument whose message names the first limit the
// input exceeds.
void check_max_radius(double max_radius);
void check_rips_max_dim(std::uint64_t max_dim);
// A non-empty row-major buffer of whole points, at most rips_point_limit of
// them, every coordinate finite and within rips_coordinate_bound.
void check_rips_points(std::span<const double> points, std::size_t dimension);
// The configuration (max_radius, then max_dim), then the points.
CheckedRipsInput check_rips_input(std::span<const double> points, std::size_t dimension,
                                  const PersistenceEngineConfig& config);
// A finite max_radius: the paths that expand cliques from a full distance
// matrix set no scale limit of their own.
void check_bounded_radius(double max_radius);
// The same as check_rips_input with check_bounded_radius after the radius's
// own check.
CheckedRipsInput check_bounded_rips_input(std::span<const double> points, std::size_t dimension,
                                          const PersistenceEngineConfig& config);

}  // namespace vorta::persistence
