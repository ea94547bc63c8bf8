// The all-pairs kernel against the scalar loop it replaces: the same pairs,
// the same lengths to the bit, with the filter and without, on every
// instruction-set variant; and the filter never rules out a pair within the
// radius.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <omp.h>

#include "persistence/rips/euclidean_distance.hpp"
#include "persistence/rips/radius_graph/all_pairs/all_pairs_search.hpp"
#include "persistence/rips/radius_graph/all_pairs/edge_rule.hpp"
#include "persistence/rips/radius_graph/all_pairs/inner_product_filter.hpp"
#include "persistence/rips/radius_graph/all_pairs/pair_sums.hpp"
#include "persistence/rips/radius_graph/build_radius_graph.hpp"
#include "tests/native/support/scalar_radius_graph.hpp"

namespace vp = vorta::persistence;

namespace {

// Used as a radius that joins every pair, as a stop that never stops the sums, and as the
// direction for nextafter.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each test skips any variant that vorta::supports rejects, so which variants run depends on the
// machine.
constexpr vorta::InstructionSet kEveryInstructionSet[] = {vorta::InstructionSet::baseline, vorta::InstructionSet::avx2,
                                                          vorta::InstructionSet::avx512};

// One point set with one radius: x holds n points of dim coordinates row by row, point i starting
// at x[i * dim]. add copies the same points into one Cloud per radius.
struct Cloud {
    std::string name;
    std::size_t n;
    std::size_t dim;
    std::vector<double> x;
    double radius;
};

// Eight latent coordinates through tanh, mapped linearly into dim
// coordinates, plus noise: how embeddings look.
std::vector<double> embedding(std::size_t n, std::size_t dim, std::mt19937_64& rng, double offset = 0.0) {
    // map is an 8 by dim matrix, row l at map[l * dim]. Each point draws its own eight tanh
    // values, so every latent coordinate lies in (-1, 1).
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> map(8 * dim);
    for (double& v : map) v = normal(rng);
    // Every coordinate starts at offset, so a nonzero offset shifts the whole cloud without
    // changing any distance; the far cloud uses 1e4.
    std::vector<double> x(n * dim, offset);
    for (std::size_t i = 0; i < n; ++i) {
        double z[8];
        for (double& v : z) v = std::tanh(normal(rng));
        for (std::size_t k = 0; k < dim; ++k) {
            for (std::size_t l = 0; l < 8; ++l) x[i * dim + k] += z[l] * map[l * dim + k];
            x[i * dim + k] += 0.05 * normal(rng);
        }
    }
    return x;
}

// Distances of the scalar loop, sorted: radii at given quantiles are
// themselves distances, so pairs lie exactly at the radius.
double quantile_distance(const std::vector<double>& x, std::size_t n, std::size_t dim, double q) {
    // Callers pass at least two points. The index truncates q * (m - 1) for m distances: 10 points
    // give 45 distances, so q = 0.1 picks index 4 and q = 1.0 picks index 44, the largest.
    // std::min keeps a rounded-up product inside the vector.
    std::vector<double> d;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) d.push_back(vp::euclidean_distance(&x[i * dim], &x[j * dim], dim));
    std::sort(d.begin(), d.end());
    return d[std::min(d.size() - 1, static_cast<std::size_t>(q * static_cast<double>(d.size() - 1)))];
}

