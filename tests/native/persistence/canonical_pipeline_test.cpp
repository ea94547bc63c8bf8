/*
 * Tests the canonical persistence pipeline from input checks to finished diagrams. It covers the
 * exact messages of the option and point checks and which check fires first, and inputs the Rips
 * check refuses. It also covers the diagnostics of a finished result, the noise and approximation
 * filters, the max_dim caps of the ph4, ph5 and ph6 variants, and how a reducer failure is
 * reported. Each test passes a flat coordinate buffer, a point dimension and options to
 * compute_canonical_persistence or a variant. The variants share one signature, so loops and the
 * PersistenceFn lambda can call any of them interchangeably.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "persistence/canonical_pipeline.hpp"
#include "persistence/rips/rips_dispatch.hpp"

using namespace vorta::persistence;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

// Only max_radius and error_tolerance differ from the defaults, so each case changes just the two
// fields the option checks read.
PersistenceOptions with_radius_tol(double radius, double tol) {
    PersistenceOptions o;
    o.max_radius = radius;
    o.error_tolerance = tol;
    return o;
}

// When radius and tolerance are both NaN the radius message is expected, so radius is checked
// before tolerance; -1.0 gets the shorter non-negative message while NaN and -inf get the finite
// one.
TEST(CanonicalChecks, OptionMessagesInOrder) {
    struct Case {
        double radius, tol;
        const char* message;
    };
    const Case cases[] = {
        {nan_v, 1e-12, "persistence max_radius must be finite and non-negative"},
        {-inf, 1e-12, "persistence max_radius must be finite and non-negative"},
        {-1.0, 1e-12, "persistence max_radius must be non-negative"},
        {nan_v, nan_v, "persistence max_radius must be finite and non-negative"},
        {1.0, inf, "persistence error_tolerance must be finite and non-negative"},
        {1.0, -1e-9, "persistence error_tolerance must be finite and non-negative"},
        {1.0, nan_v, "persistence error_tolerance must be finite and non-negative"},
    };
    // A NaN point would fail the point check, so getting the option message from the full pipeline
    // shows options are checked first.
    const std::vector<double> bad_points{nan_v};
    for (const auto& c : cases) {
        const auto r = validate_persistence_options(with_radius_tol(c.radius, c.tol));
        EXPECT_EQ(r.code(), ErrorCode::INVALID_INPUT);
        EXPECT_FALSE(r.has_value());
        EXPECT_EQ(r.message(), c.message);
        // Options are checked before the points.
        EXPECT_EQ(compute_canonical_persistence(bad_points, 0, with_radius_tol(c.radius, c.tol)).message(), c.message);
    }
    // Negative zero passes as non-negative and infinity is an accepted radius; a successful option
    // check carries an empty pairs list.
    for (double radius : {-0.0, 0.0, inf}) {
        const auto r = validate_persistence_options(with_radius_tol(radius, -0.0));
        EXPECT_EQ(r.code(), ErrorCode::SUCCESS);
        EXPECT_TRUE(r.has_value());
        EXPECT_TRUE(r.value().pairs.empty());
    }
}

TEST(CanonicalChecks, PointMessagesInOrder) {
    struct Case {
        std::vector<double> points;
        std::size_t dimension;
        const char* message;
    };
    // The cases fire checks in order: dimension 0 beats a NaN coordinate, an empty buffer is
    // reported before anything else, and five values in dimension 2 report divisibility before
    // their NaN.
    const Case cases[] = {
        {{nan_v}, 0, "point dimension must be positive"},
        {{}, 2, "point buffer must not be empty"},
        {{nan_v, 1, 2, 3, 4}, 2, "point buffer size must be divisible by point dimension"},
        {{0, 1, nan_v, 3}, 2, "point coordinates must be finite"},
        {{0, 1, 2, -inf}, 2, "point coordinates must be finite"},
    };
    for (const auto& c : cases) {
        const auto r = compute_canonical_persistence(c.points, c.dimension, PersistenceOptions{});
        EXPECT_EQ(r.code(), ErrorCode::INVALID_INPUT);
        EXPECT_EQ(r.message(), c.message);
        EXPECT_EQ(validate_persistence_points(c.points, c.dimension).message(), c.message);
    }
    // Negative zero and the smallest subnormal are finite, so they pass.
    EXPECT_EQ(validate_persistence_points(std::vector<double>{-0.0, 5e-324}, 2).code(), ErrorCode::SUCCESS);
}

// What no Vietoris–Rips path accepts is refused up front, never answered
// with an empty success; the variants that cap max_dim still cap it.
TEST(CanonicalPipeline, RefusesWhatTheRipsCheckRefuses) {
    PersistenceOptions o;
    // This is 2^31, one past the largest int32 value; the two uncapped entry points refuse it,
    // while ph4 to ph6 succeed because they cap max_dim first.
    o.max_dim = 2147483648ULL;
    const std::vector<double> two{0, 0, 1, 0};
    for (const auto fn : {compute_canonical_persistence, canonical_cohomology}) {
        const auto r = fn(two, 2, o);
        EXPECT_EQ(r.code(), ErrorCode::INVALID_INPUT);
        EXPECT_EQ(r.message(), "persistence max_dim must be at most 2147483647");
    }
    for (const auto fn : {canonical_ph4, canonical_ph5, canonical_ph6}) EXPECT_TRUE(fn(two, 2, o).ok());
    o.max_dim = 2147483647ULL;
    EXPECT_TRUE(compute_canonical_persistence(two, 2, o).ok());

    // A coordinate of 1e200 is over the magnitude limit given in the message for dimension 2,
    // while 1e150 is under it and succeeds.
    const auto big = compute_canonical_persistence(std::vector<double>{0, 0, 1e200, 0}, 2, PersistenceOptions{});
    EXPECT_EQ(big.code(), ErrorCode::INVALID_INPUT);
    EXPECT_EQ(big.message(), "point coordinates must be at most 2.370187977027294e+153 in magnitude in dimension 2");
    EXPECT_TRUE(compute_canonical_persistence(std::vector<double>{0, 0, 1e150, 0}, 2, PersistenceOptions{}).ok());
}

TEST(CanonicalPipeline, TwoFarPoints) {
    // The two points are 5 apart, and under default options the test expects them never to merge:
    // two dimension-0 classes born at 0 that never die, with birth_index and death_index both -1.
    const std::vector<double> pts{0, 0, 3, 4};
    const auto r = compute_canonical_persistence(pts, 2, PersistenceOptions{});
    ASSERT_EQ(r.code(), ErrorCode::SUCCESS);
    const auto& v = r.value();
    ASSERT_EQ(v.pairs.size(), 2u);
    for (const auto& p : v.pairs) {
        EXPECT_EQ(p.birth, 0.0);
        EXPECT_EQ(p.death, inf);
        EXPECT_EQ(p.dimension, 0);
        EXPECT_EQ(p.birth_index, -1);
        EXPECT_EQ(p.death_index, -1);
    }
    EXPECT_EQ(v.betti_numbers, std::vector<std::uint64_t>{2});
    EXPECT_EQ(v.operations, 2u);
    EXPECT_EQ(v.pair_count, 2u);
    EXPECT_EQ(v.memory_bytes, 96u);
    EXPECT_EQ(v.backend, 0);
    EXPECT_EQ(v.mode, 0);
    EXPECT_FALSE(v.approximation_applied);
    EXPECT_EQ(v.approximation_tolerance, 1e-12);
    EXPECT_GE(v.elapsed_ms, 0.0);

    // canonical_cohomology reports backend 1 where compute_canonical_persistence reports 0, with
    // the same two pairs.
    const auto c = canonical_cohomology(pts, 2, PersistenceOptions{});
    EXPECT_EQ(c.value().backend, 1);
    EXPECT_EQ(c.value().pairs.size(), 2u);
}

TEST(CanonicalPipeline, NoiseFilterDropsZeroLengthPairs) {
    const std::vector<double> pts(8, 0.0);  // four coincident points
    // The zero-length pairs of dimensions 1 and 2 are below every path's noise floor.
    for (const RipsStrategy strategy : {RipsStrategy::SMALL, RipsStrategy::GENERAL}) {
        PersistenceEngineConfig config;
        config.strategy = strategy;
        const auto raw = compute_rips_persistence(pts, 2, config);
        ASSERT_EQ(raw.size(), 1u);
        EXPECT_EQ(raw[0].death, inf);
    }
    const auto r = compute_canonical_persistence(pts, 2, PersistenceOptions{});
    ASSERT_EQ(r.value().pairs.size(), 1u);
    EXPECT_EQ(r.value().pairs[0].death, inf);
    EXPECT_EQ(r.value().betti_numbers, std::vector<std::uint64_t>{1});
}

// The single finite pair has length 0.5; APPROX drops it only when the tolerance is strictly above
// 0.5, and EXACT keeps it even at 0.6.
TEST(CanonicalPipeline, ApproxFilterIsStrict) {
    const std::vector<double> pts{0, 0, 0.5, 0};
    PersistenceOptions o;
    o.mode = PersistenceMode::APPROX;
    o.error_tolerance = 0.6;
    const auto dropped = compute_canonical_persistence(pts, 2, o);
    ASSERT_EQ(dropped.value().pairs.size(), 1u);
    EXPECT_EQ(dropped.value().pairs[0].death, inf);
    EXPECT_TRUE(dropped.value().approximation_applied);
    o.error_tolerance = 0.5;
    EXPECT_EQ(compute_canonical_persistence(pts, 2, o).value().pairs.size(), 2u);
    o.mode = PersistenceMode::EXACT;
    o.error_tolerance = 0.6;
    EXPECT_EQ(compute_canonical_persistence(pts, 2, o).value().pairs.size(), 2u);
}

TEST(CanonicalPipeline, VariantsCapMaxDim) {
    // Cross-polytope in R^6: its clique complex at radius 1.5 is a 5-sphere.
    std::vector<double> pts(12 * 6, 0.0);
    // Points +e_i and -e_i: any two non-antipodal points are about 1.414 apart, under the 1.5
    // radius, and antipodes are 2 apart, so only antipodal pairs stay unlinked.
    for (std::size_t i = 0; i < 6; ++i) {
        pts[i * 6 + i] = 1.0;
        pts[(i + 6) * 6 + i] = -1.0;
    }
    PersistenceOptions o;
    o.max_radius = 1.5;
    o.max_dim = 7;
    // Returns the highest dimension among the returned pairs, or -1 if there are none.
    auto top = [&](PersistenceFn fn) {
        int t = -1;
        const auto r = fn(pts, 6, o);
        for (const auto& p : r.value().pairs) t = std::max(t, p.dimension);
        return t;
    };
    EXPECT_EQ(top(canonical_ph4), 0);  // the sphere's class lives in dimension 5 only
    EXPECT_EQ(top(canonical_ph5), 5);
    EXPECT_EQ(top(canonical_ph6), 5);
    // One component and a single class in dimension 5, with none in dimensions 1 to 4.
    EXPECT_EQ(compute_canonical_persistence(pts, 6, o).value().betti_numbers,
              (std::vector<std::uint64_t>{1, 0, 0, 0, 0, 1}));
}

TEST(CanonicalPipeline, ReducerFailureBecomesComputationFailed) {
    // C(100, 42) does not fit 64 bits: the reducer refuses, the pipeline reports it.
    std::vector<double> pts(100 * 2);
    // The points are (0,1), (2,3), ... (198,199), all distinct; with infinite radius every subset
    // of them is a simplex.
    for (std::size_t i = 0; i < pts.size(); ++i) pts[i] = static_cast<double>(i);
    PersistenceOptions o;
    o.max_dim = 40;
    o.max_radius = inf;
    const auto r = compute_canonical_persistence(pts, 2, o);
    EXPECT_EQ(r.code(), ErrorCode::COMPUTATION_FAILED);
    EXPECT_FALSE(r.has_value());
    // Only a substring of the message is matched; the full message is printed if the check fails.
    EXPECT_NE(r.message().find("cannot index simplices"), std::string::npos) << r.message();
}

}  // namespace
