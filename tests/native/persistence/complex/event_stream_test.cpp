/*
 * Tests apply_persistence_events, which applies a stream of ADD and REMOVE simplex events and
 * returns the persistence pairs of the complex they build, with diagnostics. Small hand-made
 * streams pin exact pairs, event indices, Betti numbers, operation counts, memory figures and the
 * validation messages. Seeded random streams and large grid streams are also replayed into a
 * SimplicialComplex and checked against compute_exact_persistence. That check compares every pair
 * with its indices, and the operation count with the column additions. The put and drop helpers
 * wrap a vertex list as an event. The expected results show that an ADD whose faces are not all
 * present is refused, and that a REMOVE of a simplex that is still a face, or is absent, changes
 * nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "persistence/complex/exact_persistence_engine.hpp"
#include "persistence/complex/persistence_events.hpp"
#include "persistence/complex/simplicial_complex.hpp"

using namespace vorta::persistence;

namespace {

using V = std::vector<std::int32_t>;
constexpr double inf = std::numeric_limits<double>::infinity();
using Triple = std::tuple<double, double, std::int32_t>;

PersistenceEvent put(V v) { return {PersistenceEventType::ADD, Simplex{std::move(v)}}; }
PersistenceEvent drop(V v) { return {PersistenceEventType::REMOVE, Simplex{std::move(v)}}; }

// Keeps only birth, death and dimension, so these comparisons ignore the event indices.
std::vector<Triple> triples(const PersistenceResult& r) {
    std::vector<Triple> out;
    for (const auto& p : r.pairs) out.emplace_back(p.birth, p.death, p.dimension);
    return out;
}

// The vertices of a k x k grid, then its horizontal and vertical edges.
std::vector<PersistenceEvent> grid_graph(std::int32_t k) {
    std::vector<PersistenceEvent> events;
    // All vertices come first so every edge finds its endpoints; vertex id is row * k + column.
    for (std::int32_t v = 0; v < k * k; ++v) events.push_back(put({v}));
    for (std::int32_t r = 0; r < k; ++r)
        for (std::int32_t c = 0; c < k; ++c) {
            const std::int32_t v = r * k + c;
            // Right neighbour except in the last column and lower neighbour except in the last
            // row, so there are 2k(k-1) edges, e.g. 12 for k = 3.
            if (c + 1 < k) events.push_back(put({v, v + 1}));
            if (r + 1 < k) events.push_back(put({v, v + k}));
        }
    return events;
}

std::vector<PersistenceEvent> hollow_triangle() {
    return {put({0}), put({1}), put({2}), put({0, 1}), put({0, 2}), put({1, 2})};
}

void expect_error(const std::vector<PersistenceEvent>& events, std::int32_t code, const char* message,
                  const PersistenceOptions& options = {}) {
    const auto r = apply_persistence_events(events, options);
    EXPECT_EQ(r.code(), code);
    EXPECT_EQ(r.message(), message);
    EXPECT_FALSE(r.has_value());
}

}  // namespace

TEST(EventStream, EdgeAndItsDiagnostics) {
    std::vector<PersistenceEvent> events{put({0}), put({1}), put({0, 1})};
    auto r = apply_persistence_events(events, {});
    ASSERT_TRUE(r.ok());
    // Birth and death equal the simplex dimension here, so vertices are born at 0 and the edge at
    // 1; vertex [1] dies at 1 against [0], which never dies.
    EXPECT_EQ(triples(r.value()), (std::vector<Triple>{{0, 1, 0}, {0, inf, 0}}));
    // The indices are stream positions: [1] is event 1 and [0, 1] is event 2.
    EXPECT_EQ(r.value().pairs[0].birth_index, 1);
    EXPECT_EQ(r.value().pairs[0].death_index, 2);
    EXPECT_EQ(r.value().betti_numbers, std::vector<std::uint64_t>{1});
    // Zero operations: this reduction needed no column additions.
    EXPECT_EQ(r.value().operations, 0u);
    EXPECT_EQ(r.value().pair_count, 2u);
    EXPECT_EQ(r.value().memory_bytes, 160u);
    EXPECT_EQ(r.value().backend, 0);
    EXPECT_GE(r.value().elapsed_ms, 0.0);

    // [0] is still a face of [0, 1]: nothing changes but the event count.
    events.push_back(drop({0}));
    PersistenceOptions opts;
    opts.backend = PersistenceBackend::CUDA_HYBRID;  // recorded as CPU_EXACT whatever is asked
    auto r2 = apply_persistence_events(events, opts);
    ASSERT_TRUE(r2.ok());
    EXPECT_EQ(triples(r2.value()), triples(r.value()));
    // One more event adds 32 bytes to the earlier 160, matching the 32 bytes per event of
    // EmptyResults.
    EXPECT_EQ(r2.value().memory_bytes, 192u);
    EXPECT_EQ(r2.value().backend, 0);
}

TEST(EventStream, EmptyResults) {
    // No events, a vertex added and removed, and a removal of an absent vertex all succeed with no
    // pairs and Betti numbers [0].
    for (const auto& events : {std::vector<PersistenceEvent>{}, std::vector<PersistenceEvent>{put({0}), drop({0})},
                               std::vector<PersistenceEvent>{drop({5})}}) {
        auto r = apply_persistence_events(events, {});
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r.value().pairs.empty());
        EXPECT_EQ(r.value().betti_numbers, std::vector<std::uint64_t>{0});
        EXPECT_EQ(r.value().operations, 0u);
        EXPECT_EQ(r.value().memory_bytes, 32 * events.size());
    }
}

TEST(EventStream, Errors) {
    const char* order = "persistence event stream must add simplex faces before cofaces";
    const char* bad = "persistence event simplex must be non-empty and non-negative";
    // An edge before its vertices breaks face order, and so does a triangle whose edges were never
    // added.
    expect_error({put({0, 1})}, ErrorCode::INVALID_INPUT, order);
    expect_error({put({0}), put({1}), put({0, 1, 2})}, ErrorCode::INVALID_INPUT, order);
    expect_error({put({-1})}, ErrorCode::INVALID_INPUT, bad);
    expect_error({put({0}), put({1}), put({0, 1}), put({-1})}, ErrorCode::INVALID_INPUT, bad);
    expect_error({put({})}, ErrorCode::INVALID_INPUT, bad);
    // Negative ids are refused in removals too, not only in adds.
    expect_error({drop({3, -2})}, ErrorCode::INVALID_INPUT, bad);
    // The first failure wins; later events are not looked at.
    expect_error({put({0, 1}), put({-1})}, ErrorCode::INVALID_INPUT, order);

    PersistenceOptions nan_radius;
    nan_radius.max_radius = std::numeric_limits<double>::quiet_NaN();
    // The option check fires even on an empty stream.
    expect_error({}, ErrorCode::INVALID_INPUT, "persistence max_radius must be finite and non-negative", nan_radius);
    PersistenceOptions bad_tolerance;
    bad_tolerance.error_tolerance = -1.0;
    // The bad tolerance is reported, not the bad event, so options are checked before events.
    expect_error({put({-1})}, ErrorCode::INVALID_INPUT, "persistence error_tolerance must be finite and non-negative",
                 bad_tolerance);
}

TEST(EventStream, TriangleHollowThenFilled) {
    auto hollow = apply_persistence_events(hollow_triangle(), {});
    ASSERT_TRUE(hollow.ok());
    // The edges at 1 merge two vertices into the third, and the loop the last edge closes is born
    // at 1 and never dies.
    EXPECT_EQ(triples(hollow.value()), (std::vector<Triple>{{0, 1, 0}, {0, 1, 0}, {0, inf, 0}, {1, inf, 1}}));
    EXPECT_EQ(hollow.value().betti_numbers, (std::vector<std::uint64_t>{1, 1}));

    auto events = hollow_triangle();
    events.push_back(put({0, 1, 2}));
    auto filled = apply_persistence_events(events, {});
    ASSERT_TRUE(filled.ok());
    // The triangle arrives at 2 and kills the loop born at 1, costing two column additions.
    EXPECT_EQ(triples(filled.value()), (std::vector<Triple>{{0, 1, 0}, {0, 1, 0}, {0, inf, 0}, {1, 2, 1}}));
    EXPECT_EQ(filled.value().betti_numbers, (std::vector<std::uint64_t>{1, 0}));
    EXPECT_EQ(filled.value().operations, 2u);

    // Removing the triangle again restores the hollow result.
    events.push_back(drop({0, 1, 2}));
    auto again = apply_persistence_events(events, {});
    EXPECT_EQ(triples(again.value()), triples(hollow.value()));

    PersistenceOptions dim0;
    dim0.max_dim = 0;
    // With max_dim 0 the dimension-1 class is left out and the dimension-0 pairs are unchanged.
    auto only0 = apply_persistence_events(hollow_triangle(), dim0);
    EXPECT_EQ(triples(only0.value()), (std::vector<Triple>{{0, 1, 0}, {0, 1, 0}, {0, inf, 0}}));
}

TEST(EventStream, ApproxFilterIsStrict) {
    PersistenceOptions opts;
    opts.mode = PersistenceMode::APPROX;
    opts.error_tolerance = 2.0;
    auto cut = apply_persistence_events(hollow_triangle(), opts);
    // Tolerance 2.0 drops both pairs of length 1 and keeps the infinite ones; pair_count counts
    // what is left after the filter.
    EXPECT_EQ(triples(cut.value()), (std::vector<Triple>{{0, inf, 0}, {1, inf, 1}}));
    EXPECT_EQ(cut.value().mode, 1);
    EXPECT_TRUE(cut.value().approximation_applied);
    EXPECT_EQ(cut.value().approximation_tolerance, 2.0);
    EXPECT_EQ(cut.value().pair_count, 2u);
    // A length of exactly 1.0 is not strictly below the tolerance, so all four pairs stay.
    opts.error_tolerance = 1.0;
    auto kept = apply_persistence_events(hollow_triangle(), opts);
    EXPECT_EQ(kept.value().pairs.size(), 4u);
}

// A square grid graph: one component and (k - 1)^2 independent loops; then
// filling every square with two triangles kills all the loops.
TEST(EventStream, GridGraph) {
    const std::int32_t k = 30;
    std::vector<PersistenceEvent> events = grid_graph(k);
    auto graph = apply_persistence_events(events, {});
    ASSERT_TRUE(graph.ok());
    // For k = 30 there are 29 * 29 = 841 independent loops.
    EXPECT_EQ(graph.value().betti_numbers, (std::vector<std::uint64_t>{1, (k - 1) * (k - 1)}));

    for (std::int32_t r = 0; r + 1 < k; ++r)
        for (std::int32_t c = 0; c + 1 < k; ++c) {
            const std::int32_t v = r * k + c;
            // The diagonal goes in before the two triangles that use it, keeping faces ahead of
            // cofaces.
            events.push_back(put({v, v + k + 1}));
            events.push_back(put({v, v + 1, v + k + 1}));
            events.push_back(put({v, v + k, v + k + 1}));
        }
    auto disc = apply_persistence_events(events, {});
    ASSERT_TRUE(disc.ok());
    EXPECT_EQ(disc.value().betti_numbers, (std::vector<std::uint64_t>{1, 0}));
    // Tearing the triangles and diagonals out again gives the graph back.
    for (std::int32_t r = 0; r + 1 < k; ++r)
        for (std::int32_t c = 0; c + 1 < k; ++c) {
            const std::int32_t v = r * k + c;
            events.push_back(drop({v, v + k + 1}));  // still a face: ignored
            events.push_back(drop({v, v + 1, v + k + 1}));
            events.push_back(drop({v, v + k, v + k + 1}));
            events.push_back(drop({v, v + k + 1}));
        }
    auto back = apply_persistence_events(events, {});
    EXPECT_EQ(back.value().betti_numbers, graph.value().betti_numbers);
    EXPECT_EQ(back.value().pairs.size(), graph.value().pairs.size());
}

// The stream's engine against the exact engine over a SimplicialComplex fed
// the same events: every pair with its indices, and the number of column
// additions of the plain reduction.
namespace {

struct StreamCase {
    const char* name;
    std::int32_t vertices;
    // For example, stride 9973 and base 5 give ids 5, 9978, 19951 and so on.
    std::int32_t stride;  // vertex id = stride * v + base: sparse and huge ids
    std::int32_t base;
    // max_size is the most vertices one generated simplex may have; events counts generator steps,
    // and each add step emits one event per face.
    std::size_t max_size;
    int events;
};

// Draws a seeded pseudo-random stream in which every add is preceded by its faces, mixing in
// removals of present and absent simplices.
std::vector<PersistenceEvent> random_stream(const StreamCase& c, std::uint64_t seed) {
    std::uint64_t state = seed;
    auto next = [&](std::uint32_t bound) {
        // A 64-bit linear congruential step; the bits above bit 33 are reduced modulo the bound.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>((state >> 33) % bound);
    };
    std::vector<PersistenceEvent> out;
    std::vector<V> present;
    for (int e = 0; e < c.events; ++e) {
        // About one step in four is a removal, once something is present.
        if (!present.empty() && next(4) == 0) {
            // A removal of something present, often still a face; sometimes
            // of something absent.
            V s = present[next(static_cast<std::uint32_t>(present.size()))];
            // The id base + stride * vertices is above every generated id, so the simplex is
            // absent and stays sorted.
            if (next(8) == 0) s.push_back(c.base + c.stride * c.vertices);
            out.push_back(drop(s));
            continue;
        }
        // An add of a random simplex after all its faces: a face's bit mask
        // is smaller than its cofaces' masks.
        const std::size_t size = 1 + next(static_cast<std::uint32_t>(c.max_size));
        V s;
        while (s.size() < size) {
            const std::int32_t v =
                c.base + c.stride * static_cast<std::int32_t>(next(static_cast<std::uint32_t>(c.vertices)));
            if (std::find(s.begin(), s.end(), v) == s.end()) s.push_back(v);
        }
        std::sort(s.begin(), s.end());
        // Every nonempty subset in increasing mask order; a subset's mask is always below its
        // supersets' masks, so each face is emitted before its cofaces. Faces that are already
        // present are emitted again.
        for (std::uint32_t mask = 1; mask < (1U << s.size()); ++mask) {
            V face;
            for (std::size_t i = 0; i < s.size(); ++i)
                if (mask & (1U << i)) face.push_back(s[i]);
            std::sort(face.begin(), face.end());
            out.push_back(put(face));
            present.push_back(face);
        }
    }
    return out;
}

// The same events applied to a SimplicialComplex (each one valid).
SimplicialComplex replay(const std::vector<PersistenceEvent>& events) {
    // One default contract serves every add and remove.
    const DeterminismContract contract;
    SimplicialComplex c;
    for (const auto& e : events) {
        if (e.type == PersistenceEventType::ADD) {
            c.add_simplex(e.simplex, contract);
        } else {
            c.remove_simplex(e.simplex, contract);
        }
    }
    return c;
}

using FullPair = std::tuple<double, double, std::int32_t, std::int32_t, std::int32_t>;

// Compares the event indices as well, which triples leaves out.
std::vector<FullPair> full_pairs(const std::vector<PersistencePair>& pairs) {
    std::vector<FullPair> out;
    for (const auto& p : pairs) out.emplace_back(p.birth, p.death, p.dimension, p.birth_index, p.death_index);
    return out;
}

class StreamMatchesExactEngine : public ::testing::TestWithParam<StreamCase> {};

}  // namespace

// 12 seeds, each checked at max_dim 0, 1 and 5 against the reference built from the same events.
TEST_P(StreamMatchesExactEngine, PairsIndicesAndAdditions) {
    const StreamCase& c = GetParam();
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const auto events = random_stream(c, seed);
        const SimplicialComplex reference = replay(events);
        for (std::size_t max_dim : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
            const auto expected = compute_exact_persistence(reference, max_dim);
            PersistenceOptions options;
            options.max_dim = max_dim;
            const auto got = apply_persistence_events(events, options);
            ASSERT_TRUE(got.ok()) << got.message();
            EXPECT_EQ(full_pairs(got.value().pairs), full_pairs(expected.pairs)) << c.name << " seed " << seed;
            EXPECT_EQ(got.value().operations, expected.column_additions) << c.name << " seed " << seed;
        }
    }
}

// The largest id, from the absent-vertex removal in the huge case, is 7 + 200000000 * 9 =
// 1800000007, still within int32.
INSTANTIATE_TEST_SUITE_P(Streams, StreamMatchesExactEngine,
                         ::testing::Values(StreamCase{"dense ids, graphs", 40, 1, 0, 2, 120},
                                           StreamCase{"dense ids, up to tetrahedra", 12, 1, 0, 4, 40},
                                           StreamCase{"sparse ids, up to triangles", 30, 9973, 5, 3, 80},
                                           StreamCase{"huge ids, up to 5 vertices", 9, 200000000, 7, 5, 25},
                                           // Simplices beyond eight vertices take the engine's unprepared path.
                                           StreamCase{"up to 11 vertices", 12, 3, 1, 11, 8}),
                         [](const auto& info) {
                             // Characters that are not letters or digits become underscores, since
                             // test parameter names may contain only letters, digits and
                             // underscores.
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

// Large inputs: grid streams in the three shapes of the benchmark, where edge
// reductions walk long paths (tens of additions per column).
TEST(EventStream, GridStreamsMatchExactEngine) {
    // 1600 vertices and 3120 edges.
    const std::int32_t k = 40;
    std::vector<PersistenceEvent> graph = grid_graph(k);
    std::vector<PersistenceEvent> filled(graph);
    // Top-left corners: the last row is excluded by the bound, the last column by the skip, giving
    // 39 * 39 = 1521 squares.
    for (std::int32_t v = 0; v + k + 1 < k * k; ++v) {
        if (v % k == k - 1) continue;
        filled.push_back(put({v, v + k + 1}));
        filled.push_back(put({v, v + 1, v + k + 1}));
        filled.push_back(put({v, v + k, v + k + 1}));
    }
    // Two squares in three torn out, and all of them (back to the graph).
    std::vector<PersistenceEvent> torn = filled, torn_all = filled;
    for (std::int32_t v = 0; v + k + 1 < k * k; ++v) {
        if (v % k == k - 1) continue;
        for (auto* events : {&torn, &torn_all}) {
            // torn keeps the squares whose corner id is a multiple of 3, so about two squares in
            // three are removed from it; torn_all removes every square.
            if (events == &torn && v % 3 == 0) continue;
            events->push_back(drop({v, v + 1, v + k + 1}));
            events->push_back(drop({v, v + k, v + k + 1}));
            // Triangles go before their diagonal, so the diagonal is no longer a face when its
            // removal comes.
            events->push_back(drop({v, v + k + 1}));
        }
    }
    const DeterminismContract contract;
    for (const auto* events : {&graph, &filled, &torn, &torn_all}) {
        const SimplicialComplex reference = replay(*events);
        const auto expected = compute_exact_persistence(reference, 2);
        const auto got = apply_persistence_events(*events, {});
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(full_pairs(got.value().pairs), full_pairs(expected.pairs));
        EXPECT_EQ(got.value().operations, expected.column_additions);
        // More than ten additions for every three simplices, so these streams exercise long
        // reductions.
        EXPECT_GT(expected.column_additions, 10 * reference.simplices(contract).size() / 3);
    }
}
