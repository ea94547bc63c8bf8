#pragma once

// Result storage for the tests of the cores that write into a caller's
// memory: it hands out cells that already hold a value no computation writes
// (NaN, or the largest index), so a cell left unwritten shows, and it counts
// how often it is asked.

#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

#include "algorithms/result_storage.hpp"

namespace vorta::testing {

template <typename T>
class PoisonedStorage final : public algorithms::ResultStorage<T> {
public:
    std::vector<T> cells;
    int calls = 0;

    T* allocate(std::size_t count) override {
        ++calls;
        cells.assign(count, poison());
        return cells.data();
    }

    static T poison() {
        if constexpr (std::is_floating_point_v<T>)
            return std::numeric_limits<T>::quiet_NaN();
        else
            return std::numeric_limits<T>::max();
    }
};

}  // namespace vorta::testing
