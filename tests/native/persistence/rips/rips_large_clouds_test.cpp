// Large clouds against their parts: many translated copies of a few small
// clusters, farther apart than the radius, have the union of the clusters'
// diagrams as their diagram. The clusters' coordinates are multiples of 2^-20
// and the shifts multiples of 128, so every distance in a copy is the
// cluster's to the bit, and the union is compared bit for bit; each cluster
// is checked against the explicit clique complex.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "persistence/rips/rips_dispatch.hpp"
#include "tests/native/support/clique_complex_oracle.hpp"

using namespace vorta::persistence;
using vorta::testing::clique_complex_persistence;
using vorta::testing::diagram_difference;
using vorta::testing::make_rips_input;
using vorta::testing::without_short_pairs;

namespace {

using Pairs = std::vector<PersistencePair>;

Pairs sorted(Pairs pairs) {
    std::sort(pairs.begin(), pairs.end(), [](const PersistencePair& a, const PersistencePair& b) {
        return std::tie(a.dimension, a.birth, a.death) < std::tie(b.dimension, b.birth, b.death);
    });
    return pairs;
}

Pairs general_path(const std::vector<double>& x, std::size_t dim, double radius, std::uint64_t max_dim) {
    PersistenceEngineConfig config;
    config.max_dim = max_dim;
    config.max_radius = radius;
    config.strategy = RipsStrategy::GENERAL;
    return compute_rips_persistence(x, dim, config);
}

struct LargeCase {
    const char* name;
    int clusters;  // distinct clusters
    int copies;    // copies of each
    int points;    // per cluster
    double radius;
    std::uint64_t max_dim;
};

class LargeClouds : public ::testing::TestWithParam<LargeCase> {};

}  // namespace

TEST_P(LargeClouds, UnionOfTheirClusters) {
    const LargeCase& c = GetParam();
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> fraction(0, (1 << 20) - 1);
    std::vector<std::vector<double>> templates(static_cast<std::size_t>(c.clusters));
    for (auto& t : templates) {
        for (int i = 0; i < 3 * c.points; ++i) t.push_back(std::ldexp(fraction(rng), -20));
    }
    // The copies on a lattice of spacing 128, cluster after cluster.
    const int total = c.clusters * c.copies;
    const int side = static_cast<int>(std::ceil(std::cbrt(total)));
    std::vector<double> cloud;
    Pairs want;
    for (int k = 0; k < total; ++k) {
        const auto& t = templates[static_cast<std::size_t>(k % c.clusters)];
        const double shift[3] = {128.0 * (k % side), 128.0 * (k / side % side), 128.0 * (k / side / side)};
        for (std::size_t i = 0; i < t.size(); ++i) cloud.push_back(t[i] + shift[i % 3]);
    }
    for (int k = 0; k < c.clusters; ++k) {
        const Pairs part = general_path(templates[static_cast<std::size_t>(k)], 3, c.radius, c.max_dim);
        for (int copy = 0; copy < c.copies; ++copy) want.insert(want.end(), part.begin(), part.end());
        // The cluster itself against the explicit clique complex.
        std::vector<std::vector<double>> points;
        for (std::size_t i = 0; i < templates[static_cast<std::size_t>(k)].size(); i += 3) {
            points.push_back({templates[k][i], templates[k][i + 1], templates[k][i + 2]});
        }
        ASSERT_EQ(diagram_difference(without_short_pairs(part),
                                     without_short_pairs(clique_complex_persistence(
                                         make_rips_input(points, c.radius), static_cast<std::int32_t>(c.max_dim)))),
                  "")
            << "cluster " << k;
    }
    const Pairs got = sorted(general_path(cloud, 3, c.radius, c.max_dim));
    want = sorted(want);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(got[i].dimension == want[i].dimension && got[i].birth == want[i].birth &&
                    got[i].death == want[i].death)
            << "pair " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Clouds, LargeClouds,
                         ::testing::Values(LargeCase{"more_than_65536_points", 6, 500, 24, 0.3, 1},
                                           LargeCase{"thousands_of_points_dim2", 5, 160, 30, 0.4, 2},
                                           LargeCase{"dim3", 4, 40, 20, 0.5, 3}),
                         [](const auto& info) { return std::string(info.param.name); });
