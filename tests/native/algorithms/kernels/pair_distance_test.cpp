/*
 * Checks the pair-distance functions bit for bit, for float and double, against sequential
 * reference rules written here. Each reference rounds after every operation through volatile
 * temporaries and adds terms in ascending index order, so a reordered or wider-precision
 * evaluation in the functions under test shows up as a bit mismatch. Further cases pin down the
 * chunked Manhattan sum, the two cosine rules for near-zero rows, how Chebyshev treats NaN, the
 * overflow message for each metric, the safe input range, and agreement between serial and OpenMP
 * calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "algorithms/kernels/pair_distance.hpp"
#include "tests/native/support/numeric_test_support.hpp"

using namespace vorta::algorithms;
using vorta::test::message_of;
using vorta::test::random_values;
using vorta::test::same_bits;

namespace {

// Brute-force references: one statement per rounding, every intermediate a
// volatile T, terms in ascending index order.
template <typename T>
T ref_squared(const T* a, const T* b, std::size_t n) {
    // Keeping acc, d and sq volatile makes each difference, square and sum rounded and stored as T
    // before the next step, so the compiler cannot keep a wider intermediate or contract the
    // multiply and add into one operation.
    volatile T acc = T(0);
    for (std::size_t i = 0; i < n; ++i) {
        volatile T d = a[i] - b[i];
        volatile T sq = d * d;
        acc = acc + sq;
    }
    return acc;
}

template <typename T>
T ref_euclidean(const T* a, const T* b, std::size_t n) {
    // The square root is correctly rounded, so the only freedom left in the Euclidean result is
    // the order of the squared sum.
    return std::sqrt(ref_squared(a, b, n));
}

template <typename T>
T ref_abs_sum(const T* a, const T* b, std::size_t from, std::size_t to) {
    volatile T acc = T(0);
    for (std::size_t i = from; i < to; ++i) {
        volatile T d = a[i] - b[i];
        // fabs is applied to the difference after it has already been rounded to T.
        acc = acc + std::fabs(T(d));
    }
    return acc;
}

template <typename T>
T ref_manhattan_chunked(const T* a, const T* b, std::size_t n) {
    // One chunk holds 64 bytes of elements, which is 16 floats or 8 doubles.
    const std::size_t chunk = 64 / sizeof(T);
    volatile T total = T(0);
    // Each chunk's partial sum starts from zero and is added to the total only when complete; for
    // float with n = 18 the partials cover indices 0 to 15 and then 16 to 17.
    for (std::size_t s = 0; s < n; s += chunk) {
        volatile T part = ref_abs_sum(a, b, s, std::min(n, s + chunk));
        total = total + part;
    }
    return total;
}

template <typename T>
T ref_chebyshev(const T* a, const T* b, std::size_t n) {
    // m starts at 0 and only a strictly greater d replaces it. A NaN d compares false and never
    // wins, and n = 0 returns 0.
    T m = T(0);
    for (std::size_t i = 0; i < n; ++i) {
        volatile T d = std::fabs(T(a[i] - b[i]));
        if (d > m) m = d;
    }
    return m;
}

template <typename T>
T ref_dot(const T* a, const T* b, std::size_t n) {
    volatile T acc = T(0);
    for (std::size_t i = 0; i < n; ++i) {
        volatile T p = a[i] * b[i];
        acc = acc + p;
    }
    return acc;
}

template <typename T>
T ref_cosine_matrix(const T* a, const T* b, std::size_t n) {
    const T dot = ref_dot(a, b, n);
    const T na = std::sqrt(ref_dot(a, a, n));
    const T nb = std::sqrt(ref_dot(b, b, n));
    // Matrix rule: if either norm is exactly zero the distance is 1, even when both rows are zero.
    if (na == T(0) || nb == T(0)) return T(1);
    // The norms are multiplied as nb * na and rounded before the division, and each norm has its
    // own square root.
    volatile T q = nb * na;
    T c = dot / q;
    // Clamping keeps c within [-1, 1], so the result stays within [0, 2].
    if (c < T(-1)) c = T(-1);
    if (c > T(1)) c = T(1);
    return T(1) - c;
}

template <typename T>
T ref_cosine_neighbour(const T* a, const T* b, std::size_t n) {
    const T pa = ref_dot(a, a, n);
    const T pb = ref_dot(b, b, n);
    const T dot = ref_dot(a, b, n);
    // Neighbour rule: squared norms at or below 1e-10 in T count as zero. Two such rows are at
    // distance 0, and a single one gives distance 1.
    const T e = static_cast<T>(1e-10);
    if (pa <= e && pb <= e) return T(0);
    if (pa <= e || pb <= e) return T(1);
    // The squared norms are multiplied first and a single square root is taken, unlike the two
    // square roots of the matrix rule.
    volatile T prod = pb * pa;
    const T c = dot / std::sqrt(T(prod));
    // A cosine that rounding pushes past ±1 maps straight to 0 or 2 instead of being clamped.
    if (c > T(1)) return T(0);
    if (c < T(-1)) return T(2);
    return T(1) - c;
}

// Covers the empty row and lengths just below, at and above 8, 16 and 32, plus a few larger sizes.
const std::size_t kDims[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 18, 31, 33, 100, 128};

}  // namespace

template <typename T>
class PairDistance : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PairDistance, ElementTypes);

TYPED_TEST(PairDistance, EveryMetricMatchesItsSequentialRule) {
    using T = TypeParam;
    for (std::size_t dim : kDims) {
        for (std::uint32_t seed = 0; seed < 4; ++seed) {
            // The seeds include dim, so each dimension and seed pair gets its own rows.
            const auto a = random_values<T>(dim, 100 + seed * 7 + dim);
            const auto b = random_values<T>(dim, 200 + seed * 7 + dim);
            const T* x = a.data();
            const T* y = b.data();
            const T euclid = ref_euclidean(x, y, dim);
            EXPECT_TRUE(same_bits(pair_distance(x, y, dim, kMetricEuclidean), euclid)) << dim;
            EXPECT_TRUE(same_bits(kernel_euclidean_distance(x, y, dim), euclid)) << dim;
            EXPECT_TRUE(same_bits(euclidean_distance_scalar(x, y, dim), euclid)) << dim;
            // pair_distance uses the chunked Manhattan and matrix cosine rules, while
            // knn_pair_distance uses one sequential absolute sum and the neighbour cosine rule.
            EXPECT_TRUE(same_bits(pair_distance(x, y, dim, kMetricManhattan), ref_manhattan_chunked(x, y, dim))) << dim;
            EXPECT_TRUE(same_bits(pair_distance(x, y, dim, kMetricCosine), ref_cosine_matrix(x, y, dim))) << dim;
            EXPECT_TRUE(same_bits(pair_distance(x, y, dim, kMetricChebyshev), ref_chebyshev(x, y, dim))) << dim;
            EXPECT_TRUE(same_bits(knn_pair_distance(x, y, dim, kMetricEuclidean), euclid)) << dim;
            EXPECT_TRUE(same_bits(knn_pair_distance(x, y, dim, kMetricManhattan), ref_abs_sum(x, y, 0, dim))) << dim;
            EXPECT_TRUE(same_bits(knn_pair_distance(x, y, dim, kMetricCosine), ref_cosine_neighbour(x, y, dim))) << dim;
            // Bytes without a metric of their own are Euclidean.
            for (std::uint8_t other : {4, 7, 255}) {
                EXPECT_TRUE(same_bits(pair_distance(x, y, dim, other), euclid));
            }
            // knn_pair_distance has no Chebyshev rule, so byte 3 falls back to Euclidean there,
            // while pair_distance treats 3 as Chebyshev.
            for (std::uint8_t other : {3, 9, 255}) {
                EXPECT_TRUE(same_bits(knn_pair_distance(x, y, dim, other), euclid));
            }
        }
    }
}

// Each float result must match the float reference, and at least one of the fifty seeds must give
// a different float from a double accumulation. Otherwise the test could not tell the two
// evaluations apart.
TEST(PairDistanceFloat, ComputedInFloatNotInDouble) {
    // The float rule and a double evaluation rounded to float differ on many
    // of these rows; the functions follow the float rule on all of them.
    int differ = 0;
    for (std::uint32_t seed = 0; seed < 50; ++seed) {
        const auto a = random_values<float>(64, seed, 1000.0f);
        const auto b = random_values<float>(64, seed + 1000, 1000.0f);
        double wide = 0;
        for (std::size_t i = 0; i < 64; ++i) {
            const double d = double(a[i]) - double(b[i]);
            wide += d * d;
        }
        const float got = pair_distance(a.data(), b.data(), 64, kMetricEuclidean);
        EXPECT_TRUE(same_bits(got, ref_euclidean(a.data(), b.data(), 64)));
        differ += got != static_cast<float>(std::sqrt(wide));
    }
    EXPECT_GT(differ, 0);
}

TYPED_TEST(PairDistance, ManhattanChunksAreSummedSeparately) {
    using T = TypeParam;
    // The chunk size used by the functions must equal 64 bytes of elements, matching
    // ref_manhattan_chunked.
    const std::size_t chunk = PairDistanceTraits<T>::manhattan_chunk;
    EXPECT_EQ(chunk * sizeof(T), 64u);
    // big + 1 rounds back to big, big + 2 does not.
    const T big = std::ldexp(T(1), std::numeric_limits<T>::digits);
    std::vector<T> a(chunk + 2, T(0));
    const std::vector<T> zero(chunk + 2, T(0));
    // big sits alone in the first chunk, and -1 and +1 sit at the start of the second chunk.
    a[0] = big;
    a[chunk] = T(-1);
    a[chunk + 1] = T(1);
    // One value past the chunk: both rules add the same terms in the same order.
    EXPECT_EQ(kernel_manhattan_distance(a.data(), zero.data(), chunk + 1), big);
    EXPECT_EQ(knn_pair_distance(a.data(), zero.data(), chunk + 1, kMetricManhattan), big);
    // Two: the chunk's own sum 2 is added to big at once.
    EXPECT_EQ(kernel_manhattan_distance(a.data(), zero.data(), chunk + 2), big + T(2));
    EXPECT_EQ(pair_distance(a.data(), zero.data(), chunk + 2, kMetricManhattan), big + T(2));
    EXPECT_EQ(knn_pair_distance(a.data(), zero.data(), chunk + 2, kMetricManhattan), big);
    EXPECT_EQ(kernel_manhattan_distance(a.data(), zero.data(), 0), T(0));
    // Up to one chunk the two rules agree on any data.
    const auto p = random_values<T>(chunk, 5);
    const auto q = random_values<T>(chunk, 6);
    EXPECT_TRUE(same_bits(kernel_manhattan_distance(p.data(), q.data(), chunk),
                          knn_pair_distance(p.data(), q.data(), chunk, kMetricManhattan)));
}

TYPED_TEST(PairDistance, TheTwoCosineRules) {
    using T = TypeParam;
    // tiny has squared norm 2^-40, roughly 9e-13, below the 1e-10 threshold but not exactly zero.
    const T tiny[] = {std::ldexp(T(1), -20), T(0)};
    const T unit[] = {T(1), T(0)};
    const T zero[] = {T(0), T(0)};
    // The matrix rule sees two non-zero rows pointing the same way and gives 0. The neighbour rule
    // counts tiny as zero against a non-zero unit row and gives 1, and two tiny rows give 0.
    EXPECT_EQ(pair_distance(tiny, unit, 2, kMetricCosine), T(0));
    EXPECT_EQ(knn_pair_distance(tiny, unit, 2, kMetricCosine), T(1));
    EXPECT_EQ(knn_pair_distance(tiny, tiny, 2, kMetricCosine), T(0));
    // Exactly zero rows.
    EXPECT_EQ(kernel_cosine_distance(zero, unit, 2), T(1));
    EXPECT_EQ(kernel_cosine_distance(unit, zero, 2), T(1));
    EXPECT_EQ(kernel_cosine_distance(zero, zero, 2), T(1));
    EXPECT_EQ(cosine_distance_scalar(zero, zero, 2), T(0));
    EXPECT_EQ(cosine_distance_scalar(zero, unit, 2), T(1));
    // Pins the exact float value of the threshold, compared in double so no rounding hides a
    // difference.
    EXPECT_EQ(static_cast<double>(PairDistanceTraits<float>::cosine_zero), 1.000000013351432e-10);
    // The neighbour threshold: squared norm exactly 1e-10 (in T) still counts as zero.
    const T at_threshold[] = {std::sqrt(PairDistanceTraits<T>::cosine_zero), T(0)};
    // Squaring a rounded square root can overshoot, so the boundary case is asserted only when the
    // square really lands at or under the threshold.
    if (at_threshold[0] * at_threshold[0] <= PairDistanceTraits<T>::cosine_zero) {
        EXPECT_EQ(knn_pair_distance(at_threshold, unit, 2, kMetricCosine), T(1));
    }
    // Self and negation stay within rounding of 0 and 2, never outside [0, 2].
    for (std::size_t dim : {3u, 16u, 17u, 100u}) {
        const auto v = random_values<T>(dim, 77 + dim);
        std::vector<T> neg(v);
        for (auto& x : neg) x = -x;
        const T tol = 8 * std::numeric_limits<T>::epsilon();
        // The unary plus turns each captureless lambda into a plain function pointer, so both can
        // share one initializer list.
        for (auto f : {+[](const T*a, const T*b, std::size_t d) { return kernel_cosine_distance(a, b, d); },
                       +[](const T*a, const T*b, std::size_t d) { return cosine_distance_scalar(a, b, d); }}) {
            const T self = f(v.data(), v.data(), dim);
            const T opposite = f(v.data(), neg.data(), dim);
            // Both cosine functions must keep a row's distance to itself in [0, tol] and to its
            // negation in [2 - tol, 2].
            EXPECT_GE(self, T(0));
            EXPECT_LE(self, tol);
            EXPECT_LE(opposite, T(2));
            EXPECT_GE(opposite, T(2) - tol);
        }
    }
}

TYPED_TEST(PairDistance, ChebyshevIsTheRunningMaximum) {
    using T = TypeParam;
    const T a[] = {T(1), T(-5), T(2)};
    const T z[] = {T(0), T(0), T(0)};
    EXPECT_EQ(pair_distance(a, z, 3, kMetricChebyshev), T(5));
    EXPECT_EQ(pair_distance(a, z, 0, kMetricChebyshev), T(0));
    // NaN differences never win; the maximum is the same wherever they sit.
    for (std::size_t dim : {1u, 5u, 8u, 9u, 16u, 23u, 40u}) {
        for (std::uint32_t seed = 0; seed < 6; ++seed) {
            // Infinities are swapped for NaN so that differences are NaN rather than infinite,
            // since an infinite difference raises overflow_error, as the last check shows.
            auto p = vorta::test::random_values_with_specials<T>(dim, seed * 31 + dim);
            const auto q = random_values<T>(dim, seed * 37 + dim);
            for (auto& x : p) {
                if (std::isinf(x)) x = std::numeric_limits<T>::quiet_NaN();
            }
            EXPECT_TRUE(same_bits(pair_distance(p.data(), q.data(), dim, kMetricChebyshev),
                                  ref_chebyshev(p.data(), q.data(), dim)))
                << dim << " " << seed;
        }
    }
    // A single infinite coordinate among 20 makes Chebyshev throw.
    std::vector<T> inf_row(20, T(0));
    inf_row[13] = std::numeric_limits<T>::infinity();
    const std::vector<T> zeros(20, T(0));
    EXPECT_THROW(pair_distance(inf_row.data(), zeros.data(), 20, kMetricChebyshev), std::overflow_error);
}

TYPED_TEST(PairDistance, OverflowIsReportedWithTheMetricWord) {
    using T = TypeParam;
    const T m = std::numeric_limits<T>::max();
    const T inf = std::numeric_limits<T>::infinity();
    // big minus neg gives differences of 2 * max, which overflow to infinity in T.
    const T big[] = {m, m};
    const T neg[] = {-m, -m};
    auto msg = [](auto f) { return message_of<std::overflow_error>(f); };
    EXPECT_EQ(msg([&] { pair_distance(big, neg, 2, kMetricEuclidean); }), "euclidean distance overflowed");
    // Byte 9 falls back to Euclidean and reports with the Euclidean word.
    EXPECT_EQ(msg([&] { pair_distance(big, neg, 2, 9); }), "euclidean distance overflowed");
    EXPECT_EQ(msg([&] { pair_distance(big, neg, 2, kMetricManhattan); }), "manhattan distance overflowed");
    EXPECT_EQ(msg([&] { pair_distance(big, neg, 2, kMetricCosine); }), "cosine distance overflowed");
    EXPECT_EQ(msg([&] { pair_distance(big, neg, 2, kMetricChebyshev); }), "chebyshev distance overflowed");
    EXPECT_EQ(msg([&] { knn_pair_distance(big, neg, 2, kMetricEuclidean); }), "euclidean distance overflowed");
    EXPECT_EQ(msg([&] { knn_pair_distance(big, neg, 2, kMetricManhattan); }), "manhattan distance overflowed");
    EXPECT_EQ(msg([&] { knn_pair_distance(big, neg, 2, kMetricCosine); }), "cosine distance overflowed");
    // The scalar functions also report an infinite input coordinate as overflow.
    const T with_inf[] = {inf, T(0)};
    const T one[] = {T(1), T(1)};
    EXPECT_EQ(msg([&] { cosine_distance_scalar(one, with_inf, 2); }), "cosine distance overflowed");
    EXPECT_EQ(msg([&] { euclidean_distance_scalar(one, with_inf, 2); }), "euclidean distance overflowed");
    // The kernel functions themselves report nothing.
    EXPECT_TRUE(std::isinf(kernel_euclidean_distance(big, neg, 2)));
    EXPECT_TRUE(std::isnan(kernel_cosine_distance(big, neg, 2)));
}

TYPED_TEST(PairDistance, RowsWithinTheSafeRangeNeverOverflow) {
    using T = TypeParam;
    for (std::size_t dim : {1u, 2u, 3u, 16u, 17u, 128u, 1000u}) {
        // The largest T the check lets through.
        T edge = static_cast<T>(safe_distance_limit<T>(dim));
        if (static_cast<double>(edge) > safe_distance_limit<T>(dim)) edge = std::nextafter(edge, T(0));
        ASSERT_LE(static_cast<double>(edge), safe_distance_limit<T>(dim));
        std::vector<T> a(dim), b(dim), tiny(dim, T(0));
        for (std::size_t i = 0; i < dim; ++i) {
            // b is the negation of a, so every coordinate difference has magnitude 2 * edge, the
            // worst case at the limit.
            a[i] = (i % 3 == 0) ? edge : -edge;
            b[i] = -a[i];
        }
        // The smallest non-zero norm: one term whose square is the least subnormal.
        tiny[0] = std::sqrt(std::numeric_limits<T>::denorm_min()) * T(1.0001);
        std::vector<std::vector<T>> rows = {a, b, tiny};
        // The edge row must pass check_point_span, which ties safe_distance_limit to what the
        // input check accepts.
        ASSERT_NO_THROW(check_point_span(ValueSpan<T>{a.data(), dim}, 1, dim, "points"));
        for (const auto& p : rows) {
            for (const auto& q : rows) {
                // Every ordered pairing of the three rows is tried under bytes 0 to 4, in both
                // functions.
                for (std::uint8_t metric = 0; metric < 5; ++metric) {
                    EXPECT_NO_THROW(pair_distance(p.data(), q.data(), dim, metric)) << dim << " m" << +metric;
                    EXPECT_NO_THROW(knn_pair_distance(p.data(), q.data(), dim, metric)) << dim << " m" << +metric;
                }
            }
        }
    }
}

TYPED_TEST(PairDistance, ConcurrentCallsGiveTheSerialBits) {
    using T = TypeParam;
    const std::size_t n = 64;
    const std::size_t dim = 19;
    const auto pts = random_values<T>(n * dim, 4242);
    for (std::uint8_t metric = 0; metric < 4; ++metric) {
        std::vector<T> serial(n * n), parallel(n * n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                serial[i * n + j] = pair_distance(&pts[i * dim], &pts[j * dim], dim, metric) +
                                    knn_pair_distance(&pts[i * dim], &pts[j * dim], dim, metric);
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(n); ++i)
            for (std::size_t j = 0; j < n; ++j)
                parallel[i * n + j] = pair_distance(&pts[i * dim], &pts[j * dim], dim, metric) +
                                      knn_pair_distance(&pts[i * dim], &pts[j * dim], dim, metric);
        // Rows are handed out one at a time to four threads, and the table must still match the
        // serial one bit for bit.
        EXPECT_TRUE(same_bits(serial, parallel)) << +metric;
    }
}
