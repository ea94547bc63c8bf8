/*
 * Tests select_landmarks, which returns up to m distinct point indices from a flat buffer of n
 * points in d dimensions, and landmark_density_weights, which feeds the density strategy. Argument
 * checks are pinned in order and by message. A parameterised test then checks, for each strategy
 * value, that results are distinct, in range, min(n, m) long, repeatable and independent of OpenMP
 * team size. Per-strategy tests rebuild the expected picks by brute force or by replaying
 * std::mt19937: farthest point with lowest-index ties, a shuffle prefix, one middle member per
 * grid cell then a seeded fill, and weighted draws with an ascending fallback.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "persistence/rips/engine_only_paths/landmark_selection.hpp"
#include "tests/native/support/clouds.hpp"

using namespace vorta::persistence;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Local wrapper that keeps coordinates in [-1, 1].
std::vector<double> uniform_cloud(std::size_t n, std::size_t d, unsigned seed) {
    return vorta::testing::uniform_cloud(n, d, seed, -1.0, 1.0);
}

// Euclidean distance by direct summation, the brute-force reference for the selection tests.
double plain_distance(const std::vector<double>& flat, std::size_t d, std::uint64_t a, std::uint64_t b) {
    double s = 0.0;
    for (std::size_t k = 0; k < d; ++k) s += (flat[a * d + k] - flat[b * d + k]) * (flat[a * d + k] - flat[b * d + k]);
    return std::sqrt(s);
}

// Runs `body` with the OpenMP default team set to `threads`, then restores it.
template <typename F>
auto with_threads(int threads, F body) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    // The body's result is returned only after the previous team size is restored.
    auto out = body();
    omp_set_num_threads(before);
    return out;
}

}  // namespace

TEST(LandmarkSelection, CheckOrder) {
    // Five values fit no non-zero product of d and n used below, so these empty results come from
    // the zero early return.
    const std::vector<double> five(5, 0.0);
    // A zero count returns before the buffer is looked at.
    EXPECT_TRUE(select_landmarks(five, 0, 2, 1, LandmarkStrategy::MAX_MIN).empty());
    EXPECT_TRUE(select_landmarks(five, 3, 0, 1, LandmarkStrategy::MAX_MIN).empty());
    EXPECT_TRUE(select_landmarks(five, 3, 2, 0, LandmarkStrategy::MAX_MIN).empty());

    // Returns what() of any std::exception thrown, or the text "no exception".
    auto message_of = [](auto call) -> std::string {
        try {
            call();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no exception";
    };
    // d = 2 times n = 2^63 overflows 64 bits. This raises length_error rather than
    // invalid_argument, and the message is the same whatever the strategy.
    EXPECT_THROW(select_landmarks({}, 2, std::uint64_t{1} << 63, 1, LandmarkStrategy::MAX_MIN), std::length_error);
    EXPECT_EQ(message_of([&] { select_landmarks({}, 2, std::uint64_t{1} << 63, 1, LandmarkStrategy::RANDOM); }),
              "landmark point buffer size overflows");
    // d times n is 6 values, but 5 are given.
    EXPECT_THROW(select_landmarks(five, 3, 2, 1, LandmarkStrategy::MAX_MIN), std::invalid_argument);
    EXPECT_EQ(message_of([&] { select_landmarks(five, 3, 2, 1, LandmarkStrategy::GRID); }),
              "landmark point buffer size does not match point count");
    // Six values now fit d = 3 and n = 2, so the check reaches the coordinates; NaN and negative
    // infinity are both refused.
    std::vector<double> with_nan(6, 0.0);
    with_nan[5] = std::nan("");
    EXPECT_EQ(message_of([&] { select_landmarks(with_nan, 3, 2, 1, LandmarkStrategy::DENSITY); }),
              "landmark points must contain only finite coordinates");
    with_nan[5] = -inf;
    EXPECT_THROW(select_landmarks(with_nan, 3, 2, 1, LandmarkStrategy::MAX_MIN), std::invalid_argument);
}

class EveryStrategy : public ::testing::TestWithParam<int> {};

// Distinct indices in range, min(n, m) of them, the same on every call and
// for any OpenMP team size.
TEST_P(EveryStrategy, DistinctRepeatableAndThreadIndependent) {
    // Value 7 is outside the listed strategies; a later test shows it acts as MAX_MIN.
    const auto strategy = static_cast<LandmarkStrategy>(GetParam());
    const auto cloud = uniform_cloud(300, 3, 11);
    // m below n, one short of n, equal to n, and above n, where the result is capped at 300.
    for (const std::uint64_t m : {1ULL, 17ULL, 299ULL, 300ULL, 1000ULL}) {
        const auto one = with_threads(1, [&] { return select_landmarks(cloud, 3, 300, m, strategy); });
        const auto many = with_threads(4, [&] { return select_landmarks(cloud, 3, 300, m, strategy); });
        ASSERT_EQ(one.size(), std::min<std::uint64_t>(m, 300)) << "m " << m;
        EXPECT_EQ(one, many) << "m " << m;
        EXPECT_EQ(one, select_landmarks(cloud, 3, 300, m, strategy)) << "m " << m;
        auto sorted = one;
        std::sort(sorted.begin(), sorted.end());
        // After sorting, the absence of equal neighbours means no index repeats.
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "m " << m;
        EXPECT_LT(sorted.back(), 300u);
    }
}

INSTANTIATE_TEST_SUITE_P(Landmarks, EveryStrategy, ::testing::Values(0, 1, 2, 3, 7));

TEST(LandmarkSelection, UnknownStrategyIsMaxMin) {
    const auto cloud = uniform_cloud(50, 2, 3);
    EXPECT_EQ(select_landmarks(cloud, 2, 50, 9, static_cast<LandmarkStrategy>(7)),
              select_landmarks(cloud, 2, 50, 9, LandmarkStrategy::MAX_MIN));
}

// Each landmark after the first is a farthest point from those before it,
// the lowest index among equally far ones.
TEST(MaxMinLandmarks, EachIsFarthestFromThoseBefore) {
    const std::size_t n = 120, d = 2;
    auto cloud = uniform_cloud(n, d, 5);
    // Integer coordinates make ties common.
    for (double& x : cloud) x = std::round(x * 3.0);
    // Coordinates in [-1, 1] times 3 round to integers from -3 to 3, so many distances tie.
    const auto chosen = select_landmarks(cloud, d, n, 40, LandmarkStrategy::MAX_MIN);
    std::mt19937 gen(42);
    // The first landmark is the first uniform index drawn from std::mt19937 seeded with 42.
    EXPECT_EQ(chosen[0], std::uniform_int_distribution<std::uint64_t>(0, n - 1)(gen));
    for (std::size_t k = 1; k < chosen.size(); ++k) {
        // Brute-force replay: each later landmark must be the unchosen point with the largest
        // distance to its nearest chosen one.
        std::uint64_t best = n;
        double best_gap = -1.0;
        for (std::uint64_t j = 0; j < n; ++j) {
            if (std::find(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(k), j) !=
                chosen.begin() + static_cast<std::ptrdiff_t>(k))
                continue;
            double gap = inf;
            for (std::size_t i = 0; i < k; ++i) gap = std::min(gap, plain_distance(cloud, d, chosen[i], j));
            // Strict > keeps the earlier index when gaps are equal, which matches the lowest-index
            // tie rule.
            if (gap > best_gap) best_gap = gap, best = j;
        }
        EXPECT_EQ(chosen[k], best) << "landmark " << k;
    }
}

TEST(MaxMinLandmarks, SmallCases) {
    const std::vector<double> line{0.0, 1.0, 2.0, 10.0};
    const auto two = select_landmarks(line, 1, 4, 2, LandmarkStrategy::MAX_MIN);
    // From index 0, 1 or 2 the farthest point is 10, at index 3; from index 3 the farthest is 0,
    // at distance 10.
    EXPECT_EQ(two[1], two[0] == 3 ? 0u : 3u);

    // Identical points: after the drawn first one, the rest ascend.
    const std::vector<double> same(7 * 2, 0.5);
    const auto all = select_landmarks(same, 2, 7, 7, LandmarkStrategy::MAX_MIN);
    std::vector<std::uint64_t> rest;
    for (std::uint64_t i = 0; i < 7; ++i)
        if (i != all[0]) rest.push_back(i);
    // All gaps are 0, so every step ties and takes the lowest unchosen index.
    EXPECT_EQ(std::vector<std::uint64_t>(all.begin() + 1, all.end()), rest);

    // A distance that overflows counts as infinitely far.
    const std::vector<double> huge{0.0, 1.0, 1e300, -1e300};
    // Squared distances involving 1e300 or -1e300 exceed the double range. With three of four
    // chosen, at least one of the two huge points must be among them.
    const auto spread = select_landmarks(huge, 1, 4, 3, LandmarkStrategy::MAX_MIN);
    EXPECT_TRUE(std::find(spread.begin(), spread.end(), 2u) != spread.end() ||
                std::find(spread.begin(), spread.end(), 3u) != spread.end());
}

TEST(RandomLandmarks, SeededShufflePrefix) {
    // Expected: 0..39 shuffled with std::mt19937(42), first 13 kept.
    std::vector<std::uint64_t> expected(40);
    std::iota(expected.begin(), expected.end(), std::uint64_t{0});
    std::mt19937 gen(42);
    std::shuffle(expected.begin(), expected.end(), gen);
    expected.resize(13);
    EXPECT_EQ(select_landmarks(uniform_cloud(40, 2, 1), 2, 40, 13, LandmarkStrategy::RANDOM), expected);
}

TEST(GridLandmarks, OneMiddleMemberPerCellThenSeededFill) {
    // Four tight clusters at the corners of a square, five members each,
    // interleaved in index order: point i belongs to cluster i % 4. With
    // m = 5 an axis spans sqrt(5) cells, so each cluster fills one cell.
    const double corner[4][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    std::vector<double> cloud;
    for (int i = 0; i < 20; ++i) {
        for (int k = 0; k < 2; ++k) {
            const double c = corner[i % 4][k];
            // Members step inward by 0.01 per unit of i / 4, so offsets run from 0 to 0.04 and the
            // middle member has offset 0.02.
            cloud.push_back(c + (c == 0 ? 0.01 : -0.01) * (i / 4));
        }
    }
    const std::uint64_t n = 20, m = 5;
    const auto chosen = select_landmarks(cloud, 2, n, m, LandmarkStrategy::GRID);
    ASSERT_EQ(chosen.size(), m);
    // Members of cluster c are c, c+4, ..., c+16; the middle one is c + 8.
    auto cells = std::vector<std::uint64_t>(chosen.begin(), chosen.begin() + 4);
    std::sort(cells.begin(), cells.end());
    // The first four picks, one per occupied cell, in any order.
    EXPECT_EQ(cells, (std::vector<std::uint64_t>{8, 9, 10, 11}));
    // The fill shuffles the unpicked indices with a generator seeded from m and n, and the fifth
    // landmark is the first index of that shuffle.
    std::vector<std::uint64_t> rest;
    for (std::uint64_t i = 0; i < n; ++i)
        if (i < 8 || i > 11) rest.push_back(i);
    std::mt19937 gen(
        static_cast<std::uint32_t>(((m * 0x7F4A7C15ULL) % (1ULL << 32)) ^ ((n * 0x9E3779B1ULL) % (1ULL << 32))));
    std::shuffle(rest.begin(), rest.end(), gen);
    EXPECT_EQ(chosen[4], rest[0]);
}

TEST(GridLandmarks, IdenticalPointsShareOneCell) {
    const std::uint64_t n = 9, m = 4;
    // Nine identical points in 3 dimensions fall into one cell, whose middle member is index n / 2
    // = 4.
    const std::vector<double> same(n * 3, -2.0);
    const auto chosen = select_landmarks(same, 3, n, m, LandmarkStrategy::GRID);
    std::vector<std::uint64_t> rest;
    for (std::uint64_t i = 0; i < n; ++i)
        if (i != n / 2) rest.push_back(i);
    std::mt19937 gen(
        static_cast<std::uint32_t>(((m * 0x7F4A7C15ULL) % (1ULL << 32)) ^ ((n * 0x9E3779B1ULL) % (1ULL << 32))));
    std::shuffle(rest.begin(), rest.end(), gen);
    std::vector<std::uint64_t> expected{n / 2};
    // Index 4 first, then the first m - 1 = 3 indices of the seeded shuffle of the others.
    expected.insert(expected.end(), rest.begin(), rest.begin() + (m - 1));
    EXPECT_EQ(chosen, expected);
}

TEST(GridLandmarks, AxisExtentBeyondDoubleRange) {
    // hi - lo overflows to +inf; the cell numbers stay defined.
    const std::vector<double> cloud{-1.5e308, 0.0, 1.5e308, 1.0, 0.0, 2.0};
    // m = n = 3, so all three indices must come back despite the infinite extent on the first
    // axis.
    auto chosen = select_landmarks(cloud, 2, 3, 3, LandmarkStrategy::GRID);
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(chosen, (std::vector<std::uint64_t>{0, 1, 2}));
}

// Brute force: sort the finite squared distances and take the 10th (or last).
TEST(DensityLandmarks, WeightsMatchSortedDistances) {
    const std::size_t n = 64, d = 3;
    auto cloud = uniform_cloud(n, d, 8);
    // cloud[0] is the first coordinate of point 0; its squared distance to every other point
    // overflows.
    cloud[0] = 1e300;  // point 0 overflows against everyone: weight 0
    const auto one = with_threads(1, [&] { return landmark_density_weights(cloud, d, n); });
    const auto many = with_threads(4, [&] { return landmark_density_weights(cloud, d, n); });
    EXPECT_EQ(one, many);
    EXPECT_EQ(one[0], 0.0);
    for (std::size_t i = 1; i < n; ++i) {
        std::vector<double> squares;
        // j starts at 1 because every distance to point 0 is infinite and excluded.
        for (std::size_t j = 1; j < n; ++j)
            if (j != i) squares.push_back(plain_distance(cloud, d, i, j) * plain_distance(cloud, d, i, j));
        std::sort(squares.begin(), squares.end());
        // The weight is 1 over the 10th smallest finite distance (index 9) plus 1e-10, checked to
        // a relative tolerance of 1e-9.
        EXPECT_NEAR(one[i], 1.0 / (std::sqrt(squares[9]) + 1e-10), 1e-9 * one[i]) << "point " << i;
    }
    // Fewer than ten finite neighbours: the farthest of them.
    const std::vector<double> three{0.0, 1.0, 3.0};
    // Point 0 has neighbours at distances 1 and 3, so it uses 3; point 1 has 1 and 2, so it uses
    // 2.
    const auto w = landmark_density_weights(three, 1, 3);
    EXPECT_DOUBLE_EQ(w[0], 1.0 / (3.0 + 1e-10));
    EXPECT_DOUBLE_EQ(w[1], 1.0 / (2.0 + 1e-10));
}

TEST(DensityLandmarks, DrawsFollowTheSeededDistribution) {
    const std::size_t n = 80, d = 2;
    const auto cloud = uniform_cloud(n, d, 21);
    const auto weights = landmark_density_weights(cloud, d, n);
    for (const std::size_t m : {12ul, n}) {
        // Replay: draws from std::discrete_distribution over the weights with std::mt19937(42),
        // skipping repeats until m are distinct; m = n needs every point drawn.
        std::discrete_distribution<std::uint64_t> dist(weights.begin(), weights.end());
        std::mt19937 gen(42);
        std::vector<std::uint64_t> expected;
        while (expected.size() < m) {
            const auto i = dist(gen);
            if (std::find(expected.begin(), expected.end(), i) == expected.end()) expected.push_back(i);
        }
        EXPECT_EQ(select_landmarks(cloud, d, n, m, LandmarkStrategy::DENSITY), expected) << "m " << m;
    }
    // A single point with m = 3 yields just index 0.
    EXPECT_EQ(select_landmarks({4.0, 2.0}, 2, 1, 3, LandmarkStrategy::DENSITY), (std::vector<std::uint64_t>{0}));
}

// Points that can never or practically never be drawn still end the
// selection: the undrawn indices complete it in ascending order.
TEST(DensityLandmarks, EndsWhenWeightsCannotSupplyEnoughPoints) {
    const std::vector<double> apart{1e200, -1e200};
    // The only distance overflows, so both weights are 0 and no draw can succeed; the fill then
    // gives 0, then 1.
    EXPECT_EQ(select_landmarks(apart, 1, 2, 2, LandmarkStrategy::DENSITY), (std::vector<std::uint64_t>{0, 1}));

    const std::vector<double> one_far{0.0, 1e300, 1.0};
    auto chosen = select_landmarks(one_far, 1, 3, 3, LandmarkStrategy::DENSITY);
    // Point 1 at 1e300 has weight 0, so it can only come last, from the fill.
    EXPECT_EQ(chosen.back(), 1u);

    // Eleven coincident points weigh 1e10 each, the far one 1e-150.
    std::vector<double> lopsided(11, 0.0);
    lopsided.push_back(1e150);
    chosen = select_landmarks(lopsided, 1, 12, 12, LandmarkStrategy::DENSITY);
    ASSERT_EQ(chosen.size(), 12u);
    // Against eleven weights of 1e10, index 11 is practically never drawn, so it ends the
    // selection through the fill.
    EXPECT_EQ(chosen.back(), 11u);
}
