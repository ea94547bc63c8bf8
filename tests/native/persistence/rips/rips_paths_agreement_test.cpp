/*
 * Checks that compute_rips_small and compute_rips_general return the same persistence pairs on a
 * set of random and integer clouds, and that a 66-point clique makes the small path give exactly
 * the general path's output. sorted_significant removes near-diagonal finite pairs and sorts what
 * is left by (dimension, birth, death). expect_same_pairs then compares the two lists index by
 * index, with tolerances on birth and death. The parameterised test makes each cloud from a seed
 * derived from its Cloud entry, so every case is reproducible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "persistence/rips/rips_dispatch.hpp"
#include "persistence/rips/rips_general_path.hpp"
#include "persistence/rips/rips_small_path.hpp"
#include "tests/native/support/clouds.hpp"

using namespace vorta::persistence;
using vorta::testing::circle_cloud;

namespace {

// Death value of pairs that never die; pairs with this death are compared exactly.
constexpr double inf = std::numeric_limits<double>::infinity();

std::vector<PersistencePair> sorted_significant(std::vector<PersistencePair> pairs) {
    // Finite pairs with persistence under 1e-5 are dropped from both lists before comparing. Pairs
    // with an infinite death are always kept, because the death != inf test keeps them out of the
    // subtraction.
    std::erase_if(pairs, [](const PersistencePair& p) { return p.death != inf && p.death - p.birth < 1e-5; });
    // Lexicographic order on (dimension, birth, death), so equal diagrams line up index by index.
    std::sort(pairs.begin(), pairs.end(), [](const PersistencePair& a, const PersistencePair& b) {
        return std::tie(a.dimension, a.birth, a.death) < std::tie(b.dimension, b.birth, b.death);
    });
    return pairs;
}

void expect_same_pairs(const std::vector<PersistencePair>& a, const std::vector<PersistencePair>& b,
                       const std::string& label) {
    const auto x = sorted_significant(a);
    const auto y = sorted_significant(b);
    // ASSERT ends the test on a size mismatch, so the loop below never indexes past the shorter
    // list.
    ASSERT_EQ(x.size(), y.size()) << label;
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i].dimension, y[i].dimension) << label << " pair " << i;
        EXPECT_NEAR(x[i].birth, y[i].birth, 1e-9) << label << " pair " << i;
        // Infinite deaths need exact equality, because inf - inf is NaN and EXPECT_NEAR would fail
        // on two equal infinities. Finite deaths may differ by up to 1.5e-6.
        if (x[i].death == inf || y[i].death == inf)
            EXPECT_EQ(x[i].death, y[i].death) << label << " pair " << i;
        else
            EXPECT_NEAR(x[i].death, y[i].death, 1.5e-6) << label << " pair " << i;
    }
}

// Checks only that dimensions never decrease; pairs within one dimension may be in any order.
bool ordered_by_dimension(const std::vector<PersistencePair>& pairs) {
    return std::is_sorted(pairs.begin(), pairs.end(),
                          [](const PersistencePair& a, const PersistencePair& b) { return a.dimension < b.dimension; });
}

// One test case: n points of dim coordinates, radius passed as max_radius, max_dim passed through,
// and integer selecting coordinates drawn from 0..3 instead of [0, 1).
struct Cloud {
    std::size_t n, dim;
    double radius;
    std::uint64_t max_dim;
    bool integer;
};

class PathAgreement : public ::testing::TestWithParam<Cloud> {};

// The small and general paths build the same graph (up to the last bit of
// each length) and must report the same pairs; the small path orders them
// fully, the general path by dimension.
TEST_P(PathAgreement, SmallAndGeneralPathsAgree) {
    const auto& c = GetParam();
    // The seed depends only on n and dim, so a case always sees the same cloud. For example, n =
    // 40 and dim = 2 give 40 * 31 + 2 = 1242.
    std::mt19937 gen(static_cast<unsigned>(c.n * 31 + c.dim));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> k(0, 3);
    std::vector<double> pts(c.n * c.dim);
    // Integer coordinates in {0, 1, 2, 3} give many equal distances, so ties between edge lengths
    // are exercised.
    for (auto& x : pts) x = c.integer ? k(gen) : u(gen);

    PersistenceEngineConfig config;
    config.max_radius = c.radius;
    config.max_dim = c.max_dim;
    const auto small = compute_rips_small(pts, c.dim, config);
    const auto general = compute_rips_general(pts, c.dim, config);
    expect_same_pairs(small, general, "small vs general");
    // The general path only promises order by dimension; the small path is checked for the full
    // lexicographic order on the next line.
    EXPECT_TRUE(ordered_by_dimension(general));
    EXPECT_TRUE(std::is_sorted(small.begin(), small.end(), [](const PersistencePair& a, const PersistencePair& b) {
        return std::tie(a.dimension, a.birth, a.death) < std::tie(b.dimension, b.birth, b.death);
    }));
    for (const auto& p : general) EXPECT_LE(p.dimension, static_cast<int>(c.max_dim));
    // A second general run must give the same number of pairs as the first.
    EXPECT_EQ(general.size(), compute_rips_general(pts, c.dim, config).size());
}

// The cases cover an infinite radius, where every pair of points is an edge, a radius of 0.0, a
// 16-dimensional cloud and two integer grids.
INSTANTIATE_TEST_SUITE_P(Clouds, PathAgreement,
                         ::testing::Values(Cloud{40, 2, 0.3, 1, false}, Cloud{60, 3, 0.45, 2, false},
                                           Cloud{25, 4, inf, 3, false}, Cloud{120, 16, 1.25, 1, false},
                                           Cloud{30, 3, 2.0, 2, true}, Cloud{18, 2, inf, 2, true},
                                           Cloud{50, 2, 0.0, 1, false}),
                         [](const ::testing::TestParamInfo<Cloud>& info) {
                             // Test names such as "case0_n40_d2" come from the case index, n and
                             // dim.
                             return "case" + std::to_string(info.index) + "_n" + std::to_string(info.param.n) + "_d" +
                                    std::to_string(info.param.dim);
                         });

// A clique of k points next to one far point.
std::vector<double> circle_clique(std::size_t k) {
    // Appends one point at (9, 9) after the k circle points, in the same row-major layout.
    auto pts = circle_cloud(k);
    pts.push_back(9.0);
    pts.push_back(9.0);
    return pts;
}

// With 66 circle points each point has 65 neighbours, and the small path hands over to the general
// path. The outputs must then match exactly, order included, so the pairs are compared field by
// field without sorting or tolerance.
TEST(SmallPath, SixtyFiveNeighboursHandOverToTheGeneralPath) {
    PersistenceEngineConfig config;
    config.max_dim = 1;
    const auto over = circle_clique(66);
    const auto handed = compute_rips_small(over, 2, config);
    const auto general = compute_rips_general(over, 2, config);
    ASSERT_EQ(handed.size(), general.size());
    for (std::size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(handed[i].birth, general[i].birth);
        EXPECT_EQ(handed[i].death, general[i].death);
        EXPECT_EQ(handed[i].dimension, general[i].dimension);
    }
    // With 65 circle points each point has 64 neighbours, so the small path keeps the work. Only
    // equality up to the tolerant comparison is required.
    const auto kept = circle_clique(65);
    expect_same_pairs(compute_rips_small(kept, 2, config), compute_rips_general(kept, 2, config), "65");
}

}  // namespace
