/*
 * Tests the dense Rips path against independent routes on clouds of about one to two thousand
 * points, and pins its helpers. For each case the dense diagram must equal, bit for bit and
 * indices included, the exact engine run on a sequentially grown clique complex. It must also
 * match an independent reduction and the GENERAL strategy within tolerances once short pairs are
 * dropped. Further tests check that inputs outside the dense range get the small path's or the
 * dispatcher's result, that refusals carry exact messages, that the matrix variant follows a
 * memory estimate, and that distance rows and the radius graph agree with an oracle.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "persistence/complex/exact_persistence_engine.hpp"
#include "persistence/rips/engine_only_paths/rips_dense_path.hpp"
#include "persistence/rips/rips_dispatch.hpp"
#include "persistence/rips/rips_small_path.hpp"
#include "persistence/values/drop_pairs_above.hpp"
#include "tests/native/support/clique_complex_oracle.hpp"
#include "tests/native/support/clouds.hpp"
#include "tests/native/support/invalid_argument_message.hpp"

using namespace vorta::persistence;
using vorta::testing::clique_complex;
using vorta::testing::diagram_difference;
using vorta::testing::make_rips_input;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

struct Cloud {
    std::vector<double> flat;
    std::size_t d = 0;
    // Point count; assumes flat holds whole rows.
    std::size_t n() const { return flat.size() / d; }
    std::vector<std::vector<double>> rows() const {
        std::vector<std::vector<double>> out;
        for (std::size_t i = 0; i < n(); ++i) out.emplace_back(flat.begin() + i * d, flat.begin() + (i + 1) * d);
        return out;
    }
};

// Coordinates in [0, side].
Cloud uniform_cloud(std::size_t n, std::size_t d, double side, unsigned seed) {
    return Cloud{vorta::testing::uniform_cloud(n, d, seed, 0.0, side), d};
}

PersistenceEngineConfig config_of(std::uint64_t max_dim, double radius) {
    PersistenceEngineConfig config;
    config.max_dim = max_dim;
    config.max_radius = radius;
    // Uses the DENSE strategy, so dispatcher calls reach this path.
    config.strategy = RipsStrategy::DENSE;
    return config;
}

// Lexicographic order on dimension, birth and death; indices are ignored. The dense output must
// already be sorted this way.
bool by_value(const PersistencePair& a, const PersistencePair& b) {
    return std::tie(a.dimension, a.birth, a.death) < std::tie(b.dimension, b.birth, b.death);
}

// Every clique of up to max_dim + 2 points whose edges are all within the
// radius, grown one vertex at a time on this thread, then the exact engine.
std::vector<PersistencePair> sequential_clique_persistence(const Cloud& cloud, double radius, std::size_t max_dim) {
    const auto complex = clique_complex(make_rips_input(cloud.rows(), radius), max_dim);
    auto pairs = compute_exact_persistence(complex, max_dim).pairs;
    // Pairs above max_dim are dropped so the result can be compared with the dense output, which
    // stays within max_dim.
    drop_pairs_above(pairs, max_dim);
    std::sort(pairs.begin(), pairs.end(), by_value);
    return pairs;
}

// Returns an empty string for bit-identical lists; otherwise it names the size mismatch or the
// first differing index.
std::string first_difference(const std::vector<PersistencePair>& a, const std::vector<PersistencePair>& b) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& p = a[i];
        const auto& q = b[i];
        // 8 bytes per double, so birth and death must match bitwise.
        if (std::memcmp(&p.birth, &q.birth, 8) != 0 || std::memcmp(&p.death, &q.death, 8) != 0 ||
            p.dimension != q.dimension || p.birth_index != q.birth_index || p.death_index != q.death_index)
            return "pair " + std::to_string(i);
    }
    return {};
}

// Pairs clearly longer than every road's short-pair cut-off.
std::vector<PersistencePair> significant(std::vector<PersistencePair> pairs) {
    // Drops pairs that live under 3e-5, so each route's own short-pair cut-off cannot cause a
    // mismatch.
    std::erase_if(pairs, [](const PersistencePair& p) { return p.death - p.birth < 3e-5; });
    return pairs;
}

struct ThreadCount {
    explicit ThreadCount(int threads) : saved(omp_get_max_threads()) { omp_set_num_threads(threads); }
    ~ThreadCount() { omp_set_num_threads(saved); }
    int saved;
};

struct DenseCase {
    std::size_t n, d;
    double side, radius;
    std::uint64_t max_dim;
};

class DenseAgainstReferences : public ::testing::TestWithParam<DenseCase> {};

}  // namespace

// The tiled matrix (1024 points) and the row-chunked one (2100 points in the
// plane); sparse enough that the clique complexes stay small.
TEST_P(DenseAgainstReferences, SameDiagramAsEveryOtherRoad) {
    const auto& c = GetParam();
    // The seed comes from n and max_dim, so the two 1024-point cases use different clouds.
    const Cloud cloud = uniform_cloud(c.n, c.d, c.side, static_cast<unsigned>(c.n + c.max_dim));
    const auto config = config_of(c.max_dim, c.radius);
    const auto dense = compute_rips_dense(cloud.flat, cloud.d, config);
    ASSERT_FALSE(dense.empty());
    EXPECT_TRUE(std::is_sorted(dense.begin(), dense.end(), by_value));
    for (const auto& p : dense) EXPECT_LE(p.dimension, static_cast<std::int32_t>(c.max_dim));

    // The same complex through the exact engine: identical to the bit, indices included.
    EXPECT_EQ(first_difference(dense, sequential_clique_persistence(cloud, c.radius, c.max_dim)), "");

    // An independent boundary-matrix reduction of the clique complex.
    const auto input = make_rips_input(cloud.rows(), c.radius);
    const auto reference = vorta::testing::clique_complex_persistence(input, static_cast<std::int32_t>(c.max_dim));
    // Only values are compared here, within 1e-12.
    EXPECT_EQ(diagram_difference(significant(dense), significant(reference), 1e-12), "");

    // The general path's reducer rounds deaths to 1e-6.
    auto general_config = config;
    general_config.strategy = RipsStrategy::GENERAL;
    const auto general = compute_rips_persistence(cloud.flat, cloud.d, general_config);
    EXPECT_EQ(diagram_difference(significant(dense), significant(general), 2e-6), "");

    // The dispatcher sends DENSE here; thread counts change nothing.
    EXPECT_EQ(first_difference(compute_rips_persistence(cloud.flat, cloud.d, config), dense), "");
    {
        // Scoped, so each team size is restored before the next block.
        ThreadCount one(1);
        EXPECT_EQ(first_difference(compute_rips_dense(cloud.flat, cloud.d, config), dense), "");
    }
    {
        ThreadCount three(3);
        EXPECT_EQ(first_difference(compute_rips_dense(cloud.flat, cloud.d, config), dense), "");
    }
}

// Names join n, d and max_dim; the two 1024-point cases differ in max_dim, which keeps the names
// unique.
INSTANTIATE_TEST_SUITE_P(Clouds, DenseAgainstReferences,
                         ::testing::Values(DenseCase{1024, 3, 1.0, 0.12, 2}, DenseCase{1100, 2, 1.0, 0.05, 1},
                                           DenseCase{1024, 3, 1.0, 0.12, 0}, DenseCase{2100, 2, 1.0, 0.035, 2}),
                         [](const ::testing::TestParamInfo<DenseCase>& info) {
                             std::string name = "n";
                             name += std::to_string(info.param.n) + "_d" + std::to_string(info.param.d);
                             return name + "_max_dim" + std::to_string(info.param.max_dim);
                         });

TEST(DensePath, HandsInputOutsideItsRangeOn) {
    // 512 .. 1023 points: the small-input path's own result.
    const Cloud small = uniform_cloud(700, 3, 1.0, 3);
    const auto config = config_of(2, 0.15);
    const auto from_small = compute_rips_small(small.flat, small.d, config);
    ASSERT_FALSE(from_small.empty());
    EXPECT_EQ(first_difference(compute_rips_dense(small.flat, small.d, config), from_small), "");
    EXPECT_EQ(first_difference(compute_rips_persistence(small.flat, small.d, config), from_small), "");

    // 10001 points: whatever the dispatcher makes of the same configuration.
    const Cloud large = uniform_cloud(10001, 3, 1.0, 4);
    const auto sparse = config_of(1, 0.03);
    const auto from_dispatch = compute_rips_persistence(large.flat, large.d, sparse);
    ASSERT_FALSE(from_dispatch.empty());
    EXPECT_EQ(first_difference(compute_rips_dense(large.flat, large.d, sparse), from_dispatch), "");
}

TEST(DensePath, RefusesInputNamingTheLimit) {
    const Cloud cloud = uniform_cloud(1024, 2, 1.0, 9);
    const double bound = 0.25 * std::sqrt(DBL_MAX / 2.0);
    struct Case {
        const char* message;
        double radius;
        std::uint64_t max_dim;
        std::size_t d;
        std::size_t drop;   // values cut from the end
        double coordinate;  // written into the first value
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {"persistence max_radius must be finite on the dense and landmark paths", inf, 1, 2, 0, 0.5},
        {"persistence max_radius must be finite and non-negative", nan, 1, 2, 0, 0.5},
        {"persistence max_radius must be non-negative", -0.1, 1, 2, 0, 0.5},
        {"persistence max_dim must be at most 2147483647", 0.05, 2147483648ULL, 2, 0, 0.5},
        {"point dimension must be positive", 0.05, 1, 0, 0, 0.5},
        {"point buffer size must be divisible by point dimension", 0.05, 1, 2, 1, 0.5},
        {"point coordinates must be at most 2.370187977027294e+153 in magnitude in dimension 2", 0.05, 1, 2, 0,
         std::nextafter(bound, inf)},
        {"point coordinates must be finite", 0.05, 1, 2, 0, nan},
    };
    for (const auto& k : cases) {
        // Each case starts from the 1024-point cloud, drops values from the end and overwrites the
        // first coordinate. 0.5 is harmless, so only the named fault remains; dropping one value
        // leaves 2047, which is odd for d = 2.
        std::vector<double> pts(cloud.flat.begin(), cloud.flat.end() - static_cast<std::ptrdiff_t>(k.drop));
        pts[0] = k.coordinate;
        EXPECT_EQ(invalid_argument_message([&] { compute_rips_dense(pts, k.d, config_of(k.max_dim, k.radius)); }),
                  k.message);
    }
    EXPECT_EQ(invalid_argument_message([] { compute_rips_dense({}, 2, config_of(1, 0.05)); }),
              "point buffer must not be empty");
    // Also below the dense range, where the input would otherwise go to the small-input path.
    const Cloud few = uniform_cloud(600, 2, 1.0, 2);
    // An infinite radius is refused on 600 points too, even though the small path accepts the same
    // points with a finite radius.
    EXPECT_EQ(invalid_argument_message([&] { compute_rips_dense(few.flat, 2, config_of(1, inf)); }), cases[0].message);
    EXPECT_FALSE(compute_rips_small(few.flat, 2, config_of(1, 0.05)).empty());
}

TEST(DensePath, MatrixVariantFollowsTheMemoryEstimate) {
    // On hardware with more than 16 threads, the parallel variant is split into 2 chunks.
    const bool two = std::thread::hardware_concurrency() > 16;
    struct Case {
        std::size_t n, d;
        bool parallel;
    };
    // 8 (n d) + 8 n^2 crosses 32 MiB between these inputs.
    for (const auto& c : {Case{2047, 1, false}, Case{2047, 3, true}, Case{2048, 1, true}, Case{1024, 16, false},
                          Case{std::size_t{1} << 40, 1, true}}) {
        // Against 33554432 bytes: 2047 by 1 gives 16376 + 33521672 = 33538048, below; 2047 by 3
        // gives 49128 + 33521672 = 33570800, above; 2048 by 1 gives 16384 + 33554432, above; 1024
        // by 16 gives 131072 + 8388608, below.
        const auto options = dense_distance_rows_options(c.n, c.d);
        EXPECT_EQ(options.parallel, c.parallel) << c.n << " x " << c.d;
        EXPECT_EQ(options.chunks, c.parallel && two ? 2 : 1) << c.n << " x " << c.d;
    }
}

TEST(DensePath, DistanceRowsAndTheirGraph) {
    const Cloud cloud = uniform_cloud(300, 4, 1.0, 11);
    std::vector<std::vector<double>> tiled, chunked;
    // A non-parallel build and a 3-chunk parallel build must give equal rows.
    compute_distance_rows(cloud.flat, 4, 300, tiled, {false, 1});
    compute_distance_rows(cloud.flat, 4, 300, chunked, {true, 3});
    ASSERT_EQ(tiled.size(), 300u);
    EXPECT_EQ(tiled, chunked);
    const auto input = make_rips_input(cloud.rows(), 0.4);
    // Pre-filled with an entry of 7; the result must still equal the oracle's adjacency, so the
    // call has to replace the old contents.
    std::vector<std::vector<std::int32_t>> adjacency{{7}};
    std::vector<std::vector<double>> lengths;
    radius_graph_from_rows(tiled, 0.4, adjacency, lengths);
    EXPECT_EQ(adjacency, input.adjacency);
    for (std::size_t i = 0; i < adjacency.size(); ++i) {
        ASSERT_EQ(lengths[i].size(), adjacency[i].size());
        for (std::size_t k = 0; k < adjacency[i].size(); ++k)
            EXPECT_EQ(lengths[i][k], tiled[i][static_cast<std::size_t>(adjacency[i][k])]);
    }

    // A rejected buffer or an impossible size is refused.
    EXPECT_EQ(invalid_argument_message([&] {
                  // Three values are not a multiple of d = 2.
                  compute_distance_rows({1.0, 2.0, 3.0}, 2, 2, chunked, {true, 1});
              }),
              "point buffer size must be divisible by point dimension");
    // n = 2^31 disagrees with the 1200 values held.
    EXPECT_EQ(invalid_argument_message([&] { compute_distance_rows(cloud.flat, 4, std::size_t{1} << 31, tiled, {}); }),
              "point buffer must hold exactly n points");

    // Infinite and NaN entries join nothing; the radius itself joins.
    const std::vector<std::vector<double>> rows{{0, 1, inf}, {1, 0, std::nan("")}, {inf, std::nan(""), 0}};
    // Points 0 and 1 lie at distance 1, which equals the radius, so they join; the inf and NaN
    // entries leave point 2 isolated.
    radius_graph_from_rows(rows, 1.0, adjacency, lengths);
    EXPECT_EQ(adjacency, (std::vector<std::vector<std::int32_t>>{{1}, {0}, {}}));
    EXPECT_EQ(lengths, (std::vector<std::vector<double>>{{1.0}, {1.0}, {}}));
}
