#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/mapper/mapper_cover.hpp"
#include "algorithms/point_checks.hpp"

using namespace vorta::algorithms;

namespace {

using Sets = CoverSets;

template <typename T>
Sets cover(const std::vector<T>& values, std::size_t n, std::int32_t m, std::int32_t resolution, T overlap) {
    MapperCover<T> c{resolution, overlap};
    return c.build({values.data(), values.size()}, n, m);
}

template <typename T>
void expect_throws(const std::vector<T>& values, std::size_t n, std::int32_t m, std::int32_t resolution, T overlap,
                   const std::string& message, bool overflow) {
    try {
        cover<T>(values, n, m, resolution, overlap);
        FAIL() << "expected " << message;
    } catch (const std::overflow_error& e) {
        EXPECT_TRUE(overflow) << e.what();
        EXPECT_EQ(std::string(e.what()), message);
    } catch (const std::invalid_argument& e) {
        EXPECT_FALSE(overflow) << e.what();
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Every set non-empty, ascending and free of duplicates.
void expect_well_formed(const Sets& sets, std::size_t n) {
    for (const auto& s : sets) {
        ASSERT_FALSE(s.empty());
        for (std::size_t k = 0; k < s.size(); ++k) {
            ASSERT_LT(s[k], n);
            if (k > 0) {
                ASSERT_LT(s[k - 1], s[k]);
            }
        }
    }
}

struct IntervalCase {
    const char* name;
    std::vector<float> values;
    std::int32_t resolution;
    float overlap;
    Sets expected;
};

class IntervalCover : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalCover, MatchesWorkedExamples) {
    const auto& c = GetParam();
    EXPECT_EQ(cover<float>(c.values, c.values.size(), 1, c.resolution, c.overlap), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Float, IntervalCover,
                         ::testing::Values(IntervalCase{"widened", {0, 1, 2, 3, 4}, 2, 0.25f, {{0, 1, 2}, {2, 3, 4}}},
                                           IntervalCase{"shared_end", {0, 1, 2}, 2, 0.0f, {{0, 1}, {1, 2}}},
                                           // The last interval ends at 0.69999993: point 1 lies in no set.
                                           IntervalCase{"rounded_last_end", {0.0f, 0.7f}, 9, 0.0f, {{0}}},
                                           IntervalCase{"constant", {3, 3, 3, 3}, 7, 0.25f, {{0, 1, 2, 3}}},
                                           IntervalCase{"below_threshold", {0.0f, 5e-7f}, 4, 0.25f, {{0, 1}}},
                                           IntervalCase{"resolution_zero", {0.1f, 1.7f}, 0, 0.25f, {{0, 1}}},
                                           IntervalCase{"resolution_negative", {0.1f, 1.7f}, -5, 0.25f, {{0, 1}}},
                                           // Empty intervals leave no set; order follows the intervals.
                                           IntervalCase{"gaps", {0, 10, 0.5f, 9.5f}, 4, 0.0f, {{0, 2}, {1, 3}}},
                                           IntervalCase{
                                               "overlap_clamped_high", {0, 1, 2, 3}, 3, 2.0f, {{0, 1}, {1, 2}, {2, 3}}},
                                           IntervalCase{"overlap_clamped_low", {0, 1, 2}, 2, -1.0f, {{0, 1}, {1, 2}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MapperCover, ThresholdsDifferByElementType) {
    // 5e-7 is below the float range threshold but far above the double one.
    EXPECT_EQ(cover<float>({0.0f, 5e-7f}, 2, 1, 2, 0.0f), (Sets{{0, 1}}));
    EXPECT_EQ(cover<double>({0.0, 5e-7}, 2, 1, 2, 0.0), (Sets{{0}, {1}}));
    EXPECT_EQ(MapperCoverTraits<float>::range_threshold, 9.99999997e-7f);
    EXPECT_EQ(sanitize_overlap(2.0f), 0.949999988f);
    EXPECT_EQ(sanitize_overlap(2.0), 0.95);
    EXPECT_EQ(sanitize_overlap(-1.0), 0.0);
    EXPECT_EQ(sanitize_overlap(0.3f), 0.3f);
}

TEST(MapperCover, SizeGuardsGiveEmptyCoverWithoutChecks) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> v{nan, 1, 2, 3};
    // No point, no filter dimension, a short span: nothing is checked.
    EXPECT_TRUE(cover<float>(v, 0, 1, 2, nan).empty());
    EXPECT_TRUE(cover<float>(v, 4, 0, 2, nan).empty());
    EXPECT_TRUE(cover<float>(v, 4, -1, 2, nan).empty());
    EXPECT_TRUE(cover<float>({}, 4, 1, 2, nan).empty());
    EXPECT_TRUE(cover<float>(v, 5, 1, 2, nan).empty());
    EXPECT_TRUE(cover<float>(v, 3, 2, 2, nan).empty());  // 6 values needed
    MapperCover<float> c{2, 0.25f};
    EXPECT_TRUE(c.build_hypercube_cover({v.data(), v.size()}, std::numeric_limits<std::size_t>::max() / 2, 3).empty());
    // Only the first n values are read.
    EXPECT_EQ(cover<float>({0, 1, nan}, 2, 1, 1, 0.0f), (Sets{{0, 1}}));
}

TEST(MapperCover, FailuresInCheckOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (std::int32_t m : {1, 2}) {
        const std::size_t n = 4 / m;
        // Overlap before values, even when every value is valid.
        expect_throws<float>({0, 1, 2, 3}, n, m, 2, nan, "cover overlap must be finite", false);
        expect_throws<float>({0, 1, 2, 3}, n, m, 2, inf, "cover overlap must be finite", false);
        expect_throws<float>({0, 1, inf, nan}, n, m, 2, nan, "cover overlap must be finite", false);
        expect_throws<float>({0, 1, 2, nan}, n, m, 2, 0.25f, "filter values contains non-finite value", false);
        expect_throws<float>({-3e38f, -3e38f, 3e38f, 3e38f}, n, m, 2, 0.25f, "cover range overflowed", true);
    }
    // Width overflows when the range is huge and the division is by one;
    // with finite width, the widening can still overflow.
    expect_throws<double>({-1e308, 1e308}, 2, 1, 1, 0.0, "cover range overflowed", true);
    expect_throws<float>({0.0f, 3e38f}, 2, 1, 1, 0.9f, "cover interval end overflowed", true);
    expect_throws<float>({-3e38f, 0.0f}, 2, 1, 1, 0.9f, "cover interval start overflowed", true);
    // Hypercube: every dimension's range is checked before any point is placed.
    expect_throws<float>({0, -3e38f, 1, 3e38f}, 2, 2, 2, 0.0f, "cover range overflowed", true);
    expect_throws<float>({-3e38f, 0, 0, 1}, 2, 2, 1, 0.9f, "cover interval start overflowed", true);
    expect_throws<float>({3e38f, 0, 0, 1}, 2, 2, 1, 0.9f, "cover interval end overflowed", true);
}

TEST(MapperCover, HypercubeWorkedExample) {
    // Cubes (0,0) -> [0], (0,1) -> [1], (1,0) -> [2], (1,1) -> [1], in key order.
    EXPECT_EQ(cover<float>({0, 0, 1, 1, 2, 0}, 3, 2, 2, 0.25f), (Sets{{0}, {1}, {2}, {1}}));
}

TEST(MapperCover, HypercubeDegenerateDimensionAndFallback) {
    // Dimension 1 has range 5e-6; width 5e-7 at resolution 10 is degenerate,
    // so it contributes only key 0 and the cubes follow dimension 0 alone.
    const std::vector<float> v{0, 0, 1, 5e-6f, 2, 2.5e-6f};
    EXPECT_EQ(cover<float>(v, 3, 2, 10, 0.0f), cover<float>({0, 1, 2}, 3, 1, 10, 0.0f));
    // A value outside every interval of its dimension is placed by its
    // truncated normalised coordinate: 0.7 misses [0.6222, 0.69999993] and
    // lands in interval 8, where the interval cover drops it.
    const std::vector<float> w{0.0f, 0.0f, 0.7f, 1.0f};
    EXPECT_EQ(cover<float>(w, 2, 2, 9, 0.0f), (Sets{{0}, {1}}));
    EXPECT_EQ(cover<float>({0.0f, 0.7f}, 2, 1, 9, 0.0f), (Sets{{0}}));
}

// A hypercube whose other dimensions are constant is the interval cover of
// its first dimension: two code paths that must agree bit for bit.
template <typename T>
void hypercube_agrees_with_interval(unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-50.0, 50.0);
    for (int trial = 0; trial < 20; ++trial) {
        const std::size_t n = 1 + gen() % 60;
        const std::int32_t m = 2 + static_cast<std::int32_t>(gen() % 3);
        const std::int32_t r = 1 + static_cast<std::int32_t>(gen() % 12);
        const T ov = static_cast<T>(0.05 + 0.5 * (gen() % 100) / 100.0);
        std::vector<T> line(n), cube(n * m, T(4));
        for (std::size_t i = 0; i < n; ++i) cube[i * m] = line[i] = static_cast<T>(u(gen));
        const Sets a = cover<T>(line, n, 1, r, ov);
        const Sets b = cover<T>(cube, n, m, r, ov);
        expect_well_formed(b, n);
        if (n > 1) {
            ASSERT_EQ(a, b) << "trial " << trial;
        }
    }
}

// The last interval of 0 .. 0.7 in nine ends at 0.69999993 in float: in a
// hypercube cover the value 0.7 still lies in the last interval (8) of its
// dimension, with 0.69, rather than in no cube or in the first.
TEST(MapperCover, HypercubeValuePastTheLastEndJoinsTheLastInterval) {
    const std::vector<float> v{0.0f, 0.0f, 0.7f, 0.0f, 0.69f, 0.0f};
    EXPECT_EQ(cover<float>(v, 3, 2, 9, 0.0f), (Sets{{0}, {1, 2}}));
    EXPECT_EQ(cover<float>({0.0f, 0.0f, 0.7f, 0.0f}, 2, 2, 9, 0.0f), (Sets{{0}, {1}}));
    // Along the second dimension the same: 0.7 joins the last interval's cube.
    const std::vector<float> w{0.0f, 0.0f, 0.0f, 0.7f, 0.0f, 0.69f};
    EXPECT_EQ(cover<float>(w, 3, 2, 9, 0.0f), (Sets{{0}, {1, 2}}));
}

TEST(MapperCover, HypercubeOfOneVaryingDimensionIsIntervalCover) {
    hypercube_agrees_with_interval<float>(7);
    hypercube_agrees_with_interval<double>(8);
}

// Brute-force reference of membership: point i is in the cube with key k
// exactly when each coordinate lies in interval k_j of its dimension.
TEST(MapperCover, HypercubeMembershipMatchesBruteForce) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const std::size_t n = 40;
    const std::int32_t m = 3, r = 4;
    const double ov = 0.3;
    std::vector<double> v(n * m);
    for (auto& x : v) x = u(gen);
    const Sets got = cover<double>(v, n, m, r, ov);
    expect_well_formed(got, n);

    std::vector<double> lo(m, 1e300), hi(m, -1e300);
    for (std::size_t i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) lo[j] = std::min(lo[j], v[i * m + j]), hi[j] = std::max(hi[j], v[i * m + j]);
    auto inside = [&](std::size_t i, int j, int w) {
        const double width = (hi[j] - lo[j]) / r, o = width * ov;
        return (w * width + lo[j]) - o <= v[i * m + j] && v[i * m + j] <= ((w + 1) * width + lo[j]) + o;
    };
    Sets expected;
    for (int a = 0; a < r; ++a)
        for (int b = 0; b < r; ++b)
            for (int c = 0; c < r; ++c) {
                std::vector<std::uint64_t> members;
                for (std::size_t i = 0; i < n; ++i)
                    if (inside(i, 0, a) && inside(i, 1, b) && inside(i, 2, c)) members.push_back(i);
                if (!members.empty()) expected.push_back(members);
            }
    EXPECT_EQ(got, expected);
}

// The cover as a scan of every interval against every value, in the order the
// bounds are defined: the reference for the searching cover, results and
// failures alike.
template <typename T>
Sets scan_cover(const std::vector<T>& v, std::size_t n, std::int32_t m, std::int32_t resolution, T overlap) {
    const std::int32_t r = resolution > 1 ? resolution : 1;
    const T ov = sanitize_overlap(overlap);
    const auto bounds_of = [](T width, T lo, T ow, std::int32_t w) {
        const T start = check_finite_result((static_cast<T>(w) * width + lo) - ow, "cover interval start");
        const T end = check_finite_result((static_cast<T>(w + 1) * width + lo) + ow, "cover interval end");
        return std::pair<T, T>(start, end);
    };
    constexpr T threshold = MapperCoverTraits<T>::range_threshold;
    if (m == 1) {
        check_all_finite<T>({v.data(), v.size()}, n, "filter values");
        T lo = v[0], hi = v[0];
        for (std::size_t k = 1; k < n; ++k) lo = v[k] < lo ? v[k] : lo, hi = v[k] > hi ? v[k] : hi;
        const T range = check_finite_result(hi - lo, "cover range");
        if (range < threshold) {
            Sets all(1);
            for (std::size_t k = 0; k < n; ++k) all[0].push_back(k);
            return all;
        }
        const T width = check_finite_result(range / static_cast<T>(r), "cover interval size");
        const T ow = check_finite_result(width * ov, "cover overlap size");
        Sets sets;
        for (std::int32_t i = 0; i < r; ++i) {
            const auto [start, end] = bounds_of(width, lo, ow, i);
            std::vector<std::uint64_t> members;
            for (std::size_t k = 0; k < n; ++k)
                if (start <= v[k] && v[k] <= end) members.push_back(k);
            if (!members.empty()) sets.push_back(std::move(members));
        }
        return sets;
    }
    const std::size_t dims = static_cast<std::size_t>(m);
    check_all_finite<T>({v.data(), v.size()}, n * dims, "filter values");
    std::vector<T> lo(dims, std::numeric_limits<T>::max()), hi(dims, -std::numeric_limits<T>::max());
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < dims; ++j) {
            const T x = v[i * dims + j];
            lo[j] = x < lo[j] ? x : lo[j];
            hi[j] = x > hi[j] ? x : hi[j];
        }
    std::vector<T> width(dims, T(0)), ow(dims, T(0));
    for (std::size_t j = 0; j < dims; ++j) {
        const T range = check_finite_result(hi[j] - lo[j], "cover range");
        if (range > threshold) {
            width[j] = check_finite_result(range / static_cast<T>(r), "cover interval size");
            ow[j] = check_finite_result(width[j] * ov, "cover overlap size");
        }
    }
    CubeMap cubes;
    std::vector<std::vector<std::int32_t>> intervals(dims);
    CubeKey key;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < dims; ++j) {
            const T x = v[i * dims + j];
            auto& list = intervals[j];
            list.clear();
            if (width[j] <= threshold) {
                list.push_back(0);
                continue;
            }
            for (std::int32_t w = 0; w < r; ++w) {
                const auto [start, end] = bounds_of(width[j], lo[j], ow[j], w);
                if (start <= x && x <= end) list.push_back(w);
            }
            // The first start is at most the smallest value and each start at
            // most the end before it, so rounding can leave a value outside
            // every interval only past the last end: it belongs to the last.
            if (list.empty()) list.push_back(r - 1);
        }
        enumerate_cube_keys(intervals, 0, key, i, cubes);
    }
    Sets sets;
    for (auto& [cube, members] : cubes) sets.push_back(std::move(members));
    return sets;
}

