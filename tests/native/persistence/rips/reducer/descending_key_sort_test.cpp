#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "persistence/rips/reducer/descending_key_sort.hpp"

using vorta::persistence::sort_keys_descending;

namespace {

template <typename Key>
class DescendingKeySortTest : public ::testing::Test {};

using Keys = ::testing::Types<std::uint64_t, unsigned __int128>;
TYPED_TEST_SUITE(DescendingKeySortTest, Keys);

}  // namespace

// Against a comparison sort: sizes around the switch to byte passes, keys
// that share their high bytes as a column's do (a narrow range of values above
// an index), keys that differ only in their lowest byte, duplicates, and keys
// all equal.
TYPED_TEST(DescendingKeySortTest, MatchesAComparisonSort) {
    using Key = TypeParam;
    constexpr unsigned kBits = sizeof(Key) * 8;
    std::mt19937_64 rng(3);
    const auto random_key = [&] { return (static_cast<Key>(rng()) << (kBits - 64)) ^ static_cast<Key>(rng()); };
    struct Shape {
        const char* name;
        std::function<Key(std::size_t)> key;
    };
    const Shape shapes[] = {
        {"random", [&](std::size_t) { return random_key(); }},
        {"column", [&](std::size_t) { return ((Key{0x7fff} - (rng() % 900)) << (kBits - 24)) | (rng() % 5000000); }},
        {"low byte", [&](std::size_t) { return (Key{0xabcdef} << 20) | (rng() % 256); }},
        {"duplicates", [&](std::size_t) { return static_cast<Key>(rng() % 37) << (kBits - 8); }},
        {"equal", [&](std::size_t) { return Key{12345}; }},
    };
    for (const Shape& shape : shapes) {
        for (const std::size_t n : {0ul, 1ul, 2047ul, 2048ul, 2049ul, 70000ul}) {
            std::vector<Key> keys(n);
            for (std::size_t i = 0; i < n; ++i) keys[i] = shape.key(i);
            std::vector<Key> want = keys;
            std::sort(want.begin(), want.end(), std::greater<>());
            sort_keys_descending(keys.data(), keys.data() + n);
            EXPECT_TRUE(keys == want) << shape.name << " " << n;
        }
    }
}
