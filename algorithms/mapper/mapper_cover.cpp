#include "algorithms/mapper/mapper_cover.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "algorithms/point_checks.hpp"

namespace vorta::algorithms {

template <typename T>
T sanitize_overlap(T overlap) {
    if (!std::isfinite(overlap)) {
        throw std::invalid_argument("cover overlap must be finite");
    }
    constexpr T clamp = MapperCoverTraits<T>::overlap_clamp;
    if (overlap > clamp) {
        return clamp;
    }
    if (overlap < T(0)) {
        return T(0);
    }
    return overlap;
}

void enumerate_cube_keys(const std::vector<std::vector<std::int32_t>>& intervals, std::size_t depth, CubeKey& key,
                         std::uint64_t point, CubeMap& cubes) {
    if (depth == intervals.size()) {
        cubes[key].push_back(point);
        return;
    }
    for (const std::int32_t k : intervals[depth]) {
        key.push_back(k);
        enumerate_cube_keys(intervals, depth + 1, key, point, cubes);
        key.pop_back();
    }
}

namespace {

// The intervals of one filter dimension: interval w is [start(w), end(w)],
// computed in T in the order of the interval scan. Both bounds are
// non-decreasing in w (every step rounds monotonically and width, overlap >= 0),
// so the intervals that hold a value are one run of consecutive indices, found
// by binary search.
template <typename T>
struct IntervalBounds {
    T width;
    T lo;
    T ow;
    std::int32_t count;

    T start(std::int64_t w) const { return (static_cast<T>(static_cast<std::int32_t>(w)) * width + lo) - ow; }
    T end(std::int64_t w) const { return (static_cast<T>(static_cast<std::int32_t>(w + 1)) * width + lo) + ow; }

    // The first w in [0, count) for which pred(w) holds, count if none;
    // pred must be false up to some index and true from there on.
    template <typename Pred>
    std::int64_t first(Pred pred) const {
        std::int64_t lo_w = 0;
        std::int64_t hi_w = count;
        while (lo_w < hi_w) {
            const std::int64_t mid = lo_w + (hi_w - lo_w) / 2;
            if (pred(mid))
                hi_w = mid;
            else
                lo_w = mid + 1;
        }
        return lo_w;
    }

    // Raises as a scan of the intervals (start before end) would for its first
    // bound that is not finite. start(w) <= end(w - 1), both being one sum
    // widened down or up, so past the first start only an end can fail first,
    // and the last end is the largest of them.
    void check_finite() const {
        check_finite_result(start(0), "cover interval start");
        check_finite_result(end(count - 1), "cover interval end");
    }

