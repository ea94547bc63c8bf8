/*
 * Checks add_column_mod2, which adds a column given as a pointer and length into a sorted vector
 * column under a caller's ordering. The sum must equal the symmetric difference for both ascending
 * and descending orders, and the scratch vector must end up holding the column's previous entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "persistence/complex/z2_column.hpp"

using vorta::persistence::add_column_mod2;

namespace {

template <typename Before>
std::vector<std::uint64_t> random_column(std::mt19937& rng, Before before) {
    // Up to 20 distinct entries from 0 to 60, ordered by before because the set uses it as its
    // comparator.
    std::uniform_int_distribution<std::uint64_t> entry(0, 60);
    std::set<std::uint64_t, Before> set(before);
    for (int i = 0; i < 20; ++i) set.insert(entry(rng));
    return {set.begin(), set.end()};
}

// The sum is the symmetric difference, in either order; the scratch keeps the
// column's old entries.
template <typename Before>
void expect_symmetric_difference(Before before) {
    std::mt19937 rng(5);
    std::vector<std::uint64_t> scratch;
    for (int trial = 0; trial < 200; ++trial) {
        auto a = random_column(rng, before);
        const auto b = random_column(rng, before);
        const auto old = a;
        std::vector<std::uint64_t> want;
        std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(want), before);
        add_column_mod2(scratch, a, b.data(), b.size(), before);
        EXPECT_EQ(a, want);
        EXPECT_EQ(scratch, old);
    }
}

}  // namespace

TEST(Z2Column, SumIsTheSymmetricDifference) {
    expect_symmetric_difference(std::less<std::uint64_t>{});
    expect_symmetric_difference(std::greater<std::uint64_t>{});
}

TEST(Z2Column, ColumnPlusItselfIsZero) {
    std::vector<std::uint64_t> scratch;
    std::vector<std::uint64_t> column{9, 7, 5};
    const auto copy = column;
    // Adding a column to itself cancels every entry.
    add_column_mod2(scratch, column, copy.data(), copy.size(), std::greater<std::uint64_t>{});
    EXPECT_TRUE(column.empty());
    column = {};
    const std::vector<std::uint64_t> one{4};
    // Called without an ordering; with one entry the order cannot matter: an empty column plus [4]
    // is [4].
    add_column_mod2(scratch, column, one.data(), one.size());
    EXPECT_EQ(column, one);
}
