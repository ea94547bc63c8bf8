/*
 * Checks compute_betti_numbers on edge cases, how Result carries an error, a message and a value
 * through moves, and the default values of PersistenceOptions and PersistencePair. Pairs are
 * written as {birth, death, dimension}.
 */
#include <gtest/gtest.h>

#include <limits>

#include "persistence/values/betti_numbers.hpp"
#include "persistence/values/persistence_result.hpp"

using namespace vorta::persistence;

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
using Betti = std::vector<std::uint64_t>;
}  // namespace

TEST(BettiNumbers, Cases) {
    // Empty input still gives one entry, a zero for dimension 0.
    EXPECT_EQ(compute_betti_numbers({}), Betti{0});
    // Only pairs with an infinite death count. The result is one in dimension 0 and one in
    // dimension 1, and the finite dimension-0 pair adds nothing.
    EXPECT_EQ(compute_betti_numbers({{0, inf, 0}, {0, 0.5, 0}, {0.2, inf, 1}}), (Betti{1, 1}));
    // A finite dimension-2 pair still sizes the vector to three entries, all zero.
    EXPECT_EQ(compute_betti_numbers({{0, 0.5, 2}}), (Betti{0, 0, 0}));
    // A pair of dimension -1 is ignored, so only the dimension-0 entry exists.
    EXPECT_EQ(compute_betti_numbers({{0, inf, -1}, {0, inf, 0}}), Betti{1});
    // A NaN death does not count as infinite, but the pair's dimension still sizes the result to
    // two entries.
    EXPECT_EQ(compute_betti_numbers({{0, std::numeric_limits<double>::quiet_NaN(), 1}}), (Betti{0, 0}));
}

TEST(ResultRecord, ErrorAndMove) {
    Result<PersistenceResult> failed(ErrorCode::INVALID_INPUT, "");
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "1540");
    // value() on a failed result throws std::runtime_error instead of returning.
    EXPECT_THROW(failed.value(), std::runtime_error);

    const char* msg = "persistence event stream must add simplex faces before cofaces";
    Result<PersistenceResult> with_text(ErrorCode::INVALID_INPUT, msg);
    EXPECT_EQ(with_text.error().message, msg);
    Result<PersistenceResult> moved(std::move(with_text));
    EXPECT_EQ(moved.code(), ErrorCode::INVALID_INPUT);
    EXPECT_EQ(moved.message(), msg);
    EXPECT_FALSE(moved.has_value());
    // The moved-from result's message is empty after the move.
    EXPECT_TRUE(with_text.message().empty());

    PersistenceResult value;
    value.pairs.push_back({0.0, inf, 0});
    Result<PersistenceResult> good(std::move(value));
    // Moving a successful result carries its value along; the single pair survives both moves.
    Result<PersistenceResult> good2(std::move(good));
    ASSERT_TRUE(good2.ok());
    EXPECT_EQ(good2.value().pairs.size(), 1u);
}

TEST(PersistenceValues, Defaults) {
    PersistenceOptions o;
    EXPECT_EQ(o.mode, PersistenceMode::EXACT);
    EXPECT_EQ(o.backend, PersistenceBackend::CPU_EXACT);
    EXPECT_EQ(o.max_dim, 2u);
    EXPECT_EQ(o.max_radius, 1.0);
    EXPECT_EQ(o.threads, 0u);
    EXPECT_EQ(o.error_tolerance, 1e-12);
    PersistencePair p;
    EXPECT_EQ(p.birth_index, -1);
    EXPECT_EQ(p.death_index, -1);
}