    // The intervals that hold x, as the half-open index range [first, last).
    std::pair<std::int64_t, std::int64_t> holding(T x) const {
        const std::int64_t from = first([&](std::int64_t w) { return x <= end(w); });
        const std::int64_t to = first([&](std::int64_t w) { return x < start(w); });
        return {from, to};
    }
};

}  // namespace

template <typename T>
CoverSets MapperCover<T>::build(ValueSpan<T> values, std::size_t n_points, std::int32_t filter_dim) const {
    if (n_points == 0 || values.size == 0 || filter_dim <= 0) {
        return {};
    }
    if (filter_dim == 1) {
        return build_interval_cover(values, n_points);
    }
    return build_hypercube_cover(values, n_points, filter_dim);
}

template <typename T>
CoverSets MapperCover<T>::build_interval_cover(ValueSpan<T> values, std::size_t n_points) const {
    if (n_points == 0 || values.size < n_points) {
        return {};
    }
    const std::int32_t r = resolution > 1 ? resolution : 1;
    const T ov = sanitize_overlap(overlap);
    check_all_finite(values, n_points, "filter values");

    const T* v = values.data;
    T lo = v[0];
    T hi = v[0];
    for (std::size_t k = 1; k < n_points; ++k) {
        lo = v[k] < lo ? v[k] : lo;
        hi = v[k] > hi ? v[k] : hi;
    }
    const T range = check_finite_result(hi - lo, "cover range");

    CoverSets sets;
    if (range < MapperCoverTraits<T>::range_threshold) {
        std::vector<std::uint64_t> all(n_points);
        std::iota(all.begin(), all.end(), std::uint64_t{0});
        sets.push_back(std::move(all));
        return sets;
    }
    const T width = check_finite_result(range / static_cast<T>(r), "cover interval size");
    const T ow = check_finite_result(width * ov, "cover overlap size");

    const IntervalBounds<T> bounds{width, lo, ow, r};
    bounds.check_finite();
    // (interval, point) for every membership, points ascending; sorted by
    // interval, they give the sets in interval order.
    std::vector<std::pair<std::int64_t, std::uint64_t>> members;
    for (std::size_t k = 0; k < n_points; ++k) {
        const auto [from, to] = bounds.holding(v[k]);
        for (std::int64_t w = from; w < to; ++w) members.emplace_back(w, k);
    }
    std::sort(members.begin(), members.end());
    for (std::size_t i = 0; i < members.size();) {
        std::vector<std::uint64_t> set;
        const std::int64_t w = members[i].first;
        for (; i < members.size() && members[i].first == w; ++i) set.push_back(members[i].second);
        sets.push_back(std::move(set));
    }
    return sets;
}

template <typename T>
CoverSets MapperCover<T>::build_hypercube_cover(ValueSpan<T> values, std::size_t n_points,
                                                std::int32_t filter_dim) const {
    if (filter_dim <= 1) {
        return build_interval_cover(values, n_points);
    }
    const std::size_t m = static_cast<std::size_t>(filter_dim);
    if (n_points == 0 || std::numeric_limits<std::size_t>::max() / m < n_points || values.size < n_points * m) {
        return {};
    }
    const std::int32_t r = resolution > 1 ? resolution : 1;
    const T ov = sanitize_overlap(overlap);
    const T* v = values.data;
    check_all_finite(values, n_points * m, "filter values");

    constexpr T threshold = MapperCoverTraits<T>::range_threshold;
    std::vector<T> lo(m, std::numeric_limits<T>::max());
    std::vector<T> hi(m, -std::numeric_limits<T>::max());
    for (std::size_t i = 0; i < n_points; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            const T x = v[i * m + j];
            lo[j] = x < lo[j] ? x : lo[j];
            hi[j] = x > hi[j] ? x : hi[j];
        }
    }
    std::vector<T> width(m, T(0));
    std::vector<T> ow(m, T(0));
    for (std::size_t j = 0; j < m; ++j) {
        const T range = check_finite_result(hi[j] - lo[j], "cover range");
        if (range > threshold) {
            width[j] = check_finite_result(range / static_cast<T>(r), "cover interval size");
            ow[j] = check_finite_result(width[j] * ov, "cover overlap size");
        }
    }

    CubeMap cubes;
    std::vector<std::vector<std::int32_t>> intervals(m);
    CubeKey key;
    key.reserve(m);
    for (std::size_t i = 0; i < n_points; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            const T x = v[i * m + j];
            auto& list = intervals[j];
            list.clear();
            if (width[j] <= threshold) {
                list.push_back(0);
                continue;
            }
            const IntervalBounds<T> bounds{width[j], lo[j], ow[j], r};
            // The bounds are the same for every point: the first point raises.
            if (i == 0) bounds.check_finite();
            const auto [from, to] = bounds.holding(x);
            for (std::int64_t w = from; w < to; ++w) list.push_back(static_cast<std::int32_t>(w));
            if (list.empty()) {
                // Rounding can leave a value just outside every interval;
                // place it by its normalised coordinate instead.
                const T scale = threshold > width[j] ? threshold : width[j];
                const T t = check_finite_result((x - lo[j]) / scale, "cover normalized coordinate");
                std::int32_t index = 0;
                if (t >= static_cast<T>(r - 1)) {
                    index = r - 1;
                } else if (t > T(0)) {
                    index = static_cast<std::int32_t>(t);
                }
                list.push_back(index);
            }
        }
        enumerate_cube_keys(intervals, 0, key, i, cubes);
    }

    CoverSets sets;
    sets.reserve(cubes.size());
    for (auto& [cube, members] : cubes) {
        sets.push_back(std::move(members));
    }
    return sets;
}

template float sanitize_overlap<float>(float);
template double sanitize_overlap<double>(double);
template struct MapperCover<float>;
template struct MapperCover<double>;

}  // namespace vorta::algorithms
