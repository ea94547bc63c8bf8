/*
 * Checks that code run in a forked child computes, byte for byte, what the parent computes, and
 * that the child gets the expected OpenMP team. computed_in_forked_child runs a function in a
 * child and sends its result back through a pipe as raw bytes for the parent to compare with its
 * own. Children are forked either plainly or from inside a one-thread region; in the second case
 * each is expected to run every region on its calling thread and report itself marked. The
 * ForkedChild fixture fixes a team of four around each test.
 */
#include <gtest/gtest.h>

#include <omp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "algorithms/distance/distance_matrix.hpp"
#include "algorithms/knn/knn.hpp"
#include "core_common/forked_child.hpp"
#include "core_common/team_threads.hpp"
#include "persistence/rips/enclosing_radius.hpp"
#include "persistence/rips/engine_only_paths/landmark_selection.hpp"
#include "persistence/rips/engine_only_paths/parallel_distance_matrix.hpp"
#include "persistence/rips/radius_graph/build_radius_graph.hpp"
#include "persistence/rips/radius_graph/upper_rows.hpp"
#include "persistence/rips/reducer/cohomology_reducer.hpp"
#include "persistence/rips/rips_dispatch.hpp"
#include "persistence/rips/total_order_sort.hpp"
#include "tests/native/support/clouds.hpp"

