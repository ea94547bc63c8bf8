#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <thread>
#include <tuple>

#include <omp.h>

#include "persistence/rips/radius_graph/build_radius_graph.hpp"
#include "persistence/rips/reducer/cohomology_reducer.hpp"
#include "tests/native/support/clique_complex_oracle.hpp"
#include "tests/native/support/clouds.hpp"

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

PersistenceDiagram reduce(const RipsInput& in, std::int32_t max_dim,
                          detail::ReducerKeys keys = detail::ReducerKeys::AUTO) {
    return detail::compute_rips_cohomology_with_keys(
        vorta::persistence::radius_graph_from_lists(in.adjacency, in.edge_lengths), max_dim, in.max_radius, keys);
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

Cloud circle(std::size_t count, double radius) { return vorta::testing::circle_rows(count, radius); }

// An octahedron of radius 1.2345 and two points off its equator.
Cloud octahedron_and_two() {
    const double a = 1.2345;
    return {{a, 0, 0},
            {-a, 0, 0},
            {0, a, 0},
            {0, -a, 0},
            {0, 0, a},
            {0, 0, -a},
            {1.802796, 1.391296, 0},
            {1.391296, 1.802796, 0}};
}

}  // namespace

TEST(CohomologyReducer, SmallCases) {
    expect_pairs(reduce_points({{0.0, 0.0}}, 1.0, 2), {{0, inf, 0}});
    expect_pairs(reduce_points({{0.0, 0.0}, {0.6, 0.8}}, 1.0, 2), {{0, 1.0, 0}, {0, inf, 0}});
    expect_pairs(reduce_points({{0.0, 0.0}, {0.0, 0.0}}, 1.0, 2), {{0, inf, 0}});
    // Three coincident points: the zero-length pair at filtration 0 is noise
    // like any other pair shorter than 1e-5.
    expect_pairs(reduce_points({{1.0, 2.0}, {1.0, 2.0}, {1.0, 2.0}}, 1.0, 2), {{0, inf, 0}});
    expect_pairs(reduce_points({{0.0, 0.0}, {3.0, 0.0}, {0.0, 5.0}}, 1.0, 2), {{0, inf, 0}, {0, inf, 0}, {0, inf, 0}});
    // max_dim 0: the square's loop is not reported.
    const Cloud square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    expect_pairs(reduce_points(square, 1.2, 0), {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, inf, 0}});
    expect_pairs(reduce_points(square, 1.2, 1), {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, inf, 0}, {1, inf, 1}});
    // The diagonals close the loop at sqrt(2), read back as a multiple of 1e-6.
    const double d = std::round(std::sqrt(2.0) * 1e6) * 1e-6;
    expect_pairs(reduce_points(square, 1.5, 2), {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, inf, 0}, {1, d, 1}});
    // Equilateral triangle: the non-merging edge pairs apparently with the triangle.
    const Cloud triangle = {{0, 0}, {1, 0}, {0.5, std::sqrt(3.0) / 2}};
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
    const Cloud octahedron = {{s, 0, 0}, {-s, 0, 0}, {0, s, 0}, {0, -s, 0}, {0, 0, s}, {0, 0, -s}};
    const Pairs oct = reduce_points(octahedron, 2.5, 2);
    const Pairs oct2 = of_dimension(oct, 2);
    ASSERT_EQ(oct2.size(), 1u);
    EXPECT_NEAR(oct2[0].birth, 2.0, 1e-9);
    EXPECT_EQ(oct2[0].death, inf);
    EXPECT_TRUE(of_dimension(oct, 1).empty());

    const Cloud eight = octahedron_and_two();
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
    const RipsInput in = make_rips_input(five, inf);
    const Pairs pairs = reduce(in, 3).pairs;
    EXPECT_TRUE(of_dimension(pairs, 3).empty());
    EXPECT_EQ(oracle_difference(in, 3), "");
}

