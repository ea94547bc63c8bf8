/*
 * Checks the Rips cohomology reducer on small clouds whose diagrams can be worked out by hand:
 * single points, a unit square at three radii, an equilateral triangle, octahedra and points on a
 * circle. Each cloud becomes a RipsInput through make_rips_input and goes through reduce. The
 * pairs are then compared in one of three ways: exactly and in order with expect_pairs, per
 * dimension with of_dimension, or against the explicit clique complex with oracle_difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <thread>

#include "clique_complex_oracle.hpp"
#include "persistence/cohomology_reducer.hpp"

using vorta::persistence::compute_rips_cohomology;
using vorta::persistence::PersistenceDiagram;
using vorta::persistence::PersistencePair;
using vorta::testing::clique_complex_persistence;
using vorta::testing::diagram_difference;
using vorta::testing::make_rips_input;
using vorta::testing::RipsInput;
using vorta::testing::without_short_pairs;
namespace detail = vorta::persistence::detail;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
using Cloud = std::vector<std::vector<double>>;
using Pairs = std::vector<PersistencePair>;

// Runs the reducer on a prepared input; AUTO leaves the choice of key width to the reducer.
PersistenceDiagram reduce(const RipsInput& in, std::int32_t max_dim,
                          detail::ReducerKeys keys = detail::ReducerKeys::AUTO) {
    return detail::compute_rips_cohomology_with_keys(in.n, max_dim, in.max_radius, in.adjacency, in.edge_lengths,
                                                     keys);
}

Pairs reduce_points(const Cloud& points, double radius, std::int32_t max_dim) {
    return reduce(make_rips_input(points, radius), max_dim).pairs;
}

// Exact comparison of pair lists, order included.
void expect_pairs(const Pairs& got, const Pairs& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].dimension, want[i].dimension) << "pair " << i;
        EXPECT_DOUBLE_EQ(got[i].birth, want[i].birth) << "pair " << i;
        EXPECT_DOUBLE_EQ(got[i].death, want[i].death) << "pair " << i;
    }
}

// Reducer output against the explicit clique complex, negligible pairs aside.
std::string oracle_difference(const RipsInput& in, std::int32_t max_dim) {
    // Both sides lose their short pairs first, so only the pairs that both computations report are
    // compared; an empty string means they agree.
    return diagram_difference(without_short_pairs(reduce(in, max_dim).pairs),
                              without_short_pairs(clique_complex_persistence(in, max_dim)));
}

Pairs of_dimension(const Pairs& pairs, std::int32_t dim) {
    Pairs out;
    for (const auto& p : pairs) {
        if (p.dimension == dim) out.push_back(p);
    }
    return out;
}

Cloud circle(std::size_t count, double radius) {
    Cloud points;
    for (std::size_t i = 0; i < count; ++i) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count);
        points.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return points;
}

}  // namespace

TEST(CohomologyReducer, SmallCases) {
    expect_pairs(reduce_points({{0.0, 0.0}}, 1.0, 2), {{0, inf, 0}});
    // The points are exactly 1.0 apart, so one component dies when that edge appears at 1.0 and
    // the other lives forever.
    expect_pairs(reduce_points({{0.0, 0.0}, {0.6, 0.8}}, 1.0, 2), {{0, 1.0, 0}, {0, inf, 0}});
    // Coincident points join at length 0; that zero-length pair is not reported, which leaves one
    // endless component.
    expect_pairs(reduce_points({{0.0, 0.0}, {0.0, 0.0}}, 1.0, 2), {{0, inf, 0}});
    // Every distance exceeds the radius 1.0, so no edge exists and each point stays its own
    // component.
    expect_pairs(reduce_points({{0.0, 0.0}, {3.0, 0.0}, {0.0, 5.0}}, 1.0, 2), {{0, inf, 0}, {0, inf, 0}, {0, inf, 0}});
    // max_dim 0: the square's loop is not reported.
    const Cloud square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    expect_pairs(reduce_points(square, 1.2, 0), {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, inf, 0}});
    // At radius 1.2 the diagonals, about 1.414 long, are left out, so the loop born at 1 never
    // closes.
    expect_pairs(reduce_points(square, 1.2, 1), {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, inf, 0}, {1, inf, 1}});
    // The diagonals close the loop at sqrt(2), read back as a multiple of 1e-6.
    const double d = std::round(std::sqrt(2.0) * 1e6) * 1e-6;
    expect_pairs(reduce_points(square, 1.5, 2), {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, inf, 0}, {1, d, 1}});
    // Equilateral triangle: the non-merging edge pairs apparently with the triangle.
    const Cloud triangle = {{0, 0}, {1, 0}, {0.5, std::sqrt(3.0) / 2}};
    // All three sides have length 1, so the triangle enters with its last edge and no loop
    // survives; the third pair is the surviving component.
    const Pairs tri = reduce_points(triangle, 2.0, 2);
    ASSERT_EQ(tri.size(), 3u);
    EXPECT_TRUE(of_dimension(tri, 1).empty());
    EXPECT_EQ(tri[2].death, inf);
}

TEST(CohomologyReducer, ApparentPairsKeepTheirColumns) {
    const Cloud five = {{0, 0}, {0.45, -0.7}, {1, 0}, {0.85, 0.6}, {0.1, 0.62}};
    const Pairs one = of_dimension(reduce_points(five, inf, 1), 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].birth, 0.890225, 1e-6);
    EXPECT_NEAR(one[0].death, 1.040433, 1e-6);

    const Pairs twelve = reduce_points(circle(12, 1.0), inf, 2);
    const Pairs h1 = of_dimension(twelve, 1);
    const Pairs h2 = of_dimension(twelve, 2);
    ASSERT_EQ(h1.size(), 1u);
    EXPECT_NEAR(h1[0].birth, 0.517638, 1e-6);
    EXPECT_NEAR(h1[0].death, 1.732051, 1e-6);
    ASSERT_EQ(h2.size(), 3u);
    for (const auto& p : h2) {
        EXPECT_NEAR(p.birth, 1.732051, 1e-6);
        EXPECT_NEAR(p.death, 1.931852, 1e-6);
    }
}

TEST(CohomologyReducer, OnlyDimensionOnePivotsAreExcluded) {
    const double s = std::sqrt(2.0);
    // Neighbouring vertices are 2 apart and opposite ones 2·√2 ≈ 2.83 apart, so at radius 2.5 the
    // complex is the hollow octahedron: one void born at 2 that no tetrahedron fills, and no loop.
    const Cloud octahedron = {{s, 0, 0}, {-s, 0, 0}, {0, s, 0}, {0, -s, 0}, {0, 0, s}, {0, 0, -s}};
    const Pairs oct = reduce_points(octahedron, 2.5, 2);
    const Pairs oct2 = of_dimension(oct, 2);
    ASSERT_EQ(oct2.size(), 1u);
    EXPECT_NEAR(oct2[0].birth, 2.0, 1e-9);
    EXPECT_EQ(oct2[0].death, inf);
    EXPECT_TRUE(of_dimension(oct, 1).empty());

    const double a = 1.2345;
    // Neighbouring vertices of this scaled octahedron are a·√2 ≈ 1.745847 apart, and opposite ones
    // are 2a, beyond the radius 1.8; with the two extra points, one loop and one void are
    // expected, both born at that length and never dying.
    const Cloud eight = {{a, 0, 0},  {-a, 0, 0}, {0, a, 0},  {0, -a, 0}, {0, 0, a}, {0, 0, -a},
                         {1.802796, 1.391296, 0}, {1.391296, 1.802796, 0}};
    const Pairs e = reduce_points(eight, 1.8, 2);
    const Pairs e1 = of_dimension(e, 1);
    const Pairs e2 = of_dimension(e, 2);
    ASSERT_EQ(e1.size(), 1u);
    ASSERT_EQ(e2.size(), 1u);
    EXPECT_NEAR(e1[0].birth, 1.745847, 1e-6);
    EXPECT_EQ(e1[0].death, inf);
    EXPECT_NEAR(e2[0].birth, 1.745847, 1e-6);
    EXPECT_EQ(e2[0].death, inf);
}

TEST(CohomologyReducer, PivotsDoNotBecomeNextDimensionColumns) {
    const Cloud five = {{0, 0}, {1, 0}, {0.2, 0.9}, {1.1, 1.2}, {0.6, 0.4}};
    // An infinite radius makes every pair of the five points an edge, so the complex is a full
    // simplex, whose dimension-3 cohomology is empty.
    const RipsInput in = make_rips_input(five, inf);
    const Pairs pairs = reduce(in, 3).pairs;
    EXPECT_TRUE(of_dimension(pairs, 3).empty());
    EXPECT_EQ(oracle_difference(in, 3), "");
}

TEST(CohomologyReducer, LargeFiltrationsKeepTheirOrder) {
    // Edge lengths here run into thousands; the loop must still come out with these values, and no
    // pair may die before it is born.
    const Pairs pairs = reduce_points(circle(8, 3000.0), inf, 1);
    const Pairs one = of_dimension(pairs, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].birth, 2296.100594, 1e-6);
    EXPECT_NEAR(one[0].death, 5543.277195, 1e-6);
    for (const auto& p : pairs) EXPECT_GE(p.death, p.birth);
}
