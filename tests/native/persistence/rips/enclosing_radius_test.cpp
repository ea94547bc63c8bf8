// The enclosing radius against brute force, from points and from a graph, and
// the cut above it at a key boundary.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <omp.h>

#include "persistence/rips/enclosing_radius.hpp"
#include "persistence/rips/euclidean_distance.hpp"
#include "persistence/rips/radius_graph/build_radius_graph.hpp"
#include "persistence/rips/reducer/filtration_rule.hpp"
#include "persistence/rips/reducer/key_codecs.hpp"
#include "tests/native/support/clouds.hpp"

using namespace vorta::persistence;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

double brute_force(const std::vector<double>& x, std::size_t dim, double max_radius) {
    const std::size_t n = x.size() / dim;
    double best = inf;
    for (std::size_t i = 0; i < n; ++i) {
        double far = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            if (j != i) far = std::max(far, euclidean_distance(&x[i * dim], &x[j * dim], dim));
        }
        best = std::min(best, far);
    }
    return n >= 2 && best <= max_radius ? best : inf;
}

struct EnclosingCase {
    const char* name;
    std::size_t dim;
    std::vector<double> x;
};

std::vector<EnclosingCase> enclosing_cases() {
    std::vector<double> lattice;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) lattice.insert(lattice.end(), {double(i), double(j)});
    return {
        {"uniform_3d", 3, vorta::testing::uniform_cloud(300, 3, 5)},
        {"uniform_9d", 9, vorta::testing::uniform_cloud(150, 9, 6)},
        {"thousands", 2, vorta::testing::uniform_cloud(200, 2, 7, 1000.0, 4000.0)},
        {"lattice", 2, lattice},
        {"circle", 2, vorta::testing::circle_cloud(40)},
        {"one_point", 3, {0.5, 0.5, 0.5}},
        {"duplicates", 2, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}},
    };
}

}  // namespace

TEST(EnclosingRadius, PointsAndGraphsAgreeWithBruteForce) {
    for (const EnclosingCase& c : enclosing_cases()) {
        const std::size_t n = c.x.size() / c.dim;
        const double want = brute_force(c.x, c.dim, inf);
        // At the enclosing radius itself, just below it, and far above.
        for (const double radius : {inf, want, std::nextafter(want, 0.0), 10.0 * want + 1.0}) {
            if (std::isnan(radius)) continue;
            const double expected = want <= radius ? want : inf;
            const std::string label = std::string(c.name) + " radius " + std::to_string(radius);
            const int before = omp_get_max_threads();
            for (const int threads : {1, 4}) {
                omp_set_num_threads(threads);
                EXPECT_EQ(enclosing_radius(c.x.data(), c.dim, n, radius, 0.0), expected) << label << " " << threads;
            }
            omp_set_num_threads(before);
            const RadiusGraph g = build_radius_graph(c.x.data(), c.dim, n, radius);
            EXPECT_EQ(enclosing_radius(g, radius), expected) << label << " graph";
        }
    }
    // An edge of the graph beyond the radius is no edge.
    const std::vector<double> three = {0.0, 1.0, 3.0};
    const RadiusGraph g = build_radius_graph(three.data(), 1, 3, inf);
    EXPECT_EQ(enclosing_radius(g, inf), 2.0);
    EXPECT_EQ(enclosing_radius(g, 1.5), inf);
}

TEST(EnclosingRadius, CutAtTheLastLengthOfItsRoundedValue) {
    // Where the key rounds below the noise floor, and from the exact range on,
    // the cut is the enclosing radius itself, whatever the longest length.
    for (const double enclosing : {0.0, 1e-7, 9.4e-6, FiltrationRule::kExactFrom, 1e20, 1e150}) {
        EXPECT_EQ(radius_below_cone(inf, enclosing, 2.0 * enclosing), enclosing) << enclosing;
        EXPECT_EQ(radius_below_cone(inf, enclosing, inf), enclosing) << enclosing;
        EXPECT_EQ(radius_below_cone(enclosing, enclosing, 2.0 * enclosing), enclosing) << enclosing;
    }
    for (const double enclosing : {1.06e-5, 0.1234565, 1.0, std::sqrt(2.0), 2147.483647, 3e4, 1e8}) {
        const double cut = radius_below_cone(inf, enclosing, 2.0 * enclosing);
        const auto key = [](double f) { return WideKeyCodec::encode(f, 0); };
        EXPECT_GE(cut, enclosing);
        EXPECT_EQ(key(cut), key(enclosing)) << enclosing;
        EXPECT_NE(key(std::nextafter(cut, inf)), key(enclosing)) << enclosing;
        // A smaller max_radius stays.
        EXPECT_EQ(radius_below_cone(enclosing, enclosing, 2.0 * enclosing), enclosing);
        EXPECT_EQ(radius_below_cone(cut + 1.0, enclosing, 2.0 * enclosing), cut);
    }
    // Where the rounding no longer resolves 1e-6, nothing is cut.
    EXPECT_EQ(radius_below_cone(inf, 1e9, 2e9), inf);
    EXPECT_EQ(radius_below_cone(inf, 1.0, 3e8), inf);
}
