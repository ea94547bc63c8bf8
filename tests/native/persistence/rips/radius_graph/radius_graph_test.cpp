// The cell-grid search against all pairs: the same rows, the same lengths to
// the bit, for every team size; and the list forms back to the same rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <omp.h>

#include "persistence/rips/euclidean_distance.hpp"
#include "persistence/rips/radius_graph/build_radius_graph.hpp"

using vorta::persistence::build_radius_graph;
using vorta::persistence::euclidean_distance;
using vorta::persistence::RadiusGraph;

namespace {

RadiusGraph all_pairs(const std::vector<double>& x, std::size_t dim, double radius) {
    const std::size_t n = x.size() / dim;
    std::vector<std::vector<std::pair<std::int32_t, double>>> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double d = euclidean_distance(&x[i * dim], &x[j * dim], dim);
            if (!std::isfinite(d) || d > radius) continue;
            rows[i].emplace_back(static_cast<std::int32_t>(j), d);
            rows[j].emplace_back(static_cast<std::int32_t>(i), d);
        }
    }
    RadiusGraph g;
    g.n = static_cast<std::int32_t>(n);
    for (auto& row : rows) {
        std::sort(row.begin(), row.end());
        for (const auto& [j, d] : row) {
            g.neighbours.push_back(j);
            g.lengths.push_back(d);
        }
        g.offsets.push_back(g.neighbours.size());
    }
    return g;
}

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
        const RadiusGraph want = all_pairs(c.x, c.dim, c.radius);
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

// Scaling both points by a power of two scales every step of the sum
// exactly, so the distance scales exactly too: also where the squares of the
// differences underflow, and down to lengths near the smallest normal double.
TEST(EuclideanDistance, ScalesExactlyByPowersOfTwo) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const std::size_t dim : {1, 2, 3, 16}) {
        std::vector<double> a(dim), b(dim), as(dim), bs(dim);
        for (int trial = 0; trial < 200; ++trial) {
            for (std::size_t k = 0; k < dim; ++k) {
                a[k] = unit(rng);
                b[k] = unit(rng);
            }
            const double d = euclidean_distance(a.data(), b.data(), dim);
            for (const int e : {-1000, -700, -600, -500, -400, 400, 500}) {
                for (std::size_t k = 0; k < dim; ++k) {
                    as[k] = std::ldexp(a[k], e);
                    bs[k] = std::ldexp(b[k], e);
                }
                EXPECT_EQ(euclidean_distance(as.data(), bs.data(), dim), std::ldexp(d, e))
                    << "dim " << dim << " trial " << trial << " 2^" << e;
            }
        }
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
