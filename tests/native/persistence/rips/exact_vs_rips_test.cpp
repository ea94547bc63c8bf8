#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "persistence/complex/exact_persistence_engine.hpp"
#include "persistence/rips/rips_dispatch.hpp"
#include "tests/native/support/clique_complex_oracle.hpp"

// The exact engine over the explicit clique complex is the reference for the
// Vietoris–Rips road: every clique of up to max_dim + 2 points whose edges are
// all within the radius, filtered by its longest edge, loaded into a
// SimplicialComplex and reduced by the production engine.

using namespace vorta::persistence;
using vorta::testing::clique_complex;
using vorta::testing::diagram_difference;
using vorta::testing::make_rips_input;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
using Cloud = std::vector<std::vector<double>>;

std::vector<PersistencePair> exact_clique_persistence(const Cloud& points, double radius, std::size_t max_dim) {
    return compute_exact_persistence(clique_complex(make_rips_input(points, radius), max_dim), max_dim).pairs;
}

// Pairs clearly longer than both roads' short-pair cut-offs.
std::vector<PersistencePair> significant(std::vector<PersistencePair> pairs) {
    std::erase_if(pairs, [](const PersistencePair& p) { return p.death - p.birth < 3e-5; });
    return pairs;
}

// Deaths of dimension 1 and above are multiples of 1e-6 on the Rips road.
void expect_same(const Cloud& points, double radius, std::size_t max_dim, RipsStrategy strategy) {
    std::vector<double> flat;
    for (const auto& p : points) flat.insert(flat.end(), p.begin(), p.end());
    PersistenceEngineConfig config;
    config.max_dim = max_dim;
    config.max_radius = radius;
    config.strategy = strategy;
    const auto rips = compute_rips_persistence(flat, points[0].size(), config);
    const auto exact = exact_clique_persistence(points, radius, max_dim);
    EXPECT_EQ(diagram_difference(significant(rips), significant(exact), 2e-6), "")
        << "radius " << radius << ", max_dim " << max_dim << ", strategy " << static_cast<int>(strategy);
}

}  // namespace

TEST(ExactVsRips, RandomClouds) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 60; ++trial) {
        const std::size_t n = 4 + gen() % 9;
        const std::size_t dim = 2 + gen() % 3;
        const bool lattice = trial % 4 == 3;  // equal lengths are common on a lattice
        Cloud points(n, std::vector<double>(dim));
        for (auto& p : points)
            for (double& x : p) x = lattice ? static_cast<double>(gen() % 4) : unit(gen);
        const double radii[] = {0.0, 0.4, 0.8, 1.5, inf};
        const double radius = lattice ? (trial % 8 == 3 ? 2.5 : inf) : radii[trial % 5];
        const std::size_t max_dim = 1 + trial % 2;
        SCOPED_TRACE("trial " + std::to_string(trial));
        for (RipsStrategy s : {RipsStrategy::AUTO, RipsStrategy::GENERAL}) expect_same(points, radius, max_dim, s);
    }
}

TEST(ExactVsRips, Shapes) {
    // Twelve points evenly on the unit circle: one loop, and short-lived voids.
    Cloud circle;
    for (int k = 0; k < 12; ++k) circle.push_back({std::cos(2 * M_PI * k / 12), std::sin(2 * M_PI * k / 12)});
    const auto exact = significant(exact_clique_persistence(circle, inf, 2));
    const std::vector<PersistencePair> loop{
        {0.517638, 1.732051, 1}, {1.732051, 1.931852, 2}, {1.732051, 1.931852, 2}, {1.732051, 1.931852, 2}};
    std::vector<PersistencePair> higher;
    for (const auto& p : exact)
        if (p.dimension >= 1) higher.push_back(p);
    EXPECT_EQ(diagram_difference(higher, loop, 1e-6), "");
    expect_same(circle, inf, 2, RipsStrategy::GENERAL);
    expect_same(circle, inf, 3, RipsStrategy::AUTO);

    // The octahedron: a void that is never filled within the radius.
    const double r = std::sqrt(2.0);
    const Cloud octahedron{{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
    expect_same(octahedron, 2.5, 2, RipsStrategy::GENERAL);
    const Cloud pentagon{{0, 0}, {0.45, -0.7}, {1, 0}, {0.85, 0.6}, {0.1, 0.62}};
    expect_same(pentagon, inf, 1, RipsStrategy::AUTO);
}
