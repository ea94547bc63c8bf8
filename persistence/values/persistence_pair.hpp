#pragma once

#include <cstdint>
#include <limits>

namespace vorta::persistence {

// One point of a persistence diagram. Only the exact engine fills the indices.
struct PersistencePair {
    double birth = 0.0;
    double death = 0.0;
    std::int32_t dimension = 0;
    std::int32_t birth_index = -1;
    std::int32_t death_index = -1;

    PersistencePair() = default;
    PersistencePair(double birth_, double death_, std::int32_t dimension_, std::int32_t birth_index_ = -1,
                    std::int32_t death_index_ = -1)
        : birth(birth_), death(death_), dimension(dimension_), birth_index(birth_index_), death_index(death_index_) {}
};
static_assert(sizeof(PersistencePair) == 32);

// The noise floor of every Vietoris–Rips path, absolute: a finite pair that
// lives shorter than this is dropped, whatever its death. The reducer rounds
// deaths finer than this (FiltrationRule), so this also drops every pair whose
// rounded death fell below its exact birth.
inline constexpr double short_pair_length = 1e-5;

inline bool is_short_pair(const PersistencePair& p) {
    return p.death != std::numeric_limits<double>::infinity() && p.death - p.birth < short_pair_length;
}

}  // namespace vorta::persistence
