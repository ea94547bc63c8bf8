/*
 * Checks the binomial table and the combinatorial number system built on it, which maps sorted
 * vertex sets to indices and back. Table entries are compared with exact 128-bit values wherever
 * those fit in 64 bits. Round trips enumerate every subset of 0..11 up to four vertices in
 * colexicographic order and expect indices 0, 1, 2 and so on. A random test uses 3000 vertices so
 * that indices pass 32 bits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "persistence/rips/reducer/binomial_table.hpp"
#include "tests/native/support/simplex_keys_by_hand.hpp"

using namespace vorta::persistence;
using vorta::testing::index_of;

namespace {

// C(n, k) by the multiplicative formula, exact while it fits.
unsigned __int128 exact_binomial(int n, int k) {
    if (k < 0 || k > n) return 0;
    unsigned __int128 value = 1;
    // Multiplying before dividing keeps every step exact: after step j the value is C(n, j), since
    // C(n, j - 1) * (n - j + 1) = j * C(n, j). For C(5, 2): 1 * 5 / 1 = 5, then 5 * 4 / 2 = 10.
    for (int j = 1; j <= k; ++j) value = value * static_cast<unsigned>(n - j + 1) / static_cast<unsigned>(j);
    return value;
}

}  // namespace

TEST(BinomialTable, MatchesExactValuesWhereTheyFit) {
    const BinomialTable binomial(80, 80);
    for (int r = 0; r <= 80; ++r) {
        // Columns outside 0..r read as 0.
        EXPECT_EQ(binomial(r, -1), 0u);
        EXPECT_EQ(binomial(r, r + 1), 0u);
        for (int c = 0; c <= r; ++c) {
            const auto want = exact_binomial(r, c);
            if (want <= std::numeric_limits<std::uint64_t>::max()) {
                EXPECT_EQ(binomial(r, c), want) << r << " " << c;
            }
        }
    }
    // Only the columns the simplices need: (n + 1) x (k + 1) entries.
    const BinomialTable narrow(100000, 3);
    // C(100000, 2) = 100000 * 99999 / 2 = 4999950000.
    EXPECT_EQ(narrow(100000, 2), 4999950000u);
    EXPECT_EQ(narrow(100000, 3), 166661666700000u);
    EXPECT_EQ(narrow(3, 3), 1u);
    // C(67, j) fits for every j; C(68, 31) is the first of its row that does not.
    EXPECT_EQ(exact_binomial_limit(67), 67);
    EXPECT_EQ(exact_binomial_limit(68), 30);
    EXPECT_EQ(exact_binomial_limit(65536), 4);
    EXPECT_EQ(largest_binomial_up_to(10, 20), 252u);
    EXPECT_EQ(largest_binomial_up_to(100, 60), std::numeric_limits<std::uint64_t>::max());
}

TEST(SimplexIndex, NumberSystemRoundTrip) {
    const BinomialTable c(12, 4);
    // Index = C(3, 2) + C(1, 1) = 3 + 1 = 4.
    EXPECT_EQ(edge_index(c, 3, 1), 4u);
    // The vertices are given unsorted; as the set {0, 2, 3} the index is C(0, 1) + C(2, 2) + C(3,
    // 3) = 0 + 1 + 1 = 2.
    EXPECT_EQ(index_of(c, {3, 0, 2}), 2u);
    EXPECT_EQ(index_of(c, {1, 2, 3}), 3u);
    std::int32_t v[4];
    decode_simplex_vertices(c, 0, 3, 12, v);
    EXPECT_EQ((std::vector<std::int32_t>(v, v + 3)), (std::vector<std::int32_t>{0, 1, 2}));
    // Subsets of 0..11 in colexicographic order have indices 0, 1, 2, ...
    for (int k = 1; k <= 4; ++k) {
        std::vector<std::vector<std::int32_t>> subsets;
        for (int mask = 0; mask < (1 << 12); ++mask) {
            if (__builtin_popcount(static_cast<unsigned>(mask)) != k) continue;
            std::vector<std::int32_t> s;
            for (int b = 0; b < 12; ++b) {
                if (mask & (1 << b)) s.push_back(b);
            }
            subsets.push_back(s);
        }
        // Comparing the reversed vectors compares largest vertices first, which is colexicographic
        // order.
        std::sort(subsets.begin(), subsets.end(), [](const auto& a, const auto& b) {
            return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
        });
        for (std::size_t i = 0; i < subsets.size(); ++i) {
            const auto& s = subsets[i];
            if (k == 2) {
                EXPECT_EQ(edge_index(c, s[1], s[0]), i);
            }
            EXPECT_EQ(simplex_index(c, s.data(), k), i);
            decode_simplex_vertices(c, i, k, 12, v);
            ASSERT_EQ((std::vector<std::int32_t>(v, v + k)), s) << "k " << k << " index " << i;
        }
    }
}

TEST(SimplexIndex, IndicesBeyond32Bits) {
    const std::int32_t n = 3000;  // C(3000, 4) > 2^32
    const BinomialTable binomial(n, 4);
    std::mt19937 rng(3);
    std::uniform_int_distribution<std::int32_t> vertex(0, n - 1);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<std::int32_t> s;
        while (s.size() < 4) {
            const auto x = vertex(rng);
            if (std::find(s.begin(), s.end(), x) == s.end()) s.push_back(x);
        }
        std::sort(s.begin(), s.end());
        std::uint64_t index = 0;
        // Index of the sorted set as the sum of C(s[i], i + 1), the same sum the table's decoder
        // must invert.
        for (int i = 0; i < 4; ++i) index += binomial(s[static_cast<std::size_t>(i)], i + 1);
        std::int32_t v[4];
        decode_simplex_vertices(binomial, index, 4, n, v);
        EXPECT_EQ((std::vector<std::int32_t>(v, v + 4)), s);
    }
}
