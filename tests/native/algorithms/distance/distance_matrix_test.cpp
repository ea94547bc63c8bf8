/*
 * Checks DistanceMatrixComputer for float and double against a per-pair reference built from
 * pair_distance. Full matrices, pairwise matrices and writes into caller storage must all match
 * that reference bit for bit. Other tests pin that the thread count does not change the bits, and
 * that refused inputs raise invalid_argument with fixed messages in a fixed check order and never
 * request storage. The cosine diagonal, empty inputs and a single point are covered as well.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "algorithms/distance/distance_matrix.hpp"
#include "algorithms/kernels/pair_distance.hpp"
#include "algorithms/team_work.hpp"
#include "tests/native/support/invalid_argument_message.hpp"
#include "tests/native/support/poisoned_storage.hpp"

using namespace vorta::algorithms;

namespace {

// Seeded mt19937, so every run sees the same coordinates: drawn uniformly in [-scale, scale) as
// double, then converted to T.
template <typename T>
std::vector<T> random_points(std::size_t n, std::size_t dim, unsigned seed, double scale = 10.0) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-scale, scale);
    std::vector<T> x(n * dim);
    for (auto& v : x) v = static_cast<T>(u(gen));
    return x;
}

template <typename A, typename B>
bool same_bits(const A& a, const B& b) {
    // Compares raw bytes, so -0.0 and 0.0 differ; the empty check keeps memcmp from being called
    // on the data pointers of empty containers.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

// The per-pair rule, one pair at a time, upper triangle mirrored.
template <typename T>
std::vector<T> reference_matrix(const std::vector<T>& x, std::size_t n, std::size_t dim, std::uint8_t metric,
                                bool diagonal) {
    // Cells the loop never writes stay value-initialised zero, so with diagonal false every
    // diagonal cell stays 0.
    std::vector<T> m(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = diagonal ? i : i + 1; j < n; ++j)
            m[i * n + j] = m[j * n + i] = pair_distance(&x[i * dim], &x[j * dim], dim, metric);
    return m;
}

template <typename T>
using Computer = DistanceMatrixComputer<T>;
template <typename T>
using Metric = typename Computer<T>::Config::Metric;

template <typename T>
class DistanceMatrixTyped : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DistanceMatrixTyped, ElementTypes);

// Every path equals the per-pair rule bit for bit, across dims that cross the
// tile widths and Manhattan chunk boundaries, and point counts that leave
// partial tiles.
TYPED_TEST(DistanceMatrixTyped, EveryPathMatchesPerPairRule) {
    using T = TypeParam;
    // Seeds vary with n and dim, e.g. n 5 and dim 3 give seed 5 * 131 + 3 = 658.
    for (std::size_t dim : {1u, 3u, 7u, 8u, 9u, 16u, 17u, 33u}) {
        for (std::size_t n : {1u, 2u, 5u, 19u, 70u}) {
            const auto x = random_points<T>(n, dim, unsigned(n * 131 + dim));
            const ValueSpan<T> span{x.data(), x.size()};
            // Code 7 is cast to the enum the same way as 0 to 3, so the computer must agree with
            // pair_distance on it too.
            for (std::uint8_t metric : {0, 1, 2, 3, 7}) {
                typename Computer<T>::Config cfg;
                cfg.metric = static_cast<Metric<T>>(metric);
                // For metrics 2 and 3 the expected diagonal is left at 0 rather than computed by
                // pair_distance; the other codes compute it.
                const bool generic = metric == 2 || metric == 3;
                const auto expected = reference_matrix(x, n, dim, metric, !generic);
                EXPECT_TRUE(same_bits(Computer<T>(cfg).compute(span, n, dim), expected))
                    << "metric " << int(metric) << " n " << n << " dim " << dim;
                // The same configuration without OpenMP must give the same bits.
                cfg.use_openmp = false;
                EXPECT_TRUE(same_bits(Computer<T>(cfg).compute(span, n, dim), expected));
            }
            // Blocked Euclidean with a tile edge that splits the rows unevenly
            // (one parallel loop per tile pair: keep their number small).
            typename Computer<T>::Config blocked;
            blocked.use_simd = false;
            // An edge of 16 leaves partial tiles for n 19 and 70 (70 = 4 * 16 + 6); n of 5 or less
            // uses an edge of 2.
            blocked.block_size = n > 5 ? 16 : 2;
            EXPECT_TRUE(same_bits(Computer<T>(blocked).compute(span, n, dim), reference_matrix(x, n, dim, 0, true)));
        }
    }
}

// Sets large enough for the team (team_work.hpp): the tiles, the blocks and
// the per-pair rule each on seven threads and on one.
TYPED_TEST(DistanceMatrixTyped, ThreadCountDoesNotChangeBits) {
    using T = TypeParam;
    const std::size_t dim = 21;
    for (std::uint8_t metric : {0, 1, 2, 3}) {
        // Metrics 0 and 1 run tiled with n 2300, the per-pair metrics with n 700.
        const bool tiled = metric < 2;
        const std::size_t n = tiled ? 2300 : 700;
        const double pairs = static_cast<double>(n) * static_cast<double>(n);
        // Guards that the full matrix (n * n / 2 pairs) and the cross matrix (n * n pairs) both
        // pass team_pays, e.g. n 700 gives 245000 and 490000 pairs.
        ASSERT_TRUE(tiled ? team_pays(true, pairs / 2, dim, sizeof(T), kTiledMatrixCost)
                          : team_pays(true, pairs / 2, dim, sizeof(T), kPairRuleCost));
        ASSERT_TRUE(team_pays(true, pairs, dim, sizeof(T), tiled ? kTiledCrossCost : kPairRuleCost));
        const auto x = random_points<T>(n, dim, 7);
        const auto y = random_points<T>(n, dim, 8);
        const ValueSpan<T> span{x.data(), x.size()};
        typename Computer<T>::Config cfg;
        cfg.metric = static_cast<Metric<T>>(metric);
        typename Computer<T>::Config blocked;
        blocked.use_simd = false;
        blocked.block_size = 800;
        // The blocked run is checked per 800 by 800 block with kBlockedMatrixCost.
        ASSERT_TRUE(team_pays(true, 800.0 * 800.0, dim, sizeof(T), kBlockedMatrixCost));
        const auto all = [&] {
            std::vector<MatrixBuffer<T>> out;
            out.push_back(Computer<T>(cfg).compute(span, n, dim));
            out.push_back(Computer<T>(cfg).compute_pairwise(span, n, {y.data(), y.size()}, n, dim));
            // Only metric 0 gets the blocked run.
            if (metric == 0) out.push_back(Computer<T>(blocked).compute(span, n, dim));
            return out;
        };
        // The saved count is restored after both runs so later tests keep their default team.
        const int saved = omp_get_max_threads();
        omp_set_num_threads(1);
        const auto one = all();
        omp_set_num_threads(7);
        const auto many = all();
        omp_set_num_threads(saved);
        for (std::size_t i = 0; i < one.size(); ++i) EXPECT_TRUE(same_bits(one[i], many[i])) << int(metric) << " " << i;
    }
}

TYPED_TEST(DistanceMatrixTyped, PairwiseMatchesPerPairRule) {
    using T = TypeParam;
    // Unequal set sizes mean an index that mixed up na and nb would read or write the wrong cells.
    const std::size_t na = 45, nb = 23, dim = 18;
    const auto a = random_points<T>(na, dim, 3);
    const auto b = random_points<T>(nb, dim, 4);
    for (std::uint8_t metric : {0, 1, 2, 3, 9}) {
        typename Computer<T>::Config cfg;
        cfg.metric = static_cast<Metric<T>>(metric);
        const auto m = Computer<T>(cfg).compute_pairwise({a.data(), a.size()}, na, {b.data(), b.size()}, nb, dim);
        ASSERT_EQ(m.size(), na * nb);
        for (std::size_t i = 0; i < na; ++i)
            for (std::size_t j = 0; j < nb; ++j) {
                const T e = pair_distance(&a[i * dim], &b[j * dim], dim, metric);
                // Cell (i, j) sits at i * nb + j and is compared by bytes with pair_distance of
                // row i of a and row j of b.
                EXPECT_EQ(std::memcmp(&m[i * nb + j], &e, sizeof(T)), 0) << int(metric) << " " << i << " " << j;
            }
    }
}

// Written into a caller's storage, every path fills every cell it was given,
// with the bits of the matrix it returns; the storage is asked once.
TYPED_TEST(DistanceMatrixTyped, StorageGetsEveryCellOnce) {
    using T = TypeParam;
    const std::size_t n = 70, nb = 33, dim = 9;
    const auto x = random_points<T>(n, dim, 11);
    const auto y = random_points<T>(nb, dim, 12);
    const ValueSpan<T> xs{x.data(), x.size()}, ys{y.data(), y.size()};
    for (std::uint8_t metric : {0, 1, 2, 3, 7}) {
        for (bool simd : {true, false}) {
            typename Computer<T>::Config cfg;
            cfg.metric = static_cast<Metric<T>>(metric);
            cfg.use_simd = simd;
            cfg.block_size = 16;
            const Computer<T> c(cfg);
            // PoisonedStorage counts how often it is asked for storage in calls and keeps the
            // written values in cells.
            vorta::testing::PoisonedStorage<T> full, pairwise;
            c.compute(xs, n, dim, full);
            c.compute_pairwise(xs, n, ys, nb, dim, pairwise);
            // Each call asks for storage exactly once, even on the blocked and tiled paths.
            EXPECT_EQ(full.calls, 1);
            EXPECT_EQ(pairwise.calls, 1);
            EXPECT_TRUE(same_bits(full.cells, c.compute(xs, n, dim))) << int(metric) << " " << simd;
            EXPECT_TRUE(same_bits(pairwise.cells, c.compute_pairwise(xs, n, ys, nb, dim)))
                << int(metric) << " " << simd;
        }
    }
}

// A refused call never asks for storage.
TEST(DistanceMatrix, RefusedCallsAskForNoStorage) {
    const std::vector<float> x = {1, 2, 3, 4};
    const std::vector<float> bad = {1, NAN, 3, 4};
    const DistanceMatrixComputer<float> c;
    vorta::testing::PoisonedStorage<float> out;
    EXPECT_NE(invalid_argument_message([&] { c.compute({bad.data(), 4}, 2, 2, out); }), "no error");
    // 2^32 rows of dimension 0 pass the span check, but 2^32 * 2^32 cells overflow a 64-bit
    // size_t, and that is refused before storage.
    EXPECT_NE(invalid_argument_message([&] { c.compute({x.data(), 0}, std::size_t(1) << 32, 0, out); }), "no error");
    EXPECT_NE(invalid_argument_message([&] {
                  c.compute_pairwise({x.data(), 4}, 2, {bad.data(), 4}, 2, 2, out);
              }),
              "no error");
    // None of the three refused calls reached the storage.
    EXPECT_EQ(out.calls, 0);
}

// The cosine diagonal: compute leaves it 0, compute_pairwise computes it
// (1 for an all-zero row).
TEST(DistanceMatrix, CosineZeroRowAndDiagonal) {
    // Rows (0, 0), (3, 4) and (1, 1); row 0 is all zero.
    const std::vector<float> x = {0, 0, 3, 4, 1, 1};
    DistanceMatrixComputer<float>::Config cfg;
    cfg.metric = DistanceMatrixComputer<float>::Config::Metric::COSINE;
    const DistanceMatrixComputer<float> c(cfg);
    const auto m = c.compute({x.data(), x.size()}, 3, 2);
    // m[0] is the diagonal cell that compute leaves 0; m[1] and m[2] pair the zero row with the
    // others and give 1.
    EXPECT_EQ(m[0], 0.0f);
    EXPECT_EQ(m[1], 1.0f);
    EXPECT_EQ(m[2], 1.0f);
    const auto p = c.compute_pairwise({x.data(), x.size()}, 3, {x.data(), x.size()}, 3, 2);
    // compute_pairwise computes the diagonal too, so the zero row against itself gives 1, while
    // p[4], row 1 against itself, is near 0 only within float rounding.
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 1.0f);
    EXPECT_GE(p[4], 0.0f);
    EXPECT_LT(p[4], 1e-6f);
}

TEST(DistanceMatrix, EmptyAndSingle) {
    const std::vector<double> x = {1, 2, 3};
    const DistanceMatrixComputer<double> c;
    // Zero points give an empty matrix; one point gives a single diagonal cell of 0.
    EXPECT_TRUE(c.compute({x.data(), 0}, 0, 3).empty());
    EXPECT_TRUE(same_bits(c.compute({x.data(), 3}, 1, 3), std::vector<double>{0.0}));
    // A pairwise call with an empty second set gives an empty matrix.
    EXPECT_TRUE(c.compute_pairwise({x.data(), 3}, 1, {x.data(), 0}, 0, 3).empty());
}

TEST(DistanceMatrix, CheckOrderAndMessages) {
    const std::vector<float> x = {1, 2, 3, 4};
    const std::vector<float> bad = {1, NAN, 3, 4};
    const DistanceMatrixComputer<float> c;
    // Two rows of dimension 2 need 4 values but the span holds 3, so the size check fires.
    EXPECT_EQ(invalid_argument_message([&] {
                  c.compute({x.data(), 3}, 2, 2);
              }),
              "points span is smaller than rows * dim");
    EXPECT_EQ(invalid_argument_message([&] {
                  // set_a's finiteness is reported even though set_b's span of 1 is also too
                  // short, so set_a is checked completely first.
                  c.compute_pairwise({bad.data(), 4}, 2, {bad.data(), 1}, 2, 2);
              }),
              "set_a values must be finite");
    EXPECT_EQ(invalid_argument_message([&] {
                  c.compute_pairwise({x.data(), 4}, 2, {bad.data(), 4}, 2, 2);
              }),
              "set_b values must be finite");
    // Both spans pass (rows of dimension 0), the product does not fit.
    const std::size_t big = std::size_t(1) << 33;
    // 2^33 rows on each side give 2^66 cells, beyond a 64-bit size_t, while both spans of
    // dimension 0 pass.
    EXPECT_EQ(invalid_argument_message([&] {
                  c.compute_pairwise({x.data(), 0}, big, {x.data(), 0}, big, 0);
              }),
              "pairwise distance matrix size overflows size_t");
    EXPECT_EQ(invalid_argument_message([&] {
                  // The full matrix overflow has its own message, distinct from the pairwise one.
                  c.compute({x.data(), 0}, std::size_t(1) << 32, 0);
              }),
              "distance matrix size overflows size_t");
}

}  // namespace