TEST(CohomologyReducer, LargeFiltrationsKeepTheirOrder) {
    const Pairs pairs = reduce_points(circle(8, 3000.0), inf, 1);
    const Pairs one = of_dimension(pairs, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].birth, 2296.100594, 1e-6);
    EXPECT_NEAR(one[0].death, 5543.277195, 1e-6);
    for (const auto& p : pairs) EXPECT_GE(p.death, p.birth);
}

namespace {

Cloud sphere(std::mt19937& rng, int n, double noise) {
    std::normal_distribution<double> normal(0.0, 1.0);
    Cloud points;
    for (int i = 0; i < n; ++i) {
        double x = normal(rng), y = normal(rng), z = normal(rng);
        const double r = std::sqrt(x * x + y * y + z * z);
        points.push_back({x / r + noise * normal(rng), y / r + noise * normal(rng), z / r + noise * normal(rng)});
    }
    return points;
}

Cloud torus(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> angle(0.0, 2.0 * std::numbers::pi);
    Cloud points;
    for (int i = 0; i < n; ++i) {
        const double a = angle(rng), b = angle(rng);
        points.push_back(
            {(2.0 + 0.8 * std::cos(b)) * std::cos(a), (2.0 + 0.8 * std::cos(b)) * std::sin(a), 0.8 * std::sin(b)});
    }
    return points;
}

// Random cloud: n points in [0,1]^d, or small integers when `integer`
// (many equal lengths), times `scale`; radius a quantile of the pairwise
// distances or +inf.
RipsInput random_input(std::mt19937& rng, bool integer, std::int32_t max_dim, double scale = 1.0) {
    const int top_n = max_dim == 1 ? 40 : max_dim == 2 ? 28 : 16;
    const int n = std::uniform_int_distribution<int>(4, top_n)(rng);
    const int d = std::uniform_int_distribution<int>(2, 4)(rng);
    Cloud points(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(d)));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> small(0, 3);
    for (auto& p : points) {
        for (auto& x : p) x = (integer ? small(rng) : unit(rng)) * scale;
    }
    const RipsInput all = make_rips_input(points, inf);
    std::vector<double> lengths;
    for (const auto& [key, length] : all.edge_lengths) lengths.push_back(length);
    std::sort(lengths.begin(), lengths.end());
    const double quantile = std::uniform_real_distribution<double>(0.0, 1.25)(rng);
    double radius = inf;
    if (quantile < 0.05) {
        radius = 0.0;
    } else if (quantile <= 1.0) {
        radius = lengths[static_cast<std::size_t>(quantile * static_cast<double>(lengths.size() - 1))];
    }
    return make_rips_input(points, radius);
}

}  // namespace

TEST(CohomologyReducerOracle, RandomClouds) {
    std::mt19937 rng(20261215);
    for (int trial = 0; trial < 600; ++trial) {
        const std::int32_t max_dim = 1 + trial % 3;
        const bool integer = (trial / 3) % 2 == 1;
        const RipsInput in = random_input(rng, integer, max_dim);
        ASSERT_EQ(oracle_difference(in, max_dim), "")
            << "trial " << trial << " n " << in.n << " radius " << in.max_radius << " max_dim " << max_dim;
    }
}

// Far above 1e-6 the keys hold lengths exactly, and the pairs are the clique
// complex's to the bit; at 2^30 lengths on both sides of that bound meet.
TEST(CohomologyReducerOracle, RandomCloudsOfHugeLengths) {
    std::mt19937 rng(20261221);
    for (const double scale : {0x1p30, 1e20, 1e60, 1e100, 1e150}) {
        for (int trial = 0; trial < 60; ++trial) {
            const std::int32_t max_dim = 1 + trial % 3;
            const RipsInput in = random_input(rng, (trial / 3) % 2 == 1, max_dim, scale);
            ASSERT_EQ(oracle_difference(in, max_dim), "")
                << "scale " << scale << " trial " << trial << " n " << in.n << " max_dim " << max_dim;
        }
    }
}

