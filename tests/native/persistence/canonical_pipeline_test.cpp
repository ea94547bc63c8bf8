#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "persistence/canonical_pipeline.hpp"

using namespace vorta::persistence;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

PersistenceOptions with_radius_tol(double radius, double tol) {
    PersistenceOptions o;
    o.max_radius = radius;
    o.error_tolerance = tol;
    return o;
}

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
    const std::vector<double> bad_points{nan_v};
    for (const auto& c : cases) {
        const auto r = validate_persistence_options(with_radius_tol(c.radius, c.tol));
        EXPECT_EQ(r.code(), ErrorCode::INVALID_INPUT);
        EXPECT_FALSE(r.has_value());
        EXPECT_EQ(r.message(), c.message);
        // Options are checked before the points.
        EXPECT_EQ(compute_canonical_persistence(bad_points, 0, with_radius_tol(c.radius, c.tol)).message(), c.message);
    }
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
    EXPECT_EQ(validate_persistence_points(std::vector<double>{-0.0, 5e-324}, 2).code(), ErrorCode::SUCCESS);
}

// What no Vietoris–Rips path accepts is refused up front, never answered
// with an empty success; the variants that cap max_dim still cap it.
TEST(CanonicalPipeline, RefusesWhatTheRipsCheckRefuses) {
    PersistenceOptions o;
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

    const auto big = compute_canonical_persistence(std::vector<double>{0, 0, 1e200, 0}, 2, PersistenceOptions{});
    EXPECT_EQ(big.code(), ErrorCode::INVALID_INPUT);
    EXPECT_EQ(big.message(), "point coordinates must be at most 2.370187977027294e+153 in magnitude in dimension 2");
    EXPECT_TRUE(compute_canonical_persistence(std::vector<double>{0, 0, 1e150, 0}, 2, PersistenceOptions{}).ok());
}

}  // namespace
