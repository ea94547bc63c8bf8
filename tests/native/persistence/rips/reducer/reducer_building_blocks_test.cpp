/*
 * Checks the reducer's building blocks against references built by hand: binomial tables,
 * combinatorial simplex indices and their decoding, narrow and wide filtration keys, the
 * coboundary walk over a clique's cofaces, and the facet walk over a coface. Local helpers write
 * the expected values out from their definitions: packed_key for the 64-bit key with 32 index
 * bits, index_of and exact_binomial for combinatorial numbers, and row_index_by_hand for indices
 * by graph rows. The coface and facet tests compare each walk with the cliques found by testing
 * every vertex of small random graphs. The facet test must rank edges and mark spanning ones
 * before walking, since its reference reads edge_rank and spanning.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "persistence/rips/reducer/clique_search.hpp"
#include "persistence/rips/reducer/coboundary_walk.hpp"
#include "persistence/rips/reducer/dimension_zero_pairs.hpp"
#include "persistence/rips/reducer/facet_walk.hpp"
#include "persistence/rips/reducer/reducer_building_blocks.hpp"
#include "persistence/rips/reducer/row_numbering.hpp"
#include "persistence/rips/team_plan.hpp"

using namespace vorta::persistence;

namespace {
// Stands for a missing edge in the brute-force distance matrix and bounds nextafter steps above
// the exact threshold.
constexpr double inf = std::numeric_limits<double>::infinity();

// The 64-bit key with 32 index bits, written out: the high word is 0x7fffffff
// minus the filtration rounded to steps of 1e-6 (modulo 2^32), the low word
// the index; the value is read back from the high word.
std::uint64_t packed_key(double filtration, std::uint64_t index) {
    // Rounds to the nearest step of 1e-6 by adding 0.5 and truncating, for non-negative
    // filtrations: 0.2999999 gives 299999.9 + 0.5 and 0.3000001 gives 300000.6, both truncating to
    // 300000, so such keys differ only in their index.
    const auto q = static_cast<std::int64_t>(filtration * 1e6 + 0.5);
    // The subtraction wraps modulo 2^32, and a larger filtration gives a smaller high word, so the
    // largest key has the smallest filtration; for 1.0, 2147483647 - 1000000 = 2146483647.
    const auto h = static_cast<std::uint32_t>(0x7fffffffu - static_cast<std::uint32_t>(q));
    // The index is cut to its low 32 bits, so this reference holds only for indices below 2^32.
    return (static_cast<std::uint64_t>(h) << 32) | static_cast<std::uint32_t>(index);
}
double packed_key_value(std::uint64_t key) {
    // Inverts the high word: 0x7fffffff minus it, read as a signed 32-bit step count and scaled by
    // 1e-6; high word 2146483647 gives 1000000 * 1e-6, the same product the codec test expects.
    return static_cast<double>(static_cast<std::int32_t>(0x7fffffffu - static_cast<std::uint32_t>(key >> 32))) * 1e-6;
}

// The vertices are taken by value and sorted, so callers may list them in any order: {3, 0, 2}
// becomes {0, 2, 3}, whose index is C(0,1) + C(2,2) + C(3,3) = 2.
SimplexIndex index_of(const BinomialTable& c, std::vector<std::int32_t> vertices) {
    std::sort(vertices.begin(), vertices.end());
    return simplex_index(c, vertices.data(), static_cast<std::int32_t>(vertices.size()));
}

// C(n, k) by the multiplicative formula, exact while it fits.
unsigned __int128 exact_binomial(int n, int k) {
    // Outside 0..n the value is 0, as the table gives for column -1 and column r + 1.
    if (k < 0 || k > n) return 0;
    unsigned __int128 value = 1;
    // After step j the value is C(n, j), and value * (n - j + 1) equals j * C(n, j), so each
    // division is exact; C(80, 40) times 41 still fits in 128 bits.
    for (int j = 1; j <= k; ++j) value = value * static_cast<unsigned>(n - j + 1) / static_cast<unsigned>(j);
    return value;
}
}  // namespace

TEST(BinomialTable, MatchesExactValuesWhereTheyFit) {
    const BinomialTable binomial(80, 80);
    for (int r = 0; r <= 80; ++r) {
        EXPECT_EQ(binomial(r, -1), 0u);
        EXPECT_EQ(binomial(r, r + 1), 0u);
        for (int c = 0; c <= r; ++c) {
            const auto want = exact_binomial(r, c);
            // Entries of rows up to 80 that overflow 64 bits are not compared.
            if (want <= std::numeric_limits<std::uint64_t>::max()) {
                EXPECT_EQ(binomial(r, c), want) << r << " " << c;
            }
        }
    }
    // Only the columns the simplices need: (n + 1) x (k + 1) entries.
    const BinomialTable narrow(100000, 3);
    // C(100000, 2) = 100000 * 99999 / 2 = 4999950000, and C(100000, 3) = 9999900000 * 99998 / 6 =
    // 166661666700000.
    EXPECT_EQ(narrow(100000, 2), 4999950000u);
    EXPECT_EQ(narrow(100000, 3), 166661666700000u);
    EXPECT_EQ(narrow(3, 3), 1u);
    // C(67, j) fits for every j; C(68, 31) is the first of its row that does not.
    EXPECT_EQ(exact_binomial_limit(67), 67);
    // The limit is the last column before the row's first overflowing entry: C(65536, 4) is about
    // 2^64 / 24 and fits, C(65536, 5) is about 2^80 / 120 and does not.
    EXPECT_EQ(exact_binomial_limit(68), 30);
    EXPECT_EQ(exact_binomial_limit(65536), 4);
    // 252 is C(10, 5), the middle of row 10; at row 100 the largest entry overflows 64 bits and
    // the result is the maximum uint64.
    EXPECT_EQ(largest_binomial_up_to(10, 20), 252u);
    EXPECT_EQ(largest_binomial_up_to(100, 60), std::numeric_limits<std::uint64_t>::max());
}

TEST(SimplexIndex, NumberSystemRoundTrip) {
    const BinomialTable c(12, 4);
    // Larger vertex first: C(3,2) + C(1,1) = 3 + 1 = 4.
    EXPECT_EQ(edge_index(c, 3, 1), 4u);
    EXPECT_EQ(index_of(c, {3, 0, 2}), 2u);
    EXPECT_EQ(index_of(c, {1, 2, 3}), 3u);
    std::int32_t v[4];
    // Index 0 of the triples is the smallest subset, {0, 1, 2}.
    decode_simplex_vertices(c, 0, 3, 12, v);
    EXPECT_EQ((std::vector<std::int32_t>(v, v + 3)), (std::vector<std::int32_t>{0, 1, 2}));
    // Subsets of 0..11 in colexicographic order have indices 0, 1, 2, ...
    for (int k = 1; k <= 4; ++k) {
        std::vector<std::vector<std::int32_t>> subsets;
        // Every subset of 0..11 with k members, one bitmask each.
        for (int mask = 0; mask < (1 << 12); ++mask) {
            if (__builtin_popcount(static_cast<unsigned>(mask)) != k) continue;
            std::vector<std::int32_t> s;
            for (int b = 0; b < 12; ++b) {
                if (mask & (1 << b)) s.push_back(b);
            }
            subsets.push_back(s);
        }
        // Comparing reversed vectors orders by the largest vertex first, which is colexicographic
        // order, the order simplex indices count.
        std::sort(subsets.begin(), subsets.end(), [](const auto& a, const auto& b) {
            return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
        });
        for (std::size_t i = 0; i < subsets.size(); ++i) {
            const auto& s = subsets[i];
            if (k == 2) {
                // edge_index takes the larger vertex first.
                EXPECT_EQ(edge_index(c, s[1], s[0]), i);
            }
            EXPECT_EQ(simplex_index(c, s.data(), k), i);
            decode_simplex_vertices(c, i, k, 12, v);
            ASSERT_EQ((std::vector<std::int32_t>(v, v + k)), s) << "k " << k << " index " << i;
        }
    }
}

TEST(SimplexIndex, IndicesBeyond32Bits) {
    // C(3000, 4) is about 3.4e12, so indices need more than 32 bits.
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
        // The index is summed from its definition, C(s_i, i + 1) over ascending vertices, so
        // decoding is checked independently of simplex_index.
        for (int i = 0; i < 4; ++i) index += binomial(s[static_cast<std::size_t>(i)], i + 1);
        std::int32_t v[4];
        decode_simplex_vertices(binomial, index, 4, n, v);
        EXPECT_EQ((std::vector<std::int32_t>(v, v + 4)), s);
    }
}

TEST(FiltrationKey, PackingAndOrder) {
    // 32 bits for the index, leaving the high word to the filtration.
    const NarrowKeyCodec key32(32);
    EXPECT_EQ(key32.encode(0.0, 5) >> 32, 0x7fffffffu);
    EXPECT_EQ(key32.encode(0.0, 5) & 0xffffffffu, 5u);
    EXPECT_EQ(key32.encode(1.0, 5) >> 32, 0x7fffffffu - 1000000u);
    EXPECT_EQ(key32.decode(key32.encode(0.0, 5)), 0.0);
    EXPECT_EQ(key32.decode(key32.encode(1.0, 5)), 1000000 * 1e-6);
    // Equal rounded filtrations: the key orders by index alone.
    EXPECT_GT(key32.encode(0.3000001, 9), key32.encode(0.2999999, 8));

    // Narrow and wide keys agree in order and decoded value inside the narrow range.
    std::mt19937 rng(11);
    // Filtrations up to 2147.0 give at most 2.147e9 steps, below 2147483647, so the narrow key's
    // high word does not wrap.
    std::uniform_real_distribution<double> filtration(0.0, 2147.0);
    std::uniform_int_distribution<std::uint32_t> index(0, 40);
    for (int i = 0; i < 2000; ++i) {
        // Every third draw is rounded to an integer and every fifth pair shares a filtration, so
        // equal filtrations, ordered by index alone, occur often.
        const double fa = i % 3 == 0 ? std::round(filtration(rng)) : filtration(rng);
        const double fb = i % 5 == 0 ? fa : filtration(rng);
        const auto ia = index(rng);
        const auto ib = index(rng);
        const auto na = key32.encode(fa, ia), nb = key32.encode(fb, ib);
        const auto wa = encode_wide_filtration_key(fa, ia), wb = encode_wide_filtration_key(fb, ib);
        EXPECT_EQ(na < nb, wa < wb);
        EXPECT_EQ(na == nb, wa == wb);
        EXPECT_EQ(key32.decode(na), decode_wide_filtration_key(wa));
        EXPECT_EQ(na, packed_key(fa, ia));
        EXPECT_EQ(key32.decode(na), packed_key_value(na));
    }
    // Beyond it the wide key still orders: larger filtration, smaller key.
    EXPECT_GT(encode_wide_filtration_key(2147.5, 0), encode_wide_filtration_key(5543.277195, 0));
    EXPECT_GT(encode_wide_filtration_key(1e150, 1), encode_wide_filtration_key(1e151, 1));
    // An index above 2^32 still orders after the smaller one at equal filtration.
    EXPECT_GT(encode_wide_filtration_key(7.0, (std::uint64_t{1} << 32) + 1), encode_wide_filtration_key(7.0, 1));
    // Below the exact threshold the wide key also keeps steps of 1e-6, so 5543.2771954 reads back
    // as 5543.277195.
    EXPECT_DOUBLE_EQ(decode_wide_filtration_key(encode_wide_filtration_key(5543.2771954, 3)), 5543.277195);
}

// A coface's key is encoded from exact lengths, and again from its facets'
// decoded values: decoding and encoding again must give the same key at every
// magnitude, and keys must order like the filtrations.
TEST(FiltrationKey, WideKeysRoundTripAtEveryMagnitude) {
    // From this value on, decoding gives the filtration exactly; below it, within half a step plus
    // a relative 1e-15.
    const double big = kExactFiltrations;
    // Values on both sides of the threshold, one ulp and one half step apart, and up to 6.7e153.
    std::vector<double> values = {0.0,
                                  4e-7,
                                  5e-7,
                                  0.3,
                                  2147.483647,
                                  2e8,
                                  std::nextafter(big - 5e-7, 0.0),
                                  big - 5e-7,
                                  std::nextafter(big, 0.0),
                                  big,
                                  std::nextafter(big, inf),
                                  4.45439210546e9,
                                  1e15,
                                  1e60,
                                  6.7e153};
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> exponent(-300.0, 154.0);
    // 4000 magnitudes spread over 10^-300 to 10^154.
    for (int i = 0; i < 4000; ++i) values.push_back(std::pow(10.0, exponent(rng)));
    // Sorted ascending, so each key must be no larger than the previous one.
    std::sort(values.begin(), values.end());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double f = values[i];
        const WideFiltrationKey key = encode_wide_filtration_key(f, 7);
        const double decoded = decode_wide_filtration_key(key);
        // Decoding then encoding again must reproduce the key exactly, as a coface key built from
        // facets' decoded values must.
        EXPECT_EQ(encode_wide_filtration_key(decoded, 7), key) << f;
        if (f >= big) {
            EXPECT_EQ(decoded, f);
        } else {
            EXPECT_LE(std::fabs(decoded - f), 5e-7 + 1e-15 * f) << f;
        }
        if (i > 0) {
            EXPECT_LE(key, encode_wide_filtration_key(values[i - 1], 7)) << f;
        }
    }
}

// The 64-bit key takes as many index bits as the indices need and leaves the
// rest to the filtration; inside each split it orders and decodes like the
// wide key.
TEST(FiltrationKey, NarrowSplitsAgreeWithWideKeys) {
    struct Case {
        std::uint64_t indices;
        double longest;
        int index_bits;  // -1: does not fit
    };
    // 40 indices need 6 bits since 32 < 40 <= 64. With 32 index bits, 2147.48e6 steps stay below
    // 2^31 and 2147.484e6 do not; with 33 bits the bound halves to 2^30 = 1073741824, between
    // 1073.7e6 and 1073.8e6. C(800, 4) = 16938993800 lies between 2^33 and 2^34, so it needs 34
    // bits. With 2^62 + 1 indices the largest index needs 63 bits and nothing fits.
    const Case cases[] = {
        {1, 1073.7e6, 0},
        {1, 1073.75e6, -1},  // from kExactFiltrations on only wide keys hold lengths
        {40, 5.0, 6},
        {std::uint64_t{1} << 32, 2147.48, 32},
        {std::uint64_t{1} << 32, 2147.484, -1},
        {(std::uint64_t{1} << 32) + 1, 1073.7, 33},
        {(std::uint64_t{1} << 32) + 1, 1073.8, -1},
        {16938993800ull, 2.2, 34},  // C(800, 4) and a unit sphere's diameter
        {std::uint64_t{1} << 62, 0.0, 62},
        {(std::uint64_t{1} << 62) + 1, 0.0, -1},
    };
    std::mt19937_64 rng(5);
    for (const Case& c : cases) {
        const std::optional<NarrowKeyCodec> codec = fits_narrow_keys(c.indices, c.longest);
        ASSERT_EQ(codec.has_value(), c.index_bits >= 0) << c.indices << " " << c.longest;
        if (!codec) continue;
        EXPECT_EQ(codec->index_bits, static_cast<std::uint32_t>(c.index_bits));
        std::uniform_real_distribution<double> filtration(0.0, c.longest);
        std::uniform_int_distribution<std::uint64_t> index(0, c.indices - 1);
        for (int i = 0; i < 500; ++i) {
            const double fa = i % 3 == 0 ? std::round(filtration(rng)) : filtration(rng);
            const double fb = i % 5 == 0 ? fa : filtration(rng);
            // Every seventh draw takes the largest index, filling the index bits; every eleventh
            // pair shares an index, so equality rests on the filtration alone.
            const std::uint64_t ia = i % 7 == 0 ? c.indices - 1 : index(rng);
            const std::uint64_t ib = i % 11 == 0 ? ia : index(rng);
            const auto na = codec->encode(fa, ia), nb = codec->encode(fb, ib);
            const auto wa = encode_wide_filtration_key(fa, ia), wb = encode_wide_filtration_key(fb, ib);
            EXPECT_EQ(na < nb, wa < wb);
            EXPECT_EQ(na == nb, wa == wb);
            // The wide key's high 64 bits hold the filtration, so same_filtration must agree with
            // comparing them.
            EXPECT_EQ(codec->same_filtration(na, nb), (wa >> 64) == (wb >> 64));
            EXPECT_EQ(codec->decode(na), decode_wide_filtration_key(wa));
            EXPECT_EQ(codec->index(na), ia);
            // Only the 32-bit split matches the hand-written packing.
            if (c.index_bits == 32) {
                EXPECT_EQ(na, packed_key(fa, ia));
            }
        }
    }
}

namespace {

// Keys of every coface the walk yields, in its order.
template <typename Codec = NarrowKeyCodec>
std::vector<std::uint64_t> cofaces_of(const RipsComplex& complex, std::vector<std::int32_t> vertices, double value,
                                      Codec codec = {}) {
    // Keys in the order the walk yields them; the codec defaults to the narrow one.
    CoboundaryWalk<Codec> e(complex, codec);
    e.start(vertices.data(), static_cast<std::int32_t>(vertices.size()), value);
    std::vector<std::uint64_t> keys;
    while (e.has_next()) keys.push_back(e.next());
    return keys;
}

// The row index of the ascending vertices c, from its definition: the
// smallest vertex times C(D, |c| - 1), D the longest row, plus C(p_i, i) for
// the i-th other vertex at position p_i of the smallest one's row. An edge's is
// its combinatorial index.
std::uint64_t row_index_by_hand(const NeighbourhoodGraph& g, const std::vector<std::int32_t>& c) {
    // An edge's index is C(c1, 2) + C(c0, 1), its combinatorial index.
    if (c.size() == 2) return static_cast<std::uint64_t>(c[1]) * (c[1] - 1) / 2 + c[0];  // edges keep theirs
    std::size_t longest = 0;
    // D is the largest degree over all rows.
    for (std::int32_t v = 0; v < g.n; ++v) longest = std::max(longest, g.degree(v));
    const BinomialTable binomial(static_cast<std::int32_t>(longest), static_cast<std::int32_t>(c.size()));
    const auto m = static_cast<std::size_t>(c[0]);
    // The smallest vertex selects a block of C(D, |c| - 1) indices; for D = 3, c = {0, 2, 3} and a
    // row {1, 2, 3}, positions 1 and 2 give 0 * C(3,2) + C(1,1) + C(2,2) = 2.
    std::uint64_t index = c[0] * binomial(static_cast<std::int32_t>(longest), static_cast<std::int32_t>(c.size()) - 1);
    for (std::size_t i = 1; i < c.size(); ++i) {
        const auto* row = g.neighbours.data() + g.offsets[m];
        // Positions are searched in the smallest vertex's row of the neighbour array, bounded by
        // the next row's offset.
        const auto p = std::find(row, g.neighbours.data() + g.offsets[m + 1], c[i]) - row;
        index += binomial(static_cast<std::int32_t>(p), static_cast<std::int32_t>(i));
    }
    return index;
}

}  // namespace

TEST(CoboundaryWalk, CofacesWithinRadiusByDescendingIndex) {
    // Four points: 0-1 the edge, 2 and 3 both adjacent to 0 and 1, but 1-3 too long.
    const std::vector<std::vector<std::int32_t>> adjacency = {{1, 2, 3}, {0, 2, 3}, {0, 1}, {0, 1}};
    auto key = [](std::uint64_t a, std::uint64_t b) { return (a << 32) | b; };
    const std::unordered_map<std::uint64_t, double> lengths = {
        {key(0, 1), 1.0}, {key(0, 2), 0.8}, {key(1, 2), 1.5}, {key(0, 3), 0.4}, {key(1, 3), 2.5}};
    const NeighbourhoodGraph graph = neighbourhood_graph_from_lists(adjacency, lengths);
    const BinomialTable binomial(4, 4);
    // At radius 2.0 the edge 1-3 of length 2.5 is excluded, so the only coface of 0-1 is 0-1-2,
    // with diameter 1.5 and index C(0,1) + C(1,2) + C(2,3) = 0.
    const RipsComplex within{graph, 2.0, binomial, {}, {}, {}};
    EXPECT_EQ(cofaces_of(within, {0, 1}, 1.0),
              (std::vector<std::uint64_t>{packed_key(1.5, index_of(binomial, {0, 1, 2}))}));
    const RipsComplex all{graph, 3.0, binomial, {}, {}, {}};
    // At radius 3.0 both cofaces appear by descending index: 0-1-3 is C(3,3) = 1 with diameter
    // 2.5, then 0-1-2 is 0.
    EXPECT_EQ(cofaces_of(all, {0, 1}, 1.0), (std::vector<std::uint64_t>{packed_key(2.5, 1), packed_key(1.5, 0)}));
    // The pivot is the largest key: the smallest rounded filtration.
    CoboundaryWalk<NarrowKeyCodec> e(all);
    const std::int32_t edge[2] = {0, 1};
    e.start(edge, 2, 1.0);
    std::vector<std::size_t> slots;
    std::uint64_t pivot = 0;
    ASSERT_TRUE(e.find_pivot(slots, pivot));
    // 1.5 is the smaller filtration and so the larger key.
    EXPECT_EQ(pivot, packed_key(1.5, 0));
    EXPECT_EQ(e.added_vertex(), 2);
    // The slots point into the graph's neighbour and length arrays at the edges from the added
    // vertex to the simplex's vertices.
    EXPECT_EQ(graph.neighbours[slots[0]], 2);  // slot of 0-2 in 0's row
    EXPECT_EQ(graph.lengths[slots[1]], 1.5);   // slot of 1-2 in 1's row
    // Triangle 0-1-2 has no coface: 3 is not adjacent to 2.
    EXPECT_TRUE(cofaces_of(all, {0, 1, 2}, 1.5).empty());
}

TEST(CoboundaryWalk, MatchesBruteForceOnCliques) {
    // A random graph on 14 vertices: every coface of every simplex up to four
    // vertices against the cliques found by testing all vertices.
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> length(0.0, 1.0);
    const int n = 14;
    // Distances default to inf, so a missing edge fails every radius test.
    std::vector<std::vector<double>> d(n, std::vector<double>(n, inf));
    std::vector<std::vector<std::int32_t>> adjacency(n);
    std::unordered_map<std::uint64_t, double> lengths;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            // About 35% of pairs get no edge; a second draw gives each kept edge its length.
            if (length(rng) < 0.35) continue;
            d[i][j] = d[j][i] = length(rng);
            adjacency[i].push_back(j);
            adjacency[j].push_back(i);
            lengths[(std::uint64_t(i) << 32) | std::uint64_t(j)] = d[i][j];
        }
    }
    const NeighbourhoodGraph graph = neighbourhood_graph_from_lists(adjacency, lengths);
    const BinomialTable binomial(n, 6);
    const double radius = 0.8;
    const RipsComplex complex{graph, radius, binomial, {}, {}, {}};
    // With indices by graph rows too, which keep the order of the walk.
    const RowNumbering rows(graph, 6);
    const RowIndexedCodec<NarrowKeyCodec> by_rows{{}, &rows};
    for (int k = 1; k <= 4; ++k) {
        for (int mask = 0; mask < (1 << n); ++mask) {
            if (__builtin_popcount(static_cast<unsigned>(mask)) != k) continue;
            std::vector<std::int32_t> s;
            for (int b = 0; b < n; ++b) {
                if (mask & (1 << b)) s.push_back(b);
            }
            double value = 0.0;
            for (auto a : s) {
                for (auto b : s) {
                    if (a < b) value = std::max(value, d[a][b]);
                }
            }
            // Simplices longer than the radius are not in the complex and have no cofaces to walk.
            if (value > radius) continue;
            std::vector<std::uint64_t> want;
            std::vector<std::uint64_t> want_rows;
            // For a fixed simplex, a larger added vertex gives a larger colexicographic index, so
            // descending t lists cofaces by descending index.
            for (int t = n - 1; t >= 0; --t) {
                if (mask & (1 << t)) continue;
                double g = value;
                bool ok = true;
                for (auto a : s) {
                    ok = ok && d[a][t] <= radius;
                    // A coface's filtration is the largest of the simplex's value and its new
                    // edges.
                    g = std::max(g, d[a][t]);
                }
                if (!ok) continue;
                std::vector<std::int32_t> c = s;
                c.push_back(t);
                std::sort(c.begin(), c.end());
                std::uint64_t index = 0;
                for (int i = 0; i <= k; ++i) index += binomial(c[static_cast<std::size_t>(i)], i + 1);
                want.push_back(packed_key(g, index));
                want_rows.push_back(by_rows.encode(g, row_index_by_hand(graph, c)));
            }
            ASSERT_EQ(cofaces_of(complex, s, value), want) << "mask " << mask;
            ASSERT_EQ(cofaces_of(complex, s, value, by_rows), want_rows) << "mask " << mask;
            // The walk meets the cofaces by descending index in both numberings.
            for (std::size_t i = 1; i < want_rows.size(); ++i) {
                // Row indices must also fall strictly along the walk.
                ASSERT_GT(by_rows.index(want_rows[i - 1]), by_rows.index(want_rows[i]));
            }
        }
    }
}

namespace {

// One facet as a walk reports it: the coface position left out, index, diameter, whether any edge
// is spanning, and the largest rank among its edges that are not spanning.
struct WalkedFacet {
    std::size_t left_out;
    SimplexIndex index;
    double diameter;
    bool spanning;
    std::int64_t youngest;
    std::vector<std::int32_t> vertices;
    // Defaulted equality lets whole lists of facets be compared.
    bool operator==(const WalkedFacet&) const = default;
};

template <typename Codec>
std::vector<WalkedFacet> facets_of(FacetWalk<Codec>& walk) {
    std::vector<WalkedFacet> out;
    walk.start();
    while (walk.has_next()) {
        WalkedFacet f{walk.left_out(),
                      walk.index(),
                      walk.diameter(),
                      walk.on_spanning_edge(),
                      walk.youngest_unspanning_edge(walk.left_out()),
                      {}};
        walk.facet_vertices(walk.left_out(), f.vertices);
        out.push_back(f);
    }
    return out;
}

}  // namespace

TEST(FacetWalk, MatchesBruteForceOnCofaces) {
    // A random graph on 12 vertices within a radius: every coface that a
    // clique's pivot search reaches, walked from the clique and from the graph,
    // against its facets listed by hand.
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> length(0.0, 1.0);
    const int n = 12;
    std::vector<std::vector<std::int32_t>> adjacency(n);
    std::unordered_map<std::uint64_t, double> lengths;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            // About 20% of pairs get no edge.
            if (length(rng) < 0.2) continue;
            adjacency[i].push_back(j);
            adjacency[j].push_back(i);
            // Lengths rounded to eighths give many equal diameters.
            lengths[(std::uint64_t(i) << 32) | std::uint64_t(j)] = std::round(length(rng) * 8) / 8;
        }
    }
    const NeighbourhoodGraph graph = neighbourhood_graph_from_lists(adjacency, lengths);
    RipsComplex complex{graph, 0.9, BinomialTable(n, 6), {}, {}, {}};
    const RowNumbering rows(graph, 6);
    // Edges are ranked, then the spanning ones marked; the reference below reads edge_rank and
    // spanning, and the walks presumably use them too.
    TeamPlan team(kParallelReducerSteps);
    rank_edges(complex, team);
    complex.spanning = spanning_edges(complex).spanning;
    const auto len = [&](std::int32_t a, std::int32_t b) {
        return lengths.at((std::uint64_t(std::min(a, b)) << 32) | std::uint64_t(std::max(a, b)));
    };
    const auto rank = [&](std::int32_t a, std::int32_t b) {
        return static_cast<std::int64_t>(complex.edge_rank(a, b));
    };
    std::size_t cofaces = 0;
    for (std::int32_t d = 1; d <= 3; ++d) {
        // Searches cliques of d + 1 vertices, whose cofaces have d + 2.
        CliqueSearch search(complex, d);
        CoboundaryWalk<NarrowKeyCodec> cofaces_walk(complex);
        FacetWalk<NarrowKeyCodec> from_clique(complex);
        FacetWalk<NarrowKeyCodec> from_graph(complex);
        FacetWalk<RowIndexedCodec<NarrowKeyCodec>> by_rows(complex, {{}, &rows});
        std::vector<std::size_t> slots;
        auto check = [&](double diameter, bool, std::int64_t) {
            const std::vector<std::int32_t>& clique = search.vertices();
            cofaces_walk.start(clique.data(), d + 1, diameter);
            std::uint64_t pivot = 0;
            // Only cliques whose pivot search finds a coface are checked.
            if (!cofaces_walk.find_pivot(slots, pivot)) return;
            const std::int32_t t = cofaces_walk.added_vertex();
            std::vector<std::int32_t> w = clique;
            w.push_back(t);
            std::sort(w.begin(), w.end());
            // Returns the position of the added vertex t in the sorted coface, which the next line
            // checks.
            const std::size_t p = from_clique.of_clique_and_vertex(clique, search, t, slots);
            ASSERT_EQ(w[p], t);
            from_graph.of_graph(w.data(), w.size());
            std::vector<WalkedFacet> want;
            for (std::size_t o = 0; o < w.size(); ++o) {
                // The facet leaving out position o starts with no spanning edge and no rank.
                WalkedFacet f{o, 0, 0.0, false, RipsComplex::kNoRank, {}};
                for (std::size_t i = 0; i < w.size(); ++i) {
                    if (i != o) f.vertices.push_back(w[i]);
                }
                f.index =
                    simplex_index(complex.binomials, f.vertices.data(), static_cast<std::int32_t>(f.vertices.size()));
                for (std::size_t a = 0; a < f.vertices.size(); ++a) {
                    for (std::size_t b = a + 1; b < f.vertices.size(); ++b) {
                        const std::int64_t r = rank(f.vertices[a], f.vertices[b]);
                        f.diameter = std::max(f.diameter, len(f.vertices[a], f.vertices[b]));
                        // A facet is spanning if any of its edges is; youngest is the largest rank
                        // among its other edges, kNoRank if none.
                        f.spanning = f.spanning || complex.spanning[static_cast<std::size_t>(r)];
                        if (!complex.spanning[static_cast<std::size_t>(r)]) f.youngest = std::max(f.youngest, r);
                    }
                }
                want.push_back(f);
            }
            EXPECT_EQ(facets_of(from_clique), want);
            EXPECT_EQ(facets_of(from_graph), want);
            // The same facets with their indices by graph rows (edges keep theirs).
            for (WalkedFacet& f : want) {
                // Facets of three or more vertices take row indices; edges keep their
                // combinatorial index.
                if (f.vertices.size() >= 3) f.index = row_index_by_hand(graph, f.vertices);
            }
            by_rows.of_graph(w.data(), w.size());
            EXPECT_EQ(facets_of(by_rows), want);
            ++cofaces;
        };
        // Every clique is reached from some start vertex.
        for (std::int32_t u = 0; u < n; ++u) search.from_vertex(u, check);
    }
    // Guards against a random graph too sparse to exercise the walks.
    EXPECT_GT(cofaces, 100u);
}
