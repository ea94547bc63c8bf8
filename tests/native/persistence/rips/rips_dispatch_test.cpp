/*
 * Tests how a Rips computation is routed and checked. choose_rips_path turns a requested strategy,
 * point count and point dimension into the path that runs, and default_engine_config picks the
 * strategy by point count. check_rips_input, the dispatcher and both direct paths must refuse the
 * same bad inputs with the same message. build_radius_graph joins pairs within the radius and
 * records their lengths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "persistence/rips/radius_graph/build_radius_graph.hpp"
#include "persistence/rips/rips_dispatch.hpp"
#include "persistence/rips/rips_general_path.hpp"
#include "persistence/rips/rips_input.hpp"
#include "persistence/rips/rips_small_path.hpp"
#include "tests/native/support/invalid_argument_message.hpp"

using namespace vorta::persistence;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

struct PathCase {
    RipsStrategy strategy;
    std::size_t n;
    std::size_t dimension;
    RipsPath expected;
};

class PathChoice : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathChoice, FollowsStrategyAndSize) {
    const auto& c = GetParam();
    EXPECT_EQ(choose_rips_path(c.strategy, c.n, c.dimension), c.expected);
}

// AUTO stays small up to 200 points and dimension 16, and SMALL up to 1024 points and dimension
// 16. DENSE applies from 512 to 10000 points and LANDMARK from 5000; anything else, including the
// out-of-range value 9, goes to GENERAL.
INSTANTIATE_TEST_SUITE_P(Boundaries, PathChoice,
                         ::testing::Values(PathCase{RipsStrategy::AUTO, 200, 16, RipsPath::SMALL},
                                           PathCase{RipsStrategy::AUTO, 201, 16, RipsPath::GENERAL},
                                           PathCase{RipsStrategy::AUTO, 200, 17, RipsPath::GENERAL},
                                           PathCase{RipsStrategy::AUTO, 1, 1, RipsPath::SMALL},
                                           PathCase{RipsStrategy::SMALL, 1024, 16, RipsPath::SMALL},
                                           PathCase{RipsStrategy::SMALL, 1025, 16, RipsPath::GENERAL},
                                           PathCase{RipsStrategy::SMALL, 10, 17, RipsPath::GENERAL},
                                           PathCase{RipsStrategy::DENSE, 511, 3, RipsPath::GENERAL},
                                           PathCase{RipsStrategy::DENSE, 512, 3, RipsPath::DENSE},
                                           PathCase{RipsStrategy::DENSE, 10000, 3, RipsPath::DENSE},
                                           PathCase{RipsStrategy::DENSE, 10001, 3, RipsPath::GENERAL},
                                           PathCase{RipsStrategy::LANDMARK, 4999, 3, RipsPath::GENERAL},
                                           PathCase{RipsStrategy::LANDMARK, 5000, 3, RipsPath::LANDMARK},
                                           PathCase{RipsStrategy::GENERAL, 3, 2, RipsPath::GENERAL},
                                           PathCase{RipsStrategy::SPARSIFIED, 3, 2, RipsPath::SPARSIFIED},
                                           PathCase{static_cast<RipsStrategy>(9), 3, 2, RipsPath::GENERAL}),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                             // Strategy, n and dimension together keep each row's test name
                             // distinct.
                             return "strategy" + std::to_string(static_cast<int>(info.param.strategy)) + "_n" +
                                    std::to_string(info.param.n) + "_d" + std::to_string(info.param.dimension);
                         });

TEST(EngineConfig, Defaults) {
    const auto few = default_engine_config(499, 3);
    EXPECT_EQ(few.max_dim, 2u);
    EXPECT_EQ(few.max_radius, 1.0);
    EXPECT_EQ(few.threads, 0u);
    EXPECT_EQ(few.strategy, RipsStrategy::SMALL);
    // The small strategy holds below 500 points; at 500 the default turns general.
    EXPECT_EQ(default_engine_config(500, 3).strategy, RipsStrategy::GENERAL);
}

struct InputCase {
    std::vector<double> points;
    std::size_t dimension;
    double max_radius;
    std::uint64_t max_dim;
    const char* refusal;  // nullptr: accepted
};

// Every refusal names the limit; the configuration is checked before the points.
TEST(RipsInputCheck, RefusesWhatNoPathAcceptsNamingTheLimit) {
    const std::vector<double> pts{0.0, 0.0, 1.0, 0.0};
    // -0.0 and an infinite radius pass, but -inf is refused as not finite. max_dim passes up to
    // 2147483647. In the case with dimension 0 and radius -1.0, the radius is reported first.
    const InputCase cases[] = {
        {pts, 2, 1.0, 2, nullptr},
        {pts, 0, 1.0, 2, "point dimension must be positive"},
        {{}, 2, 1.0, 2, "point buffer must not be empty"},
        {pts, 3, 1.0, 2, "point buffer size must be divisible by point dimension"},
        {pts, 2, std::nan(""), 2, "persistence max_radius must be finite and non-negative"},
        {pts, 2, -inf, 2, "persistence max_radius must be finite and non-negative"},
        {pts, 2, -1.0, 2, "persistence max_radius must be non-negative"},
        {{0.0, inf}, 0, -1.0, 2, "persistence max_radius must be non-negative"},
        {pts, 2, 0.0, 2, nullptr},
        {pts, 2, -0.0, 2, nullptr},
        {pts, 2, inf, 2, nullptr},
        {pts, 2, 1.0, 2147483647ULL, nullptr},
        {pts, 2, 1.0, 2147483648ULL, "persistence max_dim must be at most 2147483647"},
        // Dimension 2 bounds coordinates at 2.370187977027294e153.
        {{1e150, 0.0}, 2, 1.0, 2, nullptr},
        {{1e200, 0.0},
         2,
         1.0,
         2,
         "point coordinates must be at most 2.370187977027294e+153 in magnitude in dimension 2"},
        {{0.0, inf}, 2, 1.0, 2, "point coordinates must be finite"},
    };
    for (const auto& c : cases) {
        PersistenceEngineConfig config;
        config.max_radius = c.max_radius;
        config.max_dim = c.max_dim;
        if (c.refusal == nullptr) {
            EXPECT_NO_THROW(check_rips_input(c.points, c.dimension, config));
            continue;
        }
        // Each refused case goes through the dispatcher under three strategies and straight into
        // both paths, and all must give the same message.
        for (const RipsStrategy strategy : {RipsStrategy::AUTO, RipsStrategy::GENERAL, RipsStrategy::SMALL}) {
            config.strategy = strategy;
            EXPECT_EQ(invalid_argument_message([&] { compute_rips_persistence(c.points, c.dimension, config); }),
                      c.refusal);
        }
        EXPECT_EQ(invalid_argument_message([&] { compute_rips_general(c.points, c.dimension, config); }), c.refusal);
        EXPECT_EQ(invalid_argument_message([&] { compute_rips_small(c.points, c.dimension, config); }), c.refusal);
    }
    // The bound falls as one over the square root of the dimension: 3.351951982485649e153 /
    // sqrt(2) = 2.370e153, and divided by 4 it is 8.380e152 for dimension 16.
    EXPECT_DOUBLE_EQ(rips_coordinate_bound(1), 3.351951982485649e153);
    EXPECT_DOUBLE_EQ(rips_coordinate_bound(16), 8.379879956214122e152);
}

TEST(RadiusGraph, JoinsPairsWithinRadius) {
    const std::vector<double> pts{0, 0, 1, 0, 5, 0};
    std::vector<std::vector<std::int32_t>> adjacency;
    std::unordered_map<std::uint64_t, double> edge_lengths;
    // Points (0, 0) and (1, 0) are exactly 1.0 apart and are joined, so the radius is inclusive;
    // (5, 0) is left alone.
    build_radius_graph(pts.data(), 2, 3, 1.0, adjacency, edge_lengths);
    EXPECT_EQ(adjacency, (std::vector<std::vector<std::int32_t>>{{1}, {0}, {}}));
    ASSERT_EQ(edge_lengths.size(), 1u);
    EXPECT_EQ(edge_lengths.at(edge_key(0, 1)), 1.0);

    // Each call replaces the previous outputs: an infinite radius joins all three pairs, and
    // radius 0 joins none of these distinct points.
    build_radius_graph(pts.data(), 2, 3, inf, adjacency, edge_lengths);
    EXPECT_EQ(adjacency, (std::vector<std::vector<std::int32_t>>{{1, 2}, {0, 2}, {0, 1}}));
    EXPECT_EQ(edge_lengths.size(), 3u);

    build_radius_graph(pts.data(), 2, 3, 0.0, adjacency, edge_lengths);
    EXPECT_TRUE(edge_lengths.empty());
}

}  // namespace
