#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/mapper/mapper_cover.hpp"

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

INSTANTIATE_TEST_SUITE_P(
    Float, IntervalCover,
    ::testing::Values(
        IntervalCase{"widened", {0, 1, 2, 3, 4}, 2, 0.25f, {{0, 1, 2}, {2, 3, 4}}},
        IntervalCase{"shared_end", {0, 1, 2}, 2, 0.0f, {{0, 1}, {1, 2}}},
        // The last interval ends at 0.69999993: point 1 lies in no set.
        IntervalCase{"rounded_last_end", {0.0f, 0.7f}, 9, 0.0f, {{0}}},
        IntervalCase{"constant", {3, 3, 3, 3}, 7, 0.25f, {{0, 1, 2, 3}}},
        IntervalCase{"below_threshold", {0.0f, 5e-7f}, 4, 0.25f, {{0, 1}}},
        IntervalCase{"resolution_zero", {0.1f, 1.7f}, 0, 0.25f, {{0, 1}}},
        IntervalCase{"resolution_negative", {0.1f, 1.7f}, -5, 0.25f, {{0, 1}}},
        // Empty intervals leave no set; order follows the intervals.
        IntervalCase{"gaps", {0, 10, 0.5f, 9.5f}, 4, 0.0f, {{0, 2}, {1, 3}}},
        IntervalCase{"overlap_clamped_high", {0, 1, 2, 3}, 3, 2.0f, {{0, 1}, {1, 2}, {2, 3}}},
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