std::vector<Cloud> clouds() {
    // The fixed seed makes every call return the same clouds, so each test that calls clouds()
    // sees identical data.
    std::mt19937_64 rng(30);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Cloud> out;
    auto add = [&](std::string name, std::size_t dim, std::vector<double> x, std::vector<double> radii) {
        // n comes from the length of x, so every x must hold a whole number of points.
        const std::size_t n = x.size() / dim;
        for (const double r : radii) out.push_back({name, n, dim, x, r});
    };
    // Sizes and dimensions off the panel, tile and block widths.
    for (const auto& [n, dim] : std::vector<std::pair<std::size_t, std::size_t>>{
             {1, 9}, {2, 16}, {9, 8}, {33, 17}, {97, 64}, {150, 100}, {203, 49}, {130, 784}, {300, 4}, {70, 7}}) {
        const std::vector<double> x = embedding(n, dim, rng);
        // Every cloud gets radius 0, which joins only coincident points, and infinity, which joins
        // every pair.
        std::vector<double> radii{0.0, kInf};
        if (n > 1) {
            // q = 1.0 gives the largest distance, so at that radius every pair lies within it.
            for (const double q : {0.01, 0.1, 0.5, 1.0}) radii.push_back(quantile_distance(x, n, dim, q));
        }
        add("embedding", dim, x, radii);
    }
    // Integer coordinates: many ties, many pairs exactly at the radius.
    for (const std::size_t dim : {8, 16, 33}) {
        std::vector<double> x(180 * dim);
        // Coordinates are 0, 1 or 2, so squared distances are integers and the radii 1, sqrt(2),
        // 2, 3 and sqrt(20) equal distances that actually occur.
        for (double& v : x) v = std::floor(3 * unit(rng));
        add("integers", dim, x, {1.0, std::sqrt(2.0), 2.0, 3.0, std::sqrt(5.0) * 2});
    }
    // Duplicated points and near-duplicates whose squares underflow.
    {
        const std::size_t dim = 24;
        std::vector<double> base = embedding(60, dim, rng);
        std::vector<double> x = base;
        // 100 points in all: the 60 base points, exact copies of the first 20, then 20 more where
        // every third flattened coordinate gets 1e-160 added.
        x.insert(x.end(), base.begin(), base.begin() + 20 * dim);
        for (std::size_t i = 0; i < 20 * dim; ++i) x.push_back(base[i] + (i % 3 == 0 ? 1e-160 : 0.0));
        add("duplicates", dim, x, {0.0, 1e-170, 1e-155, quantile_distance(x, x.size() / dim, dim, 0.05)});
    }
    // Coordinates of mixed magnitude, a cloud far from the origin, and one
    // near the input bound, where squares and sums come near overflow.
    {
        const std::size_t dim = 40;
        std::vector<double> x = embedding(150, dim, rng);
        // dim is 40, a multiple of 5, so the same coordinate positions in every point are scaled:
        // k = 0 mod 5 by 1e3 and k = 1 mod 5 by 1e-3.
        for (std::size_t i = 0; i < x.size(); ++i) x[i] *= (i % 5 == 0) ? 1e3 : (i % 5 == 1 ? 1e-3 : 1.0);
        add("mixed magnitudes", dim, x, {quantile_distance(x, 150, dim, 0.02), quantile_distance(x, 150, dim, 0.3)});
        const std::vector<double> far = embedding(150, dim, rng, 1e4);
        add("far from the origin", dim, far, {quantile_distance(far, 150, dim, 0.05)});
        std::vector<double> huge = embedding(120, 16, rng);
        // With 16 coordinates each within bound, a squared difference is at most (2 * bound)^2 =
        // 0.25 * DBL_MAX / 16 per coordinate, so the full sum stays at or below 0.25 * DBL_MAX and
        // finite.
        const double bound = 0.25 * std::sqrt(DBL_MAX / 16.0);
        for (double& v : huge) v = std::clamp(v * 0.3 * bound, -bound, bound);
        // Radii up to DBL_MAX and infinity must join every pair even though radius squared
        // overflows.
        add("near the input bound", 16, huge,
            {quantile_distance(huge, 120, 16, 0.1), std::sqrt(DBL_MAX) / 2, std::sqrt(DBL_MAX), DBL_MAX, kInf});
    }
    // Points the filter's sample of every n / 256-th point misses (1 and 3 of
    // 600): an outlier far beyond the sampled ones, and the only points off
    // a cloud whose sampled points all coincide; both make the copies twice.
    {
        const std::size_t dim = 24;
        std::vector<double> x = embedding(600, dim, rng);
        // With 600 points n / 256 is 2, so the sample holds even points only, and odd points 1 and
        // 3 fall outside it. Point 1 moves 1e8 along every coordinate.
        for (std::size_t k = 0; k < dim; ++k) x[1 * dim + k] += 1e8;
        add("outlier beyond the sample", dim, x, {quantile_distance(x, 600, dim, 0.02)});
        std::vector<double> flat(600 * dim, 0.0);
        for (std::size_t k = 0; k < dim; ++k) {
            // Points 1 and 3 differ by 1e-10 * k per coordinate, so their distance is 1e-10 *
            // sqrt(4324), about 6.6e-9. Point 1 lies about 6.6e-8 from the origin. Radius 1e-8
            // joins 1 with 3 but neither with the origin points. Radius 1e-10 joins only the
            // coincident origin points.
            flat[1 * dim + k] = 1e-9 * static_cast<double>(k);
            flat[3 * dim + k] = 1.1e-9 * static_cast<double>(k);
        }
        add("sampled points alike", dim, flat, {1e-10, 1e-8});
    }
    return out;
}

