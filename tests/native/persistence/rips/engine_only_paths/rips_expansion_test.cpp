/*
 * Checks RipsExpansion, which turns a neighbour graph with per-edge lengths into a
 * SimplicialComplex of vertices, edges and larger cliques, against an exhaustive subset
 * enumeration. brute_force and expand both return a map from sorted vertex lists to filtrations,
 * so the two are compared as whole maps, once at the default OpenMP thread count and once on one
 * thread. A hand-built four-vertex graph checks filtration values and how a CliqueFilter's prior
 * contents keep a clique out. An allocation budget checks that std::bad_alloc raised during the
 * parallel phase reaches the caller.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "persistence/rips/engine_only_paths/rips_expansion.hpp"
#include "tests/native/support/allocation_budget.hpp"

using namespace vorta::persistence;

namespace {

using Filtrations = std::map<std::vector<std::int32_t>, double>;

// Input in the form RipsExpansion reads: adjacency[i] lists i's neighbours in increasing order
// (brute_force binary-searches it), rows is the full distance matrix, and lengths[i][k] is the
// length of the edge to adjacency[i][k].
struct Graph {
    std::vector<std::vector<std::int32_t>> adjacency;
    std::vector<std::vector<double>> rows;
    std::vector<std::vector<double>> lengths;  // beside adjacency
};

void set_lengths(Graph& g) {
    // Rebuilt from rows so each lengths[i] stays index-aligned with adjacency[i]; call again after
    // changing either.
    g.lengths.assign(g.adjacency.size(), {});
    for (std::size_t i = 0; i < g.adjacency.size(); ++i)
        for (const std::int32_t j : g.adjacency[i]) g.lengths[i].push_back(g.rows[i][static_cast<std::size_t>(j)]);
}

// Random cloud; edges wherever the distance is at most `graph_radius`.
Graph random_graph(std::size_t n, double graph_radius, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> coord(0.0, 1.0);
    std::vector<std::vector<double>> pts(n, std::vector<double>(3));
    for (auto& p : pts)
        for (double& x : p) x = coord(gen);
    Graph g;
    g.adjacency.assign(n, {});
    g.rows.assign(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < 3; ++k) s += (pts[i][k] - pts[j][k]) * (pts[i][k] - pts[j][k]);
            g.rows[i][j] = std::sqrt(s);
            // j runs upward, so each list comes out sorted; the test is inclusive, so a pair
            // exactly at graph_radius is joined.
            if (i != j && g.rows[i][j] <= graph_radius) g.adjacency[i].push_back(static_cast<std::int32_t>(j));
        }
    set_lengths(g);
    return g;
}

Filtrations contents(const SimplicialComplex& complex) {
    Filtrations out;
    // Keyed by vertex list, so a simplex emitted twice is reported rather than silently
    // overwriting the first.
    for (const auto& fs : complex.filtered_simplices(DeterminismContract{})) {
        EXPECT_TRUE(out.emplace(fs.simplex.vertices, fs.filtration).second) << "simplex stored twice";
    }
    return out;
}

// Every vertex subset of up to max_dim + 2 vertices: vertices at 0, every
// listed edge, and larger cliques of the graph whose longest edge is within
// the radius.
Filtrations brute_force(const Graph& g, std::size_t max_dim, double radius) {
    const std::size_t n = g.adjacency.size();
    auto joined = [&](std::size_t a, std::size_t b) {
        return std::binary_search(g.adjacency[a].begin(), g.adjacency[a].end(), static_cast<std::int32_t>(b));
    };
    Filtrations out;
    // Persistence up to dimension k needs simplices of up to k + 2 vertices: max_dim 2 on 10
    // vertices keeps subsets of at most 4.
    const std::size_t top = std::min(n, max_dim + 2);
    // Enumerating masks needs n below 32; these tests use at most 13 vertices, or 8191 masks.
    for (std::uint32_t mask = 1; mask < (1u << n); ++mask) {
        std::vector<std::int32_t> verts;
        for (std::size_t v = 0; v < n; ++v)
            if (mask & (1u << v)) verts.push_back(static_cast<std::int32_t>(v));
        if (verts.size() > std::max<std::size_t>(top, 2)) continue;
        double longest = 0.0;
        bool clique = true;
        for (std::size_t a = 0; a < verts.size() && clique; ++a)
            for (std::size_t b = a + 1; b < verts.size(); ++b) {
                if (!joined(static_cast<std::size_t>(verts[a]), static_cast<std::size_t>(verts[b]))) {
                    clique = false;
                    break;
                }
                // A clique's filtration is its longest edge; single vertices keep 0 because this
                // loop never runs for them.
                longest =
                    std::max(longest, g.rows[static_cast<std::size_t>(verts[a])][static_cast<std::size_t>(verts[b])]);
            }
        if (!clique) continue;
        // Only cliques of three or more vertices are cut by the radius: vertices and every listed
        // edge stay even when the edge is longer than radius.
        if (verts.size() >= 3 && (max_dim < 1 || longest > radius)) continue;
        out[verts] = longest;
    }
    return out;
}

Filtrations expand(const Graph& g, std::size_t max_dim, double radius, std::size_t n) {
    SimplicialComplex complex;
    CliqueFilter filter;
    RipsExpansion{&g.adjacency, &g.lengths, nullptr, max_dim, radius}.expand(n, complex, filter);
    return contents(complex);
}

struct ThreadCount {
    // Restores the saved maximum on destruction, so a failing expectation cannot leave later code
    // on the forced count.
    explicit ThreadCount(int threads) : saved(omp_get_max_threads()) { omp_set_num_threads(threads); }
    ~ThreadCount() { omp_set_num_threads(saved); }
    int saved;
};

}  // namespace

TEST(RipsExpansion, MatchesBruteForceCliqueEnumeration) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const std::size_t n = 6 + seed % 8;
        const double graph_radius = 0.35 + 0.05 * (seed % 5);
        const Graph g = random_graph(n, graph_radius, seed);
        // A radius below the graph's lets edges in whose triangles stay out.
        for (const double radius : {graph_radius, 0.7 * graph_radius})
            for (const std::size_t max_dim : {0u, 1u, 2u, 3u}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " radius " + std::to_string(radius) + " max_dim " +
                             std::to_string(max_dim));
                const auto expected = brute_force(g, max_dim, radius);
                EXPECT_EQ(expand(g, max_dim, radius, n), expected);
                // Declared inside the loop body, so the one-thread setting ends with each
                // iteration and the next first expand runs at the default count.
                ThreadCount one(1);
                EXPECT_EQ(expand(g, max_dim, radius, n), expected);
            }
    }
}

TEST(RipsExpansion, FourMutuallyCloseVertices) {
    // Edge lengths 1 .. 6, all within the radius.
    Graph g;
    g.adjacency = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    g.rows = {{0, 1, 2, 3}, {1, 0, 4, 5}, {2, 4, 0, 6}, {3, 5, 6, 0}};
    set_lengths(g);
    const Filtrations full = expand(g, 2, 10.0, 4);
    std::map<std::size_t, int> by_size;
    for (const auto& [verts, f] : full) ++by_size[verts.size()];
    EXPECT_EQ(by_size, (std::map<std::size_t, int>{{1, 4}, {2, 6}, {3, 4}, {4, 1}}));
    // Edges 01, 02, 03, 12, 13, 23 have lengths 1 to 6; {0,1,2} spans 1, 2 and 4, so its
    // filtration is 4, and the tetrahedron takes the overall longest, 6.
    EXPECT_EQ(full.at({0, 1, 2}), 4.0);
    EXPECT_EQ(full.at({1, 2, 3}), 6.0);
    EXPECT_EQ(full.at({0, 1, 2, 3}), 6.0);
    EXPECT_EQ(expand(g, 0, 10.0, 4).size(), 10u);  // vertices and edges only

    // A clique already in the filter is not inserted again.
    SimplicialComplex complex;
    // Seeded with {0,1,3}: the complex lacks only that triangle (15 - 1 = 14, tetrahedron
    // included), and the filter ends with the seed plus three triangles and the tetrahedron, 5 in
    // all, so vertices and edges do not enter it.
    CliqueFilter filter{{0, 1, 3}};
    RipsExpansion{&g.adjacency, &g.lengths, nullptr, 2, 10.0}.expand(4, complex, filter);
    const auto got = contents(complex);
    EXPECT_EQ(got.count({0, 1, 3}), 0u);
    EXPECT_EQ(got.size(), 14u);
    EXPECT_EQ(filter.size(), 5u);
}

TEST(RipsExpansion, AllocationFailureInWorkersReachesTheCaller) {
    const Graph g = random_graph(300, 0.3, 5);
    // Allocations of the sequential vertex and edge insertion, then of the
    // whole run: failures between the two happen inside parallel regions.
    auto allocations = [&](std::size_t max_dim) {
        SimplicialComplex complex;
        CliqueFilter filter;
        const auto before = vorta::testing::allocation_count();
        RipsExpansion{&g.adjacency, &g.lengths, nullptr, max_dim, 0.3}.expand(300, complex, filter);
        return static_cast<std::int64_t>(vorta::testing::allocation_count() - before);
    };
    // max_dim 0 stops after vertices and edges, so this counts only the sequential phase; max_dim
    // 2 adds the clique expansion.
    const std::int64_t sequential = allocations(0);
    const std::int64_t total = allocations(2);
    ASSERT_GT(total, sequential + 1000);
    // Four threads let the failing allocation happen on a worker rather than only on the calling
    // thread.
    ThreadCount four(4);
    for (const double at : {0.0, 0.3, 0.6, 0.95}) {
        // With sequential 5000 and total 45000, at 0.3 gives 5000 + 10 + 12000 = 17010; the extra
        // 10 puts even at 0 just past the sequential phase.
        const auto budget = sequential + 10 + static_cast<std::int64_t>(at * static_cast<double>(total - sequential));
        auto run = [&] {
            SimplicialComplex complex;
            CliqueFilter filter;
            vorta::testing::AllocationBudget limit(budget);
            RipsExpansion{&g.adjacency, &g.lengths, nullptr, 2, 0.3}.expand(300, complex, filter);
        };
        EXPECT_THROW(run(), std::bad_alloc) << "budget " << budget;
    }
}
