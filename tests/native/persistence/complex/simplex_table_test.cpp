/*
 * Checks SimplexTable, a hash set of fixed-length vertex lists read through raw pointers, against
 * a std::set model. It covers lookups with and without a precomputed hash, both insert paths,
 * erasure, per-entry counters and the release of slots as entries go. take_sorted must return
 * every entry flattened in sorted order and leave no slots.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "persistence/complex/simplex_table.hpp"

using vorta::persistence::SimplexTable;

namespace {

using V = std::vector<std::int32_t>;

// Vertex count, and the gap between neighbouring ids (1: dense ids).
class SimplexTableOps : public ::testing::TestWithParam<std::tuple<std::size_t, std::uint32_t>> {};

// A sorted list of k distinct ids, `range` of them possible.
V random_simplex(std::uint64_t& state, std::size_t k, std::uint32_t range, std::uint32_t gap) {
    // The set sorts and deduplicates the ids. The gap multiplier spreads them so that sparse ids
    // are covered, up to 4999 * 40503, which still fits in int32.
    std::set<std::int32_t> ids;
    while (ids.size() < k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        ids.insert(static_cast<std::int32_t>(((state >> 33) % range) * gap));
    }
    return V(ids.begin(), ids.end());
}

}  // namespace

// Grows, shrinks back almost to nothing and grows again, checked against a
// std::set at every step; the slots given back follow the size down.
TEST_P(SimplexTableOps, MatchesASetThroughGrowthAndShrinking) {
    const auto [k, gap] = GetParam();
    SimplexTable table(k);
    std::set<V> expected;
    std::uint64_t state = 17 + k;
    auto check = [&](const V& s) {
        const bool present = expected.count(s) != 0;
        const std::size_t at = table.find(s.data());
        ASSERT_EQ(at != SimplexTable::npos, present);
        // find with and without a precomputed hash must agree, npos included.
        ASSERT_EQ(table.find(s.data(), table.hash(s.data())), at);
    };
    auto fill = [&](std::size_t target) {
        while (expected.size() < target) {
            const V s = random_simplex(state, k, 5000, gap);
            check(s);
            const bool absent = expected.insert(s).second;
            // Alternates the two insert paths by the parity of the model's size. insert_absent is
            // also called for simplices already present and must then return false; the other path
            // inserts only new ones.
            if (expected.size() % 2 == 0) {
                ASSERT_EQ(table.insert_absent(s.data(), table.hash(s.data())), absent);
            } else if (absent) {
                table.insert(s.data());
            }
            // Each new entry's counter is set to its first vertex, so the values can be checked
            // after the table shrinks and moves entries.
            if (absent) table.set_counter(table.find(s.data()), static_cast<std::uint32_t>(s[0]));
        }
    };
    fill(3000);
    // After growth the load is at most three quarters of the slots.
    EXPECT_LE(4 * table.size(), 3 * table.slot_count());
    const std::size_t grown = table.slot_count();
    std::vector<V> order(expected.begin(), expected.end());
    for (std::size_t i = 0; i + 40 < order.size(); ++i) {
        // Stepping by 7919 revisits some entries; those already erased are skipped, and at least
        // 40 entries remain.
        const V& s = order[(i * 7919) % order.size()];
        if (expected.erase(s) == 0) continue;
        const std::size_t at = table.find(s.data());
        ASSERT_NE(at, SimplexTable::npos);
        table.erase(at);
        ASSERT_EQ(table.size(), expected.size());
        // After every erase the slot count stays within eight times the size, with 16 as a floor.
        ASSERT_LE(table.slot_count(), std::max<std::size_t>(16, 8 * table.size()));
        if (i % 97 == 0)
            for (const V& t : order) check(t);
    }
    // The table must have shrunk below an eighth of its grown slot count.
    EXPECT_LT(8 * table.slot_count(), grown);
    for (const V& s : expected) EXPECT_EQ(table.counter(table.find(s.data())), static_cast<std::uint32_t>(s[0]));
    fill(1000);
    // Re-checks every simplex from the first fill, erased or not, after regrowth.
    for (const V& s : order) check(s);

    const std::vector<std::int32_t> sorted = table.take_sorted();
    std::vector<std::int32_t> flat;
    for (const V& s : expected) flat.insert(flat.end(), s.begin(), s.end());
    EXPECT_EQ(sorted, flat);
    EXPECT_EQ(table.slot_count(), 0U);
}

INSTANTIATE_TEST_SUITE_P(VertexCounts, SimplexTableOps,
                         ::testing::Combine(::testing::Values(1, 2, 3, 4, 5, 9), ::testing::Values(1U, 40503U)));

TEST(SimplexTable, EmptiedTableHoldsNoSlots) {
    SimplexTable table(3);
    std::vector<V> simplices;
    for (std::int32_t v = 0; v < 500; ++v) simplices.push_back({v, v + 1, v + 2});
    for (const V& s : simplices) table.insert(s.data());
    for (const V& s : simplices) table.erase(table.find(s.data()));
    EXPECT_EQ(table.size(), 0U);
    // Erasing everything drops the table to zero slots, and the calls below must still work on
    // that empty storage.
    EXPECT_EQ(table.slot_count(), 0U);
    EXPECT_EQ(table.find(simplices[0].data()), SimplexTable::npos);
    table.prefetch(table.hash(simplices[0].data()));
    EXPECT_NE(table.insert(simplices[0].data()), SimplexTable::npos);
    EXPECT_EQ(table.find(simplices[0].data()), table.find(simplices[0].data(), table.hash(simplices[0].data())));
}
