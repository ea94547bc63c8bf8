#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "persistence/values/persistence_options.hpp"
#include "persistence/values/persistence_pair.hpp"
#include "persistence/values/result.hpp"

namespace vorta::persistence {

// The value of a successful pipeline run.
struct PersistenceResult {
    std::vector<PersistencePair> pairs;
    std::vector<std::uint64_t> betti_numbers;
    double elapsed_ms = 0.0;
    std::uint64_t operations = 0;
    std::uint64_t pair_count = 0;
    std::uint64_t memory_bytes = 0;
    std::int32_t backend = 0;
    std::int32_t mode = 0;
    bool approximation_applied = false;
    double approximation_tolerance = 0.0;
};

// Signature shared by the point-cloud pipelines: n points of `dimension`
// coordinates each, row-major, borrowed for the call.
using PersistenceFn = Result<PersistenceResult> (*)(std::span<const double> points, std::size_t dimension,
                                                    const PersistenceOptions& options);

}  // namespace vorta::persistence
