#pragma once

// Storage of a distance matrix. The paths write every cell exactly once from
// their parallel loops, so the buffer is not zeroed up front (a serial pass
// over n * n values that would also take every page fault on one thread), and
// large buffers ask for transparent huge pages, as NumPy does for its arrays.

#include <new>
#include <utility>
#include <vector>

#include "core_common/huge_page_allocator.hpp"

namespace vorta::algorithms {

template <typename T>
struct MatrixAllocator : HugePageAllocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = MatrixAllocator<U>;
    };

    MatrixAllocator() = default;
    template <typename U>
    MatrixAllocator(const MatrixAllocator<U>&) noexcept {}

    // Default-initialise: cells are left for the paths to write.
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <typename T>
using MatrixBuffer = std::vector<T, MatrixAllocator<T>>;

}  // namespace vorta::algorithms