std::string describe(const Cloud& c) {
    return c.name + " n " + std::to_string(c.n) + " dim " + std::to_string(c.dim) + " radius " +
           std::to_string(c.radius);
}

// The scalar loop: every pair i < j, in order.
vp::UpperRows scalar_rows(const Cloud& c) { return vorta::testing::scalar_upper_rows(c.x.data(), c.dim, c.n, c.radius); }

// point, count and neighbour are compared as whole vectors. Lengths are compared by bit pattern,
// so +0 against -0, which == would accept, counts as a difference.
void expect_same_rows(const vp::UpperRows& got, const vp::UpperRows& want, const std::string& label) {
    EXPECT_EQ(got.point, want.point) << label;
    EXPECT_EQ(got.count, want.count) << label;
    EXPECT_EQ(got.neighbour, want.neighbour) << label;
    // The size must match before the loop, or it would index want past its end.
    ASSERT_EQ(got.length.size(), want.length.size()) << label;
    for (std::size_t e = 0; e < got.length.size(); ++e) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got.length[e]), std::bit_cast<std::uint64_t>(want.length[e])) << label;
    }
}

}  // namespace

// The scalar rows are built once per cloud and compared with both searches. Units are searched in
// order 0 to units() - 1, all appending to one UpperRows, so the rows match only if that order
// gives the scalar loop's i order. The label reports search.filtered(), not the requested flag.
TEST(AllPairsSearch, MatchesTheScalarLoopWithAndWithoutTheFilter) {
    for (const Cloud& c : clouds()) {
        const vp::UpperRows want = scalar_rows(c);
        for (const bool filter : {false, true}) {
            const vp::AllPairsSearch search(c.x.data(), c.dim, c.n, c.radius, filter);
            vp::UpperRows got;
            for (std::size_t u = 0; u < search.units(); ++u) search.search(u, got);
            expect_same_rows(got, want, describe(c) + (search.filtered() ? " filtered" : " unfiltered"));
        }
    }
}

// The graph of the search, on the team or off it, is the scalar loop's.
TEST(AllPairsSearch, GraphIsTheSameForEveryTeam) {
    // omp_set_num_threads changes the setting for later tests in the process, so the old value is
    // restored at the end; only EXPECT checks run in between, so the restore is always reached.
    const int before = omp_get_max_threads();
    for (const Cloud& c : clouds()) {
        // Clouds under 100 points are skipped.
        if (c.n < 100) continue;
        const vp::RadiusGraph want = vorta::testing::scalar_radius_graph(c.x.data(), c.dim, c.n, c.radius);
        for (const int threads : {1, 4}) {
            omp_set_num_threads(threads);
            const vp::RadiusGraph got = vp::build_radius_graph(c.x.data(), c.dim, c.n, c.radius, 0.0);
            EXPECT_EQ(got.offsets, want.offsets) << describe(c) << " threads " << threads;
            EXPECT_EQ(got.neighbours, want.neighbours) << describe(c) << " threads " << threads;
            EXPECT_EQ(got.lengths, want.lengths) << describe(c) << " threads " << threads;
        }
    }
    omp_set_num_threads(before);
}

