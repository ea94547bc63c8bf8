/*
 * Tests the row-chunked and tiled distance-matrix builders and their shared input check. Both must
 * match, bit for bit, a brute-force n-by-n matrix with a zero diagonal and a mirrored lower
 * triangle. This must hold for any chunk count or tile size, including zero, negative and
 * oversized ones. Rejected buffers must throw std::invalid_argument from the check and from both
 * builders, while coordinates exactly at the magnitude bound are accepted.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "persistence/rips/engine_only_paths/parallel_distance_matrix.hpp"

using namespace vorta::persistence;

namespace {

// Uniform coordinates in [-3, 3] from a per-case seed.
std::vector<double> random_points(std::size_t n, std::size_t d, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> coord(-3.0, 3.0);
    std::vector<double> points(n * d);
    for (double& x : points) x = coord(gen);
    return points;
}

// Every pair on its own: squares summed in coordinate order, then the root.
std::vector<double> reference_matrix(const std::vector<double>& points, std::size_t d, std::size_t n) {
    std::vector<double> m(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j) continue;
            double s = 0.0;
            for (std::size_t k = 0; k < d; ++k) {
                const double diff = points[i * d + k] - points[j * d + k];
                s += diff * diff;
            }
            // Squares are summed in coordinate order, so the bitwise comparison also fixes the
            // rounding order the builders must use.
            m[i * n + j] = std::sqrt(s);
        }
    // The lower triangle is the mirror of the upper one.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j) m[i * n + j] = m[j * n + i];
    return m;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    // Compares raw bytes, so any difference in rounding fails.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(ParallelDistanceMatrix, EveryChunkingAndTilingGivesTheSameBits) {
    // The 2-point, 1-dimensional case is the smallest matrix with an off-diagonal entry.
    for (const auto& [n, d] : {std::pair<std::size_t, std::size_t>{37, 3}, {600, 5}, {2, 1}}) {
        const auto points = random_points(n, d, static_cast<unsigned>(n));
        const auto expected = reference_matrix(points, d, n);
        // Chunk counts of 0, -4 and n + 5 lie outside 1..n and must still give the same matrix.
        for (const std::int32_t chunks : {1, 2, 3, 7, 0, -4, static_cast<std::int32_t>(n) + 5})
            EXPECT_TRUE(same_bits(compute_distance_matrix_chunked(points, d, n, chunks), expected))
                << "n " << n << " chunks " << chunks;
        for (const std::size_t tile : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{512},
                                       n + 3, std::numeric_limits<std::size_t>::max()})
            EXPECT_TRUE(same_bits(compute_distance_matrix_tiled(points, d, n, tile), expected))
                << "n " << n << " tile " << tile;
    }
    // Pins the default tile size at 512.
    EXPECT_EQ(default_distance_tile(), 512u);
}

TEST(ParallelDistanceMatrix, SinglePointIsOneZero) {
    const std::vector<double> one{4.0, -2.0};
    // One point gives a 1-by-1 matrix holding 0.
    EXPECT_EQ(compute_distance_matrix_chunked(one, 2, 1, 1), std::vector<double>{0.0});
    EXPECT_EQ(compute_distance_matrix_tiled(one, 2, 1, 0), std::vector<double>{0.0});
}

TEST(ParallelDistanceMatrix, RejectedBuffersGiveEmptyMatrices) {
    // The largest coordinate magnitude the check accepts.
    const double bound = 0.25 * std::sqrt(DBL_MAX / 2.0);
    struct Case {
        std::vector<double> points;
        std::size_t d, n;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases{
        {{0, 0, 1, 1, 2}, 2, 2},  // length is not d * n
        {{0, 0, 1, 1}, 2, 3},     // n disagrees with the length
        {{0, 0, 1, 1}, 0, 2},     // d = 0
        {{}, 2, 0},               // n = 0
        {{0, nan, 1, 1}, 2, 2},
        {{0, 0, -inf, 1}, 2, 2},
        {{0, 0, std::nextafter(bound, inf), 1}, 2, 2},                       // beyond the magnitude bound
        {{0, 0, 1, 1}, std::numeric_limits<std::size_t>::max() / 2 + 1, 2},  // d * n overflows
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const auto& k = cases[c];
        EXPECT_THROW(check_matrix_input(k.points, k.d, k.n), std::invalid_argument) << "case " << c;
        EXPECT_THROW(compute_distance_matrix_chunked(k.points, k.d, k.n, 2), std::invalid_argument) << "case " << c;
        EXPECT_THROW(compute_distance_matrix_tiled(k.points, k.d, k.n, 0), std::invalid_argument) << "case " << c;
    }
    // The bound itself is accepted.
    const std::vector<double> edge{0, 0, -bound, bound};
    // Points (0,0) and (-bound, bound), exactly at the bound, pass the check and give a 2-by-2
    // matrix.
    EXPECT_NO_THROW(check_matrix_input(edge, 2, 2));
    EXPECT_EQ(compute_distance_matrix_tiled(edge, 2, 2, 0).size(), 4u);
}
