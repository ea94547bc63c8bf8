/*
 * Checks the point-row persistence engine from make_engine against references built inside the
 * test. A byte-hashing digest oracle supplies the input and output fingerprints. The canonical
 * pipeline supplies the feature list. Stub pipelines passed to run_canonical_engine cover
 * clamping, run options and failures. Tests also cover config checks at construction, the metrics
 * filled by a successful run and reset by a rejected one, the bounded error log, and the
 * repeated-run checks. A rejected or failed run leaves a single log entry and a successful run
 * empties the log, so several tests run a success first to make the change visible.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "persistence/canonical_pipeline.hpp"
#include "persistence/engine/ph5ph6_engine.hpp"

using namespace vorta::persistence;

namespace {

using Engine = PointRowEngine;
using Rows = std::vector<std::vector<double>>;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

// The default argument gives every Config default, including the default seeds that input_oracle
// is later fed with Engine::Config{}.seeds.
std::unique_ptr<Engine> new_engine(Engine::Config config = {}) {
    return make_engine<std::vector<double>, double>(config);
}

// Reference digest written independently of the engine: the byte string is
// built with memcpy (the test machine is little-endian) and each lane is
// hashed on its own.
struct DigestOracle {
    std::vector<std::uint8_t> bytes;
    void put(std::uint64_t v) {
        std::uint8_t b[8];
        std::memcpy(b, &v, 8);
        bytes.insert(bytes.end(), b, b + 8);
    }
    // Doubles are hashed by bit pattern, so 0.0 and -0.0, or two NaNs with different payloads,
    // produce different bytes.
    void put(double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        put(u);
    }
    // Each of the four lanes runs the same xor-then-multiply loop over the whole byte string from
    // its own start value and stores its 64-bit state at byte offset 8 * lane. With no bytes, each
    // lane keeps its start value.
    Fingerprint digest() const {
        const std::uint64_t starts[4] = {0x14650fb0739d0383ULL, 0x100000001b3ULL, 0x6c62272e07bb0142ULL,
                                         0x860cbd04e377cd35ULL};
        Fingerprint out{};
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t h = starts[lane];
            for (std::uint8_t b : bytes) {
                h ^= b;
                h *= 0x100000001b3ULL;
            }
            std::memcpy(out.data() + 8 * lane, &h, 8);
        }
        return out;
    }
};

// Mirrors the engine's input layout: row count, max_dimension, all eight seeds, then each row's
// length followed by its coordinates. If the engine's layout changes, this must change with it or
// every fingerprint comparison fails.
Fingerprint input_oracle(const Rows& rows, std::uint64_t max_dimension, const std::array<std::uint64_t, 8>& seeds) {
    DigestOracle o;
    o.put(static_cast<std::uint64_t>(rows.size()));
    o.put(max_dimension);
    for (auto s : seeds) o.put(s);
    for (const auto& row : rows) {
        o.put(static_cast<std::uint64_t>(row.size()));
        for (double v : row) o.put(v);
    }
    return o.digest();
}

// Each feature contributes the constant 2, matching the two key words that follow, then the value.
// An empty feature list therefore digests to the lane start values.
Fingerprint output_oracle(const std::vector<EngineFeature>& features) {
    DigestOracle o;
    for (const auto& f : features) {
        o.put(static_cast<std::uint64_t>(2));
        o.put(f.key[0]);
        o.put(f.key[1]);
        o.put(f.value);
    }
    return o.digest();
}

// Describes the state of a fresh engine and the state a rejected run restores. input_zero is false
// after a pipeline failure, where the input fingerprint was computed before the failure and is
// kept.
void expect_reset_metrics(const Engine::ComputationMetrics& m, bool input_zero = true) {
    EXPECT_EQ(m.computation_time_ms, 0.0);
    EXPECT_EQ(m.peak_memory_bytes, 0u);
    EXPECT_EQ(m.original_simplices, 0u);
    EXPECT_EQ(m.final_simplices, 0u);
    EXPECT_EQ(m.compression_ratio, 1.0);
    EXPECT_EQ(m.quality_score, 1.0);
    EXPECT_TRUE(m.passed_stability_checks);
    EXPECT_EQ(m.numerical_errors, 0u);
    if (input_zero) {
        EXPECT_EQ(m.input_fingerprint, Fingerprint{});
    }
    EXPECT_EQ(m.output_fingerprint, Fingerprint{});
    EXPECT_EQ(m.contract_seed, (std::array<std::uint8_t, 16>{}));
    EXPECT_EQ(m.determinism_level, DeterminismLevel::STANDARD);
    EXPECT_TRUE(m.checksum_validation_passed);
    EXPECT_TRUE(m.notes.empty());
}

// The fixed seed makes the uniform [0,1) cloud reproducible, so runs being compared see identical
// rows.
Rows random_rows(std::size_t n, std::size_t d, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Rows rows(n, std::vector<double>(d));
    for (auto& r : rows)
        for (auto& v : r) v = u(gen);
    return rows;
}

// Tolerance is checked before iterations: NaN with zero iterations reports the tolerance message.
// -0.0 is accepted as non-negative and 1e300 as finite.
TEST(PH5PH6Factory, RejectsConfigurationsInOrder) {
    struct Case {
        double tolerance;
        std::uint64_t iterations;
        const char* message;  // nullptr: accepted
    };
    const char* tol = "PH5PH6Config numerical_tolerance must be finite and non-negative";
    const char* its = "PH5PH6Config max_iterations must be positive";
    const Case cases[] = {
        {-0.0, 1, nullptr}, {0.0, 10000, nullptr}, {1e300, 1, nullptr}, {nan_v, 10000, tol}, {inf, 10000, tol},
        {-inf, 10000, tol}, {-1e-300, 1, tol},     {1e-12, 0, its},     {nan_v, 0, tol},
    };
    for (const auto& c : cases) {
        Engine::Config config;
        config.numerical_tolerance = c.tolerance;
        config.max_iterations = c.iterations;
        if (c.message == nullptr) {
            EXPECT_NE(new_engine(config), nullptr);
            continue;
        }
        // A rejected config must throw std::invalid_argument. If the call returns instead, control
        // reaches ADD_FAILURE.
        try {
            new_engine(config);
            ADD_FAILURE() << "accepted tolerance " << c.tolerance;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(PH5PH6Engine, NewEngineState) {
    Engine::Config config;
    config.seeds = {258, 1, 2, 3, 4, 5, 6, 7};
    config.determinism_level = DeterminismLevel::BITWISE;
    const auto engine = new_engine(config);
    EXPECT_FALSE(engine->has_errors());
    EXPECT_EQ(engine->get_last_error(), "No errors recorded");
    expect_reset_metrics(engine->get_computation_metrics());
    EXPECT_EQ(engine->seeds(), config.seeds);
    // The contract follows the configured level and is seeded with the first seed.
    EXPECT_EQ(engine->contract().level, DeterminismLevel::BITWISE);
    EXPECT_TRUE(engine->contract().deterministic_threading);
    // 258 is 0x0102, written low byte first into the 16-byte contract seed: byte 0 is 2, byte 1 is
    // 1, and the rest are zero.
    std::array<std::uint8_t, 16> seed{};
    seed[0] = 2;
    seed[1] = 1;
    EXPECT_EQ(engine->contract().seed, seed);
}

// Under the 1.0 radius, two points 0.5 apart merge. The dimension-0 pair gets value 0.5 (death
// minus birth) and the surviving component is essential with value inf. Keys are {dimension, index
// in pair order}.
TEST(PH5PH6Engine, TwoPointRunFillsFeaturesAndMetrics) {
    const auto engine = new_engine();
    const Rows rows{{0.0, 0.0}, {0.5, 0.0}};
    const auto features = engine->compute_persistence_cohomology(rows, 1);
    ASSERT_TRUE(features.has_value());
    ASSERT_EQ(features->size(), 2u);
    EXPECT_EQ((*features)[0].key, (std::array<std::uint64_t, 2>{0, 0}));
    EXPECT_EQ((*features)[0].value, 0.5);
    EXPECT_EQ((*features)[1].key, (std::array<std::uint64_t, 2>{0, 1}));
    EXPECT_EQ((*features)[1].value, inf);

    const auto m = engine->get_computation_metrics();
    EXPECT_EQ(m.original_simplices, 2u);
    EXPECT_EQ(m.final_simplices, 2u);
    EXPECT_EQ(m.compression_ratio, 1.0);
    EXPECT_EQ(m.peak_memory_bytes, 96u);
    EXPECT_GE(m.computation_time_ms, 0.0);
    EXPECT_EQ(m.input_fingerprint, input_oracle(rows, 1, Engine::Config{}.seeds));
    EXPECT_EQ(m.output_fingerprint, output_oracle(*features));
    // The default configuration's first seed appears as 42 in the low byte of the contract seed.
    std::array<std::uint8_t, 16> seed{};
    seed[0] = 42;
    EXPECT_EQ(m.contract_seed, seed);
    EXPECT_EQ(m.determinism_level, DeterminismLevel::STANDARD);
    EXPECT_FALSE(engine->has_errors());

    // The radius is fixed at 1.0 whatever the scale of the input.
    const auto far = engine->compute_persistence_hybrid({{0.0, 0.0}, {2.0, 0.0}}, 1);
    ASSERT_TRUE(far.has_value());
    ASSERT_EQ(far->size(), 2u);
    EXPECT_EQ((*far)[0].value, inf);
    EXPECT_EQ((*far)[1].value, inf);
}

// Every compute member maps the pipeline's pairs one to one onto features.
TEST(PH5PH6Engine, FeaturesFollowThePipelinePairs) {
    using Member = Engine::Features (Engine::*)(const Rows&, std::uint64_t);
    // Each member must reproduce the canonical pipeline's pairs for the same rows, with max_dim 2
    // on both sides.
    const Member members[] = {&Engine::compute_persistence_cohomology, &Engine::compute_persistence_compressed_witness,
                              &Engine::compute_persistence_block_sparse, &Engine::compute_persistence_hybrid};
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        const Rows rows = random_rows(24, 3, seed);
        std::vector<double> flat;
        // The pipeline takes a flat row-major buffer plus a separate dimension, 3 here.
        for (const auto& r : rows) flat.insert(flat.end(), r.begin(), r.end());
        PersistenceOptions options;
        options.max_dim = 2;
        const auto reference = compute_canonical_persistence(flat, 3, options);
        ASSERT_TRUE(reference.ok());
        const auto& pairs = reference.value().pairs;
        ASSERT_FALSE(pairs.empty());

        const auto engine = new_engine();
        for (Member member : members) {
            const auto features = ((*engine).*member)(rows, 2);
            ASSERT_TRUE(features.has_value());
            ASSERT_EQ(features->size(), pairs.size());
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                EXPECT_EQ((*features)[i].key[0], static_cast<std::uint64_t>(pairs[i].dimension));
                EXPECT_EQ((*features)[i].key[1], i);
                // An infinite death maps to inf; any other pair maps to death minus birth.
                const double expected = std::isinf(pairs[i].death) ? inf : pairs[i].death - pairs[i].birth;
                EXPECT_EQ((*features)[i].value, expected);
            }
            EXPECT_EQ(engine->get_computation_metrics().output_fingerprint, output_oracle(*features));
        }
    }
}

// A pipeline stand-in that hands back chosen pairs and records what it was given.
struct StubCall {
    std::size_t length = 0;
    std::size_t dimension = 0;
    PersistenceOptions options;
};
// Global state shared by every test in this file; only the most recent call is kept.
StubCall last_stub_call;

Result<PersistenceResult> crafted_pairs(std::span<const double> points, std::size_t dimension,
                                        const PersistenceOptions& options) {
    last_stub_call = {points.size(), dimension, options};
    PersistenceResult r;
    // Each entry is {birth, death, dimension}.
    r.pairs = {
        {0.0, nan_v, 1},  // NaN death counts as essential
        {nan_v, 1.0, 0},  // NaN difference
        {2.0, 1.0, -3},   // negative persistence, negative dimension
        {0.25, -inf, 2},  // infinite death of either sign
        {0.5, 1.75, 4},
    };
    // operations becomes original_simplices and memory_bytes becomes peak_memory_bytes, as the
    // metric assertions below check.
    r.operations = 10;
    r.memory_bytes = 12345;
    return r;
}

// Always returns COMPUTATION_FAILED, which exercises the error path reached after input validation
// passes.
Result<PersistenceResult> failing_pipeline(std::span<const double>, std::size_t, const PersistenceOptions&) {
    return Result<PersistenceResult>(ErrorCode::COMPUTATION_FAILED, "reducer ran out of memory");
}

TEST(PH5PH6Engine, FeatureClampingAndRunOptions) {
    Engine::Config config;
    config.numerical_tolerance = 0.125;
    const auto engine = new_engine(config);
    const auto features = engine->run_canonical_engine({{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}}, 7, crafted_pairs);
    ASSERT_TRUE(features.has_value());
    // Traced clamping: a NaN death becomes essential inf with key {1,0}; a NaN difference becomes
    // 0.0; 1.0 - 2.0 clamps to 0.0 and dimension -3 becomes 0; a death of -inf gives inf; 1.75 -
    // 0.5 = 1.25. No value may carry a sign bit, so clamping must produce +0.0.
    const std::vector<std::pair<std::array<std::uint64_t, 2>, double>> expected{
        {{1, 0}, inf}, {{0, 1}, 0.0}, {{0, 2}, 0.0}, {{2, 3}, inf}, {{4, 4}, 1.25}};
    ASSERT_EQ(features->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*features)[i].key, expected[i].first) << i;
        EXPECT_EQ((*features)[i].value, expected[i].second) << i;
        EXPECT_FALSE(std::signbit((*features)[i].value)) << i;
    }
    const auto m = engine->get_computation_metrics();
    EXPECT_EQ(m.original_simplices, 10u);
    EXPECT_EQ(m.final_simplices, 5u);
    // The ratio is final over original: 5 features over 10 operations gives 0.5.
    EXPECT_EQ(m.compression_ratio, 0.5);
    EXPECT_EQ(m.peak_memory_bytes, 12345u);

    // Two rows of three coordinates flatten to length 6 with dimension 3. max_dim 7 passes through
    // unchanged, max_radius is fixed at 1.0, and error_tolerance carries the configured 0.125.
    EXPECT_EQ(last_stub_call.length, 6u);
    EXPECT_EQ(last_stub_call.dimension, 3u);
    EXPECT_EQ(last_stub_call.options.mode, PersistenceMode::EXACT);
    EXPECT_EQ(last_stub_call.options.backend, PersistenceBackend::CPU_EXACT);
    EXPECT_EQ(last_stub_call.options.max_dim, 7u);
    EXPECT_EQ(last_stub_call.options.max_radius, 1.0);
    EXPECT_EQ(last_stub_call.options.threads, 0u);
    EXPECT_EQ(last_stub_call.options.error_tolerance, 0.125);
}

// Inputs with several faults show which check wins. max_dimension 0 beats a NaN coordinate. {1.0,
// NaN}, {3.0} reports the non-finite coordinate, not the length mismatch in the later row.
TEST(PH5PH6Engine, RejectedRunsLogOneErrorAndResetMetrics) {
    struct Case {
        Rows rows;
        std::uint64_t max_dimension;
        const char* message;
    };
    const Case cases[] = {
        {{}, 0, "max_dimension must be > 0"},
        {{{1.0, nan_v}}, 0, "max_dimension must be > 0"},
        {{}, 1, "Empty input point set"},
        {{{}, {1.0}}, 1, "Point dimension cannot be zero"},
        {{{1.0, 2.0}, {3.0}}, 1, "Inconsistent point dimensions"},
        {{{1.0, nan_v}, {3.0}}, 1, "Point coordinates must be finite"},
        {{{1.0, 2.0}, {3.0, -inf}}, 1, "Point coordinates must be finite"},
    };
    const auto engine = new_engine();
    for (const auto& c : cases) {
        // A successful run first, so the reset is visible.
        ASSERT_TRUE(engine->compute_persistence_cohomology({{0.0}, {0.5}}, 1).has_value());
        // Three identical rejections still leave a single log entry.
        for (int repeat = 0; repeat < 3; ++repeat) {
            EXPECT_FALSE(engine->compute_persistence_block_sparse(c.rows, c.max_dimension).has_value());
        }
        ASSERT_EQ(engine->error_log().size(), 1u) << c.message;
        EXPECT_EQ(engine->error_log()[0].code, ErrorCode::INVALID_INPUT);
        EXPECT_TRUE(engine->has_errors());
        EXPECT_EQ(engine->get_last_error(), c.message);
        expect_reset_metrics(engine->get_computation_metrics());
    }
}

TEST(PH5PH6Engine, FailedPipelineKeepsOnlyTheInputFingerprint) {
    const auto engine = new_engine();
    const Rows rows{{0.0, 1.0}, {2.0, 3.0}};
    ASSERT_TRUE(engine->compute_persistence_cohomology(rows, 2).has_value());
    // Validation passes, so the input fingerprint is computed before the pipeline fails. That
    // fingerprint survives while the other metrics are reset.
    EXPECT_FALSE(engine->run_canonical_engine(rows, 2, failing_pipeline).has_value());
    ASSERT_EQ(engine->error_log().size(), 1u);
    EXPECT_EQ(engine->error_log()[0].code, ErrorCode::COMPUTATION_FAILED);
    EXPECT_EQ(engine->get_last_error(), "Canonical persistence engine failed");
    const auto m = engine->get_computation_metrics();
    expect_reset_metrics(m, false);
    EXPECT_EQ(m.input_fingerprint, input_oracle(rows, 2, Engine::Config{}.seeds));
    // The engine stays usable and a success empties the log.
    EXPECT_TRUE(engine->compute_persistence_cohomology(rows, 2).has_value());
    EXPECT_FALSE(engine->has_errors());
}

// The log holds at most 128 entries and drops the oldest when a new one arrives. A later rejected
// run then reduces the log to one entry.
TEST(PH5PH6Engine, ErrorLogKeepsTheNewest128) {
    const auto engine = new_engine();
    for (int i = 0; i < 128; ++i) engine->record_error(std::to_string(i), ErrorCode::INVALID_INPUT);
    ASSERT_EQ(engine->error_log().size(), 128u);
    EXPECT_EQ(engine->error_log().front().message, "0");
    engine->record_error("128", ErrorCode::COMPUTATION_FAILED);
    ASSERT_EQ(engine->error_log().size(), 128u);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(engine->error_log()[i].message, std::to_string(i + 1));
    EXPECT_EQ(engine->error_log().back().code, ErrorCode::COMPUTATION_FAILED);
    EXPECT_EQ(engine->get_last_error(), "128");
    EXPECT_FALSE(engine->compute_persistence_cohomology({}, 1).has_value());
    ASSERT_EQ(engine->error_log().size(), 1u);
}

TEST(PH5PH6Engine, InputFingerprintTracksRowsDimensionAndSeeds) {
    // -0.0 and the subnormal 1e-310 make sure the hash sees raw bits, not rounded values.
    const Rows rows{{0.0, 0.25}, {0.5, -0.0}, {1.0, 1e-310}};
    auto fingerprint = [](const Engine::Config& config, const Rows& r, std::uint64_t md) {
        const auto engine = new_engine(config);
        EXPECT_TRUE(engine->compute_persistence_cohomology(r, md).has_value());
        return engine->get_computation_metrics().input_fingerprint;
    };
    const Engine::Config base;
    const Fingerprint f = fingerprint(base, rows, 1);
    EXPECT_EQ(f, input_oracle(rows, 1, base.seeds));

    const auto engine = new_engine(base);
    ASSERT_TRUE(engine->compute_persistence_cohomology(rows, 1).has_value());
    // A different member on the same input yields the same input fingerprint.
    ASSERT_TRUE(engine->compute_persistence_hybrid(rows, 1).has_value());
    EXPECT_EQ(engine->get_computation_metrics().input_fingerprint, f);

    Engine::Config fourth = base;
    // Changing one seed, the row order or max_dimension must each change the fingerprint.
    fourth.seeds[3] += 1;
    EXPECT_NE(fingerprint(fourth, rows, 1), f);
    EXPECT_NE(fingerprint(base, {rows[1], rows[0], rows[2]}, 1), f);
    EXPECT_NE(fingerprint(base, rows, 2), f);
    Rows signed_zero = rows;
    signed_zero[1][1] = 0.0;  // bit patterns, not values, are hashed
    EXPECT_NE(fingerprint(base, signed_zero, 1), f);
}

TEST(PH5PH6Fingerprint, EmptyStringGivesTheLaneStarts) {
    // With no bytes to fold, each lane stays at its start value.
    EXPECT_EQ(fingerprint_output({}), DigestOracle{}.digest());
    const Fingerprint f = fingerprint_output({});
    std::uint64_t lane0;
    std::memcpy(&lane0, f.data(), 8);
    EXPECT_EQ(lane0, 0x14650fb0739d0383ULL);
    std::vector<std::uint8_t> bytes;
    append_u64_le(bytes, 0x0102030405060708ULL);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(PH5PH6Engine, RepeatedRunChecks) {
    const auto engine = new_engine();
    const Rows rows = random_rows(30, 2, 7);
    EXPECT_TRUE(engine->validate_deterministic_result(rows, 2));
    // Both one run and four runs must agree with themselves.
    EXPECT_TRUE(engine->run_stability_test(rows, 2, 1));
    EXPECT_TRUE(engine->run_stability_test(rows, 2, 4));
    // Only essential classes: differences of infinities compare as equal.
    const Rows far{{0.0, 0.0}, {5.0, 0.0}, {0.0, 5.0}};
    EXPECT_TRUE(engine->validate_deterministic_result(far, 1));
    EXPECT_TRUE(engine->run_stability_test(far, 1, 3));

    // A rejected input fails both checks and leaves its reason.
    EXPECT_FALSE(engine->validate_deterministic_result({{1.0}, {1.0, 2.0}}, 1));
    EXPECT_EQ(engine->get_last_error(), "Inconsistent point dimensions");
    EXPECT_FALSE(engine->run_stability_test({}, 1, 5));
    EXPECT_EQ(engine->get_last_error(), "Empty input point set");
    // No runs: false without touching the log or the metrics.
    EXPECT_FALSE(engine->run_stability_test(rows, 2, 0));
    EXPECT_EQ(engine->get_last_error(), "Empty input point set");
    ASSERT_TRUE(engine->compute_persistence_cohomology(rows, 2).has_value());
    const auto before = engine->get_computation_metrics();
    // Zero runs returns false even for empty rows, before validation, so nothing is logged and the
    // last successful metrics remain.
    EXPECT_FALSE(engine->run_stability_test({}, 1, 0));
    EXPECT_FALSE(engine->has_errors());
    EXPECT_EQ(engine->get_computation_metrics().output_fingerprint, before.output_fingerprint);
    EXPECT_EQ(engine->get_computation_metrics().computation_time_ms, before.computation_time_ms);
}

}  // namespace
