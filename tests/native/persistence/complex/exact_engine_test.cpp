/*
 * Tests for the exact persistence engine. Small hand-checked complexes pin the exact pairs and the
 * column-addition count. The insertion rules of add_simplex are checked case by case.
 * extract_pairs is fed hand-made reduced columns to show how short pairs are dropped. A rank-based
 * reference, which never reduces a column, checks the reduction's pairing on forty random flag
 * complexes. A last test shows that the order in which a complex lists its simplices does not
 * change the diagram.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "persistence/complex/exact_persistence_engine.hpp"

using namespace vorta::persistence;

namespace {

using V = std::vector<std::int32_t>;
constexpr double inf = std::numeric_limits<double>::infinity();
const DeterminismContract kDefault;

Simplex S(V v) { return Simplex{std::move(v)}; }

using PairRow = std::tuple<double, double, std::int32_t, std::int32_t, std::int32_t>;

// Flattens a diagram into (birth, death, dimension, birth_index, death_index) tuples, so that one
// EXPECT_EQ compares whole diagrams, order included.
std::vector<PairRow> rows(const PersistenceDiagram& d) {
    std::vector<PairRow> out;
    for (const auto& p : d.pairs) out.emplace_back(p.birth, p.death, p.dimension, p.birth_index, p.death_index);
    return out;
}

SimplicialComplex triangle(bool filled) {
    SimplicialComplex c;
    // Added out of order on purpose: the engine sorts.
    if (filled) c.add_simplex(S({0, 1, 2}), kDefault);
    // Without an explicit filtration each simplex gets a default one; the expected rows fit
    // vertices at 0, edges at 1 and the triangle at 2, giving sorted indices [0], [1], [2] = 0..2,
    // [0,1], [0,2], [1,2] = 3..5 and [0,1,2] = 6.
    for (V v : {V{1, 2}, V{0, 2}, V{0, 1}, V{2}, V{1}, V{0}}) c.add_simplex(S(v), kDefault);
    return c;
}

}  // namespace

TEST(ExactEngine, FilledAndHollowTriangle) {
    // Trace: column 3 ([0,1]) has low 1 and kills vertex 1, and column 4 ([0,2]) has low 2 and
    // kills vertex 2. Column 5 ([1,2]) starts at low 2, adds column 4 to get {0,1}, then adds
    // column 3 and empties. That zero column is a 1-cycle born at 1, and the triangle (column 6,
    // low 5) kills it at 2, for two additions in all.
    const auto filled = compute_exact_persistence(triangle(true), 2);
    // Rows come grouped by dimension, and within dimension 0 the two finite pairs come before the
    // essential class of vertex 0.
    EXPECT_EQ(rows(filled),
              (std::vector<PairRow>{{0, 1, 0, 1, 3}, {0, 1, 0, 2, 4}, {0, inf, 0, 0, -1}, {1, 2, 1, 5, 6}}));
    EXPECT_EQ(filled.column_additions, 2u);

    // Without the triangle, column 5 still reduces to zero, but nothing kills it, so the 1-cycle
    // is essential with death index -1.
    const auto hollow = compute_exact_persistence(triangle(false), 2);
    EXPECT_EQ(rows(hollow),
              (std::vector<PairRow>{{0, 1, 0, 1, 3}, {0, 1, 0, 2, 4}, {0, inf, 0, 0, -1}, {1, inf, 1, 5, -1}}));

    // With 0 as the second argument only dimension-0 pairs come back, though the edges still kill
    // vertices 1 and 2.
    const auto dim0 = compute_exact_persistence(triangle(true), 0);
    EXPECT_EQ(rows(dim0), (std::vector<PairRow>{{0, 1, 0, 1, 3}, {0, 1, 0, 2, 4}, {0, inf, 0, 0, -1}}));
}

TEST(ExactEngine, AddSimplexRules) {
    ExactPersistenceEngine e(2);
    EXPECT_TRUE(e.add_simplex(S({1}), 2.0));
    // With [1] at 2.0, a simplex at 1.0 is refused with false rather than an exception and is not
    // stored; the next call shows that a drop of only 1e-13 below the maximum is still accepted.
    EXPECT_FALSE(e.add_simplex(S({0}), 1.0));
    EXPECT_EQ(e.simplices().size(), 1u);
    EXPECT_TRUE(e.add_simplex(S({0}), 2.0 - 1e-13));
    EXPECT_TRUE(e.add_simplex(S({0}), 5.0));  // present: nothing changes
    EXPECT_EQ(e.simplices().size(), 2u);
    // The maximum stays 2.0 because the call with 5.0 hit a simplex already present, so its
    // filtration was ignored.
    EXPECT_EQ(e.max_filtration(), 2.0);

    struct Bad {
        V v;
        double f;
        const char* message;
    };
    // Each bad input must throw invalid_argument with exactly this message; ADD_FAILURE fires only
    // if add_simplex returned normally.
    for (const Bad& b :
         {Bad{{}, inf, "exact persistence simplex must be non-empty"},
          Bad{{0, -2}, inf, "exact persistence simplex vertices must be non-negative"},
          Bad{{3}, std::numeric_limits<double>::quiet_NaN(), "exact persistence filtration must be finite"},
          Bad{{3}, -inf, "exact persistence filtration must be finite"}}) {
        try {
            e.add_simplex(S(b.v), b.f);
            ADD_FAILURE() << b.message;
        } catch (const std::invalid_argument& ex) {
            EXPECT_STREQ(ex.what(), b.message);
        }
    }
    // The throws left the engine as it was, still holding the two vertices.
    EXPECT_EQ(e.simplices().size(), 2u);

    // An edge whose vertices were never added has an empty boundary.
    ExactPersistenceEngine lone(1);
    lone.add_simplex(S({4, 5}), 1.0);
    // extract_pairs is static and takes the sorted simplices, the reduced columns, the low array,
    // a dimension limit and an addition count. The lone edge is index 0 and its column is empty,
    // so it is an essential dimension-1 class born at 1.
    const auto d = ExactPersistenceEngine::extract_pairs(lone.simplices(), lone.columns(), lone.low(), 1, 0);
    EXPECT_EQ(rows(d), (std::vector<PairRow>{{1, inf, 1, 0, -1}}));
}

TEST(ExactEngine, FiltrationOrder) {
    // Wraps filtration_order_less as a strict less-than. Lower filtration wins whatever the
    // vertices; at equal filtration lower dimension wins; at equal dimension vertices compare
    // lexicographically; equal entries compare false.
    auto less = [](V a, double fa, V b, double fb) { return filtration_order_less({S(a), fa}, {S(b), fb}); };
    EXPECT_TRUE(less({5}, 0.5, {0}, 1.0));
    EXPECT_TRUE(less({5}, 1.0, {0, 1}, 1.0));
    EXPECT_TRUE(less({0, 2}, 1.0, {1, 2}, 1.0));
    EXPECT_FALSE(less({1, 2}, 1.0, {1, 2}, 1.0));
    // An edge never precedes a vertex of the same filtration, even one with a larger id.
    EXPECT_FALSE(less({0, 1}, 1.0, {3}, 1.0));
}

TEST(ExactEngine, ShortPairsDropped) {
    // Indices: 0 is [0] at 0, 1 is [1] at 0, 2 is [0,1] at 5e-6, 3 is [2] at -1 and 4 is [3] at
    // -1.
    std::vector<FilteredSimplex> s{{S({0}), 0.0}, {S({1}), 0.0}, {S({0, 1}), 5e-6}, {S({2}), -1.0}, {S({3}), -1.0}};
    // Hand-made reduced state: [0,1] kills [1] (length 5e-6) and [3] kills [2]
    // (length 0 at -1): both below the noise floor, whatever the death.
    std::vector<std::vector<std::uint64_t>> cols{{}, {}, {0, 1}, {}, {3}};
    // low[j] is the largest row of column j, or -1 for an empty column: column 2 ends at row 1 and
    // column 4 at row 3.
    std::vector<std::int32_t> low{-1, -1, 1, -1, 3};
    const auto d = ExactPersistenceEngine::extract_pairs(s, cols, low, 1, 7);
    // Only vertex [0], never killed, survives as an essential class; indices 2 and 4 are deaths
    // and yield no rows of their own.
    EXPECT_EQ(rows(d), (std::vector<PairRow>{{0, inf, 0, 0, -1}}));
    // The addition count passed as the last argument comes back unchanged in the diagram.
    EXPECT_EQ(d.column_additions, 7u);
}

// Reference pairing that does not reduce at all: in the sorted order, simplex
// i is killed by simplex j exactly when
//   r(i, j) - r(i + 1, j) - r(i, j - 1) + r(i + 1, j - 1) = 1,
// r(a, b) being the rank over Z/2 of the boundary rows >= a, columns <= b.
namespace {

// Row masks are 64-bit, so the reference handles at most 64 simplices; the random test asserts
// that its complexes fit.
constexpr std::size_t kMax = 64;

// Rank over Z/2 of rows given as bit masks over the columns.
std::size_t rank_of(std::vector<std::uint64_t> m) {
    // Gaussian elimination: for each column bit, a row holding it is swapped to position r and the
    // bit is cleared from every other row. Rows 0b11, 0b01, 0b10: bit 0 picks 0b11 and turns the
    // second row into 0b10; bit 1 picks that row and clears the others to 0b01 and 0; rank 2.
    std::size_t r = 0;
    // Stops early once every row has a pivot, since the rank cannot exceed the row count.
    for (std::size_t bit = 0; bit < kMax && r < m.size(); ++bit) {
        const std::uint64_t b = std::uint64_t{1} << bit;
        std::size_t pivot = r;
        while (pivot < m.size() && !(m[pivot] & b)) ++pivot;
        // No remaining row holds this bit, so the column adds nothing to the rank.
        if (pivot == m.size()) continue;
        std::swap(m[r], m[pivot]);
        for (std::size_t k = 0; k < m.size(); ++k)
            if (k != r && (m[k] & b)) m[k] ^= m[r];
        ++r;
    }
    return r;
}

std::map<std::size_t, std::size_t> reference_pairs(const std::vector<FilteredSimplex>& order) {
    const std::size_t m = order.size();
    std::vector<std::uint64_t> boundary(m, 0);  // row i: the columns whose boundary holds simplex i
    // Bit j of row i is set when simplex i is a facet of simplex j, found by a linear equality
    // scan.
    for (std::size_t j = 0; j < m; ++j)
        for (const auto& facet : order[j].simplex.facets())
            for (std::size_t i = 0; i < m; ++i)
                if (order[i].simplex == facet) boundary[i] |= std::uint64_t{1} << j;
    // r[a][b + 1] = rank of rows >= a, columns <= b.
    std::vector<std::vector<std::size_t>> r(m + 1, std::vector<std::size_t>(m + 1, 0));
    // r[a][0] and r[m][b] stay 0 from initialisation: no columns, or no rows.
    for (std::size_t a = 0; a < m; ++a)
        for (std::size_t b = 0; b < m; ++b) {
            // For b = 63 the mask must cover all 64 bits, and shifting 1 by 64 is undefined, hence
            // the special case.
            const std::uint64_t mask = b + 1 == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (b + 1)) - 1;
            std::vector<std::uint64_t> sub;
            for (std::size_t i = a; i < m; ++i) sub.push_back(boundary[i] & mask);
            r[a][b + 1] = rank_of(sub);
        }
    std::map<std::size_t, std::size_t> pairs;
    // Only i < j is tried, since a simplex is killed only by a later one. The additions come first
    // because r[i][j+1] >= r[i+1][j+1], so the unsigned sum never dips below zero on the way.
    for (std::size_t j = 0; j < m; ++j)
        for (std::size_t i = 0; i < j; ++i)
            if (r[i][j + 1] + r[i + 1][j] - r[i + 1][j + 1] - r[i][j] == 1) pairs[i] = j;
    return pairs;
}

}  // namespace

TEST(ExactEngine, ReductionMatchesRankPairing) {
    // A fixed seed and a linear congruential step make every run build the same forty complexes;
    // the high bits (state >> 33) feed the modulus.
    std::uint64_t state = 99;
    auto next = [&](std::uint32_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>((state >> 33) % bound);
    };
    for (int trial = 0; trial < 40; ++trial) {
        // A random flag complex with filtrations that respect faces.
        const std::int32_t n = 4 + static_cast<std::int32_t>(next(3));
        std::map<std::pair<int, int>, double> edge;
        SimplicialComplex c;
        // Vertices sit at 0, 0.1 or 0.2, all below the lowest edge filtration of 1.
        for (std::int32_t v = 0; v < n; ++v) c.add_simplex(S({v}), 0.1 * next(3), kDefault);
        for (std::int32_t a = 0; a < n; ++a)
            for (std::int32_t b = a + 1; b < n; ++b)
                if (next(10) < 7) {
                    // Each vertex pair becomes an edge with probability 7/10, at a whole
                    // filtration from 1 to 6.
                    edge[{a, b}] = 1.0 + next(6);
                    c.add_simplex(S({a, b}), edge[{a, b}], kDefault);
                }
        // A triangle is added only when all three of its edges are, at the largest edge filtration
        // plus 0 or 1, so no simplex precedes its faces; with plus 0 it ties with an edge and can
        // form a zero-length pair.
        for (std::int32_t a = 0; a < n; ++a)
            for (std::int32_t b = a + 1; b < n; ++b)
                for (std::int32_t d = b + 1; d < n; ++d)
                    if (edge.count({a, b}) && edge.count({a, d}) && edge.count({b, d}))
                        c.add_simplex(S({a, b, d}), std::max({edge[{a, b}], edge[{a, d}], edge[{b, d}]}) + next(2),
                                      kDefault);

        ExactPersistenceEngine e(3);
        // After load_complex the test reads back the sorted simplices, low, pivot_owner and
        // column_additions.
        e.load_complex(c);
        const auto& order = e.simplices();
        ASSERT_LE(order.size(), kMax);
        // Consecutive entries must be strictly ordered, so the sort leaves no ties or duplicates.
        for (std::size_t k = 1; k < order.size(); ++k) ASSERT_TRUE(filtration_order_less(order[k - 1], order[k]));
        const auto expected = reference_pairs(order);
        std::map<std::size_t, std::size_t> got;
        // low[j] = i >= 0 means simplex j kills simplex i; pivot_owner must map row i back to
        // column j.
        for (std::size_t j = 0; j < order.size(); ++j)
            if (e.low()[j] >= 0) {
                got[static_cast<std::size_t>(e.low()[j])] = j;
                ASSERT_EQ(e.pivot_owner()[static_cast<std::size_t>(e.low()[j])], static_cast<std::int32_t>(j));
            }
        ASSERT_EQ(got, expected) << "trial " << trial;
        const auto d = ExactPersistenceEngine::extract_pairs(order, e.columns(), e.low(), 3, e.column_additions());
        // Every simplex is either paired or essential (nothing here is short).
        std::size_t essential = 0;
        for (const auto& p : d.pairs) essential += p.death == inf;
        std::size_t zero_length = 0;
        for (auto [i, j] : expected) zero_length += order[i].filtration == order[j].filtration;
        // Each finite pair uses two simplices and every other simplex is essential, so the counts
        // must sum to the total.
        EXPECT_EQ(essential + 2 * expected.size(), order.size());
        // Pairs with equal birth and death are dropped, so the diagram is shorter by exactly that
        // many. No pair has a small nonzero length: vertex-edge gaps are at least 0.8, and
        // edge-triangle gaps are whole numbers.
        EXPECT_EQ(d.pairs.size(), essential + expected.size() - zero_length);
        // The comparator looks only at dimension, so this checks grouping by dimension, not the
        // order inside a group.
        EXPECT_TRUE(std::is_sorted(d.pairs.begin(), d.pairs.end(),
                                   [](const auto& a, const auto& b) { return a.dimension < b.dimension; }));
    }
}

TEST(ExactEngine, ComplexListOrderDoesNotMatter) {
    SimplicialComplex a, b;
    // [3] at 0.5, edges at 1, 2 and 3, and the triangle [0,1,2] at 2.5, after its last edge [0,2]
    // at 2.
    std::vector<FilteredSimplex> list{{S({0}), 0},    {S({1}), 0},        {S({2}), 0},    {S({3}), 0.5},
                                      {S({0, 1}), 1}, {S({1, 2}), 1},     {S({0, 2}), 2}, {S({2, 3}), 2},
                                      {S({0, 3}), 3}, {S({0, 1, 2}), 2.5}};
    for (const auto& fs : list) a.add_simplex(fs.simplex, fs.filtration, kDefault);
    // Reversed insertion puts the triangle in before any of its faces; the diagrams must still
    // agree because the engine sorts by filtration order.
    std::reverse(list.begin(), list.end());
    for (const auto& fs : list) b.add_simplex(fs.simplex, fs.filtration, kDefault);
    EXPECT_EQ(rows(compute_exact_persistence(a, 2)), rows(compute_exact_persistence(b, 2)));
}
