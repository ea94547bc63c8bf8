/*
 * Tests the point-validation helpers: check_point_span, safe_distance_limit, check_safe_range,
 * check_all_finite, checked_size_product, checked_square_size and check_finite_result. Each error
 * message begins with a name supplied by the caller. check_point_span checks in a fixed order:
 * shape overflow, then span length, then finiteness and safe range over the first rows * dim
 * values only. Where a finite value is out of range and another value is not finite, the earlier
 * index decides the message. The range limit shrinks with dimension, and dim = 0 leaves only the
 * finiteness check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/point_checks.hpp"
#include "tests/native/support/numeric_test_support.hpp"

using namespace vorta::algorithms;
using vorta::test::message_of;

namespace {

template <typename T>
constexpr T nan_v = std::numeric_limits<T>::quiet_NaN();
template <typename T>
constexpr T inf_v = std::numeric_limits<T>::infinity();

}  // namespace

template <typename T>
class PointSpan : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PointSpan, ElementTypes);

TYPED_TEST(PointSpan, ShapeAndLengthChecksInOrder) {
    using T = TypeParam;
    const std::vector<T> v(12, T(1));
    // message_of returns the thrown message, or "<no exception>" when the call returns normally.
    auto check = [&](std::size_t size, std::size_t rows, std::size_t dim) {
        return message_of<std::invalid_argument>([&] {
            check_point_span(ValueSpan<T>{v.data(), size}, rows, dim, "points");
        });
    };
    const std::size_t big = std::size_t(1) << 32;
    EXPECT_EQ(check(12, big, big), "points shape overflows size_t");
    // A zero-length span still reports overflow, so the shape product is checked before the span
    // length.
    EXPECT_EQ(check(0, big, big), "points shape overflows size_t") << "overflow is tested first";
    EXPECT_EQ(check(11, 4, 3), "points span is smaller than rows * dim");
    EXPECT_EQ(check(12, 4, 3), "<no exception>");
    // rows * dim fits exactly: (2^32 - 1) * (2^32 + 1) = 2^64 - 1.
    EXPECT_EQ(check(12, big - 1, big + 1), "points span is smaller than rows * dim");
    // Zero rows or zero columns read nothing, not even the pointer.
    EXPECT_EQ(message_of<std::invalid_argument>([] {
                  check_point_span(ValueSpan<T>{nullptr, 0}, 0, 5, "points");
              }),
              "<no exception>");
    EXPECT_EQ(message_of<std::invalid_argument>([] {
                  check_point_span(ValueSpan<T>{nullptr, 0}, 9, 0, "points");
              }),
              "<no exception>");
    // The name is the caller's, whatever its text.
    EXPECT_EQ(message_of<std::invalid_argument>([&] {
                  check_point_span(ValueSpan<T>{v.data(), 1}, 2, 1, std::string_view("set_b"));
              }),
              "set_b span is smaller than rows * dim");
}

TYPED_TEST(PointSpan, OnlyTheFirstRowsTimesDimValuesAreChecked) {
    using T = TypeParam;
    std::vector<T> v(10, T(0.5));
    v[6] = nan_v<T>;
    v[9] = inf_v<T>;
    // rows 3 by dim 2 covers values 0 to 5, so the NaN at 6 and the infinity at 9 are never read.
    // Four rows reach index 6 and throw.
    EXPECT_NO_THROW(check_point_span(ValueSpan<T>{v.data(), v.size()}, 3, 2, "points"));
    EXPECT_THROW(check_point_span(ValueSpan<T>{v.data(), v.size()}, 4, 2, "points"), std::invalid_argument);
}

TYPED_TEST(PointSpan, SafeRangeLimit) {
    using T = TypeParam;
    const double tmax = static_cast<double>(std::numeric_limits<T>::max());
    EXPECT_EQ(safe_distance_limit<T>(0), tmax);
    for (std::size_t dim : {1u, 2u, 4u, 3u, 128u, 100000u}) {
        // The limit is 0.5 * sqrt(sqrt(max) / dim). For float with dim 1, max ≈ 3.4e38 gives sqrt
        // ≈ 1.84e19, then sqrt ≈ 4.29e9, halved ≈ 2.147e9. Dim 4 halves that.
        EXPECT_EQ(safe_distance_limit<T>(dim), 0.5 * std::sqrt(std::sqrt(tmax) / double(dim)));
    }
    if constexpr (std::is_same_v<T, float>) {
        EXPECT_EQ(safe_distance_limit<T>(1), 2147483615.9999993);
        EXPECT_EQ(safe_distance_limit<T>(4), 1073741807.9999996);
    } else {
        EXPECT_EQ(safe_distance_limit<T>(1), 5.789604461865809e76);
        EXPECT_EQ(safe_distance_limit<T>(4), 2.8948022309329046e76);
    }
}

TYPED_TEST(PointSpan, FirstOffendingValueDecidesTheMessage) {
    using T = TypeParam;
    // huge is finite, but twice the dim-1 limit, so it fails only the range test.
    const T huge = static_cast<T>(safe_distance_limit<T>(1) * 2);
    const std::string range = "points values exceed safe distance range";
    const std::string finite = "points values must be finite";
    struct Case {
        std::size_t at_range;
        std::size_t at_bad;
        T bad;
        const std::string* want;
    };
    // Positions straddle the screening block edges (256 values).
    const Case cases[] = {
        {1, 3, nan_v<T>, &range},      {3, 1, nan_v<T>, &finite},    {300, 255, inf_v<T>, &finite},
        {255, 256, -inf_v<T>, &range}, {511, 999, nan_v<T>, &range}, {999, 700, -inf_v<T>, &finite},
    };
    for (const auto& c : cases) {
        std::vector<T> v(1000, T(-3));
        v[c.at_range] = -huge;
        v[c.at_bad] = c.bad;
        EXPECT_EQ(message_of<std::invalid_argument>([&] {
                      check_safe_range(ValueSpan<T>{v.data(), v.size()}, 1, "points");
                  }),
                  *c.want)
            << c.at_range << " " << c.at_bad;
    }
    // dim = 0 leaves only finiteness, with the largest finite value allowed.
    std::vector<T> extreme = {std::numeric_limits<T>::max(), -std::numeric_limits<T>::max()};
    // With dim 0 the limit equals the type's maximum, so values of plus and minus max pass.
    EXPECT_NO_THROW(check_safe_range(ValueSpan<T>{extreme.data(), 2}, 0, "points"));
    extreme.push_back(inf_v<T>);
    EXPECT_EQ(message_of<std::invalid_argument>([&] {
                  check_safe_range(ValueSpan<T>{extreme.data(), 3}, 0, "points");
              }),
              finite);
}

TYPED_TEST(PointSpan, LargestValueBelowTheLimitPassesTheNextFails) {
    using T = TypeParam;
    for (std::size_t dim : {1u, 3u, 7u, 128u}) {
        const double limit = safe_distance_limit<T>(dim);
        T edge = static_cast<T>(limit);
        // edge is the largest T at or below the limit, with narrowing rounding corrected by one
        // step down.
        if (static_cast<double>(edge) > limit) edge = std::nextafter(edge, T(0));
        const T over = std::nextafter(edge, std::numeric_limits<T>::infinity());
        ASSERT_GT(static_cast<double>(over), limit);
        std::vector<T> v(dim * 100, T(1));
        // A negative value at the edge checks that the range test compares magnitudes.
        v[dim * 50 + 1] = -edge;
        EXPECT_NO_THROW(check_point_span(ValueSpan<T>{v.data(), v.size()}, 100, dim, "points")) << dim;
        v[dim * 99] = over;
        EXPECT_EQ(message_of<std::invalid_argument>([&] {
                      check_point_span(ValueSpan<T>{v.data(), v.size()}, 100, dim, "points");
                  }),
                  "points values exceed safe distance range")
            << dim;
    }
}

TEST(PointSpanFloat, RangeBoundaryForOneColumn) {
    // 2147483520 is below the float dim-1 limit of about 2147483616, while 2147483648 lies above
    // it. The double limit is far larger.
    const float ok[] = {2147483520.0f, -2147483520.0f};
    EXPECT_NO_THROW(check_point_span(ValueSpan<float>{ok, 2}, 2, 1, "points"));
    const float over[] = {0.0f, 2147483648.0f};
    EXPECT_EQ(message_of<std::invalid_argument>([&] {
                  check_point_span(ValueSpan<float>{over, 2}, 2, 1, "points");
              }),
              "points values exceed safe distance range");
    // The same value is fine for a double column.
    const double over_d[] = {0.0, 2147483648.0};
    EXPECT_NO_THROW(check_point_span(ValueSpan<double>{over_d, 2}, 2, 1, "points"));
}

TYPED_TEST(PointSpan, AllFiniteLooksAtCountValuesOnly) {
    using T = TypeParam;
    std::vector<T> v(600, std::numeric_limits<T>::max());
    v[599] = nan_v<T>;
    // The count, not the span's size, sets how many values are read. The NaN at index 599 lies
    // past a count of 599, and values of plus and minus max pass because no range is tested.
    EXPECT_NO_THROW(check_all_finite(ValueSpan<T>{v.data(), 1}, 599, "filter values"));
    EXPECT_NO_THROW(check_all_finite(ValueSpan<T>{nullptr, 0}, 0, "filter values"));
    // Positions sit at the first value, at both sides of the 256-value edge, and at the last
    // counted value.
    for (std::size_t at : {0u, 255u, 256u, 598u}) {
        auto w = v;
        w[at] = (at % 2) ? inf_v<T> : -inf_v<T>;
        EXPECT_EQ(message_of<std::invalid_argument>([&] {
                      check_all_finite(ValueSpan<T>{w.data(), w.size()}, 599, "mapper point cloud");
                  }),
                  "mapper point cloud contains non-finite value")
            << at;
    }
}

TEST(SizeProducts, OverflowAndExactLimits) {
    const std::size_t big = std::size_t(1) << 32;
    // 2^32 squared is 2^64, one past size_t's range. (2^32 - 1) squared fits.
    EXPECT_EQ(message_of<std::invalid_argument>([&] { checked_square_size(big, "distance matrix"); }),
              "distance matrix size overflows size_t");
    EXPECT_EQ(checked_square_size(big - 1, "distance matrix"), (big - 1) * (big - 1));
    // A zero factor gives zero without reporting overflow, even against the largest size_t.
    EXPECT_EQ(checked_size_product(0, std::numeric_limits<std::size_t>::max(), "x"), 0u);
    EXPECT_EQ(checked_size_product(std::numeric_limits<std::size_t>::max(), 0, "x"), 0u);
    // (2^32 - 1) * (2^32 + 1) = 2^64 - 1, the largest size_t, which still fits.
    EXPECT_EQ(checked_size_product(big - 1, big + 1, "x"), std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(message_of<std::invalid_argument>([&] { checked_size_product(big + 1, big, "mapper point cloud"); }),
              "mapper point cloud size overflows size_t");
    EXPECT_EQ(checked_square_size(0, "x"), 0u);
}

TYPED_TEST(PointSpan, FiniteResultPassesFiniteValuesUnchanged) {
    using T = TypeParam;
    // Finite values return unchanged, including negative zero's sign bit, the smallest subnormal,
    // and the type's maximum.
    for (T v : {T(0), -T(0), std::numeric_limits<T>::denorm_min(), -std::numeric_limits<T>::min(),
                std::numeric_limits<T>::max()}) {
        const T r = check_finite_result(v, "euclidean distance");
        EXPECT_EQ(std::signbit(r), std::signbit(v));
        EXPECT_EQ(r, v);
    }
    for (T v : {nan_v<T>, inf_v<T>, -inf_v<T>}) {
        // NaN and both infinities raise overflow_error, not invalid_argument, with the name
        // followed by "overflowed".
        EXPECT_EQ(message_of<std::overflow_error>([&] { check_finite_result(v, "cover range"); }),
                  "cover range overflowed");
    }
}
