/*
 * Tests the landmark route of the Rips persistence engine. LandmarkComplex builds a radius-limited
 * clique complex on a chosen subset of point indices, and compute_rips_landmark picks landmarks
 * and returns a diagram. Small hand-checked clouds pin simplex counts, filtration values, vertex
 * ids and the inclusive radius. Random clouds compare diagrams with a clique-complex oracle and
 * with the GENERAL strategy, within stated tolerances. Larger clouds check the landmark count,
 * bit-identical results through the dispatcher and for any OpenMP team size, the handoff of a
 * 1100-point cloud to the dense path, and the exact message for each refused input.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "persistence/complex/exact_persistence_engine.hpp"
#include "persistence/rips/engine_only_paths/landmark_complex.hpp"
#include "persistence/rips/engine_only_paths/landmark_selection.hpp"
#include "persistence/rips/engine_only_paths/rips_dense_path.hpp"
#include "persistence/rips/engine_only_paths/rips_landmark_path.hpp"
#include "persistence/rips/rips_dispatch.hpp"
#include "tests/native/support/clique_complex_oracle.hpp"
#include "tests/native/support/clouds.hpp"
#include "tests/native/support/invalid_argument_message.hpp"

using namespace vorta::persistence;
using vorta::testing::diagram_difference;
using vorta::testing::uniform_cloud;
using vorta::testing::without_short_pairs;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Gathers the rows named by picks from the flat row-major buffer, in picks order and d values
// each; for d = 2 and pick 3 it copies flat[6] and flat[7].
std::vector<std::vector<double>> rows_of(const std::vector<double>& flat, std::size_t d,
                                         const std::vector<std::uint64_t>& picks) {
    std::vector<std::vector<double>> rows;
    for (const auto i : picks) rows.emplace_back(flat.begin() + i * d, flat.begin() + (i + 1) * d);
    return rows;
}

// Inverse of rows_of: concatenates the rows back into one row-major buffer, so a landmark subset
// can be passed to the flat-buffer entry points.
std::vector<double> flat_of(const std::vector<std::vector<double>>& rows) {
    std::vector<double> flat;
    for (const auto& r : rows) flat.insert(flat.end(), r.begin(), r.end());
    return flat;
}

// Strategy defaults to LANDMARK, so dispatcher calls in this file reach the landmark path unless
// GENERAL is passed.
PersistenceEngineConfig config_of(std::uint64_t max_dim, double radius,
                                  RipsStrategy strategy = RipsStrategy::LANDMARK) {
    PersistenceEngineConfig config;
    config.max_dim = max_dim;
    config.max_radius = radius;
    config.strategy = strategy;
    return config;
}

// Field by field: the record has padding.
bool same_bits(const std::vector<PersistencePair>& a, const std::vector<PersistencePair>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Doubles compare by bytes, so two equal NaNs match while 0.0 and -0.0 do not; this makes
        // the check bit-level identity rather than numeric equality.
        if (std::memcmp(&a[i].birth, &b[i].birth, sizeof(double)) != 0 ||
            std::memcmp(&a[i].death, &b[i].death, sizeof(double)) != 0 || a[i].dimension != b[i].dimension ||
            a[i].birth_index != b[i].birth_index || a[i].death_index != b[i].death_index)
            return false;
    }
    return true;
}

// Only the dimension must be non-decreasing; the order within one dimension is not checked.
bool ordered_by_dimension(const std::vector<PersistencePair>& pairs) {
    return std::is_sorted(pairs.begin(), pairs.end(),
                          [](const PersistencePair& a, const PersistencePair& b) { return a.dimension < b.dimension; });
}

// Builds into a fresh SimplicialComplex and returns its simplices in filtration order under a
// default DeterminismContract. Refusal tests wrap the whole expression, so a throw from either the
// constructor or build counts.
std::vector<FilteredSimplex> built(const LandmarkComplex& landmarks) {
    SimplicialComplex complex;
    landmarks.build(complex);
    return complex.filtered_simplices(DeterminismContract{});
}

// Scoped guard that sets the OpenMP default team size and restores the previous one on scope exit,
// even when an ASSERT returns early.
struct ThreadCount {
    explicit ThreadCount(int threads) : saved(omp_get_max_threads()) { omp_set_num_threads(threads); }
    ~ThreadCount() { omp_set_num_threads(saved); }
    int saved;
};

}  // namespace

TEST(LandmarkComplex, UnitSquare) {
    const std::vector<double> square{0, 0, 1, 0, 1, 1, 0, 1};
    struct Case {
        double radius;
        std::size_t per_size[5];  // simplices of 1 .. 4 vertices, index 0 unused
    };
    // At radius 1.5 the diagonals, of length sqrt 2 ≈ 1.414, are in: 4 vertices, 6 edges, 4
    // triangles and the tetrahedron. At 1.2 only the 4 unit sides join, so no triangle closes.
    for (const Case c : {Case{1.5, {0, 4, 6, 4, 1}}, Case{1.2, {0, 4, 4, 0, 0}}}) {
        const auto simplices = built(LandmarkComplex(square, 2, {0, 1, 2, 3}, 2, c.radius));
        std::size_t count[5] = {};
        for (const auto& s : simplices) {
            const std::size_t size = s.simplex.size();
            ++count[size];
            // Every simplex of three or more vertices contains a diagonal, so its filtration is
            // sqrt 2; vertices enter at 0.
            const double expected = size == 1 ? 0.0 : size > 2 ? std::sqrt(2.0) : 0.0;
            if (size == 2) {
                const auto& v = s.simplex.vertices;
                // The vertices go 0, 1, 2, 3 around the square, so an even index gap (0-2 or 1-3)
                // is a diagonal of length sqrt 2 and an odd gap is a side of length 1.
                EXPECT_EQ(s.filtration, (v[1] - v[0]) % 2 == 0 ? std::sqrt(2.0) : 1.0);
            } else {
                EXPECT_EQ(s.filtration, expected);
            }
        }
        for (std::size_t k = 1; k <= 4; ++k)
            EXPECT_EQ(count[k], c.per_size[k]) << "radius " << c.radius << " size " << k;
    }
}

TEST(LandmarkComplex, VertexIdsAreThePointIndicesAndRadiusIsInclusive) {
    // Points on a line at 5, 0, 9 and 1; landmarks 3 and 1 sit at 1 and 0, exactly distance 1
    // apart.
    const std::vector<double> line{5.0, 0.0, 9.0, 1.0};
    auto simplices = built(LandmarkComplex(line, 1, {3, 1}, 1, 1.0));
    ASSERT_EQ(simplices.size(), 3u);
    // The edge holds the point indices in ascending order, not the landmark positions 0 and 1.
    EXPECT_EQ(simplices[2].simplex.vertices, (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(simplices[2].filtration, 1.0);
    // One ulp below the distance drops the edge and leaves the two vertices, which shows that the
    // radius test is <=.
    simplices = built(LandmarkComplex(line, 1, {3, 1}, 1, std::nextafter(1.0, 0.0)));
    EXPECT_EQ(simplices.size(), 2u);
}

TEST(LandmarkComplex, RefusesInputNoPathAccepts) {
    const std::vector<double> square{0, 0, 1, 0, 1, 1, 0, 1};
    // The largest accepted coordinate magnitude; the next double above it is refused.
    const double bound = 0.25 * std::sqrt(DBL_MAX / 2.0);
    std::vector<double> too_large = square;
    too_large[3] = std::nextafter(bound, inf);
    std::vector<double> nan_point = square;
    nan_point[6] = std::nan("");
    const std::vector<double> ragged(square.begin(), square.end() - 1);
    // Each call carries one fault: landmark index 4 past the 4 points, d = 0, 7 values for d = 2,
    // an oversized coordinate, a NaN, max_dim of 2^31, and then a radius that is infinite,
    // negative or NaN.
    EXPECT_THROW(built(LandmarkComplex(square, 2, {0, 4}, 2, 1.5)), std::invalid_argument);
    EXPECT_THROW(built(LandmarkComplex(square, 0, {0, 1}, 2, 1.5)), std::invalid_argument);
    EXPECT_THROW(built(LandmarkComplex(ragged, 2, {0, 1}, 2, 1.5)), std::invalid_argument);
    EXPECT_THROW(built(LandmarkComplex(too_large, 2, {0, 1}, 2, 1.5)), std::invalid_argument);
    EXPECT_THROW(built(LandmarkComplex(nan_point, 2, {0, 1}, 2, 1.5)), std::invalid_argument);
    EXPECT_THROW(built(LandmarkComplex(square, 2, {0, 1}, 2147483648ULL, 1.5)), std::invalid_argument);
    for (const double radius : {inf, -0.5, std::nan("")})
        EXPECT_THROW(built(LandmarkComplex(square, 2, {0, 1}, 2, radius)), std::invalid_argument) << radius;
    // max_dim 2^31 - 1 is accepted. Landmarks 0 and 3 at (0,0) and (0,1) lie 1 apart, giving two
    // vertices and one edge.
    EXPECT_EQ(built(LandmarkComplex(square, 2, {0, 3}, 2147483647ULL, 1.5)).size(), 3u);
}

// One random-cloud case: point count, dimension, radius and top homology dimension.
struct ComplexCase {
    std::size_t n, d;
    double radius;
    std::uint64_t max_dim;
};

class LandmarkComplexPersistence : public ::testing::TestWithParam<ComplexCase> {};

// All points as landmarks, in shuffled order: the clique complex of the whole
// cloud. A subset: the Vietoris–Rips diagram of the subcloud.
TEST_P(LandmarkComplexPersistence, MatchesCliqueComplexOfTheLandmarks) {
    const auto& c = GetParam();
    const auto cloud = uniform_cloud(c.n, c.d, static_cast<unsigned>(c.n * 7 + c.max_dim));
    std::vector<std::uint64_t> order(c.n);
    for (std::size_t i = 0; i < c.n; ++i) order[i] = i;
    // The fixed seed 3 keeps the order repeatable; shuffling checks that the complex does not
    // depend on landmark order.
    std::shuffle(order.begin(), order.end(), std::mt19937(3));

    SimplicialComplex complex;
    LandmarkComplex(cloud, c.d, order, c.max_dim, c.radius).build(complex);
    auto pairs = compute_exact_persistence(complex, c.max_dim).pairs;
    // The oracle receives the landmark rows in the same shuffled order.
    const auto reference = vorta::testing::clique_complex_persistence(
        vorta::testing::make_rips_input(rows_of(cloud, c.d, order), c.radius), static_cast<std::int32_t>(c.max_dim));
    // Pairs shorter than 1e-9 are dropped on both sides before matching within 1e-12.
    EXPECT_EQ(diagram_difference(without_short_pairs(pairs, 1e-9), without_short_pairs(reference, 1e-9), 1e-12), "");
    // Guards against a vacuous match: for max_dim above 0 the reference must hold a
    // positive-dimension feature lasting more than 1e-3.
    if (c.max_dim > 0) {
        EXPECT_TRUE(std::any_of(reference.begin(), reference.end(), [](const PersistencePair& p) {
            return p.dimension > 0 && p.death - p.birth > 1e-3;
        })) << "the cloud shows no loop";
    }

    // The first half of the shuffled order, for example 20 of 40 points.
    const std::vector<std::uint64_t> subset(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(c.n / 2));
    SimplicialComplex partial;
    LandmarkComplex(cloud, c.d, subset, c.max_dim, c.radius).build(partial);
    const auto sub_pairs = compute_exact_persistence(partial, c.max_dim).pairs;
    const auto sub_general = compute_rips_persistence(flat_of(rows_of(cloud, c.d, subset)), c.d,
                                                      config_of(c.max_dim, c.radius, RipsStrategy::GENERAL));
    // The 2e-6 tolerance allows for rounding on the general path.
    EXPECT_EQ(diagram_difference(without_short_pairs(sub_pairs), without_short_pairs(sub_general), 2e-6), "");
}

INSTANTIATE_TEST_SUITE_P(Clouds, LandmarkComplexPersistence,
                         ::testing::Values(ComplexCase{40, 2, 0.3, 1}, ComplexCase{36, 3, 0.5, 2},
                                           ComplexCase{30, 2, 0.4, 0}, ComplexCase{24, 4, 0.9, 3}),
                         [](const ::testing::TestParamInfo<ComplexCase>& info) {
                             // Names such as n40_d2_max_dim1; each case has a distinct n, so the
                             // names stay unique.
                             std::string name = "n";
                             name += std::to_string(info.param.n) + "_d" + std::to_string(info.param.d);
                             return name + "_max_dim" + std::to_string(info.param.max_dim);
                         });

// Distinct points and radius 0: every landmark is an essential component, so
// the pair count is the landmark count.
TEST(LandmarkPath, LandmarkCount) {
    struct Case {
        std::size_t n;
        std::uint64_t given, expected;
    };
    // given = 0 lets the path choose the count, expected to be 500 for 10001 points and 1000 for
    // 20001; a positive given is used as is.
    for (const Case c : {Case{10001, 0, 500}, Case{20001, 0, 1000}, Case{10001, 7, 7}}) {
        const auto cloud = uniform_cloud(c.n, 2, static_cast<unsigned>(c.n));
        // Radius 0 adds no edge between distinct points, so every landmark is an unmatched
        // dimension-0 class that dies at infinity.
        const auto pairs = compute_rips_landmark(cloud, 2, config_of(1, 0.0), c.given);
        ASSERT_EQ(pairs.size(), c.expected) << c.n;
        for (const auto& p : pairs) {
            EXPECT_EQ(p.dimension, 0);
            EXPECT_EQ(p.death, inf);
        }
    }
    // The dispatcher reaches the path for LANDMARK with a count of its choosing.
    const auto cloud = uniform_cloud(10001, 2, 10001);
    // config_of defaults to LANDMARK, and the dispatcher reaches the same 500 as given = 0.
    EXPECT_EQ(compute_rips_persistence(cloud, 2, config_of(0, 0.0)).size(), 500u);
}

TEST(LandmarkPath, AgreesWithGeneralPathOnTheLandmarks) {
    const std::size_t n = 10001, d = 2;
    const auto cloud = uniform_cloud(n, d, 77);
    for (const std::uint64_t max_dim : {0ULL, 1ULL, 2ULL}) {
        const auto config = config_of(max_dim, 0.09);
        const auto pairs = compute_rips_landmark(cloud, d, config, 0);
        ASSERT_FALSE(pairs.empty());
        EXPECT_TRUE(ordered_by_dimension(pairs));
        // The last pair has the highest dimension, and that dimension must not exceed max_dim.
        EXPECT_LE(pairs.back().dimension, static_cast<std::int32_t>(max_dim));

        // Rebuilds the expected landmark set by MAX_MIN with 500 points, the selection the path
        // should make with given = 0, and passes only those rows to the general path.
        const auto landmarks = select_landmarks(cloud, d, n, 500, LandmarkStrategy::MAX_MIN);
        const auto general = compute_rips_persistence(flat_of(rows_of(cloud, d, landmarks)), d,
                                                      config_of(max_dim, 0.09, RipsStrategy::GENERAL));
        EXPECT_EQ(diagram_difference(without_short_pairs(pairs), without_short_pairs(general), 2e-6), "")
            << "max_dim " << max_dim;

        // Same pairs in the same order on every run, through the dispatcher
        // and for any OpenMP team size.
        EXPECT_TRUE(same_bits(compute_rips_persistence(cloud, d, config), pairs));
        // Forces one thread for the rest of this iteration; the guard restores the team size
        // before the next max_dim.
        ThreadCount one(1);
        EXPECT_TRUE(same_bits(compute_rips_landmark(cloud, d, config, 0), pairs));
    }
}

TEST(LandmarkPath, AtMostTenThousandPointsTakeTheDensePath) {
    // 1100 points: both an automatic count and a given count of 7 must reproduce the dense path's
    // exact bits.
    const auto cloud = uniform_cloud(1100, 2, 12);
    const auto config = config_of(1, 0.05);
    const auto dense = compute_rips_dense(cloud, 2, config);
    ASSERT_FALSE(dense.empty());
    EXPECT_TRUE(same_bits(compute_rips_landmark(cloud, 2, config, 0), dense));
    EXPECT_TRUE(same_bits(compute_rips_landmark(cloud, 2, config, 7), dense));
}

TEST(LandmarkPath, RefusesInputNamingTheLimit) {
    // large has 10001 points, so the landmark path proper runs; small has 600.
    const auto large = uniform_cloud(10001, 2, 5);
    const auto small = uniform_cloud(600, 2, 6);
    auto nan_point = large;
    // Index 20000 is the first coordinate of the last point.
    nan_point[20000] = std::nan("");
    auto far_point = large;
    far_point[20000] = 1e200;
    // One value short of a multiple of 2.
    const std::span<const double> ragged = std::span<const double>(large).first(large.size() - 1);
    struct Case {
        std::span<const double> points;
        std::uint64_t d;
        PersistenceEngineConfig config;
        const char* message;
    };
    // Each case has one fault, and the messages show which check wins; for example, an infinite
    // radius is reported for the 600-point cloud too.
    const Case cases[] = {
        {large, 2, config_of(1, inf), "persistence max_radius must be finite on the dense and landmark paths"},
        {small, 2, config_of(1, inf), "persistence max_radius must be finite on the dense and landmark paths"},
        {large, 2, config_of(1, std::nan("")), "persistence max_radius must be finite and non-negative"},
        {large, 2, config_of(1, -1.0), "persistence max_radius must be non-negative"},
        {large, 2, config_of(2147483648ULL, 0.1), "persistence max_dim must be at most 2147483647"},
        {large, 0, config_of(1, 0.1), "point dimension must be positive"},
        {{}, 2, config_of(1, 0.1), "point buffer must not be empty"},
        {ragged, 2, config_of(1, 0.1), "point buffer size must be divisible by point dimension"},
        {nan_point, 2, config_of(1, 0.1), "point coordinates must be finite"},
        {far_point, 2, config_of(1, 0.1),
         "point coordinates must be at most 2.370187977027294e+153 in magnitude in dimension 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(invalid_argument_message([&] { compute_rips_landmark(c.points, c.d, c.config, 0); }), c.message);
}
