#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "persistence/rips/radius_graph/radius_graph.hpp"
#include "persistence/rips/rips_engine_config.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/rips/rips_path_limits.hpp"
#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// Fixed-capacity path for at most 1024 points of dimension at most 16 with at
// most 64 neighbours each; hands anything else to the general path. Pairs
// ordered by (dimension, birth, death).
std::vector<PersistencePair> compute_rips_small(std::span<const double> points, std::size_t dimension,
                                                const PersistenceEngineConfig& config);
// The same for input already checked.
std::vector<PersistencePair> rips_small_path(const CheckedRipsInput& input);

// The small-input path's copy of the coordinates: inline storage for up to
// 1024 points of dimension 16, a heap vector beyond that.
struct SmallPointBuffer {
    static constexpr std::size_t inline_capacity = small_max_points * small_max_dimension;

    std::array<double, inline_capacity> inline_values;
    std::vector<double> heap_values;
    const double* data = nullptr;
    std::size_t count = 0;
    std::size_t dimension = 0;

    SmallPointBuffer(std::span<const double> coordinates, std::size_t dimension_);
    SmallPointBuffer(const SmallPointBuffer&) = delete;
    SmallPointBuffer& operator=(const SmallPointBuffer&) = delete;

    const double* point(std::size_t i) const { return data + i * dimension; }
};

// The radius graph of at most 1024 points, by the all-pairs search on the
// calling thread, with the distances of the general path; none as soon as
// some point has more than 64 neighbours (counted in a degree array).
std::optional<RadiusGraph> build_small_radius_graph(const SmallPointBuffer& points, double max_radius);

}  // namespace vorta::persistence
