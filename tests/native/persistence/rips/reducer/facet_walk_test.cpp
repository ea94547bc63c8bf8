/*
 * Checks FacetWalk against a brute-force listing on a random graph. For each coface that a
 * clique's pivot search reaches, the walk reports every facet's left-out position, index,
 * diameter, spanning flag, youngest unspanning edge rank and vertices, and these must equal facets
 * built by leaving out one vertex at a time. Walks begun from the clique plus its added vertex and
 * from the sorted vertex list must agree. A walk under row numbering must also match once row
 * indices replace the combinatorial ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "persistence/rips/radius_graph/radius_graph.hpp"
#include "persistence/rips/reducer/clique_search.hpp"
#include "persistence/rips/reducer/coboundary_walk.hpp"
#include "persistence/rips/reducer/combinatorial_numbering.hpp"
#include "persistence/rips/reducer/facet_walk.hpp"
#include "persistence/rips/reducer/key_codecs.hpp"
#include "persistence/rips/reducer/row_numbering.hpp"
#include "persistence/rips/team_plan.hpp"
#include "tests/native/support/simplex_keys_by_hand.hpp"

using namespace vorta::persistence;
using vorta::testing::row_index_by_hand;

namespace {

// One facet as a walk reports it; the defaulted equality compares every field, so whole facet
// lists compare at once.
struct WalkedFacet {
    std::size_t left_out;
    SimplexIndex index;
    double diameter;
    bool spanning;
    std::int64_t youngest;
    std::vector<std::int32_t> vertices;
    bool operator==(const WalkedFacet&) const = default;
};

// Calls start before any has_next or next, reads the accessors only after each next, and leaves
// the walk exhausted.
template <typename Numbering>
std::vector<WalkedFacet> facets_of(FacetWalk<Numbering>& walk) {
    std::vector<WalkedFacet> out;
    walk.start();
    while (walk.has_next()) {
        EXPECT_TRUE(walk.has_next());  // asking again moves nothing
        walk.next();
        WalkedFacet f{walk.left_out(),
                      walk.index(),
                      walk.diameter(),
                      walk.on_spanning_edge(),
                      walk.youngest_unspanning_edge(walk.left_out()),
                      {}};
        // Fills the vertices of the facet that omits the current position.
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
            // Drops about a fifth of the pairs so that the graph is not complete and the cliques
            // vary.
            if (length(rng) < 0.2) continue;
            adjacency[i].push_back(j);
            adjacency[j].push_back(i);
            // Lengths round to multiples of 1/8, so many tie; for example 0.43 becomes 3.44, then
            // 3, then 0.375. Because i < j, the smaller vertex goes in the high 32 bits.
            lengths[(std::uint64_t(i) << 32) | std::uint64_t(j)] = std::round(length(rng) * 8) / 8;
        }
    }
    const RadiusGraph graph = radius_graph_from_lists(adjacency, lengths);
    TeamPlan team(kParallelReducerSteps);
    const RipsComplex complex(graph, 0.9, BinomialTable(n, 6), team);
    const RowNumbering rows(graph, 6);
    const auto len = [&](std::int32_t a, std::int32_t b) {
        // Orders the pair the same way as the keys above; at throws if a facet edge was never
        // stored.
        return lengths.at((std::uint64_t(std::min(a, b)) << 32) | std::uint64_t(std::max(a, b)));
    };
    const auto rank = [&](std::int32_t a, std::int32_t b) {
        return static_cast<std::int64_t>(complex.edge_rank(a, b));
    };
    std::size_t cofaces = 0;
    for (std::int32_t d = 1; d <= 3; ++d) {
        CliqueSearch search(complex, d);
        CoboundaryWalk<NarrowKeyCodec, CombinatorialNumbering> cofaces_walk(complex, {}, {});
        FacetWalk<CombinatorialNumbering> from_clique(complex, {});
        FacetWalk<CombinatorialNumbering> from_graph(complex, {});
        FacetWalk<NumberingByRows> by_rows(complex, NumberingByRows{&rows});
        std::vector<std::size_t> slots;
        auto check = [&](double diameter, bool, std::int64_t) {
            const std::vector<std::int32_t>& clique = search.vertices();
            cofaces_walk.start(clique.data(), d + 1, diameter);
            std::uint64_t pivot = 0;
            // Cliques whose coboundary has no pivot are skipped.
            if (!cofaces_walk.find_pivot(slots, pivot)) return;
            const std::int32_t t = cofaces_walk.added_vertex();
            std::vector<std::int32_t> w = clique;
            w.push_back(t);
            // Sorting makes p the added vertex's place in ascending order, which the assertion
            // below expects from of_clique_and_vertex.
            std::sort(w.begin(), w.end());
            const std::size_t p = from_clique.of_clique_and_vertex(clique, search, t, slots);
            ASSERT_EQ(w[p], t);
            from_graph.of_graph(w.data(), w.size());
            std::vector<WalkedFacet> want;
            for (std::size_t o = 0; o < w.size(); ++o) {
                // Expected facets are listed by increasing left-out position, the order in which
                // both walks must yield them.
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
                        f.spanning = f.spanning || complex.spanning[static_cast<std::size_t>(r)];
                        // youngest is the highest rank among unspanning edges and keeps kNoRank
                        // when every edge spans.
                        if (!complex.spanning[static_cast<std::size_t>(r)]) f.youngest = std::max(f.youngest, r);
                    }
                }
                want.push_back(f);
            }
            EXPECT_EQ(facets_of(from_clique), want);
            EXPECT_EQ(facets_of(from_graph), want);
            // The same facets with their indices by graph rows (edges keep theirs).
            for (WalkedFacet& f : want) {
                // Only facets of three or more vertices take a row index; two-vertex facets keep
                // the index computed above.
                if (f.vertices.size() >= 3) f.index = row_index_by_hand(graph, f.vertices);
            }
            by_rows.of_graph(w.data(), w.size());
            EXPECT_EQ(facets_of(by_rows), want);
            ++cofaces;
        };
        for (std::int32_t u = 0; u < n; ++u) search.from_vertex(u, check);
    }
    // Ensures that the random graph produced enough cofaces for the comparison to mean something.
    EXPECT_GT(cofaces, 100u);
}
