#pragma once

#include <cstddef>
#include <cstdint>

namespace vorta::persistence {

enum class RipsStrategy : std::int32_t {
    AUTO = 0,
    SMALL = 1,
    DENSE = 2,
    LANDMARK = 3,
    GENERAL = 4,
    SPARSIFIED = 5,
};

// Configuration of one Vietoris–Rips computation. An infinite max_radius joins
// every pair of points.
struct PersistenceEngineConfig {
    std::uint64_t max_dim = 2;
    double max_radius = 1.0;
    std::uint64_t threads = 0;
    RipsStrategy strategy = RipsStrategy::AUTO;
};

// Defaults for n points of the given dimension.
inline PersistenceEngineConfig default_engine_config(std::size_t n, std::size_t /*dimension*/) {
    PersistenceEngineConfig config;
    config.strategy = n < 500 ? RipsStrategy::SMALL : RipsStrategy::GENERAL;
    return config;
}

}  // namespace vorta::persistence
