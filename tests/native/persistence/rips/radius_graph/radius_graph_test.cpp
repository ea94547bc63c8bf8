// The cell-grid search against the scalar graph: the same rows, the same
// lengths to the bit, for every team size; and the list forms back to the
// same rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <omp.h>

#include "persistence/rips/radius_graph/build_radius_graph.hpp"
#include "tests/native/support/scalar_radius_graph.hpp"

using vorta::persistence::build_radius_graph;
using vorta::persistence::RadiusGraph;
using vorta::testing::scalar_radius_graph;

namespace {

struct GraphCase {
    const char* name;
    std::size_t dim;
    std::vector<double> x;
    double radius;
};

std::vector<GraphCase> graph_cases() {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<GraphCase> cases;
    for (std::size_t dim = 1; dim <= 3; ++dim) {
        std::vector<double> x(1500 * dim);
        for (auto& v : x) v = unit(rng);
        cases.push_back({"uniform", dim, x, dim == 1 ? 0.002 : dim == 2 ? 0.04 : 0.1});
    }
    // A lattice of spacing 1 at radius exactly 1 and sqrt(2): pairs at exactly the radius.
    std::vector<double> lattice;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j)
            for (int k = 0; k < 12; ++k) lattice.insert(lattice.end(), {double(i), double(j), double(k)});
    cases.push_back({"lattice", 3, lattice, 1.0});
    cases.push_back({"lattice", 3, lattice, std::sqrt(2.0)});
    // Duplicated points, coordinates in the thousands, a radius of 0.
    std::vector<double> far;
    for (int i = 0; i < 800; ++i) {
        const double a = 3000 * unit(rng), b = 3000 * unit(rng);
        far.insert(far.end(), {a, b});
        if (i % 5 == 0) far.insert(far.end(), {a, b});
    }
    cases.push_back({"thousands", 2, far, 60.0});
    cases.push_back({"duplicates", 2, far, 0.0});
    // One far outlier stretches the grid to its 2^20 cells a side.
    std::vector<double> outlier(600);
    for (auto& v : outlier) v = unit(rng);
    outlier.insert(outlier.end(), {1e9, -1e9, 3.0});
    cases.push_back({"outlier", 3, outlier, 0.15});
    // Radii up to the largest double join every pair, also where the grid's
    // margin on the radius overflows.
    for (std::size_t dim = 1; dim <= 3; ++dim) {
        std::vector<double> spread(300 * dim);
        for (std::size_t i = 0; i < spread.size(); ++i) spread[i] = unit(rng) * (i % dim == 0 ? 1e9 : 1e6);
        for (const double r : {1.7976914e308, 1.7976915e308, std::numeric_limits<double>::max()})
            cases.push_back({"radius near the largest double", dim, spread, r});
    }
    return cases;
}

}  // namespace

TEST(RadiusGraph, CellGridMatchesAllPairsForEveryTeam) {
    for (const GraphCase& c : graph_cases()) {
        const std::size_t n = c.x.size() / c.dim;
        const RadiusGraph want = scalar_radius_graph(c.x.data(), c.dim, n, c.radius);
        const int before = omp_get_max_threads();
        for (const int threads : {1, 4}) {
            omp_set_num_threads(threads);
            const RadiusGraph got = build_radius_graph(c.x.data(), c.dim, n, c.radius, 0.0);
            const std::string label = std::string(c.name) + " dim " + std::to_string(c.dim) + " radius " +
                                      std::to_string(c.radius) + " threads " + std::to_string(threads);
            EXPECT_EQ(got.offsets, want.offsets) << label;
            EXPECT_EQ(got.neighbours, want.neighbours) << label;
            EXPECT_EQ(got.lengths, want.lengths) << label;  // bit for bit
        }
        omp_set_num_threads(before);
    }
}

TEST(RadiusGraph, ListsGiveBackTheSameRows) {
    // Lists with a length map and with lengths beside them, as the list-based
    // callers hold them, back to the rows they came from.
    for (const GraphCase& c : graph_cases()) {
        const std::size_t n = c.x.size() / c.dim;
        const RadiusGraph g = build_radius_graph(c.x.data(), c.dim, n, c.radius);
        std::vector<std::vector<std::int32_t>> adjacency(n);
        std::vector<std::vector<double>> beside(n);
        std::unordered_map<std::uint64_t, double> by_key;
        for (std::size_t v = 0; v < n; ++v) {
            for (std::size_t s = g.offsets[v]; s < g.offsets[v + 1]; ++s) {
                const auto w = static_cast<std::size_t>(g.neighbours[s]);
                adjacency[v].push_back(g.neighbours[s]);
                beside[v].push_back(g.lengths[s]);
                by_key[vorta::persistence::edge_key(std::min(v, w), std::max(v, w))] = g.lengths[s];
            }
        }
        for (const RadiusGraph& got : {vorta::persistence::radius_graph_from_lists(adjacency, by_key),
                                       vorta::persistence::radius_graph_from_lists(adjacency, beside)}) {
            EXPECT_EQ(got.n, g.n) << c.name;
            EXPECT_EQ(got.offsets, g.offsets) << c.name;
            EXPECT_EQ(got.neighbours, g.neighbours) << c.name;
            EXPECT_EQ(got.lengths, g.lengths) << c.name;
        }
    }
}
