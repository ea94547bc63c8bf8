#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <unordered_map>
#include <vector>

#include "persistence/rips/radius_graph/radius_graph.hpp"
#include "persistence/rips/reducer/coboundary_walk.hpp"
#include "persistence/rips/reducer/combinatorial_numbering.hpp"
#include "persistence/rips/reducer/key_codecs.hpp"
#include "persistence/rips/reducer/row_numbering.hpp"
#include "persistence/rips/team_plan.hpp"
#include "tests/native/support/simplex_keys_by_hand.hpp"

using namespace vorta::persistence;
using vorta::testing::index_of;
using vorta::testing::packed_key;
using vorta::testing::row_index_by_hand;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Keys of every coface the walk yields, in its order.
template <typename KeyCodec = NarrowKeyCodec, typename Numbering = CombinatorialNumbering>
std::vector<std::uint64_t> cofaces_of(const RipsComplex& complex, std::vector<std::int32_t> vertices, double value,
                                      KeyCodec keys = {}, Numbering numbering = {}) {
    // A walk is started on the given simplex and value. cofaces_of then drains it, checking that a
    // repeated has_next() leaves its position unchanged.
    CoboundaryWalk<KeyCodec, Numbering> e(complex, keys, numbering);
    e.start(vertices.data(), static_cast<std::int32_t>(vertices.size()), value);
    std::vector<std::uint64_t> out;
    while (e.has_next()) {
        EXPECT_TRUE(e.has_next());  // asking again moves nothing
        out.push_back(e.next());
    }
    return out;
}

}  // namespace

TEST(CoboundaryWalk, CofacesWithinRadiusByDescendingIndex) {
    // Four points: 0-1 the edge, 2 and 3 both adjacent to 0 and 1, but 1-3 too long.
    const std::vector<std::vector<std::int32_t>> adjacency = {{1, 2, 3}, {0, 2, 3}, {0, 1}, {0, 1}};
    // The smaller vertex goes in the high 32 bits, the form lengths are looked up by, with i < j.
    auto key = [](std::uint64_t a, std::uint64_t b) { return (a << 32) | b; };
    const std::unordered_map<std::uint64_t, double> lengths = {
        {key(0, 1), 1.0}, {key(0, 2), 0.8}, {key(1, 2), 1.5}, {key(0, 3), 0.4}, {key(1, 3), 2.5}};
    const RadiusGraph graph = radius_graph_from_lists(adjacency, lengths);
    const BinomialTable binomial(4, 4);
    TeamPlan team(kParallelReducerSteps);
    // At radius 2.0, edge 1-3 (2.5) is out, so {0, 1, 2} is the only coface. Its value is max(1.0,
    // 0.8, 1.5) = 1.5, and its index is C(0, 1) + C(1, 2) + C(2, 3) = 0.
    const RipsComplex within(graph, 2.0, binomial, team);
    EXPECT_EQ(cofaces_of(within, {0, 1}, 1.0),
              (std::vector<std::uint64_t>{packed_key(1.5, index_of(binomial, {0, 1, 2}))}));
    const RipsComplex all(graph, 3.0, binomial, team);
    // At radius 3.0, {0, 1, 3} also counts: index C(0, 1) + C(1, 2) + C(3, 3) = 1, value 2.5. It
    // comes first because the walk goes by descending index.
    EXPECT_EQ(cofaces_of(all, {0, 1}, 1.0), (std::vector<std::uint64_t>{packed_key(2.5, 1), packed_key(1.5, 0)}));
    // The pivot is the largest key: the smallest rounded filtration.
    CoboundaryWalk<NarrowKeyCodec, CombinatorialNumbering> e(all, {}, {});
    const std::int32_t edge[2] = {0, 1};
    e.start(edge, 2, 1.0);
    std::vector<std::size_t> slots;
    std::uint64_t pivot = 0;
    // slots receives, for each vertex of the edge, the slot in its graph row that leads to the
    // added vertex.
    ASSERT_TRUE(e.find_pivot(slots, pivot));
    EXPECT_EQ(pivot, packed_key(1.5, 0));
    EXPECT_EQ(e.added_vertex(), 2);
    EXPECT_EQ(graph.neighbours[slots[0]], 2);  // slot of 0-2 in 0's row
    EXPECT_EQ(graph.lengths[slots[1]], 1.5);   // slot of 1-2 in 1's row
    // next() moves, has_next() only asks; each coface's vertex and slots are
    // the ones next() moved to.
    e.start(edge, 2, 1.0);
    EXPECT_TRUE(e.has_next());
    EXPECT_TRUE(e.has_next());
    EXPECT_EQ(e.next(), packed_key(2.5, 1));
    EXPECT_EQ(e.added_vertex(), 3);
    EXPECT_EQ(graph.lengths[e.slot(1)], 2.5);
    EXPECT_EQ(e.next(), packed_key(1.5, 0));
    EXPECT_EQ(e.added_vertex(), 2);
    EXPECT_FALSE(e.has_next());
    EXPECT_FALSE(e.has_next());
    // Triangle 0-1-2 has no coface: 3 is not adjacent to 2.
    EXPECT_TRUE(cofaces_of(all, {0, 1, 2}, 1.5).empty());
}

