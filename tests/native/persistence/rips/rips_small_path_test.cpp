/*
 * Checks build_small_radius_graph and SmallPointBuffer. The builder must return a graph up to 64
 * neighbours per point and return nothing at 65. Its graph must also match build_radius_graph
 * exactly, in offsets, neighbour lists and length bits. The buffer test checks that points are
 * stored inline up to inline_capacity values and on the heap beyond it.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "persistence/rips/radius_graph/build_radius_graph.hpp"
#include "persistence/rips/rips_small_path.hpp"
#include "tests/native/support/clouds.hpp"

using namespace vorta::persistence;
using vorta::testing::circle_cloud;

namespace {

TEST(SmallRadiusGraph, HandsOverAtTheSixtyFifthNeighbour) {
    const auto stays = circle_cloud(65);
    const std::optional<RadiusGraph> g = build_small_radius_graph(SmallPointBuffer(stays, 2), 1.0);
    ASSERT_TRUE(g);
    // Each of the 65 circle points is within radius 1 of the other 64.
    for (std::int32_t v = 0; v < g->n; ++v) EXPECT_EQ(g->degree(v), 64u);
    // A complete graph on 65 vertices has 65 * 64 / 2 = 2080 edges, each counted once.
    EXPECT_EQ(g->edge_count(), 65u * 64u / 2u);

    const auto leaves = circle_cloud(66);
    // At 66 points each point has 65 neighbours, and the builder returns an empty optional.
    EXPECT_FALSE(build_small_radius_graph(SmallPointBuffer(leaves, 2), 1.0));
}

TEST(SmallRadiusGraph, MatchesGeneralGraph) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Radius grows with dimension, since points in [-1, 1)^d spread further apart as d grows.
    for (const auto& [dim, radius] : {std::pair<std::size_t, double>{1, 0.1}, {3, 0.7}, {16, 2.5}}) {
        std::vector<double> pts(120 * dim);
        for (auto& x : pts) x = u(gen);
        const std::optional<RadiusGraph> small = build_small_radius_graph(SmallPointBuffer(pts, dim), radius);
        ASSERT_TRUE(small);
        const RadiusGraph general = build_radius_graph(pts.data(), dim, 120, radius);
        // Both measure with the one distance routine: same edges, same bits.
        EXPECT_EQ(small->n, general.n) << dim;
        // Offsets, neighbours and lengths are compared whole, so edge order and every length bit
        // must agree, not just the edge set.
        EXPECT_EQ(small->offsets, general.offsets) << dim;
        EXPECT_EQ(small->neighbours, general.neighbours) << dim;
        EXPECT_EQ(small->lengths, general.lengths) << dim;
    }
}

TEST(SmallPointBuffer, InlineUpToCapacity) {
    // With 16 coordinates per point, this fills the inline storage exactly; the test expects 1024
    // points.
    std::vector<double> pts(SmallPointBuffer::inline_capacity, 1.5);
    SmallPointBuffer inl(pts, 16);
    EXPECT_EQ(inl.data, inl.inline_values.data());
    EXPECT_EQ(inl.count, 1024u);
    // One more point of 16 values goes past inline_capacity, so the buffer switches to heap
    // storage. point(1024) is that added row, whose last coordinate is 2.5.
    pts.resize(pts.size() + 16, 2.5);
    SmallPointBuffer heap(pts, 16);
    EXPECT_EQ(heap.data, heap.heap_values.data());
    EXPECT_EQ(heap.point(1024)[15], 2.5);
}

}  // namespace
