/*
 * Tests KNNComputer for float and double against a brute-force sort by (distance, index) built on
 * knn_pair_distance. compute is checked as a self-search that skips each point itself, and
 * compute_query as a search of references for separate queries. Other cases check that the thread
 * count and the OpenMP switch leave the bits unchanged, that a caller's Storage is asked once and
 * every cell gets written, and that refused inputs ask for no storage. The rest cover how k is
 * clipped to the available candidates, the near-zero cosine rule, and the order and wording of
 * input errors.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "algorithms/kernels/pair_distance.hpp"
#include "algorithms/knn/knn.hpp"
#include "algorithms/team_work.hpp"
#include "tests/native/support/invalid_argument_message.hpp"
#include "tests/native/support/poisoned_storage.hpp"

using namespace vorta::algorithms;

namespace {

template <typename T>
using Knn = KNNComputer<T>;

template <typename T>
typename Knn<T>::Config config(std::size_t k, std::uint8_t metric = 0, bool openmp = true) {
    typename Knn<T>::Config c;
    c.k = k;
    c.metric = static_cast<typename Knn<T>::Config::Metric>(metric);
    c.use_openmp = openmp;
    return c;
}

// Points on a coarse grid, so many distances tie and the index order matters.
template <typename T>
std::vector<T> grid_points(std::size_t n, std::size_t dim, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> u(-3, 3);
    std::vector<T> x(n * dim);
    // Integers from -3 to 3 times 0.5 give seven values that are exact in both types, so equal
    // distances, and therefore ties, are common.
    for (auto& v : x) v = static_cast<T>(u(gen)) * T(0.5);
    return x;
}

// Sort every candidate by (distance, index) and keep the first k.
template <typename T>
void expect_brute_force(const typename Knn<T>::Result& got, const std::vector<T>& ref, std::size_t n_ref,
                        const std::vector<T>& queries, std::size_t n_query, std::size_t dim, std::size_t k,
                        std::uint8_t metric, bool self) {
    // The result's k must equal the requested k, so callers pass a k no larger than the number of
    // candidates.
    ASSERT_EQ(got.k, k);
    ASSERT_EQ(got.n_points, n_query);
    ASSERT_EQ(got.distances.size(), n_query * k);
    for (std::size_t q = 0; q < n_query; ++q) {
        std::vector<std::pair<T, std::size_t>> all;
        for (std::size_t r = 0; r < n_ref; ++r)
            if (!self || r != q) all.emplace_back(knn_pair_distance(&queries[q * dim], &ref[r * dim], dim, metric), r);
        // Sorting the pairs orders them by distance and then by index, the tie rule the search
        // must reproduce.
        std::sort(all.begin(), all.end());
        for (std::size_t i = 0; i < k; ++i) {
            ASSERT_EQ(got.indices[q * k + i], all[i].second) << "query " << q << " rank " << i;
            // memcmp compares the distance bits, so even a sign-of-zero difference fails.
            ASSERT_EQ(std::memcmp(&got.distances[q * k + i], &all[i].first, sizeof(T)), 0);
        }
    }
}

// Neighbour lists written into cells that start out poisoned.
template <typename T>
struct PoisonedNeighbours final : Knn<T>::Storage {
    vorta::testing::PoisonedStorage<T> distances;
    vorta::testing::PoisonedStorage<std::size_t> indices;
    std::size_t rows = 0, k = 0;
    int calls = 0;

    typename Knn<T>::Cells allocate(std::size_t r, std::size_t kk) override {
        ++calls;
        rows = r;
        k = kk;
        // Both arrays hold rows × k cells, one list of k per query row.
        return {distances.allocate(r * kk), indices.allocate(r * kk)};
    }
};

template <typename T>
void expect_same_lists(const PoisonedNeighbours<T>& got, const typename Knn<T>::Result& want) {
    // The storage must be asked exactly once, with the same rows, k and contents as the search
    // that returns its own Result.
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.rows, want.n_points);
    EXPECT_EQ(got.k, want.k);
    EXPECT_EQ(got.indices.cells, want.indices);
    ASSERT_EQ(got.distances.cells.size(), want.distances.size());
    // When k is 0 there is nothing to compare, so memcmp is skipped.
    if (!want.distances.empty()) {
        EXPECT_EQ(std::memcmp(got.distances.cells.data(), want.distances.data(), want.distances.size() * sizeof(T)), 0);
    }
}

template <typename T>
class KnnTyped : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(KnnTyped, ElementTypes);

TYPED_TEST(KnnTyped, MatchesSortedBruteForce) {
    using T = TypeParam;
    for (std::size_t dim : {1u, 3u, 17u}) {
        // With 45 points, k = 44 is the longest list a self-search can return.
        const std::size_t n = 45, nq = 13;
        const auto x = grid_points<T>(n, dim, unsigned(dim));
        const auto q = grid_points<T>(nq, dim, unsigned(dim + 100));
        for (std::uint8_t metric : {0, 1, 2, 3}) {
            for (std::size_t k : {1u, 4u, 44u}) {
                const Knn<T> c(config<T>(k, metric));
                expect_brute_force<T>(c.compute({x.data(), x.size()}, n, dim), x, n, x, n, dim, k, metric, true);
                expect_brute_force<T>(c.compute_query({x.data(), x.size()}, n, {q.data(), q.size()}, nq, dim), x, n, q,
                                      nq, dim, k, metric, false);
            }
        }
    }
}

// Enough points for many blocks, partial ones at the ends and, in the
// self-search, pairs met from both sides; coordinates on a coarse grid so that
// distances tie.
TYPED_TEST(KnnTyped, LargeInputsMatchSortedBruteForce) {
    using T = TypeParam;
    const std::size_t n = 1100, nq = 300, dim = 20;
    const auto x = grid_points<T>(n, dim, 31);
    const auto q = grid_points<T>(nq, dim, 32);
    for (std::uint8_t metric : {0, 1}) {
        for (std::size_t k : {1u, 17u}) {
            const Knn<T> c(config<T>(k, metric));
            expect_brute_force<T>(c.compute({x.data(), x.size()}, n, dim), x, n, x, n, dim, k, metric, true);
            expect_brute_force<T>(c.compute_query({x.data(), x.size()}, n, {q.data(), q.size()}, nq, dim), x, n, q, nq,
                                  dim, k, metric, false);
        }
    }
}

// Clouds large enough for the team (team_work.hpp), so that six threads, one
// and the switch off each take their own path.
TYPED_TEST(KnnTyped, ThreadsAndOpenMpSwitchDoNotChangeResult) {
    using T = TypeParam;
    const std::size_t dim = 9;
    for (const std::uint8_t metric : {0, 1, 2}) {
        // Cosine, metric 2, is priced by the pair cost, and the other metrics by the tiled costs.
        // Sizes are picked so that team_pays holds for both searches.
        const bool tiled = metric != 2;
        const std::size_t n = tiled ? 2600 : 1000, nq = tiled ? 2800 : 1000;
        const double pairs = static_cast<double>(n) * static_cast<double>(n);
        // A self-search meets each pair once, hence half of n².
        ASSERT_TRUE(tiled ? team_pays(true, pairs / 2, dim, sizeof(T), kTiledSelfNeighbourCost)
                          : team_pays(true, pairs, dim, sizeof(T), kPairNeighbourCost));
        ASSERT_TRUE(team_pays(true, static_cast<double>(n) * static_cast<double>(nq), dim, sizeof(T),
                              tiled ? kTiledQueryNeighbourCost : kPairNeighbourCost));
        const auto x = grid_points<T>(n, dim, 5);
        const auto q = grid_points<T>(nq, dim, 6);
        const auto both = [&](bool openmp) {
            const Knn<T> c(config<T>(7, metric, openmp));
            return std::pair{c.compute({x.data(), x.size()}, n, dim),
                             c.compute_query({x.data(), x.size()}, n, {q.data(), q.size()}, nq, dim)};
        };
        // The global thread count is saved and restored afterwards so later tests run unchanged.
        const int saved = omp_get_max_threads();
        omp_set_num_threads(1);
        const auto one = both(true);
        omp_set_num_threads(6);
        const auto many = both(true);
        const auto serial = both(false);
        omp_set_num_threads(saved);
        // The six-thread run and the OpenMP-off run must both match the one-thread run, in indices
        // and in distance bits.
        for (const auto* other : {&many, &serial}) {
            for (const auto& [a, b] : {std::pair{&one.first, &other->first}, std::pair{&one.second, &other->second}}) {
                EXPECT_EQ(a->indices, b->indices) << int(metric);
                EXPECT_EQ(std::memcmp(a->distances.data(), b->distances.data(), a->distances.size() * sizeof(T)), 0);
            }
        }
    }
}

// Written into a caller's storage, a search fills every cell with the lists
// it returns; the storage is asked once, also when k is 0.
TYPED_TEST(KnnTyped, StorageGetsEveryCellOnce) {
    using T = TypeParam;
    const std::size_t n = 90, nq = 31, dim = 5;
    const auto x = grid_points<T>(n, dim, 21);
    const auto q = grid_points<T>(nq, dim, 22);
    for (std::uint8_t metric : {0, 1, 2}) {
        // k = 0 checks the single allocate call with empty lists, and 89 is the full self list for
        // 90 points.
        for (std::size_t k : {0u, 3u, 89u}) {
            const Knn<T> c(config<T>(k, metric));
            PoisonedNeighbours<T> all, query;
            c.compute({x.data(), x.size()}, n, dim, all);
            c.compute_query({x.data(), x.size()}, n, {q.data(), q.size()}, nq, dim, query);
            expect_same_lists(all, c.compute({x.data(), x.size()}, n, dim));
            expect_same_lists(query, c.compute_query({x.data(), x.size()}, n, {q.data(), q.size()}, nq, dim));
        }
    }
}

// A refused call never asks for storage.
TEST(Knn, RefusedCallsAskForNoStorage) {
    const std::vector<float> x = {1, 2};
    const std::vector<float> bad = {NAN, 2};
    PoisonedNeighbours<float> out;
    const Knn<float> c;
    // A NaN value must be refused, reported as invalid_argument rather than as no error.
    EXPECT_NE(invalid_argument_message([&] { c.compute({bad.data(), 2}, 2, 1, out); }), "no error");
    EXPECT_NE(invalid_argument_message([&] {
                  c.compute_query({x.data(), 2}, 2, {bad.data(), 2}, 2, 1, out);
              }),
              "no error");
    Knn<float>::Config huge;
    // k = 2^40 over 2^41 points makes a result of 2^81 cells, beyond size_t. The spans are empty
    // with dim 0, so no values are read.
    huge.k = std::size_t(1) << 40;
    EXPECT_NE(invalid_argument_message([&] {
                  Knn<float>(huge).compute({x.data(), 0}, std::size_t(1) << 41, 0, out);
              }),
              "no error");
    // None of the refused calls may have reached allocate.
    EXPECT_EQ(out.calls, 0);
}

TEST(Knn, LineExampleAndTies) {
    const std::vector<float> x = {0, 1, -1, 2};
    const auto r2 = Knn<float>(config<float>(2)).compute({x.data(), 4}, 4, 1);
    EXPECT_EQ(std::vector<float>(r2.distances.begin(), r2.distances.begin() + 2), (std::vector<float>{1, 1}));
    EXPECT_EQ(std::vector<std::size_t>(r2.indices.begin(), r2.indices.begin() + 2), (std::vector<std::size_t>{1, 2}));
    const auto r1 = Knn<float>(config<float>(1)).compute({x.data(), 4}, 4, 1);
    EXPECT_EQ(r1.indices[0], 1u);

    // Duplicates: never itself in compute, the smaller index first in compute_query.
    const std::vector<double> d = {5, 5, 9};
    const auto self = Knn<double>(config<double>(1)).compute({d.data(), 3}, 3, 1);
    // For 5, 5, 9, points 0 and 1 find each other at distance 0. Point 2 finds 0 and 1 at distance
    // 4 and keeps the smaller index, 0.
    EXPECT_EQ(self.indices, (std::vector<std::size_t>{1, 0, 0}));
    const auto query = Knn<double>(config<double>(2)).compute_query({d.data(), 3}, 3, {d.data(), 3}, 3, 1);
    // Query 0 and query 1 both get references 0 and 1 at distance 0, itself included. Query 2 gets
    // itself (2) and then 0, ahead of the tied 1.
    EXPECT_EQ(query.indices, (std::vector<std::size_t>{0, 1, 0, 1, 2, 0}));
}

TEST(Knn, EffectiveK) {
    const std::vector<float> x = {0, 1, 2};
    auto k_of = [&](std::size_t k, std::size_t n) { return Knn<float>(config<float>(k)).compute({x.data(), n}, n, 1); };
    // A single point has no other candidate, so k drops to 0 with empty lists while n_points stays
    // 1.
    EXPECT_EQ(k_of(5, 1).k, 0u);
    EXPECT_TRUE(k_of(5, 1).distances.empty());
    EXPECT_EQ(k_of(5, 1).n_points, 1u);
    // k = 5 over 3 points is clipped to n - 1 = 2.
    EXPECT_EQ(k_of(5, 3).k, 2u);
    EXPECT_EQ(k_of(0, 3).k, 0u);
    const Knn<float> c(config<float>(5));
    // A query search clips k to the number of references, 2, and excludes nothing.
    EXPECT_EQ(c.compute_query({x.data(), 2}, 2, {x.data(), 3}, 3, 1).k, 2u);
    const auto no_ref = c.compute_query({x.data(), 0}, 0, {x.data(), 3}, 3, 1);
    EXPECT_EQ(no_ref.k, 0u);
    EXPECT_TRUE(no_ref.indices.empty());
    const auto no_query = c.compute_query({x.data(), 3}, 3, {x.data(), 0}, 0, 1);
    // With no queries, k is still clipped only by the 3 references, and the lists are empty.
    EXPECT_EQ(no_query.k, 3u);
    EXPECT_EQ(no_query.n_points, 0u);
    EXPECT_TRUE(no_query.indices.empty());
}

TEST(Knn, CosineNeighbourRule) {
    // Row 1 has squared norm 1e-12: "zero" for the neighbour rule.
    const std::vector<double> x = {0, 0, 1e-6, 0, 1, 0, 0, 1};
    const auto r = Knn<double>(config<double>(3, 2)).compute({x.data(), 8}, 4, 2);
    EXPECT_EQ(r.indices[0], 1u);
    EXPECT_EQ(r.distances[0], 0.0);
    EXPECT_EQ(r.distances[1], 1.0);
}

TEST(Knn, CheckOrderAndMessages) {
    const std::vector<float> x = {1, 2};
    const std::vector<float> bad = {NAN, 2};
    const Knn<float> c;
    EXPECT_EQ(invalid_argument_message([&] { c.compute({bad.data(), 2}, 2, 1); }), "points values must be finite");
    EXPECT_EQ(invalid_argument_message([&] {
                  // With both inputs bad, the reference is checked first.
                  c.compute_query({bad.data(), 2}, 2, {bad.data(), 2}, 2, 1);
              }),
              "reference values must be finite");
    EXPECT_EQ(invalid_argument_message([&] {
                  c.compute_query({x.data(), 2}, 2, {bad.data(), 2}, 2, 1);
              }),
              "queries values must be finite");
    Knn<float>::Config huge;
    huge.k = std::size_t(1) << 40;
    EXPECT_EQ(
        invalid_argument_message([&] {
            // 2^30 queries times k clipped to 2^40 references gives 2^70 cells. The spans are
            // empty with dim 0, so the size check fires with no values to read.
            Knn<float>(huge).compute_query({x.data(), 0}, std::size_t(1) << 41, {x.data(), 0}, std::size_t(1) << 30, 0);
        }),
        "KNN query result size overflows size_t");
    EXPECT_EQ(invalid_argument_message([&] {
                  Knn<float>(huge).compute({x.data(), 0}, std::size_t(1) << 41, 0);
              }),
              "KNN result size overflows size_t");
}

}  // namespace
