/*
 * Checks DeterminismContract: its defaults, the low-byte-first seed encoding, and the violation
 * messages each level and each caller setting produces. Some expectations depend on
 * std::thread::hardware_concurrency, so the expected lists are built at run time and hold on
 * machines with one or many hardware threads.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "persistence/platform/determinism_contract.hpp"

using namespace vorta::persistence;

namespace {

const std::string kThreading = "Deterministic threading required but not supported";
const std::string kBitwise = "Bitwise reproducibility required but not supported";
const std::string kSeed = "Deterministic random required but no seed provided";
const std::string kFloat = "Strict determinism requires careful floating-point handling";

// With more than one hardware thread, the threading and bitwise messages are expected to appear.
bool many_threads() { return std::thread::hardware_concurrency() > 1; }

}  // namespace

TEST(DeterminismContract, DefaultIsStandardAndSatisfied) {
    const DeterminismContract c;
    EXPECT_EQ(c.level, DeterminismLevel::STANDARD);
    EXPECT_FALSE(c.deterministic_threading);
    EXPECT_TRUE(c.deterministic_random);
    EXPECT_EQ(c.seed, (std::array<std::uint8_t, 16>{}));
    EXPECT_TRUE(c.seed_provided);
    EXPECT_TRUE(c.violations().empty());
    EXPECT_TRUE(c.is_satisfied());

    const DeterminismContract from_level(DeterminismLevel::STANDARD);
    EXPECT_EQ(from_level.level, c.level);
    EXPECT_EQ(from_level.deterministic_threading, c.deterministic_threading);
    EXPECT_TRUE(DeterminismContract(DeterminismLevel::NONE).is_satisfied());
}

TEST(DeterminismContract, SeedBytesLowFirst) {
    DeterminismContract c;
    c.seed_provided = false;
    // 258 is 0x0102, so bytes 0 and 1 become 2 and 1. A later set_seed(0) clears every byte,
    // including those set by the all-ones call.
    c.set_seed(258);
    std::array<std::uint8_t, 16> expected{};
    expected[0] = 0x02;
    expected[1] = 0x01;
    EXPECT_EQ(c.seed, expected);
    EXPECT_TRUE(c.seed_provided);
    c.set_seed(0xffffffffffffffffULL);
    c.set_seed(0);
    EXPECT_EQ(c.seed, (std::array<std::uint8_t, 16>{}));
}

// Expected lists follow the machine the test runs on.
TEST(DeterminismContract, ViolationsByLevel) {
    struct Case {
        std::uint8_t level;
        bool threading;
    };
    // Levels 2, 3 and 7 are cast from raw numbers. Only level 2 turns on deterministic threading,
    // and every case ends with the floating-point message.
    for (Case k : {Case{2, true}, Case{3, false}, Case{7, false}}) {
        const DeterminismContract c(static_cast<DeterminismLevel>(k.level));
        EXPECT_EQ(c.deterministic_threading, k.threading) << int(k.level);
        std::vector<std::string> expected;
        if (k.threading && many_threads()) expected.push_back(kThreading);
        if (many_threads()) expected.push_back(kBitwise);
        expected.push_back(kFloat);
        EXPECT_EQ(c.violations(), expected) << int(k.level);
        EXPECT_FALSE(c.is_satisfied());
    }
}

TEST(DeterminismContract, CallerChangesAtStandardLevel) {
    DeterminismContract c;
    // Without a seed, STANDARD reports only the seed message. Turning deterministic_random off
    // removes that requirement.
    c.seed_provided = false;
    EXPECT_EQ(c.violations(), std::vector<std::string>{kSeed});
    c.deterministic_random = false;
    EXPECT_TRUE(c.is_satisfied());

    DeterminismContract t;
    t.deterministic_threading = true;
    EXPECT_EQ(t.is_satisfied(), !many_threads());
}
