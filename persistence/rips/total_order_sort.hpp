#pragma once

// Sorting by a total order on the OpenMP team. No two items compare equal, so
// the sorted order is the one order there is, and the team (its size, how the
// work is split) cannot change it: runs are sorted on their own, then merged
// pairwise, each merge split among the team where it would leave threads idle.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include <omp.h>

#include "core_common/first_exception.hpp"
#include "core_common/team_threads.hpp"

namespace vorta::persistence {

namespace detail {

// Below this many items per run the team costs more than it gains.
inline constexpr std::size_t kSortRunMin = 4096;

// How many of the first k items of the merge of a[0, na) and b[0, nb) come
// from a, a's items first among equals (as std::merge takes them).
template <typename T, typename Less>
std::size_t merge_split(std::size_t k, const T* a, std::size_t na, const T* b, std::size_t nb, Less& less) {
    std::size_t lo = k > nb ? k - nb : 0;
    std::size_t hi = std::min(k, na);
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (!less(b[k - mid - 1], a[mid])) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

}  // namespace detail

// Sorts `items` by `less`, a strict order under which no two of them are
// equivalent, on the team when `on_team` (the phase's TeamPlan decision).
template <typename T, typename Less>
void sort_by_total_order(std::vector<T>& items, Less less, bool on_team) {
    // The merge buffer is raw storage, which such types may live in unconstructed.
    static_assert(std::is_trivially_copy_constructible_v<T> && std::is_trivially_destructible_v<T>);
    const std::size_t n = items.size();
    const auto threads = static_cast<std::size_t>(on_team ? std::max(1, omp_get_max_threads()) : 1);
    // A power of 4, so that the rounds of pairwise merges end in `items`.
    std::size_t runs = 1;
    while (threads > 1 && runs < 2 * threads && n / (4 * runs) >= detail::kSortRunMin) runs *= 4;
    if (runs == 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    const auto bound = [&](std::size_t r) { return n / runs * r + std::min(r, n % runs); };
    // Merges write into storage they fill whole; the team touches its pages.
    std::allocator<T> alloc;
    const auto release = [&](T* p) { alloc.deallocate(p, n); };
    const std::unique_ptr<T, decltype(release)> buffer(alloc.allocate(n), release);
    T* from = items.data();
    T* to = buffer.get();
    FirstException error;
#pragma omp parallel for schedule(dynamic, 1) num_threads(vorta::region_threads(on_team))
    for (std::size_t r = 0; r < runs; ++r) {
        error.guard([&] { std::sort(from + bound(r), from + bound(r + 1), less); });
    }
    error.rethrow();
    // Each round merges pairs of runs in parts of about n / (2 threads) items.
    const std::size_t part = (n + 2 * threads - 1) / (2 * threads);
    struct Part {
        std::size_t first, middle, last;  // the two runs [first, middle), [middle, last)
        std::size_t lo, hi;               // the part of their merge, counted from first
    };
    std::vector<Part> parts;
    for (std::size_t width = 1; width < runs; width *= 2) {
        parts.clear();
        for (std::size_t r = 0; r < runs; r += 2 * width) {
            const std::size_t first = bound(r);
            const std::size_t middle = bound(r + width);
            const std::size_t last = bound(r + 2 * width);
            for (std::size_t lo = 0; lo < last - first; lo += part) {
                parts.push_back({first, middle, last, lo, std::min(last - first, lo + part)});
            }
        }
        const auto count = static_cast<std::int64_t>(parts.size());
#pragma omp parallel for schedule(dynamic, 1) num_threads(vorta::region_threads(on_team))
        for (std::int64_t i = 0; i < count; ++i) {
            error.guard([&] {
                const Part& p = parts[static_cast<std::size_t>(i)];
                const T* a = from + p.first;
                const T* b = from + p.middle;
                const std::size_t na = p.middle - p.first;
                const std::size_t nb = p.last - p.middle;
                const std::size_t a_lo = detail::merge_split(p.lo, a, na, b, nb, less);
                const std::size_t a_hi = detail::merge_split(p.hi, a, na, b, nb, less);
                std::merge(a + a_lo, a + a_hi, b + (p.lo - a_lo), b + (p.hi - a_hi), to + p.first + p.lo, less);
            });
        }
        error.rethrow();
        std::swap(from, to);
    }
}

}  // namespace vorta::persistence
