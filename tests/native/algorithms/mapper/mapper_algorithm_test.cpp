/*
 * Tests for MapperAlgorithm that run it on small point clouds and check each stage it reports:
 * filter values, cover sets, graph nodes with their ids, members and centroids, edges, adjacency
 * and metadata. ScriptedClusterer and FixedFilter stand in for the clustering and filter hooks so
 * that labels and filter values are fixed in advance. Other cases cover size guards, non-finite
 * input, output flags and the element type used for thresholds and centroid sums. The edges from
 * build_edges are compared with a pairwise hash-set reference, both on random nodes and on the
 * graph of a random cloud.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "algorithms/mapper/mapper_algorithm.hpp"

using namespace vorta::algorithms;

namespace {

using Indices = std::vector<std::uint64_t>;
using Sets = std::vector<Indices>;

template <typename T>
using Mapper = MapperAlgorithm<T>;

// Answers each cluster call with the next scripted label list (or all zeros
// once the script runs out) and records the rows it was given.
template <typename T>
struct ScriptedClusterer : MapperClusterer<T> {
    // Label lists are used front first, one per cluster call; once this is empty every member gets
    // label 0, so each cover set becomes one node.
    std::deque<std::vector<std::int32_t>> script;
    // Keeps one flat copy of the gathered rows per call, so a test can check which rows were
    // passed and in what order.
    std::vector<std::vector<T>> seen_rows;
    std::vector<std::int32_t> cluster(ValueSpan<T> rows, std::size_t count, std::size_t dim) override {
        // The span must hold exactly count rows of dim values, so only the set's members are
        // passed in.
        EXPECT_EQ(rows.size, count * dim);
        seen_rows.emplace_back(rows.data, rows.data + rows.size);
        if (script.empty()) return std::vector<std::int32_t>(count, 0);
        // Copied before pop_front, because a reference to the front would dangle once it is
        // removed.
        auto labels = script.front();
        script.pop_front();
        return labels;
    }
};

template <typename T>
struct FixedFilter : MapperFilter<T> {
    // Returned whatever points are passed in; the tests use its length relative to n to set the
    // filter dimension.
    std::vector<T> values;
    std::vector<T> compute(ValueSpan<T>, std::size_t, std::size_t) override { return values; }
};

template <typename T>
typename Mapper<T>::Config config(std::int32_t resolution, T overlap) {
    typename Mapper<T>::Config c;
    c.cover_resolution = resolution;
    c.cover_overlap = overlap;
    return c;
}

// Builds a new Mapper from the config on every call, so no state carries over between runs.
template <typename T>
typename Mapper<T>::Result run(const typename Mapper<T>::Config& c, const std::vector<T>& points, std::size_t n,
                               std::size_t dim) {
    return Mapper<T>(c).compute({points.data(), points.size()}, n, dim);
}

template <typename T>
Sets node_points(const MapperGraph<T>& g) {
    Sets s;
    for (const auto& node : g.nodes) s.push_back(node.point_indices);
    return s;
}

template <typename T>
Indices node_ids(const MapperGraph<T>& g) {
    Indices ids;
    for (const auto& node : g.nodes) ids.push_back(node.id);
    return ids;
}

template <typename T>
class MapperAlgorithmTyped : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MapperAlgorithmTyped, ElementTypes);

TYPED_TEST(MapperAlgorithmTyped, OnePointNodesWithoutHooks) {
    using T = TypeParam;
    const std::vector<T> pts{0, 1, 2, 3, 4};
    // Range 4 at resolution 2 gives width 2 and widening 0.5, so the intervals are [-0.5, 2.5] and
    // [1.5, 4.5]; point 2 lies in both.
    const auto r = run<T>(config<T>(2, T(0.25)), pts, 5, 1);
    EXPECT_EQ(r.filter_values, pts);
    EXPECT_EQ(r.cover_sets, (Sets{{0, 1, 2}, {2, 3, 4}}));
    EXPECT_EQ(node_ids(r.graph), (Indices{0, 1, 2, 3, 4, 5}));
    // Without a clusterer, every member of every set becomes its own node, so point 2 appears in
    // node 2 and in node 3.
    EXPECT_EQ(node_points(r.graph), (Sets{{0}, {1}, {2}, {2}, {3}, {4}}));
    for (const auto& node : r.graph.nodes) EXPECT_EQ(node.centroid, std::vector<T>{pts[node.point_indices[0]]});
    ASSERT_EQ(r.graph.edges.size(), 1u);
    const auto& e = r.graph.edges[0];
    EXPECT_EQ(e.source, 2u);
    EXPECT_EQ(e.target, 3u);
    // Overlap 1 divided by the smaller node size 1 gives weight 1.
    EXPECT_EQ(e.weight, T(1));
    EXPECT_EQ(e.overlap_size, 1u);
    // One neighbour list per node id, with the single edge listed from both ends.
    EXPECT_EQ(r.graph.adjacency, (Sets{{}, {}, {3}, {2}, {}, {}}));
    EXPECT_EQ(r.metadata.size(), 3u);
    EXPECT_EQ(r.metadata.at("n_points"), T(5));
    EXPECT_EQ(r.metadata.at("n_nodes"), T(6));
    EXPECT_EQ(r.metadata.at("n_edges"), T(1));
}

TYPED_TEST(MapperAlgorithmTyped, OneClusterPerSet) {
    using T = TypeParam;
    auto c = config<T>(2, T(0.25));
    auto clusterer = std::make_shared<ScriptedClusterer<T>>();
    c.clusterer = clusterer;
    const std::vector<T> pts{0, 1, 2, 3, 4};
    const auto r = run<T>(c, pts, 5, 1);
    EXPECT_EQ(node_ids(r.graph), (Indices{0, 1}));
    EXPECT_EQ(node_points(r.graph), (Sets{{0, 1, 2}, {2, 3, 4}}));
    // Mean of members 0, 1 and 2; the second node's mean is (2 + 3 + 4) / 3 = 3.
    EXPECT_EQ(r.graph.nodes[0].centroid, std::vector<T>{1});
    EXPECT_EQ(r.graph.nodes[1].centroid, std::vector<T>{3});
    ASSERT_EQ(r.graph.edges.size(), 1u);
    // One shared point divided by the smaller node size 3.
    EXPECT_EQ(r.graph.edges[0].weight, T(1) / T(3));
    EXPECT_EQ(r.graph.edges[0].overlap_size, 1u);
    // The clusterer sees the members' rows gathered in set order.
    EXPECT_EQ(clusterer->seen_rows, (std::vector<std::vector<T>>{{0, 1, 2}, {2, 3, 4}}));
}

TYPED_TEST(MapperAlgorithmTyped, LabelValuesReserveIdsAndNegativeLabelsDropMembers) {
    using T = TypeParam;
    // Four disjoint cover sets of three points each.
    const std::vector<T> pts{0, 0.1f, 0.2f, 10, 10.1f, 10.2f, 20, 20.1f, 20.2f, 30, 30.1f, 30.2f};
    // Range 30.2 in four intervals of width 7.55 with no widening splits the cloud into its four
    // groups of three.
    auto c = config<T>(4, T(0));
    auto clusterer = std::make_shared<ScriptedClusterer<T>>();
    clusterer->script = {{0, 2, 2}, {-1, 0, -1}, {-1, -1, -1}, {0, 0}};
    c.clusterer = clusterer;
    const auto r = run<T>(c, pts, 12, 1);
    ASSERT_EQ(r.cover_sets.size(), 4u);
    // Set 0 uses ids 0..2 (1 has no member); set 1 id 3; set 2 none; the
    // wrong-length answer of set 3 becomes one label per member: ids 4..6.
    EXPECT_EQ(node_ids(r.graph), (Indices{0, 2, 3, 4, 5, 6}));
    EXPECT_EQ(node_points(r.graph), (Sets{{0}, {1, 2}, {4}, {9}, {10}, {11}}));
    EXPECT_EQ(r.graph.nodes[1].centroid, std::vector<T>{(T(0.1f) + T(0.2f)) / T(2)});
    EXPECT_TRUE(r.graph.edges.empty());
}

TYPED_TEST(MapperAlgorithmTyped, InvalidSizesGiveMetadataOnly) {
    using T = TypeParam;
    const std::vector<T> pts{0, 1, 2, 3};
    const T nan = std::numeric_limits<T>::quiet_NaN();
    struct Case {
        std::size_t n, dim;
    };
    // The cases are no points, no dimension, six values needed but four given, and n times dim
    // overflowing size_t.
    for (const Case& s : {Case{0, 2}, Case{2, 0}, Case{3, 2}, Case{std::numeric_limits<std::size_t>::max(), 2}}) {
        auto c = config<T>(2, nan);  // never consulted on this path
        auto r = run<T>(c, pts, s.n, s.dim);
        EXPECT_TRUE(r.filter_values.empty() && r.cover_sets.empty() && r.graph.nodes.empty());
        EXPECT_EQ(r.metadata.size(), 3u);
        // n_points reports the n that was requested, even when it is rejected.
        EXPECT_EQ(r.metadata.at("n_points"), static_cast<T>(s.n));
        EXPECT_EQ(r.metadata.at("n_nodes"), T(0));
        EXPECT_EQ(r.metadata.at("n_edges"), T(0));
        // With compute_meta cleared, metadata is empty even on this early exit.
        c.compute_meta = false;
        EXPECT_TRUE(run<T>(c, pts, s.n, s.dim).metadata.empty());
    }
}

TYPED_TEST(MapperAlgorithmTyped, NonFiniteCoordinatesAndOverlap) {
    using T = TypeParam;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    const T inf = std::numeric_limits<T>::infinity();
    const std::vector<T> pts{0, 1, 2, inf, 4, nan};
    try {
        // As two rows of two, the read covers 0, 1, 2 and inf, so the point check throws.
        run<T>(config<T>(2, T(0.25)), pts, 2, 2);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "mapper point cloud contains non-finite value");
    }
    // Values beyond the first n * dim are not read.
    EXPECT_EQ(run<T>(config<T>(2, T(0.25)), pts, 3, 1).cover_sets, (Sets{{0, 1}, {1, 2}}));
    try {
        // The points are finite here, so it is the overlap check that fails.
        run<T>(config<T>(2, nan), pts, 3, 1);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "cover overlap must be finite");
    }
}

TYPED_TEST(MapperAlgorithmTyped, FlagsAndConstantFilter) {
    using T = TypeParam;
    const std::vector<T> pts{5, 0, 5, 1, 5, 2};
    auto c = config<T>(3, T(0.25));
    const auto full = run<T>(c, pts, 3, 2);
    // Constant first coordinate: one set, three one-point nodes, no edge.
    EXPECT_EQ(full.cover_sets, (Sets{{0, 1, 2}}));
    EXPECT_EQ(node_points(full.graph), (Sets{{0}, {1}, {2}}));
    // A centroid keeps every coordinate of the row, not just the filter value.
    EXPECT_EQ(full.graph.nodes[2].centroid, (std::vector<T>{5, 2}));
    EXPECT_TRUE(full.graph.edges.empty());

    c.return_graph = false;
    // The test expects the same nodes even with return_graph cleared.
    const auto same = run<T>(c, pts, 3, 2);
    EXPECT_EQ(node_points(same.graph), node_points(full.graph));
    c.compute_meta = false;
    const auto quiet = run<T>(c, pts, 3, 2);
    EXPECT_TRUE(quiet.metadata.empty());
    EXPECT_EQ(quiet.filter_values, full.filter_values);
    EXPECT_EQ(quiet.cover_sets, full.cover_sets);
    // Cover and nodes are still computed when metadata is switched off.
    EXPECT_EQ(quiet.graph.nodes.size(), 3u);
}

TYPED_TEST(MapperAlgorithmTyped, FilterHookLengthSetsFilterDimension) {
    using T = TypeParam;
    const std::vector<T> pts{0, 1, 2};
    auto c = config<T>(2, T(0.25));
    auto filter = std::make_shared<FixedFilter<T>>();
    c.filter = filter;
    // Six values for three points makes a two-dimensional filter, which gives the hypercube cover
    // with cubes (0,0), (0,1), (1,0) and (1,1).
    const std::vector<T> plane{0, 0, 1, 1, 2, 0};
    filter->values = plane;
    const auto r = run<T>(c, pts, 3, 1);
    EXPECT_EQ(r.filter_values, plane);
    EXPECT_EQ(r.cover_sets, (Sets{{0}, {1}, {2}, {1}}));
    // One value too many still gives m = 2; the last value is not used.
    filter->values.push_back(std::numeric_limits<T>::quiet_NaN());
    EXPECT_EQ(run<T>(c, pts, 3, 1).cover_sets, r.cover_sets);
    // Too few values: m = 1 over a short span, no sets, no nodes.
    filter->values = {0, 1};
    const auto shortened = run<T>(c, pts, 3, 1);
    EXPECT_TRUE(shortened.cover_sets.empty());
    EXPECT_TRUE(shortened.graph.nodes.empty());
    EXPECT_EQ(shortened.metadata.at("n_points"), T(3));
}

TEST(MapperAlgorithm, RangeThresholdDependsOnElementType) {
    // 5e-7 is below the float range threshold, so every point falls into one set; for double, the
    // same range is split into two intervals.
    EXPECT_EQ(run<float>(config<float>(2, 0.0f), {0.0f, 5e-7f}, 2, 1).cover_sets, (Sets{{0, 1}}));
    EXPECT_EQ(run<double>(config<double>(2, 0.0), {0.0, 5e-7}, 2, 1).cover_sets, (Sets{{0}, {1}}));
}

TEST(MapperAlgorithm, CentroidSumsInElementTypeInListOrder) {
    // 1 + 2^-24 rounds to 1 in float each time; a double sum would not.
    const float tiny = std::ldexp(1.0f, -24);
    const std::vector<float> pts{1.0f, tiny, tiny, tiny};
    Mapper<float> m;
    // Index 9 lies past the four one-value rows; the expected result divides the sum of the four
    // values by 4, so 9 adds nothing to the sum or the count.
    const auto c = m.compute_centroid({pts.data(), pts.size()}, 1, {0, 1, 2, 3, 9});
    float sum = 0.0f;
    for (float v : pts) sum += v;
    EXPECT_EQ(c, std::vector<float>{sum / 4.0f});
    // Index 7 has no row when dim is 2 and the span has four values, and the expected centroid is
    // all zeros.
    EXPECT_EQ(m.compute_centroid({pts.data(), pts.size()}, 2, {7}), (std::vector<float>{0, 0}));
}

// The edge rule stated plainly: for every later node, count its entries found
// in a hash set of the earlier node's entries.
template <typename T>
std::vector<MapperEdge<T>> reference_edges(const std::vector<MapperNode<T>>& nodes) {
    std::vector<MapperEdge<T>> edges;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // A repeated index in node i counts once here, but each repeat in node l adds one to the
        // overlap.
        std::unordered_set<std::uint64_t> set(nodes[i].point_indices.begin(), nodes[i].point_indices.end());
        for (std::size_t l = i + 1; l < nodes.size(); ++l) {
            std::uint64_t overlap = 0;
            for (auto p : nodes[l].point_indices) overlap += set.count(p);
            if (overlap > 0) {
                // The weight divides the overlap by the smaller node's size.
                const auto smaller = std::min(nodes[l].size(), nodes[i].size());
                edges.push_back({i, l, static_cast<T>(overlap) / static_cast<T>(smaller), overlap});
            }
        }
    }
    return edges;
}

TYPED_TEST(MapperAlgorithmTyped, EdgesMatchPairwiseReference) {
    using T = TypeParam;
    std::mt19937 gen(5);
    Mapper<T> m;
    for (int trial = 0; trial < 30; ++trial) {
        // Between 1 and 30 nodes, each with 1 to 8 indices drawn from 0..24, so pairs range from
        // disjoint to heavily overlapping.
        std::vector<MapperNode<T>> nodes(1 + gen() % 30);
        for (auto& node : nodes) {
            node.point_indices.resize(1 + gen() % 8);
            // Small index range, unsorted, with repeats: overlaps of every size.
            for (auto& p : node.point_indices) p = gen() % 25;
        }
        const auto got = m.build_edges(nodes);
        const auto want = reference_edges(nodes);
        // Entries are compared one by one, so build_edges must emit edges in the same (source,
        // target) order as the reference.
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t e = 0; e < got.size(); ++e) {
            EXPECT_EQ(got[e].source, want[e].source);
            EXPECT_EQ(got[e].target, want[e].target);
            EXPECT_EQ(got[e].overlap_size, want[e].overlap_size);
            // Compared exactly: the weight must be the same single division in the element type.
            EXPECT_EQ(got[e].weight, want[e].weight);
        }
    }
}

TYPED_TEST(MapperAlgorithmTyped, GraphOfRandomCloudIsConsistent) {
    using T = TypeParam;
    std::mt19937 gen(9);
    std::normal_distribution<double> u(0.0, 1.0);
    const std::size_t n = 300, dim = 3;
    std::vector<T> pts(n * dim);
    // Normal samples are drawn as doubles and then cast, so the cloud depends only on the seed and
    // not on T.
    for (auto& v : pts) v = static_cast<T>(u(gen));
    // Resolution 6 with overlap 0.3 on 300 points in three dimensions.
    auto c = config<T>(6, T(0.3));
    auto clusterer = std::make_shared<ScriptedClusterer<T>>();
    c.clusterer = clusterer;  // one node per cover set
    const auto r = run<T>(c, pts, n, dim);
    ASSERT_EQ(r.graph.nodes.size(), r.cover_sets.size());
    // With the empty script, each node is exactly its cover set, in set order.
    for (std::size_t k = 0; k < r.cover_sets.size(); ++k) EXPECT_EQ(r.graph.nodes[k].point_indices, r.cover_sets[k]);
    const auto want = reference_edges(r.graph.nodes);
    ASSERT_EQ(r.graph.edges.size(), want.size());
    EXPECT_EQ(r.metadata.at("n_edges"), static_cast<T>(want.size()));
    // Consecutive overlapping intervals chain every node together.
    EXPECT_EQ(connected_components(r.graph).size(), 1u);
}

}  // namespace
