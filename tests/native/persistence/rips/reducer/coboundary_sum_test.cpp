#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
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

// Runs of distinct keys drawn from a small range, so that keys cancel across
// runs; about half the runs hold the current pivot, as a reduction's additions
// do. Enough keys pass through to make the sum rewrite itself several times;
// from the widest range, more than a packed block holds. The kept keys stay
// sorted, are packed from the first rewrite on, or switch on the way.
TYPED_TEST(CoboundarySumTest, PivotIsTheLargestKeyOfOddCount) {
    using Key = TypeParam;
    std::mt19937 rng(12);
    constexpr std::size_t kSorted = std::size_t{1} << 40;
    const std::pair<std::size_t, int> cases[] = {{kSorted, 40},    {kSorted, 3000}, {kSorted, 60000}, {kSorted, 4000000},
                                                 {0, 40},          {0, 3000},       {0, 60000},       {0, 4000000},
                                                 {6000, 60000}};
    for (const auto& [packed_from, range] : cases) {
        CoboundarySum<Key> sum(packed_from);
        std::set<Key> odd;
        const int runs = range > 100000 ? 500 : 1500;
        for (int run = 0; run < runs; ++run) {
            std::set<Key> keys;
            Key pivot{};
            if (run % 2 == 1 && brute_pivot(odd, pivot)) keys.insert(pivot);
            const int size = std::uniform_int_distribution<int>(0, 800)(rng);
            std::uniform_int_distribution<int> key(0, range);
            for (int i = 0; i < size; ++i) keys.insert(static_cast<Key>(key(rng)) << (sizeof(Key) * 8 - 24));
            sum.begin_run();
            for (const Key k : keys) {
                sum.push(k);
                if (!odd.erase(k)) odd.insert(k);
            }
            sum.end_run();
            Key want{};
            Key got{};
            const bool has = brute_pivot(odd, want);
            ASSERT_EQ(sum.pivot(got), has) << "packed from " << packed_from << " range " << range << " run " << run;
            if (has) {
                ASSERT_TRUE(got == want) << "packed from " << packed_from << " range " << range << " run " << run;
            }
        }
        sum.clear();
        Key none{};
        EXPECT_FALSE(sum.pivot(none));
    }
}
