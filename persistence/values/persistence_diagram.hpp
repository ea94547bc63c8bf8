#pragma once

#include <cstdint>
#include <vector>

#include "persistence/values/persistence_pair.hpp"

namespace vorta::persistence {

// Pairs of one persistence computation in the order they were produced, with
// the number of column additions (the Rips reducer does not count them: 0).
struct PersistenceDiagram {
    std::vector<PersistencePair> pairs;
    std::uint64_t column_additions = 0;
};

}  // namespace vorta::persistence