namespace {

struct ShapeCase {
    const char* name;
    Cloud points;
    double radius;
    std::int32_t max_dim;
};

std::vector<ShapeCase> shape_cases() {
    std::mt19937 rng(7);
    const double s = std::sqrt(2.0);
    std::vector<ShapeCase> cases = {
        {"five_apparent", {{0, 0}, {0.45, -0.7}, {1, 0}, {0.85, 0.6}, {0.1, 0.62}}, inf, 2},
        {"circle12", circle(12, 1.0), inf, 3},
        {"octahedron", {{s, 0, 0}, {-s, 0, 0}, {0, s, 0}, {0, -s, 0}, {0, 0, s}, {0, 0, -s}}, 2.5, 3},
        {"eight", octahedron_and_two(), 1.8, 3},
        {"five_dim3", {{0, 0}, {1, 0}, {0.2, 0.9}, {1.1, 1.2}, {0.6, 0.4}}, inf, 3},
        {"circle8_large", circle(8, 3000.0), inf, 2},
        {"unit_square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.5, 2},
        {"grid_4x4", {}, 1.5, 2},
    };
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) cases.back().points.push_back({double(i), double(j)});
    }
    // Lengths that differ by far less than 1e-12: the orders must stay strict.
    Cloud jitter = circle(16, 1.0);
    std::uniform_real_distribution<double> tiny(-1e-13, 1e-13);
    for (auto& p : jitter) p = {p[0] + tiny(rng), p[1] + tiny(rng)};
    cases.push_back({"circle16_jitter", jitter, inf, 2});
    // A 3x3x3 grid: every length is tied many times over.
    Cloud grid3;
    for (int i = 0; i < 27; ++i) grid3.push_back({double(i % 3), double(i / 3 % 3), double(i / 9)});
    for (const double r : {1.0, 1.5, 1.8}) cases.push_back({"grid_3x3x3", grid3, r, 3});
    for (const double r : {0.8, 1.3, 1.7}) cases.push_back({"sphere", sphere(rng, 40, 0.03), r, 2});
    cases.push_back({"sphere_dim3", sphere(rng, 14, 0.0), inf, 3});
    for (const double r : {1.0, 1.6, 2.0}) cases.push_back({"torus", torus(rng, 60), r, 2});
    cases.push_back({"torus_dim3", torus(rng, 18), 1.8, 3});
    return cases;
}

}  // namespace

TEST(CohomologyReducerOracle, Shapes) {
    for (const auto& c : shape_cases()) {
        const RipsInput in = make_rips_input(c.points, c.radius);
        EXPECT_EQ(oracle_difference(in, c.max_dim), "") << c.name << " radius " << c.radius;
    }
}

TEST(CohomologyReducer, KeyWidthsAgree) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 60; ++trial) {
        const std::int32_t max_dim = 1 + trial % 3;
        const RipsInput in = random_input(rng, trial % 2 == 1, max_dim);
        const Pairs narrow = reduce(in, max_dim).pairs;
        const Pairs wide = reduce(in, max_dim, detail::ReducerKeys::WIDE).pairs;
        ASSERT_NO_FATAL_FAILURE(expect_pairs(wide, narrow)) << "trial " << trial;
    }
}

TEST(CohomologyReducer, RowNumberingGivesTheSamePairs) {
    // Simplices numbered by graph rows order ties among equal values
    // differently: the same pairs, in another order.
    const auto sorted = [](Pairs pairs) {
        std::sort(pairs.begin(), pairs.end(), [](const PersistencePair& a, const PersistencePair& b) {
            return std::tie(a.dimension, a.birth, a.death) < std::tie(b.dimension, b.birth, b.death);
        });
        return pairs;
    };
    std::mt19937 rng(41);
    for (int trial = 0; trial < 60; ++trial) {
        const std::int32_t max_dim = 1 + trial % 3;
        const RipsInput in = random_input(rng, trial % 2 == 1, max_dim);
        ASSERT_NO_FATAL_FAILURE(expect_pairs(sorted(reduce(in, max_dim, detail::ReducerKeys::ROWS).pairs),
                                             sorted(reduce(in, max_dim).pairs)))
            << "trial " << trial;
    }
    for (const auto& c : shape_cases()) {
        const RipsInput in = make_rips_input(c.points, c.radius);
        ASSERT_NO_FATAL_FAILURE(expect_pairs(sorted(reduce(in, c.max_dim, detail::ReducerKeys::ROWS).pairs),
                                             sorted(reduce(in, c.max_dim).pairs)))
            << c.name;
    }
}