// What the search leans on: no variant of the filter rules out a pair the
// scalar loop joins.
TEST(InnerProductFilter, KeepsEveryPairWithinTheRadiusOnEveryVariant) {
    using Filter = vp::InnerProductFilter;
    // Counts the clouds for which make returned a filter; the final check needs more than 20, so
    // the test cannot pass having checked almost nothing.
    std::size_t filtered_clouds = 0;
    for (const Cloud& c : clouds()) {
        const auto filter = Filter::make(c.x.data(), c.dim, c.n, c.radius);
        if (!filter) continue;
        ++filtered_clouds;
        const vp::UpperRows edges = scalar_rows(c);
        for (const vorta::InstructionSet variant : kEveryInstructionSet) {
            if (!vorta::supports(variant)) continue;
            // kept[i][j] marks every pair some block let through, for this variant only.
            std::vector<std::vector<bool>> kept(c.n, std::vector<bool>(c.n, false));
            std::uint32_t keep[Filter::kBlockRows];
            // Rows go in blocks of kBlockRows. Columns start at the column panel holding r0 (r0
            // rounded down to a multiple of kColumns), so no column above the diagonal of the
            // block is missed.
            for (std::size_t r0 = 0; r0 < c.n; r0 += Filter::kBlockRows) {
                for (std::size_t c0 = r0 / Filter::kColumns * Filter::kColumns; c0 < c.n; c0 += Filter::kColumns) {
                    // Bit b of keep[r] stands for the pair (r0 + r, c0 + b).
                    filter->block_with(variant, r0, c0, keep);
                    for (std::size_t r = 0; r < Filter::kBlockRows; ++r)
                        for (std::size_t b = 0; b < Filter::kColumns; ++b)
                            if ((keep[r] >> b) & 1u) {
                                // Together these keep r0 + r below c0 + b and c0 + b below n, so
                                // only upper pairs are marked and kept is never indexed out of
                                // range.
                                ASSERT_LT(r0 + r, c0 + b) << describe(c);
                                ASSERT_LT(c0 + b, c.n) << describe(c);
                                kept[r0 + r][c0 + b] = true;
                            }
                }
            }
            // e walks the flat neighbour and length lists; point k owns the next count[k] entries.
            std::size_t e = 0;
            for (std::size_t k = 0; k < edges.point.size(); ++k) {
                const auto i = static_cast<std::size_t>(edges.point[k]);
                for (std::uint32_t m = 0; m < edges.count[k]; ++m, ++e) {
                    const auto j = static_cast<std::size_t>(edges.neighbour[e]);
                    EXPECT_TRUE(kept[i][j]) << describe(c) << " variant " << static_cast<int>(variant) << " pair " << i
                                            << ", " << j << " at " << edges.length[e];
                }
            }
        }
    }
    // (no comment needed beyond the counter above.)
    EXPECT_GT(filtered_clouds, 20u);
}

