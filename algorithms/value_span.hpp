#pragma once

#include <cstddef>

namespace vorta::algorithms {

// Read-only, non-owning view of contiguous values; every array enters the
// algorithm cores this way, by value.
template <typename T>
struct ValueSpan {
    const T* data = nullptr;
    std::size_t size = 0;
};

}  // namespace vorta::algorithms