TEST(CohomologyReducer, SimplexIndicesBeyond32Bits) {
    // 600 points, the last ten of them close together: their tetrahedra and
    // 4-simplices have indices above 2^32.
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Cloud points;
    for (int i = 0; i < 590; ++i) points.push_back({100.0 * i, 0.0, 0.0});
    for (int i = 0; i < 10; ++i) points.push_back({unit(rng), unit(rng), unit(rng)});
    const RipsInput in = make_rips_input(points, 0.9);
    EXPECT_EQ(oracle_difference(in, 3), "");
    expect_pairs(reduce(in, 3).pairs, reduce(in, 3, detail::ReducerKeys::WIDE).pairs);
}

TEST(CohomologyReducer, RefusesInputOutsideItsRange) {
    // 70 mutually close points asked for dimension 40: simplex indices of 42
    // vertices do not fit 64 bits.
    Cloud cluster;
    for (int i = 0; i < 70; ++i) cluster.push_back({0.001 * i, 0.0});
    const RipsInput in = make_rips_input(cluster, 1.0);
    EXPECT_THROW(reduce(in, 40), std::overflow_error);
    // Dimension 0 alone needs no such index.
    EXPECT_EQ(reduce(in, 0).pairs.size(), 70u);
}

TEST(CohomologyReducer, PairOrderAndRepeatability) {
    // Two squares with their diagonals: the dimension-1 deaths come by
    // descending birth rank.
    const Cloud squares = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {10, 0}, {12, 0}, {12, 2}, {10, 2}};
    const Pairs pairs = reduce_points(squares, 3.0, 1);
    const Pairs one = of_dimension(pairs, 1);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].birth, 2.0);
    EXPECT_NEAR(one[0].death, std::sqrt(8.0), 1e-6);
    EXPECT_EQ(one[1].birth, 1.0);
    EXPECT_NEAR(one[1].death, std::sqrt(2.0), 1e-6);
    for (std::size_t i = 1; i < pairs.size(); ++i) EXPECT_LE(pairs[i - 1].dimension, pairs[i].dimension);

    // Same input, same list; also on another thread with its own tables.
    std::mt19937 rng(5);
    const Cloud torus_points = torus(rng, 60);
    const RipsInput in = make_rips_input(torus_points, 1.6);
    const Pairs first = reduce(in, 2).pairs;
    expect_pairs(reduce(in, 2).pairs, first);
    Pairs other;
    std::thread worker([&] { other = reduce(in, 2).pairs; });
    worker.join();
    expect_pairs(other, first);
}

namespace {

// Runs f with the default team set to `threads`, restoring it after.
template <typename F>
auto with_threads(int threads, F&& f) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    auto result = f();
    omp_set_num_threads(before);
    return result;
}

void expect_identical(const Pairs& got, const Pairs& want, const std::string& label) {
    ASSERT_EQ(got.size(), want.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(got[i].dimension == want[i].dimension && got[i].birth == want[i].birth &&
                    got[i].death == want[i].death)
            << label << " pair " << i;
    }
}

std::vector<ShapeCase> team_cases() {
    std::mt19937 rng(31);
    Cloud grid;
    for (int i = 0; i < 125; ++i) grid.push_back({double(i % 5), double(i / 5 % 5), double(i / 25)});
    return {
        {"sphere", sphere(rng, 400, 0.02), 0.35, 2},
        {"torus", torus(rng, 300), 0.9, 2},
        {"grid_5x5x5", grid, 1.8, 3},
        {"sphere_dim3", sphere(rng, 120, 0.0), 0.6, 3},
    };
}

}  // namespace

