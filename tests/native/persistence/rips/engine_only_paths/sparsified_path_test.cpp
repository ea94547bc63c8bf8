/*
 * Tests the sparsified Vietoris–Rips path: neighbour lists built within a radius, one weight per
 * edge, detection and removal of dominated vertices, and compute_rips_sparsified, which runs
 * persistence on the surviving vertices or falls back to the plain dispatcher on all points.
 * Results are checked against compute_rips_persistence with a matching configuration, bit for bit
 * through same_pairs or, where zero-length pairs may differ, through diagram_difference after
 * dropping short pairs. Refusals are checked by their exact std::invalid_argument message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "persistence/rips/engine_only_paths/rips_sparsified_path.hpp"
#include "persistence/rips/rips_dispatch.hpp"
#include "tests/native/support/clique_complex_oracle.hpp"
#include "tests/native/support/clouds.hpp"

using namespace vorta::persistence;
using vorta::testing::diagram_difference;
using vorta::testing::without_short_pairs;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Sparsification on with min_reduction 0.2; tests needing another threshold or enable = false edit
// the returned copy.
SparsificationConfig enabled(double radius, std::uint64_t min_points, std::uint64_t max_dim = 1) {
    SparsificationConfig config;
    config.max_dim = max_dim;
    config.max_radius = radius;
    config.enable = true;
    config.min_points = min_points;
    config.min_reduction = 0.2;
    return config;
}

// The plain reference: the same max_dim and radius under AUTO, so only the sparsification step
// differs between the two runs.
PersistenceEngineConfig plain(const SparsificationConfig& s, std::size_t n) {
    PersistenceEngineConfig config = default_engine_config(n, 2);
    config.max_dim = s.max_dim;
    config.max_radius = s.max_radius;
    config.strategy = RipsStrategy::AUTO;
    return config;
}

bool same_pairs(const std::vector<PersistencePair>& a, const std::vector<PersistencePair>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // memcmp compares bit patterns, so equality is exact: 0.0 and -0.0 differ, while two
        // infinite deaths match.
        if (std::memcmp(&a[i].birth, &b[i].birth, sizeof(double)) != 0 ||
            std::memcmp(&a[i].death, &b[i].death, sizeof(double)) != 0 || a[i].dimension != b[i].dimension)
            return false;
    }
    return true;
}

// Any other exception escapes and fails the test; a normal return gives a string that no expected
// message equals.
std::string thrown_by(auto call) {
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no std::invalid_argument";
}

std::vector<double> noisy_plane(std::size_t n, unsigned seed) { return vorta::testing::uniform_cloud(n, 2, seed); }

}  // namespace

TEST(NeighbourGraph, ListsAndWeights) {
    const std::vector<double> pts{0, 0, 1, 0, 5, 0, 1, 1};
    const auto lists = build_neighbour_lists(pts, 4, 2, 1.0);
    // At radius 1.0, (0,0)-(1,0) and (1,0)-(1,1) are exactly 1 and join, the diagonal at √2 does
    // not, and (5,0) stays isolated.
    EXPECT_EQ(lists, (NeighbourLists{{1}, {0, 3}, {}, {1}}));
    // One weight per undirected edge, ordered by lower endpoint then neighbour: at 1.5 that is
    // 0-1, 0-3, 1-3, giving 1, √2, 1.
    EXPECT_EQ(edge_weights_along_graph(pts, 4, 2, lists), (std::vector<double>{1.0, 1.0}));
    const auto wide = build_neighbour_lists(pts, 4, 2, 1.5);
    EXPECT_EQ(wide, (NeighbourLists{{1, 3}, {0, 3}, {}, {0, 1}}));
    EXPECT_EQ(edge_weights_along_graph(pts, 4, 2, wide), (std::vector<double>{1.0, std::sqrt(2.0), 1.0}));
}

TEST(DominatedVertices, TriangleKeepsItsLastVertex) {
    const NeighbourLists triangle{{1, 2}, {0, 2}, {0, 1}};
    // Each pair packs the larger index in the upper 32 bits and the smaller in the lower; all
    // three pairs of the triangle appear, in increasing order.
    EXPECT_EQ(collect_dominated_pairs(triangle, 3),
              (std::vector<std::uint64_t>{(1ULL << 32) | 0, (2ULL << 32) | 0, (2ULL << 32) | 1}));
    const auto result = sparsify_dominated_vertices(triangle, {1.0, 1.0, 1.0}, 2.0);
    // active is a bitset with bit v set while vertex v is kept, so 0b100 leaves only vertex 2.
    EXPECT_EQ(result.active, (std::vector<std::uint32_t>{0b100}));
    EXPECT_EQ(result.vertex_count, 3);
    EXPECT_EQ(result.kept_vertices, 1);

    // A path a - b - c: the ends are dominated by the middle.
    const NeighbourLists path{{1}, {0, 2}, {1}};
    const auto kept = sparsify_dominated_vertices(path, {1.0, 1.0}, 1.0);
    EXPECT_EQ(kept.active, (std::vector<std::uint32_t>{0b010}));

    // A 4-cycle has no dominated vertex.
    const NeighbourLists cycle{{1, 3}, {0, 2}, {1, 3}, {0, 2}};
    EXPECT_TRUE(collect_dominated_pairs(cycle, 4).empty());
    EXPECT_EQ(sparsify_dominated_vertices(cycle, {1, 1, 1, 1}, 1.0).kept_vertices, 4);

    // 40 isolated vertices: two words of bits, the unused ones clear.
    const auto lone = sparsify_dominated_vertices(NeighbourLists(40), {}, 1.0);
    // Vertices 32 to 39 fill the low 8 bits of the second word, hence 0xFF.
    EXPECT_EQ(lone.active, (std::vector<std::uint32_t>{0xFFFFFFFFU, 0xFFU}));
    EXPECT_EQ(lone.kept_vertices, 40);
}

TEST(DominatedVertices, RemovalJoinsTheDominatorToNeighboursItLacks) {
    NeighbourLists lists{{1, 2}, {0}, {0}};
    NeighbourSets sets{{1, 2}, {0}, {0}};
    std::vector<std::uint32_t> active{0b111};
    // Bit 0 is cleared and 0's own list and set are emptied, while 1 gains 2 and 2 gains 1 in
    // lists and sets alike; their entries for 0 remain.
    remove_dominated_vertex(0, 1, lists, sets, active);
    EXPECT_EQ(active[0], 0b110u);
    EXPECT_EQ(lists, (NeighbourLists{{}, {0, 2}, {0, 1}}));
    EXPECT_TRUE(sets[0].empty());
    EXPECT_TRUE(sets[1].contains(2) && sets[2].contains(1));
    remove_dominated_vertex(0, 2, lists, sets, active);  // already removed: nothing happens
    EXPECT_EQ(lists, (NeighbourLists{{}, {0, 2}, {0, 1}}));
}

TEST(SparsifiedPath, RefusesBadRadiusOrWeights) {
    const std::vector<double> pts{0, 0, 1, 0, 0, 1};
    EXPECT_EQ(thrown_by([&] { compute_rips_sparsified(pts, 2, enabled(0.0, 3)); }),
              "Maximum radius must be finite and greater than 0");
    EXPECT_EQ(thrown_by([&] { compute_rips_sparsified(pts, 2, enabled(inf, 3)); }),
              "Maximum radius must be finite and greater than 0");
    // sparsify_dominated_vertices checks its own radius and refuses NaN with the same message.
    EXPECT_EQ(thrown_by([&] {
                  sparsify_dominated_vertices({{1}, {0}}, {1.0}, std::nan(""));
              }),
              "Maximum radius must be finite and greater than 0");
    // Coordinates whose distances could overflow are refused before any list is built.
    const std::vector<double> far{-1e200, 0, 1e200, 0, 0, 0};
    EXPECT_EQ(thrown_by([&] { compute_rips_sparsified(far, 2, enabled(1e200, 3)); }),
              "point coordinates must be at most 2.370187977027294e+153 in magnitude in dimension 2");
    // A negative weight is refused even though the radius is valid.
    EXPECT_EQ(thrown_by([&] {
                  sparsify_dominated_vertices({{1}, {0}}, {-1.0}, 1.0);
              }),
              "Edge weights must be finite and non-negative");
}

// Wherever sparsification does not run or does not pay, the result is the
// dispatcher's on all points.
TEST(SparsifiedPath, PlainRunWhenSparsificationIsOffOrWeak) {
    const auto cloud = noisy_plane(150, 4);
    struct Case {
        const char* what;
        SparsificationConfig config;
    };
    SparsificationConfig off = enabled(0.0, 100);  // a zero radius would throw if sparsifying
    off.enable = false;
    // min_points 151 exceeds the 150 points; the zero radius again shows no sparsification was
    // attempted.
    SparsificationConfig too_few = enabled(0.0, 151);
    SparsificationConfig weak = enabled(0.08, 100);
    // Asking for a reduction of 1.0 is not met at radius 0.08, so the plain run must result.
    weak.min_reduction = 1.0;
    for (const Case& c : {Case{"disabled", off}, Case{"below min_points", too_few}, Case{"weak", weak}}) {
        const auto expected = compute_rips_persistence(cloud, 2, plain(c.config, 150));
        EXPECT_TRUE(same_pairs(compute_rips_sparsified(cloud, 2, c.config), expected)) << c.what;
    }

    // A square with only its sides as edges: nothing is dominated, the loop survives.
    const std::vector<double> square{0, 0, 1, 0, 1, 1, 0, 1};
    // 1.2 lies between the side 1 and the diagonal √2, so the graph is a 4-cycle, as in the
    // domination test above.
    const auto config = enabled(1.2, 4);
    const auto pairs = compute_rips_sparsified(square, 2, config);
    EXPECT_TRUE(same_pairs(pairs, compute_rips_persistence(square, 2, plain(config, 4))));
}

TEST(SparsifiedPath, TriangleRunsOnItsLastPoint) {
    const std::vector<double> triangle{0, 0, 0.5, 0, 0, 0.5};
    const std::vector<double> last{0, 0.5};
    const auto config = enabled(1.0, 3);
    // All distances (0.5, 0.5, about 0.707) are within 1.0, so only the last point survives: one
    // component that never dies.
    const auto pairs = compute_rips_sparsified(triangle, 2, config);
    EXPECT_TRUE(same_pairs(pairs, compute_rips_persistence(last, 2, plain(config, 1))));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].death, inf);
}

// Twelve points on a circle, each present three times: the copies dominate
// one another and only one of each survives, which leaves the diagram
// unchanged but for zero-length pairs.
TEST(SparsifiedPath, CollapsingCopiesKeepsTheDiagram) {
    std::vector<double> circle;
    for (int copy = 0; copy < 3; ++copy) {
        for (int i = 0; i < 12; ++i) {
            circle.push_back(std::cos(2 * M_PI * i / 12));
            circle.push_back(std::sin(2 * M_PI * i / 12));
        }
    }
    // 36 points meet min_points 30; circle neighbours are 2·sin(15°) ≈ 0.518 apart, within 0.6,
    // next-but-one are 1 apart, so each point joins only its copies and its neighbours' copies.
    const auto config = enabled(0.6, 30, 1);
    const auto lists = build_neighbour_lists(circle, 36, 2, 0.6);
    EXPECT_EQ(sparsify_dominated_vertices(lists, edge_weights_along_graph(circle, 36, 2, lists), 0.6).kept_vertices,
              12);
    const auto sparse = compute_rips_sparsified(circle, 2, config);
    auto general = plain(config, 36);
    // GENERAL builds the full 36-point complex as the reference.
    general.strategy = RipsStrategy::GENERAL;
    const auto full = compute_rips_persistence(circle, 2, general);
    EXPECT_EQ(diagram_difference(without_short_pairs(sparse), without_short_pairs(full), 2e-6), "");
    EXPECT_EQ(std::count_if(sparse.begin(), sparse.end(), [](const PersistencePair& p) { return p.dimension == 1; }),
              1);
}

// The dispatcher's own configuration never sparsifies: SPARSIFIED equals AUTO,
// even for a radius that sparsification would refuse.
TEST(SparsifiedPath, DispatcherRunsThePlainRoad) {
    const auto cloud = noisy_plane(120, 9);
    for (const double radius : {0.0, 0.1, inf}) {
        PersistenceEngineConfig config;
        config.max_dim = 1;
        config.max_radius = radius;
        // A thread count beyond 32 bits, shared by both runs.
        config.threads = 5000000000ULL;
        config.strategy = RipsStrategy::SPARSIFIED;
        auto automatic = config;
        automatic.strategy = RipsStrategy::AUTO;
        const auto expected = compute_rips_persistence(cloud, 2, automatic);
        // Keeps the comparison from passing on two empty diagrams.
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(same_pairs(compute_rips_persistence(cloud, 2, config), expected)) << radius;
    }
}
