#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "persistence/complex/flat_complex.hpp"

using vorta::persistence::FlatComplex;
using vorta::persistence::PreparedSimplex;

namespace {

using V = std::vector<std::int32_t>;

// Adds and removals through both entries: prepared (at most eight vertices)
// and plain.
bool add(FlatComplex& c, const V& s, bool prepared) {
    if (!prepared) return c.add(s);
    PreparedSimplex p;
    c.prepare(s, p);
    return c.add(p);
}

void remove(FlatComplex& c, const V& s, bool prepared) {
    if (!prepared) return c.remove(s);
    PreparedSimplex p;
    c.prepare(s, p);
    c.remove(p);
}

class FlatComplexEntries : public ::testing::TestWithParam<bool> {};

}  // namespace

// A filled k x k grid torn back to its graph holds no triangle slot, and its
// edge table no more than removals leave it.
TEST_P(FlatComplexEntries, TearingGivesMemoryBack) {
    const bool prepared = GetParam();
    const std::int32_t k = 60;
    FlatComplex c;
    for (std::int32_t v = 0; v < k * k; ++v) ASSERT_TRUE(add(c, {v}, prepared));
    for (std::int32_t v = 0; v < k * k; ++v) {
        if (v % k + 1 < k) {
            ASSERT_TRUE(add(c, {v, v + 1}, prepared));
        }
        if (v + k < k * k) {
            ASSERT_TRUE(add(c, {v, v + k}, prepared));
        }
    }
    const std::size_t graph_slots = c.table(2).slot_count();
    std::vector<V> cells;
    for (std::int32_t v = 0; v + k + 1 < k * k; ++v)
        if (v % k + 1 < k) cells.push_back({v, v + 1, v + k, v + k + 1});
    for (const V& q : cells) {
        ASSERT_TRUE(add(c, {q[0], q[3]}, prepared));
        ASSERT_TRUE(add(c, {q[0], q[1], q[3]}, prepared));
        ASSERT_TRUE(add(c, {q[0], q[2], q[3]}, prepared));
    }
    EXPECT_EQ(c.table(3).size(), cells.size() * 2);
    // A diagonal is a face of its triangles: removing it first changes nothing.
    remove(c, {cells[0][0], cells[0][3]}, prepared);
    EXPECT_EQ(c.table(2).size(), 2 * k * (k - 1) + cells.size());
    for (const V& q : cells) {
        remove(c, {q[0], q[1], q[3]}, prepared);
        remove(c, {q[0], q[2], q[3]}, prepared);
        remove(c, {q[0], q[3]}, prepared);
    }
    EXPECT_EQ(c.table(3).size(), 0U);
    EXPECT_EQ(c.table(3).slot_count(), 0U);
    EXPECT_EQ(c.table(2).size(), static_cast<std::size_t>(2 * k * (k - 1)));
    // Then every edge of the lower half: the table shrinks with them.
    for (std::int32_t v = k * k / 2; v < k * k; ++v) {
        if (v % k + 1 < k) remove(c, {v, v + 1}, prepared);
        if (v + k < k * k) remove(c, {v, v + k}, prepared);
    }
    for (std::int32_t v = 0; v < k * k / 2 - k; ++v) {
        if (v % k + 1 < k) remove(c, {v, v + 1}, prepared);
        remove(c, {v, v + k}, prepared);
    }
    EXPECT_LE(c.table(2).slot_count(), std::max<std::size_t>(16, 8 * c.table(2).size()));
    EXPECT_LT(8 * c.table(2).slot_count(), graph_slots);
    // What is left is still there, faces and all.
    EXPECT_FALSE(add(c, {0, 1, k + 1}, prepared));
    EXPECT_EQ(c.table(1).size(), static_cast<std::size_t>(k * k));
}

INSTANTIATE_TEST_SUITE_P(Entries, FlatComplexEntries, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "prepared" : "plain"; });
