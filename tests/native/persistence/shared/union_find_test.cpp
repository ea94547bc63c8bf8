/*
 * Checks that find_root returns the root and halves the path it walks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "persistence/shared/union_find.hpp"

using vorta::persistence::find_root;

TEST(UnionFind, FindsTheRootAndHalvesThePath) {
    std::vector<std::int32_t> parents = {0, 0, 1, 2};
    EXPECT_EQ(find_root(parents, 3), 0);
    // On the path 3 -> 2 -> 1 -> 0, halving points 3 at its grandparent 1 and leaves the other
    // parents unchanged.
    EXPECT_EQ(parents, (std::vector<std::int32_t>{0, 0, 1, 1}));
}
