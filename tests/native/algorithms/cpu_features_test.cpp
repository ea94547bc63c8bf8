#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "algorithms/cpu_features.hpp"

using vorta::algorithms::cpu_features;
using vorta::algorithms::detect_cpu_features;

namespace {

// The flags as one 16-bit word, bit 0 = sse3.
std::uint16_t cpu_feature_bits(const vorta::algorithms::CpuFeatures& features) {
    return std::bit_cast<std::uint16_t>(features);
}

}  // namespace

TEST(CpuFeatures, RecordedAtLoadAndStable) {
    const auto at_load = cpu_feature_bits(cpu_features);
    detect_cpu_features();
    EXPECT_EQ(cpu_feature_bits(cpu_features), at_load);
    EXPECT_EQ(at_load & 0xC000u, 0u) << "bits 14 and 15 carry no flag";
}

TEST(CpuFeatures, AgreesWithCompilerQueries) {
    __builtin_cpu_init();
    const auto& f = cpu_features;
    EXPECT_EQ(f.sse3, __builtin_cpu_supports("sse3") != 0);
    EXPECT_EQ(f.ssse3, __builtin_cpu_supports("ssse3") != 0);
    EXPECT_EQ(f.sse4_1, __builtin_cpu_supports("sse4.1") != 0);
    EXPECT_EQ(f.sse4_2, __builtin_cpu_supports("sse4.2") != 0);
    EXPECT_EQ(f.aes, __builtin_cpu_supports("aes") != 0);
    EXPECT_EQ(f.bmi1, __builtin_cpu_supports("bmi") != 0);
    EXPECT_EQ(f.bmi2, __builtin_cpu_supports("bmi2") != 0);
    // The compiler's answers for the AVX family also require operating-system
    // support for the register state; the probe reports the processor's bits,
    // so it can only claim more, never less.
    EXPECT_GE(f.avx, __builtin_cpu_supports("avx") != 0);
    EXPECT_GE(f.fma, __builtin_cpu_supports("fma") != 0);
    EXPECT_GE(f.avx2, __builtin_cpu_supports("avx2") != 0);
    EXPECT_GE(f.avx512f, __builtin_cpu_supports("avx512f") != 0);
    EXPECT_GE(f.avx512dq, __builtin_cpu_supports("avx512dq") != 0);
    EXPECT_GE(f.avx512bw, __builtin_cpu_supports("avx512bw") != 0);
    EXPECT_GE(f.avx512vl, __builtin_cpu_supports("avx512vl") != 0);
}

TEST(CpuFeatures, BitLayout) {
    vorta::algorithms::CpuFeatures f{};
    f.sse3 = 1;
    EXPECT_EQ(cpu_feature_bits(f), 1u);
    f = {};
    f.avx2 = 1;
    EXPECT_EQ(cpu_feature_bits(f), 1u << 9);
    f = {};
    f.avx512vl = 1;
    EXPECT_EQ(cpu_feature_bits(f), 1u << 13);
}
