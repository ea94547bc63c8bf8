#pragma once

#include <cstdint>
#include <vector>

#include "persistence/values/persistence_options.hpp"
#include "persistence/values/persistence_result.hpp"
#include "persistence/values/result.hpp"
#include "persistence/complex/simplex.hpp"

namespace vorta::persistence {

enum class PersistenceEventType : std::int32_t { ADD = 0, REMOVE = 1 };

struct PersistenceEvent {
    PersistenceEventType type = PersistenceEventType::ADD;
    Simplex simplex;
};

// Builds a complex from empty by the events, in order, and returns the exact
// persistence of the result; every simplex is filtered by its dimension.
Result<PersistenceResult> apply_persistence_events(const std::vector<PersistenceEvent>& events,
                                                   const PersistenceOptions& options);

}  // namespace vorta::persistence
