// The byte sort of edges against std::sort by the same total order: lengths
// spread over many binades, lengths of a lattice (a few values, many ties
// only the index orders), one length for all, -0 beside +0, and a negative
// length, which the bytes cannot order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "persistence/rips/reducer/length_first_sort.hpp"

namespace {

struct Item {
    double length;
    std::int32_t index;  // distinct
};

bool operator==(const Item& a, const Item& b) {
    return std::signbit(a.length) == std::signbit(b.length) && a.length == b.length && a.index == b.index;
}

}  // namespace

TEST(LengthFirstSort, MatchesStdSort) {
    const auto less = [](const Item& a, const Item& b) {
        if (a.length != b.length) return a.length < b.length;
        return a.index > b.index;
    };
    std::mt19937_64 rng(11);
    const auto spread = [&](std::size_t) {
        return std::ldexp(std::uniform_real_distribution<>(1, 2)(rng), static_cast<int>(rng() % 80) - 40);
    };
    const auto lattice = [&](std::size_t) { return std::sqrt(static_cast<double>(rng() % 9)); };
    const auto signed_zeros = [&](std::size_t i) { return i % 3 == 0 ? -0.0 : i % 3 == 1 ? 0.0 : 1.0; };
    const auto one_negative = [&](std::size_t i) { return i == 5 ? -1.0 : static_cast<double>(rng() % 1000); };
    const auto all_equal = [&](std::size_t) { return 0.25; };
    for (const std::size_t n : {0ul, 2047ul, 2048ul, 100000ul}) {
        int kind = 0;
        using Make = std::function<double(std::size_t)>;
        for (const Make& make : std::vector<Make>{spread, lattice, signed_zeros, one_negative, all_equal}) {
            std::vector<Item> items(n);
            for (std::size_t i = 0; i < n; ++i) items[i] = {make(i), static_cast<std::int32_t>(i)};
            std::shuffle(items.begin(), items.end(), rng);
            std::vector<Item> want = items;
            std::sort(want.begin(), want.end(), less);
            std::vector<Item> got = items;
            const auto length = [](const Item& x) { return x.length; };
            vorta::persistence::sort_length_first(got.data(), got.data() + n, length, less);
            EXPECT_TRUE(got == want) << n << " items, kind " << kind;
            ++kind;
        }
    }
}