// Every variant gives the scalar sums' bits, one panel or a run of them, and
// stops only where every lane of a step is past the stop.
TEST(PairSums, EveryVariantGivesTheScalarSums) {
    std::mt19937_64 rng(31);
    std::normal_distribution<double> normal(0.0, 1.0);
    constexpr std::size_t kSteps = 3;
    // Tasks per call and lanes per task, as the kernel takes them.
    constexpr std::size_t T = vp::kSumTasks;
    // rows holds one row per task. points holds kSteps panels of L points, and step s reads points
    // L * s to L * s + L - 1.
    constexpr std::size_t L = vp::kPanelPoints;
    for (const std::size_t dim : {1, 3, 8, 15, 16, 17, 40, 131}) {
        std::vector<double> rows(T * dim), points(L * kSteps * dim);
        for (double& v : rows) v = normal(rng) * 3;
        for (double& v : points) v = normal(rng) * 3;
        // A few points close to the rows, so that some steps stop and some do not.
        for (std::size_t k = 0; k < dim; ++k) points[L * dim + k] = rows[k] + 0.01 * normal(rng);
        const vorta::CoordinatePanels<double> panels(points.data(), L * kSteps, dim);
        // Two rows of N(0, 9) coordinates give squared distances near 18 * dim on average, so the
        // stop of 20 * dim falls among them and the ceiling of 30 * dim lies above most of them.
        const double ceiling = 30.0 * static_cast<double>(dim);
        // Task counts 1, T - 1 and T cover a single task, a partial call and a full one.
        for (const std::size_t count : {std::size_t{1}, T - 1, T}) {
            vp::PairSumTask tasks[T];
            for (std::size_t t = 0; t < count; ++t) tasks[t] = {rows.data() + t * dim, panels.panel(0)};
            // An infinite stop never fires. A stop of 0 fires at almost every step, since nearly
            // every sum exceeds 0.
            for (const double stop : {kInf, 0.0, 20.0 * static_cast<double>(dim)}) {
                for (const vorta::InstructionSet variant : kEveryInstructionSet) {
                    if (!vorta::supports(variant)) continue;
                    for (const std::size_t steps : {std::size_t{1}, kSteps}) {
                        // out is laid out as (step * T + task) * L + lane. open holds one byte per
                        // step and task, with one bit per lane.
                        double out[kSteps * T * L];
                        std::uint8_t open[kSteps * T];
                        vp::pair_sums_with(variant, tasks, count, dim, {stop, ceiling}, out, open, steps, L * dim);
                        for (std::size_t s = 0; s < steps; ++s) {
                            const auto want = [&](std::size_t t, std::size_t l) {
                                return vp::squared_euclidean_distance(tasks[t].row, &points[(L * s + l) * dim], dim);
                            };
                            // all_past is true only if every lane of every task at step s exceeds
                            // stop. Only then may the kernel cut the sum short, leaving a partial
                            // sum above stop but no larger than the full one. Otherwise it must
                            // give the scalar value exactly.
                            bool all_past = true;
                            for (std::size_t t = 0; t < count; ++t)
                                for (std::size_t l = 0; l < L; ++l) all_past = all_past && want(t, l) > stop;
                            for (std::size_t t = 0; t < count; ++t) {
                                for (std::size_t l = 0; l < L; ++l) {
                                    const double got = out[(s * T + t) * L + l];
                                    const std::string label = "dim " + std::to_string(dim) + " variant " +
                                                              std::to_string(static_cast<int>(variant)) + " step " +
                                                              std::to_string(s);
                                    if (all_past) {
                                        EXPECT_GT(got, stop) << label;
                                        EXPECT_LE(got, want(t, l)) << label;
                                    } else {
                                        EXPECT_EQ(got, want(t, l)) << label;
                                    }
                                    // A lane's open bit is 1 unless its sum lies in (stop,
                                    // ceiling]. With an infinite stop, got > stop is false, so
                                    // every bit is 1.
                                    EXPECT_EQ((open[s * T + t] >> l) & 1, !(got > stop && got <= ceiling) ? 1 : 0)
                                        << label;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(EdgeRule, LargestSumIsTheLastWhoseRootStaysWithin) {
    for (const double r :
         {0.0, 5e-324, 1e-300, 0x1p-450, 0.1, 1.0, 3.0, 27.73159653114258, 1e150, std::sqrt(DBL_MAX), DBL_MAX}) {
        // s must be the largest double whose root is at most r: sqrt(s) <= r, and the next double
        // above s already has a root above r.
        const double s = vp::EdgeRule::largest_sum_within(r);
        EXPECT_LE(std::sqrt(s), r) << r;
        // At DBL_MAX, nextafter would give infinity, so that step is skipped.
        if (s < DBL_MAX) {
            EXPECT_GT(std::sqrt(std::nextafter(s, kInf)), r) << r;
        }
    }
    EXPECT_EQ(vp::EdgeRule::largest_sum_within(kInf), DBL_MAX);
    // Negative and NaN radii give a negative sum, which no squared distance is at or below, so no
    // pair is joined.
    EXPECT_LT(vp::EdgeRule::largest_sum_within(-1.0), 0.0);
    EXPECT_LT(vp::EdgeRule::largest_sum_within(std::nan("")), 0.0);
}
