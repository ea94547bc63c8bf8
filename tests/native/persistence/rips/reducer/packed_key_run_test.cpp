#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "persistence/rips/reducer/packed_key_run.hpp"

using vorta::persistence::detail::PackedBlockPool;
using vorta::persistence::detail::PackedKeyRun;

namespace {

template <typename Key>
class PackedKeyRunTest : public ::testing::Test {};

using Keys = ::testing::Types<std::uint64_t, unsigned __int128>;
TYPED_TEST_SUITE(PackedKeyRunTest, Keys);

// Distinct keys, largest first, whose differences take one word and several
// (around 2^31 and up to the key's width), more than a block holds.
template <typename Key>
std::vector<Key> descending_keys(std::mt19937_64& rng, std::size_t count) {
    std::set<Key, std::greater<>> keys{~Key{0}, Key{0}, Key{1}};
    const unsigned bits = sizeof(Key) * 8;
    while (keys.size() < count) {
        const unsigned width = std::uniform_int_distribution<unsigned>(1, bits)(rng) % bits;
        Key k = static_cast<Key>(rng());
        if constexpr (sizeof(Key) > 8) k = k << 64 | static_cast<Key>(rng());
        if (width > 0) k &= (Key{1} << width) - 1;
        keys.insert(k);
    }
    return {keys.begin(), keys.end()};
}

// Many distinct keys, largest first, fast to make: random gaps of mixed widths
// below half the largest key.
template <typename Key>
std::vector<Key> many_descending_keys(std::mt19937_64& rng, std::size_t count) {
    const unsigned widest = sizeof(Key) * 8 - 25;
    std::vector<Key> keys;
    keys.reserve(count);
    Key k = ~Key{0} >> 1;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned width = std::uniform_int_distribution<unsigned>(1, widest)(rng);
        Key gap = static_cast<Key>(rng() >> (64 - std::min(width, 64u)));
        if (width > 64) gap <<= width - 64;
        k -= 1 + gap;
        keys.push_back(k);
    }
    return keys;
}

template <typename Key>
std::vector<Key> read_all(PackedKeyRun<Key>& run) {
    std::vector<Key> out;
    for (; !run.empty(); run.pop_front()) out.push_back(run.front());
    return out;
}

}  // namespace

TYPED_TEST(PackedKeyRunTest, GivesBackWhatWasPushed) {
    using Key = TypeParam;
    std::mt19937_64 rng(5);
    PackedBlockPool pool;
    PackedKeyRun<Key> run(pool);
    for (const std::size_t count : {std::size_t{3}, std::size_t{150000}}) {
        const std::vector<Key> keys = descending_keys<Key>(rng, count);
        for (const Key k : keys) run.push_back(k);
        ASSERT_EQ(run.size(), keys.size());
        EXPECT_TRUE(read_all(run) == keys) << count;
    }
}

// A merge keeps the keys in exactly one of the two lists; the run merged into
// is read and merged again, as a sum's rewrites do.
TYPED_TEST(PackedKeyRunTest, MergeKeepsTheSymmetricDifference) {
    using Key = TypeParam;
    std::mt19937_64 rng(9);
    PackedBlockPool pool;
    PackedKeyRun<Key> a(pool);
    PackedKeyRun<Key> b(pool);
    std::vector<Key> want;
    for (int round = 0; round < 4; ++round) {
        const std::vector<Key> drawn = descending_keys<Key>(rng, 60000);
        // Half of the present keys come again, and cancel.
        std::vector<Key> fresh;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            if (i % 2 == 0) fresh.push_back(drawn[i]);
        }
        for (std::size_t i = 0; i < want.size(); i += 2) fresh.push_back(want[i]);
        std::sort(fresh.begin(), fresh.end(), std::greater<>());
        fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
        std::vector<Key> next;
        std::set_symmetric_difference(want.begin(), want.end(), fresh.begin(), fresh.end(), std::back_inserter(next),
                                      std::greater<>());
        a.merge_into(fresh.data(), fresh.data() + fresh.size(), b);
        EXPECT_TRUE(a.empty());
        a.swap(b);
        want = next;
        ASSERT_EQ(a.size(), want.size()) << round;
    }
    EXPECT_TRUE(read_all(a) == want);
}

// A merge long enough to be split into tasks, on a team, from inside a block:
// the symmetric difference of the two lists, in order.
TYPED_TEST(PackedKeyRunTest, MergeInTasksKeepsTheSymmetricDifference) {
    using Key = TypeParam;
    std::mt19937_64 rng(3);
    const std::vector<Key> kept = many_descending_keys<Key>(rng, 2500000);
    // Keys above all, some kept keys again (they cancel), some new ones
    // between two kept keys.
    std::vector<Key> fresh{kept.front() + 3, kept.front() + 1};
    for (std::size_t i = 1000; i < kept.size(); ++i) {
        if (i % 5 == 1 && kept[i - 1] - kept[i] > 1) fresh.push_back(kept[i] + 1);
        if (i % 3 == 0) fresh.push_back(kept[i]);
    }
    PackedBlockPool pool;
    PackedKeyRun<Key> a(pool);
    PackedKeyRun<Key> b(pool);
    for (const Key k : kept) a.push_back(k);
    for (int i = 0; i < 1000; ++i) a.pop_front();
    std::vector<Key> want;
    std::set_symmetric_difference(kept.begin() + 1000, kept.end(), fresh.begin(), fresh.end(), std::back_inserter(want),
                                  std::greater<>());
#pragma omp parallel num_threads(4)
#pragma omp single
    a.merge_into(fresh.data(), fresh.data() + fresh.size(), b);
    EXPECT_TRUE(a.empty());
    ASSERT_EQ(b.size(), want.size());
    EXPECT_TRUE(read_all(b) == want);
}
