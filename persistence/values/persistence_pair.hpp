#pragma once

#include <cstdint>

namespace vorta::persistence {

// One point of a persistence diagram. Only the exact engine fills the indices.
struct PersistencePair {
    double birth = 0.0;
    double death = 0.0;
    std::int32_t dimension = 0;
    std::int32_t birth_index = -1;
    std::int32_t death_index = -1;

    PersistencePair() = default;
    PersistencePair(double birth_, double death_, std::int32_t dimension_,
                    std::int32_t birth_index_ = -1, std::int32_t death_index_ = -1)
        : birth(birth_), death(death_), dimension(dimension_), birth_index(birth_index_),
          death_index(death_index_) {}
};
static_assert(sizeof(PersistencePair) == 32);

}  // namespace vorta::persistence
