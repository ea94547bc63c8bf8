#pragma once

// Sorting column keys in descending order, in place: on the calling thread,
// or a long range as tasks of the OpenMP team.

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>

#include "persistence/rips/reducer/byte_distribution.hpp"

namespace vorta::persistence {

namespace detail {

// Below this many keys a comparison sort is faster than another byte pass.
inline constexpr std::size_t kKeySortRadixMin = 2048;
// About the keys of one task of a sort in tasks; a range below four times
// this is sorted on the calling thread.
inline constexpr std::size_t kTaskKeys = std::size_t{1} << 16;

inline unsigned key_byte(auto key, unsigned shift) { return static_cast<unsigned>(key >> shift) & 0xffu; }

// Distributes [first, last) by the byte at `shift`, the largest byte first;
// end[b] is then where the keys whose byte is 255 - b end.
template <typename Key>
void distribute_keys_by_byte(Key* first, Key* last, unsigned shift, std::array<std::size_t, 256>& end) {
    distribute_by_bucket(first, last, [shift](Key k) { return std::size_t{255} - key_byte(k, shift); }, end);
}

// Sorts [first, last) descending by the bytes from `shift` down: distributes
// by that byte, then sorts each bucket by the bytes below.
template <typename Key>
void sort_keys_by_byte(Key* first, Key* last, unsigned shift) {
    std::array<std::size_t, 256> end{};
    distribute_keys_by_byte(first, last, shift, end);
    if (shift == 0) return;
    std::size_t begin = 0;
    for (std::size_t b = 0; b < 256; ++b) {
        const std::size_t size = end[b] - begin;
        if (size >= kKeySortRadixMin) {
            sort_keys_by_byte(first + begin, first + end[b], shift - 8);
        } else if (size > 1) {
            std::sort(first + begin, first + end[b], std::greater<>());
        }
        begin = end[b];
    }
}

// The shift of the highest byte in which the keys of [first, last) differ;
// false when they are all equal.
template <typename Key>
bool highest_differing_byte(const Key* first, const Key* last, unsigned& shift) {
    Key any = 0;
    Key all = ~Key{0};
    for (const Key* p = first; p != last; ++p) {
        any |= *p;
        all &= *p;
    }
    Key differ = any ^ all;
    if (differ == 0) return false;
    unsigned top = 0;
    while ((differ >>= 1) != 0) ++top;
    shift = top / 8 * 8;
    return true;
}

}  // namespace detail

// Sorts [first, last) in descending order. Equal keys are indistinguishable,
// so the result is that of any other sort.
template <typename Key>
void sort_keys_descending(Key* first, Key* last) {
    if (static_cast<std::size_t>(last - first) < detail::kKeySortRadixMin) {
        std::sort(first, last, std::greater<>());
        return;
    }
    // Bytes above the highest bit in which keys differ are the same in all.
    unsigned shift = 0;
    if (detail::highest_differing_byte(first, last, shift)) detail::sort_keys_by_byte(first, last, shift);
}

namespace detail {

// Sorts [first, last) in descending order as sort_keys_descending does; a
// long range is distributed by its highest differing byte and its buckets,
// in groups of about kTaskKeys keys, sorted as tasks of the OpenMP team, if
// any.
template <typename Key>
void sort_keys_descending_in_tasks(Key* first, Key* last) {
    unsigned shift = 0;
    if (static_cast<std::size_t>(last - first) < 4 * kTaskKeys || !highest_differing_byte(first, last, shift)) {
        sort_keys_descending(first, last);
        return;
    }
    std::array<std::size_t, 256> end{};
    distribute_keys_by_byte(first, last, shift, end);
    if (shift == 0) return;
#pragma omp taskgroup
    {
        std::size_t begin = 0;
        std::size_t b = 0;
        while (b < 256) {
            // Buckets [b, e) make one task.
            std::size_t e = b + 1;
            while (e < 256 && end[e] - begin < kTaskKeys) ++e;
#pragma omp task firstprivate(first, b, e, begin) shared(end)
            {
                std::size_t from = begin;
                for (std::size_t i = b; i < e; ++i) {
                    sort_keys_descending_in_tasks(first + from, first + end[i]);
                    from = end[i];
                }
            }
            begin = end[e - 1];
            b = e;
        }
    }
}

}  // namespace detail

}  // namespace vorta::persistence
