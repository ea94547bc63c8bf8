#pragma once

// Sorting on the calling thread by a total order whose first key is a length
// (a non-negative double): distributed in place by the bytes of the lengths'
// bits, the highest byte in which they differ first, then each small bucket
// by the order itself. A comparison sort of millions of edges took a sixth of
// a dense complex's dimension 1. The order is total, so this gives the one
// order there is, as any other sort would.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "persistence/rips/reducer/byte_distribution.hpp"

namespace vorta::persistence {

namespace detail {

// Below this many items a bucket is sorted by the order itself.
inline constexpr std::size_t kLengthBucketMin = 2048;

// The bits of a non-negative length, ordered as the lengths are (-0 as +0).
inline std::uint64_t length_bits(double length) { return std::bit_cast<std::uint64_t>(length + 0.0); }

template <typename T, typename Length, typename Less>
void sort_by_length_bytes(T* first, T* last, unsigned shift, Length& length, Less& less) {
    const auto byte = [&](const T& item) {
        return static_cast<std::size_t>(length_bits(length(item)) >> shift) & 0xffu;
    };
    std::array<std::size_t, 256> end{};
    distribute_by_bucket(first, last, byte, end);
    std::size_t begin = 0;
    for (std::size_t b = 0; b < 256; ++b) {
        const std::size_t size = end[b] - begin;
        if (size >= kLengthBucketMin && shift > 0) {
            sort_by_length_bytes(first + begin, first + end[b], shift - 8, length, less);
        } else if (size > 1) {
            std::sort(first + begin, first + end[b], less);
        }
        begin = end[b];
    }
}

}  // namespace detail

// Sorts [first, last) by `less`, a total order that compares `length(item)`
// first. Where a length is negative or NaN, by `less` alone.
template <typename T, typename Length, typename Less>
void sort_length_first(T* first, T* last, Length length, Less less) {
    if (static_cast<std::size_t>(last - first) < detail::kLengthBucketMin) {
        std::sort(first, last, less);
        return;
    }
    std::uint64_t any = 0;
    std::uint64_t all = ~std::uint64_t{0};
    bool ordered_bits = true;
    for (const T* p = first; p != last; ++p) {
        const double l = length(*p);
        ordered_bits = ordered_bits && l >= 0.0;
        const std::uint64_t bits = detail::length_bits(l);
        any |= bits;
        all &= bits;
    }
    const std::uint64_t differ = any ^ all;
    if (!ordered_bits || differ == 0) {
        std::sort(first, last, less);
        return;
    }
    const auto shift = static_cast<unsigned>((63 - std::countl_zero(differ)) / 8 * 8);
    detail::sort_by_length_bytes(first, last, shift, length, less);
}

}  // namespace vorta::persistence