namespace {

using Bytes = std::string;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Copies the object representation of a contiguous container, so results compare bit for bit; an
// empty container skips the copy.
template <typename Container>
Bytes bytes_of(const Container& values) {
    Bytes out(values.size() * sizeof(values[0]), '\0');
    if (!out.empty()) std::memcpy(out.data(), values.data(), out.size());
    return out;
}

using ForkNow = pid_t (*)();

// A fork from inside a region of one thread, with the calling thread's team
// started: the runtime keeps the thread's pool there, as it refuses to
// release it inside a region.
pid_t fork_inside_a_region() {
    // Returns -1 without forking when fewer than two threads are available.
    if (vorta::region_threads(true) < 2) return -1;
    pid_t pid = -1;
#pragma omp parallel num_threads(1)
    // Only the calling thread runs this region, so exactly one fork happens; the child gets 0 and
    // the parent gets the child's pid.
    pid = fork();
    return pid;
}

// What `make` returns in a child made by `fork_now`, or a description of how
// the child failed; a child that hangs is ended by its alarm.
Bytes computed_in_forked_child(const std::function<Bytes()>& make, ForkNow fork_now = &fork) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "no pipe";
    const pid_t pid = fork_now();
    // Child side: it never returns to the test, leaving by _exit so that no exit handlers or test
    // teardown run in the copy.
    if (pid == 0) {
        close(pipe_ends[0]);
        // A child that hangs is ended by SIGALRM after 60 seconds, which the parent reports as a
        // signal.
        alarm(60);
        const Bytes result = make();
        std::size_t written = 0;
        // write may take only part of the buffer, so it is called until every byte is sent; a
        // failed write exits with status 2.
        while (written < result.size()) {
            const ssize_t w = write(pipe_ends[1], result.data() + written, result.size() - written);
            if (w <= 0) _exit(2);
            written += static_cast<std::size_t>(w);
        }
        _exit(0);
    }
    // The parent must close its copy of the write end, or read would never see end of file after
    // the child exits.
    close(pipe_ends[1]);
    Bytes got;
    char buffer[1 << 16];
    for (ssize_t r; (r = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(r));
    close(pipe_ends[0]);
    int status = 0;
    // Reaping only after the pipe is drained keeps a child that writes more than the pipe holds
    // from blocking forever.
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
    // Any non-zero exit, including 2 from a failed write, becomes this message instead of the
    // bytes.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return got;
}

// A team of four whatever the machine, for the length of a test; the calling
// thread's team has started.
class ForkedChild : public ::testing::Test {
protected:
    void SetUp() override {
        // The thread count is restored in TearDown, so later tests see the process's own setting.
        saved_ = omp_get_max_threads();
        omp_set_num_threads(4);
        // Fails the test at setup unless the team size asked for comes back as 4.
        ASSERT_EQ(vorta::region_threads(true), 4);
    }
    void TearDown() override { omp_set_num_threads(saved_); }

private:
    int saved_ = 1;
};

// The size of the team that a region asking for one gets here, and whether
// the process is marked as holding a pool of threads it does not have.
Bytes team_seen() {
    // A single member writes the size, so no other thread races on it.
    int size = 0;
#pragma omp parallel num_threads(vorta::region_threads(true))
#pragma omp single
    size = omp_get_num_threads();
    // Yields "4" for a full team, or "1 marked" where the process holds a pool of threads it does
    // not have.
    return std::to_string(size) + (vorta::forked_with_pool() ? " marked" : "");
}

TEST_F(ForkedChild, StartsATeamOfItsOwnOnceThePoolIsReleased) {
    // The child reports its own team, then forks a grandchild and appends that grandchild's
    // report, so two generations are checked.
    const Bytes seen =
        computed_in_forked_child([] { return team_seen() + ", " + computed_in_forked_child(team_seen); });
    EXPECT_EQ(seen, "4, 4");
    EXPECT_EQ(team_seen(), "4");
}

TEST_F(ForkedChild, RunsOnTheCallingThreadWhereThePoolWasKept) {
    const Bytes seen = computed_in_forked_child([] { return team_seen() + ", " + computed_in_forked_child(team_seen); },
                                                &fork_inside_a_region);
    // Forked inside the region, the child runs on one thread and is marked, and a child it forks
    // plainly inherits both.
    EXPECT_EQ(seen, "1 marked, 1 marked");
    EXPECT_EQ(team_seen(), "4");
}

using vorta::algorithms::DistanceMatrixComputer;
using vorta::algorithms::KNNComputer;
namespace rips = vorta::persistence;

const std::vector<double>& cloud() {
    // Built once for the process; each case runs in the parent before any fork, so children
    // inherit the points already made.
    static const std::vector<double> points = vorta::testing::uniform_cloud(6000, 3, 11);
    return points;
}

const std::vector<float>& cloud_float() {
    static const std::vector<float> points(cloud().begin(), cloud().end());
    return points;
}

Bytes distances(DistanceMatrixComputer<float>::Config::Metric metric, bool simd, bool pairwise) {
    DistanceMatrixComputer<float>::Config config;
    config.metric = metric;
    config.use_simd = simd;
    const DistanceMatrixComputer<float> computer(config);
    // The first 1500 three-dimensional points; the pairwise case compares them against the first
    // 900.
    const vorta::algorithms::ValueSpan<float> x{cloud_float().data(), 3 * 1500};
    if (pairwise) return bytes_of(computer.compute_pairwise(x, 1500, {x.data, 3 * 900}, 900, 3));
    return bytes_of(computer.compute(x, 1500, 3));
}

Bytes neighbours(KNNComputer<float>::Config::Metric metric, bool query) {
    KNNComputer<float>::Config config;
    config.k = 8;
    config.metric = metric;
    const KNNComputer<float> computer(config);
    const vorta::algorithms::ValueSpan<float> x{cloud_float().data(), 3 * 2000};
    // Eight neighbours among the first 2000 points, or for the first 700 as queries against them;
    // both distances and indices are compared.
    const auto r = query ? computer.compute_query(x, 2000, {x.data, 3 * 700}, 700, 3) : computer.compute(x, 2000, 3);
    return bytes_of(r.distances) + bytes_of(r.indices);
}

// Serializes each pair as its two filtrations followed by its dimension and its two indices.
Bytes pair_bytes(const std::vector<rips::PersistencePair>& pairs) {
    Bytes out;
    for (const rips::PersistencePair& p : pairs) {
        out += bytes_of(std::vector<double>{p.birth, p.death});
        out += bytes_of(std::vector<std::int32_t>{p.dimension, p.birth_index, p.death_index});
    }
    return out;
}

Bytes persistence(rips::RipsStrategy strategy, std::size_t n, double radius) {
    rips::PersistenceEngineConfig config;
    config.max_dim = 1;
    config.max_radius = radius;
    config.strategy = strategy;
    return pair_bytes(rips::compute_rips_persistence({cloud().data(), 3 * n}, 3, config));
}

// Thresholds of 0 put every phase on the team, whatever the input's size.
rips::RadiusGraph graph(std::size_t n, double radius) {
    return rips::build_radius_graph(cloud().data(), 3, n, radius, 0.0);
}

Bytes graph_bytes(std::size_t n, double radius) {
    const rips::RadiusGraph g = graph(n, radius);
    return bytes_of(g.offsets) + bytes_of(g.neighbours) + bytes_of(g.lengths);
}

Bytes reduction(std::size_t n, double radius) {
    namespace detail = rips::detail;
    // Dimensions up to 2 at radius 0.25 over the first 600 points, with a zero threshold so the
    // reduction runs on the team.
    return pair_bytes(detail::compute_rips_cohomology_with_keys(graph(n, radius), 2, radius, detail::ReducerKeys::AUTO,
                                                                detail::ParallelThresholds{0.0})
                          .pairs);
}

std::vector<double> first_points(std::size_t n) { return {cloud().begin(), cloud().begin() + 3 * n}; }

// 1200 points in 12 coordinates, read from the 3-dimensional cloud: the
// filtered all-pairs search.
Bytes filtered_graph_bytes() {
    // 4800 points of 3 coordinates give 14400 values, read as 1200 points of 12 coordinates.
    const std::vector<double> x = first_points(4800);
    const rips::RadiusGraph g = rips::build_radius_graph(x.data(), 12, 1200, 0.5, 0.0);
    return bytes_of(g.offsets) + bytes_of(g.neighbours) + bytes_of(g.lengths);
}

// Rows joined on the team at the caller's word alone.
Bytes joined_rows_bytes() {
    const rips::RadiusGraph g = graph(1500, 0.2);
    std::vector<rips::UpperRows> units(4);
    std::vector<std::pair<std::int32_t, double>> row;
    // Each row holds only the neighbours above v, with their lengths: the upper triangle of the
    // graph.
    for (std::int32_t v = 0; v < g.n; ++v) {
        row.clear();
        for (std::size_t s = g.offsets[static_cast<std::size_t>(v)]; s < g.offsets[static_cast<std::size_t>(v) + 1];
             ++s)
            if (g.neighbours[s] > v) row.emplace_back(g.neighbours[s], g.lengths[s]);
        // Rows are dealt round-robin over four units, vertex v going to unit v mod 4.
        units[static_cast<std::size_t>(v) % 4].add_row(v, row);
    }
    // The final true asks for the join to run on the team.
    const rips::RadiusGraph joined = rips::join_upper_rows(1500, units, true);
    return bytes_of(joined.offsets) + bytes_of(joined.neighbours) + bytes_of(joined.lengths);
}

struct Case {
    const char* name;
    std::function<Bytes()> make;
};

using Metric = DistanceMatrixComputer<float>::Config::Metric;
using KnnMetric = KNNComputer<float>::Config::Metric;

// Every OpenMP region of both cores runs in at least one case.
const Case kCases[] = {
    {"distance tiles", [] { return distances(Metric::EUCLIDEAN, true, false); }},
    {"distance blocks", [] { return distances(Metric::EUCLIDEAN, false, false); }},
    {"distance generic", [] { return distances(Metric::COSINE, true, false); }},
    {"pairwise tiles", [] { return distances(Metric::EUCLIDEAN, true, true); }},
    {"pairwise generic", [] { return distances(Metric::CHEBYSHEV, true, true); }},
    {"knn tiles", [] { return neighbours(KnnMetric::EUCLIDEAN, false); }},
    {"knn query tiles", [] { return neighbours(KnnMetric::EUCLIDEAN, true); }},
    {"knn pairs", [] { return neighbours(KnnMetric::COSINE, false); }},
    {"radius graph, cell grid", [] { return graph_bytes(2000, 0.15); }},
    {"radius graph, all pairs", [] { return graph_bytes(1000, kInf); }},
    {"radius graph, filtered pairs", filtered_graph_bytes},
    {"upper rows joined on the team", joined_rows_bytes},
    {"enclosing radius",
     [] { return bytes_of(std::vector{rips::enclosing_radius(cloud().data(), 3, 2000, kInf, 0.0)}); }},
    {"reducer", [] { return reduction(600, 0.25); }},
    {"rips dense", [] { return persistence(rips::RipsStrategy::DENSE, 1100, 0.12); }},
    {"matrix chunks", [] { return bytes_of(rips::compute_distance_matrix_chunked(first_points(1000), 3, 1000, 2)); }},
    {"matrix tiles", [] { return bytes_of(rips::compute_distance_matrix_tiled(first_points(1000), 3, 1000, 0)); }},
    {"density weights", [] { return bytes_of(rips::landmark_density_weights(first_points(1000), 3, 1000)); }},
    {"sort on the team",
     [] {
         std::vector<double> items = first_points(6000);
         rips::sort_by_total_order(items, std::less<>(), true);
         return bytes_of(items);
     }},
};

// The parent's team runs first, then a child computes the same bytes: one
// forked as usual, and one forked where the runtime kept the pool, in which
// every region has to keep to the calling thread whatever its caller asked.
TEST_F(ForkedChild, ComputesTheParentsBytesOnEveryParallelPath) {
    for (const Case& c : kCases) {
        // The parent computes first, which also builds the shared cloud before any fork.
        const Bytes expected = c.make();
        // Each case runs twice more: once in a plain child and once in a child forked inside a
        // region.
        for (const ForkNow fork_now : {ForkNow{&fork}, ForkNow{&fork_inside_a_region}}) {
            const Bytes got = computed_in_forked_child(c.make, fork_now);
            // Output under 100 bytes, such as a failure message, is printed as it is; anything
            // longer shows only its size.
            EXPECT_TRUE(got == expected) << c.name << (fork_now == ForkNow{&fork} ? "" : ", pool kept") << ": "
                                         << (got.size() < 100 ? got : std::to_string(got.size()) + " bytes");
        }
    }
}

}  // namespace
