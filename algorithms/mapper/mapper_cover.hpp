#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "algorithms/value_span.hpp"

namespace vorta::algorithms {

using CoverSets = std::vector<std::vector<std::uint64_t>>;

// Precision-dependent thresholds of the cover.
template <typename T>
struct MapperCoverTraits;

template <>
struct MapperCoverTraits<float> {
    // A 1-D range below this gives one all-point set; a hypercube interval
    // width at or below it marks the dimension degenerate.
    static constexpr float range_threshold = 1e-6f;
    static constexpr float overlap_clamp = 0.95f;
};

template <>
struct MapperCoverTraits<double> {
    static constexpr double range_threshold = 1e-10;
    static constexpr double overlap_clamp = 0.95;
};

// NaN or infinity is refused; otherwise clamped to [0, overlap_clamp].
template <typename T>
T sanitize_overlap(T overlap);

// Overlapping cover sets of n filter values laid out as n rows of filter_dim.
// Within a set indices ascend and are distinct; no set is empty.
template <typename T>
struct MapperCover {
    std::int32_t resolution = 10;  // intervals per filter dimension; below 1 acts as 1
    T overlap = T(0.25);           // widening fraction on each side of an interval

    CoverSets build(ValueSpan<T> values, std::size_t n_points, std::int32_t filter_dim) const;
    // Equal-width intervals over the range of the first n_points values.
    CoverSets build_interval_cover(ValueSpan<T> values, std::size_t n_points) const;
    // One interval list per dimension; a point goes to every cube whose
    // intervals all contain it, cubes ordered by their integer keys.
    CoverSets build_hypercube_cover(ValueSpan<T> values, std::size_t n_points, std::int32_t filter_dim) const;
};

using CubeKey = std::vector<std::int32_t>;
using CubeMap = std::map<CubeKey, std::vector<std::uint64_t>>;

// Appends `point` to the list of every key (k_0, ..., k_{m-1}) with k_j taken
// from intervals[j], depth-first with dimension 0 outermost. `key` holds the
// prefix chosen so far and is restored on return.
void enumerate_cube_keys(const std::vector<std::vector<std::int32_t>>& intervals, std::size_t depth, CubeKey& key,
                         std::uint64_t point, CubeMap& cubes);

extern template float sanitize_overlap<float>(float);
extern template double sanitize_overlap<double>(double);
extern template struct MapperCover<float>;
extern template struct MapperCover<double>;

}  // namespace vorta::algorithms
