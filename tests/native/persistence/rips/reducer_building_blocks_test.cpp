/*
 * Tests the reducer's building blocks. The binomial table and the combinatorial number system give
 * simplex indices. Filtration keys pack a rounded filtration and an index into one sortable
 * integer. The union-find and rank helpers and the edge length cache are also tested, and
 * edge_coboundary lists an edge's triangles within a radius. Each test that reads binomial values
 * first builds the table far enough for its largest vertex, and exact_binomial gives 128-bit
 * reference values to compare against.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "persistence/rips/reducer_building_blocks.hpp"

using namespace vorta::persistence;

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();

// C(n, k) by the multiplicative formula, exact while it fits.
unsigned __int128 exact_binomial(int n, int k) {
    if (k < 0 || k > n) return 0;
    unsigned __int128 value = 1;
    // After step j the value is C(n, j), and the product C(n, j - 1) * (n - j + 1) equals j * C(n,
    // j), so each division is exact; for C(5, 2): 1 * 5 / 1 = 5, then 5 * 4 / 2 = 10.
    for (int j = 1; j <= k; ++j) value = value * static_cast<unsigned>(n - j + 1) / static_cast<unsigned>(j);
    return value;
}
}  // namespace

TEST(BinomialTable, MatchesExactValuesWhereTheyFit) {
    build_binomial_table(80);
    for (int r = 0; r <= 80; ++r) {
        EXPECT_EQ(binomial(r, -1), 0u);
        EXPECT_EQ(binomial(r, r + 1), 0u);
        for (int c = 0; c <= r; ++c) {
            const auto want = exact_binomial(r, c);
            // From row 68 on some exact values pass 2^64, so only entries that fit are compared.
            if (want <= std::numeric_limits<std::uint64_t>::max()) {
                EXPECT_EQ(binomial(r, c), want) << r << " " << c;
            }
        }
    }
    // The table never shrinks.
    build_binomial_table(5);
    // The smaller build leaves row 80 in place: C(80, 2) = 80 * 79 / 2 = 3160.
    EXPECT_EQ(binomial(80, 2), 3160u);
    // C(67, j) fits for every j; C(68, 31) is the first of its row that does not.
    EXPECT_EQ(exact_binomial_limit(67), 67);
    EXPECT_EQ(exact_binomial_limit(68), 30);
    // C(65536, 4) is about 2^64 / 24 and fits, while C(65536, 5) is about 2^80 / 120 and does not.
    EXPECT_EQ(exact_binomial_limit(65536), 4);
    // C(10, 5) = 252 is the largest entry of row 10; row 100's largest, C(100, 50), passes 2^64,
    // so the result is the 64-bit maximum.
    EXPECT_EQ(largest_binomial_up_to(10, 20), 252u);
    EXPECT_EQ(largest_binomial_up_to(100, 60), std::numeric_limits<std::uint64_t>::max());
}

TEST(SimplexIndex, NumberSystemRoundTrip) {
    build_binomial_table(12);
    // Larger vertex first: C(3, 2) + C(1, 1) = 3 + 1 = 4.
    EXPECT_EQ(edge_index(3, 1), 4u);
    // For the set {0, 2, 3}: C(0, 1) + C(2, 2) + C(3, 3) = 0 + 1 + 1 = 2.
    EXPECT_EQ(triangle_index(3, 0, 2), 2u);
    EXPECT_EQ(triangle_index(1, 2, 3), 3u);
    std::int32_t v[4];
    decode_simplex_vertices(0, 3, 12, v);
    EXPECT_EQ((std::vector<std::int32_t>(v, v + 3)), (std::vector<std::int32_t>{0, 1, 2}));
    // Subsets of 0..11 in colexicographic order have indices 0, 1, 2, ...
    for (int k = 1; k <= 4; ++k) {
        std::vector<std::vector<std::int32_t>> subsets;
        // Each 12-bit mask with k bits set gives one k-subset, its vertices ascending.
        for (int mask = 0; mask < (1 << 12); ++mask) {
            if (__builtin_popcount(static_cast<unsigned>(mask)) != k) continue;
            std::vector<std::int32_t> s;
            for (int b = 0; b < 12; ++b) {
                if (mask & (1 << b)) s.push_back(b);
            }
            subsets.push_back(s);
        }
        // Comparing from the largest vertex down yields colexicographic order, so a subset's
        // position must equal its index.
        std::sort(subsets.begin(), subsets.end(), [](const auto& a, const auto& b) {
            return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
        });
        for (std::size_t i = 0; i < subsets.size(); ++i) {
            const auto& s = subsets[i];
            if (k == 2) {
                EXPECT_EQ(edge_index(s[1], s[0]), i);
            }
            if (k == 3) {
                // Arguments are the largest vertex, then the other two ascending.
                EXPECT_EQ(triangle_index(s[2], s[0], s[1]), i);
            }
            // Decoding writes the vertices ascending, matching the subsets built above.
            decode_simplex_vertices(i, k, 12, v);
            ASSERT_EQ((std::vector<std::int32_t>(v, v + k)), s) << "k " << k << " index " << i;
        }
    }
}

TEST(SimplexIndex, IndicesBeyond32Bits) {
    const std::int32_t n = 3000;  // C(3000, 4) > 2^32
    build_binomial_table(n);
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
        // Ascending vertices s0 < s1 < s2 < s3 give the index C(s0, 1) + C(s1, 2) + C(s2, 3) +
        // C(s3, 4).
        for (int i = 0; i < 4; ++i) index += binomial(s[static_cast<std::size_t>(i)], i + 1);
        std::int32_t v[4];
        decode_simplex_vertices(index, 4, n, v);
        EXPECT_EQ((std::vector<std::int32_t>(v, v + 4)), s);
    }
}

TEST(FiltrationKey, PackingAndOrder) {
    // The high half is 0x7fffffff minus the filtration in millionths, so a larger filtration gives
    // a smaller key; the low half holds the index.
    EXPECT_EQ(encode_filtration_key(0.0, 5) >> 32, 0x7fffffffu);
    EXPECT_EQ(encode_filtration_key(0.0, 5) & 0xffffffffu, 5u);
    EXPECT_EQ(encode_filtration_key(1.0, 5) >> 32, 0x7fffffffu - 1000000u);
    EXPECT_EQ(decode_filtration_key(encode_filtration_key(0.0, 5)), 0.0);
    EXPECT_EQ(decode_filtration_key(encode_filtration_key(1.0, 5)), 1000000 * 1e-6);
    // Equal rounded filtrations: the key orders by index alone.
    EXPECT_GT(encode_filtration_key(0.3000001, 9), encode_filtration_key(0.2999999, 8));

    // Narrow and wide keys agree in order and decoded value inside the narrow range.
    std::mt19937 rng(11);
    // 2147 in millionths is 2.147e9, below 0x7fffffff = 2147483647, so these filtrations fit the
    // narrow key.
    std::uniform_real_distribution<double> filtration(0.0, 2147.0);
    std::uniform_int_distribution<std::uint32_t> index(0, 40);
    for (int i = 0; i < 2000; ++i) {
        // Whole numbers every third draw and equal filtrations every fifth, with indices from only
        // 41 values, make ties in both fields common.
        const double fa = i % 3 == 0 ? std::round(filtration(rng)) : filtration(rng);
        const double fb = i % 5 == 0 ? fa : filtration(rng);
        const auto ia = index(rng);
        const auto ib = index(rng);
        const auto na = encode_filtration_key(fa, ia), nb = encode_filtration_key(fb, ib);
        const auto wa = encode_wide_filtration_key(fa, ia), wb = encode_wide_filtration_key(fb, ib);
        EXPECT_EQ(na < nb, wa < wb);
        EXPECT_EQ(na == nb, wa == wb);
        EXPECT_EQ(decode_filtration_key(na), decode_wide_filtration_key(wa));
    }
    // Beyond it the wide key still orders: larger filtration, smaller key.
    EXPECT_GT(encode_wide_filtration_key(2147.5, 0), encode_wide_filtration_key(5543.277195, 0));
    EXPECT_GT(encode_wide_filtration_key(1e150, 1), encode_wide_filtration_key(1e151, 1));
    EXPECT_GT(encode_wide_filtration_key(7.0, (std::uint64_t{1} << 32) + 1), encode_wide_filtration_key(7.0, 1));
    // Decoding rounds to millionths: 5543.2771954 comes back as 5543.277195.
    EXPECT_DOUBLE_EQ(decode_wide_filtration_key(encode_wide_filtration_key(5543.2771954, 3)), 5543.277195);
}

TEST(ReducerHelpers, UnionFindRanksAndCache) {
    std::vector<std::int32_t> parents = {0, 0, 1, 2};
    EXPECT_EQ(find_root(parents, 3), 0);
    // Finding the root of 3 also repoints 3 from its parent 2 to its grandparent 1.
    EXPECT_EQ(parents, (std::vector<std::int32_t>{0, 0, 1, 1}));

    const std::vector<std::int32_t> ranks = {4, -1, 7};
    EXPECT_EQ(lookup_rank(ranks, 2), 7);
    // An index past the end reads as -1, the same as a stored -1.
    EXPECT_EQ(lookup_rank(ranks, 3), -1);
    EXPECT_EQ(lookup_rank(ranks, 1000), -1);

    // Length keys hold the smaller vertex in the high 32 bits and the larger in the low 32.
    const std::unordered_map<std::uint64_t, double> lengths = {{(std::uint64_t{0} << 32) | 2, 0.5},
                                                               {(std::uint64_t{1} << 32) | 3, 0.0}};
    EdgeLengthCache cache(4, lengths);
    EXPECT_EQ(cache.values.size(), 7u);
    // Lookups accept the pair in either order; a pair with no entry reads as infinity.
    EXPECT_EQ(cached_edge_length(cache, 2, 0), 0.5);
    EXPECT_EQ(cached_edge_length(cache, 3, 1), 0.0);
    EXPECT_EQ(cached_edge_length(cache, 0, 1), inf);
    EXPECT_EQ(cache.values[0], inf);  // pair (0, 1) is slot 0
    EXPECT_EQ(cache.values[1], 0.5);  // pair (0, 2)
}

TEST(EdgeCoboundary, TrianglesWithinRadius) {
    // Four points: 0-1 the edge, 2 and 3 both adjacent to 0 and 1, but 1-3 too long.
    const std::vector<std::vector<std::int32_t>> adjacency = {{1, 2, 3}, {0, 2, 3}, {0, 1}, {0, 1}};
    auto key = [](std::uint64_t a, std::uint64_t b) { return (a << 32) | b; };
    const std::unordered_map<std::uint64_t, double> lengths = {
        {key(0, 1), 1.0}, {key(0, 2), 0.8}, {key(1, 2), 1.5}, {key(0, 3), 0.4}, {key(1, 3), 2.5}};
    build_binomial_table(4);
    EdgeLengthCache cache(4, lengths);
    SimplexEndpoints endpoints;
    // Entries 0 to 3 are the single vertices; entry 4 is the edge 0-1, made of the last two
    // vertices, with filtration 1.0.
    endpoints.vertices = {0, 1, 2, 3, 0, 1};
    endpoints.offsets = {0, 1, 2, 3, 4};
    const std::vector<double> filtrations = {0, 0, 0, 0, 1.0};
    const double radius = 2.0;
    const CoboundaryEnumerator enumerator(endpoints, adjacency, filtrations, cache, radius);
    // The stale 123 is gone afterwards, so the call replaces the column's contents.
    std::vector<std::uint64_t> column = {123};
    edge_coboundary(enumerator, 4, column);
    // Triangle 0-1-3 needs 1-3 at 2.5, past radius 2.0, so only 0-1-2 remains, at max(1.0, 0.8,
    // 1.5) = 1.5.
    EXPECT_EQ(column, (std::vector<std::uint64_t>{encode_filtration_key(1.5, static_cast<std::uint32_t>(triangle_index(0, 1, 2)))}));
    const double wide = 3.0;
    const CoboundaryEnumerator all(endpoints, adjacency, filtrations, cache, wide);
    edge_coboundary(all, 4, column);
    // With radius 3 both appear: {0, 1, 2} has index 0 and {0, 1, 3} has C(0, 1) + C(1, 2) + C(3,
    // 3) = 1.
    EXPECT_EQ(column, (std::vector<std::uint64_t>{encode_filtration_key(1.5, 0), encode_filtration_key(2.5, 1)}));
}
