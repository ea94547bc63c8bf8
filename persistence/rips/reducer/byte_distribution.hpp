#pragma once

// Distributing a range in place among 256 buckets, by swaps: the ranges the
// sorts split this way are long, and a second buffer as large would raise
// the call's peak.

#include <array>
#include <cstddef>
#include <utility>

namespace vorta::persistence::detail {

// Moves every item of [first, last) into its bucket, bucket(item) in [0, 256),
// bucket 0 first; end[b] is then where the items of bucket b end.
template <typename T, typename Bucket>
void distribute_by_bucket(T* first, T* last, Bucket bucket, std::array<std::size_t, 256>& end) {
    std::array<std::size_t, 256> next{};
    end.fill(0);
    for (const T* p = first; p != last; ++p) ++end[bucket(*p)];
    std::size_t at = 0;
    for (std::size_t b = 0; b < 256; ++b) {
        next[b] = at;
        at += end[b];
        end[b] = at;
    }
    for (std::size_t b = 0; b < 256; ++b) {
        while (next[b] < end[b]) {
            T item = first[next[b]];
            std::size_t home = bucket(item);
            while (home != b) {
                std::swap(item, first[next[home]++]);
                home = bucket(item);
            }
            first[next[b]++] = item;
        }
    }
}

}  // namespace vorta::persistence::detail