// The sets, or the failure's kind and message.
template <typename F>
std::string outcome(F&& f) {
    try {
        const Sets sets = f();
        std::string text;
        for (const auto& set : sets) {
            for (const auto k : set) text += std::to_string(k) + ",";
            text += ";";
        }
        return text;
    } catch (const std::overflow_error& e) {
        return std::string("overflow: ") + e.what();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid: ") + e.what();
    }
}

template <typename T>
class MapperCoverTyped : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MapperCoverTyped, ElementTypes);

// Values on a coarse grid land exactly on interval bounds; tiny ranges sit at
// the thresholds; huge ones overflow a bound at either end.
template <typename T>
std::vector<T> random_filter(std::mt19937& gen, std::size_t count) {
    std::uniform_int_distribution<int> kind_of(0, 4);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> grid(-4, 4);
    const int kind = kind_of(gen);
    const double huge = static_cast<double>(std::numeric_limits<T>::max()) * 0.6;
    std::vector<T> v(count);
    for (auto& x : v) {
        switch (kind) {
            case 0:
                x = static_cast<T>(u(gen) * 10);
                break;
            case 1:
                x = static_cast<T>(grid(gen));
                break;
            case 2:
                x = static_cast<T>(grid(gen) * 0.125 + 3);
                break;
            case 3:
                x = static_cast<T>(u(gen) * 1e-6);
                break;
            default:
                x = static_cast<T>(u(gen) > 0 ? huge : u(gen) * 1e3);
                break;
        }
    }
    return v;
}

