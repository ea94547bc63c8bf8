/*
 * Checks how MapperGraph builds adjacency lists and how connected_components groups node
 * positions. Every graph comes from graph_of, so the node count and the edge list are the only
 * inputs. Worked cases pin the exact lists produced for empty input, out-of-range ends, self-loops
 * and repeated edges. A second test shows that connected_components follows a built adjacency
 * while its length matches the node count, and otherwise reads the current edges. A random test
 * compares the partition against a union-find oracle and checks the ordering and breadth-first
 * rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "algorithms/mapper/mapper_graph.hpp"

using namespace vorta::algorithms;

namespace {

using Lists = std::vector<std::vector<std::uint64_t>>;

template <typename T>
MapperGraph<T> graph_of(std::size_t n_nodes, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& edges) {
    MapperGraph<T> g;
    for (std::size_t i = 0; i < n_nodes; ++i) {
        MapperNode<T> node;
        node.id = 10 * i;  // ids deliberately differ from positions
        node.point_indices = {i};
        g.nodes.push_back(node);
    }
    for (const auto& [s, t] : edges) g.edges.push_back({s, t, T(1), 1});
    return g;
}

template <typename T>
class MapperGraphTyped : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MapperGraphTyped, ElementTypes);

TYPED_TEST(MapperGraphTyped, AdjacencyAndComponentsOfWorkedExamples) {
    struct Case {
        std::size_t n;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;
        Lists adjacency;
        Lists components;
    };
    // Trace of the third case: node 0 lists 2 then 1, in edge order. A breadth-first walk from 0
    // visits 2, then 1, then reaches 3 through 1, which gives {0, 2, 1, 3}.
    const std::vector<Case> cases{
        {0, {}, {}, {}},
        {6, {{2, 3}}, {{}, {}, {3}, {2}, {}, {}}, {{0}, {1}, {2, 3}, {4}, {5}}},
        // Breadth-first from 0, neighbours in list order.
        {4, {{0, 2}, {0, 1}, {1, 3}}, {{2, 1}, {0, 3}, {0}, {1}}, {{0, 2, 1, 3}}},
        // An end outside the node list is ignored.
        {3, {{1, 7}, {7, 1}}, {{}, {}, {}}, {{0}, {1}, {2}}},
        // A self-loop lists the node twice and changes no component.
        {3, {{2, 2}, {0, 1}}, {{1}, {0}, {2, 2}}, {{0, 1}, {2}}},
        // An edge given twice adds its neighbours twice.
        {2, {{0, 1}, {0, 1}}, {{1, 1}, {0, 0}}, {{0, 1}}},
    };
    for (const auto& c : cases) {
        auto g = graph_of<TypeParam>(c.n, c.edges);
        // This runs before any adjacency exists, so the result read from the edges must equal the
        // result read from the built lists.
        EXPECT_EQ(connected_components(g), c.components) << "without adjacency, n=" << c.n;
        g.build_adjacency();
        EXPECT_EQ(g.adjacency, c.adjacency);
        // A second build must replace the lists rather than append to them, or every neighbour
        // would appear twice.
        g.build_adjacency();
        EXPECT_EQ(g.adjacency, c.adjacency) << "rebuilding is idempotent";
        EXPECT_EQ(connected_components(g), c.components);
    }
}

TYPED_TEST(MapperGraphTyped, StaleAdjacencyIsFollowedWhileNodeCountMatches) {
    // Nodes 0-1 and 2-3 form two pairs, so a stale adjacency and the current edges give visibly
    // different components.
    auto g = graph_of<TypeParam>(4, {{0, 1}, {2, 3}});
    g.build_adjacency();
    // The adjacency built above still has four lists, one per node, so it is followed even though
    // no edges remain.
    g.edges.clear();
    EXPECT_EQ(connected_components(g), (Lists{{0, 1}, {2, 3}}));
    g.build_adjacency();
    EXPECT_EQ(connected_components(g), (Lists{{0}, {1}, {2}, {3}}));

    // Once the node count no longer matches, the current edges are used.
    g = graph_of<TypeParam>(3, {{0, 2}});
    g.build_adjacency();
    // The old lists link 0 and 2, while the new edge links 1 and 3. Node 3 is out of range until
    // the next line adds a fourth node.
    g.edges = {{1, 3, TypeParam(1), 1}};
    g.nodes.push_back(g.nodes.back());
    const auto before = g.adjacency;
    // Four nodes against three stored lists means the edges decide, so {0, 2} is not joined and
    // {1, 3} is.
    EXPECT_EQ(connected_components(g), (Lists{{0}, {1, 3}, {2}}));
    EXPECT_EQ(g.adjacency, before) << "components must not change the graph";

    // Lists are taken as they stand; entries beyond the node count are skipped.
    g = graph_of<TypeParam>(3, {});
    // The 9 in list 0 is past the three nodes and is skipped. The repeated 0 in list 2 only
    // revisits a node already seen.
    g.adjacency = {{9, 2}, {}, {0, 0}};
    EXPECT_EQ(connected_components(g), (Lists{{0, 2}, {1}}));
}

// Union-find oracle on random graphs: same partition, each component starts
// at its smallest position and lists positions in breadth-first order.
TEST(MapperGraph, ComponentsMatchUnionFindOnRandomGraphs) {
    // A fixed seed keeps all 50 trials reproducible.
    std::mt19937 gen(3);
    for (int trial = 0; trial < 50; ++trial) {
        const std::size_t n = 1 + gen() % 40;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;
        const std::size_t m = gen() % (2 * n);
        // Sources are drawn from n + 2 values, so some edges have an end outside the node list and
        // must be ignored. Targets are always in range.
        for (std::size_t e = 0; e < m; ++e) edges.emplace_back(gen() % (n + 2), gen() % n);
        auto g = graph_of<double>(n, edges);
        g.build_adjacency();
        const Lists comps = connected_components(g);

        std::vector<std::size_t> parent(n);
        std::iota(parent.begin(), parent.end(), 0);
        // Path-halving find. Each step links x to its grandparent before moving on.
        auto find = [&](std::size_t x) {
            while (parent[x] != x) x = parent[x] = parent[parent[x]];
            return x;
        };
        for (const auto& [s, t] : edges)
            if (s < n && t < n) parent[find(s)] = find(t);

        std::vector<int> seen(n, 0);
        std::uint64_t previous_start = 0;
        for (std::size_t c = 0; c < comps.size(); ++c) {
            const auto& comp = comps[c];
            ASSERT_FALSE(comp.empty());
            EXPECT_EQ(comp.front(), *std::min_element(comp.begin(), comp.end()));
            if (c > 0) {
                // Component starts strictly increase, so components appear in order of their
                // smallest position.
                EXPECT_GT(comp.front(), previous_start);
            }
            previous_start = comp.front();
            // Breadth-first: every later entry has a neighbour earlier in the list.
            for (std::size_t k = 0; k < comp.size(); ++k) {
                ++seen[comp[k]];
                EXPECT_EQ(find(comp[k]), find(comp.front()));
                if (k > 0) {
                    const auto& nb = g.adjacency[comp[k]];
                    // This is a necessary condition for a breadth-first order: each later entry
                    // must neighbour some earlier entry.
                    EXPECT_TRUE(std::any_of(comp.begin(), comp.begin() + k,
                                            [&](std::uint64_t u) { return std::count(nb.begin(), nb.end(), u); }));
                }
            }
        }
        // Each position must appear in exactly one component.
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1);
        std::size_t roots = 0;
        for (std::size_t i = 0; i < n; ++i) roots += find(i) == i;
        // The number of components must equal the number of union-find roots.
        EXPECT_EQ(comps.size(), roots);
    }
}

}  // namespace
