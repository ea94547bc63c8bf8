#pragma once

// Storage of a distance matrix. The paths write every cell exactly once from
// their parallel loops, so the buffer is not zeroed up front (a serial pass
// over n * n values that would also take every page fault on one thread), and
// large buffers ask for transparent huge pages, as NumPy does for its arrays.

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace vorta::algorithms {

template <typename T>
struct MatrixAllocator {
    using value_type = T;

    MatrixAllocator() = default;
    template <typename U>
    MatrixAllocator(const MatrixAllocator<U>&) noexcept {}

    static constexpr std::size_t huge_page = std::size_t(2) << 20;

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < 2 * huge_page) return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
        void* p = std::aligned_alloc(huge_page, rounded);
        if (p == nullptr) throw std::bad_alloc();
        ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only; failure changes nothing
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < 2 * huge_page)
            ::operator delete(p);
        else
            std::free(p);
    }

    // Default-initialise: cells are left for the paths to write.
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const MatrixAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using MatrixBuffer = std::vector<T, MatrixAllocator<T>>;

}  // namespace vorta::algorithms