TYPED_TEST(MapperCoverTyped, SearchMatchesTheScanBitForBit) {
    using T = TypeParam;
    std::mt19937 gen(2026);
    std::uniform_int_distribution<int> points(1, 30);
    std::uniform_int_distribution<int> dims(1, 3);
    std::uniform_int_distribution<int> small_resolution(-1, 40);
    const T overlaps[] = {T(0), T(0.25), T(0.5), T(0.95), T(2), T(-1), T(0.1), T(0.33)};
    for (int trial = 0; trial < 1500; ++trial) {
        const std::size_t n = static_cast<std::size_t>(points(gen));
        const std::int32_t m = dims(gen);
        const std::int32_t r = trial % 10 == 0 ? 1000 + trial : small_resolution(gen);
        const T ov = overlaps[trial % 8];
        const std::vector<T> v = random_filter<T>(gen, n * static_cast<std::size_t>(m));
        const std::string want = outcome([&] { return scan_cover<T>(v, n, m, r, ov); });
        ASSERT_EQ(outcome([&] { return cover<T>(v, n, m, r, ov); }), want)
            << "trial " << trial << " n " << n << " m " << m << " r " << r << " overlap " << ov;
    }
}

// The largest resolution on a handful of points costs a few searches per
// point, not a scan of two billion intervals.
TYPED_TEST(MapperCoverTyped, LargestResolutionSearchesInsteadOfScanning) {
    using T = TypeParam;
    constexpr std::int32_t r = std::numeric_limits<std::int32_t>::max();
    std::vector<T> line(20);
    for (std::size_t k = 0; k < line.size(); ++k) line[k] = static_cast<T>(k) * T(0.5);
    const Sets sets = cover<T>(line, 20, 1, r, T(0.25));
    expect_well_formed(sets, 20);
    std::vector<int> placed(20, 0);
    for (const auto& set : sets)
        for (const auto k : set) ++placed[k];
    for (std::size_t k = 0; k < placed.size(); ++k) EXPECT_GE(placed[k], 1) << k;

    std::vector<T> plane(40);
    for (std::size_t k = 0; k < plane.size(); ++k) plane[k] = static_cast<T>(k % 7) - static_cast<T>(k % 3);
    expect_well_formed(cover<T>(plane, 20, 2, r, T(0.25)), 20);
}

TEST(MapperCover, CubeKeysEnumerateDepthFirst) {
    CubeMap cubes;
    CubeKey key;
    enumerate_cube_keys({{1, 0}, {2, -1}}, 0, key, 5, cubes);
    EXPECT_TRUE(key.empty());
    std::vector<CubeKey> keys;
    for (const auto& [k, pts] : cubes) {
        keys.push_back(k);
        EXPECT_EQ(pts, (std::vector<std::uint64_t>{5}));
    }
    // The map orders keys as signed integers, whatever the visiting order.
    EXPECT_EQ(keys, (std::vector<CubeKey>{{0, -1}, {0, 2}, {1, -1}, {1, 2}}));
}

}  // namespace