TEST(CohomologyReducer, SameListForEveryTeam) {
    // Thresholds of 0 put every phase on the team, however small the input:
    // the list, order included, must not change with the team size.
    for (const ShapeCase& c : team_cases()) {
        std::vector<double> flat;
        for (const auto& p : c.points) flat.insert(flat.end(), p.begin(), p.end());
        const std::size_t dim = c.points[0].size();
        const auto run = [&](double team_steps, const detail::ParallelThresholds& thresholds,
                             detail::ReducerKeys keys) {
            const auto graph =
                vorta::persistence::build_radius_graph(flat.data(), dim, c.points.size(), c.radius, team_steps);
            return detail::compute_rips_cohomology_with_keys(graph, c.max_dim, c.radius, keys, thresholds).pairs;
        };
        for (const auto keys : {detail::ReducerKeys::AUTO, detail::ReducerKeys::WIDE, detail::ReducerKeys::ROWS}) {
            const Pairs alone = with_threads(1, [&] { return run(vorta::persistence::kTeamSteps, {}, keys); });
            for (const int threads : {1, 3, 8}) {
                const Pairs team = with_threads(threads, [&] { return run(0.0, {0.0}, keys); });
                expect_identical(team, alone, std::string(c.name) + " threads " + std::to_string(threads));
            }
        }
        EXPECT_EQ(oracle_difference(make_rips_input(c.points, c.radius), c.max_dim), "") << c.name;
    }
}

namespace {

// A centre and points around it at distance 1 (the enclosing radius), with
// neighbours on the circle as far apart as 1 + 3e-7 or 1 + 6e-7: lengths
// just above the enclosing radius whose keys round like it, or one step up.
Cloud centre_and_near_chords() {
    Cloud points = {{0.0, 0.0}};
    double angle = 0.0;
    for (int i = 0; i < 9; ++i) {
        points.push_back({std::cos(angle), std::sin(angle)});
        const double chord = 1.0 + (i % 3 == 0 ? 3e-7 : i % 3 == 1 ? 6e-7 : -2e-7);
        angle += 2.0 * std::asin(chord / 2.0);
    }
    return points;
}

// A radius at or above the enclosing radius: +inf, the enclosing radius, or
// between it and the longest edge.
double radius_at_or_above_centre(const RipsInput& all, std::mt19937& rng) {
    double enclosing = inf;
    double longest = 0.0;
    for (std::int32_t i = 0; i < all.n; ++i) {
        double far = 0.0;
        for (std::int32_t j = 0; j < all.n; ++j) {
            if (j != i) far = std::max(far, all.lengths[static_cast<std::size_t>(i * all.n + j)]);
        }
        enclosing = std::min(enclosing, far);
        longest = std::max(longest, far);
    }
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    if (u < 0.4) return inf;
    if (u < 0.6) return enclosing;
    return enclosing + (u - 0.6) / 0.4 * (longest - enclosing);
}

}  // namespace

