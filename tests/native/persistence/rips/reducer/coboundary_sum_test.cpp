#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "persistence/rips/reducer/coboundary_sum.hpp"

using vorta::persistence::CoboundarySum;

namespace {

// The largest key of a Z/2 sum kept as the set of keys present an odd number
// of times; false when empty.
template <typename Key>
bool brute_pivot(const std::set<Key>& odd, Key& out) {
    if (odd.empty()) return false;
    out = *odd.rbegin();
    return true;
}

template <typename Key>
class CoboundarySumTest : public ::testing::Test {};

using Keys = ::testing::Types<std::uint64_t, unsigned __int128>;
TYPED_TEST_SUITE(CoboundarySumTest, Keys);

}  // namespace

// Reductions as the reducer runs them: a first coboundary of any keys, then
// additions that each hold the pivot and keys below it, besides keys above it
// that cancel in pairs, split over two or three runs as an owner's column is.
// Keys come from a small range, so that they cancel across additions, and
// from the widest, so that the sum grows past its compactions (which must
// leave the pivot where it was), here from a few thousand keys on.
TYPED_TEST(CoboundarySumTest, PivotIsTheLargestKeyOfOddCount) {
    using Key = TypeParam;
    std::mt19937 rng(12);
    struct Case {
        int range;
        int additions;
        int size;
        std::size_t first_compaction;
    };
    const Case cases[] = {{40, 400, 30, 1 << 20},     {3000, 1500, 400, 1 << 20}, {3000, 1500, 400, 2000},
                          {60000, 1500, 800, 5000},   {1 << 30, 300, 1000, 4096}};
    for (const auto& [range, additions, size, first_compaction] : cases) {
        CoboundarySum<Key> sum(first_compaction);
        std::set<Key> odd;
        const auto key = [&](int at_most) {
            return static_cast<Key>(std::uniform_int_distribution<int>(0, at_most)(rng)) << (sizeof(Key) * 8 - 32);
        };
        const auto push = [&](Key k) {
            sum.push(k);
            if (!odd.erase(k)) odd.insert(k);
        };
        sum.begin_run();
        std::set<Key> first;
        for (int i = 0; i < size; ++i) first.insert(key(range));
        for (const Key k : first) push(k);
        sum.end_run();
        for (int a = 0; a < additions; ++a) {
            Key want{};
            Key got{};
            const bool has = brute_pivot(odd, want);
            ASSERT_EQ(sum.pivot(got), has) << "range " << range << " addition " << a;
            if (!has) break;
            ASSERT_TRUE(got == want) << "range " << range << " addition " << a;
            // The addition: its runs hold the pivot once in all, keys below
            // it, and a few keys above it twice, in different runs.
            const int below = static_cast<int>(want >> (sizeof(Key) * 8 - 32));
            std::vector<std::set<Key>> runs(1 + a % 3);
            runs[0].insert(want);
            for (int i = 0; i < size && below > 0; ++i) {
                runs[static_cast<std::size_t>(i) % runs.size()].insert(key(below - 1));
            }
            if (runs.size() > 1 && below < range) {
                for (int i = 0; i < 3; ++i) {
                    const Key above = static_cast<Key>(std::uniform_int_distribution<int>(below + 1, range)(rng))
                                      << (sizeof(Key) * 8 - 32);
                    runs[0].insert(above);
                    runs[1].insert(above);
                }
            }
            for (const auto& run : runs) {
                sum.begin_run();
                for (const Key k : run) push(k);
                sum.end_run();
            }
        }
        sum.clear();
        Key none{};
        EXPECT_FALSE(sum.pivot(none));
    }
}