TEST(CoboundaryWalk, MatchesBruteForceOnCliques) {
    // A random graph on 14 vertices: every coface of every simplex up to four
    // vertices against the cliques found by testing all vertices.
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> length(0.0, 1.0);
    const int n = 14;
    std::vector<std::vector<double>> d(n, std::vector<double>(n, inf));
    std::vector<std::vector<std::int32_t>> adjacency(n);
    std::unordered_map<std::uint64_t, double> lengths;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            // A pair is left out with probability 0.35; a separate draw then gives the kept pair's
            // length. Left-out pairs stay infinite in d.
            if (length(rng) < 0.35) continue;
            d[i][j] = d[j][i] = length(rng);
            adjacency[i].push_back(j);
            adjacency[j].push_back(i);
            lengths[(std::uint64_t(i) << 32) | std::uint64_t(j)] = d[i][j];
        }
    }
    const RadiusGraph graph = radius_graph_from_lists(adjacency, lengths);
    const BinomialTable binomial(n, 6);
    const double radius = 0.8;
    TeamPlan team(kParallelReducerSteps);
    const RipsComplex complex(graph, radius, binomial, team);
    // With indices by graph rows too, which keep the order of the walk.
    const RowNumbering rows(graph, 6);
    const NumberingByRows by_rows{&rows};
    const NarrowKeyCodec keys;
    for (int k = 1; k <= 4; ++k) {
        for (int mask = 0; mask < (1 << n); ++mask) {
            if (__builtin_popcount(static_cast<unsigned>(mask)) != k) continue;
            std::vector<std::int32_t> s;
            for (int b = 0; b < n; ++b) {
                if (mask & (1 << b)) s.push_back(b);
            }
            // value is the diameter of s, 0 for a single vertex.
            double value = 0.0;
            for (auto a : s) {
                for (auto b : s) {
                    if (a < b) value = std::max(value, d[a][b]);
                }
            }
            // Only simplices within the radius are walked.
            if (value > radius) continue;
            std::vector<std::uint64_t> want;
            std::vector<std::uint64_t> want_rows;
            // Trying t from the largest vertex down lists cofaces by descending index, the order
            // the walk must yield.
            for (int t = n - 1; t >= 0; --t) {
                if (mask & (1 << t)) continue;
                double g = value;
                bool ok = true;
                for (auto a : s) {
                    // t joins s only if every edge to it lies within the radius; a missing edge is
                    // infinite and fails.
                    ok = ok && d[a][t] <= radius;
                    g = std::max(g, d[a][t]);
                }
                if (!ok) continue;
                std::vector<std::int32_t> c = s;
                c.push_back(t);
                std::sort(c.begin(), c.end());
                std::uint64_t index = 0;
                for (int i = 0; i <= k; ++i) index += binomial(c[static_cast<std::size_t>(i)], i + 1);
                want.push_back(packed_key(g, index));
                // The same coface under numbering by graph rows, so both numberings are checked on
                // one enumeration.
                want_rows.push_back(keys.encode(g, row_index_by_hand(graph, c)));
            }
            ASSERT_EQ(cofaces_of(complex, s, value), want) << "mask " << mask;
            ASSERT_EQ(cofaces_of(complex, s, value, keys, by_rows), want_rows) << "mask " << mask;
            // The walk meets the cofaces by descending index in both numberings.
            for (std::size_t i = 1; i < want_rows.size(); ++i) {
                // Indices must fall strictly, so the row numbering keeps the walk's order.
                ASSERT_GT(keys.index(want_rows[i - 1]), keys.index(want_rows[i]));
            }
        }
    }
}
