#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/value_span.hpp"

namespace vorta::algorithms {

// Extension points of the Mapper construction for native callers. Without a
// filter the first coordinate is used; without a clusterer every member of a
// cover set is a cluster of its own.

template <typename T>
class MapperFilter {
public:
    virtual ~MapperFilter() = default;
    // n_points x m filter values, row-major, for an m-dimensional filter.
    virtual std::vector<T> compute(ValueSpan<T> points, std::size_t n_points, std::size_t dim) = 0;
};

template <typename T>
class MapperClusterer {
public:
    virtual ~MapperClusterer() = default;
    // One label per member row (count x dim values, row-major); labels
    // 0, 1, 2 ... name clusters, a negative label puts a member in none.
    virtual std::vector<std::int32_t> cluster(ValueSpan<T> rows, std::size_t count, std::size_t dim) = 0;
};

}  // namespace vorta::algorithms