TEST(CohomologyReducer, ConeCutKeepsEveryPair) {
    // Above the enclosing radius the complex is a cone: leaving it out must
    // change no pair, no value and no place in the list.
    std::mt19937 rng(20261217);
    for (int trial = 0; trial < 240; ++trial) {
        const std::int32_t max_dim = trial % 4;
        Cloud points;
        if (trial % 4 == 0) {
            points = centre_and_near_chords();
        } else if (trial % 4 == 1) {
            points = sphere(rng, max_dim <= 1 ? 60 : max_dim == 2 ? 30 : 16, 0.05);
        } else {
            // Uniform in the plane, or a small integer grid full of ties.
            const int n = std::uniform_int_distribution<int>(4, max_dim <= 1 ? 40 : max_dim == 2 ? 28 : 16)(rng);
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            std::uniform_int_distribution<int> small(0, 3);
            for (int i = 0; i < n; ++i) {
                if (trial % 4 == 2) {
                    points.push_back({unit(rng), unit(rng)});
                } else {
                    points.push_back({double(small(rng)), double(small(rng)), double(small(rng))});
                }
            }
        }
        const double radius_at_scale_one = radius_at_or_above_centre(make_rips_input(points, inf), rng);
        // Also where keys hold lengths exactly, and where every length rounds
        // below the noise floor (the whole complex then ties, which is slow on
        // the larger clouds): the cut is then the enclosing radius itself.
        for (const double scale : {1.0, 0x1p40, 3e-6}) {
            if (scale != 1.0 && (trial % 3 != 0 || (scale < 1.0 && points.size() > 30))) continue;
            Cloud scaled = points;
            for (auto& p : scaled) {
                for (auto& x : p) x *= scale;
            }
            const double radius = radius_at_scale_one * scale;
            const RipsInput in = make_rips_input(scaled, radius);
            const auto graph = vorta::persistence::radius_graph_from_lists(in.adjacency, in.edge_lengths);
            for (const bool wide : {false, true}) {
                const auto keys = wide ? detail::ReducerKeys::WIDE : detail::ReducerKeys::AUTO;
                const Pairs cut =
                    detail::compute_rips_cohomology_with_keys(graph, max_dim, radius, keys, {}, detail::ConeCut::CUT)
                        .pairs;
                const Pairs whole =
                    detail::compute_rips_cohomology_with_keys(graph, max_dim, radius, keys, {}, detail::ConeCut::KEEP)
                        .pairs;
                expect_identical(cut, whole,
                                 "trial " + std::to_string(trial) + " scale " + std::to_string(scale) + " radius " +
                                     std::to_string(radius) + (wide ? " wide" : " narrow"));
            }
        }
    }
}

// Where every length rounds below the noise floor the keys hold the lengths
// themselves, so that they do not all tie: dimensions 0 and 1 come out as with
// rounded keys, to the bit and in order; above, the same number of essential
// classes and no finite pair; and the clique complex's pairs throughout.
TEST(CohomologyReducer, LengthsBelowTheNoiseFloorKeepTheirClasses) {
    const auto check = [](const RipsInput& in, std::int32_t max_dim, const std::string& label) {
        Pairs low[2];
        std::vector<int> essential(static_cast<std::size_t>(max_dim) + 1, 0);
        for (const int run : {0, 1}) {
            const auto keys = run == 0 ? detail::ReducerKeys::AUTO : detail::ReducerKeys::WIDE;
            for (const auto& p : reduce(in, max_dim, keys).pairs) {
                if (p.dimension <= 1) {
                    low[run].push_back(p);
                    continue;
                }
                EXPECT_EQ(p.death, inf) << label;
                essential[static_cast<std::size_t>(p.dimension)] += run == 0 ? 1 : -1;
            }
        }
        expect_identical(low[0], low[1], label);
        EXPECT_EQ(essential, std::vector<int>(essential.size(), 0)) << label;
        EXPECT_EQ(oracle_difference(in, max_dim), "") << label;
    };
    std::mt19937 rng(20261222);
    for (int trial = 0; trial < 90; ++trial) {
        const std::int32_t max_dim = 1 + trial % 3;
        const RipsInput in = random_input(rng, (trial / 3) % 2 == 1, max_dim, trial % 2 == 0 ? 1e-7 : 1e-100);
        check(in, max_dim, "trial " + std::to_string(trial));
    }
    // Shapes with essential classes in dimensions 1 and 2.
    for (const auto& c : shape_cases()) {
        Cloud tiny = c.points;
        for (auto& p : tiny) {
            for (auto& x : p) x *= 1e-7;
        }
        check(make_rips_input(tiny, c.radius * 1e-7), c.max_dim, c.name);
    }
}
