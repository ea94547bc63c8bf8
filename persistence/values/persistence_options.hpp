#pragma once

#include <cstddef>
#include <cstdint>

namespace vorta::persistence {

enum class PersistenceMode : std::int32_t { EXACT = 0, APPROX = 1 };

enum class PersistenceBackend : std::int32_t {
    CPU_EXACT = 0,
    CPU_ADAPTIVE_ACCELERATION = 1,
    CUDA_HYBRID = 2,
};

// Options of every persistence computation. An infinite max_radius means no
// scale limit.
struct PersistenceOptions {
    PersistenceMode mode = PersistenceMode::EXACT;
    PersistenceBackend backend = PersistenceBackend::CPU_EXACT;
    std::size_t max_dim = 2;
    double max_radius = 1.0;
    std::size_t threads = 0;
    double error_tolerance = 1e-12;
};

}  // namespace vorta::persistence
